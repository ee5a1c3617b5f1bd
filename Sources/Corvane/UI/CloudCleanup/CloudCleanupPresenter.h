#pragma once
// What the iCloud local-copies screen shows, as pure functions of the model's state: which
// content the screen holds, the measures of the folder and of each file ("Almeno {0}" for a
// lower bound, "—" for none), the selected local bytes, the footer, and each row's status. Texts
// come back looked up in the current language; file names as they are.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvane/Model/ToolboxRecords.h"
#include "Corvane/Shared/CloudItem.h"

namespace corvane::ui {

// What the screen holds: the measurement under way, its list, a measurement that listed nothing
// (said as such, never as the introduction), a measurement that stopped or failed before giving
// a list (said as such, never as "nothing to free"), or the introduction before any measurement.
enum class CloudContent { working, results, nothingListed, notMeasured, intro };

// The page of a measurement that listed nothing: found none, or found none among what it read.
struct CloudNothingListed {
    std::string symbol;
    std::string title;  // text keys
    std::string detail;
    bool attention = false;  // part of the folder was not read

    bool operator==(const CloudNothingListed&) const = default;
};

// One line of the introduction's promises: its symbol, then title and detail, looked up.
struct CloudIntroPromise {
    std::string symbol;
    std::string title;
    std::string detail;

    bool operator==(const CloudIntroPromise&) const = default;
};

// Whether "Analizza iCloud Drive" is offered, and why not (looked up; empty when offered).
struct CloudICloudDriveAction {
    bool enabled = true;
    std::string reason;

    bool operator==(const CloudICloudDriveAction&) const = default;
};

// The position of each listed item by path, made once per list so that the selected bytes are
// summed over the selection rather than over the whole list.
class CloudItemIndex {
public:
    CloudItemIndex() = default;
    explicit CloudItemIndex(const std::vector<CloudItem>& items);
    const CloudItem* find(const std::string& path) const;
    bool covers(const std::vector<CloudItem>& items) const { return items_ == &items && size_ == items.size(); }

private:
    std::unordered_map<std::string, std::size_t> positions_;
    const std::vector<CloudItem>* items_ = nullptr;
    std::size_t size_ = 0;
};

struct CloudCleanupPresenter {
    // `measurement`: how the last measurement ended (the model's). A list in hand is shown even
    // when a later measurement stopped or failed (it is the earlier one's, still true); without
    // one, only a measurement that ended done or partial says it listed nothing.
    static CloudContent content(bool working, bool hasItems, const ToolSearchState& measurement);
    static CloudNothingListed nothingListed(bool partial);
    // The introduction's promises and its iCloud Drive button. `onLinuxHost`: Corvane runs on a
    // Linux host, where iCloud Drive and freeing a local copy are not part of the system (a synced
    // folder can still be measured); in a Mac root both are there.
    static std::vector<CloudIntroPromise> introPromises(bool onLinuxHost);
    static CloudICloudDriveAction iCloudDriveAction(bool onLinuxHost);
    // The page of a measurement that stopped or failed: what happened and, for a failure, why
    // (a failure's detail is already in the current language; the rest are text keys).
    static CloudNothingListed notMeasured(const ToolSearchState& measurement);

    // A measure as a text: no measure gives the fallback's bytes; a measure that is only a lower
    // bound (no exact sum, or the scan was partial) gives "Almeno {0}" with the known subtotal, or
    // "—" when nothing was measured; otherwise the exact sum.
    static std::string measureText(const std::optional<CloudByteMeasure>& measure, std::int64_t fallback, bool partial);

    // The local bytes of the selected items that may be freed, saturating.
    static std::int64_t selectedLocalTotal(const CloudItemIndex& index, const std::set<std::string>& selected, bool partial);
    static std::string footerText(std::size_t selectedCount, std::int64_t selectedLocalTotal);
    static bool footerEnabled(std::int64_t selectedLocalTotal, bool partial, bool working);

    // ---- Title bar and summary ----
    static std::string itemCountText(std::size_t count);
    static std::string localTotalText(const std::optional<CloudScanResult>& result, bool partial);
    static std::string localOnMacText(const std::optional<CloudScanResult>& result, bool partial);
    // "≥ " and the known local bytes for a partial scan with some, else the local total's text.
    static std::string bigFigure(const std::optional<CloudScanResult>& result, bool partial);
    static std::string sizeReadout(const std::optional<CloudScanResult>& result, bool partial);
    static std::string largeFilesReadout(const std::optional<CloudScanResult>& result, bool partial);

    // ---- Rows ----
    // Why a row can or cannot be freed: a freeable copy, a file only online, a file with other
    // names on the disk (its note), or a folder whose local copy cannot be removed.
    static std::string rowStatus(const CloudItem& item, bool partial);
    static std::string rowSizeText(const CloudItem& item);
    static std::string rowLocalText(const CloudItem& item);
    static std::string rowSelectionSymbol(const CloudItem& item, const std::set<std::string>& selected);
    static std::string rowAvailabilitySymbol(const CloudItem& item);
};

}  // namespace corvane::ui
