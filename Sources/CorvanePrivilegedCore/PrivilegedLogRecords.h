#pragma once
// Messages of the system-log operations, in the same shapes as the cache ones
// (PrivilegedItemMessages.h): scan records, selections with the scan's tokens, the cleanup
// request and its per-log outcomes. Instantiated in PrivilegedLogRecords.cpp.

#include <cstddef>
#include <string_view>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedItemMessages.h"
#include "CorvanePrivilegedCore/PrivilegedLogID.h"

namespace corvane {

struct PrivilegedLogKind {
    using ID = PrivilegedLogID;
    using Selection = PrivilegedItemSelection<PrivilegedLogKind>;

    static ID defaultID() { return PrivilegedLogID::asl(); }

    // The names decoding errors give the messages.
    static constexpr std::string_view recordName = "PrivilegedLogRecord";
    static constexpr std::string_view selectionName = "PrivilegedLogSelection";
    static constexpr std::string_view requestName = "PrivilegedLogRequest";
    static constexpr std::string_view outcomeName = "PrivilegedLogOutcome";

    static constexpr std::size_t maximumSelections = PrivilegedLogID::maximumRecords;
    // After the version and count: no log twice; every token a UUID text (either case).
    // Checked in that order.
    static void validateSelections(const std::vector<Selection>& selections);
};

using PrivilegedLogRecord = PrivilegedScanRecord<PrivilegedLogKind>;
using PrivilegedLogSelection = PrivilegedItemSelection<PrivilegedLogKind>;
// validate() throws PrivilegedOperationError(invalidRequest) unless: version 4; 1 to 128
// selections; no log twice; every token a UUID text (either case). Checked in that order.
using PrivilegedLogRequest = PrivilegedSelectionRequest<PrivilegedLogKind>;
using PrivilegedLogOutcome = PrivilegedItemOutcome<PrivilegedLogKind>;

extern template struct PrivilegedScanRecord<PrivilegedLogKind>;
extern template struct PrivilegedItemSelection<PrivilegedLogKind>;
extern template struct PrivilegedSelectionRequest<PrivilegedLogKind>;
extern template struct PrivilegedItemOutcome<PrivilegedLogKind>;

}  // namespace corvane
