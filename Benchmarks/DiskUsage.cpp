// The scanner's batched disk-usage measurement against one plain `du -skx` over the same paths.
//
// Builds N sibling folders (default 2,000) with a few small files each, warms the page cache,
// then alternates: the scanner's measurer (runs of 40 paths through the command runner, parsed)
// and one `du -skx` of the whole list read through a pipe. Prints the median of each and the
// overhead of the measurer. Usage: BenchmarkDiskUsage [folders] [files-per-folder] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Shared/Date.h"
#include "Support/DiskScannerTesting.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using bench::median;

// One `du -skx` over every path, its output read through a pipe as a shell would; returns the
// number of output bytes.
std::size_t plainDiskUsage(const std::vector<std::string>& paths) {
    std::vector<std::string> arguments = {"/usr/bin/du", "-skx"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    return bench::toolOutputBytes(arguments);
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int filesPerFolder = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;

    corvane::testing::TempDir dir("corvane-bench-du");
    std::vector<std::string> paths;
    const std::string contents(3000, 'x');
    for (int i = 0; i < folders; ++i) {
        const std::string folder = "f" + std::to_string(i);
        for (int j = 0; j < filesPerFolder; ++j) dir.writeFile(folder + "/sub/file" + std::to_string(j), contents);
        paths.push_back(dir / folder);
    }

    corvane::DiskScanner scanner(corvane::DiskScanner::Dependencies{{}, dir / "home"});
    plainDiskUsage(paths);  // warm the page cache
    std::vector<double> measurer;
    std::vector<double> plain;
    std::int64_t measuredBytes = 0;
    int errors = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = corvane::systemUptime();
        const auto result = corvane::DiskScannerTesting::measureDiskUsage(scanner, paths);
        measurer.push_back(corvane::systemUptime() - start);
        measuredBytes = 0;
        for (const auto& [path, size] : result.sizes) measuredBytes += size;
        errors = result.errors;

        start = corvane::systemUptime();
        plainDiskUsage(paths);
        plain.push_back(corvane::systemUptime() - start);
    }

    const double measurerTime = median(measurer);
    const double plainTime = median(plain);
    std::printf("folders: %d (%d files each), du runs by the measurer: %d\n", folders, filesPerFolder,
                (folders + 39) / 40);
    std::printf("measured: %lld bytes, %d paths not complete\n", static_cast<long long>(measuredBytes), errors);
    std::printf("measureDiskUsage: %.1f ms (median of %d)\n", measurerTime * 1000, rounds);
    std::printf("du -skx (one run): %.1f ms (median of %d)\n", plainTime * 1000, rounds);
    std::printf("ratio: %.3f (overhead %+.1f%%)\n", measurerTime / plainTime, (measurerTime / plainTime - 1) * 100);

    // Where the overhead lies: the cost of one more process per 40 paths, with and without the runner.
    const std::vector<std::string> one = {dir / "f0"};
    const int runs = (folders + 39) / 40;
    std::vector<double> viaRunner;
    std::vector<double> spawnOnly;
    for (int round = 0; round < rounds; ++round) {
        double start = corvane::systemUptime();
        for (int i = 0; i < runs; ++i) corvane::runCommand("/usr/bin/du", {"-skx", one.front()}, 20);
        viaRunner.push_back(corvane::systemUptime() - start);
        start = corvane::systemUptime();
        for (int i = 0; i < runs; ++i) plainDiskUsage(one);
        spawnOnly.push_back(corvane::systemUptime() - start);
    }
    std::printf("%d one-path du runs: %.1f ms through runCommand, %.1f ms spawned directly\n", runs,
                median(viaRunner) * 1000, median(spawnOnly) * 1000);
    return 0;
}
