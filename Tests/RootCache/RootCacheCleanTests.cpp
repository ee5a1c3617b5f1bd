// Root cache cleaning on a real ext4 Mac root: the token rules, the check before anything moves,
// transactions that succeed, fail before moving, fail halfway or cannot put everything back,
// and the pending recoveries that the staging area then holds.

#include "RootCacheTestSupport.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/HelperOutcome.h"
#include "Support/TempDir.h"

namespace corvane::rootcachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootCacheCleanTests {

using ID = PrivilegedCacheID;
using testing::outcomeOf;

// Mac-root-relative path of the icon services cache; each test reaches it on the host through
// mac.host.
const std::string kIcon = "/Library/Caches/com.apple.iconservices.store";
const std::string kInference = "/Library/Caches/com.apple.InferenceProviderService";

// Builds three top-level entries: folder a with two files (a/2 owned by kIconServicesUID), folder
// b with one file, and file c. Later tests depend on these names: the manifest lists a, b and c,
// and the halfway failure expects a to go while b and c stay.
void fillIcon(const MacScratch& mac) {
    mac.folder(kIcon);
    mac.put(kIcon + "/a/1", std::string(6000, '1'));
    mac.put(kIcon + "/a/2", "2", kIconServicesUID);
    mac.put(kIcon + "/b/3", std::string(7000, '3'));
    mac.put(kIcon + "/c", "4");
}

// A single file owned by kModelManagerUID, so this cache holds an entry whose owner is a service
// account rather than root.
void fillInference(const MacScratch& mac) {
    mac.folder(kInference);
    mac.put(kInference + "/model.bin", std::string(20000, 'm'), kModelManagerUID);
}

// A clean that succeeds empties both cache folders, reports the scanned bytes as removed, and
// leaves the staging area in place but holding nothing.
TEST(RootCacheCleanTests, CleaningEmptiesTheCachesAndLeavesNoTransactionBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    fillIcon(mac);
    fillInference(mac);
    const auto engine = makeEngine(mac);
    const auto records = engine->scan();
    // The request names inferenceProvider first, and outcomes[0] is checked for it, so outcomes
    // follow the request's order rather than the scan's.
    const auto outcomes = engine->clean(requestFor(records, {ID::inferenceProvider, ID::iconServices}));

    ASSERT_EQ(outcomes.size(), 2u);
    // Each outcome reports exactly the byte count its scan record measured, with no error and no
    // recovery path.
    EXPECT_EQ(outcomes[0], (PrivilegedCacheOutcome{ID::inferenceProvider, true, true,
                                                   recordOf(records, ID::inferenceProvider).bytes, std::nullopt,
                                                   std::nullopt}));
    EXPECT_EQ(outcomes[1], (PrivilegedCacheOutcome{ID::iconServices, true, true,
                                                   recordOf(records, ID::iconServices).bytes, std::nullopt,
                                                   std::nullopt}));
    // The cache folders themselves stay and only their contents go: the later scan reports
    // "empty", which the scan tests give for an existing empty folder, not a missing one.
    EXPECT_EQ(treeListing(mac.host(kIcon)), "");
    EXPECT_EQ(treeListing(mac.host(kInference)), "");
    struct stat st {};
    // lstat rather than stat, so a link in the staging area's place would not pass; the area that
    // the clean created keeps mode 0700 after its transaction folder is gone.
    ASSERT_EQ(::lstat(mac.host(kStaging).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(namesIn(mac.host(kStaging)), std::vector<std::string>{});
    EXPECT_TRUE(engine->pendingRecoveries().empty());
    EXPECT_EQ(recordOf(engine->scan(), ID::iconServices).diagnostic, "empty");
}

// Tokens are tied to one scan and to one clean attempt: a refused request still consumes the
// snapshot.
TEST(RootCacheCleanTests, ATokenServesOneCleanOfTheScanThatIssuedIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    fillIcon(mac);
    const std::string before = treeListing(mac.host(kIcon));
    const auto engine = makeEngine(mac);
    const auto records = engine->scan();

    // A fresh random UUID stands in for a token this scan never issued, which the engine refuses
    // as staleScan.
    const PrivilegedCleanupRequest wrong({{ID::iconServices, newUUIDString()}}, 4);
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(wrong); }), "staleScan");
    // The genuine tokens from this scan are refused as well, because the earlier refused clean
    // already used the snapshot.
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(requestFor(records, {ID::iconServices})); }), "staleScan")
        << "the failed request used the snapshot up";
    // An empty request yields invalidRequest even though the snapshot is used up, so the request's
    // shape is judged before the snapshot.
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(PrivilegedCleanupRequest({}, 4)); }), "invalidRequest");
    EXPECT_EQ(treeListing(mac.host(kIcon)), before);
    // None of the refused cleans created the staging area, which sits directly in /private/var/db.
    EXPECT_EQ(namesIn(mac.host("/private/var/db")), std::vector<std::string>{}) << "no staging area made";
}

