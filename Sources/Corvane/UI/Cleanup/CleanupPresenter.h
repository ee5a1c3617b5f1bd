#pragma once
// The cleanup screen's logic without widgets: its view state, the selection predicates, every
// text, symbol, tint and enabled flag it shows, the two confirmation dialogs, paging and the
// selection edits its controls make. Pure functions of the model's published state (given as a
// CleanupModelView) and the screen state; the widgets of CleanupView only draw what these return.
//
// Texts come back looked up through L10n in the current language, except the primary action's
// title, which PrimaryButton looks up itself. Counts inside texts are plain decimal digits, except
// in the area summary, which groups them the way the current language's locale does. Main thread
// only (results may reference the model's state); nothing here touches the disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Scanner/CleanupScanResult.h"
#include "Corvane/Scanner/RemovalGuidance.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"
#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// The screen's own state; it starts from these values each time the section is shown and is
// dropped when another section is shown.
struct CleanupScreenState {
    static constexpr int rowPage = 250;

    bool confirmCleanup = false;
    CleanupArea selectedArea = CleanupArea::routine;
    bool confirmProtectedMeasurement = false;
    RoutineCleanupFilter routineFilter = RoutineCleanupFilter::all;
    std::set<std::string> expandedLanguageIDs;
    std::set<std::string> expandedLanguageAppIDs;
    std::set<std::string> expandedCacheAppIDs;
    bool showsReadOnlyLogs = false;
    int visibleRowLimit = rowPage;
};

// What the screen reads of the model: references into its published state (valid until the
// model publishes again) and a few flags.
struct CleanupModelView {
    const std::vector<CleanupItem>& items;
    const std::set<std::string>& selectedIDs;
    const std::vector<CleanupItem>& selectedItems;
    const CleanupMeasurementSummary& selectedMeasurement;
    const std::optional<CleanupScanResult>& report;
    const CleanupPresentationSnapshot& presentation;
    PrivilegedHelperController::State helperState = PrivilegedHelperController::State::unavailable;
    bool helperNeedsUpdate = false;
    bool isWorking = false;
    bool hasPrivilegedLogRecords = false;

    bool hasCurrentPrivilegedHelper() const noexcept {
        return helperState == PrivilegedHelperController::State::enabled && !helperNeedsUpdate;
    }
    static CleanupModelView of(const AppModel& model);
};

// How a text or symbol is tinted; `accent` is the shown area's (or the row's) accent.
enum class CleanupTint { text, muted, mint, ice, amber, violet, accent };

// One area's fixed presentation (title and detail are Italian keys).
struct CleanupAreaPresentation {
    const char* title;
    const char* detail;
    const char* symbol;
    RGBColor accent;
};

struct CleanupDialogTexts {
    std::string title;
    std::string confirmTitle;
    // deletesForGood when something selected does not pass through the Trash.
    AlertButton::Role confirmRole = AlertButton::Role::destructive;
    std::string cancelTitle;
    std::string message;  // may be empty
    bool operator==(const CleanupDialogTexts&) const = default;
};

// What the footer, the summaries and the removal dialog need to know about the selected items,
// gathered in one pass over them.
struct CleanupSelectionFacts {
    std::size_t count = 0;
    std::size_t universalCount = 0;
    std::int64_t universalBytes = 0;  // sizes of the selected universal applications, saturating
    bool simulatorRuntime = false;
    bool administrator = false;
    bool administratorSystemCaches = false;
    bool administratorSystemLogs = false;
    bool trash = false;
    bool languageFiles = false;
    bool others = false;  // some item is neither an administrator item nor a universal application

    bool universal() const noexcept { return universalCount > 0; }
    static CleanupSelectionFacts of(const std::vector<CleanupItem>& selected);
    static CleanupSelectionFacts of(const CleanupRowList& selected);
};

