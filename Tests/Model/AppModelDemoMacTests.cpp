// The real model and engines on a generated demo Mac: cleanup scan, recommended selection,
// removal, summary text and the activity record in the user-defaults file. The helper is not
// registered, so only user-level rows take part.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/TrustedToolFolders.h"
#include "Support/DemoMac.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelDemoMacTests {

namespace fs = std::filesystem;
using testing::waitUntil;

TEST(AppModelDemoMac, ScanSelectRemoveAndRecord) {
    testing::TempDir dir("corvane-model-demo");
    const std::string root = dir.makeDirectory("mac");
    testing::DemoMacOptions options;
    options.scale = 0.05;
    const auto made = testing::makeDemoMac(root, options);
    if (made.status != 0) GTEST_SKIP() << "python3 could not build the demo Mac: " << made.error;
    testing::ScopedMacRoot macRoot(root);
    const testing::BundleToolsFolder tools;  // its tools are our stand-ins reading its data

    const std::string defaultsPath = dir / "defaults.json";
    auto defaults = std::make_shared<UserDefaults>(defaultsPath);
    auto registration = std::make_shared<testing::FakePrivilegedServiceRegistration>();
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults = defaults;
    dependencies.scanner = std::make_shared<DiskScanner>();
    dependencies.privilegedHelperController =
        std::make_shared<PrivilegedHelperController>(registration, std::string("demo"), defaults);
    AppModel model(std::move(dependencies));
    model.setSection(AppSection::cleanup);

    model.scanCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    ASSERT_TRUE(model.statusMessage().has_value());
    // The headline's word follows the outcome (a path of the demo Mac may stay unreadable).
    EXPECT_EQ(model.statusMessage()->rfind(
                  model.statusOutcome() == StatusOutcome::done ? "Scansione completa: " : "Scansione parziale: ", 0),
              0U)
        << *model.statusMessage();
    ASSERT_FALSE(model.cleanupItems().empty());
    ASSERT_TRUE(model.cleanupReport().has_value());
    const std::set<std::string> recommended = AppModel::recommendedCleanupIDs(model.cleanupItems());
    EXPECT_EQ(model.selectedCleanupIDs(), recommended);
    ASSERT_FALSE(model.selectedCleanupItems().empty()) << "the demo has disposable caches and logs";
    for (const auto& item : model.cleanupItems()) {
        EXPECT_EQ(item.path.rfind(root, 0), 0U) << "every row lies inside the demo Mac: " << item.path;
    }

    const std::vector<CleanupItem> selected = model.selectedCleanupItems();
    model.trashSelectedCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    ASSERT_TRUE(model.statusMessage().has_value());
    EXPECT_EQ(model.statusMessage()->find("Pulizia interrotta"), std::string::npos) << *model.statusMessage();
    EXPECT_NE(model.statusMessage()->find(" nel Cestino"), std::string::npos) << *model.statusMessage();

    std::int64_t selectedBytes = 0;
    for (const auto& item : selected) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(item.path))) << "still in place: " << item.path;
        for (const auto& row : model.cleanupItems()) EXPECT_NE(row.path, item.path);
        selectedBytes += item.size;
    }
    EXPECT_TRUE(model.selectedCleanupIDs().empty());

    // The activity record, as the next launch reads it from the defaults file.
    const nlohmann::json file = nlohmann::json::parse(testing::readFile(defaultsPath));
    const nlohmann::json log = nlohmann::json::parse(file.at(AppModel::activityDefaultsKey).get<std::string>());
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["title"], "Pulizia");
    EXPECT_EQ(log[0]["detail"], *model.statusMessage());
    const auto reclaimed = log[0]["reclaimedBytes"].get<std::int64_t>();
    EXPECT_GT(reclaimed, 0);
    EXPECT_LE(reclaimed, selectedBytes) << "only rows whose removal changed the disk count";
    EXPECT_FALSE(log[0].contains("logicalCodeRemovedBytes"));
}

}  // namespace appModelDemoMacTests
}  // namespace
}  // namespace corvane
