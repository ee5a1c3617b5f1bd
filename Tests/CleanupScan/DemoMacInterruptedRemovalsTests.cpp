// The demo Mac's removals that a crash interrupted are settled by the next scans, as a user who
// opens it sees: the Trash item and the cache entry back in place, no recovery folder left.

#include <gtest/gtest.h>

#include <algorithm>

#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"
#include "Support/FolderTree.h"

namespace corvane {
namespace {

class DemoMacInterruptedRemovals : public testing::DemoMacFixture<5> {};

TEST_F(DemoMacInterruptedRemovals, TheNextScansPutEverythingBack) {
    const std::string home = MacRoot::current().home();
    const std::string notes = home + "/Library/Containers/com.apple.Notes/Data/Library/Caches";
    ASSERT_EQ(testing::namesWithPrefix(notes, ".corvane-cache-recovery-").size(), 2u);
    ASSERT_EQ(testing::namesWithPrefix(home + "/.Trash", ".corvane-trash-recovery-").size(), 1u);

    DiskScanner::Dependencies dependencies;
    dependencies.runningApplications = [] { return std::vector<std::string>{}; };
    dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    DiskScanner scanner(dependencies);
    const CleanupScanResult cleanup = scanner.scanCleanup();
    EXPECT_EQ(testing::namesIn(notes), (std::vector<std::string>{"Thumbnails", "com.apple.Notes"}));
    for (const auto& row : cleanup.items) {
        if (row.cacheRootPath == notes) {
            EXPECT_TRUE(row.isRemovable) << row.path;
        }
    }

    const TrashScanReport trash = scanner.scanTrash();
    EXPECT_TRUE(testing::namesWithPrefix(home + "/.Trash", ".corvane-trash-recovery-").empty());
    ASSERT_FALSE(trash.sources.empty());
    EXPECT_EQ(trash.sources[0].diagnostic, std::nullopt);
    const auto photos = std::find_if(trash.entries.begin(), trash.entries.end(),
                                     [](const TrashEntry& entry) { return entry.name == "Foto vacanze"; });
    ASSERT_NE(photos, trash.entries.end());
    EXPECT_TRUE(photos->canEmpty);
    EXPECT_EQ(testing::namesIn(home + "/.Trash/Foto vacanze").size(), 3u);
}

}  // namespace
}  // namespace corvane
