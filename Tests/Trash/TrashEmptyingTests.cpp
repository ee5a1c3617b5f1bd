/*
 * Drives TrashInventoryEngine::empty against real trash folders: a scan makes plans, and empty
 * consumes the plans for the requested ids, moves each item into a recovery folder with a
 * transaction journal, deletes its objects, and puts back what it did not delete. The tests cover
 * request validation and refusal when anything changed since the scan. They also cover partial
 * deletion when something changes midway, cancellation and throwing hooks, and a recovery folder
 * that is kept and then settled by the next emptying. The result's totals and the journal encoding
 * are checked last.
 */
#include "TrashTestSupport.h"

#include <climits>
#include <optional>
#include <ostream>

#include "Corvane/Platform/FileFlags.h"

namespace corvane::trashtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace trashEmptyingTests {

using Kind = TrashEmptyingError::Kind;

// The ids follow the order of names, so a result's outcomes can be matched to them by index.
std::vector<std::string> idsOf(const TrashScanReport& report, std::initializer_list<const char*> names) {
    std::vector<std::string> ids;
    for (const char* name : names) ids.push_back(idOf(report, name));
    return ids;
}

// How one item ended: an outcome's fields but its ids and bytes, compared and printed as one.
struct Ending {
    bool completed = false;
    bool changed = false;
    std::optional<std::string> error;
    std::optional<std::string> recoveryPath;

