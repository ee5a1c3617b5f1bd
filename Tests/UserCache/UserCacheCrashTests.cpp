// A child process removes a cache entry and dies at one durable step after another. After each
// death the parent checks that nothing was lost (the entry is whole in exactly one place: its
// cache folder, the recovery folder or the Trash), and that the next scan settles a leftover
// recovery folder by its journal: the entry goes back to its place (or on to the Trash when the
// place was taken meanwhile), the folder goes, and the cache folder can be cleaned again.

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

TEST_F(UserCacheCrashTests, ADeathAtAnyStepLosesNothingAndTheNextScanSettlesIt) {
    const std::vector<CrashCase> cases = {
        {Step::recoveryFolderCreated, "before the journal", false, "cache"},
        {Step::journalWritten, "after the journal", true, "cache"},
        {Step::staged, "after the move into the recovery folder", true, "recovery"},
        {Step::trashed, "after the Trash move", true, "trash"},
    };
    int round = 0;
    for (const bool placeTaken : {false, true}) {
        for (const auto& c : cases) {
            if (placeTaken && std::string(c.where) != "recovery") continue;  // only a staged entry has a place to lose
            SCOPED_TRACE(std::string(c.name) + (placeTaken ? ", its place taken again" : ""));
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
            const bool staged = std::string(c.where) == "recovery";
            if (placeTaken && staged) put(location.url, "entry/new", "n");

            // The next scan settles the folder: the entry back in place (or, its place taken, in
            // the Trash), no recovery folder, and every entry removable again.
            const auto after = UserCacheCleanup::scan(location, home);
            EXPECT_TRUE(recoveryFoldersIn(location.url).empty());
            const std::string settledIn = std::string(c.where) == "trash" || (placeTaken && staged) ? "trash" : "cache";
            EXPECT_EQ(treeOf(settledIn == "trash" ? trash() + "/entry" : location.url + "/entry"), before);
            for (const auto& row : after.items) {
                EXPECT_TRUE(row.isRemovable) << row.path;
                EXPECT_NE(row.removalNoteKey, "Contenuti conservati per il recupero:") << row.path;
            }
            EXPECT_NO_THROW(UserCacheCleanup::moveToTrash(other));
            EXPECT_EQ(treeOf(trash() + "/other"), (Tree{{"", "dir"}, {"o", "file:o"}}));
        }
    }
}

}  // namespace userCacheCrashTests
}  // namespace
}  // namespace corvane::usercachetest