// Any change between scan and clean is refused before anything moves.
TEST(RootCacheCleanTests, ACacheThatChangedSinceTheScanIsRefusedUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    // Each case changes the icon cache between scan and clean and names the error the clean must
    // throw.
    struct Case {
        std::string label;
        std::function<void(const MacScratch&)> change;
        std::string error;
    };
    // The link case ends with the system's ELOOP message rather than staleScan: as the scan tests
    // show, the cache folder is opened without following a link, so the open fails before any
    // comparison.
    const std::vector<Case> cases = {
        {"a file added", [](const MacScratch& m) { m.put(kIcon + "/new", "n"); }, "staleScan"},
        {"a file changed two levels down", [](const MacScratch& m) { touchChangeTime(m.host(kIcon + "/a/1")); },
         "staleScan"},
        {"an entry became unsafe", [](const MacScratch& m) { ::chown(m.host(kIcon + "/b/3").c_str(), kStrangerUID, 0); },
         "staleScan"},
        {"the cache folder became a link",
         [](const MacScratch& m) {
             ::rename(m.host(kIcon).c_str(), m.host(kIcon + ".moved").c_str());
             ::symlink("com.apple.iconservices.store.moved", m.host(kIcon).c_str());
         },
         std::strerror(ELOOP)},
    };
    // A fresh MacScratch per case, so no change carries over into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_MAC_SCRATCH(mac);
        fillIcon(mac);
        fillInference(mac);
        const auto engine = makeEngine(mac);
        const auto records = engine->scan();
        c.change(mac);
        // The listings are taken after the change, so comparing them afterwards shows that the
        // clean itself moved nothing.
        const std::string icon = treeListing(mac.host(kIcon));
        const std::string inference = treeListing(mac.host(kInference));
        // inferenceProvider comes first and is unchanged; an engine that checked each cache only
        // on its own turn would already have cleaned it.
        const auto request = requestFor(records, {ID::inferenceProvider, ID::iconServices});
        EXPECT_EQ(outcomeOf([&] { (void)engine->clean(request); }), c.error);
        EXPECT_EQ(treeListing(mac.host(kIcon)), icon);
        EXPECT_EQ(treeListing(mac.host(kInference)), inference) << "checked first, so untouched too";
    }
}

