// The root cache scan on a real ext4 Mac root: roots and owners, measurement, the entry rules
// with their safety log, walk errors, fingerprints and tokens.

#include "RootCacheTestSupport.h"

#include <cstring>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane::rootcachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootCacheScanTests {

using ID = PrivilegedCacheID;
using Owners = std::set<std::uint32_t>;

// Mac-root-relative paths of the four root caches; kSymbolication is under /System rather than
// /Library.
const std::string kIcon = "/Library/Caches/com.apple.iconservices.store";
const std::string kInference = "/Library/Caches/com.apple.InferenceProviderService";
const std::string kMicrosoft = "/Library/Caches/com.microsoft.autoupdate.helper";
const std::string kSymbolication = "/System/Library/Caches/com.apple.coresymbolicationd";

// PrivilegedCacheRoot::production builds the four roots from the given user and account lookup;
// owners that cannot be resolved are left out.
TEST(RootCacheRootsTests, ProductionRootsTakeTheirOwnersFromTheAccounts) {
    struct Case {
        std::string label;
        std::optional<std::uint32_t> user;
        bool accountsKnown;
        std::vector<Owners> owners;  // PrivilegedCacheID order
        Owners microsoftGroups;
    };
    // Owner sets are listed per root in kAllPrivilegedCacheIDs order: coreSymbolication,
    // iconServices, inferenceProvider, microsoftUpdateAssistant.
    const std::vector<Case> cases = {
        {"a Mac's accounts, user 501", 501u, true, {{0}, {0, kIconServicesUID}, {0, kModelManagerUID}, {0, 501}}, {0, kAdminGID}},
        {"no user", std::nullopt, true, {{0}, {0, kIconServicesUID}, {0, kModelManagerUID}, {0}}, {0, kAdminGID}},
        {"a system user is never added", 499u, true, {{0}, {0, kIconServicesUID}, {0, kModelManagerUID}, {0}}, {0, kAdminGID}},
        {"a host without the accounts", 501u, false, {{0}, {0}, {0}, {0, 501}}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A lookup that resolves no user or group name: the service-account owners and the
        // administrator group drop out, while the user's own uid, given as a number, stays.
        const RootAccountLookup none{[](const std::string&) { return std::optional<std::uint32_t>(); },
                                     [](const std::string&) { return std::optional<std::uint32_t>(); }};
        const auto roots = PrivilegedCacheRoot::production(c.user, c.accountsKnown ? fakeAccounts() : none);
        ASSERT_EQ(roots.size(), 4u);
        for (std::size_t i = 0; i < roots.size(); ++i) {
            EXPECT_EQ(roots[i].id, kAllPrivilegedCacheIDs[i]);
            EXPECT_EQ(roots[i].path, macPath(kAllPrivilegedCacheIDs[i]));
            EXPECT_EQ(roots[i].owners, c.owners[i]) << roots[i].path;
        }
        // The user's uid may be among the Microsoft cache's entry owners, but the cache folder
        // itself must belong to root.
        EXPECT_EQ(roots[3].rootOwners, Owners{0}) << "the user never owns the Microsoft cache folder";
        // The groups that may write inside the Microsoft cache: root's group and, when it
        // resolves, the administrator group.
        EXPECT_EQ(roots[3].isolatedRootWritableGroups, c.microsoftGroups);
        // The icon root has no separate root owners and no writable groups.
        EXPECT_EQ(roots[1].rootOwners, roots[1].owners);
        EXPECT_TRUE(roots[1].isolatedRootWritableGroups.empty());
    }
}

// The group that may write inside the closed Microsoft cache is the configured administrator
// group, never a group that merely happens to be called "admin".
TEST(RootCacheRootsTests, TheMicrosoftGroupRuleFollowsTheConfiguredAdministratorGroup) {
    // In the first case the default name resolves to the group given as 27, sudo in the map, and
    // the admin group (4300) is not taken.
    struct Case {
        std::string label;
        const char* configured;  // nullptr: the default
        std::map<std::string, std::uint32_t> groups;
        Owners expected;
    };
    const std::vector<Case> cases = {
        {"default group on a host that also has an admin group", nullptr, {{"sudo", 27}, {"admin", 4300}}, {0, 27}},
        {"default group missing, admin is not taken instead", nullptr, {{"admin", 4300}}, {0}},
        {"a Mac root configured with its own admin", "admin", {{"sudo", 27}, {"admin", 4300}}, {0, 4300}},
        {"another configured name", "corvane-admins", {{"corvane-admins", 5000}, {"admin", 4300}}, {0, 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A process-wide setting; it is reset to the default after the loop so later tests see the
        // default group.
        corvane_set_administrator_group(c.configured);
        RootAccountLookup accounts = fakeAccounts();
        // Only groupID is replaced; the lambda captures c by reference, which stays valid while
        // this iteration runs.
        accounts.groupID = [&c](const std::string& name) -> std::optional<std::uint32_t> {
            const auto found = c.groups.find(name);
            return found == c.groups.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
        };
        const auto roots = PrivilegedCacheRoot::production(501u, accounts);
        ASSERT_EQ(roots.size(), 4u);
        EXPECT_EQ(roots[3].isolatedRootWritableGroups, c.expected);
    }
    corvane_set_administrator_group(nullptr);
}

// Each of the four caches gets a record in a fixed order: measured, missing, a link, or empty.
TEST(RootCacheScanTests, MeasuresEveryCacheAndReportsTheOnesItCannotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    mac.folder(kIcon);
    mac.put(kIcon + "/A.isdata", std::string(10000, 'a'));
    mac.put(kIcon + "/sub/B.isdata", std::string(5000, 'b'), kIconServicesUID);
    mac.folder(kMicrosoft);  // empty but safe
    // The symbolication cache is a link to a real folder: never followed.
    mac.folder("/System/Library/Caches/real");
    mac.put("/System/Library/Caches/real/data", "x");
    // ASSERT so a failed symlink does not turn the ELOOP expectation into a different failure.
    ASSERT_EQ(::symlink("real", mac.host(kSymbolication).c_str()), 0);
    // The inference cache does not exist.

    std::vector<std::string> log;
    // The safety log collects each message the engine writes about a rule break.
    const auto records = makeEngine(mac, testRoots(), {.safetyLog = &log})->scan();
    ASSERT_EQ(records.size(), 4u);
    // Records come back in kAllPrivilegedCacheIDs order no matter which caches exist.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].id, kAllPrivilegedCacheIDs[i]);

    const auto& icon = recordOf(records, ID::iconServices);
    EXPECT_TRUE(icon.complete);
    EXPECT_TRUE(icon.canClean);
    EXPECT_TRUE(icon.token && isUUIDString(*icon.token));
    EXPECT_EQ(icon.diagnostic, std::nullopt);
    // bytes are allocated bytes summed over the cache's contents, not the lengths of the files'
    // content.
    EXPECT_EQ(icon.bytes, allocatedBytesBelow(mac.host(kIcon)));
    EXPECT_GT(icon.bytes, 0);

    // A missing cache is incomplete and not cleanable, has no token, and carries strerror(ENOENT)
    // as its diagnostic.
    EXPECT_EQ(recordOf(records, ID::inferenceProvider),
              (PrivilegedCacheRecord{ID::inferenceProvider, 0, false, false, std::nullopt, std::strerror(ENOENT)}));
    // The link is never followed: the record carries ELOOP and nothing of the real folder's data
    // is measured.
    EXPECT_EQ(recordOf(records, ID::coreSymbolication),
              (PrivilegedCacheRecord{ID::coreSymbolication, 0, false, false, std::nullopt, std::strerror(ELOOP)}));
    // An empty folder is complete but not cleanable, since there is nothing to remove.
    EXPECT_EQ(recordOf(records, ID::microsoftUpdateAssistant),
              (PrivilegedCacheRecord{ID::microsoftUpdateAssistant, 0, true, false, std::nullopt, "empty"}));
    // A missing, linked or empty cache is not a rule break, so nothing is logged.
    EXPECT_TRUE(log.empty());
}

// One unsafe cache per case: measured in full, refused, and its first reason logged.
TEST(RootCacheScanTests, AnEntryThatBreaksARuleMakesTheCacheUnsafe) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    struct Case {
        std::string label;
        std::function<void(const MacScratch&, FlagOverlay&)> arrange;
        std::string logged;  // expected start of the safety message
    };
    // A copy of kIcon for the case lambdas to capture.
    const std::string icon = kIcon;
    const std::vector<Case> cases = {
        {"group-writable cache folder",
         [&](const MacScratch& m, FlagOverlay&) { ::chmod(m.host(icon).c_str(), 0775); },
         "iconServices: root uid=0 gid=0 mode=40775"},
        {"group-writable cache folder of the admin group",
         [&](const MacScratch& m, FlagOverlay&) {
             ::chown(m.host(icon).c_str(), 0, kAdminGID);
             ::chmod(m.host(icon).c_str(), 0775);
         },
         "iconServices: root uid=0 gid=4300 mode=40775"},
        {"cache folder owned by a stranger",
         [&](const MacScratch& m, FlagOverlay&) { ::chown(m.host(icon).c_str(), kStrangerUID, 0); },
         "iconServices: root uid=4242"},
        {"cache folder with an ACL entry",
         [&](const MacScratch& m, FlagOverlay&) { setACL("-m u:4242:rx", m.host(icon)); },
         "iconServices: root ACL"},
        {"entry owned by a stranger",
         [&](const MacScratch& m, FlagOverlay&) { m.put(icon + "/sub/stranger", "s", kStrangerUID); },
         "iconServices: entry uid=4242 gid=0 mode=100644 flags=0 links=1"},
        {"hard-linked file",
         [&](const MacScratch& m, FlagOverlay&) {
             ::link(m.host(icon + "/A.isdata").c_str(), m.host(icon + "/sub/A-again").c_str());
         },
         "iconServices: entry uid=0 gid=0 mode=100644 flags=0 links=2"},
        {"folder writable by others",
         [&](const MacScratch& m, FlagOverlay&) { m.folder(icon + "/open", 0, 0777); },
         "iconServices: entry uid=0 gid=0 mode=40777"},
        {"symbolic link", [&](const MacScratch& m, FlagOverlay&) { ::symlink("/etc", m.host(icon + "/link").c_str()); },
         "iconServices: entry uid=0 gid=0 mode=120777"},
        {"FIFO", [&](const MacScratch& m, FlagOverlay&) { ::mkfifo(m.host(icon + "/fifo").c_str(), 0600); },
         "iconServices: entry uid=0 gid=0 mode=10600"},
        {"immutable file",
         [&](const MacScratch& m, FlagOverlay& overlay) {
             // The flag goes through the overlay by inode; the file itself stays unchanged on
             // ext4.
             overlay.set(inodeOf(m.host(icon + "/A.isdata")), MacFileFlag::SF_IMMUTABLE);
         },
         "iconServices: entry uid=0 gid=0 mode=100644 flags=131072"},
        {"folder with an ACL entry",
         [&](const MacScratch& m, FlagOverlay&) { setACL("-m u:4242:rx", m.host(icon + "/sub")); },
         "iconServices: entry ACL uid=0 gid=0 mode=40755"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_MAC_SCRATCH(mac);
        mac.folder(kIcon);
        // Each case starts from the same two files, one of them owned by kIconServicesUID, which
        // is allowed.
        mac.put(kIcon + "/A.isdata", std::string(9000, 'a'));
        mac.put(kIcon + "/sub/B.isdata", "b", kIconServicesUID);
        FlagOverlay overlay;
        c.arrange(mac, overlay);

        std::vector<std::string> log;
        const auto records = makeEngine(mac, testRoots(), {.safetyLog = &log})->scan();
        const auto& icon = recordOf(records, ID::iconServices);
        EXPECT_TRUE(icon.complete);
        EXPECT_FALSE(icon.canClean);
        EXPECT_EQ(icon.token, std::nullopt);
        EXPECT_EQ(icon.diagnostic, "unsafeEntry");
        EXPECT_EQ(icon.bytes, allocatedBytesBelow(mac.host(kIcon))) << "measured in full, each object once";
        // Exactly one message per unsafe cache, and its text starts with the case's expected
        // prefix.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind(c.logged, 0), 0u) << log[0];
    }
}

// The Microsoft cache allows a folder writable by the admin group inside it only when the cache
// folder itself is root's and closed to others.
TEST(RootCacheScanTests, AClosedMicrosoftCacheLetsTheAdminGroupWriteInside) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    struct Case {
        mode_t cacheMode;
        std::uint32_t cacheOwner;
        std::optional<std::string> diagnostic;
    };
    // Only a root-owned 0700 cache folder is accepted; 0755 or an owner other than root makes the
    // same contents unsafe.
    const std::vector<Case> cases = {
        {0700, 0, std::nullopt},
        {0755, 0, "unsafeEntry"},
        {0700, kUserUID, "unsafeEntry"},  // the user may own entries, never the cache folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.cacheMode) + " owner " + std::to_string(c.cacheOwner));
        MacScratch mac;
        CORVANE_REQUIRE_MAC_SCRATCH(mac);
        mac.folder(kMicrosoft, c.cacheOwner, c.cacheMode);
        // Clones is group-writable (0770) for kAdminGID, which the other caches' rules refuse.
        mac.folder(kMicrosoft + "/Clones", 0, 0770, kAdminGID);
        // A file owned by the user is allowed inside the Microsoft cache.
        mac.put(kMicrosoft + "/Clones/update.zip", "zip", kUserUID);
        const auto& record = recordOf(makeEngine(mac)->scan(), ID::microsoftUpdateAssistant);
        EXPECT_TRUE(record.complete);
        EXPECT_EQ(record.diagnostic, c.diagnostic);
        EXPECT_EQ(record.canClean, !c.diagnostic.has_value());
    }
}

// Structural surprises stop the walk: the record is incomplete with the error's case name.
TEST(RootCacheScanTests, StructuralSurprisesStopTheWalk) {
    // Each case expects the diagnostic when the walk stops, or nullopt when the cache is measured
    // and cleanable.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    struct Case {
        std::string label;
        std::function<void(const MacScratch&, FlagOverlay&)> arrange;
        std::optional<std::string> diagnostic;  // nullopt: the cache is measured and cleanable
    };
    // nest creates `levels` folders named d, one inside the next, below the cache folder.
    const auto nest = [](const MacScratch& m, int levels) {
        std::string path = kIcon;
        for (int i = 0; i < levels; ++i) path += "/d";
        m.folder(path);
    };
    // 128 nested folders are walked; 129 stop the walk as unsafeEntry.
    const std::vector<Case> cases = {
        {"128 nested folders", [&](const MacScratch& m, FlagOverlay&) { nest(m, 128); }, std::nullopt},
        {"129 nested folders", [&](const MacScratch& m, FlagOverlay&) { nest(m, 129); }, "unsafeEntry"},
        {"a name that is not UTF-8",
         [&](const MacScratch& m, FlagOverlay&) { m.put(kIcon + "/sub/bad\xff", "x"); },
         "unsafeEntry"},
        {"a dataless folder",
         [&](const MacScratch& m, FlagOverlay& overlay) {
             overlay.set(inodeOf(m.host(kIcon + "/sub")), MacFileFlag::SF_DATALESS);
         },
         "unsafeEntry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_MAC_SCRATCH(mac);
        mac.folder(kIcon);
        mac.put(kIcon + "/sub/file", "f");
        FlagOverlay overlay;
        c.arrange(mac, overlay);
        const auto& record = recordOf(makeEngine(mac)->scan(), ID::iconServices);
        EXPECT_EQ(record.diagnostic, c.diagnostic);
        EXPECT_EQ(record.complete, !c.diagnostic.has_value());
        EXPECT_EQ(record.canClean, !c.diagnostic.has_value());
        if (c.diagnostic) {
            // A walk that stops reports no bytes at all, rather than what it had measured so far.
            EXPECT_EQ(record.bytes, 0);
        }
    }
}

// A file system mounted inside the cache stops the walk, leaving the record incomplete.
TEST(RootCacheScanTests, AFolderMountedInsideTheCacheStopsTheWalk) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    mac.folder(kIcon);
    const std::string mount = mac.folder(kIcon + "/volume");
    if (!testing::shell("mount -t tmpfs -o size=1m tmpfs " + testing::shellQuoted(mount) + " 2>/dev/null")) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const auto records = makeEngine(mac)->scan();
    // Unmounted right after the scan and before the expectations, so a failing expectation cannot
    // leave the tmpfs mounted.
    testing::shell("umount " + testing::shellQuoted(mount));
    EXPECT_EQ(recordOf(records, ID::iconServices).diagnostic, "unsafeEntry");
    EXPECT_FALSE(recordOf(records, ID::iconServices).complete);
}

TEST(RootCacheScanTests, AWalkThatRunsOutOfTimeIsIncomplete) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    mac.folder(kIcon);
    for (int i = 0; i < 40; ++i) mac.put(kIcon + "/f" + std::to_string(i), "x");
    double clock = 1000;  // one second per question: the 30 s budget ends inside the folder
    // Each uptime call adds a second, so 40 entries exceed the 30-second budget before the folder
    // is done.
    const auto records = makeEngine(mac, testRoots(), {.uptime = [&] { return clock += 1; }})->scan();
    EXPECT_EQ(recordOf(records, ID::iconServices).diagnostic, "timeLimit");
    EXPECT_FALSE(recordOf(records, ID::iconServices).complete);
}

