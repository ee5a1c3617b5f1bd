#pragma once
// What the trash tool screen shows, as pure functions of the model's trash state and the
// screen's own view state: the header, the selection bar, each Trash's row and its entries, the
// receipt of the last emptying, the confirmation dialog's message, the reaction to a new report
// revision, and the flat list of rows the screen's list paints (paged per Trash, per receipt
// part). Texts come back looked up in the current language; names and paths as they are.
//
// TrashModelView points into the model (or into a test's values); it is read, never kept.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Model/ToolboxRecords.h"
#include "Corvane/Scanner/TrashEmptyingResult.h"
#include "Corvane/Scanner/TrashScanReport.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// The screen's own state; starts afresh with every screen.
struct TrashToolViewState {
    static constexpr int entriesPage = 250;
    static constexpr int failuresPage = 250;
    static constexpr int recoveryPathsPage = 25;

    bool confirmEmpty = false;
    std::optional<TrashConfirmationSelection> pendingSelection;
    bool showsMeasurementInfo = false;
    int visibleEntries = entriesPage;  // per Trash, one value for all of them
    int visibleFailures = failuresPage;
    int visibleRecoveryPaths = recoveryPathsPage;
};

// The model state the screen reads.
struct TrashModelView {
    const std::optional<TrashScanReport>* report = nullptr;
    bool needsRescan = false;
    bool isWorking = false;
    const std::set<std::string>* selectedIDs = nullptr;
    std::size_t selectedEntryCount = 0;
    std::int64_t selectedBytes = 0;
    int selectableCount = 0;
    const std::map<std::string, std::vector<std::size_t>>* entriesBySource = nullptr;
    const std::map<std::string, int>* selectedCountsBySource = nullptr;
    const std::map<std::string, int>* eligibleCountsBySource = nullptr;
    bool hasLastResult = false;
    const std::vector<TrashEmptyingOutcome>* failedOutcomes = nullptr;
    const std::vector<std::string>* recoveryPaths = nullptr;
    std::int64_t lastRemovedBytes = 0;
    const std::map<std::string, TrashEntry>* lastAttempted = nullptr;

    static TrashModelView of(const AppModel& model);
};

// One row of the screen's list.
enum class TrashRowKind {
    rescanNotice,
    partialNotice,
    sourceHeader,
    sourceDiagnostic,
    fullDiskAccess,  // "Apri Accesso completo al disco" under a Trash macOS keeps closed
    entry,
    sourceEmpty,
    moreEntries,
    noSources,
    receiptSize,
    receiptFailureCount,
    receiptFailure,
    moreFailures,
    recoveryHeading,
    recoveryPath,
    moreRecoveryPaths,
};

struct TrashRow {
    TrashRowKind kind = TrashRowKind::noSources;
    std::size_t source = 0;  // position in the report's sources (source rows, entries)
    std::size_t item = 0;    // position in the report's entries, the failed outcomes or the recovery paths
    bool operator==(const TrashRow&) const = default;
};

// What the selection bar shows and allows.
struct TrashSelectionBar {
    std::string count;
    std::string size;
    std::string selectAllTitle;
    bool selectAllEnabled = false;
    bool deselectEnabled = false;
    bool operator==(const TrashSelectionBar&) const = default;
};

struct TrashToolPresenter {
    // The message of a diagnostic or emptying error code (exact, case-sensitive match).
    static std::string diagnosticText(std::string_view code);

    // ---- The screen as a whole ----
    static std::string title();
    static std::string subtitle();
    // The confirmation's message: the counts and Trashes of the snapshot, then the warning.
    static std::string confirmationDetail(const std::optional<TrashConfirmationSelection>& selection);
    // A new report revision: every page back to its first; an open dialog and its snapshot go
    // only while the model is idle.
    static void applyRevisionChange(TrashToolViewState& state, bool isWorking);
    // The footer's button asks for a snapshot; the dialog opens only with one.
    static void requestConfirmation(TrashToolViewState& state, std::optional<TrashConfirmationSelection> snapshot);
    static bool deleteButtonEnabled(const TrashModelView& model);

    // ---- Selection bar and Trashes ----
    static TrashSelectionBar selectionBar(const TrashModelView& model);
    static std::string sourceCheckboxSymbol(int selected, int eligible);
    static bool sourceCheckboxEnabled(const TrashModelView& model, int eligible);
    static std::string sourceSizeText(const TrashSource& source);
    static std::string sourceCountText(const TrashSource& source);
    static std::string sourceKindSymbol(TrashSource::Kind kind);
    static std::string sourceEmptyText(const TrashSource& source);

    // ---- Entries ----
    static std::string entrySizeText(const TrashEntry& entry);
    static std::string entryCheckboxSymbol(const TrashEntry& entry, bool selected);
    static bool entryCanToggle(const TrashEntry& entry, const TrashSource& source, const TrashModelView& model);

    // ---- Receipt ----
    // The receipt shows with a result, or with the recovery folders of a refused one.
    static bool showsReceipt(const TrashModelView& model);
    static std::string receiptSizeText(std::int64_t removedBytes);
    static std::string failureCountText(std::size_t failures);
    // "<name of the attempted entry, or the id>: <diagnostic of the error, or of trashRescanRequired>".
    static std::string failureText(const TrashEmptyingOutcome& outcome, const std::map<std::string, TrashEntry>& attempted);

    // ---- The list ----
    // The rows to paint, in order: notices, each Trash with its paged entries, the receipt.
    static std::vector<TrashRow> rows(const TrashModelView& model, const TrashToolViewState& state);
};

}  // namespace corvane::ui