struct CleanupPrimaryAction {
    std::string title;  // Italian; PrimaryButton looks it up
    std::string symbol;
    bool disabled = true;
    bool operator==(const CleanupPrimaryAction&) const = default;
};

struct CleanupReadout {
    std::string state;  // "Analisi completata" / "Analisi parziale" / a stop's state
    std::string size;   // "{0} percorsi in {1} s", filled
    bool operator==(const CleanupReadout&) const = default;
};

struct CleanupShowMore {
    std::string label;  // "Mostra altri {0} elementi", filled
    std::string hint;   // "Sono mostrati {0} di {1} elementi.", filled
    int nextLimit = 0;
    bool operator==(const CleanupShowMore&) const = default;
};

// The content the area detail shows below its header.
enum class CleanupContent {
    emptyState,
    flatList,
    applicationEstimateReport,
    languageFileReport,
    systemLogReport,
    userCacheReport,
};

struct CleanupEmptyState {
    enum class Button { none, chooseInstallerFolder, openApplications };
    std::string title;
    std::string detail;
    Button button = Button::none;
    std::string buttonTitle;
    bool operator==(const CleanupEmptyState&) const = default;
};

struct CleanupNote {
    std::string text;
    CleanupTint tint = CleanupTint::muted;
    bool operator==(const CleanupNote&) const = default;
};

// The small advice label of a removal guidance level.
struct CleanupGuidanceBadge {
    std::string text;
    std::string symbol;
    CleanupTint tint = CleanupTint::mint;
    bool operator==(const CleanupGuidanceBadge&) const = default;
};

// What the removal-details sheet of a row needs: title, path, advice and the three keys.
struct CleanupDetailsRequest {
    std::string title;
    std::optional<std::string> path;
    RemovalGuidance guidance;
    std::string removalKey;
    std::optional<std::string> attributionKey;
    std::optional<std::string> selectionKey;
    RGBColor accent;
    bool operator==(const CleanupDetailsRequest&) const = default;
};

// One cleanup row as drawn.
struct CleanupRowPresentation {
    bool removable = false;
    bool selected = false;         // removable and selected
    std::string rowName;           // display key, application name, last component (the full rule)
    std::string visibleName;       // the name the row shows
    int nameLines = 1;             // 2 when the name comes from the display key
    std::string markSymbol;
    CleanupTint markTint = CleanupTint::muted;
    std::optional<std::string> applicationIconPath;  // none: the category symbol in the accent
    std::string categorySymbol;
    std::optional<std::string> categoryTitle;
    CleanupGuidanceBadge guidance;
    bool manualSelection = false;  // "Selezione manuale" under the guidance
    std::string sizeText;
    CleanupTint sizeTint = CleanupTint::text;
    std::string sizeTooltip;
    bool partial = false;          // "Misura parziale" under the size
    std::vector<CleanupNote> metadata;
    std::string accessibleValue;   // "Selezionato" / "Non selezionato"; empty for analysis-only rows
    CleanupDetailsRequest details;
};

// The row of one application's user caches.
struct CleanupCacheGroupRow {
    bool hasRemovable = false;
    bool selected = false;
    bool partiallySelected = false;
    bool expanded = false;
    bool manual = false;
    std::string markSymbol;
    double markPoints = 17;
    CleanupTint markTint = CleanupTint::muted;
    std::string name;
    std::string countText;
    RemovalGuidance guidance;
    CleanupGuidanceBadge badge;
    std::string measurementText;
    std::string selectAccessibleLabel;
    std::string expandAccessibleLabel;
    std::string expandAccessibleValue;
    CleanupDetailsRequest details;
};

struct CleanupLanguageGroupRow {
    bool enabled = false;  // the group has removable items
    bool selected = false;
    bool expanded = false;
    std::string markSymbol;
    CleanupTint markTint = CleanupTint::muted;
    std::string title;
    std::string measurementText;
    std::string selectAccessibleLabel;
    std::string expandAccessibleLabel;
    std::string expandAccessibleValue;
};

