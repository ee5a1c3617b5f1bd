#pragma once
// A real AppModel on fakes for the shell's widget tests: a scanner whose installer scan stays
// pending until the test releases it or the scan is stopped (a long scan with a working stop),
// a not-registered helper, user defaults in a temporary Mac root, and the means to put the
// model's published state where a test needs it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/AppModelScanner.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Support/EventLoop.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {

namespace testing {

// Runs posted events and deferred deletions a few times.
void settle(int turns = 4);

class HeldScanner final : public AppModelScanner {
public:
    DiskSnapshot disk{"Macintosh HD", 994'662'584'320, 412'331'900'928};
    // While false, scanInstallers waits (or ends with CancellationError when stopped).
    bool released = false;
    int installerScans = 0;

    QCoro::Task<DiskSnapshot> diskSnapshot() override;
    QCoro::Task<std::vector<StartupItem>> scanStartupItems() override;
    QCoro::Task<LoginItemsReading> readLoginItems(bool requestingAuthorization) override;
    QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) override;
    QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override;
    QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) override;
    // The space map is not part of the shell's tests: both throw modelEngineUnavailable().
    QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) override;
    QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) override;
};

class ShellHarness {
public:
    TempDir dir{"corvane-shell"};
    ScopedMacRoot macRoot{dir.makeDirectory("mac")};
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<FakePrivilegedServiceRegistration> registration;
    std::shared_ptr<HeldScanner> scanner = std::make_shared<HeldScanner>();
    std::vector<ui::OperationSound> sounds;  // played sounds, in order
    double monotonic = 1000;                 // the overlay's clock, moved by tests
    double wall = 800'000'000;

    ShellHarness();
    ~ShellHarness();

    // A new model on the fakes (the start-up loads run only when asked; with defersStartupWork,
    // they and the helper's status read wait for beginDeferredStartupWork()).
    std::unique_ptr<AppModel> makeModel(bool loadInitialState = false, bool defersStartupWork = false);
    // The model made on first use.
    AppModel& model();
    // Sounds recorded, the test clock, the harness's defaults.
    ui::RootView::Environment rootEnvironment();

    // Starts the held installer scan through the model's scan runner.
    void startLongScan();
    // Lets the held scan finish and waits until the model is idle.
    void finishScan();

private:
    std::unique_ptr<AppModel> model_;
};

}  // namespace testing
}  // namespace corvane
