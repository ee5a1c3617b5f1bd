// A rescan that is stopped leaves the rows of the last complete scan on screen, and the scanner
// admits a removal against exactly those rows: through the real model and the real scanner.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/FakeTool.h"
#include "Support/FolderTree.h"
#include "Support/ModelHarness.h"
#include "Support/PatientRunner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

// Holds the scanner's tool runs while armed, until the test lets them go.
struct ToolHold {
    // Guards armed and open; the test sets armed under it, and run reads both under it.
    std::mutex mutex;
    std::condition_variable released;
    // Set by the test only before the rescan, so the first scan's tool runs pass straight through.
    bool armed = false;
    // Once release sets it, it stays true, so runs that come later find the predicate met and
    // never block.
    bool open = false;
    // Atomic so the test thread can poll it without the mutex; any run that finds the hold armed
    // sets it.
    std::atomic<bool> entered{false};

    // Blocks while armed until release, then runs the real command with the timeout raised to at
    // least the patient limit.
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                      std::stop_token stop) {
        {
            // The scope ends before the command runs, so the tool never runs under the mutex and
            // release can always take it.
            std::unique_lock lock(mutex);
            if (armed) {
                entered = true;
                // The predicate covers a release that lands before the wait starts, and spurious
                // wakeups.
                released.wait(lock, [&] { return open; });
            }
        }
        // The fake getconf finishes, however long a busy machine takes to start it.
        return runCommand(executable, arguments, std::max(timeout, testing::kPatientToolSeconds), stop);
    }
    // Setting open under the lock before notify_all means no waiter can check the predicate and
    // miss the wakeup.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

// The real scan on the engine pool (made outside any coroutine body, so its lambda copies the
// caller's token itself).
QCoro::Task<CleanupScanResult> scanOnPool(std::shared_ptr<DiskScanner> scanner, std::stop_token stop) {
    // The shared pointer in the capture keeps the scanner alive for as long as the pool runs the
    // scan.
    return blockingTask([scanner, stop] { return scanner->scanCleanup(stop); });
}

// `scan`'s result, handed on only once `gate` opens (when `hold` is set).
QCoro::Task<CleanupScanResult> heldScan(QCoro::Task<CleanupScanResult> scan, testing::Gate gate, const bool* hold) {
    // The scan runs to its end first, so the scanner's own state is already updated while the
    // result waits.
    CleanupScanResult result = co_await std::move(scan);
    // The flag is read only now, so the test can set it between scans and hold only the second
    // one.
    if (*hold) co_await gate.wait();
    co_return result;
}

// Builds a home under a scoped root with a log, a crash report and an app cache, and replaces
// getconf, xcrun and mdfind.
class RescanTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Library/Logs/app.log", "Library/Logs/DiagnosticReports/crash.ips",
                                 "Library/Caches/com.example.app/data"}) {
            const fs::path path = home() + "/" + file;
            fs::create_directories(path.parent_path());
            // These three files are the rows the first scan is expected to preselect.
            std::ofstream(path) << "content of " << file;
        }
        // The Trash exists up front so the test can count the three items moved into it.
        fs::create_directories(home() + "/.Trash");
    }

    std::string home() const { return MacRoot::current().home(); }

    // Every tool run goes through hold, with no running applications, Italian as the language and
    // an empty application registry.
    std::shared_ptr<DiskScanner> makeScanner() {
        DiskScanner::Dependencies dependencies;
        dependencies.runCommand = [this](const std::string& executable, const std::vector<std::string>& arguments,
                                         double timeout, std::stop_token stop) {
            return hold.run(executable, arguments, timeout, stop);
        };
        dependencies.runningApplications = [] { return std::vector<std::string>{}; };
        dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        dependencies.applicationRegistry =
            std::make_shared<FixtureApplicationRegistry>(std::map<std::string, std::vector<std::string>>{});
        return std::make_shared<DiskScanner>(std::move(dependencies));
    }

    // Defaults live in the temp folder and no saved state is loaded, so each test starts from the
    // same state.
    std::unique_ptr<AppModel> makeModel(std::shared_ptr<DiskScanner> scanner, AppModel::Operations operations = {}) {
        auto defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
        AppModel::Dependencies dependencies;
        dependencies.loadInitialState = false;
        dependencies.defaults = defaults;
        dependencies.scanner = std::move(scanner);
        dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
            std::make_shared<testing::FakePrivilegedServiceRegistration>(), std::string("demo"), defaults);
        dependencies.operations = std::move(operations);
        auto model = std::make_unique<AppModel>(std::move(dependencies));
        model->setSection(AppSection::cleanup);
        return model;
    }

    // Members are built in this order and torn down in reverse, so the overrides and the root are
    // undone before the folder they point into is removed.
    testing::TempDir dir{"corvane-rescan"};
    testing::ScopedMacRoot macRoot{dir.makeDirectory("mac")};
    testing::FakeTool getconf{dir.makeDirectory("tools"), "getconf", "echo /private/var/folders/ab/xyz0000gn/C/"};
    ScopedToolOverrides tools{{{"/usr/bin/getconf", getconf.path()},
                               {"/usr/bin/xcrun", dir / "tools/none"},
                               {"/usr/bin/mdfind", dir / "tools/none"}}};
    ToolHold hold;
};

