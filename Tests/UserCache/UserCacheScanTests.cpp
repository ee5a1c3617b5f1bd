// Listing a user cache folder: which entries become removable rows with plans, how sizes and
// measurement states come out, and the folder-level rows for empty, oversized and misplaced folders.

#include "UserCacheTestSupport.h"

#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Support/ForkedRun.h"

namespace corvane::usercachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace userCacheScanTests {

using UserCacheCleanup::Scan;

// Expected removal note key for kept rows, compared literally under the "it" language override set
// in SetUp; changing either side breaks every kept-row expectation.
constexpr const char* kProtected = "Contenuti non accessibili o protetti";
// Expected display-name key and removal note key of a recovery folder row.
constexpr const char* kRecovery = "Contenuti conservati per il recupero:";

// Adds nothing of its own: every test uses UserCacheTest's scratch disk, home and helpers.
class UserCacheScanTests : public UserCacheTest {};

// One row of the table-driven removability test: an entry name under the cache folder, a builder
// for it and whether the scan should offer it for removal.
struct EntryCase {
    std::string name;
    // The builder receives the full entry path, cache + "/" + name.
    std::function<void(UserCacheTest&, const std::string& entry)> build;  // makes the entry
    bool removable;
    // Cases that rely on chattr flags; they are skipped when the scratch disk cannot set them, so
    // expectations follow the built list rather than the table.
    bool needsImmutable = false;
};

// Builds every case side by side in one cache folder, scans once, then checks each row's
// removability, plan, measurement and fixed fields.
TEST_F(UserCacheScanTests, EntriesAreRemovableOnlyWhenEveryObjectIsPlainAndOurs) {
    const auto location = container();
    const std::string cache = location.url;
    // Lies outside the cache folder; it is the far end of the outside hard link and the target of
    // the entry that is itself a link.
    const std::string elsewhere = mkdirs(home + "/elsewhere");
    const std::vector<EntryCase> cases = {
        {"plain-folder",
         [](UserCacheTest& t, const std::string& entry) {
             t.put(entry, "a/b/c.bin", std::string(10000, 'c'));
             t.put(entry, "top.db", "db");
         },
         true},
        {"plain-file.bin", [](UserCacheTest& t, const std::string& entry) {
             // put takes a folder and a relative name, so the entry path is cut at its last slash
             // to create the file directly in the cache folder instead of a folder named after it.
             t.put(entry.substr(0, entry.rfind('/')), "plain-file.bin", "file");
         },
         true},
        {"empty-folder", [](UserCacheTest& t, const std::string& entry) { t.mkdirs(entry); }, true},
        {".hidden", [](UserCacheTest& t, const std::string& entry) { t.put(entry, "inside"); }, false},
        {"hard-link-inside",
         [](UserCacheTest& t, const std::string& entry) {
             // Two names for one inode, both inside the same entry, still make the entry kept.
             const std::string first = t.put(entry, "one", std::string(9000, 'h'));
             ASSERT_EQ(::link(first.c_str(), (entry + "/two").c_str()), 0);
         },
         false},
        {"hard-link-outside",
         [&](UserCacheTest& t, const std::string& entry) {
             const std::string first = t.put(entry, "one", "h");
             // The second name lives outside the entry, so removing the entry would leave the data
             // reachable.
             ASSERT_EQ(::link(first.c_str(), (elsewhere + "/other").c_str()), 0);
         },
         false},
        {"symbolic-link-inside",
         [](UserCacheTest& t, const std::string& entry) {
             t.put(entry, "target", "t");
             // A relative link inside the entry; the entry is still listed and measured, but kept.
             ASSERT_EQ(::symlink("target", (entry + "/link").c_str()), 0);
         },
         false},
        {"symbolic-link-entry",
         [&](UserCacheTest&, const std::string& entry) {
             // Here the entry itself is the link, pointing at a folder outside the cache.
             ASSERT_EQ(::symlink(elsewhere.c_str(), entry.c_str()), 0);
         },
         false},
        {"group-writable-folder",
         [](UserCacheTest& t, const std::string& entry) {
             t.put(entry, "sub/f", "f");
             // mkdirs creates folders with 0755, so this subfolder is the only group-writable
             // object.
             ASSERT_EQ(::chmod((entry + "/sub").c_str(), 0775), 0);
         },
         false},
        {"fifo-inside",
         [](UserCacheTest& t, const std::string& entry) {
             t.mkdirs(entry);
             ASSERT_EQ(::mkfifo((entry + "/pipe").c_str(), 0600), 0);
         },
         false},
        {"extended-acl",
         [](UserCacheTest& t, const std::string& entry) {
             t.put(entry, "sub/f", "f");
             // Adds a named-user entry to the subfolder's ACL; needs setfacl on the test machine.
             ASSERT_TRUE(shell("setfacl -m u:nobody:rx " + shellQuoted(entry + "/sub")));
         },
         false},
        {"immutable-file",
         [](UserCacheTest& t, const std::string& entry) {
             const std::string file = t.put(entry, "locked", "l");
             ASSERT_TRUE(shell("chattr +i " + shellQuoted(file)));
         },
         false, true},
        {"append-only-folder",
         [](UserCacheTest& t, const std::string& entry) {
             t.put(entry, "log/f", "f");
             ASSERT_TRUE(shell("chattr +a " + shellQuoted(entry + "/log")));
         },
         false, true},
    };
    // Pointers into cases, which outlives the loop and is not resized, so they stay valid.
    std::vector<const EntryCase*> built;
    for (const auto& c : cases) {
        if (c.needsImmutable && !scratch.canSetImmutable()) continue;
        c.build(*this, cache + "/" + c.name);
        built.push_back(&c);
    }

    const Scan scan = UserCacheCleanup::scan(location, home);
    // One row per built entry and no folder-level row, since the folder lists normally.
    EXPECT_EQ(scan.items.size(), built.size());
    EXPECT_EQ(scan.incompleteCount, 0);
    for (const auto* c : built) {
        SCOPED_TRACE(c->name);
        const CleanupItem* item = row(scan, location, c->name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isRemovable, c->removable);
        // A plan exists exactly for the removable rows.
        EXPECT_EQ(plan(scan, location, c->name).has_value(), c->removable);
        // Kept entries are still measured in full: their state is complete and their size matches
        // du.
        EXPECT_EQ(item->measurementState, DiskMeasurementState::complete);
        // du -s counts each inode once, so the hard-linked 9000-byte file inside one entry counts
        // once, and -P measures links as links.
        EXPECT_EQ(item->size, duBytes(cache + "/" + c->name));
        EXPECT_EQ(item->category, CleanupCategory::caches);
        EXPECT_EQ(item->cacheRootPath, cache);
        EXPECT_EQ(item->displayNameKey, std::nullopt);
        // Removable rows carry no note; kept rows carry kProtected.
        EXPECT_EQ(item->removalNoteKey, c->removable ? std::nullopt : std::optional<std::string>(kProtected));
        EXPECT_FALSE(item->requiresAdministratorRemoval);
        EXPECT_EQ(item->modifiedAt, std::nullopt);
        if (const auto p = plan(scan, location, c->name)) {
            EXPECT_EQ(p->name, c->name);
            // Both fingerprints are 64 characters long and differ from each other for the same
            // entry.
            EXPECT_EQ(p->fingerprint.size(), 64u);
            EXPECT_EQ(p->movedFingerprint.size(), 64u);
            EXPECT_NE(p->fingerprint, p->movedFingerprint);
            // The plan records the cache folder as its root and the location it came from.
            EXPECT_EQ(p->root.physicalPath, cache);
            EXPECT_EQ(p->root.location, location);
        }
    }
}

// Equal scans from an unchanged tree, and a time change on a file two levels deep changes both
// fingerprints, so they reach below the entry itself.
TEST_F(UserCacheScanTests, ScanningTwiceGivesTheSamePlansAndATouchChangesThem) {
    const auto location = container();
    put(location.url, "entry/a/b", "b");
    put(location.url, "entry/c", "c");
    const Scan first = UserCacheCleanup::scan(location, home);
    // Relies on Scan's equality operator comparing rows and plans.
    EXPECT_EQ(UserCacheCleanup::scan(location, home), first);

    // A fixed past date, so the new time differs from the creation time whatever the clock's
    // resolution.
    ASSERT_TRUE(shell("touch -d '2001-02-03 04:05:06' " + shellQuoted(location.url + "/entry/a/b")));
    const auto touched = plan(UserCacheCleanup::scan(location, home), location, "entry");
    ASSERT_TRUE(touched);
    EXPECT_NE(touched->fingerprint, plan(first, location, "entry")->fingerprint);
    EXPECT_NE(touched->movedFingerprint, plan(first, location, "entry")->movedFingerprint);
}

// A recovery folder holding a journal makes every row of its cache folder kept, including entries
// unrelated to it, and leaves no plans.
TEST_F(UserCacheScanTests, ARecoveryFolderBlocksEveryEntryOfItsCacheFolder) {
    const auto location = container();
    put(location.url, "keep/a", "a");
    put(location.url, "other.bin", "o");
    // The recovery folder name is recoveryPrefix plus a fixed suffix; the journal file inside it
    // is what the scan sees.
    const std::string recovery = std::string(UserCacheCleanup::recoveryPrefix) + "0A1B2C3D-0000-4000-8000-000000000000";
    put(location.url, recovery + "/" + std::string(UserCacheCleanup::journalName), "{}");

    const Scan scan = UserCacheCleanup::scan(location, home);
    EXPECT_TRUE(scan.plans.empty());
    // The two ordinary entries plus the recovery folder's own row.
    ASSERT_EQ(scan.items.size(), 3u);
    for (const auto& item : scan.items) EXPECT_FALSE(item.isRemovable) << item.path;
    const CleanupItem* folder = row(scan, location, recovery);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->displayNameKey, kRecovery);
    EXPECT_EQ(folder->removalNoteKey, kRecovery);
    // The other entries get the ordinary protected note, not the recovery key.
    EXPECT_EQ(row(scan, location, "keep")->removalNoteKey, kProtected);
    EXPECT_EQ(row(scan, location, "keep")->displayNameKey, std::nullopt);
}

