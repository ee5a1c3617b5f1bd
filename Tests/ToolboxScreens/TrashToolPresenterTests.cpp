// The trash tool's presenter as tables: the confirmation's message, the reaction to a new
// revision, the diagnostic texts, the selection bar, the Trash rows' symbols and texts, the
// entries, the list's pages (entries per Trash, failures and recovery folders of the receipt),
// and the file-type icon keys with their cache.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/UI/Toolbox/TrashToolPresenter.h"
#include "Corvane/UI/Toolbox/TrashTypeIconCache.h"

namespace corvane::ui {
namespace {

// Checks TrashToolPresenter's pure functions against expected Italian texts, symbol names and row
// counts, mostly as case tables whose loops stream a case name into each failure. The helpers
// selection and ModelValues build the inputs. ModelValues keeps the model's data by value, and
// view() hands out a TrashModelView of pointers to it, so a test can edit the values after taking
// a view and the next call still sees the edit. TrashToolViewState carries the page sizes and
// dialog flags that rows reads and that applyRevisionChange and requestConfirmation write. The
// icon test uses the process-wide TrashTypeIconCache, so it compares the lookup count as a
// difference.
const std::string kWarning =
    "Questi elementi sono già nel Cestino. Saranno eliminati definitivamente e non potranno essere ripristinati dal "
    "Cestino. Verranno trattati soltanto gli elementi selezionati nell’ultima lettura; i nuovi arrivi resteranno al loro "
    "posto.";

// Builds ids "id0" through "id{n-1}"; only their number reaches the message, and ids 0 gives an
// empty list.
TrashConfirmationSelection selection(std::size_t ids, std::int64_t bytes, std::vector<std::string> sources) {
    TrashConfirmationSelection value;
    for (std::size_t i = 0; i < ids; ++i) value.ids.push_back("id" + std::to_string(i));
    value.allocatedBytes = bytes;
    value.sourceNames = std::move(sources);
    return value;
}

// Without a selection the detail is the bare warning. With one, it is a count line, the Trash
// names joined by ", ", a blank line, then the warning. One item takes the singular form, and 1234
// is written "1.234" with the dot as thousands separator. Bytes go through ByteText::format, so no
// unit is hard-coded here.
TEST(TrashToolPresenterTests, ConfirmationMessage) {
    EXPECT_EQ(TrashToolPresenter::confirmationDetail(std::nullopt), kWarning);
    EXPECT_EQ(TrashToolPresenter::confirmationDetail(selection(1, 2'048, {"Macintosh HD"})),
              "1 elemento selezionato, " + ByteText::format(2'048) + " allocati.\nCestini: Macintosh HD\n\n" + kWarning);
    EXPECT_EQ(TrashToolPresenter::confirmationDetail(selection(1234, 5'000'000, {"A", "B"})),
              "1.234 elementi selezionati, " + ByteText::format(5'000'000) + " allocati.\nCestini: A, B\n\n" + kWarning);
}

// Runs once idle and once working. Pages grown past their defaults return to 250 entries, 250
// failures and 25 recovery paths in both runs, and showsMeasurementInfo is left alone.
TEST(TrashToolPresenterTests, ANewRevisionResetsThePagesAndClosesTheDialogOnlyWhileIdle) {
    for (const bool working : {false, true}) {
        TrashToolViewState state;
        state.visibleEntries = 750;
        state.visibleFailures = 500;
        state.visibleRecoveryPaths = 50;
        state.showsMeasurementInfo = true;
        // Asserted first, so the check below shows what applyRevisionChange does to a dialog that
        // was really open.
        TrashToolPresenter::requestConfirmation(state, selection(2, 10, {"A"}));
        ASSERT_TRUE(state.confirmEmpty);
        TrashToolPresenter::applyRevisionChange(state, working);
        EXPECT_EQ(state.visibleEntries, 250);
        EXPECT_EQ(state.visibleFailures, 250);
        EXPECT_EQ(state.visibleRecoveryPaths, 25);
        EXPECT_TRUE(state.showsMeasurementInfo);
        // While working, both the dialog flag and the pending selection survive the new revision;
        // when idle, both are cleared.
        EXPECT_EQ(state.confirmEmpty, working);
        EXPECT_EQ(state.pendingSelection.has_value(), working);
    }
    // No snapshot from the model: no dialog.
    TrashToolViewState state;
    TrashToolPresenter::requestConfirmation(state, std::nullopt);
    EXPECT_FALSE(state.confirmEmpty);
    EXPECT_FALSE(state.pendingSelection.has_value());
}

// On this host, where the tests run, a refusal is the system's, not macOS's.
TEST(TrashToolPresenterTests, DiagnosticTexts) {
    // The "trash"-prefixed and bare codes share one text for permission, recovery, scan limit and
    // cloud-only. Matching is case-sensitive: "changed" has its own text, but "Changed" falls to
    // the default text, as do unknown codes and the empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"trashPermissionRequired", "Il sistema non consente l’accesso a questo elemento."},
        {"permissionRequired", "Il sistema non consente l’accesso a questo elemento."},
        {"trashRecoveryPending", "Sono presenti contenuti conservati per il recupero."},
        {"recoveryPending", "Sono presenti contenuti conservati per il recupero."},
        {"trashScanLimit", "La lettura ha raggiunto un limite. Ripeti il controllo."},
        {"scanLimit", "La lettura ha raggiunto un limite. Ripeti il controllo."},
        {"trashProtectedEntry", "Elemento protetto: sola analisi."},
        {"trashHardLinkedEntry", "Elemento con collegamenti fisici: sola analisi."},
        {"trashUnsupportedEntry", "Tipo di elemento non supportato: sola analisi."},
        {"trashCloudOnlyEntry", "Il contenuto non è disponibile interamente su questo computer."},
        {"cloudOnly", "Il contenuto non è disponibile interamente su questo computer."},
        {"changed", "Un elemento è cambiato dopo la lettura."},
        {"Changed", "Ripeti la lettura prima di riprovare."},
        {"invalidSelection", "Ripeti la lettura prima di riprovare."},
        {"trashRescanRequired", "Ripeti la lettura prima di riprovare."},
        {"", "Ripeti la lettura prima di riprovare."},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(TrashToolPresenter::diagnosticText(code), text) << code;
}

// A model view over values the test owns.
struct ModelValues {
    // Starts as an empty report rather than nullopt, so rows sees a report with no sources unless
    // a test resets it.
    std::optional<TrashScanReport> report = TrashScanReport{};
    std::set<std::string> selectedIDs;
    std::map<std::string, std::vector<std::size_t>> entriesBySource;
    std::map<std::string, int> selectedCounts;
    std::map<std::string, int> eligibleCounts;
    std::vector<TrashEmptyingOutcome> failed;
    std::vector<std::string> recovery;
    std::map<std::string, TrashEntry> attempted;

    // Every field is the address of a member, so the view must not outlive this object. The plain
    // fields (counts, isWorking, needsRescan, hasLastResult) keep TrashModelView's defaults and
    // are set by each test on its copy.
    TrashModelView view() const {
        TrashModelView v;
        v.report = &report;
        v.selectedIDs = &selectedIDs;
        v.entriesBySource = &entriesBySource;
        v.selectedCountsBySource = &selectedCounts;
        v.eligibleCountsBySource = &eligibleCounts;
        v.failedOutcomes = &failed;
        v.recoveryPaths = &recovery;
        v.lastAttempted = &attempted;
        return v;
    }
};

// Each case gives the expected count text, size text and select-all label, then two flags. The
// last flag follows whether selectedIDs is non-empty, not selectedEntryCount: "stale ids only" has
// 0 selected yet expects true. Working or a stale reading turns both flags off. The label changes
// only above 10,000 selectable items: 10,000 still reads "Seleziona tutto" and 10,001 reads
// "Seleziona fino a 10.000". Every case expects ByteText::format(0) as the size.
TEST(TrashToolPresenterTests, SelectionBar) {
    struct Case {
        const char* name;
        std::size_t selected;
        int selectable;
        bool working;
        bool rescan;
        std::set<std::string> ids;
        TrashSelectionBar bar;
    };
    const Case cases[] = {
        {"nothing selected", 0, 3, false, false, {}, {"0 elementi selezionati", ByteText::format(0), "Seleziona tutto", true, false}},
        {"stale ids only", 0, 3, false, false, {"gone"}, {"0 elementi selezionati", ByteText::format(0), "Seleziona tutto", true, true}},
        {"one", 1, 3, false, false, {"a"}, {"1 elemento selezionato", ByteText::format(0), "Seleziona tutto", true, true}},
        {"10,000 selectable", 2, 10'000, false, false, {"a", "b"}, {"2 elementi selezionati", ByteText::format(0), "Seleziona tutto", true, true}},
        {"10,001 selectable", 2, 10'001, false, false, {"a", "b"},
         {"2 elementi selezionati", ByteText::format(0), "Seleziona fino a 10.000", true, true}},
        {"none selectable", 0, 0, false, false, {}, {"0 elementi selezionati", ByteText::format(0), "Seleziona tutto", false, false}},
        {"working", 1, 3, true, false, {"a"}, {"1 elemento selezionato", ByteText::format(0), "Seleziona tutto", false, false}},
        {"stale reading", 0, 0, false, true, {}, {"0 elementi selezionati", ByteText::format(0), "Seleziona tutto", false, false}},
    };
    for (const Case& c : cases) {
        ModelValues values;
        values.selectedIDs = c.ids;
        TrashModelView view = values.view();
        // Set on the view copy after view() returns, because these are values on the view, not
        // pointers into ModelValues.
        view.selectedEntryCount = c.selected;
        view.selectableCount = c.selectable;
        view.isWorking = c.working;
        view.needsRescan = c.rescan;
        EXPECT_EQ(TrashToolPresenter::selectionBar(view), c.bar) << c.name;
    }
}

TEST(TrashToolPresenterTests, TrashesAndEntries) {
    // Arguments are selected and eligible counts. With none selected the symbol is a plain circle,
    // even when nothing is eligible. Some selected gives the minus symbol, and all selected gives
    // the checkmark.
    EXPECT_EQ(TrashToolPresenter::sourceCheckboxSymbol(0, 0), "circle");
    EXPECT_EQ(TrashToolPresenter::sourceCheckboxSymbol(0, 5), "circle");
    EXPECT_EQ(TrashToolPresenter::sourceCheckboxSymbol(3, 5), "minus.circle.fill");
    EXPECT_EQ(TrashToolPresenter::sourceCheckboxSymbol(5, 5), "checkmark.circle.fill");
    EXPECT_EQ(TrashToolPresenter::sourceKindSymbol(TrashSource::Kind::home), "desktopcomputer");
    EXPECT_EQ(TrashToolPresenter::sourceKindSymbol(TrashSource::Kind::volume), "externaldrive");

    // With the default measurement state the size is plain and an empty source reads as an empty
    // Trash. A partial state prefixes "≥ ", and with zero entries the text says the contents are
    // not accessible. The unavailable state replaces both the size and the count with fixed texts.
    TrashSource source;
    source.size = 1'200'000;
    source.entryCount = 1;
    EXPECT_EQ(TrashToolPresenter::sourceSizeText(source), ByteText::format(1'200'000));
    EXPECT_EQ(TrashToolPresenter::sourceCountText(source), "1 elemento");
    EXPECT_EQ(TrashToolPresenter::sourceEmptyText(source), "Il Cestino è vuoto.");
    source.measurementState = DiskMeasurementState::partial;
    source.entryCount = 0;
    EXPECT_EQ(TrashToolPresenter::sourceSizeText(source), "≥ " + ByteText::format(1'200'000));
    EXPECT_EQ(TrashToolPresenter::sourceCountText(source), "0 elementi");
    EXPECT_EQ(TrashToolPresenter::sourceEmptyText(source), "Il contenuto di questo Cestino non è accessibile.");
    source.measurementState = DiskMeasurementState::unavailable;
    EXPECT_EQ(TrashToolPresenter::sourceSizeText(source), "Non misurabile");
    EXPECT_EQ(TrashToolPresenter::sourceCountText(source), "Conteggio non disponibile");

    // Toggling needs both entry.canEmpty and the source's canEmpty. An entry that cannot be
    // emptied shows a lock even while unselected.
    TrashEntry entry;
    entry.size = 512;
    entry.canEmpty = true;
    EXPECT_EQ(TrashToolPresenter::entryCheckboxSymbol(entry, false), "circle");
    EXPECT_EQ(TrashToolPresenter::entryCheckboxSymbol(entry, true), "checkmark.circle.fill");
    entry.measurementState = DiskMeasurementState::partial;
    EXPECT_EQ(TrashToolPresenter::entrySizeText(entry), "≥ " + ByteText::format(512));
    TrashSource open;
    open.canEmpty = true;
    ModelValues values;
    EXPECT_TRUE(TrashToolPresenter::entryCanToggle(entry, open, values.view()));
    TrashSource closed = open;
    closed.canEmpty = false;
    EXPECT_FALSE(TrashToolPresenter::entryCanToggle(entry, closed, values.view()));  // "circle", disabled
    entry.canEmpty = false;
    EXPECT_EQ(TrashToolPresenter::entryCheckboxSymbol(entry, false), "lock.fill");
    EXPECT_FALSE(TrashToolPresenter::entryCanToggle(entry, open, values.view()));
}

TEST(TrashToolPresenterTests, FailureLines) {
    // The line uses the attempted entry's name when the id is in the map, otherwise the raw id. A
    // missing error gets the same default text as an unknown code.
    std::map<std::string, TrashEntry> attempted;
    attempted["a"].name = "Foto.jpg";
    TrashEmptyingOutcome outcome;
    outcome.id = "a";
    outcome.error = "changed";
    EXPECT_EQ(TrashToolPresenter::failureText(outcome, attempted), "Foto.jpg: Un elemento è cambiato dopo la lettura.");
    outcome.id = "trash:missing";
    outcome.error.reset();
    EXPECT_EQ(TrashToolPresenter::failureText(outcome, attempted), "trash:missing: Ripeti la lettura prima di riprovare.");
}

// ---- The list's pages ----

std::size_t countOf(const std::vector<TrashRow>& rows, TrashRowKind kind) {
    // count_if returns a signed difference, cast here so it compares with the unsigned literals in
    // the expectations.
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [kind](const TrashRow& row) { return row.kind == kind; }));
}

// Home gets 1,000 entries. The default page of 250 yields 250 entry rows and one moreEntries row.
// The volume has none, so it yields sourceEmpty, and its diagnostic adds the Full Disk Access row.
TEST(TrashToolPresenterTests, EntriesArePagedPerTrash) {
    ModelValues values;
    TrashScanReport& report = *values.report;
    report.sources.resize(2);
    report.sources[0].id = "home";
    report.sources[1].id = "volume";
    report.sources[1].diagnostic = "trashPermissionRequired";
    for (std::size_t i = 0; i < 1'000; ++i) values.entriesBySource["home"].push_back(i);
    TrashToolViewState state;
    std::vector<TrashRow> rows = TrashToolPresenter::rows(values.view(), state);
    EXPECT_EQ(countOf(rows, TrashRowKind::entry), 250U);
    EXPECT_EQ(countOf(rows, TrashRowKind::moreEntries), 1U);
    EXPECT_EQ(countOf(rows, TrashRowKind::sourceEmpty), 1U);  // the volume has no entries
    EXPECT_EQ(countOf(rows, TrashRowKind::fullDiskAccess), 1U);
    // One more page shows 500 entries. At 1,000 the page equals the count, so the moreEntries row
    // disappears.
    state.visibleEntries += 250;
    EXPECT_EQ(countOf(TrashToolPresenter::rows(values.view(), state), TrashRowKind::entry), 500U);
    state.visibleEntries = 1'000;
    rows = TrashToolPresenter::rows(values.view(), state);
    EXPECT_EQ(countOf(rows, TrashRowKind::entry), 1'000U);
    EXPECT_EQ(countOf(rows, TrashRowKind::moreEntries), 0U);

    // Only "trashPermissionRequired" offers the Full Disk Access button.
    values.report->sources[1].diagnostic = "permissionRequired";
    EXPECT_EQ(countOf(TrashToolPresenter::rows(values.view(), state), TrashRowKind::fullDiskAccess), 0U);

    // Notices first: the rescan notice above the partial one.
    TrashModelView view = values.view();
    // needsRescan lives on this copy, while isPartial is set on the report and still seen through
    // the pointer taken earlier.
    view.needsRescan = true;
    values.report->isPartial = true;
    rows = TrashToolPresenter::rows(view, state);
    EXPECT_EQ(rows[0].kind, TrashRowKind::rescanNotice);
    EXPECT_EQ(rows[1].kind, TrashRowKind::partialNotice);

    // An empty source list gives one noSources row. No report at all gives no rows, not even
    // notices.
    values.report->sources.clear();
    EXPECT_EQ(countOf(TrashToolPresenter::rows(values.view(), state), TrashRowKind::noSources), 1U);
    values.report.reset();
    EXPECT_TRUE(TrashToolPresenter::rows(values.view(), state).empty());
}

// There are 300 failures and 30 recovery paths. The default pages of 250 and 25 show part of each
// list with one "more" row each. After one more page of each, both lists are complete and the
// "more" rows vanish.
TEST(TrashToolPresenterTests, ReceiptIsPaged) {
    ModelValues values;
    values.failed.resize(300);
    for (int i = 0; i < 30; ++i) values.recovery.push_back("/r/" + std::to_string(i));
    TrashModelView view = values.view();
    // Only this flag brings in the receipt's size line, and it is set on this copy alone.
    view.hasLastResult = true;
    TrashToolViewState state;
    std::vector<TrashRow> rows = TrashToolPresenter::rows(view, state);
    EXPECT_EQ(countOf(rows, TrashRowKind::receiptSize), 1U);
    EXPECT_EQ(countOf(rows, TrashRowKind::receiptFailureCount), 1U);
    EXPECT_EQ(countOf(rows, TrashRowKind::receiptFailure), 250U);
    EXPECT_EQ(countOf(rows, TrashRowKind::moreFailures), 1U);
    EXPECT_EQ(countOf(rows, TrashRowKind::recoveryPath), 25U);
    EXPECT_EQ(countOf(rows, TrashRowKind::moreRecoveryPaths), 1U);
    state.visibleFailures += 250;
    state.visibleRecoveryPaths += 25;
    rows = TrashToolPresenter::rows(view, state);
    EXPECT_EQ(countOf(rows, TrashRowKind::receiptFailure), 300U);
    EXPECT_EQ(countOf(rows, TrashRowKind::moreFailures), 0U);
    EXPECT_EQ(countOf(rows, TrashRowKind::recoveryPath), 30U);
    EXPECT_EQ(countOf(rows, TrashRowKind::moreRecoveryPaths), 0U);
    EXPECT_EQ(TrashToolPresenter::failureCountText(300), "300 elementi non completati");

    // Without failures or folders the receipt is its size line alone.
    values.failed.clear();
    values.recovery.clear();
    rows = TrashToolPresenter::rows(view, state);
    EXPECT_EQ(countOf(rows, TrashRowKind::receiptSize), 1U);
    EXPECT_EQ(rows.size(), 2U);  // "no Trash" and the size line

    // A refused result leaves no receipt but its recovery folders.
    values.recovery = {"/r/x"};
    // A fresh view has hasLastResult false, so the size line is gone while the recovery path is
    // still listed.
    view = values.view();
    rows = TrashToolPresenter::rows(view, state);
    EXPECT_EQ(countOf(rows, TrashRowKind::receiptSize), 0U);
    EXPECT_EQ(countOf(rows, TrashRowKind::recoveryPath), 1U);
}

TEST(TrashToolPresenterTests, IconKeysAndTheirCache) {
    // Keys lowercase the text after the last dot. A directory ending in .app maps to
    // "application", and other directories map to "directory". A plain file named .app keeps
    // "app", a name without a dot gives an empty key, and a leading-dot name uses the text after
    // the dot.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"Report.PDF", false, "pdf"},          {"a.pdf", false, "pdf"},
        {"Calcolatrice.APP", true, "application"}, {"Documenti", true, "directory"},
        {"archivio.tar.gz", false, "gz"},       {"LEGGIMI", false, ""},
        {"cartella.app", false, "app"},         {".DS_Store", false, "ds_store"},
    };
    for (const auto& [name, directory, key] : cases) {
        EXPECT_EQ(TrashTypeIconCache::key(QString::fromUtf8(name), directory).toStdString(), key) << name;
    }
    // The cache is shared, so the count is taken before and compared as a difference. Both names
    // reduce to the key "xyzq", so only the first call performs a lookup, and only if no earlier
    // call used that key. The second call returns the same icon, as the equal cacheKey values
    // show.
    TrashTypeIconCache& cache = TrashTypeIconCache::shared();
    const int before = cache.lookups();
    const QIcon first = cache.image(QStringLiteral("Zeta.XYZQ"), false);
    const QIcon second = cache.image(QStringLiteral("zeta-2.xyzq"), false);
    EXPECT_EQ(cache.lookups(), before + 1);  // the second row is served from the cache
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
}

}  // namespace
}  // namespace corvane::ui