    // All four fields take part in the comparison, and operator<< lets a failing EXPECT_EQ print
    // both endings whole.
    bool operator==(const Ending&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Ending& ending) {
        return out << "{completed " << ending.completed << ", changed " << ending.changed << ", error "
                   << ending.error.value_or("none") << ", recovery " << ending.recoveryPath.value_or("none") << "}";
    }
};

// Drops id, sourceID and removedBytes, which the tests check separately where they matter.
Ending endingOf(const TrashEmptyingOutcome& outcome) {
    return {outcome.completed, outcome.changed, outcome.error, outcome.recoveryPath};
}

// printf %s appends the text exactly as given, without a newline, so appending changed to a file
// holding c gives cchanged. A failed ASSERT here ends only this helper, not the calling test.
void append(const std::string& path, const std::string& text) {
    ASSERT_TRUE(shell("printf %s " + shellQuoted(text) + " >> " + shellQuoted(path)));
}

class TrashEmptyingTests : public TrashScratchTest {};

TEST_F(TrashEmptyingTests, CompletedItemsLeaveNothingBehind) {
    const auto trash = t.makeTrash("vol");
    trash.put("file.txt", std::string(20000, 'f'));
    trash.put("folder/a", "a");
    trash.put("folder/sub/b", std::string(9000, 'b'));
    ASSERT_EQ(::symlink("sub", (trash / "folder/link-inside").c_str()), 0);
    const std::string target = trash.volume + "/precious";
    ASSERT_TRUE(shell("echo keep > " + shellQuoted(target)));
    ASSERT_EQ(::symlink(target.c_str(), (trash / "link").c_str()), 0);
    trash.put("untouched", "u");

    std::vector<std::string> journalChecks;
    // The third makeEngine argument runs before each object is deleted and receives the item's
    // relative path. It collects misses instead of asserting, so the state at every deletion is
    // checked and reported afterwards.
    const auto engine = makeEngine({trash}, {}, [&](const std::string&, const std::string& relative) {
        // The transaction journal is on disk before the first deletion, and no leaf is held.
        const auto stages = trash.recoveryFolders();
        // Exactly one recovery folder must exist; with none or several, the remaining checks have
        // no single folder to inspect.
        if (stages.size() != 1) {
            journalChecks.push_back("stages: " + std::to_string(stages.size()));
            return;
        }
        const std::string stage = trash / stages[0];
        if (exists(stage + "/deleting") || exists(stage + "/deleting.json")) journalChecks.push_back("leaf left");
        struct stat journal {};
        struct stat folder {};
        // Only permission bits are compared: the journal must be readable and writable by its
        // owner alone (0600), and the recovery folder closed to everyone else (0700).
        if (::stat((stage + "/transaction.json").c_str(), &journal) != 0 || (journal.st_mode & 0777) != 0600 ||
            ::stat(stage.c_str(), &folder) != 0 || (folder.st_mode & 0777) != 0700) {
            journalChecks.push_back("modes at " + relative);
        }
    });
    const auto report = engine->scan();
    const auto ids = idsOf(report, {"file.txt", "folder", "link"});
    std::int64_t expectedBytes = 0;
    // The expected total is the sum of the sizes the scan reported for the three requested items.
    for (const char* name : {"file.txt", "folder", "link"}) expectedBytes += entryNamed(report, name)->size;

    const auto result = engine->empty(ids);
    ASSERT_EQ(result.outcomes.size(), 3u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& outcome = result.outcomes[i];
        EXPECT_EQ(outcome.id, ids[i]);
        EXPECT_EQ(outcome.sourceID, trash.root.id);
        EXPECT_EQ(endingOf(outcome), (Ending{true, true, std::nullopt, std::nullopt}));
        // Nothing is hard-linked: every allocated byte of the item is freed.
        EXPECT_EQ(outcome.removedBytes, entryNamed(report, std::vector<const char*>{"file.txt", "folder", "link"}[i])->size);
    }
    EXPECT_EQ(result.removedBytes(), expectedBytes);
    EXPECT_EQ(result.removedCount(), 3);
    // Both lists keep request order, and here every completed item also counts as changed.
    EXPECT_EQ(result.completedIDs(), ids);
    EXPECT_EQ(result.changedIDs(), ids);
    // gtest evaluates the streamed front() only when the check fails, so an empty list is never
    // read.
    EXPECT_TRUE(journalChecks.empty()) << journalChecks.front();

    EXPECT_EQ(treeListing(trash.path), "untouched 1 u\n");
    EXPECT_EQ(testing::readFile(target), "keep\n");  // the link went, never its target
    EXPECT_TRUE(trash.recoveryFolders().empty());
    // The plans were used; the untouched item keeps its own.
    EXPECT_EQ(engine->plannedIDs(), std::vector<std::string>{idOf(report, "untouched")});
}

// Every malformed request is refused as a whole with invalidSelection and uses up no plan. The
// cases are an empty list, an unknown id, a repeated id, the entry odd (made undeletable by the
// FIFO inside it), and more ids than maximumRequestIDs.
TEST_F(TrashEmptyingTests, BadRequestsChangeNothing) {
    const auto trash = t.makeTrash("vol");
    trash.put("a", "a");
    trash.put("b", "b");
    trash.folder("odd");
    ASSERT_EQ(::mkfifo((trash / "odd/pipe").c_str(), 0600), 0);
    const auto engine = makeEngine({trash});
    const auto report = engine->scan();
    const std::string a = idOf(report, "a");
    const std::string before = treeListing(trash.path);
    const auto planned = engine->plannedIDs();

    // One id past the limit; only the first is a real id, the rest are made-up trash: ids.
    std::vector<std::string> tooMany(TrashInventoryEngine::maximumRequestIDs + 1);
    for (std::size_t i = 0; i < tooMany.size(); ++i) tooMany[i] = "trash:" + std::to_string(i);
    tooMany[0] = a;
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"empty", {}},
        {"unknown id", {a, "trash:unknown"}},
        {"repeated id", {a, a}},
        {"not deletable", {idOf(report, "odd")}},
        {"too many", tooMany},
    };
    for (const auto& [label, requested] : cases) {
        const std::vector<std::string>& ids = requested;
        EXPECT_EQ(trashErrorOf([&] { (void)engine->empty(ids); }), Kind::invalidSelection) << label;
        // A refused request leaves the planned ids exactly as the scan left them.
        EXPECT_EQ(engine->plannedIDs(), planned) << label;
    }
    EXPECT_EQ(treeListing(trash.path), before);

    // Each plan serves one attempt.
    EXPECT_TRUE(engine->empty({a}).outcomes.at(0).completed);
    EXPECT_EQ(trashErrorOf([&] { (void)engine->empty({a}); }), Kind::invalidSelection);
}

