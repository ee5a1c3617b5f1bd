// Emptying one live log of 256 MiB through the root log engine (scan, check pass, copy in 1 MiB
// reads into a transaction folder, fsync of the copy, check again, truncate, fsync, delete the
// copy) against what an administrator would type: `cp` + `truncate -s0`, and the same with the
// copy synced (`sync FILE`) so that both keep the content safe on disk before cutting it.
//
// Usage: BenchmarkRootLogTruncation [MiB] (default 256, at most 256), [rounds] (default 3).

#include <algorithm>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "CorvanePrivilegedCore/RootLogEngine.h"
#include "Support/ScratchFileSystem.h"
#include "BenchmarkSupport.h"

using namespace corvane;

namespace {

// Fills the file at path with repeating text lines and fsyncs it, so every round starts from the
// same content on disk; returns false if open, any write or the fsync fails.
bool writeLog(const std::string& path, std::int64_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> line(1 << 20);
    // Every 80th byte (indexes 79, 159, ...) is a newline and the others cycle through the 26
    // lowercase letters by position, so the log reads as lines of 79 letters.
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>(i % 80 == 79 ? '\n' : 'a' + i % 26);
    std::int64_t written = 0;
    bool ok = true;
    while (ok && written < bytes) {
        // The last chunk is cut to what remains; main always passes a whole number of MiB, so
        // there every write is the full 1 MiB buffer.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(line.size()), bytes - written));
        ok = fsx::writeAll(fd, std::string_view(line.data(), n));
        written += static_cast<std::int64_t>(n);
    }
    // fsync runs only when every write succeeded; the descriptor is closed either way.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // atoll of a non-number gives 0, which the clamp lifts to 1; 1000 becomes 256.
    const std::int64_t mebibytes = argc > 1 ? std::clamp<std::int64_t>(std::atoll(argv[1]), 1, 256) : 256;
    // A round count below 1, or a non-number, becomes 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Shifting by 20 turns MiB into bytes: 256 gives 268,435,456.
    const std::int64_t bytes = mebibytes << 20;
    testing::ScratchFileSystem scratch("corvane-bench-rootlog");
    if (bench::skipWithout(scratch)) return 0;
    const std::string mac = scratch / "mac";
    // mkdir results are ignored, so a folder that already exists does not stop the run.
    for (const char* folder : {"", "/private", "/private/var", "/private/var/log", "/private/var/log/cups",
                               "/private/var/db", "/copies"}) {
        ::mkdir((mac + folder).c_str(), 0755);
    }
    const std::string log = mac + "/private/var/log/cups/error_log";
    const std::string copy = mac + "/copies/error_log";

    std::vector<PrivilegedLogRoot> roots{{PrivilegedLogID::cups(), "/var/log/cups", {::geteuid()}, {}}};
    PrivilegedLogEngine::Environment environment;
    environment.macRoot = MacRoot(mac);
    PrivilegedLogEngine engine(roots, "/private/var/db/io.corvane.PrivilegedHelper.logs", ::geteuid(), {}, {}, {},
                               environment);

    std::vector<double> engineTimes, plainTimes, syncedTimes;
    double syncSeconds = 0;
    std::uint64_t syncCalls = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!writeLog(log, bytes)) {
            std::cerr << "cannot write the log\n";
            return 1;
        }
        // Sync statistics are read around the engine's run only, so the fsync calls and seconds
        // reported belong to the engine and not to the tool rounds.
        const auto before = fsx::syncStatistics();
        std::vector<PrivilegedLogOutcome> outcomes;
        engineTimes.push_back(bench::seconds([&] {
            const auto records = engine.scan();
            // With no record or no token the lambda returns early, outcomes stays empty and the
            // check below exits with status 1.
            if (records.empty() || !records[0].token) return;
            outcomes = engine.clean(PrivilegedLogRequest({{PrivilegedLogID::cups(), *records[0].token}}, 4));
        }));
        const auto after = fsx::syncStatistics();
        syncCalls += after.calls - before.calls;
        syncSeconds += after.seconds - before.seconds;
        // Exactly one completed outcome is required, since the request names one log.
        if (outcomes.size() != 1 || !outcomes[0].completed) {
            std::cerr << "the engine did not empty the log\n";
            return 1;
        }

        // The log is rewritten before each side so all three start from the same full, synced
        // file.
        writeLog(log, bytes);
        plainTimes.push_back(bench::seconds([&] {
            // Whatever runTool returns is ignored here; only the wall time of the pair is kept.
            bench::runTool({"/bin/cp", log, copy});
            bench::runTool({"/usr/bin/truncate", "-s0", log});
        }));
        ::unlink(copy.c_str());

        writeLog(log, bytes);
        syncedTimes.push_back(bench::seconds([&] {
            bench::runTool({"/bin/cp", log, copy});
            // The copy is synced before the log is cut, so this side, like the engine, has the
            // content on disk before truncating.
            bench::runTool({"/bin/sync", copy});
            bench::runTool({"/usr/bin/truncate", "-s0", log});
            bench::runTool({"/bin/sync", log});
        }));
        ::unlink(copy.c_str());
    }

    // With the default 3 rounds the median is the middle one of the three times.
    const double engineTime = bench::median(engineTimes);
    const double plain = bench::median(plainTimes);
    const double synced = bench::median(syncedTimes);
    // Throughput is MiB over the median engine time: 256 MiB in 2 s prints 128 MiB/s. The fsync
    // figures are totals divided by rounds, and the percentage is that per-round fsync time over
    // the median engine time, e.g. 0.5 s over 2 s gives 25 %.
    std::cout << "emptying a live log of " << mebibytes << " MiB (median of " << rounds << " rounds)\n"
              << "  engine (copy, sync, truncate, sync): " << engineTime << " s ("
              << static_cast<double>(mebibytes) / engineTime << " MiB/s)\n"
              << "  cp + truncate -s0: " << plain << " s, ratio engine/plain " << engineTime / plain << "\n"
              << "  cp + sync + truncate -s0 + sync: " << synced << " s, ratio engine/synced " << engineTime / synced
              << "\n"
              << "  engine fsync: " << static_cast<double>(syncCalls) / rounds << " calls, "
              << syncSeconds / rounds << " s per round (" << 100.0 * syncSeconds / rounds / engineTime << " %)\n";
    return 0;
}