struct CleanupLanguageApplicationRow {
    bool enabled = false;
    bool selected = false;
    bool expanded = false;
    std::string markSymbol;
    double markPoints = 17;
    CleanupTint markTint = CleanupTint::muted;
    std::string help;
    std::string name;
    std::string measurementText;
    std::string selectAccessibleLabel;
    std::string expandAccessibleLabel;
    std::string expandAccessibleValue;
    CleanupDetailsRequest details;
};

struct CleanupLanguageResourceRow {
    bool enabled = false;
    bool selected = false;
    std::string markSymbol;
    double markPoints = 15;
    CleanupTint markTint = CleanupTint::muted;
    std::string help;
    std::string name;
    std::string sizeText;
    CleanupDetailsRequest details;
};

struct CleanupEstimateHeader {
    std::string title;
    std::string text;
    std::string badge;
    std::string badgeCaption;
};

struct CleanupEstimateRow {
    bool selectionEnabled = false;
    bool selected = false;
    std::string markSymbol;
    double markPoints = 18;
    CleanupTint markTint = CleanupTint::muted;
    std::string accessibleLabel;
    std::string accessibleIdentifier;  // "universal-select:" + name
    std::string accessibleValue;
    std::string help;
    std::string iconPath;
    std::string name;
    CleanupGuidanceBadge badge;
    std::optional<std::string> note;  // amber, analysis-only rows with a note
    std::string sizeText;
    std::string sizeCaption;
    CleanupDetailsRequest details;
};

struct CleanupRailNote {
    std::string label;
    std::string symbol;
    CleanupTint tint = CleanupTint::mint;
    std::string text;
    bool operator==(const CleanupRailNote&) const = default;
};

struct CleanupFooterElement {
    enum class Kind { none, note, installerButton };
    Kind kind = Kind::none;
    std::string text;
    std::string symbol;
    bool operator==(const CleanupFooterElement&) const = default;
};

struct CleanupFilterMenuEntry {
    RoutineCleanupFilter filter = RoutineCleanupFilter::all;
    std::string text;  // title · summary
    bool checked = false;
    bool operator==(const CleanupFilterMenuEntry&) const = default;
};

struct CleanupReadOnlyLogsToggle {
    std::string label;
    std::string chevron;
    std::string accessibleValue;
    bool operator==(const CleanupReadOnlyLogsToggle&) const = default;
};

// The ids of one shown list, prepared once so that the selection predicates and select-all cost
// one walk over sorted ids (and one hash lookup per selected item for the hidden-selection
// count) instead of an ordered-set lookup per listed item. Built again whenever the list or the
// helper's currency changes; holds views into the rows, which the caller keeps alive.
class CleanupVisibleIndex {
public:
    CleanupVisibleIndex() = default;
    // `visible` is the list that `state`'s area and routine filter show.
    CleanupVisibleIndex(const CleanupRowList& visible, bool hasCurrentHelper, const CleanupScreenState& state);

    const std::vector<const CleanupItem*>& areaRemovableItems() const noexcept { return areaRemovable_; }
    // The distinct ids of areaRemovableItems in byte order (the selection's order).
    const std::vector<std::string_view>& sortedAreaIDs() const noexcept { return sortedAreaIDs_; }
    // showsPartialMeasurement of the list.
    bool hasIncompleteMeasurement() const noexcept { return hasIncompleteMeasurement_; }
    // allAreaItemsSelected: every listed removable id is selected (false when there is none).
    bool allAreaItemsSelected(const std::set<std::string>& selectedIDs) const;
    // selectedOutsideFilter: the selected items (the model's) whose id is not listed. The list holds
    // exactly the rows of its categories, so a row is listed when its category is.
    int selectedOutsideFilter(const std::vector<CleanupItem>& selectedItems) const;
    int selectedOutsideFilter(const CleanupRowList& selectedItems) const;
    // Select-all: every listed removable id added to the selection, or removed when `allSelected`.
    std::set<std::string> selectingAll(const std::set<std::string>& selection, bool allSelected) const;

private:
    bool lists(CleanupCategory category) const noexcept;