TEST_F(RescanTest, RowsShownAfterAStoppedRescanAreRemoved) {
    const auto scanner = makeScanner();
    const auto model = makeModel(scanner);
    model->scanCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 60));
    const std::vector<CleanupItem> shown = model->cleanupItems();
    const std::vector<CleanupItem> selected = model->selectedCleanupItems();
    ASSERT_EQ(selected.size(), 3u) << "the log, the report and the cache are preselected";

    // "Ripeti analisi", stopped while the rescan runs its tools.
    { std::lock_guard lock(hold.mutex); hold.armed = true; }
    model->scanCleanup();
    // Stopping only once a tool run is held makes the stop land in the middle of the rescan.
    ASSERT_TRUE(waitUntil([&] { return hold.entered.load(); }, 30));
    // Stop comes before release, so the held run resumes with the stop already requested.
    model->stopScan();
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 60));
    EXPECT_TRUE(model->scanWasStopped());
    EXPECT_EQ(model->cleanupItems(), shown);

    model->trashSelectedCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 60));
    ASSERT_TRUE(model->statusMessage().has_value());
    // The removal is not refused as a stopped cleanup: it goes ahead against the rows of the
    // complete scan.
    EXPECT_EQ(model->statusMessage()->find("Pulizia interrotta"), std::string::npos) << *model->statusMessage();
    for (const auto& row : selected) EXPECT_FALSE(fs::exists(row.path)) << row.path;
    // Three names in the Trash: the log, the report and the cache, each moved and not deleted.
    EXPECT_EQ(testing::namesIn(home() + "/.Trash").size(), 3u);
}

TEST_F(RescanTest, AStopAfterTheScannerFinishedPutsItsStateBack) {
    const auto scanner = makeScanner();
    testing::Gate gate;
    bool holdResult = false;
    AppModel::Operations operations;
    // The real scan runs on the pool, and heldScan can hold its result at the gate.
    operations.cleanupScanOperation = [scanner, gate, &holdResult](std::stop_token stop) {
        return heldScan(scanOnPool(scanner, stop), gate, &holdResult);
    };
    const auto model = makeModel(scanner, std::move(operations));
    model->scanCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 60));
    // The state admitted by the complete scan, which the stopped rescan must bring back.
    const DiskScanner::CleanupState admitted = scanner->stateSnapshot().cleanup;
    ASSERT_FALSE(admitted.cleanupRemovalAnchors.empty());

    // A new log appears; the rescan finishes, then the user stops it before its rows arrive.
    std::ofstream(home() + "/Library/Logs/new.log") << "new";
    holdResult = true;
    model->scanCleanup();
    // One waiter at the gate means the rescan has finished scanning and only its rows are held.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }, 60));
    // The finished rescan has already admitted the new log in the scanner.
    EXPECT_TRUE(scanner->stateSnapshot().cleanup.cleanupRemovalEligibility.contains(home() + "/Library/Logs/new.log"));
    model->stopScan();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 60));
    EXPECT_TRUE(model->scanWasStopped());

    const DiskScanner::CleanupState after = scanner->stateSnapshot().cleanup;
    // After the stop, eligibility, anchors and cache plans are all back to those of the first
    // scan, so the new log is no longer admitted.
    EXPECT_EQ(after.cleanupRemovalEligibility, admitted.cleanupRemovalEligibility);
    EXPECT_EQ(after.cleanupRemovalAnchors, admitted.cleanupRemovalAnchors);
    EXPECT_EQ(after.userCachePlans, admitted.userCachePlans);
}

}  // namespace
}  // namespace corvane
