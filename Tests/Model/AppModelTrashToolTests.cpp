// The trash tool of the model on fake inventory operations: reading (Mail dropped, malformed
// reports, stops), the bounded selection and its derived summary, the confirmation's staleness,
// the emptying with its result check, receipt, texts and activity, and the faults mended (a
// refused result keeps its recovery folders in view and is logged; an I/O error reads as itself).
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Scanner/TrashEmptyingError.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;
using Kind = TrashSource::Kind;

// Largest signed 64-bit value; the summary test starts one entry at kMax - 10 so that adding the
// next entry's 20 bytes would pass the limit, and it expects the total to stop at kMax.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Every text field is derived from `id`, so each source gets its own name, path and volume id. The
// defaults describe an emptiable home Trash of 1,000 bytes and 3 entries; those totals are not
// derived from any entries given beside it.
TrashSource trashSource(std::string id, Kind kind = Kind::home, bool canEmpty = true, std::int64_t size = 1'000,
                        int count = 3) {
    TrashSource source;
    source.id = id;
    source.name = "Cestino " + id;
    source.path = "/trash/" + id;
    source.volumeID = "volume-" + id;
    source.kind = kind;
    source.size = size;
    source.entryCount = count;
    source.canEmpty = canEmpty;
    return source;
}

// Each call draws a fresh token from newUUIDString, so two entries built with one id still carry
// different tokens. The name is the id plus ".txt", which is the form the partial-emptying status
// text quotes (for example "e1.txt").
TrashEntry trashEntry(std::string id, std::string sourceID, std::int64_t size = 100, bool canEmpty = true) {
    TrashEntry entry;
    entry.id = id;
    entry.sourceID = std::move(sourceID);
    entry.token = newUUIDString();
    entry.name = id + ".txt";
    entry.path = "/trash/" + entry.name;
    entry.size = size;
    entry.canEmpty = canEmpty;
    return entry;
}

// Only sources, entries and elapsed time are set; every other report field, such as
// inaccessibleCount, keeps its default.
TrashScanReport trashReport(std::vector<TrashSource> sources, std::vector<TrashEntry> entries) {
    TrashScanReport report;
    report.sources = std::move(sources);
    report.entries = std::move(entries);
    report.elapsed = 0.5;
    return report;
}

// `count` emptiable entries of one home Trash, named e0, e1 …
TrashScanReport manyEntries(int count, const std::string& sourceID = "home") {
    // With count 3 this gives e0, e1 and e2 at 100 bytes each. The source still reports the
    // builder's defaults of 1,000 bytes and 3 entries whatever count is.
    std::vector<TrashEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back(trashEntry("e" + std::to_string(i), sourceID));
    return trashReport({trashSource(sourceID)}, std::move(entries));
}

// The parameter order differs from the aggregate's field order: bytes comes third here but fifth
// in the braces, after completed and changed. Left at the defaults, the outcome is a completed,
// changed removal with no error and no recovery folder.
TrashEmptyingOutcome outcome(std::string id, std::string sourceID, std::int64_t bytes, bool completed = true,
                             bool changed = true, std::optional<std::string> error = std::nullopt,
                             std::optional<std::string> recovery = std::nullopt) {
    return TrashEmptyingOutcome{std::move(id), std::move(sourceID), completed, changed, bytes, std::move(error),
                                std::move(recovery)};
}

// Keeps report order, so comparisons against a vector check the order as well as the membership.
std::vector<std::string> entryIDs(const std::vector<TrashEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
}

// A read that returns `report` once `gate` (when given) opens; stoppable while held.
QCoro::Task<TrashScanReport> heldRead(TrashScanReport report, Gate* gate, std::stop_token stop) {
    // The Gate counts waiters, which lets a test wait until the read is parked. Passing `stop`
    // lets stopScan end the wait. The report is taken by value, so the coroutine returns the
    // report it was given even if `next` is reassigned while it waits.
    if (gate != nullptr) co_await gate->wait(stop);
    co_return report;
}

class AppModelTrashToolTests : public ::testing::Test {
protected:
    AppModelTrashToolTests() {
        // Captures `this` and reads `next` and `readGate` only when the model starts a read, so a
        // test sets both before calling scanTrashTool.
        harness.operations.trashScanOperation = [this](std::stop_token stop) { return heldRead(next, readGate, stop); };
        // The fake records each id list in `emptied` before it raises, so failed attempts are
        // counted too. It raises `emptyingError` when one is set. Otherwise it returns
        // `emptyingResult`'s answer, or an empty result when no function is set.
        harness.operations.trashEmptyingOperation = testing::operationWith<TrashEmptyingResult, std::vector<std::string>>(
            [this](const std::vector<std::string>& ids) {
                emptied.push_back(ids);
                if (emptyingError) emptyingError->raise();
                return emptyingResult ? emptyingResult(ids) : TrashEmptyingResult{};
            });
        // Answers the Time Machine tool with an empty list, so the staleness test can run that
        // tool to completion.
        harness.operations.timeMachineSnapshotScanOperation = testing::stoppableOperation<std::vector<TimeMachineSnapshot>>(
            [] { return std::vector<TimeMachineSnapshot>{}; });
    }