TEST_F(UserCacheScanTests, TheRuntimeCacheFolderIsScannedLikeAContainerCache) {
    const auto location = runtime();
    // A single entry in the runtime folder, expected to be removable with a plan like a container
    // entry.
    put(location.url, "com.apple.something/x", "x");
    const Scan scan = UserCacheCleanup::scan(location, home);
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_TRUE(scan.items[0].isRemovable);
    // The row path sits under the folder that runtime passes to CleanupCacheLocations.
    EXPECT_EQ(scan.items[0].path, mac + "/var/folders/ab/cd/C/com.apple.something");
    EXPECT_TRUE(plan(scan, location, "com.apple.something"));
}

// Folder-level outcomes: one row for the folder itself.
struct FolderCase {
    // name labels the case in the trace; build shapes the tree and returns the location to scan;
    // incomplete is the expected incompleteCount.
    std::string name;
    std::function<Location()> build;
    DiskMeasurementState state;
    std::string note;
    int incomplete;
};

// Each case yields exactly one row at the folder path itself, with size 0, not removable, and no
// plans; only the empty folder counts as complete.
TEST_F(UserCacheScanTests, FoldersThatCannotBeListedGiveOneFolderRow) {
    const std::vector<FolderCase> cases = {
        {"empty", [&] { return container("empty.app"); },
         DiskMeasurementState::complete, "Vuota", 0},
        {"missing",
         [&] {
             // container creates the caches folder; removing it leaves a location whose folder
             // does not exist.
             auto location = container("missing.app");
             ::rmdir(location.url.c_str());
             return location;
         },
         DiskMeasurementState::unavailable, kProtected, 1},
        {"caches folder is a link",
         [&] {
             auto location = container("linked.app");
             ::rmdir(location.url.c_str());
             // The real folder holds an entry, so a scan that followed the link would produce a
             // row for it.
             const std::string real = mkdirs(home + "/real-caches");
             put(real, "entry", "e");
             EXPECT_EQ(::symlink(real.c_str(), location.url.c_str()), 0);
             return location;
         },
         DiskMeasurementState::unavailable, kProtected, 1},
        {"container data resolves elsewhere",
         [&] {
             auto location = container("moved.app");
             // The container's Data folder is moved and replaced by a link, so the caches path
             // passes through a link above the caches folder.
             const std::string data = home + "/Library/Containers/moved.app/Data";
             const std::string away = home + "/away";
             EXPECT_EQ(::rename(data.c_str(), away.c_str()), 0);
             EXPECT_EQ(::symlink(away.c_str(), data.c_str()), 0);
             put(location.url, "entry", "e");
             return location;
         },
         DiskMeasurementState::unavailable, kProtected, 1},
        {"location of another kind",
         [&] {
             // The first location with no runtime folder and no container names; the test checks
             // it is of userLibrary origin, which this scan reports as a single unavailable row.
             Location location = CleanupCacheLocations::locations(home, std::nullopt, {}).front();
             EXPECT_EQ(location.origin, CleanupCacheLocations::Origin::userLibrary);
             put(location.url, "entry", "e");
             return location;
         },
         DiskMeasurementState::unavailable, kProtected, 1},
        {"more than 10,000 entries",
         [&] {
             auto location = container("crowded.app");
             // 10001 names, one more than the 10,000 that the next test lists in full.
             EXPECT_TRUE(shell("cd " + shellQuoted(location.url) + " && seq 1 10001 | xargs touch"));
             return location;
         },
         DiskMeasurementState::unavailable, kProtected, 1},
    };
    // Cases share home; each uses its own container name so their folders do not collide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Location location = c.build();
        const Scan scan = UserCacheCleanup::scan(location, home);
        ASSERT_EQ(scan.items.size(), 1u);
        const CleanupItem& item = scan.items[0];
        EXPECT_EQ(item.path, location.url);
        EXPECT_EQ(item.cacheRootPath, location.url);
        EXPECT_EQ(item.size, 0);
        EXPECT_FALSE(item.isRemovable);
        EXPECT_EQ(item.measurementState, c.state);
        EXPECT_EQ(item.removalNoteKey, c.note);
        EXPECT_EQ(item.displayNameKey, std::nullopt);
        EXPECT_TRUE(scan.plans.empty());
        EXPECT_EQ(scan.incompleteCount, c.incomplete);
    }
}

