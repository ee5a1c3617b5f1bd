/*
 * Sums a list of cleanup rows into installer counts and byte totals. Only rows of category
 * `installers` count, and each standardized path counts once. The result becomes a lower bound
 * whenever something could not be counted: a repeated path with different contents, an unmeasured
 * or unavailable row, a missing size, or an addition that would overflow.
 */
#include "Corvane/Applications/InstallerInventorySummary.h"

#include <map>

#include "Corvane/Applications/ApplicationPaths.h"

namespace corvane {

InstallerInventorySummary::InstallerInventorySummary(const std::vector<CleanupItem>& items) {
    std::map<std::string, const CleanupItem*> seen;
    // On overflow the running sum keeps its old value and the summary is marked as a lower bound.
    // For example, a sum of INT64_MAX - 1 plus 5 stays at INT64_MAX - 1.
    auto add = [this](std::int64_t& sum, std::int64_t value) {
        std::int64_t result = 0;
        if (__builtin_add_overflow(sum, value, &result)) {
            isLowerBound = true;
        } else {
            sum = result;
        }
    };
    for (const auto& row : items) {
        if (row.category != CleanupCategory::installers) continue;
        const std::string key = ApplicationPaths::standardized(row.path);
        // The first row for a path wins. A later row with the same path is never added; it only
        // makes the figures a lower bound when it differs from the stored row.
        const auto [stored, inserted] = seen.emplace(key, &row);
        if (!inserted) {
            if (!(*stored->second == row)) isLowerBound = true;
            continue;
        }
        // A row without installer metadata counts by its plain `size`, both locally and in the
        // total. A negative size means it is unknown.
        if (!row.installerMetadata) {
            if (row.size < 0) {
                isLowerBound = true;
                continue;
            }
            add(localBytes, row.size);
            add(totalBytes, row.size);
            if (row.measurementState != DiskMeasurementState::complete) isLowerBound = true;
            continue;
        }
        const InstallerMetadata& metadata = *row.installerMetadata;
        if (metadata.measurementState != InstallerMeasurementState::complete ||
            metadata.availability == InstallerAvailability::unavailable ||
            metadata.availability == InstallerAvailability::partiallyDownloaded) {
            isLowerBound = true;
        }
        const bool cloudOnly = metadata.availability == InstallerAvailability::cloudOnly;
        // A cloud-only row adds its local allocation to `localBytes` but not to `totalBytes`,
        // which takes its logical size instead. For example, 4 KB local and 2 GB logical give
        // local +4 KB, online-only +2 GB and total +2 GB.
        if (metadata.localAllocatedSize && *metadata.localAllocatedSize >= 0) {
            add(localBytes, *metadata.localAllocatedSize);
            if (!cloudOnly) add(totalBytes, *metadata.localAllocatedSize);
        } else {
            isLowerBound = true;
            // A row that is not cloud-only and has no usable local size adds no bytes at all.
            if (!cloudOnly) continue;
        }
        if (cloudOnly) {
            if (!metadata.logicalSize || *metadata.logicalSize < 0) {
                isLowerBound = true;
            } else {
                add(onlineOnlyBytes, *metadata.logicalSize);
                add(totalBytes, *metadata.logicalSize);
            }
        }
    }
    // Rows that were skipped for unknown sizes are still counted, because the count is taken from
    // every path inserted into `seen`.
    installerCount = static_cast<int>(seen.size());
}

}  // namespace corvane
