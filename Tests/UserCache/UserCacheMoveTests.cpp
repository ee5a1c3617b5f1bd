// Moving a planned entry to the Trash: the happy path with its durable steps, refusals that move
// nothing, failures after the move that put the entry back, and the retained recovery folder
// when even that fails.

#include "UserCacheTestSupport.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/UUID.h"
#include "Support/TempDir.h"

namespace corvane::usercachetest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace userCacheMoveTests {

using UserCacheCleanup::Operations;
using UserCacheCleanup::Plan;
using UserCacheCleanup::Step;

// Each test starts with a container holding "entry" (a 20000-byte data/blob.bin and an index file)
// and a sibling "neighbour". The snapshots `before` and `neighbour` let tests prove later that
// contents were kept whole.
class UserCacheMoveTests : public UserCacheTest {
public:
    void SetUp() override {
        UserCacheTest::SetUp();
        // The base SetUp may skip the test, and then no fixture is built.
        if (IsSkipped()) return;
        location = container();
        put(location.url, "entry/data/blob.bin", std::string(20000, 'b'));
        put(location.url, "entry/index", "i");
        put(location.url, "neighbour/n", "n");
        entry = location.url + "/entry";
        before = treeOf(entry);
        neighbour = treeOf(location.url + "/neighbour");
    }

    // Nothing moved: the entry and its neighbour as they were, no recovery folder, empty Trash.
    void expectUntouched(const Tree& expected) const {
        EXPECT_EQ(treeOf(entry), expected);
        EXPECT_EQ(treeOf(location.url + "/neighbour"), neighbour);
        EXPECT_TRUE(recoveryFoldersIn(location.url).empty());
        // This expects an empty Trash, so callers must not have put anything there first.
        EXPECT_TRUE(namesIn(trash()).empty());
    }

