#pragma once
// The measured size of one path as the disk-usage tool reported it. A plain value shared by the
// scanner's measurer, the application engines and the uninstall review.

#include <cstdint>
#include <string>

#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

struct DiskUsageMeasurement {
    std::string path;  // as it was requested
    std::int64_t size = 0;  // bytes
    DiskMeasurementState state = DiskMeasurementState::unavailable;

    bool operator==(const DiskUsageMeasurement&) const = default;
};

}  // namespace corvane
