// The whole cleanup scan against `du -sk` over the same folders.
//
// Generates a Mac root whose home holds N cache entries (default 10,000: 80 % in ~/Library/Caches,
// the rest spread over C container caches, default 200), A applications (default 300, each with
// three language folders and a resource seal), a per-user runtime cache folder, logs, a Trash and
// developer folders. Warms the page cache, then runs the scan and one `du -sk` over the scanned
// folders, R rounds (default 3), and prints the medians, their ratio, and where the scan's time
// goes (tool runs versus its own work; discovery, seal reading and the per-user cache walks run on
// workers while the tools run, so only what is left on the scan's own thread shows), and the
// same scan with its measurement's `du` runs one at a time.
// Usage: BenchmarkCleanupScan [entries] [containers] [apps] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using bench::median;

using corvane::systemUptime;

// One `du -sk` over every path, read through a pipe as a shell would.
void plainDiskUsage(const std::vector<std::string>& paths) {
    std::vector<std::string> arguments = {"/usr/bin/du", "-sk"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    bench::toolOutputBytes(arguments);
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int containers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int applications = argc > 3 ? std::atoi(argv[3]) : 300;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    corvane::testing::TempDir dir("corvane-bench-cleanup");
    const corvane::MacRoot root(dir / "mac");
    corvane::MacRoot::setCurrent(root);
    const std::string home = root.home();
    const std::string relativeHome = home.substr(dir.path().size() + 1);
    const std::string contents(2000, 'c');

    // Cache entries: a folder with two small files each.
    const int userEntries = entries * 4 / 5;
    for (int i = 0; i < userEntries; ++i) {
        const std::string entry = relativeHome + "/Library/Caches/com.example.app" + std::to_string(i);
        dir.writeFile(entry + "/Cache.db", contents);
        dir.writeFile(entry + "/fsCachedData/blob", contents);
    }
    const int containerEntries = entries - userEntries;
    for (int i = 0; i < containerEntries; ++i) {
        const std::string entry = relativeHome + "/Library/Containers/com.example.sandboxed" +
                                  std::to_string(i % containers) + "/Data/Library/Caches/entry" + std::to_string(i);
        dir.writeFile(entry + "/Cache.db", contents);
        dir.writeFile(entry + "/fsCachedData/blob", contents);
    }
    for (int i = 0; i < 50; ++i) {
        dir.writeFile("mac/private/var/folders/ab/cdef0000gn/C/com.example.runtime" + std::to_string(i) + "/data", contents);
        dir.writeFile(relativeHome + "/Library/Logs/app" + std::to_string(i) + ".log", contents);
        dir.writeFile(relativeHome + "/.Trash/item" + std::to_string(i), contents);
    }
    dir.writeFile(relativeHome + "/Library/Developer/Xcode/DerivedData/Project/Build/x.o", contents);
    for (int i = 0; i < applications; ++i) {
        corvane::testing::ApplicationBundleLayout layout;
        layout.executable = "App" + std::to_string(i);
        layout.bundleIdentifier = "com.example.app" + std::to_string(i);
        layout.developmentRegion = "en";
        layout.languages = {"en", "fr", "de"};
        layout.optionalLanguages = {"fr", "de"};
        corvane::testing::makeApplicationBundle(dir / ("mac/Applications/App" + std::to_string(i) + ".app"), layout);
    }
    corvane::testing::FakeTool getconf(dir.makeDirectory("tools"), "getconf",
                                       "echo /private/var/folders/ab/cdef0000gn/C/");
    corvane::ScopedToolOverrides overrides({{"/usr/bin/getconf", getconf.path()}});

    // What a user would measure by hand: the same folders in one du run.
    const std::vector<std::string> folders = {home + "/Library/Caches", home + "/Library/Containers",
                                              home + "/Library/Logs", home + "/.Trash", home + "/Library/Developer",
                                              dir / "mac/private/var/folders/ab/cdef0000gn/C", dir / "mac/Applications"};

    // Tool runs as the scan sees them: the time during which at least one runs, the runs, and
    // the most that ran at once (the measurement keeps several `du` runs in flight).
    struct ToolCounts {
        int inFlight = 0;
        int mostInFlight = 0;
        int runs = 0;
        double busySince = 0;
        double busySeconds = 0;
    };
    struct ToolTime : ToolCounts {
        std::mutex mutex;
    } toolTime;
    auto countingRunner = [&toolTime](const std::string& executable, const std::vector<std::string>& arguments,
                                      double timeout, std::stop_token stop) {
        {
            std::lock_guard lock(toolTime.mutex);
            if (toolTime.inFlight++ == 0) toolTime.busySince = systemUptime();
            toolTime.mostInFlight = std::max(toolTime.mostInFlight, toolTime.inFlight);
            ++toolTime.runs;
        }
        auto result = corvane::runCommand(executable, arguments, timeout, stop);
        std::lock_guard lock(toolTime.mutex);
        if (--toolTime.inFlight == 0) toolTime.busySeconds += systemUptime() - toolTime.busySince;
        return result;
    };
    auto scannerDependencies = [&](int measurementRuns) {
        corvane::DiskScanner::Dependencies dependencies;
        dependencies.runCommand = countingRunner;
        dependencies.runningApplications = [] { return std::vector<std::string>{}; };
        dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        dependencies.applicationRegistry = std::make_shared<corvane::FixtureApplicationRegistry>(
            std::map<std::string, std::vector<std::string>>{});
        dependencies.measurementRuns = measurementRuns;
        return dependencies;
    };
    corvane::DiskScanner scanner(scannerDependencies(0));
    // The same scan with its measurement's `du` runs one at a time, for comparison.
    corvane::DiskScanner oneAtATime(scannerDependencies(1));

    plainDiskUsage(folders);  // warm the page cache
    scanner.scanCleanup();

    struct Round {
        double seconds = 0;
        double toolSeconds = 0;
        int runs = 0;
        int mostInFlight = 0;
    };
    auto timedScan = [&](corvane::DiskScanner& which, corvane::CleanupScanResult& result) {
        {
            std::lock_guard lock(toolTime.mutex);
            static_cast<ToolCounts&>(toolTime) = {};
        }
        const double start = systemUptime();
        result = which.scanCleanup();
        Round round{systemUptime() - start};
        std::lock_guard lock(toolTime.mutex);
        round.toolSeconds = toolTime.busySeconds;
        round.runs = toolTime.runs;
        round.mostInFlight = toolTime.mostInFlight;
        return round;
    };

    std::vector<Round> scans;
    std::vector<Round> serialScans;
    std::vector<double> plain;
    corvane::CleanupScanResult result;
    corvane::CleanupScanResult serialResult;
    for (int round = 0; round < rounds; ++round) {
        scans.push_back(timedScan(scanner, result));
        serialScans.push_back(timedScan(oneAtATime, serialResult));
        const double start = systemUptime();
        plainDiskUsage(folders);
        plain.push_back(systemUptime() - start);
    }
    auto medianOf = [](const std::vector<Round>& made, double Round::*field) {
        std::vector<double> values;
        for (const Round& each : made) values.push_back(each.*field);
        return median(values);
    };
    auto spread = [](std::vector<double> values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return (*high - *low) * 1000;
    };
    std::vector<double> scanSeconds;
    for (const Round& each : scans) scanSeconds.push_back(each.seconds);

    const double scanTime = medianOf(scans, &Round::seconds);
    const double serialTime = medianOf(serialScans, &Round::seconds);
    const double plainTime = median(plain);
    std::printf("home: %d cache entries (%d in %d containers), %d applications\n", entries, containerEntries,
                containers, applications);
    std::printf("scan: %zu rows, %d measured paths, %d inaccessible, %d tool runs, at most %d at once\n",
                result.items.size(), result.measuredPaths, result.inaccessiblePaths, scans.back().runs,
                scans.back().mostInFlight);
    std::printf("same rows as with one tool run at a time: %s\n",
                result.items == serialResult.items && result.measuredPaths == serialResult.measuredPaths &&
                        result.inaccessiblePaths == serialResult.inaccessiblePaths
                    ? "yes"
                    : "NO");
    std::printf("scanCleanup: %.1f ms (median of %d, spread %.1f ms), of which tool runs in flight %.1f ms\n",
                scanTime * 1000, rounds, spread(scanSeconds), medianOf(scans, &Round::toolSeconds) * 1000);
    std::vector<double> own;
    for (const Round& each : scans) own.push_back(each.seconds - each.toolSeconds);
    std::printf("the scan's own work while no tool runs (the part its workers do not hide): %.1f ms\n",
                median(own) * 1000);
    std::printf("scanCleanup with its measurement's du runs one at a time: %.1f ms, tool runs %.1f ms\n",
                serialTime * 1000, medianOf(serialScans, &Round::toolSeconds) * 1000);
    std::printf("du -sk over the same folders (one run): %.1f ms (median of %d, spread %.1f ms)\n", plainTime * 1000,
                rounds, spread(plain));
    std::printf("ratio: %.2f (target 1.2 or less); one du run at a time: %.2f\n", scanTime / plainTime,
                serialTime / plainTime);
    return 0;
}
