// One truth after a removal: what one section moved to the Trash (or found gone) leaves every
// result the model holds: the cleanup rows, the large files, the duplicate and similar-image
// groups (a group left with one copy is no group), the old downloads, the installers, the
// applications and the uninstall review, and the space map, which moves a trashed node into its
// Trash folder so that the measured folder keeps its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/RemovedPathSet.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Support/ModelHarness.h"
#include "Support/SpaceMapRows.h"

namespace corvane {
namespace {
namespace removedPathsTests {

using testing::ModelHarness;
using NodeID = SpaceMap::NodeID;

TEST(RemovedPathSet, APathGoesWithTheFolderThatHoldsIt) {
    const RemovedPathSet removed({"/home/a/Downloads", "/home/a/Desktop/x.jpg", "relative", "/"});
    struct Case {
        const char* path;
        bool covered;
    };
    const std::vector<Case> cases{
        {"/home/a/Downloads", true},
        {"/home/a/Downloads/big.dmg", true},
        {"/home/a/Downloads/", true},
        {"/home/a/Downloads Archive/big.dmg", false},  // shares the prefix only
        {"/home/a/Desktop/x.jpg", true},
        {"/home/a/Desktop/x.jpg copy", false},
        {"/home/a/Desktop", false},  // the folder of a removed file stays
        {"/home/a/./Downloads/../Downloads/big.dmg", true},
        {"/other", false},
        {"relative", false},  // neither "/" nor a relative path is ever removed
    };
    for (const Case& entry : cases) EXPECT_EQ(removed.covers(entry.path), entry.covered) << entry.path;
    EXPECT_TRUE(RemovedPathSet().empty());
}

// A home with a picture on the Desktop that is a large file, a duplicate (of a copy in Pictures)
// and a similar picture (of an edit), an installer in Downloads that is a large file, an old
// download, a cleanup row and an installer row, an application's cache, and a map of all of it
// with the home's Trash.
class AppModelRemovedPathsTests : public ::testing::Test {
protected:
    void SetUp() override {
        home = harness.dir.path();
        trashItems = TrashFolder::forHome(home).itemsFolder();
        ASSERT_TRUE(trashItems.starts_with(home + "/")) << trashItems;
        picture = home + "/Desktop/a.jpg";
        copy = home + "/Pictures/a.jpg";
        edit = home + "/Pictures/a-edit.jpg";
        installer = home + "/Downloads/big.dmg";
        cache = home + "/Library/Caches/com.lumenapps.editor";

        FakeScannerSetUp();
        AppModel::Operations& ops = harness.operations;
        ops.residualScanOperation = [this](ApplicationItem, std::stop_token) -> QCoro::Task<ApplicationResidualScan> {
            co_return ApplicationResidualScan{{AppResidual{cache, 4'000, "", AppResidualKind::cache}}, {}};
        };
        ops.trashPathsOperation = [](std::vector<ReviewedItem> items) -> QCoro::Task<ReviewedRemovalResult> {
            ReviewedRemovalResult result;
            for (const auto& item : items) result.moved.push_back(item.path);
            co_return result;
        };
        ops.cleanupRemovalOperation = [this](std::vector<std::string> paths) -> QCoro::Task<CleanupRemovalResult> {
            CleanupRemovalResult result;
            for (const auto& path : paths) {
                result.completedPaths.push_back(path);
                result.changedPaths.push_back(path);
                ++result.movedToTrash;
            }
            cleanupRemovals.push_back(paths);
            co_return result;
        };
        harness.make();
        AppModel& model = *harness.model;
        model.scanClutter(home);
        harness.waitIdle();
        model.scanApplicationInstallers();
        harness.waitIdle();
        model.scanSpace(home);
        harness.waitIdle();
        std::vector<CleanupItem> rows{testing::row(installer, 300, CleanupCategory::installers),
                                      testing::row(cache, 4'000, CleanupCategory::caches),
                                      testing::row(home + "/Library/Caches/other", 10, CleanupCategory::caches)};
        for (auto& item : rows) item.isRemovable = true;
        AppModelTesting::setCleanupItems(model, rows);
        AppModelTesting::setCleanupReport(model, testing::scanResult(rows));
        model.setSelectedCleanupIDs({installer, cache});
        ASSERT_EQ(model.largeFiles().size(), 2U);
        ASSERT_EQ(model.duplicateGroups().size(), 1U);
        ASSERT_EQ(model.similarImageGroups().size(), 1U);
        ASSERT_EQ(model.applicationInstallers().size(), 1U);
        ASSERT_NE(model.spaceMap(), nullptr);
    }

    void FakeScannerSetUp() {
        auto& scanner = *harness.scanner;
        scanner.largeFiles = {testing::largeFileItem(picture, 70'000'000), testing::largeFileItem(installer, 60'000'000)};
        scanner.duplicateGroups = {DuplicateGroup{"ab", {testing::largeFileItem(picture, 200'000),
                                                         testing::largeFileItem(copy, 200'000)}}};
        SimilarImage first;
        first.path = picture;
        SimilarImage second;
        second.path = edit;
        scanner.similarImageGroups = {SimilarImageGroup{7, {first, second}}};
        ToolItem old;
        old.path = installer;
        old.kind = ToolKind::downloads;
        scanner.downloads.items = {old};
        scanner.downloads.isComplete = true;
        scanner.installers = {testing::row(installer, 300, CleanupCategory::installers)};
        scanner.installers.front().isRemovable = true;
        // The map: home/{Desktop/a.jpg, Downloads/big.dmg, Pictures/{a.jpg, a-edit.jpg}, the Trash}.
        scanner.spaceMap = [this](const std::string&) { return homeMap(); };
    }

    SpaceMap homeMap() const {
        using testing::SpaceRow;
        std::vector<SpaceRow> rows{{PathUtilities::lastPathComponent(home), -1, 0, true},
                                   {"Desktop", 0, 0, true},
                                   {"a.jpg", 1, 1'000},
                                   {"Downloads", 0, 0, true},
                                   {"big.dmg", 3, 5'000},
                                   {"Pictures", 0, 0, true},
                                   {"a.jpg", 5, 1'000},
                                   {"a-edit.jpg", 5, 900}};
        // The Trash's folders, down to the one that holds the trashed items, with one item.
        NodeID folder = 0;
        for (const std::string& component : PathUtilities::pathComponents(trashItems.substr(home.size() + 1))) {
            rows.push_back({component, folder, 0, true});
            folder = static_cast<NodeID>(rows.size() - 1);
        }
        rows.push_back({"old.txt", folder, 50});
        return testing::makeSpaceMap(rows, {}, home, {}, std::nullopt, home);
    }

    std::vector<std::string> cleanupPaths() const {
        std::vector<std::string> paths;
        for (const auto& item : harness.model->cleanupItems()) paths.push_back(item.path);
        return paths;
    }

    ModelHarness harness;
    std::string home, trashItems, picture, copy, edit, installer, cache;
    std::vector<std::vector<std::string>> cleanupRemovals;
};

TEST_F(AppModelRemovedPathsTests, ACopyTrashedFromTheDuplicatesLeavesEveryOtherList) {
    AppModel& model = *harness.model;
    const SpaceMap& map = *model.spaceMap();
    const NodeID node = map.find(picture);
    const NodeID trash = map.find(trashItems);
    ASSERT_GT(node, 0);
    ASSERT_GT(trash, 0);
    const std::int64_t homeSize = map.size(0);
    const std::int64_t trashSize = map.size(trash);

    model.setSelectedDuplicateFileIDs({picture});
    model.trashSelectedDuplicateFiles();
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->movedPaths, std::vector<std::string>{picture});

    // The duplicate group and the similar series are left with one copy each: no group any more,
    // so "Seleziona copie suggerite" can never mark the only other copy.
    EXPECT_TRUE(model.duplicateGroups().empty());
    EXPECT_TRUE(model.similarImageGroups().empty());
    ASSERT_EQ(model.largeFiles().size(), 1U);
    EXPECT_EQ(model.largeFiles().front().path, installer);
    // The map moved the picture into its Trash: the home keeps its size.
    EXPECT_EQ(map.find(picture), SpaceMap::kNoNode);
    EXPECT_EQ(map.parent(node), trash);
    EXPECT_EQ(map.size(0), homeSize);
    EXPECT_EQ(map.size(trash), trashSize + 1'000);
    EXPECT_EQ(map.size(map.find(home + "/Desktop")), 0);
}

TEST_F(AppModelRemovedPathsTests, AFolderTrashedFromTheMapTakesEverythingInItOutOfTheOtherSections) {
    AppModel& model = *harness.model;
    const SpaceMap& map = *model.spaceMap();
    const NodeID downloads = map.find(home + "/Downloads");
    ASSERT_GT(downloads, 0);
    model.toggleSpaceSelection(downloads);
    model.trashSpaceItems({downloads}, model.spaceMapRevision());
    harness.waitIdle();

    for (const auto& file : model.largeFiles()) EXPECT_NE(file.path, installer);
    EXPECT_TRUE(model.clutterDownloads().empty());
    EXPECT_TRUE(model.applicationInstallers().empty());
    EXPECT_EQ(cleanupPaths(), (std::vector<std::string>{cache, home + "/Library/Caches/other"}));
    EXPECT_EQ(model.selectedCleanupIDs(), std::set<std::string>{cache});
    EXPECT_EQ(model.cleanupReport()->items.size(), 2U);
    EXPECT_EQ(map.parent(downloads), map.find(trashItems));
    EXPECT_TRUE(model.selectedSpaceIDs().empty());
}

TEST_F(AppModelRemovedPathsTests, AnUninstallTakesTheApplicationsCachesOutOfTheCleanup) {
    AppModel& model = *harness.model;
    ApplicationItem application;
    application.path = "/Applications/Lumen Editor.app";
    application.name = "Lumen Editor";
    application.bundleIdentifier = "com.lumenapps.editor";
    model.reviewApplicationRemoval(application);
    harness.waitIdle();
    ASSERT_TRUE(model.applicationRemovalReview()->selectedResidualIDs.contains(cache));
    model.setApplicationRemovalIncludesApp(false);
    model.trashReviewedApplicationItems();
    harness.waitIdle();

    EXPECT_EQ(cleanupPaths(), (std::vector<std::string>{installer, home + "/Library/Caches/other"}));
    EXPECT_EQ(model.selectedCleanupIDs(), std::set<std::string>{installer});
    // A cleanup removal now hands only rows that are still there.
    model.trashSelectedCleanup();
    harness.waitIdle();
    ASSERT_EQ(cleanupRemovals.size(), 1U);
    EXPECT_EQ(cleanupRemovals.front(), std::vector<std::string>{installer});
}

TEST_F(AppModelRemovedPathsTests, ACleanupRemovalLeavesTheFilesTheInstallersAndTheMap) {
    AppModel& model = *harness.model;
    const SpaceMap& map = *model.spaceMap();
    const NodeID trash = map.find(trashItems);
    const NodeID trashed = map.find(trashItems + "/old.txt");
    const NodeID installerNode = map.find(installer);
    ASSERT_GT(trashed, 0);
    ASSERT_GT(installerNode, 0);
    // The installer goes to the Trash; an item of the Trash itself is deleted for good.
    std::vector<CleanupItem> rows = model.cleanupItems();
    CleanupItem inTrash = testing::row(trashItems + "/old.txt", 50, CleanupCategory::trash);
    inTrash.isRemovable = true;
    rows.push_back(inTrash);
    AppModelTesting::setCleanupItems(model, rows);
    model.setSelectedCleanupIDs({installer, inTrash.path});
    const std::int64_t homeSize = map.size(0);
    model.trashSelectedCleanup();
    harness.waitIdle();

    for (const auto& file : model.largeFiles()) EXPECT_NE(file.path, installer);
    EXPECT_TRUE(model.clutterDownloads().empty());
    EXPECT_TRUE(model.applicationInstallers().empty());
    EXPECT_EQ(map.parent(installerNode), trash);
    EXPECT_FALSE(map.isPresent(trashed)) << "deleted for good: it leaves the map";
    EXPECT_EQ(map.find(installer), SpaceMap::kNoNode);
    EXPECT_EQ(map.size(0), homeSize - 50) << "the installer still takes its space, in the Trash";
}

}  // namespace removedPathsTests
}  // namespace
}  // namespace corvane
