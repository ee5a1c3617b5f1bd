// The operation guard, the scan runner's end states and the stop command.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "Corvane/Model/ModelTask.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelOperationsTests {

using testing::Gate;
using testing::ModelHarness;
using testing::row;
using testing::spinLoop;
using testing::waitUntil;

// The text every stop ends on. Two different roads reach it below: a stop the work ignored, and a
// CancellationError thrown by the work with no stop at all.
constexpr const char* kStoppedText = "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.";

// Called after waitIdle in EndStates, so every end state is checked to leave the model idle in the
// same way: done, stopped, failed, or stopped before the start. Nothing may stay busy, named,
// half-progressed or holding a scan task.
void expectIdleAfterRunner(const AppModel& model) {
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.isScanning());
    EXPECT_FALSE(model.isStoppingScan());
    EXPECT_FALSE(model.workOperation().has_value());
    EXPECT_FALSE(model.workProgress().has_value());
    EXPECT_FALSE(AppModelTesting::hasScanTask(model));
}

// Table-driven. Each case sets when stopScan comes and what the work does at its end. It then
// checks the banner text and outcome, the stopped flag, whether the work ran, and the runner's own
// log line.
TEST(AppModelScanRunner, EndStates) {
    // beforeStart relies on the runner starting the work on a later loop turn. A stopScan right
    // after startScan therefore lands before the work's first line, which is why that row expects
    // workRuns false.
    enum class Stop { never, whileHeld, beforeStart };
    struct Case {
        const char* name;
        Stop stop;
        // What the work does once released (or at once when nothing holds it).
        std::function<void(AppModel&)> finish;
        // The final banner text: the work's own text on a normal end, kStoppedText after any stop,
        // or the error's own wording.
        std::optional<std::string> status;
        // True for exactly three rows: whileHeld, the thrown CancellationError, and beforeStart.
        // Errors of any other kind leave it false.
        bool scanWasStopped;
        bool workRuns;
        StatusOutcome outcome;             // the banner's outcome at the end
        std::optional<StatusOutcome> logged;  // the runner's own log line, when it writes one
    };
    // The whileHeld row shows the stop text replacing the work's own "Fatto.". The userCancelled
    // row shows that only CancellationError counts as a stop: an engine's cancel code ends failed,
    // with its own text. Only the normal end writes no log line.
    const Case cases[] = {
        {"normal end keeps the work's own text", Stop::never,
         [](AppModel& model) { AppModelTesting::setStatusMessage(model, "Fatto."); }, "Fatto.", false, true,
         StatusOutcome::done, std::nullopt},
        {"stop ignored by the work still ends stopped", Stop::whileHeld,
         [](AppModel& model) { AppModelTesting::setStatusMessage(model, "Fatto."); }, kStoppedText, true, true,
         StatusOutcome::stopped, StatusOutcome::stopped},
        {"cancellation error ends stopped", Stop::never, [](AppModel&) { throw CancellationError(); }, kStoppedText,
         true, true, StatusOutcome::stopped, StatusOutcome::stopped},
        {"other error shows its text", Stop::never, [](AppModel&) { throw Error::posix(ENOSPC); },
         "Lo spazio sul disco non è sufficiente per completare l’operazione.", false, true, StatusOutcome::failed,
         StatusOutcome::failed},
        {"an engine's cancelled error is an error, not a stop", Stop::never,
         [](AppModel&) { throw Error::cocoa(CocoaCode::userCancelled); }, "Operazione annullata.", false, true,
         StatusOutcome::failed, StatusOutcome::failed},
        {"stopped before it starts never calls the work", Stop::beforeStart, [](AppModel&) {}, kStoppedText, true,
         false, StatusOutcome::stopped, StatusOutcome::stopped},
    };
    // Each case gets a fresh harness and model, so the activity count of one case starts from zero
    // and is not affected by the case before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        AppModel& model = harness.make();
        Gate gate;
        harness.track(gate);
        bool workRan = false;
        // A cleanup row the work publishes before it ends. Every row whose work runs expects this
        // row to survive a stop or an error, so the runner does not roll back results already
        // published.
        const std::vector<CleanupItem> published = {row("/Users/demo/Library/Caches/published", 5)};
        // The token is not read. In the whileHeld row the work therefore returns normally after
        // stopScan, and the stopped end must come from the runner itself.
        auto work = [&](std::stop_token) -> QCoro::Task<> {
            workRan = true;
            AppModelTesting::setCleanupItems(model, published);  // a result published before the end
            AppModelTesting::setWorkProgress(model, 0.5);
            if (c.stop == Stop::whileHeld) co_await gate.wait();  // ignores the stop
            c.finish(model);
        };
        ASSERT_TRUE(AppModelTesting::startScan(model, work));
        EXPECT_TRUE(model.isScanning());
        EXPECT_TRUE(model.workOperation().has_value());
        // Called before any loop turn, so the work never starts. The runner still ends through its
        // stop path and writes a stopped log line.
        if (c.stop == Stop::beforeStart) model.stopScan();
        if (c.stop == Stop::whileHeld) {
            // Waiting until the work sits on the gate makes the stop land mid-run, not before the
            // start.
            ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
            model.stopScan();
            EXPECT_TRUE(model.isStoppingScan());
            // While stopping, the banner shows this interim text. The final stop text replaces it
            // only once the work returns.
            EXPECT_EQ(model.statusMessage(), "Interruzione della scansione…");
            gate.open();
        }
        harness.waitIdle();
        EXPECT_EQ(workRan, c.workRuns);
        EXPECT_EQ(model.statusMessage(), c.status);
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        EXPECT_EQ(model.scanWasStopped(), c.scanWasStopped);
        // A stop or a failure is logged under the section the scan ran for, with its outcome.
        if (c.logged) {
            ASSERT_EQ(model.activities().size(), 1U);
            // No section was set, so the line carries the overview title, the section this fresh
            // model starts on.
            EXPECT_EQ(model.activities()[0].title, std::string(title(AppSection::overview)));
            EXPECT_EQ(model.activities()[0].outcome, c.logged);
        } else {
            EXPECT_TRUE(model.activities().empty());
        }
        if (c.workRuns) {
            EXPECT_EQ(model.cleanupItems(), published) << "results published before the end stay";
        }
        expectIdleAfterRunner(model);

        // Any later status text clears the stopped flag.
        AppModelTesting::setStatusMessage(model, "Nuovo testo");
        // The stopped flag follows the current status: any new text set through setStatusMessage
        // turns it off.
        EXPECT_FALSE(model.scanWasStopped());
    }
}