    // Reads `report` and waits for the read to end.
    AppModel& read(const TrashScanReport& report) {
        next = report;
        // Clearing the gate makes every read through this helper return at once.
        readGate = nullptr;
        // The model is made once and then reused, so reads in a loop share one model and its
        // activity log. This is why the loop tests compare counts against a value taken before
        // each case.
        if (!harness.model) harness.make();
        harness.model->scanTrashTool();
        harness.waitIdle();
        return *harness.model;
    }

    // Confirms the current selection and waits for the emptying to end.
    void confirmAndEmpty() {
        const auto confirmation = harness.model->trashConfirmationSelection();
        // A fatal assertion in this void helper returns only from the helper; the calling test
        // goes on running.
        ASSERT_TRUE(confirmation.has_value());
        harness.model->emptySelectedTrash(*confirmation);
        harness.waitIdle();
    }

    ModelHarness harness;
    // The report the next read returns.
    TrashScanReport next;
    // Null means the next read completes without waiting.
    Gate* readGate = nullptr;
    // One element per call the model makes to the emptying operation, holding the ids in the order
    // they were passed.
    std::vector<std::vector<std::string>> emptied;
    // When set, it is raised on every emptying call until it is reassigned.
    std::shared_ptr<const Error> emptyingError;
    // Left empty, the emptying returns a result with no outcomes.
    std::function<TrashEmptyingResult(const std::vector<std::string>&)> emptyingResult;
};

// ---- Reading ----

TEST_F(AppModelTrashToolTests, ReadClearsToolStateKeepsTheOldListAndInstallsTheNewOne) {
    AppModel& model = read(manyEntries(2));
    model.toggleTrashEntry("e0");
    ASSERT_EQ(model.selectedTrashEntries().size(), 1U);
    const UUID before = model.trashReportRevision();

    Gate held;
    harness.track(held);
    next = manyEntries(3);
    readGate = &held;
    // Everything checked below holds before the gate opens: starting a read alone sets the tool,
    // the working state and the status text, clears the selection and renews the revision.
    model.scanTrashTool();
    EXPECT_EQ(model.activeTool(), ToolKind::trash);
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.statusMessage(), "Leggo i Cestini del computer e dei dischi collegati…");
    EXPECT_TRUE(model.selectedTrashIDs().empty());
    EXPECT_NE(model.trashReportRevision(), before);
    // Waiting for the coroutine to park on the gate ensures the old-list check runs in the middle
    // of the read, not after it.
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_EQ(model.trashReport()->entries.size(), 2U);  // the old list stays while reading
    const UUID reading = model.trashReportRevision();
    held.open();
    harness.waitIdle();
    EXPECT_EQ(model.trashReport()->entries.size(), 3U);
    EXPECT_NE(model.trashReportRevision(), reading);  // installing renews it once more
    EXPECT_EQ(model.statusMessage(), "Cestini letti. Nessun elemento è selezionato automaticamente.");
    EXPECT_TRUE(model.activities().empty());  // a read records nothing
}

TEST_F(AppModelTrashToolTests, StoppedReadInstallsNothingAndSaysSo) {
    AppModel& model = read(manyEntries(2));
    Gate held;
    harness.track(held);
    next = manyEntries(5);
    readGate = &held;
    model.scanTrashTool();
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    // Stopping triggers the token the held read waits on. The test expects the five-entry report
    // never to be installed.
    model.stopScan();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.");
    EXPECT_TRUE(model.scanWasStopped());
    EXPECT_EQ(model.trashReport()->entries.size(), 2U);
}

TEST_F(AppModelTrashToolTests, ReadIsRefusedWhileTheModelWorks) {
    AppModel& model = harness.make();
    // Puts the model in a working state without any tool, so the read request meets a busy model.
    // It is ended below so the model is not left working.
    AppModelTesting::beginPlainTask(model);
    model.scanTrashTool();
    EXPECT_FALSE(model.activeTool().has_value());
    EXPECT_FALSE(model.trashReport().has_value());
    AppModelTesting::endPlainTask(model);
}