// A hook that throws before the first transaction stops the whole run and leaves both caches and
// the staging area as they were.
TEST(RootCacheCleanTests, AFailingHookBeforeTheTransactionLeavesNoTransactionFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    fillIcon(mac);
    fillInference(mac);
    const std::string icon = treeListing(mac.host(kIcon));
    const std::string inference = treeListing(mac.host(kInference));
    std::vector<ID> seen;
    // The hook records the cache it was called for and then throws a timeLimit error, which the
    // outcome reports by that name.
    const auto engine = makeEngine(mac, testRoots(), {.beforeTransaction = [&](ID id) {
                                                          seen.push_back(id);
                                                          throw PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit);
                                                      }});
    const auto outcomes = engine->clean(requestFor(engine->scan(), {ID::iconServices, ID::inferenceProvider}));
    EXPECT_EQ(outcomes, (std::vector<PrivilegedCacheOutcome>{
                            {ID::iconServices, false, false, 0, "timeLimit", std::nullopt}}))
        << "the run stops after the first failed cache";
    // The hook ran only once, so the second cache was never started.
    EXPECT_EQ(seen, std::vector<ID>{ID::iconServices});
    // The hook throws before any transaction folder exists, so staging holds no entries.
    EXPECT_EQ(namesIn(mac.host(kStaging)), std::vector<std::string>{});
    EXPECT_EQ(treeListing(mac.host(kIcon)), icon);
    EXPECT_EQ(treeListing(mac.host(kInference)), inference);
}

// Some entries have already been deleted when the run fails; the entries not yet deleted return to
// the cache, and only the deleted bytes are reported.
TEST(RootCacheCleanTests, ADeletionThatFailsHalfwayPutsTheRestBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    fillIcon(mac);
    // The expected removed bytes cover folder a itself as well as everything below it.
    const std::int64_t aBytes = allocatedBytesBelow(mac.host(kIcon + "/a")) + allocatedBytes(mac.host(kIcon + "/a"));
    FlagOverlay overlay;
    // FlagOverlay works by inode, so the inode of b/3 is taken while the file is still at its
    // original path.
    const std::uint64_t restricted = inodeOf(mac.host(kIcon + "/b/3"));
    // Once the moved content is verified, b/3 turns restricted: "a" goes, "b" fails the rules.
    const auto engine = makeEngine(mac, testRoots(), {.checkpoint = [&](std::string_view step) {
                                                          // The flag is set only at the "verified" checkpoint,
                                                          // so the scan and the check before moving both saw
                                                          // b/3 without it.
                                                          if (step == "verified") overlay.set(restricted, MacFileFlag::SF_RESTRICTED);
                                                      }});
    const auto outcomes = engine->clean(requestFor(engine->scan(), {ID::iconServices}));
    ASSERT_EQ(outcomes.size(), 1u);
    // The run did not complete but did change something: a's bytes were removed before b broke the
    // rules.
    EXPECT_EQ(outcomes[0], (PrivilegedCacheOutcome{ID::iconServices, false, true, aBytes, "unsafeEntry", std::nullopt}));
    // Only a is gone; b with its file and c are back in the cache with their original content.
    EXPECT_EQ(treeListing(mac.host(kIcon)), "b 2\nb/3 1 " + std::string(7000, '3') + "\nc 1 4\n");
    // Everything went back, so the transaction folder was removed and nothing is left pending.
    EXPECT_EQ(namesIn(mac.host(kStaging)), std::vector<std::string>{});
    EXPECT_TRUE(engine->pendingRecoveries().empty());
}

