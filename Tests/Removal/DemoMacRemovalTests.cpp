// The cleanup road on the demo Mac: a real cleanup scan, the removal of every row it offers
// for removal, and then the demo Mac's Trash holds what was moved, the items that were in the
// Trash are gone, and no user cache folder keeps a recovery folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/UserCacheCleanup.h"
#include "RemovalTestSupport.h"
#include "Support/TrustedToolFolders.h"
#include "Support/DemoMac.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace demoMacRemovalTests {
// Its own namespace, so that the using-directive below stays in this file.
namespace demomacremovaltests {

namespace fs = std::filesystem;
using namespace removaltest;

// True when the Trash holds `name` itself or the free name the Trash gives it ("<stem> – …").
bool trashHolds(const std::vector<std::string>& trash, const std::string& name) {
    const std::string stem = fs::path(name).stem().string();
    return std::any_of(trash.begin(), trash.end(), [&](const std::string& entry) {
        return entry == name || entry.starts_with((name.front() == '.' ? name : stem) + " – ");
    });
}

TEST(DemoMacRemovalTests, AScannedSelectionEndsInTheDemoMacsTrash) {
    testing::TempDir folder("corvane-demo-removal");
    const std::string mac = *PathUtilities::realPath(folder.path()) + "/mac";
    testing::DemoMacOptions options;
    options.scale = 0.05;
    const testing::ProgramRun made = testing::makeDemoMac(mac, options);
    ASSERT_EQ(made.status, 0) << made.error;
    const testing::ScopedMacRoot root(mac);
    const testing::BundleToolsFolder tools;  // its tools are our stand-ins reading its data
    const std::string home = MacRoot::current().home();
    const std::string trash = home + "/.Trash";

    DiskScanner scanner;
    const CleanupScanResult scan = scanner.scanCleanup();
    std::vector<std::string> selection;
    std::set<std::string> cacheFolders;
    std::set<CleanupCategory> categories;
    for (const CleanupItem& item : scan.items) {
        if (item.cacheRootPath) cacheFolders.insert(*item.cacheRootPath);
        // Universal applications are thinned by the helper, not moved by the scanner.
        if (!item.isRemovable || item.category == CleanupCategory::universalBinaries) continue;
        selection.push_back(item.path);
        categories.insert(item.category);
    }
    const auto stateBefore = scanner.stateSnapshot().cleanup;
    ASSERT_FALSE(stateBefore.userCachePlans.empty());
    ASSERT_FALSE(stateBefore.cleanupLanguageResources.empty());
    for (const auto category : {CleanupCategory::caches, CleanupCategory::logs, CleanupCategory::trash,
                                CleanupCategory::developer, CleanupCategory::languageFiles}) {
        EXPECT_TRUE(categories.contains(category)) << toString(category);
    }

    const CleanupRemovalResult removed = scanner.removeCleanupItems(selection);

    EXPECT_EQ(removed.completedPaths.size(), selection.size());
    EXPECT_GT(removed.movedToTrash, 0);
    EXPECT_GT(removed.permanentlyRemoved, 0);
    EXPECT_EQ(removed.movedToTrash + removed.permanentlyRemoved + removed.removedSimulatorRuntimes,
              static_cast<int>(removed.changedPaths.size()));
    const std::vector<std::string> inTrash = namesIn(trash);
    for (const std::string& path : removed.changedPaths) {
        EXPECT_FALSE(exists(path)) << path;
        const bool wasInTrash = path.starts_with(trash + "/");
        if (!wasInTrash && !path.ends_with(".simruntime")) {
            EXPECT_TRUE(trashHolds(inTrash, fs::path(path).filename().string())) << path;
        }
    }
    for (const std::string& cacheFolder : cacheFolders) {
        for (const std::string& name : namesIn(cacheFolder)) {
            EXPECT_FALSE(name.starts_with(UserCacheCleanup::recoveryPrefix)) << cacheFolder << "/" << name;
        }
    }
    // The plans are used up; a second removal of the same selection is refused.
    EXPECT_TRUE(scanner.stateSnapshot().cleanup.userCachePlans.empty());
    EXPECT_THROW(scanner.removeCleanupItems(selection), Error);
}

}  // namespace demomacremovaltests
}  // namespace demoMacRemovalTests
}  // namespace
}  // namespace corvane
