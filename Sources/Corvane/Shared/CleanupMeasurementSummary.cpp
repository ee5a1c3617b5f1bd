/*
 * Builds the summary in one pass over the rows, ignoring universal-binary rows entirely.
 */
#include "Corvane/Shared/CleanupMeasurementSummary.h"

#include "Corvane/Shared/Saturating.h"

namespace corvane {

CleanupMeasurementSummary::CleanupMeasurementSummary(const std::vector<CleanupItem>& items, bool hasUnmeasuredPaths) {
    bool allComplete = true;
    for (const auto& item : items) {
        if (item.category == CleanupCategory::universalBinaries) continue;
        if (item.measurementState != DiskMeasurementState::complete) allComplete = false;
        // A partial row still adds its size; an unavailable row adds nothing, whatever its size.
        if (item.measurementState != DiskMeasurementState::unavailable && item.size >= 0) {
            knownBytes = saturatingAdd(knownBytes, item.size);
        }
    }
    if (!hasUnmeasuredPaths && allComplete) {
        state = DiskMeasurementState::complete;
    } else {
        // Example: one complete 500-byte row plus one unavailable row gives partial with 500. An
        // empty list with no unmeasured paths gives complete with 0.
        state = knownBytes >= 1 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable;
    }
}

}  // namespace corvane
