// The cleanup scan's measurement keeps several `du` runs in flight and merges them in their
// order: the results, failures included, are those of the runs made one at a time, and a stop
// ends every child.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/OrderedRuns.h"
#include "Support/DiskScannerTesting.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace concurrentMeasurementTests {

// ---- runInOrder ----

// A flag that a job raises and others wait for (a few seconds at most, so a fault cannot hang).
class Flag {
public:
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    void await() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

struct OrderedRunsCase {
    const char* name;
    int concurrency;
    StopBetweenRuns policy;
    bool stops;  // job 2 requests a stop
    std::vector<int> merged;
};

TEST(OrderedRuns, MergesInListOrderAndHonoursTheStopPolicy) {
    const std::vector<OrderedRunsCase> cases = {
        {"serial", 1, StopBetweenRuns::checked, false, {0, 1, 2, 3, 4, 5}},
        // Job 0 ends last of all here.
        {"four at once", 4, StopBetweenRuns::checked, false, {0, 1, 2, 3, 4, 5}},
        // The serial loop checks before each job: nothing after the job that saw the stop.
        {"serial stop", 1, StopBetweenRuns::checked, true, {0, 1, 2}},
        // Jobs 0 and 1 are still running when job 2 stops: as if the stop came during job 0.
        {"four at once, stop", 4, StopBetweenRuns::checked, true, {0}},
        // Without the check every job runs and is merged.
        {"serial, unchecked stop", 1, StopBetweenRuns::notChecked, true, {0, 1, 2, 3, 4, 5}},
        {"four at once, unchecked stop", 4, StopBetweenRuns::notChecked, true, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& each : cases) {
        std::stop_source stop;
        Flag lastEnded;
        Flag stopped;
        std::vector<int> merged;
        const std::function<int(std::size_t)> job = [&](std::size_t index) {
            const bool parallel = each.concurrency > 1;
            if (parallel && index == 0 && !each.stops) lastEnded.await();
            if (parallel && index < 2 && each.stops) stopped.await();
            if (index == 2 && each.stops) {
                stop.request_stop();
                stopped.raise();
            }
            if (index == 5) lastEnded.raise();
            return static_cast<int>(index);
        };
        runInOrder<int>(6, each.concurrency, each.policy, stop.get_token(), job,
                        [&merged](int&& index) { merged.push_back(index); });
        EXPECT_EQ(merged, each.merged) << each.name;
    }
}

TEST(OrderedRuns, AFailedJobIsRethrownAfterTheJobsBeforeItAreMerged) {
    for (const int concurrency : {1, 3}) {
        std::vector<int> merged;
        const std::function<int(std::size_t)> job = [](std::size_t index) {
            if (index == 2) throw std::runtime_error("job 2");
            return static_cast<int>(index);
        };
        EXPECT_THROW(runInOrder<int>(5, concurrency, StopBetweenRuns::notChecked, {}, job,
                                     [&merged](int&& index) { merged.push_back(index); }),
                     std::runtime_error);
        EXPECT_EQ(merged, (std::vector<int>{0, 1})) << concurrency;
    }
}

// ---- The scanner's measurements, with an in-process `du` ----

// Answers like `du -skx`/`du -P -skx`/`du -sk`: 3 KiB per path, except that a run holding a
// "slow" path times out (printing nothing), a "denied" path gets an error line below it
// (status 1), and a run holding an "odd" path fails with an error that names no path. Records
// every run and the most at once; with `waitForCompany`, the first run waits (a few seconds at
// most) until a second one has begun, so runs that may overlap do.
class FakeDiskUsage {
public:
    explicit FakeDiskUsage(bool waitForCompany) : waitForCompany_(waitForCompany) {}

    CommandRunnerFunction runner() {
        return [this](const std::string&, const std::vector<std::string>& arguments, double, std::stop_token) {
            std::unique_lock lock(mutex_);
            runs_.push_back(arguments);
            mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
            company_.notify_all();
            if (waitForCompany_ && runs_.size() == 1) {
                company_.wait_for(lock, std::chrono::seconds(5), [this] { return runs_.size() > 1; });
            }
            --inFlight_;
            lock.unlock();
            return answer(arguments);
        };
    }

    std::vector<std::vector<std::string>> sortedRuns() const {
        std::lock_guard lock(mutex_);
        auto runs = runs_;
        std::sort(runs.begin(), runs.end());
        return runs;
    }
    int mostInFlight() const {
        std::lock_guard lock(mutex_);
        return mostInFlight_;
    }

private:
    static CommandResult answer(const std::vector<std::string>& arguments) {
        CommandResult result;
        bool odd = false;
        for (const auto& path : arguments) {
            if (path.starts_with("-")) continue;
            if (path.find("slow") != std::string::npos) return {kCommandTimedOut, "", "Tempo massimo superato per du."};
            odd = odd || path.find("odd") != std::string::npos;
            result.output += "3\t" + path + "\n";
            if (path.find("denied") != std::string::npos) {
                result.error += "du: cannot read directory '" + path + "/inner': Permission denied\n";
                result.status = 1;
            }
        }
        if (odd) {
            result.error += "du: fts_read failed: Input/output error\n";
            result.status = 1;
        }
        return result;
    }

    const bool waitForCompany_;
    mutable std::mutex mutex_;
    std::condition_variable company_;
    std::vector<std::vector<std::string>> runs_;
    int inFlight_ = 0;
    int mostInFlight_ = 0;
};

DiskScanner scannerWith(FakeDiskUsage& du, int measurementRuns, const std::string& home) {
    DiskScanner::Dependencies dependencies;
    dependencies.runCommand = du.runner();
    dependencies.home = home;
    dependencies.overlapsCleanupWork = measurementRuns > 1;
    dependencies.measurementRuns = measurementRuns;
    return DiskScanner(dependencies);
}

// 150 seeds on one file system (four runs of 40, 40, 40 and 30; one with a slow path that is
// halved down to itself, one with a denied path, one failing as a whole) and three that cross
// file systems (one denied), laid out below `root` (a seed is measured only where it exists).
std::vector<DiskScannerTesting::CleanupSeed> measurementSeeds(testing::TempDir& root) {
    std::vector<DiskScannerTesting::CleanupSeed> seeds;
    for (int i = 0; i < 150; ++i) {
        std::string name = "m/seed" + std::to_string(i);
        if (i == 13) name += "-slow";
        if (i == 57) name += "-denied";
        if (i == 101) name += "-odd";
        seeds.push_back({root.makeDirectory(name), CleanupCategory::caches, false, true, false, std::nullopt});
    }
    for (const char* name : {"v/one", "v/two-denied", "v/three"}) {
        seeds.push_back({root.makeDirectory(name), CleanupCategory::developer, true, true, false, std::nullopt});
    }
    return seeds;
}

TEST(ConcurrentMeasurement, SeedsMeasuredFourAtOnceGiveTheSerialRowsAndFailures) {
    testing::TempDir dir("corvane-concurrent-seeds");
    // The host's own du is answered in process: named otherwise, it runs, through the fake.
    const ScopedToolOverrides fakeTool{{{"/usr/bin/du", "/fake-tools/du"}}};
    FakeDiskUsage serialDu(false);
    FakeDiskUsage concurrentDu(true);
    const DiskScanner serial = scannerWith(serialDu, 1, dir / "m");
    const DiskScanner concurrent = scannerWith(concurrentDu, 4, dir / "m");

    const auto seeds = measurementSeeds(dir);
    const auto [serialRows, serialErrors] = DiskScannerTesting::measureCleanupSeeds(serial, seeds);
    const auto [rows, errors] = DiskScannerTesting::measureCleanupSeeds(concurrent, seeds);

    EXPECT_EQ(rows, serialRows);
    EXPECT_EQ(errors, serialErrors);
    EXPECT_EQ(concurrentDu.sortedRuns(), serialDu.sortedRuns());
    EXPECT_EQ(serialDu.mostInFlight(), 1);
    EXPECT_GE(concurrentDu.mostInFlight(), 2);
    EXPECT_LE(concurrentDu.mostInFlight(), 4);

    // The failures themselves: the slow path alone unavailable, the denied ones partial, the
    // run that failed as a whole partial throughout.
    std::map<std::string, DiskMeasurementState> states;
    for (const auto& row : rows) states[row.path] = row.measurementState;
    EXPECT_EQ(states.at(dir / "m/seed13-slow"), DiskMeasurementState::unavailable);
    EXPECT_EQ(states.at(dir / "m/seed12"), DiskMeasurementState::complete);
    EXPECT_EQ(states.at(dir / "m/seed57-denied"), DiskMeasurementState::partial);
    EXPECT_EQ(states.at(dir / "m/seed80"), DiskMeasurementState::partial);
    EXPECT_EQ(states.at(dir / "m/seed119"), DiskMeasurementState::partial);
    EXPECT_EQ(states.at(dir / "m/seed120"), DiskMeasurementState::complete);
    EXPECT_EQ(states.at(dir / "v/two-denied"), DiskMeasurementState::partial);
    EXPECT_EQ(states.at(dir / "v/three"), DiskMeasurementState::complete);
    EXPECT_EQ(errors, 1 + 1 + 40 + 1);
}

TEST(ConcurrentMeasurement, CacheEntriesMeasuredFourAtOnceGiveTheSerialRowsAndFailures) {
    testing::TempDir dir("corvane-concurrent-caches");
    const std::string home = dir / "home";
    for (int i = 0; i < 170; ++i) {
        std::string name = "com.example.app" + std::to_string(i);
        if (i == 5) name += ".slow";
        if (i == 66) name += ".denied";
        if (i == 150) name += ".odd";
        dir.writeFile("home/Library/Caches/" + name + "/data", "x");
    }
    struct Scan {
        CleanupScanResult result;
        DiskScanner::CleanupState state;
    };
    auto scan = [&home](FakeDiskUsage& du, int runs) {
        DiskScanner scanner = scannerWith(du, runs, home);
        Scan made{DiskScannerTesting::scanCleanupCaches(scanner, home, std::nullopt, false)};
        made.state = scanner.stateSnapshot().cleanup;
        return made;
    };
    FakeDiskUsage serialDu(false);
    FakeDiskUsage concurrentDu(true);
    const Scan serial = scan(serialDu, 1);
    const Scan concurrent = scan(concurrentDu, 4);

    ASSERT_EQ(serial.result.items.size(), 170u);
    EXPECT_EQ(concurrent.result.items, serial.result.items);
    EXPECT_EQ(concurrent.result.measuredPaths, serial.result.measuredPaths);
    EXPECT_EQ(concurrent.result.inaccessiblePaths, serial.result.inaccessiblePaths);
    EXPECT_EQ(concurrent.result.measurementSummary, serial.result.measurementSummary);
    EXPECT_EQ(concurrent.state.cleanupRemovalEligibility, serial.state.cleanupRemovalEligibility);
    EXPECT_EQ(concurrentDu.sortedRuns(), serialDu.sortedRuns());
    EXPECT_GE(concurrentDu.mostInFlight(), 2);
    EXPECT_LE(concurrentDu.mostInFlight(), 4);
    // No halving here: the slow path's whole run is unavailable.
    EXPECT_GE(serial.result.inaccessiblePaths, 40);
}

// ---- A stop with real children ----

// A `du` that ignores SIGTERM and sleeps: the runner must kill it after its grace time. Each
// child writes its process id into the folder `pids`.
TEST(ConcurrentMeasurement, AStopEndsEveryChildInFlightAndStartsNoMore) {
    testing::TempDir dir("corvane-concurrent-stop");
    const std::string pids = dir.makeDirectory("pids");
    testing::FakeTool du(dir.makeDirectory("tools"), "du",
                         "trap '' TERM\necho $$ > " + testing::shellQuoted(pids) + "/$$\nexec sleep 30");
    ScopedToolOverrides tools({{"/usr/bin/du", du.path()}});

    auto launched = [&pids] {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator(pids)) {
            found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
        return found;
    };
    for (const bool crossing : {false, true}) {
        std::filesystem::remove_all(pids);
        std::filesystem::create_directories(pids);
        DiskScanner::Dependencies dependencies;
        dependencies.home = dir / "home";
        dependencies.measurementRuns = 4;
        const DiskScanner scanner(dependencies);

        // Eight runs: 320 seeds on one file system, or eight that cross file systems.
        std::vector<DiskScannerTesting::CleanupSeed> seeds;
        for (int i = 0; i < (crossing ? 8 : 320); ++i) {
            seeds.push_back({dir.makeDirectory("m/seed" + std::to_string(i)), CleanupCategory::caches, crossing, true,
                             false, std::nullopt});
        }
        std::stop_source stop;
        std::jthread stopper([&] {
            // Once four children are running (or after a generous wait), stop.
            EXPECT_TRUE(testing::eventually([&] { return launched().size() >= 4; })) << crossing;
            stop.request_stop();
        });
        const auto [rows, errors] = DiskScannerTesting::measureCleanupSeeds(scanner, seeds, stop.get_token());
        stopper.join();

        const auto children = launched();
        EXPECT_EQ(children.size(), 4u) << crossing;
        for (const pid_t child : children) {
            EXPECT_EQ(::kill(child, 0), -1) << child;
            EXPECT_EQ(errno, ESRCH) << child;
        }
        // As the serial loop would: the first run, stopped, and nothing after it.
        EXPECT_EQ(rows.size(), crossing ? 1u : 40u);
        EXPECT_EQ(errors, static_cast<int>(rows.size()));
        for (const auto& row : rows) EXPECT_EQ(row.measurementState, DiskMeasurementState::unavailable) << row.path;
    }
}

}  // namespace concurrentMeasurementTests
}  // namespace
}  // namespace corvane