TEST_F(AppModelTrashToolTests, InstallingDropsMailAndMarksMalformedReports) {
    struct Case {
        const char* name;
        TrashScanReport report;
        bool malformed;
        std::size_t sources;
        std::size_t entries;
    };
    auto partialEntry = trashEntry("p", "home");
    partialEntry.measurementState = DiskMeasurementState::partial;
    // A copy of the partly measured entry that differs only in being locked; the table expects
    // that combination not to mark the report malformed.
    auto partialLocked = partialEntry;
    partialLocked.canEmpty = false;
    auto badToken = trashEntry("t", "home");
    badToken.token = "not-a-uuid";
    auto emptyID = trashEntry("", "home");
    auto negative = trashEntry("n", "home", -5);
    auto negativeSource = trashSource("home");
    negativeSource.size = -1;
    auto negativeCount = trashSource("home");
    negativeCount.entryCount = -1;
    // Mail sources are dropped together with their entries, and entries of an unknown source are
    // dropped, without marking the report malformed. Repeated ids, empty ids, negative sizes or
    // totals, non-UUID tokens and emptiable entries measured partly each mark it partial and in
    // need of a new read.
    const Case cases[] = {
        {"clean", trashReport({trashSource("home")}, {trashEntry("a", "home")}), false, 1, 1},
        {"mail only", trashReport({trashSource("mail", Kind::mail)}, {trashEntry("m1", "mail"), trashEntry("m2", "mail")}),
         false, 0, 0},
        {"mail beside home",
         trashReport({trashSource("home"), trashSource("mail", Kind::mail)}, {trashEntry("a", "home"), trashEntry("m", "mail")}),
         false, 1, 1},
        {"entry of an unknown source", trashReport({trashSource("home")}, {trashEntry("a", "elsewhere")}), false, 1, 0},
        {"repeated entry id", trashReport({trashSource("home")}, {trashEntry("a", "home", 1), trashEntry("a", "home", 2)}),
         true, 1, 1},
        {"repeated source id", trashReport({trashSource("home"), trashSource("home")}, {trashEntry("a", "home")}), true, 1, 1},
        {"empty entry id", trashReport({trashSource("home")}, {emptyID}), true, 1, 1},
        {"negative entry size", trashReport({trashSource("home")}, {negative}), true, 1, 1},
        {"emptiable entry measured partly", trashReport({trashSource("home")}, {partialEntry}), true, 1, 1},
        {"locked entry measured partly", trashReport({trashSource("home")}, {partialLocked}), false, 1, 1},
        {"token not a UUID", trashReport({trashSource("home")}, {badToken}), true, 1, 1},
        {"negative source size", trashReport({negativeSource}, {}), true, 1, 0},
        {"negative entry count", trashReport({negativeCount}, {}), true, 1, 0},
    };
    // All cases share one model, because `read` makes it only once, so each case also checks that
    // a new install replaces the previous report.
    for (const Case& c : cases) {
        AppModel& model = read(c.report);
        ASSERT_TRUE(model.trashReport().has_value()) << c.name;
        EXPECT_EQ(model.trashNeedsRescan(), c.malformed) << c.name;
        EXPECT_EQ(model.trashReport()->isPartial, c.malformed) << c.name;
        EXPECT_EQ(model.trashReport()->sources.size(), c.sources) << c.name;
        EXPECT_EQ(model.trashReport()->entries.size(), c.entries) << c.name;
        // In a malformed report nothing is selectable, and even select-all leaves the selection
        // empty.
        if (c.malformed) {
            EXPECT_EQ(model.trashSelectableCount(), 0) << c.name;
            EXPECT_EQ(model.statusMessage(), "Lettura dei Cestini parziale. Alcuni elementi non sono accessibili.") << c.name;
            model.selectAllTrashEntries();
            EXPECT_TRUE(model.selectedTrashIDs().empty()) << c.name;
        }
    }
    // The first of two entries with one id remains.
    read(trashReport({trashSource("home")}, {trashEntry("a", "home", 1), trashEntry("a", "home", 2)}));
    // The two entries with id "a" were built with sizes 1 and 2; a size of 1 shows that the first
    // one was kept.
    EXPECT_EQ(harness.model->trashReport()->entries.front().size, 1);

    // Mail's entries ahead of the Trash's: the kept ones move up and are still found by their ids.
    AppModel& shifted = read(trashReport({trashSource("mail", Kind::mail), trashSource("home")},
                                         {trashEntry("m1", "mail"), trashEntry("m2", "mail"), trashEntry("long-entry-id-beyond-small-strings-a", "home", 10),
                                          trashEntry("b", "home", 20)}));
    shifted.toggleTrashEntry("long-entry-id-beyond-small-strings-a");
    shifted.toggleTrashEntry("b");
    // "m2" belonged to the dropped Mail source, so toggling it is refused. The expected set holds
    // only the two home entries, 10 + 20 = 30 bytes.
    shifted.toggleTrashEntry("m2");
    EXPECT_EQ(shifted.selectedTrashIDs(), (std::set<std::string>{"b", "long-entry-id-beyond-small-strings-a"}));
    EXPECT_EQ(shifted.selectedTrashBytes(), 30);

    TrashScanReport negativeInaccessible = manyEntries(1);
    negativeInaccessible.inaccessibleCount = -4;
    // A negative inaccessible count is installed as 0.
    EXPECT_EQ(read(negativeInaccessible).trashReport()->inaccessibleCount, 0);
}

// ---- Selection ----

