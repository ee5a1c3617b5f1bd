#pragma once
// What one cleanup scan hands to the application model. A plain value, copied on assignment,
// never stored or sent; it has no equality of its own.

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Scanner/CleanupApplicationIdentity.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"

namespace corvane {

struct CleanupScanResult {
    std::vector<CleanupItem> items;  // in the order the scan produced them
    int measuredPaths = 0;
    int inaccessiblePaths = 0;
    // What that count holds that no row names (a row read only in part names itself): each part
    // an Italian key saying what was not read and why, with {0} for its count.
    struct UnreadPart {
        std::string key;
        int count = 0;
        std::string path;  // the one place the part stands for, shown after its text; empty when none
    };
    std::vector<UnreadPart> unreadParts;
    double elapsed = 0;  // seconds
    CleanupMeasurementSummary measurementSummary;
    // The lookup built during the scan, kept so that helper rows added later are attributed with
    // the same table. Absent when the scan built none.
    std::optional<CleanupApplicationIdentity> applicationIdentities;
};

}  // namespace corvane