TEST_F(UserCacheScanTests, TenThousandEntriesAreStillListedOneByOne) {
    const auto location = container();
    ASSERT_TRUE(shell("cd " + shellQuoted(location.url) + " && seq 1 10000 | xargs touch"));
    // The listing's own limits, with time enough for any machine's load: the uptime budget has
    // its test below.
    UserCacheCleanup::Limits limits;
    limits.seconds = 3600;
    const Scan scan = UserCacheCleanup::scan(location, home, limits);
    // 10,000 rows and 10,000 plans: this count is still within the listing's limit.
    EXPECT_EQ(scan.items.size(), 10000u);
    EXPECT_EQ(scan.plans.size(), 10000u);
    EXPECT_EQ(scan.incompleteCount, 0);
}

TEST_F(UserCacheScanTests, OneBudgetServesTheWholeFolder) {
    const auto location = container();
    for (const char* name : {"a", "b", "c", "d"}) put(location.url, std::string(name) + "/f1/f2", "1234");
    // Each entry takes 11 steps: its 3 objects, and 4 reads in each of its two folders (".",
    // "..", the child and the end). A budget of 15 ends while "b" is listed, so "b" keeps the
    // bytes it counted and the rest count nothing.
    UserCacheCleanup::Limits limits;
    limits.steps = 15;
    const Scan scan = UserCacheCleanup::scan(location, home, limits);
    ASSERT_EQ(scan.items.size(), 4u);
    EXPECT_EQ(scan.incompleteCount, 3);
    // "a" finishes within its 11 steps, so it is complete and removable.
    EXPECT_EQ(scan.items[0].measurementState, DiskMeasurementState::complete);
    EXPECT_TRUE(scan.items[0].isRemovable);
    EXPECT_EQ(scan.items[1].measurementState, DiskMeasurementState::partial);
    // The budget runs out inside "b": partial, with the bytes counted before the cut.
    EXPECT_GT(scan.items[1].size, 0);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(scan.items[i].isRemovable);
        EXPECT_EQ(scan.items[i].removalNoteKey, kProtected);
    }
    for (std::size_t i = 2; i < 4; ++i) {
        // "c" and "d" are never reached: unavailable and size 0.
        EXPECT_EQ(scan.items[i].measurementState, DiskMeasurementState::unavailable);
        EXPECT_EQ(scan.items[i].size, 0);
    }
    // Only "a" gets a plan.
    EXPECT_EQ(scan.plans.size(), 1u);

    // Enough steps for any entry, so only the expired deadline cuts the scan.
    limits.steps = UserCacheCleanup::maximumEntries;
    limits.seconds = 0;  // the deadline has passed before the first step
    const Scan late = UserCacheCleanup::scan(location, home, limits);
    // With no time left, all four entries are incomplete, "a" included.
    EXPECT_EQ(late.incompleteCount, 4);
    EXPECT_TRUE(late.plans.empty());
}

