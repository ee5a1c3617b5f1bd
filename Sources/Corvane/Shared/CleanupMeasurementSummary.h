#pragma once
// Known bytes and overall measurement state of a set of cleanup rows, shown beside every list.

#include <cstdint>
#include <vector>

#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

struct CleanupMeasurementSummary {
    std::int64_t knownBytes = 0;
    DiskMeasurementState state = DiskMeasurementState::complete;

    CleanupMeasurementSummary() = default;
    CleanupMeasurementSummary(std::int64_t knownBytes, DiskMeasurementState state) : knownBytes(knownBytes), state(state) {}
    // The summary of `items`: universal-binary rows (estimates of another kind) count neither in
    // the sum nor in the state; negative sizes are skipped and the sum saturates.
    // `hasUnmeasuredPaths`: the caller could not measure some paths of the set at all.
    CleanupMeasurementSummary(const std::vector<CleanupItem>& items, bool hasUnmeasuredPaths);

    bool operator==(const CleanupMeasurementSummary&) const = default;
};

}  // namespace corvane
