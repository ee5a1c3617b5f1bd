// Feeds arbitrary `find` output through the parser of personal-discovery runs. The first byte
// chooses the run's outcome flags and exit status, the rest is standard output; the root is
// fixed. Every returned path must be standardized and lie below the root, and a run whose
// output holds a record outside the root or not in UTF-8 must not read as complete.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    corvane::OwnedScanProcess::Result run;
    run.output.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    run.launched = (flags & 0x01) == 0;
    run.terminationConfirmed = (flags & 0x02) == 0;
    if ((flags & 0x04) == 0) run.exitStatus = (flags >> 5) & 0x03;
    run.stdoutComplete = (flags & 0x08) == 0;
    run.timedOut = (flags & 0x10) != 0;
    run.cancelled = (flags & 0x80) != 0;
    run.outputLimitExceeded = (flags & 0x60) == 0x60;

    const std::string root = "/Users/fuzz";
    const auto read = corvane::PersonalDiscoveryProcess::parse(run, root + "/");
    for (const auto& url : read.urls) {
        if (!corvane::PersonalPaths::isStandardized(url) || !corvane::PersonalPaths::isWithin(url, root)) {
            __builtin_trap();
        }
    }
    if (read.completion.isComplete()) {
        // Complete means every record was accepted: as many paths as non-empty records.
        const std::string_view output = run.output;
        std::size_t records = 0;
        std::size_t start = 0;
        while (start < output.size()) {
            const std::size_t end = output.find('\0', start);
            if (end == std::string_view::npos) __builtin_trap();  // an unfinished record is never complete
            records += end > start;
            start = end + 1;
        }
        if (records != read.urls.size()) __builtin_trap();
    }
    if (read.terminated != run.terminationConfirmed) __builtin_trap();
    return 0;
}
