// The cleanup scan and the tool scans end to end on a small demo Mac, with its stand-in tools
// (getconf, mdfind, xcrun, tmutil) found through ToolPaths inside the Mac root.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace demoMacCleanupScanTests {

class DemoMacCleanupScan : public testing::DemoMacFixture<5> {
protected:
    static DiskScanner::Dependencies dependencies() {
        DiskScanner::Dependencies result;
        result.runningApplications = [] { return std::vector<std::string>{}; };
        result.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        return result;
    }
};

TEST_F(DemoMacCleanupScan, FindsEveryKindOfCandidate) {
    DiskScanner scanner(dependencies());
    const auto result = scanner.scanCleanup();
    const std::string home = MacRoot::current().home();

    std::map<CleanupCategory, int> perCategory;
    std::map<std::string, const CleanupItem*> byPath;
    for (const auto& row : result.items) {
        ++perCategory[row.category];
        byPath[row.path] = &row;
    }
    for (const auto category : {CleanupCategory::caches, CleanupCategory::systemCaches, CleanupCategory::logs,
                                CleanupCategory::systemLogs, CleanupCategory::languageFiles, CleanupCategory::trash,
                                CleanupCategory::developer, CleanupCategory::aiClutter, CleanupCategory::diagnostics}) {
        EXPECT_GT(perCategory[category], 0) << toString(category);
    }

    // Simulator runtimes come from the developer tools: two may go, one is kept.
    int runtimes = 0;
    int deletable = 0;
    for (const auto& row : result.items) {
        if (!row.isSimulatorRuntime()) continue;
        ++runtimes;
        deletable += row.isRemovable ? 1 : 0;
        EXPECT_EQ(row.measurementState, DiskMeasurementState::complete) << row.path;
    }
    EXPECT_EQ(runtimes, 3);
    EXPECT_EQ(deletable, 2);

    // The updater's cache belongs to the application it updates; crash reports to their process.
    const auto* shipIt = byPath[home + "/Library/Caches/com.lumenapps.editor.ShipIt"];
    ASSERT_NE(shipIt, nullptr);
    EXPECT_EQ(shipIt->applicationPath, std::optional<std::string>(root_ + "/Applications/Lumen Editor.app"));
    int attributedReports = 0;
    for (const auto& row : result.items) {
        if (row.path.find("/DiagnosticReports/PixelForge") == std::string::npos) continue;
        EXPECT_EQ(row.applicationPath, std::optional<std::string>(root_ + "/Applications/Pixel Forge.app")) << row.path;
        ++attributedReports;
    }
    EXPECT_GT(attributedReports, 0);

    // Per-user caches carry their cache folder (as getconf names it, mapped) and a plan.
    const std::string runtimeCaches = root_ + runtimeFolder_ + "/C";
    const auto state = scanner.stateSnapshot().cleanup;
    int runtimeRows = 0;
    for (const auto& row : result.items) {
        if (row.cacheRootPath != runtimeCaches) continue;
        ++runtimeRows;
        EXPECT_EQ(state.userCachePlans.count(row.path), row.isRemovable ? 1u : 0u) << row.path;
    }
    EXPECT_GT(runtimeRows, 0);

    // The speech voices are rows of their own; the protected caches are measured, never removable.
    EXPECT_NE(byPath[root_ + "/Library/Caches/SiriTTS/voice-00.tts"], nullptr);
    EXPECT_EQ(byPath[root_ + "/Library/Caches/SiriTTS"], nullptr);
    ASSERT_NE(byPath[root_ + "/System/Library/Caches/com.apple.coresymbolicationd"], nullptr);
    EXPECT_FALSE(byPath[root_ + "/System/Library/Caches/com.apple.coresymbolicationd"]->isRemovable);

    EXPECT_EQ(state.cleanupRemovalEligibility.size(), result.items.size());
    EXPECT_FALSE(state.cleanupLanguageResources.empty());
    EXPECT_GT(result.measurementSummary.knownBytes, 0);
}

// Every tool run of a scan in the order they began, the most `du` runs at once, and whether any
// other tool ever ran beside another run.
struct ToolRunLog {
    std::mutex mutex;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> inFlight;  // executables
    std::size_t mostDiskUsageRuns = 0;
    bool otherToolOverlapped = false;

    static bool isDiskUsage(const std::string& executable) { return executable.ends_with("/du"); }

    CommandRunnerFunction runner() {
        return [this](const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                      std::stop_token stop) {
            {
                std::lock_guard lock(mutex);
                std::vector<std::string> run{executable};
                run.insert(run.end(), arguments.begin(), arguments.end());
                runs.push_back(std::move(run));
                inFlight.push_back(executable);
                const auto diskUsage = static_cast<std::size_t>(std::count_if(inFlight.begin(), inFlight.end(), isDiskUsage));
                mostDiskUsageRuns = std::max(mostDiskUsageRuns, diskUsage);
                if (inFlight.size() > diskUsage && inFlight.size() > 1) otherToolOverlapped = true;
            }
            auto result = runCommand(executable, arguments, timeout, stop);
            std::lock_guard lock(mutex);
            inFlight.erase(std::find(inFlight.begin(), inFlight.end(), executable));
            return result;
        };
    }
};