    CleanupArea area_ = CleanupArea::routine;
    RoutineCleanupFilter filter_ = RoutineCleanupFilter::all;
    std::vector<const CleanupItem*> areaRemovable_;
    std::vector<std::string_view> sortedAreaIDs_;
    bool hasIncompleteMeasurement_ = false;
};

struct CleanupPresenter {
    static constexpr const char* hardLinkNote =
        "Lo spazio allocato conta una sola volta i collegamenti fisici allo stesso file. Può differire dalla "
        "somma dei percorsi e dallo spazio effettivamente liberabile.";

    // ---- Areas and the screen's skeleton ----
    static const CleanupAreaPresentation& area(CleanupArea area);
    static std::string areaTitle(CleanupArea area);
    static std::string areaDetail(CleanupArea area);
    static std::string title();
    static std::string subtitle(bool itemsEmpty);
    static int titleBarBottomPadding(bool itemsEmpty) { return itemsEmpty ? 14 : 4; }
    // The whole list rows a screen of `height` keeps in sight: five at the default window, four
    // at the smallest or under the status banner at the default, three under the banner at the
    // smallest.
    static int rowsInSight(int height) { return height >= 760 ? 5 : height >= 660 ? 4 : 3; }
    // How much the results give up, in order, when a short screen (or a font of tall lines)
    // would leave fewer rows in sight or the rail's helper panel out of it: 1 the summary's
    // hint (the footer says the same), 2 a narrower top margin, 3 the area's one-line
    // description, 4 the rail's padding above its heading and between its buttons.
    static constexpr int kTightestFit = 4;
    // `earlierList`: a later scan was stopped before its list, so the report is an earlier
    // scan's; `helperReadsStopped`: this scan was stopped while the helper's part was read;
    // `helperPartUnread`: the helper's part failed, so the scan is partial whatever the report says.
    static std::optional<CleanupReadout> readout(const std::optional<CleanupScanResult>& report,
                                                 bool earlierList = false, bool helperReadsStopped = false,
                                                 bool helperPartUnread = false);
    // The mascot's phase in the intro.
    static double introMascotPhase(bool isWorking) { return isWorking ? 0.35 : 0.12; }

    // ---- Selection predicates ----
    static const CleanupCollectionSnapshot& visibleCollection(const CleanupPresentationSnapshot& presentation,
                                                              const CleanupScreenState& state);
    static std::vector<const CleanupItem*> areaRemovableItems(const CleanupRowList& visible, bool hasCurrentHelper);
    static bool allAreaItemsSelected(const std::vector<const CleanupItem*>& areaRemovable,
                                     const std::set<std::string>& selectedIDs);
    static int selectedOutsideFilter(const std::vector<CleanupItem>& selectedItems, const CleanupRowList& visible);
    static std::vector<CleanupItem> selectedUniversalItems(const std::vector<CleanupItem>& selected);
    static bool containsUniversal(const std::vector<CleanupItem>& selected);
    static bool containsSimulatorRuntime(const std::vector<CleanupItem>& selected);
    static bool containsTrash(const std::vector<CleanupItem>& selected);
    static bool containsAdministratorItem(const std::vector<CleanupItem>& selected);

    // ---- Change handlers ----
    // A new presentation revision: back to the first page, and away from an area left empty.
    static void applyRevisionChange(CleanupScreenState& state, const CleanupPresentationSnapshot& presentation);
    // A new area or routine filter: back to the first page.
    static void applyListChange(CleanupScreenState& state) { state.visibleRowLimit = CleanupScreenState::rowPage; }

    // ---- Dialogs ----
    static CleanupDialogTexts removalConfirmation(const std::vector<CleanupItem>& selected);
    static std::string removalConfirmationDetail(const std::vector<CleanupItem>& selected);
    static CleanupDialogTexts protectedMeasurementConfirmation();