// When a staged entry cannot return because its name is taken in the cache, it stays in the
// transaction folder and the engine reports it as a pending recovery.
TEST(RootCacheCleanTests, WhatCannotGoBackStaysAsAPendingRecovery) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    fillIcon(mac);
    fillInference(mac);
    // Something takes the name "c" in the cache while the entries are staged, then the step fails.
    const auto engine = makeEngine(mac, testRoots(), {.checkpoint = [&](std::string_view step) {
                                                          if (step != "verified") return;
                                                          mac.put(kIcon + "/c", "newcomer");
                                                          throw PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan);
                                                      }});
    const auto outcomes = engine->clean(requestFor(engine->scan(), {ID::iconServices}));
    ASSERT_EQ(outcomes.size(), 1u);
    // ASSERT so that the dereference below never reads an empty optional.
    ASSERT_TRUE(outcomes[0].recoveryPath);
    EXPECT_FALSE(outcomes[0].completed);
    // changed is false: nothing was deleted, because a and b went back and c is still staged.
    EXPECT_FALSE(outcomes[0].changed);
    EXPECT_EQ(outcomes[0].error, "staleScan");
    const std::string transaction = *outcomes[0].recoveryPath;
    // The recovery path lies directly under kStaging, and its last component is a UUID.
    EXPECT_EQ(transaction.rfind(std::string(kStaging) + "/", 0), 0u);
    EXPECT_TRUE(isUUIDString(transaction.substr(std::string(kStaging).size() + 1)));
    // The transaction folder keeps its manifest and only the entry that could not go back.
    EXPECT_EQ(namesIn(mac.host(transaction)), (std::vector<std::string>{".corvane-transaction.json", "c"}));
    // The staged c keeps its original content "4", while the newcomer stays in the cache under the
    // same name.
    EXPECT_EQ(testing::readFile(mac.host(transaction + "/c")), "4");
    EXPECT_EQ(treeListing(mac.host(kIcon)),
              "a 2\na/1 1 " + std::string(6000, '1') + "\na/2 1 2\nb 2\nb/3 1 " + std::string(7000, '3') + "\nc 1 newcomer\n");
    // The manifest lists every top-level name the transaction moved, including those that have
    // gone back, and a 64-character fingerprint.
    const auto manifest = nlohmann::json::parse(testing::readFile(mac.host(transaction + "/.corvane-transaction.json")));
    EXPECT_EQ(manifest["version"], 1);
    EXPECT_EQ(manifest["cache"], "iconServices");
    EXPECT_EQ(manifest["names"], nlohmann::json::array({"a", "b", "c"}));
    EXPECT_EQ(manifest["fingerprint"].get<std::string>().size(), 64u);

    // The left-over blocks everything until someone removes it.
    EXPECT_EQ(engine->pendingRecoveries(), (std::vector<PrivilegedRecovery>{{transaction, ID::iconServices}}));
    // The scan still walks and measures each cache completely, but no cache can be cleaned,
    // including the one without a leftover, and the block gives no diagnostic.
    const auto records = engine->scan();
    for (const auto id : {ID::iconServices, ID::inferenceProvider}) {
        EXPECT_TRUE(recordOf(records, id).complete);
        EXPECT_FALSE(recordOf(records, id).canClean);
        EXPECT_EQ(recordOf(records, id).diagnostic, std::nullopt);
    }
    // The pending recovery is refused before any token is matched: a random token for the other
    // cache gets pendingRecovery rather than staleScan.
    const PrivilegedCleanupRequest any({{ID::inferenceProvider, newUUIDString()}}, 4);
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(any); }), "pendingRecovery");
}