// The overlapped scan (seals, discovery and per-user caches read on workers while the tools run,
// up to four `du` runs of each measurement at once) must give exactly what the scan gives with
// all of its work on one thread and one tool at a time: the same tool runs (other tools in the
// same order and always alone), and the same rows, counts, failures and removal state.
TEST_F(DemoMacCleanupScan, OverlappedWorkGivesTheSequentialResult) {
    struct Scan {
        CleanupScanResult result;
        DiskScanner::CleanupState state;
        bool partialInventory = false;
        std::vector<std::vector<std::string>> runs;
        std::size_t mostDiskUsageRuns = 0;
        bool otherToolOverlapped = false;
    };
    auto scan = [](bool overlaps) {
        ToolRunLog log;
        DiskScanner::Dependencies dependencies = DemoMacCleanupScan::dependencies();
        dependencies.runCommand = log.runner();
        dependencies.overlapsCleanupWork = overlaps;
        dependencies.measurementRuns = DiskScanner::kMaximumMeasurementRuns;
        DiskScanner scanner(dependencies);
        Scan made;
        made.result = scanner.scanCleanup();
        const auto snapshot = scanner.stateSnapshot();
        made.state = snapshot.cleanup;
        made.partialInventory = snapshot.applications.partialApplicationInventory;
        made.runs = log.runs;
        made.mostDiskUsageRuns = log.mostDiskUsageRuns;
        made.otherToolOverlapped = log.otherToolOverlapped;
        return made;
    };
    const Scan sequential = scan(false);
    const Scan overlapped = scan(true);

    ASSERT_FALSE(sequential.result.items.empty());
    EXPECT_FALSE(sequential.state.userCachePlans.empty());
    EXPECT_FALSE(sequential.state.cleanupLanguageResources.empty());
    EXPECT_EQ(sequential.mostDiskUsageRuns, 1u);
    EXPECT_LE(overlapped.mostDiskUsageRuns, static_cast<std::size_t>(DiskScanner::kMaximumMeasurementRuns));
    EXPECT_FALSE(overlapped.otherToolOverlapped);

    auto sorted = [](std::vector<std::vector<std::string>> runs) {
        std::sort(runs.begin(), runs.end());
        return runs;
    };
    auto otherTools = [](std::vector<std::vector<std::string>> runs) {
        std::erase_if(runs, [](const auto& run) { return ToolRunLog::isDiskUsage(run.front()); });
        return runs;
    };
    EXPECT_EQ(sorted(overlapped.runs), sorted(sequential.runs));
    EXPECT_EQ(otherTools(overlapped.runs), otherTools(sequential.runs));
    EXPECT_EQ(overlapped.result.items, sequential.result.items);
    EXPECT_EQ(overlapped.result.measuredPaths, sequential.result.measuredPaths);
    EXPECT_EQ(overlapped.result.inaccessiblePaths, sequential.result.inaccessiblePaths);
    EXPECT_EQ(overlapped.result.measurementSummary, sequential.result.measurementSummary);
    EXPECT_EQ(overlapped.result.applicationIdentities, sequential.result.applicationIdentities);
    EXPECT_EQ(overlapped.state.cleanupRemovalEligibility, sequential.state.cleanupRemovalEligibility);
    EXPECT_EQ(overlapped.state.userCachePlans, sequential.state.userCachePlans);
    EXPECT_EQ(overlapped.state.cleanupLanguageResources, sequential.state.cleanupLanguageResources);
    EXPECT_EQ(overlapped.partialInventory, sequential.partialInventory);
}

// A stop while the caches are measured reaches the workers too: the scan returns, and what it
// allows the next removal to touch is exactly what it returned.
TEST_F(DemoMacCleanupScan, AStopWhileTheWorkersRunEndsTheScan) {
    std::stop_source stop;
    DiskScanner::Dependencies dependencies = DemoMacCleanupScan::dependencies();
    dependencies.runCommand = [&stop](const std::string& executable, const std::vector<std::string>& arguments,
                                      double timeout, std::stop_token token) {
        if (!arguments.empty() && arguments.front() == "-P") stop.request_stop();
        return runCommand(executable, arguments, timeout, token);
    };
    DiskScanner scanner(dependencies);
    const auto result = scanner.scanCleanup(stop.get_token());
    // A stopped scan's result is dropped by its caller, so it leaves the scanner's state alone.
    const auto state = scanner.stateSnapshot().cleanup;
    EXPECT_TRUE(state.cleanupRemovalEligibility.empty());
    EXPECT_TRUE(state.userCachePlans.empty());
    EXPECT_TRUE(std::none_of(result.items.begin(), result.items.end(),
                             [](const CleanupItem& row) { return row.category == CleanupCategory::languageFiles; }));
}

TEST_F(DemoMacCleanupScan, ToolScansReadTheDemo) {
    DiskScanner scanner(dependencies());
    EXPECT_FALSE(scanner.scanAIClutter().items.empty());
    const ToolItemsReading mail = scanner.scanMailAttachments();
    EXPECT_EQ(mail.items.size(), 6u);
    EXPECT_TRUE(mail.unreadPlaces.empty());

    const auto snapshots = scanner.scanTimeMachineSnapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_TRUE(scanner.deleteTimeMachineSnapshot(snapshots[1]).succeeded);
    EXPECT_FALSE(scanner.deleteTimeMachineSnapshot(snapshots[1]).succeeded);
    const auto remaining = scanner.scanTimeMachineSnapshots();
    EXPECT_EQ(remaining, (std::vector<TimeMachineSnapshot>{snapshots[0], snapshots[2]}));
}

}  // namespace demoMacCleanupScanTests
}  // namespace
}  // namespace corvane
