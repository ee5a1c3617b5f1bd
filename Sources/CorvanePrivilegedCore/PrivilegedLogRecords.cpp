#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

#include "CorvanePrivilegedCore/PrivilegedRecordCoding.h"

namespace corvane {

void PrivilegedLogKind::validateSelections(const std::vector<Selection>& selections) {
    using namespace privilegedCoding;
    requireDistinct(selections, [](const Selection& selection) { return selection.id.rawValue(); });
    requireUUIDTokens(selections);
}

template struct PrivilegedScanRecord<PrivilegedLogKind>;
template struct PrivilegedItemSelection<PrivilegedLogKind>;
template struct PrivilegedSelectionRequest<PrivilegedLogKind>;
template struct PrivilegedItemOutcome<PrivilegedLogKind>;

}  // namespace corvane
