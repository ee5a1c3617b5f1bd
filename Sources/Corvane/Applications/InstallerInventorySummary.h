#pragma once
// The totals of a list of installer rows for the status text and the Applications screen.
// Sums never wrap: an addition that would overflow is left out and the figures become lower
// bounds, as do rows that could not be measured completely. A plain value.

#include <cstdint>
#include <vector>

#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

struct InstallerInventorySummary {
    int installerCount = 0;            // distinct installer rows (by standardized path)
    std::int64_t localBytes = 0;       // bytes on the Mac
    std::int64_t onlineOnlyBytes = 0;  // logical bytes of installers only in iCloud
    std::int64_t totalBytes = 0;       // local bytes of the others plus the online-only bytes
    bool isLowerBound = false;         // some row could not be counted fully

    // Rows of other categories are ignored.
    explicit InstallerInventorySummary(const std::vector<CleanupItem>& items);

    bool operator==(const InstallerInventorySummary&) const = default;
};

}  // namespace corvane