// The stop reaches the work as a CancellationError out of a gate wait that observes the token. The
// work rethrows it, and the runner ends the run as stopped.
TEST(AppModelScanRunner, StopReachesTheWorkThroughItsToken) {
    ModelHarness harness;
    AppModel& model = harness.make();
    Gate gate;
    harness.track(gate);
    bool sawCancellation = false;
    auto work = [&](std::stop_token stop) -> QCoro::Task<> {
        try {
            co_await gate.wait(stop);
        } catch (const CancellationError&) {
            sawCancellation = true;
            // Rethrowing hands the cancellation to the runner. Without it, the work would return
            // normally instead of with the error.
            throw;
        }
    };
    ASSERT_TRUE(AppModelTesting::startScan(model, work));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();
    EXPECT_TRUE(sawCancellation);
    EXPECT_TRUE(model.scanWasStopped());
}

// stopScan acts only on a running scan that is not already stopping. Meanwhile the guard refuses
// new work without touching the banner.
TEST(AppModelScanRunner, StopScanGuards) {
    ModelHarness harness;
    AppModel& model = harness.make();

    // Idle: nothing happens.
    AppModelTesting::setStatusMessage(model, "Fermo");
    model.stopScan();
    EXPECT_EQ(model.statusMessage(), "Fermo");
    EXPECT_FALSE(model.isStoppingScan());

    // During a plain task: nothing happens.
    AppModelTesting::beginPlainTask(model);
    model.stopScan();
    EXPECT_EQ(model.statusMessage(), "Fermo");
    EXPECT_FALSE(model.isStoppingScan());
    AppModelTesting::endPlainTask(model);

    // A second stop while stopping changes nothing.
    Gate gate;
    harness.track(gate);
    ASSERT_TRUE(AppModelTesting::startScan(model, [&](std::stop_token) -> QCoro::Task<> { co_await gate.wait(); }));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    model.stopScan();
    // The text is changed between the two stops. Had the second stopScan written its interim text
    // again, "Altro testo" would be gone.
    AppModelTesting::setStatusMessage(model, "Altro testo");
    model.stopScan();
    EXPECT_EQ(model.statusMessage(), "Altro testo");
    EXPECT_TRUE(model.isStoppingScan());

    // While a scan runs, another action is refused without a word.
    EXPECT_FALSE(AppModelTesting::startScan(model, [](std::stop_token) -> QCoro::Task<> { co_return; }));
    // scanCleanup meets the same guard, so while the held scan runs it neither starts nor changes
    // the banner.
    model.scanCleanup();
    EXPECT_EQ(model.statusMessage(), "Altro testo");
    gate.open();
    harness.waitIdle();
}

