#pragma once
// Measured iCloud items for the model's and the screens' tests. Header only.

#include <string>

#include "Corvane/Shared/CloudItem.h"

namespace corvane::testing {

// An item whose local copy may be freed: in iCloud, current, uploaded, idle, without conflicts,
// measured completely, with the local file the scan kept and `localSize` bytes on the Mac.
inline CloudItem evictableCloudItem(std::string path, std::int64_t localSize = 1'000) {
    CloudItem item;
    item.path = std::move(path);
    item.size = localSize;
    item.localSize = localSize;
    item.isUbiquitous = true;
    item.availability = CloudAvailability::current;
    item.syncState = {true, true, false, false, false};
    item.measurementCoverage = CloudScanCoverage::complete;
    item.localFile = CloudLocalFile{};
    return item;
}

}  // namespace corvane::testing