TEST_F(AppModelTrashToolTests, EligibilityAndTheDerivedSummary) {
    auto locked = trashEntry("locked", "home", 50, false);
    auto negative = trashEntry("negative", "volume", 0);
    // Three entries are selectable: "a", "b" and "negative", which has size 0 despite its name.
    // "locked" cannot be emptied, and "c" sits in the "shut" source, which cannot be emptied. That
    // is why "shut" is missing from the eligible counts.
    AppModel& model = read(trashReport({trashSource("home"), trashSource("volume", Kind::volume), trashSource("shut", Kind::volume, false)},
                                       {trashEntry("a", "home", 100), locked, trashEntry("b", "volume", 30), negative,
                                        trashEntry("c", "shut", 70)}));
    EXPECT_EQ(model.trashSelectableCount(), 3);
    EXPECT_EQ(model.trashEligibleCountsBySource(), (std::map<std::string, int>{{"home", 1}, {"volume", 2}}));

    // "unknown" is in no report. None of the three refusals sets the text that begins with the
    // selection-limit wording.
    for (const char* id : {"locked", "c", "unknown"}) model.toggleTrashEntry(id);  // refused, silently
    EXPECT_TRUE(model.selectedTrashIDs().empty());
    EXPECT_FALSE(model.statusMessage().value_or("").starts_with("La selezione"));

    // Ids the report does not hold, or that cannot be emptied, are ignored by the summary.
    model.setSelectedTrashIDs({"a", "b", "negative", "locked", "c", "unknown"});
    // The summary follows report order and keeps only eligible ids: a, b and negative give 100 +
    // 30 + 0 = 130 bytes, with one from home and two from volume.
    EXPECT_EQ(entryIDs(model.selectedTrashEntries()), (std::vector<std::string>{"a", "b", "negative"}));
    EXPECT_EQ(model.selectedTrashBytes(), 130);
    EXPECT_EQ(model.selectedTrashCountsBySource(), (std::map<std::string, int>{{"home", 1}, {"volume", 2}}));
}

TEST_F(AppModelTrashToolTests, NegativeSizesCountButAddNoBytesAndSumsSaturate) {
    // A negative size makes a report malformed, so it reaches the summary only through an
    // engine-independent install; sizes near the limit do not.
    AppModel& model = read(trashReport({trashSource("home")}, {trashEntry("big", "home", kMax - 10), trashEntry("more", "home", 20),
                                                               trashEntry("zero", "home", 0)}));
    model.selectAllTrashEntries();
    EXPECT_EQ(model.selectedTrashEntries().size(), 3U);
    // (kMax - 10) + 20 + 0 would pass the limit; the expected total is held at kMax instead of
    // wrapping.
    EXPECT_EQ(model.selectedTrashBytes(), kMax);
}