TEST_F(UserCacheScanTests, DepthBelow128IsWalked) {
    const auto location = container();
    // Entry at depth 0, then folders at depths 1…126 and a file at depth 127: complete.
    // One more level puts the file at depth 128: the walk stops there.
    std::string shallow = "shallow";
    std::string deep = "deep";
    for (int depth = 1; depth <= 126; ++depth) shallow += "/d";
    for (int depth = 1; depth <= 127; ++depth) deep += "/d";
    put(location.url, shallow + "/f", "f");
    put(location.url, deep + "/f", "f");
    const Scan scan = UserCacheCleanup::scan(location, home);
    EXPECT_EQ(row(scan, location, "shallow")->measurementState, DiskMeasurementState::complete);
    EXPECT_TRUE(row(scan, location, "shallow")->isRemovable);
    // The deep file would be at depth 128, so the walk stops short: a partial row that is kept.
    EXPECT_EQ(row(scan, location, "deep")->measurementState, DiskMeasurementState::partial);
    EXPECT_FALSE(row(scan, location, "deep")->isRemovable);
}

// Cloud-only objects (no Linux source: injected through the flags overlay) are never walked into.
TEST_F(UserCacheScanTests, DatalessObjectsAreNeverRemovable) {
    const auto location = container();
    put(location.url, "cloud-file/f", "f");
    put(location.url, "cloud-folder/sub/f", "f");
    put(location.url, "local/f", "f");
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::lstat((location.url + "/cloud-file/f").c_str(), &file), 0);
    ASSERT_EQ(::lstat((location.url + "/cloud-folder/sub").c_str(), &folder), 0);
    // The overlay reports SF_DATALESS only for the file's and the subfolder's inodes; every other
    // object gets no flags.
    FileFlags::setOverlay([&](std::uint64_t, std::uint64_t inode, const std::string&) -> std::uint32_t {
        return inode == file.st_ino || inode == folder.st_ino ? MacFileFlag::SF_DATALESS : 0;
    });
    const Scan scan = UserCacheCleanup::scan(location, home);
    // Cleared straight after the scan and before any assertion, so a failing expectation cannot
    // leave the overlay active for later scans.
    FileFlags::setOverlay(nullptr);
    EXPECT_FALSE(row(scan, location, "cloud-file")->isRemovable);
    // A dataless file is a leaf, so its entry is still measured completely, but kept.
    EXPECT_EQ(row(scan, location, "cloud-file")->measurementState, DiskMeasurementState::complete);
    EXPECT_FALSE(row(scan, location, "cloud-folder")->isRemovable);
    // The dataless subfolder is not entered, so its entry is partial; it is the one incomplete
    // row.
    EXPECT_EQ(row(scan, location, "cloud-folder")->measurementState, DiskMeasurementState::partial);
    EXPECT_TRUE(row(scan, location, "local")->isRemovable);
    EXPECT_EQ(scan.incompleteCount, 1);

    struct stat cache {};
    ASSERT_EQ(::lstat(location.url.c_str(), &cache), 0);
    // Now the cache folder itself is flagged, so the scan gives a single folder-level row.
    FileFlags::setOverlay([&](std::uint64_t, std::uint64_t inode, const std::string&) -> std::uint32_t {
        return inode == cache.st_ino ? MacFileFlag::SF_DATALESS : 0;
    });
    const Scan whole = UserCacheCleanup::scan(location, home);
    FileFlags::setOverlay(nullptr);
    ASSERT_EQ(whole.items.size(), 1u);
    EXPECT_EQ(whole.items[0].path, location.url);
    EXPECT_EQ(whole.items[0].measurementState, DiskMeasurementState::unavailable);
}

