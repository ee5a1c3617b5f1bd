/*
 * Turns the trash tool's model state into the texts, symbols, enablement flags and row list that
 * the trash screen draws. TrashModelView::of gathers scalar values and the addresses of the
 * model's trash containers, so a view borrows the model's data rather than owning it. The static
 * presenter functions read that view together with the screen's own TrashToolViewState;
 * applyRevisionChange resets its page sizes and confirmation, and requestConfirmation sets them.
 * rows() flattens everything into row kinds that carry a source index and an entry or list index
 * instead of copies. User-facing text goes through L10n and sizes through ByteText.
 */
#include "Corvane/UI/Toolbox/TrashToolPresenter.h"

#include <algorithm>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

namespace {

// Prefixed to sizes whose measurement is partial, in both sourceSizeText and entrySizeText.
constexpr const char* kPartialSign = "≥ ";  // not looked up

// A missing map and a missing key both count as 0.
template <class Map, class Key>
int countIn(const Map* counts, const Key& key) {
    if (counts == nullptr) return 0;
    const auto found = counts->find(key);
    return found == counts->end() ? 0 : found->second;
}

}  // namespace

// Every pointer field points into the model's own containers, so the view stays valid only while
// those containers are not replaced.
TrashModelView TrashModelView::of(const AppModel& model) {
    TrashModelView view;
    view.report = &model.trashReport();
    view.needsRescan = model.trashNeedsRescan();
    view.isWorking = model.isWorking();
    view.selectedIDs = &model.selectedTrashIDs();
    view.selectedEntryCount = model.selectedTrashEntries().size();
    view.selectedBytes = model.selectedTrashBytes();
    view.selectableCount = model.trashSelectableCount();
    view.entriesBySource = &model.trashEntriesBySource();
    view.selectedCountsBySource = &model.selectedTrashCountsBySource();
    view.eligibleCountsBySource = &model.trashEligibleCountsBySource();
    view.hasLastResult = model.trashLastEmptyingResult().has_value();
    view.failedOutcomes = &model.trashFailedOutcomes();
    view.recoveryPaths = &model.trashRecoveryPaths();
    view.lastRemovedBytes = model.trashLastRemovedBytes();
    view.lastAttempted = &model.trashLastAttemptedEntries();
    return view;
}

// Codes with and without the trash prefix share a message, and any code not listed falls back to
// the rescan advice. This includes trashRescanRequired, which failureText passes for outcomes
// without an error.
std::string TrashToolPresenter::diagnosticText(std::string_view code) {
    const char* message = "Ripeti la lettura prima di riprovare.";
    if (code == "trashPermissionRequired" || code == "permissionRequired") {
        message = "macOS non consente l’accesso a questo elemento.";
    } else if (code == "trashRecoveryPending" || code == "recoveryPending") {
        message = "Sono presenti contenuti conservati per il recupero.";
    } else if (code == "trashScanLimit" || code == "scanLimit") {
        message = "La lettura ha raggiunto un limite. Ripeti il controllo.";
    } else if (code == "trashProtectedEntry") {
        message = "Elemento protetto: sola analisi.";
    } else if (code == "trashHardLinkedEntry") {
        message = "Elemento con collegamenti fisici: sola analisi.";
    } else if (code == "trashUnsupportedEntry") {
        message = "Tipo di elemento non supportato: sola analisi.";
    } else if (code == "trashCloudOnlyEntry" || code == "cloudOnly") {
        message = "Il contenuto non è disponibile interamente su questo Mac.";
    } else if (code == "changed") {
        message = "Un elemento è cambiato dopo la lettura.";
    }
    return L10n::tr(message);
}

std::string TrashToolPresenter::title() { return L10n::tr("Cestino"); }

std::string TrashToolPresenter::subtitle() { return L10n::tr("Cestino del Mac e dei dischi collegati"); }

// Without a selection only the permanent-deletion warning is returned. With one, the text is the
// count and allocated size, then a line of source names, then a blank line and the warning; for
// example, three ids from sources A and B give the plural count line and "Cestini: A, B".
std::string TrashToolPresenter::confirmationDetail(const std::optional<TrashConfirmationSelection>& selection) {
    const std::string warning = L10n::tr(
        "Questi elementi sono già nel Cestino. Saranno eliminati definitivamente e non potranno essere ripristinati dal "
        "Cestino. Verranno trattati soltanto gli elementi selezionati nell’ultima lettura; i nuovi arrivi resteranno al "
        "loro posto.");
    if (!selection) return warning;
    const std::string bytes = ByteText::format(selection->allocatedBytes);
    const std::string count = selection->ids.size() == 1
                                  ? L10n::format("1 elemento selezionato, {0} allocati.", bytes)
                                  : L10n::format("{0} elementi selezionati, {1} allocati.",
                                                 L10n::groupedInteger(static_cast<std::int64_t>(selection->ids.size())), bytes);
    std::string names;
    // Comma-joins the names, adding a separator before every name except the first.
    for (const auto& name : selection->sourceNames) names += (names.empty() ? "" : ", ") + name;
    return count + "\n" + L10n::format("Cestini: {0}", names) + "\n\n" + warning;
}

