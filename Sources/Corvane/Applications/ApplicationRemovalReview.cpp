/*
 * Works out what an uninstall confirmation would move from the review's state. selection() lists
 * the bundle measurement first, then the selected leftovers in scan order, and measuredBytes
 * totals such a list. recordTrashedPaths changes that same state after a move, so a later
 * selection() leaves out what is already gone. reviewedItem gives a path the anchor the scan
 * recorded, for the move to use.
 */
#include "Corvane/Applications/ApplicationRemovalReview.h"

#include <algorithm>

#include "Corvane/Shared/Saturating.h"

namespace corvane {

ApplicationRemovalReview ApplicationRemovalReview::opening(ApplicationItem app) {
    ApplicationRemovalReview review;
    review.app = std::move(app);
    return review;
}

DiskUsageMeasurement ApplicationRemovalReview::bundleMeasurement() const {
    // Without storage facts the item's own size counts as complete. With storage but no bundle
    // bytes, the plain size is kept but marked unavailable, so measuredBytes leaves it out.
    if (!app.storage) return {app.path, app.size, DiskMeasurementState::complete};
    if (!app.storage->bundleBytes) return {app.path, app.size, DiskMeasurementState::unavailable};
    return {app.path, *app.storage->bundleBytes,
            app.storage->bundleIsPartial ? DiskMeasurementState::partial : DiskMeasurementState::complete};
}

std::vector<AppResidual> ApplicationRemovalReview::selectedResiduals() const {
    std::vector<AppResidual> selected;
    if (!scan) return selected;
    for (const auto& residual : scan->items) {
        // A selected ID that names no scanned item adds nothing, so stale IDs never reach the
        // selection.
        if (selectedResidualIDs.count(residual.path) != 0) selected.push_back(residual);
    }
    return selected;
}

std::vector<DiskUsageMeasurement> ApplicationRemovalReview::selection() const {
    std::vector<DiskUsageMeasurement> measurements;
    if (includesApp && !appWasTrashed) measurements.push_back(bundleMeasurement());
    for (const auto& residual : selectedResiduals()) {
        measurements.push_back({residual.path, residual.size, residual.measurementState});
    }
    return measurements;
}

ReviewedItem ApplicationRemovalReview::reviewedItem(const std::string& path) const {
    ReviewedItem item{path, std::nullopt};
    if (!scan) return item;
    if (path == app.path) {
        item.anchor = scan->applicationAnchor;
        return item;
    }
    for (const auto& residual : scan->items) {
        // The loop does not stop at a match, so a later item with the same path overwrites the
        // anchor; a path found nowhere keeps none.
        if (residual.path == path) item.anchor = residual.anchor;
    }
    return item;
}

std::int64_t ApplicationRemovalReview::measuredBytes(const std::vector<DiskUsageMeasurement>& measurements) {
    std::int64_t total = 0;
    for (const auto& measurement : measurements) {
        // Example: sizes 100 complete, 50 unavailable, -1 complete and 30 partial give 130.
        if (measurement.state == DiskMeasurementState::unavailable || measurement.size < 0) continue;
        total = saturatingAdd(total, measurement.size);
    }
    return total;
}

void ApplicationRemovalReview::recordTrashedPaths(const std::set<std::string>& paths) {
    if (paths.count(app.path) != 0) {
        includesApp = false;
        appWasTrashed = true;
    }
    if (scan) {
        std::erase_if(scan->items, [&](const AppResidual& residual) { return paths.count(residual.path) != 0; });
    }
    for (const auto& path : paths) selectedResidualIDs.erase(path);
}

}  // namespace corvane
