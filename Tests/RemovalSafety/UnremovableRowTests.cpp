// One row that cannot be removed: a tree too deep for a removal that counts its depth, a cache
// folder of another owner seen by an ordinary user, and a failure the user must be able to place.

#include "SafetyMac.h"

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

#include "Corvane/Model/AppModel.h"
#include "Support/ForkedRun.h"

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;

class UnremovableRowTest : public SafetyMac {};

TEST_F(UnremovableRowTest, A300LevelTreeInTheTrashIsDeleted) {
    std::string path = home(".Trash/deep");
    // The loop appends 300 `/d` levels below `deep`, and the file sits at the bottom.
    for (int level = 0; level < 300; ++level) path += "/d";
    write(path + "/bottom.txt", "b");
    write(home(".Trash/flat.txt"), "f");
    const CleanupScanResult result = scan();
    EXPECT_EQ(removable(result), (std::vector<std::string>{home(".Trash/deep"), home(".Trash/flat.txt")}));
    const auto failure = remove(removable(result));
    // The streamed message is evaluated only when the expectation fails, that is, only when
    // `failure` holds a value.
    EXPECT_FALSE(failure.has_value()) << failure->description();
    // Both rows were deleted from the Trash rather than moved, so the Trash is left empty.
    EXPECT_TRUE(testing::namesIn(home(".Trash")).empty());
}

TEST_F(UnremovableRowTest, AnotherOwnersCacheFolderIsNeitherRemovableNorPreselectedForAnOrdinaryUser) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to act as another user";
    write(home("Library/Caches/com.example.mine/data"), std::string(5000, 'm'));
    write(home("Library/Logs/mine.log"), "log");
    // The whole Mac root is handed to nobody, so the forked user owns its home. Only the two paths
    // written afterwards stay root's.
    ASSERT_TRUE(shell("chown -R nobody:nogroup " + shellQuoted(mac())));
    write(home("Library/Caches/com.example.roots/data"), std::string(5000, 'r'));  // root's, made after
    write(home("Library/Caches/root-file.bin"), std::string(5000, 'f'));           // root's file: movable
    // The scratch folder's parent gets mode 0711 so nobody can pass through it to reach the root.
    ASSERT_EQ(::chmod(scratch.path().substr(0, scratch.path().rfind('/')).c_str(), 0711), 0);

    // The body runs in a child acting as nobody. It reports over the descriptor `out`, and its
    // text comes back as `result.output`.
    const auto result = testing::runForked(
        [&](int out) {
            DiskScanner ordinary(dependencies());
            const CleanupScanResult scanned = ordinary.scanCleanup();
            const std::set<std::string> preselected = AppModel::recommendedCleanupIDs(scanned.items);
            for (const auto& row : scanned.items) {
                testing::writeString(out, fs::path(row.path).filename().string() + ":" +
                                              (row.isRemovable ? "removable" : "kept") + ":" +
                                              (preselected.contains(row.path) ? "selected" : "-") + "\n");
            }
            std::vector<std::string> paths(preselected.begin(), preselected.end());
            // Whatever was preselected is removed. Reaching `removed` shows the call returned
            // inside the child.
            ordinary.removeCleanupItems(paths);
            testing::writeString(out, "removed\n");
        },
        testing::ForkedIdentity{nobody->pw_uid, nobody->pw_gid});
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("com.example.roots:kept:-\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("com.example.mine:removable:selected\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("root-file.bin:removable:selected\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("removed\n"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(home("Library/Caches/com.example.roots/data")));
    EXPECT_TRUE(fs::exists(home(".Trash/com.example.mine/data")));
}

TEST_F(UnremovableRowTest, AFailureNamesItsRow) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    const std::string first = write(home("Library/Logs/a.log"), std::string(9000, 'a'));
    const std::string locked = write(home("Library/Logs/b.log"), std::string(5000, 'b'));
    const std::string last = write(home("Library/Logs/c.log"), "c");
    const CleanupScanResult result = scan();
    ASSERT_EQ(removable(result), (std::vector<std::string>{first, locked, last}));
    // The lock is set after the scan, so the scan still offers the file. The removal then stops
    // when it reaches it.
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(locked)));  // after the scan: not foreseen by it
    const auto failure = remove({first, locked, last});
    shell("chattr -i " + shellQuoted(locked));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->failedPath(), locked);
    EXPECT_EQ(failure->partialResult().completedPaths, std::vector<std::string>{first});
    EXPECT_TRUE(fs::exists(last));

    // Foreseen by the scan, the same row is not offered at all.
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(locked)));
    const CleanupScanResult again = scan();
    shell("chattr -i " + shellQuoted(locked));
    EXPECT_EQ(removable(again), (std::vector<std::string>{home(".Trash/a.log"), last}));
}

}  // namespace
}  // namespace corvane::safetytest
