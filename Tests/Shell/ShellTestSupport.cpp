/*
 * Implements the shell tests' fakes. settle() drains posted events and deferred deletions.
 * HeldScanner answers every load at once except the installer scan, which it holds until released
 * or stopped. ShellHarness ties a lazily made AppModel to that scanner, a fake helper registration
 * and its own defaults. A test starts the held scan with startLongScan(), moves the clocks that
 * rootEnvironment() captures, and ends the scan with finishScan() or by letting the harness's
 * destructor release it.
 */
#include "Shell/ShellTestSupport.h"

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotimer.h>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Platform/UserDefaults.h"

namespace corvane {

namespace testing {

// With turns at 0 nothing runs; each turn can post new events or deletions, which is why it
// repeats.
void settle(int turns) {
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents does not deliver deleteLater() deletions, so they are sent here
        // explicitly; this is what turns a QPointer to a replaced screen null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// ---- HeldScanner ----

QCoro::Task<DiskSnapshot> HeldScanner::diskSnapshot() { co_return disk; }
QCoro::Task<std::vector<StartupItem>> HeldScanner::scanStartupItems() { co_return std::vector<StartupItem>{}; }
QCoro::Task<LoginItemsReading> HeldScanner::readLoginItems(bool) { co_return LoginItemsReading{}; }
QCoro::Task<DeviceStatusSnapshot> HeldScanner::deviceStatusSnapshot(std::stop_token) { co_return DeviceStatusSnapshot{}; }

QCoro::Task<std::vector<CleanupItem>> HeldScanner::scanInstallers(std::string, std::stop_token stop) {
    // Counted before waiting, so a test can wait until the scan has really started.
    ++installerScans;
    while (!released && !stop.stop_requested()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // A stop wins over a release: when both are set, the task ends with CancellationError.
    if (stop.stop_requested()) throw CancellationError();
    co_return std::vector<CleanupItem>{};
}

QCoro::Task<std::vector<CleanupItem>> HeldScanner::measureProtectedCleanupCachesWithAuthorization(std::stop_token) {
    co_return std::vector<CleanupItem>{};
}

// The body has no co_ keyword, so this is an ordinary function and the exception leaves the call
// itself, before any task exists.
QCoro::Task<SpaceMap> HeldScanner::scanSpace(std::string, std::stop_token) { throw modelEngineUnavailable(); }

QCoro::Task<SpaceTrashResult> HeldScanner::trashSpaceItems(std::vector<SpaceMap::Removal>) {
    throw modelEngineUnavailable();
}

// ---- ShellHarness ----

ShellHarness::ShellHarness()
    : defaults(std::make_shared<UserDefaults>(dir / "defaults.json")),
      registration(std::make_shared<FakePrivilegedServiceRegistration>(PrivilegedServiceStatus::notRegistered)) {}

ShellHarness::~ShellHarness() {
    // A held scan would keep the model working; it is released and awaited before model_, declared
    // last and so destroyed first.
    if (model_ && model_->isWorking()) {
        scanner->released = true;
        waitUntil([this] { return !model_->isWorking(); });
    }
    settle();
}

std::unique_ptr<AppModel> ShellHarness::makeModel(bool loadInitialState, bool defersStartupWork) {
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = loadInitialState;
    dependencies.defersStartupWork = defersStartupWork;
    dependencies.defaults = defaults;
    dependencies.scannerCalls = scanner;
    PrivilegedHelperController::Environment environment;
    // The sleep is a no-op, so the helper controller never actually waits in a test.
    environment.sleep = [](double, std::stop_token) {};
    dependencies.privilegedHelperController =
        std::make_shared<PrivilegedHelperController>(registration, std::string("shell-tests"), defaults, std::move(environment));
    return std::make_unique<AppModel>(std::move(dependencies));
}

AppModel& ShellHarness::model() {
    if (!model_) model_ = makeModel();
    return *model_;
}

ui::RootView::Environment ShellHarness::rootEnvironment() {
    ui::RootView::Environment environment;
    environment.defaults = defaults;
    // The lambdas capture this and read monotonic and wall at each call, so a test that moves them
    // changes what the view reads next; the harness must outlive the view.
    environment.playSound = [this](ui::OperationSound sound) { sounds.push_back(sound); };
    environment.clock.monotonic = [this] { return monotonic; };
    environment.clock.sinceReferenceDate = [this] { return wall; };
    return environment;
}

void ShellHarness::startLongScan() {
    // Reset to false, so that a new long scan holds again after an earlier finishScan().
    scanner->released = false;
    model().scanInstallers(dir.path());
}

void ShellHarness::finishScan() {
    scanner->released = true;
    waitUntil([this] { return !model().isWorking(); });
}

}  // namespace testing
}  // namespace corvane