// Each case spoils a freshly scanned trash folder before empty runs. Only second, or the folder
// itself, is spoiled, yet first is kept too: the whole request fails, nothing in the volume moves,
// and the plans are still consumed.
TEST_F(TrashEmptyingTests, ChangesAfterTheScanFailTheWholeRequest) {
    struct Case {
        std::string label;
        std::function<void(const TrashFolder&)> spoil;
        std::optional<Kind> error;
        // Stays 0 in the cases that expect a TrashEmptyingError. The case that swaps the folder
        // for a link expects a system error carrying ELOOP instead.
        int posixError = 0;
    };
    const std::vector<Case> cases = {
        {"file added to a folder", [](const TrashFolder& f) { f.put("second/sub/new", "n"); }, Kind::changed},
        {"file rewritten", [](const TrashFolder& f) { f.put("second/sub/x", "other"); }, Kind::changed},
        {"hard link added",
         [](const TrashFolder& f) { ::link((f / "second/sub/x").c_str(), (f.volume + "/outside").c_str()); },
         Kind::changed},
        {"item replaced by a link",
         [](const TrashFolder& f) {
             ::rename((f / "second").c_str(), (f.volume + "/second-elsewhere").c_str());
             ::symlink((f.volume + "/second-elsewhere").c_str(), (f / "second").c_str());
         },
         Kind::changed},
        {"trash folder group writable", [](const TrashFolder& f) { ::chmod(f.path.c_str(), 0770); },
         Kind::permissionRequired},
        {"recovery folder appeared", [](const TrashFolder& f) { f.folder(".corvane-trash-recovery-X"); },
         Kind::recoveryPending},
        {"trash folder swapped for a link",
         [](const TrashFolder& f) {
             ::rename(f.path.c_str(), (f.path + ".real").c_str());
             ::symlink((f.path + ".real").c_str(), f.path.c_str());
         },
         std::nullopt, ELOOP},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a new trash folder (vol0, vol1 and so on), so one case's spoiling never
        // reaches the next.
        const auto trash = t.makeTrash("vol" + std::to_string(index++));
        trash.put("first", "1");
        trash.put("second/sub/x", "x");
        const auto engine = makeEngine({trash});
        const auto report = engine->scan();
        c.spoil(trash);
        // Taken after spoiling, so the comparison sees only what empty itself did, across the
        // whole volume rather than the trash folder alone.
        const std::string before = treeListing(trash.volume);
        std::optional<Kind> error;
        int posixError = 0;
        try {
            (void)engine->empty(idsOf(report, {"first", "second"}));
        } catch (const TrashEmptyingError& e) {
            error = e.kind();
        } catch (const fsx::SystemError& e) {
            posixError = e.errnoValue();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(posixError, c.posixError);
        EXPECT_EQ(treeListing(trash.volume), before);  // nothing deleted, nothing moved
        // The plans were consumed by the failed request.
        EXPECT_EQ(trashErrorOf([&] { (void)engine->empty({idOf(report, "first")}); }), Kind::invalidSelection);
    }
}

// The hook fires before item/b is deleted and changes c inside the payload. a and b still go, the
// change stops the deletion before c, and the item returns holding c and d. The outcome is
// therefore changed but not completed, and removedCount stays 0.
TEST_F(TrashEmptyingTests, ChangeDuringDeletionKeepsEarlierDeletionsAndRestoresTheRest) {
    const auto trash = t.makeTrash("vol");
    trash.put("item/a", std::string(5000, 'a'));
    trash.put("item/b", std::string(6000, 'b'));
    trash.put("item/c", "c");
    trash.put("item/d", "d");
    // removedBytes counts allocated blocks, not content lengths, so the expectation is built from
    // allocatedBytes.
    const std::int64_t deletedBytes = allocatedBytes(trash / "item/a") + allocatedBytes(trash / "item/b");
    const auto engine = makeEngine({trash}, {}, [&](const std::string&, const std::string& relative) {
        if (relative != "item/b") return;
        const auto stages = trash.recoveryFolders();
        ASSERT_EQ(stages.size(), 1u);
        append(trash / stages[0] + "/payload/c", "changed");
    });
    const auto report = engine->scan();
    const auto result = engine->empty({idOf(report, "item")});
    const auto& outcome = result.outcomes.at(0);
    EXPECT_EQ(endingOf(outcome), (Ending{false, true, "changed", std::nullopt}));
    EXPECT_EQ(outcome.removedBytes, deletedBytes);
    EXPECT_EQ(result.changedIDs(), std::vector<std::string>{outcome.id});
    EXPECT_EQ(result.removedCount(), 0);
    EXPECT_EQ(treeListing(trash.path), "item 2\nitem/c 1 cchanged\nitem/d 1 d\n");
    EXPECT_TRUE(trash.recoveryFolders().empty());
}

// Here the change lands while the moved item is walked, before any object is deleted. So changed
// stays false and the item goes back whole, appended byte included.
TEST_F(TrashEmptyingTests, ChangeBeforeTheDeletionStartsPutsTheItemBack) {
    const auto trash = t.makeTrash("vol");
    trash.put("item/a", "a");
    trash.put("item/b", "b");
    // The flag reader sees every object the emptying examines: use it to change a file right
    // when the moved item is walked inside its recovery folder.
    bool changedOnce = false;
    // The overlay reports no flags for any object; it serves only as a callback at the moment each
    // object is examined.
    const FlagOverlay overlay([&](std::uint64_t, std::uint64_t, const std::string& path) {
        if (!changedOnce && path.ends_with("/payload/b")) {
            changedOnce = true;
            append(path, "!");
        }
        return 0u;
    });
    const auto engine = makeEngine({trash});
    const auto report = engine->scan();
    const auto outcome = engine->empty({idOf(report, "item")}).outcomes.at(0);
    EXPECT_TRUE(changedOnce);
    EXPECT_EQ(endingOf(outcome), (Ending{false, false, "changed", std::nullopt}));
    EXPECT_EQ(treeListing(trash.path), "item 2\nitem/a 1 a\nitem/b 1 b!\n");
    EXPECT_TRUE(trash.recoveryFolders().empty());
}

// The stop is requested from the hook before first/a is deleted, but noticed only after that
// deletion. So first ends cancelled with one object gone, while second is not deleted and ends as
// changed.
TEST_F(TrashEmptyingTests, FailingHooksAndCancellationLoseNothing) {
    const auto trash = t.makeTrash("vol");
    trash.put("first/a", "a");
    trash.put("first/b", "b");
    trash.put("second", "2");
    std::stop_source stop;
    const auto engine = makeEngine({trash}, {}, [&](const std::string&, const std::string& relative) {
        if (relative == "first/a") stop.request_stop();  // noticed at the next budget step
    });
    const auto report = engine->scan();
    const auto result = engine->empty(idsOf(report, {"first", "second"}), stop.get_token());
    // "first/a" went before the stop was noticed; the walk of "second" was cut short by it.
    EXPECT_EQ(endingOf(result.outcomes.at(0)), (Ending{false, true, CancellationError().description(), std::nullopt}));
    EXPECT_EQ(endingOf(result.outcomes.at(1)), (Ending{false, false, "changed", std::nullopt}));
    EXPECT_EQ(treeListing(trash.path), "first 2\nfirst/b 1 b\nsecond 1 2\n");
    EXPECT_TRUE(trash.recoveryFolders().empty());

    // A hook that throws fails its item before anything moves.
    const auto throwing = makeEngine({trash}, [](const std::string&) { throw TrashEmptyingError(Kind::scanLimit); });
    const auto again = throwing->scan();
    const auto outcome = throwing->empty({idOf(again, "second")}).outcomes.at(0);
    EXPECT_EQ(endingOf(outcome), (Ending{false, false, "scanLimit", std::nullopt}));
    EXPECT_EQ(treeListing(trash.path), "first 2\nfirst/b 1 b\nsecond 1 2\n");
    EXPECT_TRUE(trash.recoveryFolders().empty());
}

// A kept recovery folder is reported both in the outcome and in recoveryPaths. y, requested after
// it in the same trash folder, fails as recoveryPending, while z in the other trash folder is
// emptied normally.
TEST_F(TrashEmptyingTests, ARetainedRecoveryFolderBlocksItsTrashFolderUntilSettled) {
    const auto home = t.makeTrash("home");
    home.put("x/f", "f");
    home.put("y", "y");
    home.put("w", "w");
    const auto other = t.makeTrash("other", ".Trashes/0", TrashSource::Kind::volume);
    other.put("z", "z");
    // While "x" sits in its recovery folder, its name is taken in the trash and one of its files
    // changes: the deletion stops and the item cannot go back.
    const auto engine = makeEngine({home, other}, {}, [&](const std::string&, const std::string& relative) {
        if (relative != "x/f") return;
        home.put("x", "a new item under the old name");
        const auto stages = home.recoveryFolders();
        ASSERT_EQ(stages.size(), 1u);
        append(home / stages[0] + "/payload/f", "!");
    });
    const auto report = engine->scan();
    const std::string xID = idOf(report, "x");
    const auto result = engine->empty({xID, idOf(report, "y"), idOf(report, "z")});

    const auto stages = home.recoveryFolders();
    ASSERT_EQ(stages.size(), 1u);
    // Nothing of x was deleted before the change was found, so changed is false even though the
    // item could not go back.
    EXPECT_EQ(endingOf(result.outcomes.at(0)), (Ending{false, false, "changed", home / stages[0]}));
    EXPECT_EQ(result.recoveryPaths(), std::vector<std::string>{home / stages[0]});
    EXPECT_EQ(testing::readFile(home / stages[0] + "/payload/f"), "f!");
    const auto journal = decodeTransactionJournal(testing::readFile(home / stages[0] + "/transaction.json"));
    EXPECT_EQ(journal.version, 1);
    EXPECT_EQ(journal.sourceID, home.root.id);
    EXPECT_EQ(journal.rootPath, home.path);
    EXPECT_EQ(journal.originalName, "x");
    EXPECT_EQ(journal.entryID, xID);
    // 64 characters, the length of the digest that hash produces.
    EXPECT_EQ(journal.fingerprint.size(), 64u);

    EXPECT_EQ(endingOf(result.outcomes.at(1)), (Ending{false, false, "recoveryPending", std::nullopt}));
    EXPECT_EQ(testing::readFile(home / "y"), "y");
    EXPECT_TRUE(result.outcomes.at(2).completed);  // another trash folder goes on
    EXPECT_FALSE(exists(other / "z"));

    // The next emptying first settles the retained folder by its journal: the item goes back
    // beside the new "x" under a free name, and "w" is emptied; a new scan blocks nothing.
    EXPECT_EQ(engine->empty({idOf(report, "w")}).removedCount(), 1);
    EXPECT_TRUE(home.recoveryFolders().empty());
    const std::vector<std::string> names = namesIn(home.path);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "x");
    // The returned item is named x followed by " – " and a suffix; sorted by bytes, it falls
    // between x and y.
    EXPECT_EQ(names[1].rfind("x – ", 0), 0u) << names[1];
    EXPECT_EQ(names[2], "y");
    EXPECT_EQ(testing::readFile(home / names[1] + "/f"), "f!");
    const auto rescan = engine->scan();
    EXPECT_EQ(sourceWithID(rescan, home.root.id)->diagnostic, std::nullopt);
    for (const auto& entry : rescan.entries) EXPECT_TRUE(entry.canEmpty) << entry.name;
}