    // ---- Summaries, rail and footer ----
    // Complete: the bytes; partial: "≥ " and the bytes; unavailable: "Non misurabile".
    static std::string measurementText(const CleanupMeasurementSummary& summary);
    // The selection's total in the header, beside the rows it sums: as measurementText, with the
    // rows' precision kept ("6,0 MB" over rows of 3,8 and 2,2 MB, not "6 MB").
    static std::string selectionSizeText(const CleanupMeasurementSummary& summary);
    static std::string areaSummary(CleanupArea area, const CleanupCollectionSnapshot& collection, bool hasReport);
    // An integer grouped as in the locale of `language`.
    static std::string groupedCount(std::int64_t count, const std::string& language);
    static std::string selectionCount(std::size_t count);
    static std::string selectionHint(std::size_t count);
    static std::string readoutLabel();
    // The access button's tooltip: which rows could not be read completely (their Mac paths, at
    // most eight, then how many more, each with whether it was read in part or not at all), what
    // else the count holds (the report's unread parts, then the paths no row names), and, only
    // where the setting exists (`fullDiskAccessExists`), that full disk access lets Corvane read
    // them.
    static std::string inaccessibleDetail(const CleanupScanResult& report, bool fullDiskAccessExists);
    static std::optional<std::string> inaccessibleButton(const std::optional<CleanupScanResult>& report);
    static std::string rescanTitle();
    static std::int64_t estimateBytes(const std::vector<CleanupItem>& selected,
                                      const CleanupPresentationSnapshot& presentation);
    static std::int64_t estimateBytes(const CleanupSelectionFacts& facts, const CleanupPresentationSnapshot& presentation);
    static std::string estimateCaption();
    static std::string estimateSelectionLine(const std::vector<CleanupItem>& selected);
    static std::string estimateSelectionLine(const CleanupSelectionFacts& facts);
    static std::string universalCount(std::size_t count);
    static std::string signatureCheckLabel();
    static std::string railHeading();
    static bool showsProtectedCacheButton(const CleanupModelView& model);
    static bool showsProtectedCacheButton(const CleanupPresentationSnapshot& presentation,
                                          PrivilegedHelperController::State helperState);
    static std::string protectedCacheButtonTitle();
    static CleanupRailNote railNote(CleanupArea area);
    static std::optional<std::string> footerApplicationsNote(CleanupArea area);
    static CleanupFooterElement footerElement(CleanupArea area);
    static bool showsDeselectAll(const std::vector<CleanupItem>& selected) { return !selected.empty(); }
    static bool showsDeselectAll(const CleanupRowList& selected) { return !selected.empty(); }
    static std::string deselectAllTitle();
    // `shownArea`: with nothing selected the button names what the shown area's removal does
    // (the applications area thins, it moves nothing to the Trash).
    static CleanupPrimaryAction primaryAction(const std::vector<CleanupItem>& selected, bool isWorking,
                                              bool hasCurrentHelper, CleanupArea shownArea = CleanupArea::routine);
    static CleanupPrimaryAction primaryAction(const CleanupSelectionFacts& facts, bool isWorking, bool hasCurrentHelper,
                                              CleanupArea shownArea = CleanupArea::routine);

