// A child process removes a cache entry and dies at one durable step after another. After each
// death the parent checks that nothing was lost (the entry is whole in exactly one place: its
// cache folder, the recovery folder or the Trash) and that a leftover recovery folder blocks
// every later removal in that cache folder.

#include "UserCacheTestSupport.h"

#include <csignal>
#include <unistd.h>

#include "Support/ForkedRun.h"

namespace corvane::usercachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace userCacheCrashTests {

using UserCacheCleanup::Operations;
using UserCacheCleanup::Plan;
using UserCacheCleanup::Step;

class UserCacheCrashTests : public UserCacheTest {};

struct CrashCase {
    Step step;
    const char* name;
    bool journal;     // the journal is on disk when the process dies
    const char* where;  // where the entry is afterwards: "cache", "recovery" or "trash"
};

TEST_F(UserCacheCrashTests, ADeathAtAnyStepLosesNothingAndBlocksTheFolder) {
    const std::vector<CrashCase> cases = {
        {Step::recoveryFolderCreated, "before the journal", false, "cache"},
        {Step::journalWritten, "after the journal", true, "cache"},
        {Step::staged, "after the move into the recovery folder", true, "recovery"},
        {Step::trashed, "after the Trash move", true, "trash"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto location = container("com.example.Crash" + std::to_string(++round));
        put(location.url, "entry/data/blob.bin", std::string(30000, 'b'));
        put(location.url, "entry/index", "i");
        put(location.url, "other/o", "o");
        ASSERT_TRUE(shell("rm -rf " + shellQuoted(trash())));
        const Tree before = treeOf(location.url + "/entry");
        const auto scan = UserCacheCleanup::scan(location, home);
        const Plan plan = *UserCacheTest::plan(scan, location, "entry");
        const Plan other = *UserCacheTest::plan(scan, location, "other");

        const auto result = testing::runForked([&](int) {
            Operations operations;
            operations.checkpoint = [&](Step step) {
                if (step == c.step) ::raise(SIGKILL);
            };
            UserCacheCleanup::moveToTrash(plan, operations);
        });
        ASSERT_FALSE(result.exited) << result.output;
        ASSERT_EQ(result.signal, SIGKILL);

        const auto folders = recoveryFoldersIn(location.url);
        ASSERT_EQ(folders.size(), 1u);
        const std::string recovery = location.url + "/" + folders[0];
        EXPECT_EQ(exists(recovery + "/" + std::string(UserCacheCleanup::journalName)), c.journal);

        // Whole, and in exactly one place.
        const std::map<std::string, std::string> places = {
            {"cache", location.url + "/entry"}, {"recovery", recovery + "/entry"}, {"trash", trash() + "/entry"}};
        for (const auto& [place, path] : places) {
            if (place == c.where) {
                EXPECT_EQ(treeOf(path), before) << place;
            } else {
                EXPECT_FALSE(exists(path)) << place;
            }
        }

        // The leftover folder is listed and blocks the folder: no plans, older plans refused.
        const auto after = UserCacheCleanup::scan(location, home);
        EXPECT_TRUE(after.plans.empty());
        const CleanupItem* row = UserCacheTest::row(after, location, folders[0]);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->isRemovable);
        EXPECT_EQ(row->removalNoteKey, "Contenuti conservati per il recupero:");
        try {
            UserCacheCleanup::moveToTrash(other);
            ADD_FAILURE() << "a removal next to a recovery folder went ahead";
        } catch (const UserCacheCleanupError& error) {
            EXPECT_EQ(error.kind(), UserCacheCleanupError::Kind::changed);
        }
        EXPECT_EQ(treeOf(location.url + "/other"), (Tree{{"", "dir"}, {"o", "file:o"}}));
        EXPECT_EQ(recoveryFoldersIn(location.url).size(), 1u);
    }
}

}  // namespace userCacheCrashTests
}  // namespace
}  // namespace corvane::usercachetest
