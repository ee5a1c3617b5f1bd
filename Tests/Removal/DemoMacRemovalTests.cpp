// The removal on the demo Mac: a selection of every kind the scan offers for the Trash (plain
// caches and logs, user caches with their plans, an installer, an item already in the Trash)
// is removed and found in the demo Mac's Trash, with no recovery folder left behind.
//
// The selection and the state the scan leaves are built here from the demo's own folders with
// the same engines the scan uses (user-cache plans, installer rows).

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/UserCacheCleanup.h"
#include "RemovalTestSupport.h"
#include "Support/DemoMac.h"
#include "Support/DiskScannerRemovalTesting.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace removaltest;

TEST(DemoMacRemovalTests, ASelectionEndsInTheDemoMacsTrash) {
    testing::TempDir folder("corvane-demo-removal");
    const std::string mac = *PathUtilities::realPath(folder.path()) + "/mac";
    testing::DemoMacOptions options;
    options.scale = 0.05;
    const testing::ProgramRun made = testing::makeDemoMac(mac, options);
    ASSERT_EQ(made.status, 0) << made.error;
    const auto marker = nlohmann::json::parse(testing::readFile(mac + "/.corvane-demo-mac.json"));
    const testing::ScopedMacRoot root(mac);
    const std::string home = MacRoot::current().home();
    const std::string runtimeFolder = MacRoot::current().path(marker.at("runtimeFolder").get<std::string>() + "/C");

    DiskScanner::CleanupState state;
    std::vector<std::string> selection;
    const auto select = [&](const std::string& path) {
        state.cleanupRemovalEligibility[path] = true;
        selection.push_back(path);
    };

    // User caches: every removable entry of the runtime folder and of two containers.
    std::vector<std::string> cacheFolders;
    std::vector<std::string> cacheRows;
    for (const auto& location : CleanupCacheLocations::locations(home, runtimeFolder, {"com.apple.Maps", "com.apple.Notes"})) {
        if (location.origin != CleanupCacheLocations::Origin::runtimeUserCache &&
            location.origin != CleanupCacheLocations::Origin::sandboxedApplicationCache) {
            continue;
        }
        cacheFolders.push_back(location.url);
        const UserCacheCleanup::Scan scan = UserCacheCleanup::scan(location, home);
        for (const auto& [row, plan] : scan.plans) {
            state.userCachePlans.emplace(row, plan);
            cacheRows.push_back(row);
            select(row);
        }
    }
    ASSERT_GE(cacheRows.size(), 3u);

    const std::string plain[] = {home + "/Library/Caches/com.spotify.client", home + "/Library/Logs/zoom.us",
                                 home + "/Library/Developer/Xcode/iOS DeviceSupport"};
    for (const auto& path : plain) {
        ASSERT_TRUE(exists(path)) << path;
        select(path);
    }
    const std::string installer = home + "/Downloads/Firefox 128.0.dmg";
    const auto installerRow = InstallerInventory::installerItem(installer);
    ASSERT_TRUE(installerRow && installerRow->isRemovable);
    state.cleanupInstallerPaths.insert(installer);
    select(installer);
    const std::string inTrash = home + "/.Trash/appunti.txt";
    ASSERT_TRUE(exists(inTrash));
    select(inTrash);

    DiskScanner scanner;
    DiskScannerRemovalTesting::setCleanupState(scanner, state);
    const CleanupRemovalResult removed = scanner.removeCleanupItems(selection);

    EXPECT_EQ(removed.movedToTrash, static_cast<int>(selection.size()) - 1);
    EXPECT_EQ(removed.permanentlyRemoved, 1);
    EXPECT_EQ(removed.completedPaths, selection);
    EXPECT_EQ(removed.changedPaths, selection);
    for (const auto& path : selection) {
        EXPECT_FALSE(exists(path)) << path;
        if (path != inTrash) {
            EXPECT_TRUE(exists(home + "/.Trash/" + fs::path(path).filename().string())) << path;
        }
    }
    for (const auto& cacheFolder : cacheFolders) {
        for (const auto& name : namesIn(cacheFolder)) {
            EXPECT_FALSE(name.starts_with(UserCacheCleanup::recoveryPrefix)) << cacheFolder << "/" << name;
        }
    }
    // The Trash's own earlier content is still there.
    EXPECT_TRUE(exists(home + "/.Trash/bozza relazione.pdf"));
    const auto after = scanner.stateSnapshot().cleanup;
    EXPECT_TRUE(after.userCachePlans.empty());
    for (const auto& row : cacheRows) EXPECT_FALSE(after.cleanupRemovalEligibility.at(row)) << row;
}

}  // namespace
}  // namespace corvane