    // ---- Area detail ----
    static std::optional<std::string> headerSummary(CleanupArea area, const CleanupPresentationSnapshot& presentation,
                                                    bool hasReport);
    static std::string selectAllTitle(CleanupArea area, RoutineCleanupFilter filter, bool allSelected);
    static std::optional<std::string> outsideFilterNotice(int count);
    static bool showsPartialMeasurement(const CleanupRowList& visible);
    static CleanupContent content(const CleanupScreenState& state, const CleanupRowList& visible);
    static CleanupEmptyState emptyState(CleanupArea area, RoutineCleanupFilter filter);
    // Rows a flat list shows, and its show-more button (none when every row is shown).
    static std::size_t visibleRowCount(int limit, std::size_t count);
    static std::optional<CleanupShowMore> showMore(int limit, std::size_t count);
    static CleanupRowPresentation row(const CleanupItem& item, bool selected, const RGBColor& accent, bool showsCategory,
                                      bool showsApplicationName);
    static CleanupGuidanceBadge guidanceBadge(RemovalGuidance::Level level);
    // How the item would be removed (a localisation key).
    static std::string removalMethodKey(const CleanupItem& item);
    static std::string rowName(const CleanupItem& item);

    // ---- Routine area ----
    static std::string filterTitle(RoutineCleanupFilter filter);
    static std::string filterSummary(RoutineCleanupFilter filter, const CleanupPresentationSnapshot& presentation,
                                     bool hasReport);
    static std::vector<CleanupFilterMenuEntry> filterMenu(RoutineCleanupFilter current,
                                                          const CleanupPresentationSnapshot& presentation,
                                                          bool hasReport);
    static std::string systemLogCount(std::size_t removable);
    static std::string systemLogExplanation();
    static std::optional<std::string> systemLogHint(std::size_t removable, bool hasPrivilegedLogRecords);
    static std::optional<CleanupReadOnlyLogsToggle> readOnlyLogsToggle(std::size_t readOnly, bool shown);
    static std::string userCacheCaption();
    static RemovalGuidance cacheGroupGuidance(const CleanupCacheGroup& group);
    static bool isManualCacheGroup(const CleanupCacheGroup& group);
    static CleanupCacheGroupRow cacheGroupRow(const CleanupCacheGroup& group, const std::set<std::string>& selectedIDs,
                                              bool expanded);

    // ---- Language files and universal applications ----
    static std::string languageCaption();
    static CleanupLanguageGroupRow languageGroupRow(const CleanupLanguageGroup& group,
                                                    const std::set<std::string>& selectedIDs, bool expanded);
    static CleanupLanguageApplicationRow languageApplicationRow(const CleanupLanguageApplicationGroup& application,
                                                                const std::set<std::string>& selectedIDs,
                                                                bool expanded);
    static CleanupLanguageResourceRow languageResourceRow(const CleanupItem& item, bool selected);
    static CleanupEstimateHeader estimateHeader(bool hasCurrentHelper);
    static std::string estimateName(const CleanupItem& item);
    static CleanupEstimateRow estimateRow(const CleanupItem& item, bool selected, bool hasCurrentHelper);

    // ---- Selection edits (each returns the new selection to assign to the model) ----
    static std::set<std::string> toggled(std::set<std::string> selection, const std::string& id);
    // Select-all: removes every id when all are selected, otherwise adds every id.
    static std::set<std::string> selectingAll(std::set<std::string> selection,
                                              const std::vector<const CleanupItem*>& items, bool allSelected);
    // A group's selection: removes its ids when `selected` was shown, else adds them.
    template <class IDs>
    static std::set<std::string> groupToggled(std::set<std::string> selection, const IDs& ids, bool selected) {
        for (const auto& id : ids) {
            if (selected) {
                if (auto found = selection.find(std::string(id)); found != selection.end()) selection.erase(found);
            } else {
                selection.emplace(id);
            }
        }
        return selection;
    }
    // Every removable id of the group is selected (false for a group without removable ids).
    template <class IDs>
    static bool allSelected(const IDs& ids, const std::set<std::string>& selection) {
        bool any = false;
        for (const auto& id : ids) {
            any = true;
            if (!selection.contains(std::string(id))) return false;
        }
        return any;
    }
    template <class IDs>
    static bool anySelected(const IDs& ids, const std::set<std::string>& selection) {
        for (const auto& id : ids) {
            if (selection.contains(std::string(id))) return true;
        }
        return false;
    }
};

}  // namespace corvane::ui
