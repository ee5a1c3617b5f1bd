#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"

#include "CorvanePrivilegedCore/PrivilegedRecordCoding.h"

namespace corvane {

void PrivilegedCacheKind::validateSelections(const std::vector<Selection>& selections) {
    using namespace privilegedCoding;
    requireDistinct(selections, [](const Selection& selection) { return selection.id; });
    requireUUIDTokens(selections);
}

template struct PrivilegedScanRecord<PrivilegedCacheKind>;
template struct PrivilegedItemSelection<PrivilegedCacheKind>;
template struct PrivilegedSelectionRequest<PrivilegedCacheKind>;
template struct PrivilegedItemOutcome<PrivilegedCacheKind>;

}  // namespace corvane
