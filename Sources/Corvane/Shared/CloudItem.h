#pragma once
// The files of an iCloud Drive folder as the local-copies scan hands them to the model, and the
// scan's result. The scanner keeps the items of its last cloud scan by path, so that only those
// may have their local copies evicted. Plain values; the byte totals and coverage are the cloud
// worker's own wire types.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/CloudFileScanPolicy.h"
#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

enum class CloudAvailability {
    unknown,
    onlineOnly,  // only in iCloud, no local data
    downloaded,  // a local copy exists
    current,     // the local copy is the current version
};

struct CloudItem {
    std::string path;  // identity
    std::int64_t size = 0;            // logical bytes
    std::int64_t localSize = 0;       // locally allocated bytes
    std::int64_t largeSize = 0;       // logical bytes, counted only above the large-file threshold
    std::int64_t largeLocalSize = 0;  // local bytes, counted only above the large-file threshold
    bool isUbiquitous = false;
    CloudAvailability availability = CloudAvailability::unknown;
    CloudFileScanPolicy::SyncState syncState;             // mutable
    std::optional<CloudScanByteTotals> measurements;      // mutable
    CloudScanCoverage measurementCoverage = CloudScanCoverage::unavailable;  // mutable

    const std::string& id() const noexcept { return path; }
    bool operator==(const CloudItem&) const = default;
};

// No equality.
struct CloudScanResult {
    std::vector<CloudItem> items;
    CloudScanByteTotals totals;
    bool isComplete = false;
    bool workerTerminationConfirmed = false;
};

}  // namespace corvane
