/*
 * Sums byte sizes without guessing. Each accumulator adds only nonnegative values that fit in a
 * signed 64-bit sum and counts every other value as missing, setting an overflow flag when a value
 * or a merged subtotal would carry the sum too far. CloudTotalsAccumulator feeds one file's two
 * sizes into four such sums, and only the logical size decides whether a file also enters the
 * large sums. It merges child accumulators into their parent the same way. measure and coverage
 * then read the counts, where incompleteScope stands for one more missing value.
 */
#include "CorvaneCloudCore/CloudScanTotals.h"

#include <limits>

namespace corvane {

namespace {

// fitsCloudSum tests addend <= max - sum so that the test itself cannot overflow; with sum at max
// - 10, an addend of 11 does not fit.
constexpr std::int64_t kLargestByteSum = std::numeric_limits<std::int64_t>::max();

// Whether `addend` (not negative) can be added to `sum` (not negative) within 64 bits.
bool fitsCloudSum(std::int64_t sum, std::int64_t addend) noexcept { return addend <= kLargestByteSum - sum; }

}  // namespace

void CloudByteAccumulator::add(std::optional<std::int64_t> value) noexcept {
    // A negative value counts as missing but does not set overflowed.
    if (!value || *value < 0) {
        ++missingCount;
        return;
    }
    if (!fitsCloudSum(knownSubtotal, *value)) {
        overflowed = true;
        ++missingCount;
        return;
    }
    knownSubtotal += *value;
}

void CloudByteAccumulator::merge(const CloudByteAccumulator& other) noexcept {
    // When the other subtotal cannot be added, it stands as one missing value on top of the
    // other's own missing count.
    if (other.knownSubtotal >= 0 && fitsCloudSum(knownSubtotal, other.knownSubtotal)) {
        knownSubtotal += other.knownSubtotal;
        missingCount += other.missingCount;
    } else {
        // Only a real overflow sets the flag; a negative subtotal is just missing.
        if (other.knownSubtotal >= 0) overflowed = true;
        missingCount += other.missingCount + 1;
    }
    overflowed = overflowed || other.overflowed;
}

CloudByteMeasure CloudByteAccumulator::measure(bool incompleteScope) const noexcept {
    CloudByteMeasure result;
    result.missingCount = missingCount + (incompleteScope ? 1 : 0);
    result.knownSubtotal = knownSubtotal;
    result.overflowed = overflowed;
    // Exact bytes only when nothing is missing and nothing overflowed; a subtotal of 100 with
    // incompleteScope true gives missingCount 1 and no bytes.
    if (result.missingCount == 0 && !overflowed) result.bytes = knownSubtotal;
    return result;
}

void CloudTotalsAccumulator::addFile(std::optional<std::int64_t> logicalBytes,
                                     std::optional<std::int64_t> localAllocatedBytes) noexcept {
    logical.add(logicalBytes);
    local.add(localAllocatedBytes);
    const bool logicalKnown = logicalBytes && *logicalBytes >= 0;
    const bool localKnown = localAllocatedBytes && *localAllocatedBytes >= 0;
    // A file counts as measured when either size is known, even if the other is missing.
    if (logicalKnown || localKnown) ++measuredFiles;
    if (!logicalKnown) {
        largeLogical.addMissing();
        largeLocal.addMissing();
        return;
    }
    // Strictly above the threshold: a file of exactly 52,428,800 bytes adds to neither large sum,
    // and a large file with an unknown local size adds a missing value to largeLocal.
    if (*logicalBytes <= largeFileThreshold) return;
    largeLogical.add(logicalBytes);
    largeLocal.add(localAllocatedBytes);
}

void CloudTotalsAccumulator::markMissing() noexcept {
    logical.addMissing();
    local.addMissing();
    largeLogical.addMissing();
    largeLocal.addMissing();
}

void CloudTotalsAccumulator::merge(const CloudTotalsAccumulator& other) noexcept {
    logical.merge(other.logical);
    local.merge(other.local);
    largeLogical.merge(other.largeLogical);
    largeLocal.merge(other.largeLocal);
    measuredFiles += other.measuredFiles;
}

CloudScanByteTotals CloudTotalsAccumulator::totals(bool incompleteScope) const noexcept {
    return CloudScanByteTotals{logical.measure(incompleteScope), local.measure(incompleteScope),
                               largeLogical.measure(incompleteScope), largeLocal.measure(incompleteScope)};
}

CloudScanCoverage CloudTotalsAccumulator::coverage(bool incompleteScope) const noexcept {
    const bool missing = logical.missingCount > 0 || local.missingCount > 0 || largeLogical.missingCount > 0 ||
                         largeLocal.missingCount > 0;
    const bool overflow = logical.overflowed || local.overflowed || largeLogical.overflowed || largeLocal.overflowed;
    if (incompleteScope || missing || overflow) {
        // With nothing measured, for example an unreadable root, the result is unavailable rather
        // than a partial zero.
        return measuredFiles >= 1 ? CloudScanCoverage::partial : CloudScanCoverage::unavailable;
    }
    return CloudScanCoverage::complete;
}

}  // namespace corvane