// Anything in the staging area other than an empty transaction folder, and any staging area that
// is not root's closed folder, counts as a pending recovery; the cache is named only when a valid,
// root-owned manifest names it.
TEST(RootCacheCleanTests, TheStagingAreaListsOnlyWhatAwaitsRecovery) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    struct Case {
        std::string label;
        std::function<void(const MacScratch&)> arrange;
        std::vector<PrivilegedRecovery> expected;
    };
    // A std::string copy of kStaging, so the paths below can be built with +.
    const std::string staging = kStaging;
    // A fixed UUID-form name, so the transaction cases pass the engine's check on names.
    const std::string uuid = "0F5C3B4E-8D1A-4E0B-9C2D-7A6B5C4D3E2F";
    // A manifest naming inferenceProvider, so a listed recovery shows which cache the manifest
    // assigns.
    const std::string manifest = R"({"fingerprint":"00","names":["x"],"cache":"inferenceProvider","version":1})";
    // A root-owned 0700 staging area, the only form that lists nothing when empty.
    const auto base = [&](const MacScratch& m) { m.folder(staging, 0, 0700); };
    const std::vector<Case> cases = {
        {"no staging area", [](const MacScratch&) {}, {}},
        {"an empty staging area", base, {}},
        {"a staging area open to others", [&](const MacScratch& m) { m.folder(staging, 0, 0755); }, {{staging, std::nullopt}}},
        {"a staging area of a stranger", [&](const MacScratch& m) { m.folder(staging, kStrangerUID, 0700); },
         {{staging, std::nullopt}}},
        {"a staging area with an ACL entry",
         [&](const MacScratch& m) {
             // An ACL entry that grants nothing is still enough for the whole area to be listed.
             base(m);
             setACL("-m u:4242:---", m.host(staging));
         },
         {{staging, std::nullopt}}},
        {"a staging area that is a link",
         [&](const MacScratch& m) {
             // The link points to a root-owned 0700 folder; the link itself is enough to list the
             // area.
             m.folder("/private/var/db/elsewhere", 0, 0700);
             ::symlink("elsewhere", m.host(staging).c_str());
         },
         {{staging, std::nullopt}}},
        {"a transaction holding only its manifest",
         [&](const MacScratch& m) {
             // A transaction folder that holds only its manifest has nothing to recover and is not
             // listed.
             base(m);
             m.folder(staging + "/" + uuid, 0, 0700);
             m.put(staging + "/" + uuid + "/.corvane-transaction.json", manifest, 0, 0600);
         },
         {}},
        {"a transaction holding an entry",
         [&](const MacScratch& m) {
             base(m);
             // No explicit folder call here: the put creates the transaction folder.
             m.put(staging + "/" + uuid + "/.corvane-transaction.json", manifest, 0, 0600);
             m.put(staging + "/" + uuid + "/x", "x");
         },
         {{staging + "/" + uuid, ID::inferenceProvider}}},
        {"a transaction whose manifest is not the engine's",
         [&](const MacScratch& m) {
             base(m);
             // The same manifest owned by a stranger is not read for its cache, so the recovery
             // carries no cache.
             m.put(staging + "/" + uuid + "/.corvane-transaction.json", manifest, kStrangerUID, 0600);
             m.put(staging + "/" + uuid + "/x", "x");
         },
         {{staging + "/" + uuid, std::nullopt}}},
        {"a transaction with a broken manifest",
         [&](const MacScratch& m) {
             base(m);
             // Truncated JSON: the folder with its entry is listed, but no cache can be read from
             // it.
             m.put(staging + "/" + uuid + "/.corvane-transaction.json", "{\"cache\":", 0, 0600);
             m.put(staging + "/" + uuid + "/x", "x");
         },
         {{staging + "/" + uuid, std::nullopt}}},
        {"a folder that is not a transaction",
         [&](const MacScratch& m) {
             base(m);
             // A folder whose name is not a UUID is listed with no cache.
             m.folder(staging + "/notes", 0, 0700);
         },
         {{staging + "/notes", std::nullopt}}},
        {"a file with a transaction's name",
         [&](const MacScratch& m) {
             base(m);
             // A plain file, even with a transaction's name, is listed on its own path.
             m.put(staging + "/" + uuid, "x");
         },
         {{staging + "/" + uuid, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MacScratch mac;
        CORVANE_REQUIRE_MAC_SCRATCH(mac);
        c.arrange(mac);
        fillIcon(mac);
        const auto engine = makeEngine(mac);
        // pendingRecoveries answers without a scan first.
        EXPECT_EQ(engine->pendingRecoveries(), c.expected);
        const auto records = engine->scan();
        // The icon cache is cleanable exactly when nothing is pending.
        EXPECT_EQ(recordOf(records, ID::iconServices).canClean, c.expected.empty());
        if (!c.expected.empty()) {
            // The token is random; the clean is refused because of the recovery, before any token
            // is looked at.
            const PrivilegedCleanupRequest any({{ID::iconServices, newUUIDString()}}, 4);
            EXPECT_EQ(outcomeOf([&] { (void)engine->clean(any); }), "pendingRecovery");
        }
    }
}

// An immutable staging area holds nothing to recover, so the scan allows the clean, but the clean
// checks the area before moving and refuses it.
TEST(RootCacheCleanTests, AnUntrustworthyStagingAreaIsRefusedBeforeAnythingMoves) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    fillIcon(mac);
    mac.folder(kStaging, 0, 0700);
    FlagOverlay overlay;
    overlay.set(inodeOf(mac.host(kStaging)), MacFileFlag::UF_IMMUTABLE);  // not a pending recovery, still refused
    const std::string before = treeListing(mac.host(kIcon));
    const auto engine = makeEngine(mac);
    const auto records = engine->scan();
    // ASSERT that the scan allows the clean, so the refusal below comes from the clean's own check
    // on the area.
    ASSERT_TRUE(recordOf(records, ID::iconServices).canClean);
    EXPECT_EQ(outcomeOf([&] { (void)engine->clean(requestFor(records, {ID::iconServices})); }), "unsafeEntry");
    EXPECT_EQ(treeListing(mac.host(kIcon)), before);
}

// A tmpfs mounted on the cache folder puts the cache on another file system than the staging area,
// and the clean refuses to move across that boundary.
TEST(RootCacheCleanTests, ACacheOnAnotherVolumeThanTheStagingAreaIsNotMoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    const std::string cache = mac.folder(kIcon);
    // The test is skipped where tmpfs cannot be mounted.
    if (!testing::shell("mount -t tmpfs -o size=1m,mode=0755 tmpfs " + testing::shellQuoted(cache) + " 2>/dev/null")) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    // Declared after mac, so it is destroyed first: the tmpfs is unmounted before the scratch is
    // removed, even when an ASSERT ends the test early.
    struct Unmount {
        std::string path;
        ~Unmount() { testing::shell("umount " + testing::shellQuoted(path)); }
    } unmount{cache};
    mac.put(kIcon + "/file", "f");
    const auto engine = makeEngine(mac);
    const auto outcomes = engine->clean(requestFor(engine->scan(), {ID::iconServices}));
    // Refused with nothing changed and no bytes removed.
    EXPECT_EQ(outcomes, (std::vector<PrivilegedCacheOutcome>{
                            {ID::iconServices, false, false, 0, "unsafeEntry", std::nullopt}}));
    // cache is the host path that mac.folder returned, so the file is read from the mounted tmpfs.
    EXPECT_EQ(treeListing(cache), "file 1 f\n");
    EXPECT_EQ(namesIn(mac.host(kStaging)), std::vector<std::string>{});
}

// The daemon's staging area lies at the top of the Mac root's file system, root's, where the Mac
// root's owner can neither rename nor replace it: her own folders at the Mac's staging place
// change nothing, cleaning stages at the top, and what waits there for recovery is listed
// whatever she does inside her Mac root.
TEST(RootCacheCleanTests, StagingAtTheTopOfTheFileSystemIsOutOfTheOwnersReach) {
    // Runs as root because the caches and the area belong to root and other users.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the caches are root's and other users' files";
    MacScratch mac;
    CORVANE_REQUIRE_MAC_SCRATCH(mac);
    // mac.mac is the Mac root's host path; from here on a stranger owns it.
    ASSERT_EQ(::chown(mac.mac.c_str(), kStrangerUID, kStrangerUID), 0);
    // She also owns /private/var/db, so she could rename or replace anything the engine kept
    // there.
    ASSERT_EQ(::chown(mac.host("/private/var/db").c_str(), kStrangerUID, kStrangerUID), 0);
    fillIcon(mac);
    // Where the Mac keeps the staging area, folders of hers: one empty, one holding a stray entry.
    mac.folder(kStaging, kStrangerUID, 0755);
    mac.put(std::string(kStaging) + "/0F5C3B4E-8D1A-4E0B-9C2D-7A6B5C4D3E2F/x", "x", kStrangerUID);
    // A snapshot of her folders, compared after the clean to show the engine never touched them.
    const std::string herFolder = treeListing(mac.host("/private/var/db"));

    // The staging area is built at the top of the file system under cacheStagingFolderName,
    // outside the Mac root.
    const PrivilegedStagingArea area =
        PrivilegedStagingArea::atFileSystemTop(mac.macRoot(), PrivilegedHostPaths::cacheStagingFolderName);
    // The area lies outside the scratch, so it is removed separately when the scope ends.
    const testing::FolderRemovedAtScopeEnd removeArea{area.path};
    // The path must not begin with the Mac root's host path.
    EXPECT_NE(area.path.rfind(mac.mac, 0), 0u) << area.path << " lies inside the Mac root";
    // Below the staging folder name, the Mac root's registration key separates the area of one Mac
    // root from another's.
    EXPECT_NE(area.path.find(std::string(PrivilegedHostPaths::cacheStagingFolderName) + "/" +
                             PrivilegedHostPaths::registrationKey(mac.macRoot())),
              std::string::npos)
        << area.path;

    // Only the Mac root and a safety log that discards every message are set.
    PrivilegedCacheEngine::Environment environment;
    environment.macRoot = mac.macRoot();
    environment.safetyLog = [](std::string_view, std::string_view) {};
    // The engine gets the area directly instead of the test helper's staging path; 0 and {} are
    // passed as they stand.
    PrivilegedCacheEngine engine(testRoots(), area, 0, {}, environment);
    // Her stray folder at the Mac's staging place is not listed, since the engine looks only at
    // the area.
    EXPECT_EQ(engine.pendingRecoveries(), std::vector<PrivilegedRecovery>{});
    const auto records = engine.scan();
    ASSERT_TRUE(recordOf(records, ID::iconServices).canClean);
    const auto outcomes = engine.clean(requestFor(records, {ID::iconServices}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].completed) << outcomes[0].error.value_or("");
    EXPECT_EQ(treeListing(mac.host(kIcon)), "");
    EXPECT_EQ(treeListing(mac.host("/private/var/db")), herFolder) << "her folders were not used";
    struct stat st {};
    // lstat, so a link in the area's place would fail the ownership and mode checks below.
    ASSERT_EQ(::lstat(area.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(namesIn(area.path), std::vector<std::string>{});

    // A transaction left behind by a crash is listed, whatever she renames or makes meanwhile.
    const std::string uuid = "1A2B3C4D-5E6F-4A0B-8C1D-2E3F4A5B6C7D";
    const std::string transaction = area.path + "/" + uuid;
    // A crashed transaction by hand: a root-owned manifest naming iconServices, and an entry c.
    ASSERT_EQ(::mkdir(transaction.c_str(), 0700), 0);
    testing::putOwnedFile(transaction + "/.corvane-transaction.json",
                          R"({"fingerprint":"00","names":["c"],"cache":"iconServices","version":1})", 0, 0600);
    testing::putOwnedFile(transaction + "/c", "4", 0, 0644);
    const std::vector<PrivilegedRecovery> pending{{transaction, ID::iconServices}};
    EXPECT_EQ(engine.pendingRecoveries(), pending);
    // She moves her /private/var/db away and makes a new one; the listing is the same before and
    // after.
    ASSERT_EQ(::rename(mac.host("/private/var/db").c_str(), mac.host("/private/var/db.away").c_str()), 0);
    mac.folder("/private/var/db", kStrangerUID, 0755);
    EXPECT_EQ(engine.pendingRecoveries(), pending);
    // The icon cache was emptied by the clean, so it is filled again, giving the scan content to
    // measure.
    fillIcon(mac);
    const auto blocked = recordOf(engine.scan(), ID::iconServices);
    EXPECT_EQ(blocked.diagnostic, std::nullopt);
    // The scan reports no diagnostic but issues no token while the recovery waits.
    EXPECT_FALSE(blocked.token) << "a pending recovery holds back every token";
}

}  // namespace rootCacheCleanTests
}  // namespace
}  // namespace corvane::rootcachetest