// Each visible list goes back to its first page on a model change. A pending emptying confirmation
// is dropped only while the model is idle, so it survives changes that arrive during work.
void TrashToolPresenter::applyRevisionChange(TrashToolViewState& state, bool isWorking) {
    state.visibleEntries = TrashToolViewState::entriesPage;
    state.visibleFailures = TrashToolViewState::failuresPage;
    state.visibleRecoveryPaths = TrashToolViewState::recoveryPathsPage;
    if (!isWorking) {
        state.confirmEmpty = false;
        state.pendingSelection.reset();
    }
}

// confirmEmpty follows whether a selection was passed, so nullopt both clears the stored selection
// and closes the confirmation.
void TrashToolPresenter::requestConfirmation(TrashToolViewState& state, std::optional<TrashConfirmationSelection> snapshot) {
    state.pendingSelection = std::move(snapshot);
    state.confirmEmpty = state.pendingSelection.has_value();
}

bool TrashToolPresenter::deleteButtonEnabled(const TrashModelView& model) {
    return model.selectedEntryCount > 0 && !model.isWorking && !model.needsRescan;
}

TrashSelectionBar TrashToolPresenter::selectionBar(const TrashModelView& model) {
    TrashSelectionBar bar;
    bar.count = model.selectedEntryCount == 1 ? L10n::tr("1 elemento selezionato")
                                              : L10n::format("{0} elementi selezionati", L10n::groupedInteger(static_cast<std::int64_t>(model.selectedEntryCount)));
    bar.size = ByteText::format(model.selectedBytes);
    // The title switches to the capped wording only when more entries are selectable than
    // AppModel::kMaximumTrashSelection.
    bar.selectAllTitle = L10n::tr(model.selectableCount > static_cast<int>(AppModel::kMaximumTrashSelection)
                                      ? "Seleziona fino a 10.000"
                                      : "Seleziona tutto");
    bar.selectAllEnabled = !model.isWorking && !model.needsRescan && model.selectableCount > 0;
    // A null selectedIDs pointer counts as nothing selected.
    bar.deselectEnabled = !model.isWorking && model.selectedIDs != nullptr && !model.selectedIDs->empty();
    return bar;
}

// With selected and eligible both 0, the first test wins and the empty circle shows.
std::string TrashToolPresenter::sourceCheckboxSymbol(int selected, int eligible) {
    if (selected == 0) return "circle";
    if (selected == eligible) return "checkmark.circle.fill";
    return "minus.circle.fill";
}

bool TrashToolPresenter::sourceCheckboxEnabled(const TrashModelView& model, int eligible) {
    return !model.isWorking && !model.needsRescan && eligible > 0;
}

// Partial measurements show their size after the marker, and unavailable ones show text instead of
// a size. The return after the switch covers a value outside the three enumerators.
std::string TrashToolPresenter::sourceSizeText(const TrashSource& source) {
    switch (source.measurementState) {
        case DiskMeasurementState::complete: return ByteText::format(source.size);
        case DiskMeasurementState::partial: return kPartialSign + ByteText::format(source.size);
        case DiskMeasurementState::unavailable: return L10n::tr("Non misurabile");
    }
    return ByteText::format(source.size);
}

// Only a count of exactly 1 takes the singular; 0 uses the plural form with the grouped number.
std::string TrashToolPresenter::sourceCountText(const TrashSource& source) {
    if (source.measurementState == DiskMeasurementState::unavailable) return L10n::tr("Conteggio non disponibile");
    if (source.entryCount == 1) return L10n::tr("1 elemento");
    return L10n::format("{0} elementi", L10n::groupedInteger(source.entryCount));
}

std::string TrashToolPresenter::sourceKindSymbol(TrashSource::Kind kind) {
    return kind == TrashSource::Kind::home ? "desktopcomputer" : "externaldrive";
}

// A complete measurement with no entries reads as an empty trash; partial or unavailable
// measurements read as inaccessible content.
std::string TrashToolPresenter::sourceEmptyText(const TrashSource& source) {
    return L10n::tr(source.measurementState == DiskMeasurementState::complete
                        ? "Il Cestino è vuoto."
                        : "Il contenuto di questo Cestino non è accessibile.");
}

std::string TrashToolPresenter::entrySizeText(const TrashEntry& entry) {
    switch (entry.measurementState) {
        case DiskMeasurementState::complete: return ByteText::format(entry.size);
        case DiskMeasurementState::partial: return kPartialSign + ByteText::format(entry.size);
        case DiskMeasurementState::unavailable: return L10n::tr("Non misurabile");
    }
    return ByteText::format(entry.size);
}

// An entry that cannot be emptied shows a lock whatever its selection state.
std::string TrashToolPresenter::entryCheckboxSymbol(const TrashEntry& entry, bool selected) {
    if (!entry.canEmpty) return "lock.fill";
    return selected ? "checkmark.circle.fill" : "circle";
}

