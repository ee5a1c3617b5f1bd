// One truth after a removal: each section's removal hands the paths it took away to
// forgetRemovedPaths, which drops them from every result the model holds (the cleanup rows, the
// files area, the applications area, the integrity findings and the space map), so that no
// screen offers again what another screen already removed. Main thread; no engine is called.
#include <set>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/TrashFolder.h"

namespace corvane {

void AppModel::forgetRemovedPaths(const std::vector<std::string>& trashed, const std::vector<std::string>& gone) {
    const RemovedPathSet trashedSet(trashed);
    const RemovedPathSet goneSet(gone);
    RemovedPathSet every = trashedSet;
    for (const std::string& path : goneSet.paths()) every.insert(path);
    if (every.empty()) return;
    forgetRemovedCleanupRows(every);
    forgetRemovedFiles(every);
    forgetRemovedApplicationItems(every);
    forgetRemovedProtectionFindings(every);
    forgetRemovedSpaceNodes(trashedSet, goneSet);
}

std::string AppModel::userTrashItemsFolder() const {
    if (applicationReviewHomeDirectory_.empty()) return {};
    return TrashFolder::forHome(applicationReviewHomeDirectory_).itemsFolder();
}

void AppModel::forgetRemovedCleanupRows(const RemovedPathSet& removed) {
    std::set<std::string> gone;
    for (const CleanupItem& item : cleanupItems()) {
        // The helper's cache and log rows are folders it empties in place: a move elsewhere never
        // takes them.
        const bool emptiedInPlace = item.requiresAdministratorRemoval && (item.category == CleanupCategory::systemCaches ||
                                                                          item.category == CleanupCategory::systemLogs);
        if (!emptiedInPlace && removed.covers(item.path)) gone.insert(item.path);
    }
    if (!gone.empty()) dropCleanupRows(gone);
}

void AppModel::dropCleanupRows(const std::set<std::string>& paths) {
    std::vector<CleanupItem> rows;
    rows.reserve(cleanupItems().size());
    for (const auto& item : cleanupItems()) {
        if (!paths.contains(item.path)) rows.push_back(item);
    }
    setCleanupItems(std::move(rows));
    deselectCleanupIDs(paths);

    if (cleanup_.report) {
        CleanupScanResult report = *cleanup_.report;
        report.items = cleanupItems();
        report.measurementSummary = CleanupMeasurementSummary(cleanupItems(), report.inaccessiblePaths > 0);
        setCleanupReport(std::move(report));
    }
}

}  // namespace corvane