// removedBytes stays at LLONG_MAX instead of wrapping when a and d are added. After d is dropped
// the total is 100, so b's -50 takes nothing away. changedIDs includes b even though it did not
// complete, and recoveryPaths gathers paths from completed and failed outcomes alike.
TEST(TrashEmptyingResultTests, Totals) {
    const auto outcome = [](std::string id, bool completed, bool changed, std::int64_t bytes,
                            std::optional<std::string> recovery) {
        TrashEmptyingOutcome o;
        o.id = std::move(id);
        o.completed = completed;
        o.changed = changed;
        o.removedBytes = bytes;
        o.recoveryPath = std::move(recovery);
        return o;
    };
    TrashEmptyingResult result;
    result.outcomes = {outcome("a", true, true, 100, std::nullopt), outcome("b", false, true, -50, "/r1"),
                       outcome("c", false, false, 0, std::nullopt), outcome("d", true, true, LLONG_MAX, "/r2")};
    EXPECT_EQ(result.removedBytes(), LLONG_MAX);
    EXPECT_EQ(result.removedCount(), 2);
    EXPECT_EQ(result.completedIDs(), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(result.changedIDs(), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(result.recoveryPaths(), (std::vector<std::string>{"/r1", "/r2"}));
    result.outcomes.pop_back();
    EXPECT_EQ(result.removedBytes(), 100);
}

// The encoder writes the keys in a fixed order and escapes quotes inside values; decoding its
// output gives back an equal journal.
TEST(TrashJournalTests, KeysInOrderAndRoundTrip) {
    TrashTransactionJournal journal{1, "trash-home:501", "/Users/u/.Trash", "a \"b\"", "trash:00", "ff"};
    EXPECT_EQ(encodeJournal(journal),
              R"({"version":1,"sourceID":"trash-home:501","rootPath":"/Users/u/.Trash","originalName":"a \"b\"",)"
              R"("entryID":"trash:00","fingerprint":"ff"})");
    EXPECT_EQ(decodeTransactionJournal(encodeJournal(journal)), journal);
    TrashLeafJournal leaf{"a/b", "/x/payload", "1:2:3"};
    EXPECT_EQ(encodeJournal(leaf), R"({"relative":"a/b","parentPath":"/x/payload","identity":"1:2:3"})");
    EXPECT_EQ(decodeLeafJournal(encodeJournal(leaf)), leaf);
}

}  // namespace trashEmptyingTests
}  // namespace
}  // namespace corvane::trashtest