TEST_F(AppModelTrashToolTests, TheTenThousandCap) {
    AppModel& model = read(manyEntries(12'000));
    model.selectAllTrashEntries();
    // Select-all stops at 10,000 entries and sets the limit text.
    EXPECT_EQ(model.selectedTrashEntries().size(), 10'000U);
    EXPECT_EQ(model.selectedTrashEntries().back().id, "e9999");  // the first 10,000 in report order
    EXPECT_EQ(model.statusMessage(), "La selezione è limitata a 10.000 elementi per operazione.");

    // The text is dismissed so the next check sees a text set by the toggle, not the one left
    // over.
    harness.model->dismissStatusMessage();
    // Turning on an entry beyond the limit is refused, and the limit text is set again.
    model.toggleTrashEntry("e10000");
    EXPECT_EQ(model.selectedTrashEntries().size(), 10'000U);
    EXPECT_EQ(model.statusMessage(), "La selezione è limitata a 10.000 elementi per operazione.");
    model.toggleTrashEntry("e5");  // off still works
    EXPECT_EQ(model.selectedTrashEntries().size(), 9'999U);

    // Exactly 10,000 selectable entries: all of them, and no text.
    AppModel& exact = read(manyEntries(10'000));
    exact.dismissStatusMessage();
    exact.selectAllTrashEntries();
    EXPECT_EQ(exact.selectedTrashEntries().size(), 10'000U);
    EXPECT_FALSE(exact.statusMessage().has_value());
}

TEST_F(AppModelTrashToolTests, SelectingATrashFillsTheRoomLeftAndWorksAsASwitch) {
    std::vector<TrashEntry> entries;
    for (int i = 0; i < 9'990; ++i) entries.push_back(trashEntry("h" + std::to_string(i), "home"));
    for (int i = 0; i < 25; ++i) entries.push_back(trashEntry("v" + std::to_string(i), "volume"));
    entries.push_back(trashEntry("vlocked", "volume", 10, false));
    AppModel& model = read(trashReport({trashSource("home"), trashSource("volume", Kind::volume)}, std::move(entries)));
    // 9,990 home entries leave room for 10 more.
    model.selectTrashSource("home");
    ASSERT_EQ(model.selectedTrashEntries().size(), 9'990U);
    model.dismissStatusMessage();
    // Only the first 10 volume entries in report order fit: v0 to v9 go in and v10 does not. The
    // locked entry is never counted.
    model.selectTrashSource("volume");
    EXPECT_EQ(model.selectedTrashCountsBySource().at("volume"), 10);
    EXPECT_TRUE(model.selectedTrashIDs().contains("v9"));
    EXPECT_FALSE(model.selectedTrashIDs().contains("v10"));
    EXPECT_EQ(model.statusMessage(), "La selezione è limitata a 10.000 elementi per operazione.");

    // A fully selected Trash clears exactly its own entries.
    AppModel& small = read(trashReport({trashSource("home"), trashSource("volume", Kind::volume)},
                                       {trashEntry("a", "home"), trashEntry("b", "volume"), trashEntry("c", "volume"),
                                        trashEntry("d", "volume"), trashEntry("e", "volume"), trashEntry("f", "volume")}));
    small.setSelectedTrashIDs({"a", "b", "c", "d"});
    // Three of the five volume entries (b, c, d) are already selected, so the press adds e and f,
    // giving 5.
    small.selectTrashSource("volume");  // partly selected: completed
    EXPECT_EQ(small.selectedTrashCountsBySource().at("volume"), 5);
    // Once all five are selected, the press removes exactly those five, leaving the home entry
    // "a".
    small.selectTrashSource("volume");  // fully selected: cleared
    EXPECT_EQ(small.selectedTrashIDs(), std::set<std::string>{"a"});
}

TEST_F(AppModelTrashToolTests, ConfirmationRecordAndWhenThereIsNone) {
    // Entries are listed out of source order on purpose: x belongs to b and y to a.
    AppModel& model = read(trashReport({trashSource("a"), trashSource("b", Kind::volume), trashSource("c", Kind::volume)},
                                       {trashEntry("x", "b", 5), trashEntry("y", "a", 7), trashEntry("z", "c", 1)}));
    EXPECT_FALSE(model.trashConfirmationSelection().has_value());  // nothing selected
    model.setSelectedTrashIDs({"x", "y"});
    const auto confirmation = model.trashConfirmationSelection();
    ASSERT_TRUE(confirmation.has_value());
    EXPECT_EQ(confirmation->revision, model.trashReportRevision());
    // The ids follow report order, and the bytes are 5 + 7 = 12. Source names follow source order
    // in the report (a, then b), not the order of the entries.
    EXPECT_EQ(confirmation->ids, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(confirmation->allocatedBytes, 12);
    EXPECT_EQ(confirmation->sourceNames, (std::vector<std::string>{"Cestino a", "Cestino b"}));

    AppModelTesting::beginPlainTask(model);
    EXPECT_FALSE(model.trashConfirmationSelection().has_value());  // working
    AppModelTesting::endPlainTask(model);

    // A direct assignment is not capped, so the confirmation checks the count itself.
    AppModel& many = read(manyEntries(10'001));
    std::set<std::string> all;
    for (int i = 0; i < 10'001; ++i) all.insert("e" + std::to_string(i));
    // A direct assignment keeps all 10,001 ids, so the limit has to be enforced by the
    // confirmation, which returns nothing.
    many.setSelectedTrashIDs(all);
    EXPECT_EQ(many.selectedTrashEntries().size(), 10'001U);
    EXPECT_FALSE(many.trashConfirmationSelection().has_value());
}

// ---- Staleness ----

TEST_F(AppModelTrashToolTests, StaleConfirmationsAreRefused) {
    const std::string stale = "L’elenco del Cestino è cambiato. Ripeti la lettura e conferma di nuovo.";
    AppModel& model = read(manyEntries(3));
    model.setSelectedTrashIDs({"e0", "e1"});
    // A copy of the confirmation; it keeps the revision it was taken at, while the model's
    // revision moves on.
    auto confirmation = *model.trashConfirmationSelection();

    // Toggling another entry makes it stale; toggling it back makes it good again.
    model.toggleTrashEntry("e2");
    model.emptySelectedTrash(confirmation);
    EXPECT_EQ(model.statusMessage(), stale);
    // The refusal happens before the emptying operation is called, and the selection is left as it
    // was: e0, e1 and e2.
    EXPECT_TRUE(emptied.empty());
    EXPECT_EQ(model.selectedTrashIDs().size(), 3U);  // the selection stays
    model.toggleTrashEntry("e2");

    // A new read, even of an identical report, renews the revision.
    read(manyEntries(3));
    model.setSelectedTrashIDs({"e0", "e1"});
    model.emptySelectedTrash(confirmation);
    EXPECT_EQ(model.statusMessage(), stale);
    confirmation = *model.trashConfirmationSelection();

    // Another tool ran in between.
    model.scanTool(ToolKind::timeMachine);
    harness.waitIdle();
    EXPECT_TRUE(model.selectedTrashIDs().empty());
    model.emptySelectedTrash(confirmation);
    EXPECT_EQ(model.statusMessage(), stale);
    EXPECT_TRUE(emptied.empty());
}

TEST_F(AppModelTrashToolTests, ConfirmingTwiceEmptiesOnce) {
    AppModel& model = read(manyEntries(2));
    emptyingResult = [](const std::vector<std::string>& ids) {
        TrashEmptyingResult result;
        for (const auto& id : ids) result.outcomes.push_back(outcome(id, "home", 100));
        return result;
    };
    model.setSelectedTrashIDs({"e0"});
    const auto confirmation = *model.trashConfirmationSelection();
    // The first call renews the revision at once and starts the emptying.
    model.emptySelectedTrash(confirmation);
    // It is ignored because the model is still working: no second call reaches the fake, and no
    // status text is set.
    model.emptySelectedTrash(confirmation);  // busy: ignored silently
    harness.waitIdle();
    // After the emptying ends, the saved revision is out of date, so this third call gets the
    // stale text.
    model.emptySelectedTrash(confirmation);  // the revision moved on
    EXPECT_EQ(emptied.size(), 1U);
    EXPECT_EQ(model.statusMessage(), "L’elenco del Cestino è cambiato. Ripeti la lettura e conferma di nuovo.");
}

// ---- Emptying ----

TEST_F(AppModelTrashToolTests, CompleteEmptyingReportsRecordsAndTrimsTheList) {
    // Home holds 1,000 bytes in 4 entries and vol holds 80 bytes in 1. The outcome for b frees
    // only 150 of its listed 200 bytes, which is accepted because it does not exceed the listed
    // size.
    AppModel& model = read(trashReport({trashSource("home", Kind::home, true, 1'000, 4), trashSource("vol", Kind::volume, true, 80, 1)},
                                       {trashEntry("a", "home", 100), trashEntry("b", "home", 200), trashEntry("c", "vol", 300),
                                        trashEntry("d", "home", 10)}));
    emptyingResult = [](const std::vector<std::string>&) {
        return TrashEmptyingResult{{outcome("a", "home", 100), outcome("b", "home", 150), outcome("c", "vol", 300)}};
    };
    model.setSelectedTrashIDs({"a", "b", "c"});
    const UUID before = model.trashReportRevision();
    const auto confirmation = *model.trashConfirmationSelection();
    model.emptySelectedTrash(confirmation);
    // The status, the renewed revision and the attempted entries are all set synchronously when
    // the emptying starts.
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    EXPECT_EQ(model.statusMessage(), "Eliminazione definitiva degli elementi del Cestino selezionati…");
    EXPECT_NE(model.trashReportRevision(), before);
    EXPECT_EQ(model.trashLastAttemptedEntries().size(), 3U);
    harness.waitIdle();

    EXPECT_EQ(emptied, (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
    EXPECT_EQ(model.statusMessage(), "3 elementi eliminati definitivamente dal Cestino.");
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities().front().title, "Cestino");
    // 100 + 150 + 300 = 550, the bytes the outcomes report.
    EXPECT_EQ(model.activities().front().reclaimedBytes, 550);
    EXPECT_EQ(entryIDs(model.trashReport()->entries), std::vector<std::string>{"d"});
    const auto& sources = model.trashReport()->sources;
    // 1,000 - (100 + 200) = 700: the listed sizes of the removed entries are subtracted, not the
    // 250 bytes they freed. The count goes from 4 to 2.
    EXPECT_EQ(sources[0].size, 700);
    EXPECT_EQ(sources[0].entryCount, 2);
    EXPECT_EQ(sources[1].size, 0);  // 80 less the 300 of its removed entry, held at 0
    EXPECT_EQ(sources[1].entryCount, 0);
    // After an emptying, the sources cannot be emptied and a new read is required. The remaining
    // entry "d" can no longer be selected or confirmed.
    EXPECT_FALSE(sources[0].canEmpty);
    EXPECT_TRUE(model.trashNeedsRescan());
    EXPECT_EQ(model.trashSelectableCount(), 0);
    EXPECT_TRUE(model.trashFailedOutcomes().empty());
    EXPECT_EQ(model.trashLastRemovedBytes(), 550);
    model.toggleTrashEntry("d");
    EXPECT_TRUE(model.selectedTrashIDs().empty());
    EXPECT_FALSE(model.trashConfirmationSelection().has_value());
}

TEST_F(AppModelTrashToolTests, PartialAndFailedOutcomesMakeTheReceipt) {
    AppModel& model = read(manyEntries(3));
    emptyingResult = [](const std::vector<std::string>&) {
        // e0 completes with 100 bytes; e1 is stopped midway after freeing 40 bytes, with reason
        // "changed"; e2 changes nothing. Both e0 and e2 name /r/2 as their recovery folder.
        return TrashEmptyingResult{{outcome("e0", "home", 100, true, true, std::nullopt, "/r/2"),
                                    outcome("e1", "home", 40, false, true, "changed", "/r/1"),
                                    outcome("e2", "home", 0, false, false, std::nullopt, "/r/2")}};
    };
    model.selectAllTrashEntries();
    confirmAndEmpty();
    // The status names the first entry left behind and why.
    EXPECT_EQ(model.statusMessage(),
              "Eliminazione del Cestino interrotta. Controlla gli esiti e ripeti la lettura prima di riprovare. "
              "e1.txt: Un elemento è cambiato dopo la lettura.");
    // The two outcomes that did not complete are failures. /r/2 is listed only once even though
    // two outcomes name it, and the expected order puts /r/1 first.
    EXPECT_EQ(model.trashFailedOutcomes().size(), 2U);
    EXPECT_EQ(model.trashRecoveryPaths(), (std::vector<std::string>{"/r/1", "/r/2"}));
    // 100 + 40 = 140. An entry that is not completed stays listed even when it freed some bytes,
    // so e1 and e2 remain.
    EXPECT_EQ(model.trashLastRemovedBytes(), 140);
    EXPECT_EQ(entryIDs(model.trashReport()->entries), (std::vector<std::string>{"e1", "e2"}));
    ASSERT_EQ(model.activities().size(), 1U);

    // Outcomes for two of three ids, both completed: interrupted, the third stays listed.
    AppModel& again = read(manyEntries(3));
    emptyingResult = [](const std::vector<std::string>&) {
        return TrashEmptyingResult{{outcome("e0", "home", 100), outcome("e1", "home", 100)}};
    };
    again.selectAllTrashEntries();
    confirmAndEmpty();
    // Every outcome given completed, so no entry is named in the text. The id with no outcome, e2,
    // is the one left in the list.
    EXPECT_EQ(again.statusMessage(),
              "Eliminazione del Cestino interrotta. Controlla gli esiti e ripeti la lettura prima di riprovare.");
    EXPECT_EQ(entryIDs(again.trashReport()->entries), std::vector<std::string>{"e2"});

    // An attempt that changed nothing is logged, freeing nothing: refused when a check kept every
    // entry left, failed when any entry failed for another reason; a new read clears the receipt.
    struct NothingCase {
        const char* name;
        std::vector<TrashEmptyingOutcome> outcomes;
        StatusOutcome told;
    } nothingCases[] = {
        {"a permission the system refused", {outcome("e0", "home", 0, false, false, "permissionRequired")},
         StatusOutcome::refused},
        {"changed and only in the cloud",
         {outcome("e0", "home", 0, false, false, "changed"), outcome("e1", "home", 0, false, false, "cloudOnly")},
         StatusOutcome::refused},
        {"one refused, one failed without a reason",
         {outcome("e0", "home", 0, false, false, "changed"), outcome("e1", "home", 0, false, false)},
         StatusOutcome::failed},
        {"a reason no check gives", {outcome("e0", "home", 0, false, false, "invalidSelection")}, StatusOutcome::failed},
    };
    // Points to the shared model, so the receipt can be checked again after the loop.
    AppModel* last = nullptr;
    for (const NothingCase& c : nothingCases) {
        SCOPED_TRACE(c.name);
        AppModel& nothing = read(manyEntries(2));
        const std::size_t activities = nothing.activities().size();
        emptyingResult = [&c](const std::vector<std::string>&) { return TrashEmptyingResult{c.outcomes}; };
        nothing.selectAllTrashEntries();
        confirmAndEmpty();
        EXPECT_EQ(nothing.statusOutcome(), c.told);
        ASSERT_EQ(nothing.activities().size(), activities + 1);
        // Index 0 is checked as the newest record: the count grows by one per case on the same
        // model.
        EXPECT_EQ(nothing.activities()[0].outcome, c.told);
        EXPECT_EQ(nothing.activities()[0].reclaimedBytes, 0);
        last = &nothing;
    }
    AppModel& nothing = *last;
    // A new read clears every part of the last emptying's receipt.
    read(manyEntries(1));
    EXPECT_FALSE(nothing.trashLastEmptyingResult().has_value());
    EXPECT_TRUE(nothing.trashFailedOutcomes().empty());
    EXPECT_EQ(nothing.trashLastRemovedBytes(), 0);
    EXPECT_TRUE(nothing.trashLastAttemptedEntries().empty());
}

TEST_F(AppModelTrashToolTests, InconsistentResultsAreRefusedButTheirRecoveryFoldersStayInView) {
    struct Case {
        const char* name;
        std::vector<TrashEmptyingOutcome> outcomes;
    };
    // Each case attempts only e0, which is 100 bytes. Every outcome here contradicts that attempt:
    // too many bytes, negative bytes, completion or bytes without a change, the wrong source, an
    // id that was not attempted, a repeated id, or an outcome for e1, which was not attempted
    // either.
    const Case cases[] = {
        {"more bytes than the entry held", {outcome("e0", "home", 101, true, true, std::nullopt, "/r/x")}},
        {"negative bytes", {outcome("e0", "home", -1)}},
        {"completed without a change", {outcome("e0", "home", 0, true, false)}},
        {"bytes without a change", {outcome("e0", "home", 10, false, false)}},
        {"another Trash", {outcome("e0", "elsewhere", 10)}},
        {"an id not attempted", {outcome("e7", "home", 10)}},
        {"the same id twice", {outcome("e0", "home", 10), outcome("e0", "home", 10)}},
        {"more outcomes than ids", {outcome("e0", "home", 10), outcome("e1", "home", 10)}},
    };
    for (const Case& c : cases) {
        AppModel& model = read(manyEntries(2));
        const std::size_t activities = model.activities().size();
        emptyingResult = [&c](const std::vector<std::string>&) { return TrashEmptyingResult{c.outcomes}; };
        model.setSelectedTrashIDs({"e0"});
        confirmAndEmpty();
        // Each contradiction gives the same invalid-selection text. No result is kept and the list
        // is unchanged, so a new read is required.
        EXPECT_EQ(model.statusMessage(),
                  "Impossibile eliminare gli elementi del Cestino: La selezione non è più valida. Ripeti la lettura.")
            << c.name;
        EXPECT_FALSE(model.trashLastEmptyingResult().has_value()) << c.name;
        EXPECT_EQ(model.trashReport()->entries.size(), 2U) << c.name;  // nothing leaves the list
        EXPECT_TRUE(model.trashNeedsRescan()) << c.name;
        // Only this case names a recovery folder, so only here is the folder kept in view and the
        // activity logged with 0 bytes reclaimed.
        if (std::string(c.name) == "more bytes than the entry held") {
            // The deletion did happen: its recovery folder is shown and the attempt logged.
            EXPECT_EQ(model.trashRecoveryPaths(), std::vector<std::string>{"/r/x"});
            ASSERT_EQ(model.activities().size(), activities + 1);
            EXPECT_EQ(model.activities().front().title, "Cestino");
            EXPECT_EQ(model.activities().front().reclaimedBytes, 0);
        }
    }
}

TEST_F(AppModelTrashToolTests, FailuresAreToldByWhatFailed) {
    struct Case {
        const char* name;
        std::shared_ptr<const Error> error;
        const char* diagnostic;
        // The emptying-error kinds "changed" and "recoveryPending" count as refusals; an invalid
        // selection and the POSIX error count as failures.
        StatusOutcome told;  // a check's refusal is no failure
    };
    const Case cases[] = {
        {"no read made the engine", std::make_shared<TrashEmptyingError>(TrashEmptyingError::Kind::invalidSelection),
         "La selezione non è più valida. Ripeti la lettura.", StatusOutcome::failed},
        {"changed", std::make_shared<TrashEmptyingError>(TrashEmptyingError::Kind::changed),
         "Un elemento è cambiato dopo la lettura.", StatusOutcome::refused},
        {"recovery pending", std::make_shared<TrashEmptyingError>(TrashEmptyingError::Kind::recoveryPending),
         "Sono presenti contenuti conservati per il recupero.", StatusOutcome::refused},
        // An I/O error is told as itself, not as a stale selection.
        {"no space", std::make_shared<Error>(Error::posix(ENOSPC)), nullptr, StatusOutcome::failed},
    };
    for (const Case& c : cases) {
        AppModel& model = read(manyEntries(2));
        const std::size_t logged = model.activities().size();
        // Set before each attempt; the raise happens after the fake has recorded the ids.
        emptyingError = c.error;
        model.setSelectedTrashIDs({"e1"});
        confirmAndEmpty();
        // A null diagnostic takes the model's own text for the error, so the test does not fix the
        // wording of I/O messages.
        const std::string diagnostic = c.diagnostic != nullptr ? c.diagnostic : AppModel::trashDiagnostic(*c.error);
        EXPECT_EQ(model.statusMessage(), "Impossibile eliminare gli elementi del Cestino: " + diagnostic) << c.name;
        EXPECT_TRUE(model.trashNeedsRescan()) << c.name;
        EXPECT_EQ(model.statusOutcome(), c.told) << c.name;
        ASSERT_EQ(model.activities().size(), logged + 1) << c.name;
        EXPECT_EQ(model.activities()[0].outcome, c.told) << c.name;
        // When the operation raises an error, no entry leaves the list.
        EXPECT_EQ(model.trashReport()->entries.size(), 2U) << c.name;
    }
    // The no-space error must not be shown as the stale-selection text.
    EXPECT_NE(AppModel::trashDiagnostic(Error::posix(ENOSPC)), "La selezione non è più valida. Ripeti la lettura.");
}

TEST_F(AppModelTrashToolTests, MailIsNotAvailableHere) {
    AppModel& model = harness.make();
    model.openMailTrashApplication();
    // With the harness's model, asking to open Mail's Trash only sets the not-available status
    // text.
    EXPECT_EQ(model.statusMessage(), "Mail non è disponibile su questo computer.");
}

}  // namespace
}  // namespace corvane
