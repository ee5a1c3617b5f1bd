// The model's direct scanner calls on the real scanner: the start-up loads (the disk snapshot
// and the device status are read; readings whose engines come later leave their initial values)
// and the installer scan
// of a chosen folder, whose rows the removal then accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelScannerCallsTests {

namespace fs = std::filesystem;
using testing::waitUntil;

// Members are built in declaration order, so dir_ exists before macRoot_ and tools_ take paths
// under it. Each test gets its own temporary folder, a root at its "mac" subfolder, and the three
// tool paths pointed at one entry under the temporary folder that this fixture never creates.
class AppModelScannerCallsTests : public ::testing::Test {
protected:
    AppModelScannerCallsTests()
        : macRoot_(dir_.makeDirectory("mac")),
          tools_({{"/usr/bin/getconf", dir_ / "none"}, {"/usr/bin/xcrun", dir_ / "none"},
                  {"/usr/bin/mdfind", dir_ / "none"}}) {
        // Creates the home folder of the current root up front, before either test builds a model.
        fs::create_directories(MacRoot::current().home());
    }

    // Builds a model on a real DiskScanner whose inputs are pinned: no running applications,
    // Italian as the only preferred language and an empty application registry. With
    // loadInitialState true the model starts its start-up loads itself; with false only the calls
    // a test makes run. The helper controller gets a fake service registration and shares the
    // model's defaults object.
    std::unique_ptr<AppModel> makeModel(bool loadInitialState) {
        auto defaults = std::make_shared<UserDefaults>(dir_ / "defaults.json");
        DiskScanner::Dependencies scannerDependencies;
        scannerDependencies.runningApplications = [] { return std::vector<std::string>{}; };
        scannerDependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        scannerDependencies.applicationRegistry =
            std::make_shared<FixtureApplicationRegistry>(std::map<std::string, std::vector<std::string>>{});
        AppModel::Dependencies dependencies;
        dependencies.loadInitialState = loadInitialState;
        dependencies.defaults = defaults;
        dependencies.scanner = std::make_shared<DiskScanner>(scannerDependencies);
        dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
            std::make_shared<testing::FakePrivilegedServiceRegistration>(), std::string("demo"), defaults);
        return std::make_unique<AppModel>(std::move(dependencies));
    }

    // Creates any missing parent folders, then writes `bytes` copies of 'd' in binary mode; for
    // example, 64 * 1024 gives a 65,536-byte file.
    static void write(const std::string& path, std::size_t bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'd');
    }

    testing::TempDir dir_{"corvane-model-calls"};
    testing::ScopedMacRoot macRoot_;
    ScopedToolOverrides tools_;
};

// The disk total is polled until it passes 1, then compared with a direct snapshot of the same
// root. The device status is awaited on its own, with 60 as the wait argument, and must carry that
// same disk total. The model must end idle with no status.
TEST_F(AppModelScannerCallsTests, StartupLoadsPublishTheDiskAndTheDeviceStatus) {
    const auto model = makeModel(true);
    ASSERT_TRUE(waitUntil([&] { return model->disk().total > 1; }));
    EXPECT_EQ(model->disk().volumeName, "Macintosh HD");
    EXPECT_EQ(model->disk().total, DiskScanner::diskSnapshot(MacRoot::current()).total);
    ASSERT_TRUE(waitUntil([&] { return model->deviceStatus().has_value(); }, 60));
    EXPECT_EQ(model->deviceStatus()->disk.total, model->disk().total);
    EXPECT_TRUE(model->startupItems().empty());
    EXPECT_TRUE(model->loginItems().empty());
    EXPECT_FALSE(model->isWorking());
    EXPECT_FALSE(model->statusMessage().has_value());
}

// One installer sits at the top of the chosen folder and one in a subfolder, so two rows show the
// scan reaches below the top level.
TEST_F(AppModelScannerCallsTests, InstallersOfAChosenFolderAreShownSelectedAndRemovable) {
    const std::string chosen = dir_.makeDirectory("mac/Volumes/Archivio/Setup");
    write(chosen + "/Tool.dmg", 64 * 1024);
    write(chosen + "/sub/Altro.xip", 16 * 1024);
    const auto model = makeModel(false);

    model->scanInstallers(chosen);
    // The scan is taken as finished once isWorking turns false, with 30 as the wait argument.
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 30));
    ASSERT_EQ(model->cleanupItems().size(), 2U);
    EXPECT_EQ(model->cleanupItems()[0].path, chosen + "/Tool.dmg");
    // The count in the status text matches the two rows, and both rows start selected, keyed by
    // their full paths.
    EXPECT_EQ(model->statusMessage(), std::optional<std::string>("Trovati 2 installer nella cartella scelta."));
    EXPECT_EQ(model->selectedCleanupIDs(), (std::set<std::string>{chosen + "/Tool.dmg", chosen + "/sub/Altro.xip"}));

    // Removing the selection must finish without the interrupted-cleanup text, delete both files
    // from disk and leave no rows.
    model->trashSelectedCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 30));
    ASSERT_TRUE(model->statusMessage().has_value());
    EXPECT_EQ(model->statusMessage()->find("Pulizia interrotta"), std::string::npos) << *model->statusMessage();
    EXPECT_FALSE(fs::exists(chosen + "/Tool.dmg"));
    EXPECT_FALSE(fs::exists(chosen + "/sub/Altro.xip"));
    EXPECT_TRUE(model->cleanupItems().empty());
}

}  // namespace appModelScannerCallsTests
}  // namespace
}  // namespace corvane