// The runner takes the operation name from the current section at startScan. Five sections read
// the disk, three measure storage, two check the system, and one reads applications.
TEST(AppModelScanRunner, OperationNameFollowsTheSection) {
    const std::pair<AppSection, WorkOperation> cases[] = {
        {AppSection::overview, WorkOperation::readingDisk()},
        {AppSection::deviceStatus, WorkOperation::readingDisk()},
        {AppSection::clutter, WorkOperation::readingDisk()},
        {AppSection::toolbox, WorkOperation::readingDisk()},
        {AppSection::activity, WorkOperation::readingDisk()},
        {AppSection::cleanup, WorkOperation::measuringStorage()},
        {AppSection::spaceMap, WorkOperation::measuringStorage()},
        {AppSection::cloudCleanup, WorkOperation::measuringStorage()},
        {AppSection::protection, WorkOperation::checkingSystem()},
        {AppSection::performance, WorkOperation::checkingSystem()},
        {AppSection::applications, WorkOperation::readingApplications()},
    };
    ModelHarness harness;
    AppModel& model = harness.make();
    // One model serves every section. Each scan is released and waited out before the next
    // setSection, because startScan is refused while a scan runs.
    for (const auto& [section, expected] : cases) {
        SCOPED_TRACE(std::string(toString(section)));
        model.setSection(section);
        Gate gate;
        ASSERT_TRUE(AppModelTesting::startScan(model, [&](std::stop_token) -> QCoro::Task<> { co_await gate.wait(); }));
        EXPECT_EQ(model.workOperation(), expected);
        gate.open();
        harness.waitIdle();
    }
}

// startScan names the operation at once, but the work starts on a later loop turn. A name the
// caller sets right after startScan is therefore what the work reads, as the maintenance file's
// disk check shows.
TEST(AppModelScanRunner, CallerMayRenameTheOperationRightAfterStarting) {
    ModelHarness harness;
    AppModel& model = harness.make();
    Gate gate;
    harness.track(gate);
    std::optional<WorkOperation> seenByWork;
    ASSERT_TRUE(AppModelTesting::startScan(model, [&](std::stop_token) -> QCoro::Task<> {
        seenByWork = model.workOperation();
        co_await gate.wait();
    }));
    AppModelTesting::setWorkOperation(model, WorkOperation::maintenance(MaintenanceTaskID::verifyDisk));
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    EXPECT_EQ(seenByWork, WorkOperation::maintenance(MaintenanceTaskID::verifyDisk));
    gate.open();
    harness.waitIdle();
}

// hasCurrentPrivilegedHelper is true only when the status is enabled and the harness marks the
// helper current. Every other status gives false even when current.
TEST(AppModelScanRunner, CurrentHelperNeedsEnabledAndUpToDate) {
    struct Case {
        PrivilegedServiceStatus status;
        bool current;
        bool expected;
    };
    const Case cases[] = {
        {PrivilegedServiceStatus::enabled, true, true},
        {PrivilegedServiceStatus::enabled, false, false},
        {PrivilegedServiceStatus::requiresApproval, true, false},
        {PrivilegedServiceStatus::notRegistered, true, false},
        {PrivilegedServiceStatus::notFound, true, false},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        AppModel& model = harness.make();
        harness.setHelper(c.status, c.current);
        // The status is printed as its integer so a failing row can be told apart in the message.
        EXPECT_EQ(model.hasCurrentPrivilegedHelper(), c.expected) << static_cast<int>(c.status) << " " << c.current;
    }
}

}  // namespace appModelOperationsTests
}  // namespace
}  // namespace corvane
