#pragma once
// Messages of the root-cache operations: the scan's records, the user's selections with the
// scan's tokens, the cleanup request and its per-cache outcomes. Their shapes and JSON form are
// those of PrivilegedItemMessages.h; instantiated in PrivilegedCacheRecords.cpp.

#include <cstddef>
#include <string_view>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedCacheID.h"
#include "CorvanePrivilegedCore/PrivilegedItemMessages.h"

namespace corvane {

struct PrivilegedCacheKind {
    using ID = PrivilegedCacheID;
    using Selection = PrivilegedItemSelection<PrivilegedCacheKind>;

    static ID defaultID() { return PrivilegedCacheID::coreSymbolication; }

    // The names decoding errors give the messages.
    static constexpr std::string_view recordName = "PrivilegedCacheRecord";
    static constexpr std::string_view selectionName = "PrivilegedCacheSelection";
    static constexpr std::string_view requestName = "PrivilegedCleanupRequest";
    static constexpr std::string_view outcomeName = "PrivilegedCacheOutcome";

    static constexpr std::size_t maximumSelections = kAllPrivilegedCacheIDs.size();
    // After the version and count: no cache twice; every token a UUID text (either case).
    // Checked in that order.
    static void validateSelections(const std::vector<Selection>& selections);
};

// One cache as measured by one scan. `token` is present exactly when `canClean` is true.
using PrivilegedCacheRecord = PrivilegedScanRecord<PrivilegedCacheKind>;
using PrivilegedCacheSelection = PrivilegedItemSelection<PrivilegedCacheKind>;
// validate() throws PrivilegedOperationError(invalidRequest) unless: version 4; 1 to 4
// selections; no cache twice; every token a UUID text (either case). Checked in that order.
using PrivilegedCleanupRequest = PrivilegedSelectionRequest<PrivilegedCacheKind>;
using PrivilegedCacheOutcome = PrivilegedItemOutcome<PrivilegedCacheKind>;

extern template struct PrivilegedScanRecord<PrivilegedCacheKind>;
extern template struct PrivilegedItemSelection<PrivilegedCacheKind>;
extern template struct PrivilegedSelectionRequest<PrivilegedCacheKind>;
extern template struct PrivilegedItemOutcome<PrivilegedCacheKind>;

}  // namespace corvane
