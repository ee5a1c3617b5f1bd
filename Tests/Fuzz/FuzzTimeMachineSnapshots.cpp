// Feeds arbitrary bytes as `tmutil listlocalsnapshots /` output to the snapshot list parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Scanner/DiskScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const auto& snapshot : corvane::DiskScanner::timeMachineSnapshots(input)) {
        // A name is never empty, never spans lines and is never longer than the output.
        if (snapshot.identifier.empty() || snapshot.identifier.size() > size) __builtin_trap();
        if (snapshot.identifier.find('\n') != std::string::npos) __builtin_trap();
    }
    return 0;
}