// Both the entry and its source must allow emptying, so a source that cannot be emptied locks all
// its entries.
bool TrashToolPresenter::entryCanToggle(const TrashEntry& entry, const TrashSource& source, const TrashModelView& model) {
    return entry.canEmpty && source.canEmpty && !model.needsRescan && !model.isWorking;
}

// Recovery paths alone are enough to show the receipt, even when no emptying result exists.
bool TrashToolPresenter::showsReceipt(const TrashModelView& model) {
    return model.hasLastResult || (model.recoveryPaths != nullptr && !model.recoveryPaths->empty());
}

std::string TrashToolPresenter::receiptSizeText(std::int64_t removedBytes) {
    return L10n::format("Dimensione degli elementi eliminati: {0}", ByteText::format(removedBytes));
}

std::string TrashToolPresenter::failureCountText(std::size_t failures) {
    return L10n::format("{0} elementi non completati", failures);
}

// The entry's name from the attempted map labels the failure when its id is found; otherwise the
// raw id is shown.
std::string TrashToolPresenter::failureText(const TrashEmptyingOutcome& outcome,
                                            const std::map<std::string, TrashEntry>& attempted) {
    const auto entry = attempted.find(outcome.id);
    const std::string label = entry != attempted.end() ? entry->second.name : outcome.id;
    return label + ": " + diagnosticText(outcome.error.value_or("trashRescanRequired"));
}

// Row order is: the rescan and partial notices, then for each source its header, its diagnostic
// (plus a full-disk-access row for a permission diagnostic), and its entries or an empty row. A
// no-sources row and the receipt section come last.
std::vector<TrashRow> TrashToolPresenter::rows(const TrashModelView& model, const TrashToolViewState& state) {
    std::vector<TrashRow> rows;
    // With no report object, or an empty one, the list is empty, with no notices and no receipt.
    if (model.report == nullptr || !*model.report) return rows;
    const TrashScanReport& report = **model.report;
    if (model.needsRescan) rows.push_back({TrashRowKind::rescanNotice});
    if (report.isPartial) rows.push_back({TrashRowKind::partialNotice});
    static const std::vector<std::size_t> none;
    // A negative page size is clamped to 0; a non-empty source then shows no entry rows, only
    // moreEntries.
    const std::size_t page = static_cast<std::size_t>(std::max(state.visibleEntries, 0));
    for (std::size_t source = 0; source < report.sources.size(); ++source) {
        const TrashSource& record = report.sources[source];
        rows.push_back({TrashRowKind::sourceHeader, source});
        if (record.diagnostic) {
            rows.push_back({TrashRowKind::sourceDiagnostic, source});
            if (*record.diagnostic == "trashPermissionRequired") rows.push_back({TrashRowKind::fullDiskAccess, source});
        }
        // A source missing from entriesBySource, or a null map, is treated like a source with no
        // entries.
        const std::vector<std::size_t>* entries = &none;
        if (model.entriesBySource != nullptr) {
            if (const auto found = model.entriesBySource->find(record.id); found != model.entriesBySource->end()) {
                entries = &found->second;
            }
        }
        if (entries->empty()) {
            rows.push_back({TrashRowKind::sourceEmpty, source});
            continue;
        }
        // Entry rows store the index from the source's list. For example, a page of 50 over 120
        // entries gives 50 entry rows and one moreEntries row.
        const std::size_t shown = std::min(page, entries->size());
        for (std::size_t index = 0; index < shown; ++index) rows.push_back({TrashRowKind::entry, source, (*entries)[index]});
        if (entries->size() > page) rows.push_back({TrashRowKind::moreEntries, source});
    }
    if (report.sources.empty()) rows.push_back({TrashRowKind::noSources});

    if (showsReceipt(model)) {
        if (model.hasLastResult) {
            rows.push_back({TrashRowKind::receiptSize});
            const std::size_t failures = model.failedOutcomes != nullptr ? model.failedOutcomes->size() : 0;
            if (failures > 0) {
                rows.push_back({TrashRowKind::receiptFailureCount});
                const std::size_t shown = std::min(failures, static_cast<std::size_t>(std::max(state.visibleFailures, 0)));
                // Failure rows carry source 0 and an index into failedOutcomes; recovery path rows
                // below follow the same pattern with recoveryPaths.
                for (std::size_t index = 0; index < shown; ++index) rows.push_back({TrashRowKind::receiptFailure, 0, index});
                if (failures > shown) rows.push_back({TrashRowKind::moreFailures});
            }
        }
        const std::size_t paths = model.recoveryPaths != nullptr ? model.recoveryPaths->size() : 0;
        if (paths > 0) {
            rows.push_back({TrashRowKind::recoveryHeading});
            // As with failures, a negative page size shows no path rows, only the
            // moreRecoveryPaths row.
            const std::size_t shown = std::min(paths, static_cast<std::size_t>(std::max(state.visibleRecoveryPaths, 0)));
            for (std::size_t index = 0; index < shown; ++index) rows.push_back({TrashRowKind::recoveryPath, 0, index});
            if (paths > shown) rows.push_back({TrashRowKind::moreRecoveryPaths});
        }
    }
    return rows;
}

}  // namespace corvane::ui