// Between entries the walk gives way to the waiting work its caller lets run, and that time is
// not the walk's: entries that each wait 40 s for others' work still fit its 30 s.
TEST(RootCacheScanTests, AWalkGivesWayBetweenEntriesOnOthersTime) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    mac.folder(kIcon);
    for (int i = 0; i < 40; ++i) mac.put(kIcon + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i), "x");
    double clock = 1000;
    int yields = 0;
    // Each yield runs for 40 seconds of the clock and reports those 40 seconds as time taken by
    // others, which the walk leaves out of its own budget.
    const privilegedwork::YieldScope others([&] {
        ++yields;
        clock += 40;
        return 40.0;
    });
    // uptime only reads the clock; only the yields advance it.
    const auto records = makeEngine(mac, testRoots(), {.uptime = [&] { return clock; }})->scan();
    EXPECT_EQ(recordOf(records, ID::iconServices).diagnostic, std::nullopt);
    EXPECT_TRUE(recordOf(records, ID::iconServices).complete);
    EXPECT_EQ(yields, 44) << "once before every entry, the four folders included";
}

// The fingerprint covers every change time, while the content fingerprint leaves out the change
// times of the cache folder and its top-level entries.
TEST(RootCacheScanTests, ChangeTimesOfTopLevelEntriesStayOutOfTheContentFingerprint) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    mac.folder(kIcon);
    mac.put(kIcon + "/top", "t");
    mac.put(kIcon + "/a/b/deep", "d");
    const auto engine = makeEngine(mac);
    // Index 1 of testRoots is the iconServices root, matching kIcon.
    const auto root = testRoots()[1];
    const auto walk = [&] {
        // The directory is opened and inventoried directly, without a scan, so no token is issued
        // and no snapshot is touched.
        const auto folder = engine->openDirectory(kIcon);
        return engine->inventory(folder.get(), root, std::nullopt, std::nullopt);
    };
    const auto first = walk();
    EXPECT_TRUE(first.safe);
    // children are the top-level names in sorted order.
    EXPECT_EQ(first.children, (std::vector<std::string>{"a", "top"}));
    EXPECT_EQ(first.fingerprint.size(), 64u);
    // Both checks together mean the fingerprint is 64 lowercase hexadecimal digits.
    EXPECT_EQ(first.fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(walk().fingerprint, first.fingerprint) << "the walk only reads";

    struct Case {
        std::string touched;
        bool contentChanges;
    };
    // An empty touched path touches the cache folder itself; only the deep file, below a top-level
    // folder, changes the content fingerprint.
    for (const auto& c : std::vector<Case>{{"", false}, {"/top", false}, {"/a", false}, {"/a/b/deep", true}}) {
        SCOPED_TRACE("touched " + c.touched);
        const auto before = walk();
        touchChangeTime(mac.host(kIcon + c.touched));
        const auto after = walk();
        // Every touch changes the full fingerprint, including one on the cache folder itself.
        EXPECT_NE(after.fingerprint, before.fingerprint);
        EXPECT_EQ(after.contentFingerprint != before.contentFingerprint, c.contentChanges);
    }
}

// Each scan replaces every token; after a second scan, the first scan's token is refused and
// nothing moves.
TEST(RootCacheScanTests, EveryScanIssuesNewTokensAndVoidsTheOldOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    mac.put(kIcon + "/A.isdata", "a");
    const auto engine = makeEngine(mac);
    const auto first = engine->scan();
    const auto second = engine->scan();
    ASSERT_TRUE(recordOf(first, ID::iconServices).token);
    ASSERT_TRUE(recordOf(second, ID::iconServices).token);
    EXPECT_NE(recordOf(first, ID::iconServices).token, recordOf(second, ID::iconServices).token);
    // try/catch rather than outcomeOf, so the error's rawValue is read directly.
    try {
        (void)engine->clean(requestFor(first, {ID::iconServices}));
        ADD_FAILURE() << "an old token was accepted";
    } catch (const PrivilegedOperationError& error) {
        EXPECT_EQ(error.rawValue(), "staleScan");
    }
    // The refused clean left the file in place with its content.
    EXPECT_EQ(treeListing(mac.host(kIcon)), "A.isdata 1 a\n");
}

}  // namespace rootCacheScanTests
}  // namespace
}  // namespace corvane::rootcachetest
