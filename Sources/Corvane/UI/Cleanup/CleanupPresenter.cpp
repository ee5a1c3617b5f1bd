/*
 * Builds every text, symbol, tint and flag that the cleanup screen shows from the scan model's
 * items, the selection set and the presentation snapshot, and computes the selection edits the
 * screen applies. CleanupModelView reads the model's values in one place, and
 * CleanupSelectionFacts condenses a selection into one pass of flags. The dialog texts, the
 * primary action and the estimate then read those flags instead of walking the items again.
 * CleanupVisibleIndex keeps the sorted, de-duplicated ids of the removable visible items, so the
 * select-all test and the select-all merge each run in one linear walk. The CleanupPresenter
 * functions take their inputs as arguments and return new values; the selection edits return a
 * changed copy of the set.
 */
#include "Corvane/UI/Cleanup/CleanupPresenter.h"

#include <algorithm>
#include <unordered_set>


#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Shell/RemovalDetails.h"

namespace corvane::ui {

namespace {

using Level = RemovalGuidance::Level;

// Every user-visible string goes through L10n::tr, and the Italian text itself is the lookup key,
// so each constant below is both the key and the text.
std::string tr(std::string_view key) { return L10n::tr(key); }

// A count as every count is shown: with the language's grouping.
std::string count(std::size_t value) { return L10n::groupedInteger(static_cast<std::int64_t>(value)); }

// Goes in front of a size that is only a lower bound, meaning the measurement was partial. Unlike
// the sentences below, it is prepended as it stands.
constexpr const char* kLessThanOrEqualPrefix = "\u2265 ";  // "≥ ", never looked up
// Key shown in place of any byte figure when a measurement is unavailable; the byte count is then
// ignored.
constexpr const char* kNotMeasurable = "Non misurabile";

// Confirmation sentence added by removalConfirmationDetail whenever the selection contains
// universal binaries.
constexpr const char* kUniversalSentence =
    "Le app selezionate devono restare chiuse. Verranno rimosse soltanto le architetture non necessarie, "
    "conservando il codice compatibile e la firma dello sviluppatore. Corvane verifica la firma prima e dopo, "
    "senza rifirmare le app, e ripristina i file se la verifica fallisce. I dati delle app non vengono rimossi.";
// Added when an administrator item of the systemCaches category is selected.
constexpr const char* kSystemCachesSentence =
    "I contenuti delle cache di sistema selezionate saranno eliminati definitivamente tramite helper. Le cartelle "
    "principali saranno conservate. Le cache possono essere ricreate da macOS. Gli altri elementi seguono la "
    "modalità indicata nell’elenco.";
// Added when an administrator item of the systemLogs category is selected.
constexpr const char* kSystemLogsSentence =
    "I file di log selezionati saranno svuotati e gli archivi eliminati definitivamente tramite helper, senza "
    "passare dal Cestino. Le cartelle principali, i permessi e i file ASL correnti saranno conservati.";
// Used both alone and as the other-items sentence when a simulator runtime is selected; it takes
// precedence over the Trash sentences.
constexpr const char* kSimulatorSentence =
    "I runtime del simulatore saranno disinstallati definitivamente tramite Xcode e non passeranno dal Cestino. "
    "Gli altri elementi potranno essere recuperati dal Cestino finché non lo svuoti.";
// Used when items already in the Trash are selected and no simulator runtime is.
constexpr const char* kTrashSentence =
    "Gli elementi già nel Cestino saranno eliminati definitivamente; gli altri verranno spostati nel Cestino.";
// The other-items sentence when neither runtimes nor Trash items are selected beside universal
// binaries.
constexpr const char* kOthersToTrashSentence = "Gli altri elementi verranno spostati nel Cestino.";
// The single sentence of a selection that only moves items to the Trash.
constexpr const char* kRecoverableSentence = "Potrai recuperarli dal Cestino finché non lo svuoti.";
// Appended after the removal sentences whenever language files are selected, whatever else is
// selected.
constexpr const char* kLanguageSentence =
    "Le app interessate devono restare chiuse. Corvane verifica la firma prima e dopo la rimozione delle lingue e "
    "ripristina le risorse se la verifica fallisce.";
// Appended last when any selected item's guidance level is not disposable.
constexpr const char* kReviewWarning =
    "Hai selezionato elementi da verificare o da conservare. La rimozione può far perdere dati, impostazioni o "
    "funzioni: controlla i dettagli prima di procedere.";

// Removal-method key in the details of a cache group that has removable items.
constexpr const char* kMoveToTrashKey = "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.";
// Removal-method key of a cache group without removable items, and the note of a non-removable row
// that has a size or an incomplete measurement.
constexpr const char* kAnalysisOnlyKey = "Solo analisi";
// Extra explanation in the details of a cache group that isManualCacheGroup reports as manual.
constexpr const char* kManualCacheExplanation =
    "Questa cache richiede una scelta manuale perché si trova in un container o nella cartella temporanea "
    "dell’utente. Il contenuto è generalmente ricreabile, ma la rimozione può richiedere nuove analisi o download.";
// This and the next constants form the guidance that cacheGroupGuidance builds for groups with
// removable items.
constexpr const char* kCacheDescription = "File temporanei usati dalle app per caricare più velocemente i contenuti.";
constexpr const char* kCacheImpact =
    "Le cache possono essere ricreate o scaricate di nuovo. Il primo avvio può essere più lento.";
constexpr const char* kCacheAdvice =
    "Chiudi l’app prima della pulizia. Conserva la cache se ti serve lavorare offline.";
// Replaces the cache advice when the group's measurement is not complete, and goes with the review
// level.
constexpr const char* kIncompleteAdvice = "L’analisi è incompleta. Ripeti la scansione prima di decidere.";

// Formats a byte count together with how far it was measured. A complete measurement gives the
// plain size, and a partial one gives the lower-bound prefix followed by the size. An unavailable
// one gives the localised "Non misurabile" and drops the bytes. keepsDigits switches to
// ByteText::formatKeepingDigits in the current language, which selectionSizeText uses for the
// selection total.
std::string sizeWithState(std::int64_t bytes, DiskMeasurementState state, bool keepsDigits = false) {
    const std::string size =
        keepsDigits ? ByteText::formatKeepingDigits(bytes, L10n::language()) : ByteText::format(bytes);
    switch (state) {
        case DiskMeasurementState::complete: return size;
        case DiskMeasurementState::partial: return kLessThanOrEqualPrefix + size;
        case DiskMeasurementState::unavailable: return tr(kNotMeasurable);
    }
    // Reached only for a state value outside the three enumerators; it then shows the plain size.
    return size;
}

// Accessibility value of every expand button, so cache groups, language groups and the read-only
// toggle all read the same words.
std::string expansionValue(bool expanded) { return tr(expanded ? "Espanso" : "Compresso"); }

// Separates sentences with a blank line: {"A", "B"} gives "A\n\nB". An empty vector gives an empty
// string. A leading empty sentence adds no separator, because the text is still empty when the
// next one comes.
std::string joinSentences(const std::vector<std::string>& sentences) {
    std::string text;
    for (const auto& sentence : sentences) {
        if (!text.empty()) text += "\n\n";
        text += sentence;
    }
    return text;
}

}  // namespace

// ---- CleanupModelView ----

CleanupModelView CleanupModelView::of(const AppModel& model) {
    // The model is expected to have a privileged helper: it is dereferenced without a check, and
    // its state and needs-update flag are read here.
    const auto& helper = *model.privilegedHelper();
    // The last field only records whether any privileged log records exist, and systemLogHint
    // relies on that flag.
    return CleanupModelView{model.cleanupItems(),
                            model.selectedCleanupIDs(),
                            model.selectedCleanupItems(),
                            model.selectedCleanupMeasurement(),
                            model.cleanupReport(),
                            model.cleanupPresentation(),
                            helper.state(),
                            helper.needsUpdate(),
                            model.isWorking(),
                            !model.privilegedLogRecords().empty()};
}

// ---- CleanupSelectionFacts ----

namespace {

// A template, so that one walk serves both a vector of items and a CleanupRowList. Each only needs
// size() and iteration that yields CleanupItem references.
template <class Rows>
CleanupSelectionFacts selectionFactsOf(const Rows& selected) {
    CleanupSelectionFacts facts;
    // The count includes every selected entry, universal or not, and primaryAction compares it
    // with universalCount to tell an all-universal selection.
    facts.count = selected.size();
    for (const CleanupItem& item : selected) {
        const bool universal = item.category == CleanupCategory::universalBinaries;
        if (universal) {
            ++facts.universalCount;
            // Negative sizes count as zero, so they can never lower the estimate.
            const std::int64_t size = std::max<std::int64_t>(item.size, 0);
            // A saturating add that stops at INT64_MAX. For example, with universalBytes at
            // INT64_MAX − 5 and a size of 10, the sum would overflow, so it becomes INT64_MAX.
            facts.universalBytes = size > INT64_MAX - facts.universalBytes ? INT64_MAX : facts.universalBytes + size;
        }
        // An administrator item sets only administrator flags, even when it is universal. others
        // is set only for items that are neither administrator items nor universal binaries, so a
        // non-administrator universal app sets neither.
        if (item.requiresAdministratorRemoval) {
            facts.administrator = true;
            if (item.category == CleanupCategory::systemCaches) facts.administratorSystemCaches = true;
            if (item.category == CleanupCategory::systemLogs) facts.administratorSystemLogs = true;
        } else if (!universal) {
            facts.others = true;
        }
        // A simulator runtime counts only inside the developer category, unlike
        // containsSimulatorRuntime, which checks any category.
        if (item.category == CleanupCategory::developer && item.isSimulatorRuntime()) facts.simulatorRuntime = true;
        if (item.category == CleanupCategory::trash) facts.trash = true;
        if (item.category == CleanupCategory::languageFiles) facts.languageFiles = true;
    }
    return facts;
}

}  // namespace

// Both overloads share the template, so the facts are the same whichever list form the caller
// holds.
CleanupSelectionFacts CleanupSelectionFacts::of(const std::vector<CleanupItem>& selected) {
    return selectionFactsOf(selected);
}

CleanupSelectionFacts CleanupSelectionFacts::of(const CleanupRowList& selected) { return selectionFactsOf(selected); }

// ---- CleanupVisibleIndex ----

CleanupVisibleIndex::CleanupVisibleIndex(const CleanupRowList& visible, bool hasCurrentHelper,
                                         const CleanupScreenState& state)
    : area_(state.selectedArea),
      filter_(state.routineFilter),
      areaRemovable_(CleanupPresenter::areaRemovableItems(visible, hasCurrentHelper)),
      hasIncompleteMeasurement_(CleanupPresenter::showsPartialMeasurement(visible)) {
    // Collects the ids of the removable visible items, then sorts them and drops duplicates. The
    // sorted order lets allAreaItemsSelected and selectingAll walk them beside a std::set in one
    // pass.
    sortedAreaIDs_.reserve(areaRemovable_.size());
    for (const CleanupItem* item : areaRemovable_) sortedAreaIDs_.push_back(item->id());
    std::sort(sortedAreaIDs_.begin(), sortedAreaIDs_.end());
    // Without removing duplicates, a repeated id would make the walk in allAreaItemsSelected fail,
    // because the first copy has already used up the matching selected id.
    sortedAreaIDs_.erase(std::unique(sortedAreaIDs_.begin(), sortedAreaIDs_.end()), sortedAreaIDs_.end());
}

// An area with no removable items never counts as all selected. A selection smaller than the area
// cannot contain it, so both cases return before the walk.
bool CleanupVisibleIndex::allAreaItemsSelected(const std::set<std::string>& selectedIDs) const {
    if (sortedAreaIDs_.empty() || selectedIDs.size() < sortedAreaIDs_.size()) return false;
    // Both sequences are in byte order: one walk decides.
    auto selected = selectedIDs.begin();
    // For example, take area {a, c} and selection {a, b, c}. a matches and the walk moves on to b.
    // b is less than c, so it skips to c, which matches, and the result is true. With the
    // selection {a, b}, the skip runs off the end, so the result is false.
    for (const std::string_view id : sortedAreaIDs_) {
        while (selected != selectedIDs.end() && std::string_view(*selected) < id) ++selected;
        if (selected == selectedIDs.end() || std::string_view(*selected) != id) return false;
        ++selected;
    }
    return true;
}

// In the routine area, listing depends on the routine filter. Every other area lists exactly the
// categories that belong to it.
bool CleanupVisibleIndex::lists(CleanupCategory category) const noexcept {
    if (area_ == CleanupArea::routine) return routineFilterAdmits(filter_, category);
    return cleanupArea(category) == area_;
}

// Counts selected items whose category the current area or filter does not list. This goes by
// category, not by the visible rows.
int CleanupVisibleIndex::selectedOutsideFilter(const std::vector<CleanupItem>& selectedItems) const {
    return static_cast<int>(std::count_if(selectedItems.begin(), selectedItems.end(),
                                          [&](const CleanupItem& item) { return !lists(item.category); }));
}

// The same count for a CleanupRowList selection.
int CleanupVisibleIndex::selectedOutsideFilter(const CleanupRowList& selectedItems) const {
    return static_cast<int>(std::count_if(selectedItems.begin(), selectedItems.end(),
                                          [&](const CleanupItem& item) { return !lists(item.category); }));
}

// Removes the area's ids from the selection when allSelected is true, and adds them otherwise. It
// merges the set, which iterates in byte order, with the sorted ids.
std::set<std::string> CleanupVisibleIndex::selectingAll(const std::set<std::string>& selection,
                                                        bool allSelected) const {
    // A merge of two sorted sequences, each new node placed at the end: linear, not n log n.
    std::set<std::string> result;
    auto listed = sortedAreaIDs_.begin();
    // For example, take selection {b, d} and area {a, b, c}. When adding, a and c are emitted
    // before the ids that follow them, and the result is {a, b, c, d}. When removing, a and c are
    // skipped and b is dropped as listed, leaving {d}.
    for (const std::string& id : selection) {
        while (listed != sortedAreaIDs_.end() && *listed < std::string_view(id)) {
            // Ids are produced in ascending order, so a hint at the end puts each one in place
            // without a search.
            if (!allSelected) result.emplace_hint(result.end(), *listed);
            ++listed;
        }
        const bool isListed = listed != sortedAreaIDs_.end() && *listed == std::string_view(id);
        if (isListed) ++listed;
        // A selected id survives unless this is a removal and the id belongs to the area.
        if (!(allSelected && isListed)) result.emplace_hint(result.end(), id);
    }
    // Area ids that sort after the last selected id are still added when selecting, and are simply
    // never emitted when removing.
    if (!allSelected) {
        for (; listed != sortedAreaIDs_.end(); ++listed) result.emplace_hint(result.end(), *listed);
    }
    return result;
}

// ---- Areas and skeleton ----

const CleanupAreaPresentation& CleanupPresenter::area(CleanupArea area) {
    // Function-local statics built on first use; their title and detail are keys that areaTitle
    // and areaDetail pass through tr.
    static const CleanupAreaPresentation routine{
        "Pulizia ordinaria", "Cache, lingue delle app, log, diagnostica, Cestino e temporanei IA.", "sparkles",
        corvane::CorvaneTheme::mint};
    static const CleanupAreaPresentation developer{
        "Sviluppo e Xcode", "Runtime iOS, DerivedData, DeviceSupport e cache dei simulatori.", "hammer.fill",
        corvane::CorvaneTheme::ice};
    static const CleanupAreaPresentation installers{
        "Installer", "Immagini disco e pacchetti cercati in una cartella che scegli.", "arrow.down.app.fill",
        corvane::CorvaneTheme::amber};
    static const CleanupAreaPresentation applications{
        "Binari universali",
        "Rimuovi il codice per altre architetture dalle app compatibili. Le dimensioni sono una stima.", "cpu.fill",
        corvane::CorvaneTheme::violet};
    switch (area) {
        case CleanupArea::routine: return routine;
        case CleanupArea::developer: return developer;
        case CleanupArea::installers: return installers;
        case CleanupArea::applications: return applications;
    }
    // Fallback for a value outside the enum: it shows the routine area.
    return routine;
}

std::string CleanupPresenter::areaTitle(CleanupArea value) { return tr(area(value).title); }
std::string CleanupPresenter::areaDetail(CleanupArea value) { return tr(area(value).detail); }
std::string CleanupPresenter::title() { return tr("Recupero spazio"); }

// The empty-list subtitle asks for a measurement first; otherwise it points to the guidance and
// the details.
std::string CleanupPresenter::subtitle(bool itemsEmpty) {
    return tr(itemsEmpty ? "Misura prima di decidere cosa rimuovere."
                         : "Controlla il consiglio e apri Dettagli prima di scegliere cosa rimuovere.");
}

std::optional<CleanupReadout> CleanupPresenter::readout(const std::optional<CleanupScanResult>& report,
                                                        bool earlierList, bool helperReadsStopped,
                                                        bool helperPartUnread) {
    // With no report there is no readout at all, and the screen shows nothing in its place.
    if (!report) return std::nullopt;
    CleanupReadout readout;
    // A report is complete only when no path was inaccessible and its summary measurement is
    // complete.
    const bool complete =
        report->inaccessiblePaths <= 0 && report->measurementSummary.state == DiskMeasurementState::complete;
    // The state line is chosen in priority order. An interrupted rescan showing the earlier list
    // comes first. Next come stopped helper reads and then an unread administrator part. Only
    // after these does it fall back to completed or partial.
    if (earlierList) {
        readout.state = tr("Nuova analisi interrotta: elenco dell’analisi precedente");
    } else if (helperReadsStopped) {
        readout.state = tr("Analisi interrotta: parte amministrativa non letta");
    } else if (helperPartUnread) {
        readout.state = tr("Analisi parziale: parte amministrativa non letta");
    } else {
        readout.state = tr(complete ? "Analisi completata" : "Analisi parziale");
    }
    // The size line counts the measured paths, grouped, and the elapsed seconds, formatted in the
    // current language.
    readout.size = L10n::format("{0} percorsi in {1} s", L10n::groupedInteger(report->measuredPaths),
                                L10n::decimal(report->elapsed, L10n::language()));
    return readout;
}

// ---- Selection predicates ----

const CleanupCollectionSnapshot& CleanupPresenter::visibleCollection(const CleanupPresentationSnapshot& presentation,
                                                                     const CleanupScreenState& state) {
    // The routine area shows the collection of its current filter, and every other area its own
    // collection. The reference points into the snapshot, so the snapshot must outlive its use.
    if (state.selectedArea == CleanupArea::routine) return presentation.routineFilter(state.routineFilter);
    return presentation.area(state.selectedArea);
}

std::vector<const CleanupItem*> CleanupPresenter::areaRemovableItems(const CleanupRowList& visible,
                                                                     bool hasCurrentHelper) {
    // Reserves for the worst case, in which every visible item is removable. It returns pointers
    // into the visible list, so that list must stay alive.
    std::vector<const CleanupItem*> removable;
    removable.reserve(visible.size());
    for (const CleanupItem* item : visible.pointers()) {
        if (!item->isRemovable) continue;
        // Without a current helper, universal binaries cannot be selected, as in estimateRow.
        // Leaving them out here keeps select-all from picking rows the user could not toggle.
        if (item->category == CleanupCategory::universalBinaries && !hasCurrentHelper) continue;
        removable.push_back(item);
    }
    return removable;
}

bool CleanupPresenter::allAreaItemsSelected(const std::vector<const CleanupItem*>& areaRemovable,
                                            const std::set<std::string>& selectedIDs) {
    // An empty area is never all selected, matching CleanupVisibleIndex, so the select-all title
    // reads "Seleziona" there.
    if (areaRemovable.empty()) return false;
    return std::all_of(areaRemovable.begin(), areaRemovable.end(),
                       [&](const CleanupItem* item) { return selectedIDs.contains(item->id()); });
}

int CleanupPresenter::selectedOutsideFilter(const std::vector<CleanupItem>& selectedItems,
                                            const CleanupRowList& visible) {
    // Unlike the index version, this counts by id membership in the visible rows, not by category.
    // The hash set holds views into the visible items and lives only for this call.
    std::unordered_set<std::string_view> ids;
    ids.reserve(visible.size());
    for (const auto& item : visible) ids.insert(item.id());
    return static_cast<int>(std::count_if(selectedItems.begin(), selectedItems.end(),
                                          [&](const CleanupItem& item) { return !ids.contains(item.id()); }));
}

// Returns copies of the universal items in selection order.
std::vector<CleanupItem> CleanupPresenter::selectedUniversalItems(const std::vector<CleanupItem>& selected) {
    std::vector<CleanupItem> universal;
    for (const auto& item : selected) {
        if (item.category == CleanupCategory::universalBinaries) universal.push_back(item);
    }
    return universal;
}

bool CleanupPresenter::containsUniversal(const std::vector<CleanupItem>& selected) {
    return std::any_of(selected.begin(), selected.end(),
                       [](const CleanupItem& item) { return item.category == CleanupCategory::universalBinaries; });
}

// Checks isSimulatorRuntime in every category, whereas CleanupSelectionFacts counts runtimes only
// in the developer category.
bool CleanupPresenter::containsSimulatorRuntime(const std::vector<CleanupItem>& selected) {
    return std::any_of(selected.begin(), selected.end(), [](const CleanupItem& item) { return item.isSimulatorRuntime(); });
}

bool CleanupPresenter::containsTrash(const std::vector<CleanupItem>& selected) {
    return std::any_of(selected.begin(), selected.end(),
                       [](const CleanupItem& item) { return item.category == CleanupCategory::trash; });
}

bool CleanupPresenter::containsAdministratorItem(const std::vector<CleanupItem>& selected) {
    return std::any_of(selected.begin(), selected.end(),
                       [](const CleanupItem& item) { return item.requiresAdministratorRemoval; });
}

// ---- Change handlers ----

void CleanupPresenter::applyRevisionChange(CleanupScreenState& state, const CleanupPresentationSnapshot& presentation) {
    // A new snapshot resets the row limit to one page. If the current area is now empty, the
    // screen moves to the first non-empty area in kAllCleanupAreas order. If every area is empty,
    // the area stays as it was.
    state.visibleRowLimit = CleanupScreenState::rowPage;
    if (!presentation.area(state.selectedArea).items.empty()) return;
    for (const CleanupArea candidate : kAllCleanupAreas) {
        if (!presentation.area(candidate).items.empty()) {
            state.selectedArea = candidate;
            return;
        }
    }
}

// ---- Dialogs ----

CleanupDialogTexts CleanupPresenter::removalConfirmation(const std::vector<CleanupItem>& selected) {
    // The title follows a priority order. Universal binaries come first, then runtimes or
    // administrator items, then items already in the Trash. A plain move to the Trash comes last.
    const CleanupSelectionFacts facts = CleanupSelectionFacts::of(selected);
    CleanupDialogTexts texts;
    if (facts.universal()) {
        texts.title = tr("Rimuovere le altre architetture dalle app selezionate?");
    } else if (facts.simulatorRuntime || facts.administrator) {
        texts.title = tr("Rimuovere gli elementi selezionati?");
    } else if (facts.trash) {
        texts.title = tr("Eliminare definitivamente gli elementi selezionati?");
    } else {
        texts.title = tr("Spostare gli elementi selezionati nel Cestino?");
    }
    // Any permanent removal gets the deletesForGood role and the "Rimuovi" button. Only a
    // selection that just moves items to the Trash keeps the destructive role. For example, a
    // Trash item plus a user cache gives "Eliminare definitivamente…" with "Rimuovi".
    const bool removes = facts.simulatorRuntime || facts.trash || facts.administrator || facts.universal();
    texts.confirmTitle = tr(removes ? "Rimuovi" : "Sposta nel Cestino");
    texts.confirmRole = removes ? AlertButton::Role::deletesForGood : AlertButton::Role::destructive;
    texts.cancelTitle = tr("Annulla");
    texts.message = removalConfirmationDetail(selected);
    return texts;
}

std::string CleanupPresenter::removalConfirmationDetail(const std::vector<CleanupItem>& selected) {
    const CleanupSelectionFacts facts = CleanupSelectionFacts::of(selected);
    // The sentence about the items that are neither administrator items nor applications.
    const auto otherItemsSentence = [&]() -> std::string {
        if (facts.simulatorRuntime) return tr(kSimulatorSentence);
        if (facts.trash) return tr(kTrashSentence);
        return tr(kOthersToTrashSentence);
    };

    std::vector<std::string> sentences;
    // With administrator items or universal binaries, the sentences about system caches, system
    // logs and architectures come first, each added only when it applies. At most one other-items
    // sentence follows.
    if (facts.administrator || facts.universal()) {
        if (facts.administratorSystemCaches) sentences.push_back(tr(kSystemCachesSentence));
        if (facts.administratorSystemLogs) sentences.push_back(tr(kSystemLogsSentence));
        if (facts.universal()) sentences.push_back(tr(kUniversalSentence));
        // Beside universal binaries, the other-items sentence is added only when plain items are
        // also selected. For example, universal apps plus a user cache add "Gli altri elementi
        // verranno spostati nel Cestino."
        if (facts.universal() && facts.others) {
            sentences.push_back(otherItemsSentence());
        } else if (!facts.universal() && (facts.simulatorRuntime || facts.trash)) {
            // Items deleted for good (runtimes, items already in the Trash) beside administrator
            // items: the message must still say that they do not pass through the Trash.
            sentences.push_back(otherItemsSentence());
        }
    } else if (facts.simulatorRuntime) {
        sentences.push_back(tr(kSimulatorSentence));
    } else if (facts.trash) {
        sentences.push_back(tr(kTrashSentence));
    } else {
        sentences.push_back(tr(kRecoverableSentence));
    }

    // Added after whichever branch ran, so a language-only selection reads the recoverable
    // sentence followed by the language sentence.
    if (facts.languageFiles) sentences.push_back(tr(kLanguageSentence));
    // The first item whose advice is not "generally removable" settles it.
    if (std::any_of(selected.begin(), selected.end(), [](const CleanupItem& item) {
            return RemovalGuidance::cleanup(item).level != Level::disposable;
        })) {
        sentences.push_back(tr(kReviewWarning));
    }
    return joinSentences(sentences);
}

// Only reads sizes, so the confirm button keeps the normal role.
CleanupDialogTexts CleanupPresenter::protectedMeasurementConfirmation() {
    CleanupDialogTexts texts;
    texts.title = tr("Misurare le cache protette?");
    texts.confirmTitle = tr("Autorizza la lettura");
    texts.confirmRole = AlertButton::Role::normal;
    texts.cancelTitle = tr("Annulla");
    texts.message = tr(
        "Verranno misurate solo le due cache di sistema indicate. macOS richiederà l’autorizzazione amministratore. "
        "Nessun file verrà modificato o rimosso.");
    return texts;
}

// ---- Summaries, rail and footer ----

std::string CleanupPresenter::measurementText(const CleanupMeasurementSummary& summary) {
    // Uses the plain byte format; selectionSizeText is the variant that keeps digits for the
    // selection total.
    return sizeWithState(summary.knownBytes, summary.state);
}

std::string CleanupPresenter::selectionSizeText(const CleanupMeasurementSummary& summary) {
    return sizeWithState(summary.knownBytes, summary.state, true);
}

std::string CleanupPresenter::groupedCount(std::int64_t value, const std::string& language) {
    return L10n::groupedInteger(value, language);
}

// The cases are checked in order. An empty installers area always invites picking a folder, even
// after a scan. Any other empty area without a report says it is yet to be analysed.
std::string CleanupPresenter::areaSummary(CleanupArea area, const CleanupCollectionSnapshot& collection,
                                          bool hasReport) {
    const std::size_t n = collection.items.size();
    // Installers are only looked for in a folder the user picks: the general scan finds none,
    // so an empty area says where they are found rather than "0".
    if (n == 0 && area == CleanupArea::installers) return tr("Cerca in una cartella scelta");
    if (n == 0 && !hasReport) return tr("Da analizzare");
    const std::string language = L10n::language();
    // Applications show the estimated total bytes with no measurement state, so an empty
    // applications area after a scan reads "0 app, stima" followed by the formatted total.
    if (area == CleanupArea::applications) {
        const std::string estimate = ByteText::format(collection.totalBytes);
        if (n == 1) return L10n::format("1 app, stima {0}", estimate);
        return L10n::format("{0} app, stima {1}", groupedCount(static_cast<std::int64_t>(n), language), estimate);
    }
    // The other areas show the measured size with its state, such as the lower-bound prefix for a
    // partial measurement.
    const std::string measurement = measurementText(collection.measurement);
    if (n == 1) return L10n::format("1 elemento, {0}", measurement);
    return L10n::format("{0} elementi, {1}", groupedCount(static_cast<std::int64_t>(n), language), measurement);
}

// Zero and one have their own sentences; larger counts use the grouped number.
std::string CleanupPresenter::selectionCount(std::size_t value) {
    if (value == 0) return tr("Nessun elemento selezionato");
    if (value == 1) return tr("1 elemento selezionato");
    return tr(count(value) + " elementi selezionati");
}

std::string CleanupPresenter::selectionHint(std::size_t value) {
    return tr(value == 0 ? "Scegli dall’elenco cosa vuoi spostare nel Cestino."
                         : "Questi elementi resteranno al loro posto fino alla conferma.");
}

std::string CleanupPresenter::readoutLabel() { return tr("Spazio allocato"); }

// No button appears without a report or when every path could be read.
std::optional<std::string> CleanupPresenter::inaccessibleButton(const std::optional<CleanupScanResult>& report) {
    if (!report || report->inaccessiblePaths <= 0) return std::nullopt;
    return L10n::format("{0} non accessibili", L10n::groupedInteger(report->inaccessiblePaths));
}

// Lists up to eight rows that were not fully measured, each with its shown path and whether it was
// read in part or not at all. The rest are folded into one "e altri N" line.
std::string CleanupPresenter::inaccessibleDetail(const CleanupScanResult& report, bool fullDiskAccessExists) {
    constexpr std::size_t kShown = 8;
    std::vector<std::string> lines;
    std::size_t named = 0;
    std::size_t more = 0;
    for (const CleanupItem& row : report.items) {
        if (row.measurementState == DiskMeasurementState::complete) continue;
        ++named;
        if (lines.size() < kShown) {
            const char* how = row.measurementState == DiskMeasurementState::partial ? "letto in parte" : "non letto";
            lines.push_back(MacRoot::current().shownPath(row.path) + " · " + tr(how));
        } else {
            ++more;
        }
    }
    std::string text;
    if (!lines.empty()) {
        text = tr("Non letti per intero:") + "\n";
        for (const std::string& line : lines) text += line + "\n";
        if (more > 0) text += L10n::format("e altri {0}", static_cast<std::int64_t>(more)) + "\n";
    }
    // Counts every incomplete row, listed or not, so the closing line counts only paths that no
    // row or unread part accounts for.
    std::int64_t told = static_cast<std::int64_t>(named);
    // Each unread part is formatted through its own key with its count, followed by its shown path
    // when it has one.
    for (const CleanupScanResult::UnreadPart& part : report.unreadParts) {
        text += L10n::format(part.key, static_cast<std::int64_t>(part.count));
        if (!part.path.empty()) text += " " + MacRoot::current().shownPath(part.path);
        text += "\n";
        told += part.count;
    }
    // The paths the measuring tool could not read that no row stands for.
    if (const std::int64_t rest = report.inaccessiblePaths - told; rest > 0) {
        text += L10n::format("{0} altri percorsi non letti: lo strumento di misura non ha potuto aprirli.", rest) + "\n";
    }
    if (fullDiskAccessExists) text += tr("Consenti l’accesso completo al disco, poi ripeti l’analisi.");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string CleanupPresenter::rescanTitle() { return tr("Ripeti analisi"); }

std::int64_t CleanupPresenter::estimateBytes(const std::vector<CleanupItem>& selected,
                                             const CleanupPresentationSnapshot& presentation) {
    return estimateBytes(CleanupSelectionFacts::of(selected), presentation);
}

// With universal apps selected, this is their saturated size sum. Otherwise it is the estimate for
// the whole applications area, including when nothing is selected.
std::int64_t CleanupPresenter::estimateBytes(const CleanupSelectionFacts& facts,
                                             const CleanupPresentationSnapshot& presentation) {
    if (facts.universal()) return facts.universalBytes;
    return presentation.area(CleanupArea::applications).totalBytes;
}

std::string CleanupPresenter::estimateCaption() { return tr("Altre architetture, stima"); }

std::string CleanupPresenter::estimateSelectionLine(const std::vector<CleanupItem>& selected) {
    return estimateSelectionLine(CleanupSelectionFacts::of(selected));
}

// Without universal apps it prompts for a choice; otherwise it counts the selected universal apps
// only.
std::string CleanupPresenter::estimateSelectionLine(const CleanupSelectionFacts& facts) {
    if (!facts.universal()) return tr("Seleziona le app da ridurre.");
    return L10n::format("{0} app selezionate", facts.universalCount);
}

std::string CleanupPresenter::universalCount(std::size_t value) { return L10n::format("{0} app universali", value); }
std::string CleanupPresenter::signatureCheckLabel() { return tr("Verifica firma prima e dopo"); }
std::string CleanupPresenter::railHeading() { return tr("Cosa vuoi controllare"); }

bool CleanupPresenter::showsProtectedCacheButton(const CleanupModelView& model) {
    return showsProtectedCacheButton(model.presentation, model.helperState);
}

// Shown only while the snapshot still has an unmeasured protected cache and the helper is
// unavailable.
bool CleanupPresenter::showsProtectedCacheButton(const CleanupPresentationSnapshot& presentation,
                                                 PrivilegedHelperController::State helperState) {
    return presentation.hasUnmeasuredProtectedCache && helperState == PrivilegedHelperController::State::unavailable;
}

std::string CleanupPresenter::protectedCacheButtonTitle() { return tr("Misura cache protette"); }

// Applications get their own violet note; every other area shares the mint note.
CleanupRailNote CleanupPresenter::railNote(CleanupArea area) {
    if (area == CleanupArea::applications) {
        return {tr("Selezione esplicita"), "checkmark.shield.fill", CleanupTint::violet,
                tr("Le app non vengono mai selezionate automaticamente. Le dimensioni sono stimate.")};
    }
    return {tr("Sei tu a decidere"), "checkmark.shield.fill", CleanupTint::mint,
            tr("Cambiare categoria non cancella le selezioni già fatte.")};
}

std::optional<std::string> CleanupPresenter::footerApplicationsNote(CleanupArea area) {
    if (area != CleanupArea::applications) return std::nullopt;
    return tr("Nessuna app sarà modificata prima della conferma.");
}

// The applications area has no footer element and gets a default-constructed one, as does a value
// outside the enum.
CleanupFooterElement CleanupPresenter::footerElement(CleanupArea area) {
    switch (area) {
        case CleanupArea::routine:
            return {CleanupFooterElement::Kind::note, tr("Nessun file verrà rimosso prima della conferma."), ""};
        case CleanupArea::developer:
            return {CleanupFooterElement::Kind::note, tr("I runtime vengono rimossi tramite Xcode."), ""};
        case CleanupArea::installers:
            return {CleanupFooterElement::Kind::installerButton, tr("Aggiungi installer"), "folder.badge.plus"};
        case CleanupArea::applications: break;
    }
    return {};
}

std::string CleanupPresenter::deselectAllTitle() { return tr("Deseleziona tutto"); }

CleanupPrimaryAction CleanupPresenter::primaryAction(const std::vector<CleanupItem>& selected, bool isWorking,
                                                     bool hasCurrentHelper, CleanupArea shownArea) {
    return primaryAction(CleanupSelectionFacts::of(selected), isWorking, hasCurrentHelper, shownArea);
}

// For example, three selected apps that are all universal give "Rimuovi altre architetture". Two
// universal apps and one cache give "Rimuovi 3 elementi". Four plain items give "Sposta 4 elementi
// nel Cestino".
CleanupPrimaryAction CleanupPresenter::primaryAction(const CleanupSelectionFacts& facts, bool isWorking,
                                                     bool hasCurrentHelper, CleanupArea shownArea) {
    const std::size_t n = facts.count;
    CleanupPrimaryAction action;
    if (n == 0 && shownArea == CleanupArea::applications) {
        // The universal applications are thinned, never moved: no "Sposta 0 elementi nel Cestino".
        return {"Rimuovi altre architetture", "cpu.fill", true};
    }
    if (facts.universal() && facts.universalCount == n) {
        action.title = "Rimuovi altre architetture";
    } else if (facts.simulatorRuntime || facts.administrator || facts.universal()) {
        action.title = n == 1 ? "Rimuovi 1 elemento" : "Rimuovi " + count(n) + " elementi";
    } else if (facts.trash) {
        // One item only: the singular form, as the other titles have.
        action.title = n == 1 ? "Elimina 1 elemento" : "Elimina " + count(n) + " elementi";
    } else {
        action.title = n == 1 ? "Sposta 1 elemento nel Cestino" : "Sposta " + count(n) + " elementi nel Cestino";
    }

    // The symbol follows the same priority as the title, except that administrator items keep the
    // plain trash symbol unless runtimes, Trash items or universal apps are present.
    if (facts.universal()) {
        action.symbol = "cpu.fill";
    } else if (facts.simulatorRuntime) {
        action.symbol = "externaldrive.badge.minus";
    } else if (facts.trash) {
        action.symbol = "trash.slash";
    } else {
        action.symbol = "trash";
    }
    // The button is disabled with an empty selection, during work, or when universal apps are
    // selected but there is no current helper.
    action.disabled = n == 0 || isWorking || (facts.universal() && !hasCurrentHelper);
    return action;
}

// ---- Area detail ----

std::optional<std::string> CleanupPresenter::headerSummary(CleanupArea area,
                                                           const CleanupPresentationSnapshot& presentation,
                                                           bool hasReport) {
    // The routine area gets no header summary, and neither does an empty area, whose summary would
    // say nothing.
    if (area == CleanupArea::routine) return std::nullopt;
    const CleanupCollectionSnapshot& collection = presentation.area(area);
    if (collection.items.empty()) return std::nullopt;
    return areaSummary(area, collection, hasReport);
}

// A routine filter other than "all" speaks of the filter; everything else speaks of the area.
std::string CleanupPresenter::selectAllTitle(CleanupArea area, RoutineCleanupFilter filter, bool allSelected) {
    if (area == CleanupArea::routine && filter != RoutineCleanupFilter::all) {
        return tr(allSelected ? "Deseleziona filtro" : "Seleziona filtro");
    }
    return tr(allSelected ? "Deseleziona area" : "Seleziona area");
}

// Zero or a negative count shows no notice; one has its own sentence.
std::optional<std::string> CleanupPresenter::outsideFilterNotice(int value) {
    if (value <= 0) return std::nullopt;
    if (value == 1) return tr("1 elemento resta selezionato negli altri filtri.");
    return L10n::format("{0} elementi restano selezionati negli altri filtri.", value);
}

// True when any visible item is not completely measured, including an unavailable one.
bool CleanupPresenter::showsPartialMeasurement(const CleanupRowList& visible) {
    return std::any_of(visible.begin(), visible.end(),
                       [](const CleanupItem& item) { return item.measurementState != DiskMeasurementState::complete; });
}

CleanupContent CleanupPresenter::content(const CleanupScreenState& state, const CleanupRowList& visible) {
    // The checks run in order. An empty list wins, then the applications estimate report. Routine
    // filters for language files, system logs and user caches follow. Any other case, such as the
    // system caches filter, is a flat list.
    if (visible.empty()) return CleanupContent::emptyState;
    if (state.selectedArea == CleanupArea::applications) return CleanupContent::applicationEstimateReport;
    if (state.selectedArea == CleanupArea::routine) {
        switch (state.routineFilter) {
            case RoutineCleanupFilter::languageFiles: return CleanupContent::languageFileReport;
            case RoutineCleanupFilter::systemLogs: return CleanupContent::systemLogReport;
            case RoutineCleanupFilter::userCaches: return CleanupContent::userCacheReport;
            default: break;
        }
    }
    return CleanupContent::flatList;
}

// Only the installers and applications areas offer a button, for choosing a folder or opening
// Applications.
CleanupEmptyState CleanupPresenter::emptyState(CleanupArea area, RoutineCleanupFilter filter) {
    using Button = CleanupEmptyState::Button;
    switch (area) {
        case CleanupArea::routine:
            if (filter != RoutineCleanupFilter::all) {
                return {tr("Nessun elemento in questa categoria"),
                        tr("Non risultano elementi per questo filtro nell’ultima scansione."), Button::none, ""};
            }
            return {tr("Nessun residuo ordinario"),
                    tr("La scansione non ha trovato cache, log, diagnostica o elementi nel Cestino da mostrarti."),
                    Button::none, ""};
        case CleanupArea::developer:
            return {tr("Nessun residuo di sviluppo"),
                    tr("Non risultano runtime iOS, DerivedData, DeviceSupport o cache dei simulatori."), Button::none,
                    ""};
        case CleanupArea::installers:
            return {tr("Nessun installer analizzato"),
                    tr("Per rispettare la privacy di macOS, scegli tu una cartella in cui cercare immagini disco e "
                       "pacchetti."),
                    Button::chooseInstallerFolder, tr("Scegli una cartella…")};
        case CleanupArea::applications:
            return {tr("Nessuna stima disponibile"),
                    tr("Apri Applicazioni per misurare le applicazioni e stimare le architetture non utilizzate."),
                    Button::openApplications, tr("Apri Applicazioni")};
    }
    return {};
}

// A negative limit counts as zero. For example, limit 50 with 30 rows shows 30.
std::size_t CleanupPresenter::visibleRowCount(int limit, std::size_t count) {
    return std::min(count, static_cast<std::size_t>(std::max(limit, 0)));
}

std::optional<CleanupShowMore> CleanupPresenter::showMore(int limit, std::size_t total) {
    // No button appears once the limit reaches the total.
    const auto shown = static_cast<std::size_t>(std::max(limit, 0));
    if (shown >= total) return std::nullopt;
    // Offers at most one page more. For example, with 2 × rowPage shown and 7 more rows, the label
    // offers 7 and nextLimit becomes the total.
    const std::size_t next = std::min<std::size_t>(total - shown, CleanupScreenState::rowPage);
    CleanupShowMore more;
    more.label = L10n::format("Mostra altri {0} elementi", L10n::groupedInteger(static_cast<std::int64_t>(next)));
    more.hint = L10n::format("Sono mostrati {0} di {1} elementi.", L10n::groupedInteger(static_cast<std::int64_t>(shown)),
                             L10n::groupedInteger(static_cast<std::int64_t>(total)));
    more.nextLimit = static_cast<int>(std::min(total, shown + CleanupScreenState::rowPage));
    return more;
}

// Only the disposable level is mint; every other level is amber.
CleanupGuidanceBadge CleanupPresenter::guidanceBadge(RemovalGuidance::Level level) {
    const GuidanceBadge shared = ui::guidanceBadge(level);
    return {tr(shared.textKey), shared.symbol,
            level == Level::disposable ? CleanupTint::mint : CleanupTint::amber};
}

std::string CleanupPresenter::removalMethodKey(const CleanupItem& item) { return corvane::removalMethodKey(item); }

// The localised display name comes first, then the application name, then the last path component.
std::string CleanupPresenter::rowName(const CleanupItem& item) {
    if (item.displayNameKey) return tr(*item.displayNameKey);
    if (item.applicationName) return *item.applicationName;
    return PathUtilities::lastPathComponent(item.path);
}

CleanupRowPresentation CleanupPresenter::row(const CleanupItem& item, bool selected, const RGBColor& accent,
                                             bool showsCategory, bool showsApplicationName) {
    CleanupRowPresentation row;
    row.removable = item.isRemovable;
    // A non-removable item is never drawn selected, even when its id is in the selection.
    row.selected = item.isRemovable && selected;
    row.rowName = rowName(item);
    // A localised display name may take two lines. The application name is used only when the list
    // asks for it, and the path's last component is the fallback.
    if (item.displayNameKey) {
        row.visibleName = tr(*item.displayNameKey);
        row.nameLines = 2;
    } else if (showsApplicationName && item.applicationName) {
        row.visibleName = *item.applicationName;
    } else {
        row.visibleName = PathUtilities::lastPathComponent(item.path);
    }

    // The mark reads as analysis-only for non-removable items, a filled check for selected ones
    // and an empty circle otherwise.
    if (!item.isRemovable) {
        row.markSymbol = "chart.bar.doc.horizontal";
        row.markTint = CleanupTint::muted;
    } else if (row.selected) {
        row.markSymbol = "checkmark.circle.fill";
        row.markTint = CleanupTint::accent;
    } else {
        row.markSymbol = "circle";
        row.markTint = CleanupTint::muted;
    }
    if (showsApplicationName && item.applicationPath) row.applicationIconPath = *item.applicationPath;
    row.categorySymbol = std::string(corvane::symbol(item.category));
    if (showsCategory) row.categoryTitle = tr(corvane::title(item.category));

    const RemovalGuidance guidance = RemovalGuidance::cleanup(item);
    row.guidance = guidanceBadge(guidance.level);
    // A cache with a cache root that can be removed counts as a manual choice. This is the same
    // test that isManualCacheGroup applies to a whole group.
    row.manualSelection = item.category == CleanupCategory::caches && item.cacheRootPath && item.isRemovable;

    row.sizeText = sizeWithState(item.size, item.measurementState);
    // The size stands out for selected rows and for non-removable ones. An unselected removable
    // row shows it muted.
    row.sizeTint = !item.isRemovable || row.selected ? CleanupTint::text : CleanupTint::muted;
    switch (item.measurementState) {
        // A complete measurement explains its figure with the hard-link note; the other states
        // explain why the figure is a bound or missing.
        case DiskMeasurementState::complete: row.sizeTooltip = tr(hardLinkNote); break;
        case DiskMeasurementState::partial:
            row.sizeTooltip = tr("Il valore è un limite minimo: alcuni file non sono leggibili.");
            break;
        case DiskMeasurementState::unavailable:
            row.sizeTooltip = tr("macOS non ha consentito di misurare questo percorso.");
            break;
    }
    row.partial = item.measurementState == DiskMeasurementState::partial;

    // Notes are added in order: administrator removal, then the runtime note (via Xcode or
    // protected), then the note of a non-removable item.
    const bool runtime = item.isSimulatorRuntime();
    if (item.isRemovable && item.requiresAdministratorRemoval) {
        row.metadata.push_back({tr("Definitiva · amministratore"), CleanupTint::amber});
    }
    if (runtime) {
        row.metadata.push_back(item.isRemovable ? CleanupNote{tr("via Xcode"), CleanupTint::accent}
                                                : CleanupNote{tr("protetto"), CleanupTint::muted});
    }
    if (!item.isRemovable) {
        std::string note;
        if (item.removalNoteKey) {
            note = tr(*item.removalNoteKey);
        } else if (item.size != 0 || item.measurementState != DiskMeasurementState::complete) {
            note = tr(kAnalysisOnlyKey);
        } else {
            note = tr("Vuota");
        }
        row.metadata.push_back({note, CleanupTint::muted});
    }
    // Only removable rows have a selected or not-selected accessibility value.
    if (item.isRemovable) row.accessibleValue = tr(row.selected ? "Selezionato" : "Non selezionato");

    // The details carry the row name, the path as MacRoot shows it, the guidance, the removal
    // method, the selection explanation and the caller's accent.
    row.details = {row.rowName,         MacRoot::current().shownPath(item.path), guidance, removalMethodKey(item), std::nullopt,
                   CleanupSelectionPolicy::explanationKey(item), accent};
    return row;
}

// ---- Routine area ----

std::string CleanupPresenter::filterTitle(RoutineCleanupFilter filter) {
    // Each filter maps to its own title; a value outside the enum gets an empty string.
    switch (filter) {
        case RoutineCleanupFilter::all: return tr("Tutti gli elementi");
        case RoutineCleanupFilter::userCaches: return tr("File di cache dell’utente");
        case RoutineCleanupFilter::systemCaches: return tr("File di cache di sistema");
        case RoutineCleanupFilter::languageFiles: return tr("File di lingue");
        case RoutineCleanupFilter::systemLogs: return tr("File di log di sistema");
        case RoutineCleanupFilter::userLogs: return tr("File di log dell’utente");
        case RoutineCleanupFilter::aiClutter: return tr("Disordine IA");
        case RoutineCleanupFilter::trash: return tr("Cestino");
        case RoutineCleanupFilter::diagnostics: return tr("Diagnostica e crash");
    }
    return {};
}

// Summaries follow the routine area's rules, so an empty filter before a scan reads "Da
// analizzare".
std::string CleanupPresenter::filterSummary(RoutineCleanupFilter filter, const CleanupPresentationSnapshot& presentation,
                                            bool hasReport) {
    return areaSummary(CleanupArea::routine, presentation.routineFilter(filter), hasReport);
}

// One entry per filter, in kAllRoutineCleanupFilters order, each titled with its summary and
// marked when it is the current filter.
std::vector<CleanupFilterMenuEntry> CleanupPresenter::filterMenu(RoutineCleanupFilter current,
                                                                 const CleanupPresentationSnapshot& presentation,
                                                                 bool hasReport) {
    std::vector<CleanupFilterMenuEntry> entries;
    for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
        entries.push_back(
            {filter, filterTitle(filter) + " · " + filterSummary(filter, presentation, hasReport), filter == current});
    }
    return entries;
}

std::string CleanupPresenter::systemLogCount(std::size_t removable) {
    return L10n::format("{0} log selezionabili", removable);
}

std::string CleanupPresenter::systemLogExplanation() {
    return tr("I file di log vengono svuotati e gli archivi eliminati. Le cartelle principali e i file ASL correnti "
              "vengono conservati.");
}

// No hint while any log can be removed. Without privileged log records it suggests reading them
// through the helper, and otherwise it says there is nothing to clean.
std::optional<std::string> CleanupPresenter::systemLogHint(std::size_t removable, bool hasPrivilegedLogRecords) {
    if (removable > 0) return std::nullopt;
    if (!hasPrivilegedLogRecords) {
        return tr("Leggi i log tramite helper per verificare quali contenuti possono essere puliti.");
    }
    return tr("Nessun log archiviato da pulire");
}

// No toggle without read-only logs. The chevron points down while they are shown.
std::optional<CleanupReadOnlyLogsToggle> CleanupPresenter::readOnlyLogsToggle(std::size_t readOnly, bool shown) {
    if (readOnly == 0) return std::nullopt;
    return CleanupReadOnlyLogsToggle{L10n::format("{0} altri log in sola analisi", readOnly),
                                     shown ? "chevron.down" : "chevron.right", expansionValue(shown)};
}

std::string CleanupPresenter::userCacheCaption() {
    return tr("Espandi un’app per scegliere le cache da spostare nel Cestino.");
}

// A group is manual when any of its items passes the same test that marks a manual row.
bool CleanupPresenter::isManualCacheGroup(const CleanupCacheGroup& group) {
    return std::any_of(group.items.begin(), group.items.end(), [](const CleanupItem& item) {
        return item.category == CleanupCategory::caches && item.cacheRootPath && item.isRemovable;
    });
}

// A group with removable ids is disposable when fully measured, and under review with the
// incomplete advice otherwise. A group without removable ids takes the guidance of its first item.
// An empty group falls back to the disposable cache guidance.
RemovalGuidance CleanupPresenter::cacheGroupGuidance(const CleanupCacheGroup& group) {
    if (!group.removableIDs.empty()) {
        const bool complete = group.measurement.state == DiskMeasurementState::complete;
        return {complete ? Level::disposable : Level::review, kCacheDescription, kCacheImpact,
                complete ? kCacheAdvice : kIncompleteAdvice};
    }
    if (!group.items.empty()) return RemovalGuidance::cleanup(group.items.front());
    return {Level::disposable, kCacheDescription, kCacheImpact, kCacheAdvice};
}

CleanupCacheGroupRow CleanupPresenter::cacheGroupRow(const CleanupCacheGroup& group,
                                                     const std::set<std::string>& selectedIDs, bool expanded) {
    CleanupCacheGroupRow row;
    row.hasRemovable = !group.removableIDs.empty();
    row.selected = allSelected(group.removableIDs, selectedIDs);
    row.partiallySelected = anySelected(group.removableIDs, selectedIDs);
    row.expanded = expanded;
    row.manual = isManualCacheGroup(group);
    // The mark shows all selected, then some selected, then selectable, and a lock when nothing in
    // the group can be removed.
    if (row.selected) {
        row.markSymbol = "checkmark.circle.fill";
    } else if (row.partiallySelected) {
        row.markSymbol = "minus.circle.fill";
    } else if (row.hasRemovable) {
        row.markSymbol = "circle";
    } else {
        row.markSymbol = "lock.fill";
    }
    // Selectable groups draw a larger mark than locked ones.
    row.markPoints = row.hasRemovable ? 17 : 13;
    // Any selection in the group, full or partial, tints the mark mint.
    row.markTint = row.selected || row.partiallySelected ? CleanupTint::mint : CleanupTint::muted;
    row.name = group.name;
    row.countText = tr(count(group.items.size()) + " elementi");
    row.guidance = cacheGroupGuidance(group);
    row.badge = guidanceBadge(row.guidance.level);
    row.measurementText = measurementText(group.measurement);
    row.selectAccessibleLabel =
        tr(row.selected ? "Deseleziona applicazione" : "Seleziona applicazione") + " · " + group.name;
    row.expandAccessibleLabel = group.name + " · " + row.measurementText;
    row.expandAccessibleValue = expansionValue(expanded);
    // The details carry no path; the removal method is the move-to-Trash key only when something
    // can be removed.
    row.details = {group.name,
                   std::nullopt,
                   row.guidance,
                   row.hasRemovable ? kMoveToTrashKey : kAnalysisOnlyKey,
                   std::nullopt,
                   row.manual ? std::optional<std::string>(kManualCacheExplanation) : std::nullopt,
                   corvane::CorvaneTheme::mint};
    return row;
}

// ---- Language files and universal applications ----

std::string CleanupPresenter::languageCaption() {
    return tr("Le lingue preferite e quelle necessarie alle app vengono conservate. La rimozione verifica la firma e "
              "sposta nel Cestino soltanto le risorse opzionali.");
}

CleanupLanguageGroupRow CleanupPresenter::languageGroupRow(const CleanupLanguageGroup& group,
                                                           const std::set<std::string>& selectedIDs, bool expanded) {
    CleanupLanguageGroupRow row;
    // The group is enabled when it has any removable id. Its mark has no partial or lock state,
    // only a check or a circle.
    row.enabled = !group.removableIDs.empty();
    row.selected = allSelected(group.removableIDs, selectedIDs);
    row.expanded = expanded;
    row.markSymbol = row.selected ? "checkmark.circle.fill" : "circle";
    row.markTint = row.selected ? CleanupTint::mint : CleanupTint::muted;
    row.title = group.title;
    row.measurementText = measurementText(group.measurement);
    row.selectAccessibleLabel = tr(row.selected ? "Deseleziona lingua" : "Seleziona lingua") + " · " + group.title;
    row.expandAccessibleLabel = group.title + " · " + row.measurementText;
    row.expandAccessibleValue = expansionValue(expanded);
    return row;
}

CleanupLanguageApplicationRow CleanupPresenter::languageApplicationRow(
    const CleanupLanguageApplicationGroup& application, const std::set<std::string>& selectedIDs, bool expanded) {
    CleanupLanguageApplicationRow row;
    // Collects views of the removable items' ids. They point into the application group, which
    // outlives this call, so allSelected can compare them with the selection.
    std::vector<std::string_view> removable;
    for (const auto& item : application.removableItems) removable.push_back(item.id());
    row.enabled = !removable.empty();
    row.selected = allSelected(removable, selectedIDs);
    row.expanded = expanded;
    // A selected application shows a check, an enabled one a circle, and one with nothing
    // removable a lock.
    row.markSymbol = row.selected ? "checkmark.circle.fill" : row.enabled ? "circle" : "lock.fill";
    row.markPoints = row.enabled ? 17 : 13;
    row.markTint = row.selected ? CleanupTint::mint : CleanupTint::muted;
    // The help text appears only when the application's presentation item has a removal note.
    if (application.presentationItem.removalNoteKey) row.help = tr(*application.presentationItem.removalNoteKey);
    row.name = application.name;
    row.measurementText = measurementText(application.measurement);
    row.selectAccessibleLabel =
        tr(row.selected ? "Deseleziona applicazione" : "Seleziona applicazione") + " · " + application.name;
    row.expandAccessibleLabel = application.name + " · " + row.measurementText;
    row.expandAccessibleValue = expansionValue(expanded);
    row.details = {application.name,
                   std::nullopt,
                   RemovalGuidance::cleanup(application.presentationItem),
                   removalMethodKey(application.presentationItem),
                   std::nullopt,
                   std::nullopt,
                   corvane::CorvaneTheme::mint};
    return row;
}

CleanupLanguageResourceRow CleanupPresenter::languageResourceRow(const CleanupItem& item, bool selected) {
    CleanupLanguageResourceRow row;
    row.enabled = item.isRemovable;
    row.selected = selected;
    // Removable resources draw a 15-point selection mark, and non-removable ones a 12-point lock.
    if (item.isRemovable) {
        row.markSymbol = selected ? "checkmark.circle.fill" : "circle";
        row.markPoints = 15;
    } else {
        row.markSymbol = "lock.fill";
        row.markPoints = 12;
    }
    row.markTint = selected ? CleanupTint::mint : CleanupTint::muted;
    if (item.removalNoteKey) row.help = tr(*item.removalNoteKey);
    row.name = PathUtilities::lastPathComponent(item.path);
    // An unmeasurable resource shows its plain byte count; a partial one the lower bound.
    row.sizeText = (item.measurementState == DiskMeasurementState::partial ? std::string(kLessThanOrEqualPrefix) : "") +
                   ByteText::format(item.size);
    row.details = {row.name,     MacRoot::current().shownPath(item.path),   RemovalGuidance::cleanup(item), removalMethodKey(item),
                   std::nullopt, std::nullopt, corvane::CorvaneTheme::mint};
    return row;
}

// The second sentence depends on the helper: with a current one it explains what is kept, and
// without one it asks to enable or update it.
CleanupEstimateHeader CleanupPresenter::estimateHeader(bool hasCurrentHelper) {
    return {tr("Seleziona le app da ridurre."),
            tr(hasCurrentHelper ? "Corvane conserva l’architettura compatibile e verifica la firma originale. Le app "
                                  "devono restare chiuse durante l’operazione."
                                : "Attiva o aggiorna l’helper per rimuovere le altre architetture dalle app "
                                  "compatibili."),
            tr("Conferma richiesta"), tr("nessuna selezione automatica")};
}

// The application name when known, otherwise the last path component.
std::string CleanupPresenter::estimateName(const CleanupItem& item) {
    return item.applicationName ? *item.applicationName : PathUtilities::lastPathComponent(item.path);
}

CleanupEstimateRow CleanupPresenter::estimateRow(const CleanupItem& item, bool selected, bool hasCurrentHelper) {
    CleanupEstimateRow row;
    // Selection needs both a removable item and a current helper, the same rule that
    // areaRemovableItems applies to select-all.
    row.selectionEnabled = item.isRemovable && hasCurrentHelper;
    row.selected = selected;
    if (row.selectionEnabled) {
        row.markSymbol = selected ? "checkmark.circle.fill" : "circle";
        row.markPoints = 18;
    } else {
        row.markSymbol = "lock.fill";
        row.markPoints = 12;
    }
    row.markTint = selected ? CleanupTint::violet : CleanupTint::muted;
    row.name = estimateName(item);
    row.accessibleLabel = L10n::format("Seleziona applicazione · {0}", row.name);
    // The identifier is built from the shown name, so the row is found by what it displays.
    row.accessibleIdentifier = "universal-select:" + row.name;
    row.accessibleValue = tr(selected ? "Selezionato" : "Non selezionato");
    // A removal note, when present, serves as the help. Otherwise the help says the apps must stay
    // closed.
    row.help = item.removalNoteKey ? tr(*item.removalNoteKey) : tr("Le app devono restare chiuse durante l’operazione.");
    // Falls back to the item's own path when no application path is known.
    row.iconPath = item.applicationPath ? *item.applicationPath : item.path;
    const RemovalGuidance guidance = RemovalGuidance::cleanup(item);
    row.badge = guidanceBadge(guidance.level);
    // Only a non-removable item shows its removal note as a visible note.
    if (!item.isRemovable && item.removalNoteKey) row.note = tr(*item.removalNoteKey);
    row.sizeText = ByteText::format(item.size);
    // Names the architecture that is kept when it is known, and otherwise calls the figure an
    // estimate of the other architectures.
    row.sizeCaption = item.universalArchitecture ? L10n::format("Conserva {0}", *item.universalArchitecture)
                                                 : tr("altre architetture, stima");
    row.details = {row.name,     MacRoot::current().shownPath(item.path),   guidance, removalMethodKey(item),
                   std::nullopt, std::nullopt, corvane::CorvaneTheme::violet};
    return row;
}

// ---- Selection edits ----

std::set<std::string> CleanupPresenter::toggled(std::set<std::string> selection, const std::string& id) {
    // The selection is taken by value, so the caller's set stays unchanged and the toggled copy is
    // returned. An id present is removed; an absent one is added.
    if (auto found = selection.find(id); found != selection.end()) {
        selection.erase(found);
    } else {
        selection.insert(id);
    }
    return selection;
}

std::set<std::string> CleanupPresenter::selectingAll(std::set<std::string> selection,
                                                     const std::vector<const CleanupItem*>& items, bool allSelected) {
    // Unlike CleanupVisibleIndex::selectingAll, this works on any list of items. It costs one set
    // lookup per item, and duplicates do no harm because erase and insert ignore repeats.
    if (allSelected) {
        for (const CleanupItem* item : items) selection.erase(item->id());
    } else {
        for (const CleanupItem* item : items) selection.insert(item->id());
    }
    return selection;
}

}  // namespace corvane::ui