    // The members are public so the case lambdas, which get the fixture by reference, can reach
    // them.
    Location location;
    std::string entry;
    Tree before;
    Tree neighbour;
};

// Runs `body`, expecting it to throw E; returns the error.
template <typename E, typename Body>
std::optional<E> thrown(Body&& body) {
    // Returns a copy of the first E thrown. Another std::exception, or no throw at all, records a
    // failure and gives nullopt; an exception not derived from std::exception propagates.
    try {
        body();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::nullopt;
}

TEST_F(UserCacheMoveTests, TheEntryGoesToTheTrashThroughAJournalledRecoveryFolder) {
    const Plan planned = planFor(location, "entry");
    std::vector<Step> steps;
    std::string recovery;
    Operations operations;
    // The checkpoint runs at each durable step. At each one there must be exactly one recovery
    // folder with mode exactly 0700; the 07777 mask also catches setuid, setgid and sticky bits.
    operations.checkpoint = [&](Step step) {
        steps.push_back(step);
        const auto folders = recoveryFoldersIn(location.url);
        ASSERT_EQ(folders.size(), 1u);
        recovery = location.url + "/" + folders[0];
        const std::string journal = recovery + "/" + std::string(UserCacheCleanup::journalName);
        struct stat st {};
        ASSERT_EQ(::lstat(recovery.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        switch (step) {
            // The folder exists before the journal, and the entry has not moved yet.
            case Step::recoveryFolderCreated:
                EXPECT_FALSE(exists(journal));
                EXPECT_EQ(treeOf(entry), before);
                break;
            case Step::journalWritten: {
                ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u);
                const std::string text = testing::readFile(journal);
                const auto json = nlohmann::json::parse(text);
                // rfind at position 0 tests a prefix, so the raw text must start with "root". The
                // JSON comparison below ignores key order.
                EXPECT_EQ(text.rfind("{\"root\":", 0), 0u) << text;
                // The journal names the cache folder, the entry name and the plan's
                // movedFingerprint.
                EXPECT_EQ(json, (nlohmann::json{{"root", location.url},
                                                 {"name", "entry"},
                                                 {"fingerprint", planned.movedFingerprint}}));
                EXPECT_EQ(treeOf(entry), before);
                break;
            }
            case Step::staged:
                EXPECT_FALSE(exists(entry));
                EXPECT_EQ(treeOf(recovery + "/entry"), before);
                break;
            case Step::trashed:
                EXPECT_EQ(treeOf(trash() + "/entry"), before);
                break;
        }
    };
    UserCacheCleanup::moveToTrash(planned, operations);

    // Each step is reported once, in this order.
    EXPECT_EQ(steps, (std::vector<Step>{Step::recoveryFolderCreated, Step::journalWritten, Step::staged,
                                        Step::trashed}));
    EXPECT_EQ(recovery.rfind(location.url + "/.corvane-cache-recovery-", 0), 0u);
    // The recovery folder's name ends in a 36-character UUID.
    EXPECT_TRUE(isUUIDString(recovery.substr(recovery.size() - 36)));
    EXPECT_FALSE(exists(entry));
    // On success the recovery folder is removed.
    EXPECT_FALSE(exists(recovery));
    EXPECT_EQ(treeOf(trash() + "/entry"), before);
    EXPECT_EQ(treeOf(location.url + "/neighbour"), neighbour);
    // The cache folder may be cleaned again right away.
    EXPECT_TRUE(plan(UserCacheCleanup::scan(location, home), location, "neighbour"));
}

// Each moved name already exists in the Trash, so it must land under a new name while the old copy
// stays.
TEST_F(UserCacheMoveTests, ATakenNameInTheTrashGetsAFreeOne) {
    put(location.url, "report.pdf", "new");
    put(location.url, "notes", "new");
    put(trash(), "report.pdf", "old");
    put(trash(), "notes", "old");
    const auto scan = UserCacheCleanup::scan(location, home);
    for (const std::string name : {"report.pdf", "notes"}) {
        SCOPED_TRACE(name);
        UserCacheCleanup::moveToTrash(*plan(scan, location, name));
        EXPECT_FALSE(exists(location.url + "/" + name));
        // The old Trash copy keeps its content.
        EXPECT_EQ(testing::readFile(trash() + "/" + name), "old");
    }
    const auto names = namesIn(trash());
    // The indexes below rely on byte order. "notes" sorts before "notes – …", and "report – …"
    // sorts before "report.pdf" because a space is below a dot.
    ASSERT_EQ(names.size(), 4u);
    // "notes – XXXXXXXX" and "report – XXXXXXXX.pdf": 8 characters of a UUID after an en dash.
    const std::string dash = " \u2013 ";
    EXPECT_EQ(names[0], "notes");
    EXPECT_EQ(names[1].rfind("notes" + dash, 0), 0u);
    // dash is a space, the 3-byte UTF-8 en dash and a space, which is 5 bytes, so 5 + 5 + 8 = 18.
    EXPECT_EQ(names[1].size(), 5 + dash.size() + 8);
    EXPECT_EQ(names[2].rfind("report" + dash, 0), 0u);
    EXPECT_EQ(names[2].substr(names[2].size() - 4), ".pdf");
    // The extension stays after the suffix: 6 + 5 + 8 + 4 = 23 bytes.
    EXPECT_EQ(names[2].size(), 6 + dash.size() + 8 + 4);
    EXPECT_EQ(testing::readFile(trash() + "/" + names[2]), "new");
    EXPECT_EQ(names[3], "report.pdf");
}

// A change between the scan and the removal: refused with the changed error, nothing moves.
struct ChangeCase {
    std::string name;
    std::function<void(UserCacheMoveTests&)> change;
    // When true, the change runs from the beforeStage hook inside moveToTrash instead of before
    // the call.
    bool duringBeforeStage;
};

// Every case must give UserCacheCleanupError code 1 in "Corvane.UserCache" without calling the
// Trash hook, and the entry must stay as the change left it.
TEST_F(UserCacheMoveTests, AnEntryChangedAfterTheScanIsRefusedAndNothingMoves) {
    const std::vector<ChangeCase> cases = {
        {"file touched",
         [](UserCacheMoveTests& t) {
             // Only the modification time changes; the content stays the same.
             ASSERT_TRUE(shell("touch -d '2001-02-03 04:05:06' " + shellQuoted(t.entry + "/index")));
         },
         false},
        {"file rewritten with the same size", [](UserCacheMoveTests& t) { t.put(t.entry, "index", "j"); }, false},
        {"file added", [](UserCacheMoveTests& t) { t.put(t.entry, "data/new", "n"); }, false},
        {"file removed", [](UserCacheMoveTests& t) { ::unlink((t.entry + "/index").c_str()); }, false},
        {"folder made group-writable",
         [](UserCacheMoveTests& t) { ::chmod((t.entry + "/data").c_str(), 0775); }, false},
        {"hard link made to a file",
         [](UserCacheMoveTests& t) {
             ::link((t.entry + "/index").c_str(), (t.home + "/index-link").c_str());
         },
         false},
        {"a recovery folder appeared",
         [](UserCacheMoveTests& t) {
             // A recovery folder with a well-formed name in the cache folder is enough to refuse.
             t.mkdirs(t.location.url + "/.corvane-cache-recovery-11111111-2222-4333-8444-555555555555");
         },
         false},
        {"cache folder replaced",
         [](UserCacheMoveTests& t) {
             // cp -a keeps contents, modes and times, so only the folder's identity differs from
             // the scan.
             const std::string away = t.location.url + ".old";
             ::rename(t.location.url.c_str(), away.c_str());
             ASSERT_TRUE(shell("cp -a " + shellQuoted(away) + " " + shellQuoted(t.location.url)));
             ASSERT_TRUE(shell("rm -rf " + shellQuoted(away)));
         },
         false},
        {"cache folder made group-writable",
         [](UserCacheMoveTests& t) { ::chmod(t.location.url.c_str(), 0775); }, false},
        {"entry replaced in beforeStage",
         [](UserCacheMoveTests& t) {
             // As above, the entry is replaced by a cp -a copy, which has the same contents but is
             // a new directory. The replacement happens during the move.
             ASSERT_TRUE(shell("cp -a " + shellQuoted(t.entry) + " " + shellQuoted(t.entry + ".copy") + " && rm -rf " +
                               shellQuoted(t.entry) + " && mv " + shellQuoted(t.entry + ".copy") + " " +
                               shellQuoted(t.entry)));
         },
         true},
        {"file touched in beforeStage",
         [](UserCacheMoveTests& t) {
             ASSERT_TRUE(shell("touch -d '2001-02-03 04:05:06' " + shellQuoted(t.entry + "/data/blob.bin")));
         },
         true},
    };
    // `before` is the fixture member, so this copy is the shape each rebuilt entry must have
    // again.
    const Tree original = before;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan = planFor(location, "entry");
        Operations operations;
        bool trashed = false;
        operations.trash = [&](const std::string&) { trashed = true; };
        if (c.duringBeforeStage) {
            operations.beforeStage = [&] { c.change(*this); };
        } else {
            c.change(*this);
        }
        // For beforeStage cases this snapshot is taken before the hook has changed anything.
        const Tree changed = treeOf(entry);
        const auto error = thrown<UserCacheCleanupError>([&] { UserCacheCleanup::moveToTrash(plan, operations); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "Corvane.UserCache");
        EXPECT_EQ(error->code(), 1);
        EXPECT_EQ(error->description(), "La cache è cambiata. Ripeti l’analisi prima di rimuoverla.");
        EXPECT_FALSE(trashed);
        EXPECT_EQ(treeOf(entry), changed);
        EXPECT_TRUE(namesIn(trash()).empty());

        // Fresh fixture for the next case.
        ASSERT_TRUE(shell("rm -rf " + shellQuoted(location.url) + " " + shellQuoted(home + "/index-link")));
        location = container();
        put(location.url, "entry/data/blob.bin", std::string(20000, 'b'));
        put(location.url, "entry/index", "i");
        put(location.url, "neighbour/n", "n");
        // `entry` still holds the old path, so this passes only if container() gives back the same
        // folder.
        ASSERT_EQ(treeOf(entry), original);
    }
}

TEST_F(UserCacheMoveTests, ValidatedRootChecksThePlanWithoutChangingAnything) {
    const Plan plan = planFor(location, "entry");
    {
        // The descriptor is scoped so it is closed before expectUntouched checks that nothing
        // changed.
        const fsx::FD folder = UserCacheCleanup::validatedRoot(plan);
        ASSERT_TRUE(folder.valid());
        // The descriptor must open the planned cache folder itself, as its inode shows.
        EXPECT_EQ(fsx::statDescriptor(folder.get()).inode, fsx::statAt(AT_FDCWD, location.url).inode);
    }
    expectUntouched(before);

    Plan other = plan;
    // A plan whose home or root identity no longer matches must be refused.
    other.root.physicalHome = home + "/elsewhere";
    EXPECT_TRUE(thrown<UserCacheCleanupError>([&] { (void)UserCacheCleanup::validatedRoot(other); }));
    other = plan;
    other.rootIdentity += "0";
    EXPECT_TRUE(thrown<UserCacheCleanupError>([&] { (void)UserCacheCleanup::validatedRoot(other); }));
}

// After the entry has moved into the recovery folder: every failure puts it back.
struct RestoreCase {
    std::string name;
    std::function<void(UserCacheMoveTests&, const std::string& staged)> trash;  // the Trash operation
    std::function<void(UserCacheMoveTests&, Step)> checkpoint;                   // may change things
    std::string underlyingDomain;
    int underlyingCode;
    // When false, the Trash hook really moved the entry, and it stays in the Trash.
    bool entryBack;  // else the entry is wherever the operation put it
};

// Every case needs a CleanupRemovalFailure whose own and underlying domain and code match the
// case, with the entry listed as changed and no recovery folder left.
TEST_F(UserCacheMoveTests, FailuresAfterTheMovePutTheEntryBack) {
    const std::vector<RestoreCase> cases = {
        {"Trash move throws",
         [](UserCacheMoveTests&, const std::string&) { throw Error::posix(EIO); }, nullptr, kPOSIXErrorDomain, EIO,
         true},
        {"Trash move returns but the entry stays",
         [](UserCacheMoveTests&, const std::string&) {}, nullptr, kCocoaErrorDomain, CocoaCode::fileWriteUnknown,
         true},
        {"entry touched while staged", nullptr,
         [](UserCacheMoveTests& t, Step step) {
             // Changing the staged entry at the staged checkpoint must be caught as a changed
             // cache (code 1).
             if (step != Step::staged) return;
             const auto folder = recoveryFoldersIn(t.location.url).at(0);
             ASSERT_TRUE(shell("touch -d '2001-02-03 04:05:06' " +
                               shellQuoted(t.location.url + "/" + folder + "/entry/index")));
         },
         "Corvane.UserCache", 1, true},
        {"recovery folder opened up while staged", nullptr,
         [](UserCacheMoveTests& t, Step step) {
             // Mode 0777 differs from the required 0700 and is refused the same way.
             if (step != Step::staged) return;
             ::chmod((t.location.url + "/" + recoveryFoldersIn(t.location.url).at(0)).c_str(), 0777);
         },
         "Corvane.UserCache", 1, true},
        {"Trash move succeeds, then throws",
         [](UserCacheMoveTests& t, const std::string& staged) {
             // This moves the entry into the Trash for real and then throws, so the entry is not
             // put back.
             t.mkdirs(t.trash());
             ASSERT_EQ(::rename(staged.c_str(), (t.trash() + "/entry").c_str()), 0);
             throw Error::cocoa(CocoaCode::fileWriteOutOfSpace);
         },
         nullptr, kCocoaErrorDomain, CocoaCode::fileWriteOutOfSpace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Trash is cleared each round, because the checks read it.
        ASSERT_TRUE(shell("rm -rf " + shellQuoted(trash())));
        const Plan plan = planFor(location, "entry");
        Operations operations;
        std::string stagedPath;
        operations.trash = [&](const std::string& staged) {
            stagedPath = staged;
            if (c.trash) c.trash(*this, staged);
        };
        if (c.checkpoint) operations.checkpoint = [&](Step step) { c.checkpoint(*this, step); };
        const auto failure = thrown<CleanupRemovalFailure>([&] { UserCacheCleanup::moveToTrash(plan, operations); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->underlyingError().domain(), c.underlyingDomain);
        EXPECT_EQ(failure->underlyingError().code(), c.underlyingCode);
        EXPECT_EQ(failure->domain(), c.underlyingDomain);
        CleanupRemovalResult expected;
        expected.changedPaths = {entry};
        EXPECT_EQ(failure->partialResult(), expected);
        EXPECT_TRUE(recoveryFoldersIn(location.url).empty());
        if (c.entryBack) {
            EXPECT_TRUE(namesIn(trash()).empty());
            EXPECT_EQ(treeOf(entry), before);
        } else {
            EXPECT_FALSE(exists(entry));
            EXPECT_EQ(treeOf(trash() + "/entry"), before);
            // The entry is moved back by hand so the next case starts from the same tree.
            ASSERT_TRUE(shell("mv " + shellQuoted(trash() + "/entry") + " " + shellQuoted(entry)));
        }
        // stagedPath stays empty when the Trash hook was never called.
        if (!stagedPath.empty()) {
            EXPECT_EQ(stagedPath.rfind(location.url + "/.corvane-cache-recovery-", 0), 0u) << stagedPath;
            // The staged path is the entry inside the recovery folder.
            EXPECT_EQ(stagedPath.substr(stagedPath.size() - 6), "/entry");
        }
    }
}

// The entry cannot go back: the recovery folder and its journal stay, and the error names them.
struct BlockCase {
    std::string name;
    std::function<void(UserCacheMoveTests&)> block;
    std::function<void(UserCacheMoveTests&)> unblock;
    bool needsImmutable;
};

// The Trash hook first blocks the move back and then fails. The recovery folder and journal must
// stay, reported as code 2 with the folder's path.
TEST_F(UserCacheMoveTests, ABlockedMoveBackKeepsTheJournalNamesTheFolderAndTheNextScanSettlesIt) {
    const std::vector<BlockCase> cases = {
        {"the name was taken again", [](UserCacheMoveTests& t) { t.put(t.location.url, "entry", "squatter"); },
         [](UserCacheMoveTests&) {}, false},
        {"the cache folder became immutable",
         [](UserCacheMoveTests& t) { ASSERT_TRUE(shell("chattr +i " + shellQuoted(t.location.url))); },
         [](UserCacheMoveTests& t) { ASSERT_TRUE(shell("chattr -i " + shellQuoted(t.location.url))); }, true},
    };
    for (const auto& c : cases) {
        // Setting the immutable flag needs privileges and filesystem support, so this case is
        // skipped where scratch cannot set it.
        if (c.needsImmutable && !scratch.canSetImmutable()) continue;
        SCOPED_TRACE(c.name);
        // Each round rebuilds the container and an empty Trash, and scans afresh.
        ASSERT_TRUE(shell("rm -rf " + shellQuoted(location.url) + " " + shellQuoted(trash())));
        location = container();
        put(location.url, "entry/data/blob.bin", std::string(20000, 'b'));
        put(location.url, "entry/index", "i");
        put(location.url, "neighbour/n", "n");
        const auto scan = UserCacheCleanup::scan(location, home);
        const Plan plan = *UserCacheTest::plan(scan, location, "entry");
        const Plan neighbourPlan = *UserCacheTest::plan(scan, location, "neighbour");

        Operations operations;
        operations.trash = [&](const std::string&) {
            c.block(*this);
            throw Error::posix(EIO);
        };
        const auto failure = thrown<CleanupRemovalFailure>([&] { UserCacheCleanup::moveToTrash(plan, operations); });
        // Unblocking comes before any ASSERT, because a failed ASSERT returns and could leave the
        // folder immutable.
        c.unblock(*this);
        ASSERT_TRUE(failure);
        const auto folders = recoveryFoldersIn(location.url);
        ASSERT_EQ(folders.size(), 1u);
        const std::string recovery = location.url + "/" + folders[0];
        const auto* retained = dynamic_cast<const UserCacheCleanupError*>(&failure->underlyingError());
        ASSERT_NE(retained, nullptr);
        EXPECT_EQ(retained->code(), 2);
        EXPECT_EQ(retained->domain(), "Corvane.UserCache");
        EXPECT_EQ(retained->recoveryPath(), recovery);
        // The description is the note followed by the recovery path on a new line.
        EXPECT_EQ(failure->description(), "Contenuti conservati per il recupero:\n" + recovery);
        EXPECT_EQ(failure->partialResult().changedPaths, std::vector<std::string>{entry});
        // Nothing counts as completed, because the entry never reached the Trash.
        EXPECT_TRUE(failure->partialResult().completedPaths.empty());

        EXPECT_EQ(treeOf(recovery + "/entry"), before);
        const auto journal = nlohmann::json::parse(
            testing::readFile(recovery + "/" + std::string(UserCacheCleanup::journalName)));
        EXPECT_EQ(journal.at("root"), location.url);
        EXPECT_EQ(journal.at("name"), "entry");
        EXPECT_EQ(journal.at("fingerprint"), plan.movedFingerprint);

        // While it stays it blocks its cache folder: older plans are refused.
        const auto refused =
            thrown<UserCacheCleanupError>([&] { UserCacheCleanup::moveToTrash(neighbourPlan); });
        // A plan made before the failure is refused as changed while the recovery folder remains.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), 1);
        EXPECT_EQ(treeOf(location.url + "/neighbour"), neighbour);

        // The next scan settles it by its journal: the entry back in place, or, its name taken
        // meanwhile, on to the Trash it was meant for; then the folder is free again.
        const auto after = UserCacheCleanup::scan(location, home);
        EXPECT_TRUE(recoveryFoldersIn(location.url).empty());
        const bool nameTaken = std::string(c.name) == "the name was taken again";
        // With its place taken, the entry goes on to the Trash; otherwise it returns to the cache
        // folder.
        EXPECT_EQ(treeOf(nameTaken ? trash() + "/entry" : location.url + "/entry"), before);
        EXPECT_EQ(after.plans.size(), 2u);  // "entry" (the squatter, or the entry back) and "neighbour"
        // After the scan settles the folder, the older neighbour plan is accepted again.
        EXPECT_NO_THROW(UserCacheCleanup::moveToTrash(neighbourPlan));
        EXPECT_EQ(treeOf(trash() + "/neighbour"), neighbour);
    }
}

}  // namespace userCacheMoveTests
}  // namespace
}  // namespace corvane::usercachetest