// Ownership and read permission are the user's own: run the scan as an ordinary user.
TEST_F(UserCacheScanTests, AsAnOrdinaryUserOnlyReadableEntriesOfOurOwnAreRemovable) {
    const passwd* nobody = ::getpwnam("nobody");
    // Switching to another user's identity in the child process needs root.
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to act as another user";
    const auto location = container();
    put(location.url, "mine/a", "a");
    put(location.url, "locked/a.txt", std::string(5000, 'a'));
    put(location.url, "locked/sub/hidden", "h");
    // Hands the whole mac tree to nobody, so the cache folder and the entries made so far belong
    // to the scanning user.
    ASSERT_TRUE(shell("chown -R nobody " + shellQuoted(mac)));
    put(location.url, "roots/a", "a");  // created after the chown: owned by root
    // Mode 0 on a subfolder nobody owns: the walk cannot read it, so "locked" ends partial.
    ASSERT_EQ(::chmod((location.url + "/locked/sub").c_str(), 0), 0);
    // Let the ordinary user reach the scratch disk through the private temporary folder.
    const std::string tempFolder = scratch.path().substr(0, scratch.path().rfind('/'));
    // 0711 lets other users traverse the temporary folder to reach the scratch disk without
    // listing it.
    ASSERT_EQ(::chmod(tempFolder.c_str(), 0711), 0);

    // Runs the scan in a child process under nobody's uid and gid; the child writes its results to
    // the out descriptor, and they come back as result.output.
    const auto result = testing::runForked(
        [&](int out) {
            const Scan scan = UserCacheCleanup::scan(location, home);
            for (const auto& item : scan.items) {
                const char* state = item.measurementState == DiskMeasurementState::complete  ? "complete"
                                    : item.measurementState == DiskMeasurementState::partial ? "partial"
                                                                                            : "unavailable";
                // Prints each row's name relative to the cache folder, with its state and whether
                // it is removable.
                testing::writeString(out, item.path.substr(location.url.size() + 1) + ":" + state + ":" +
                                              (item.isRemovable ? "removable" : "kept") + "\n");
            }
            testing::writeString(out, "incomplete=" + std::to_string(scan.incompleteCount) + "\n");
        },
        testing::ForkedIdentity{nobody->pw_uid, nobody->pw_gid});
    ASSERT_TRUE(result.exited) << result.output;
    // Rows arrive in name order; "roots" is fully measured but kept because root owns it, and only
    // "locked" is incomplete.
    EXPECT_EQ(result.output,
              "locked:partial:kept\n"
              "mine:complete:removable\n"
              "roots:complete:kept\n"
              "incomplete=1\n");
}

}  // namespace userCacheScanTests
}  // namespace
}  // namespace corvane::usercachetest
