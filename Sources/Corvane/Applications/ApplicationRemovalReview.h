#pragma once
// The uninstall review of one application: the bundle and the leftovers the user chose, what a
// confirmation would move, how many bytes that is, and what remains after a move. A plain value
// the model owns on the main thread; copies are independent. Never fails.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Applications/ApplicationResiduals.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/DiskUsageMeasurement.h"

namespace corvane {

struct ApplicationRemovalReview {
    ApplicationItem app;
    std::optional<ApplicationResidualScan> scan;  // absent until the leftovers scan has finished
    bool includesApp = true;                      // the bundle itself is to be moved
    bool appWasTrashed = false;                   // the bundle has already been moved
    std::set<std::string> selectedResidualIDs;   // leftovers are identified by their path

    // A review as the model opens it: no scan yet, the bundle included, nothing selected.
    static ApplicationRemovalReview opening(ApplicationItem app);

    // The bundle as it would be moved: its size as measured (complete without storage facts,
    // unavailable when the storage has no bundle bytes, partial when the bundle was partly read).
    DiskUsageMeasurement bundleMeasurement() const;
    // The selected leftovers, in scan order.
    std::vector<AppResidual> selectedResiduals() const;
    // Everything a confirmation would move, the bundle first (unless excluded or already moved).
    std::vector<DiskUsageMeasurement> selection() const;
    // A path of the selection as the move takes it: with the anchor the leftovers scan gave the
    // bundle or the leftover (none for a path it did not find).
    ReviewedItem reviewedItem(const std::string& path) const;
    // Sizes of the measurements that are not unavailable and not negative, saturating.
    static std::int64_t measuredBytes(const std::vector<DiskUsageMeasurement>& measurements);
    // After a move: the bundle marked moved when its path is in the set, the moved leftovers
    // gone from the scan and from the selection.
    void recordTrashedPaths(const std::set<std::string>& paths);

    bool operator==(const ApplicationRemovalReview&) const = default;
};

}  // namespace corvane
