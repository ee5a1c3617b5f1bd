#pragma once
// Byte sums of a cloud scan that never guess. Each accumulator keeps the sum of the values it
// could add, the count of values it could not (unknown, negative, or lost to overflow) and an
// overflow flag; a measure carries exact `bytes` only when nothing of its scope is missing.
// The scan session keeps one totals accumulator per row and one for the whole scan, and turns
// them into the wire's totals and coverage. Plain values; no state beyond the fields.

#include <cstdint>
#include <optional>

#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

struct CloudByteAccumulator {
    std::int64_t knownSubtotal = 0;
    std::int64_t missingCount = 0;
    bool overflowed = false;

    // One value: absent or negative counts as missing; a value that would carry the sum past
    // the signed 64-bit maximum sets `overflowed` and counts as missing, the sum unchanged.
    void add(std::optional<std::int64_t> value) noexcept;
    // One value that is missing.
    void addMissing() noexcept { ++missingCount; }
    // Adds another accumulator; a negative subtotal or one that would overflow the sum is not
    // added and counts as one more missing value.
    void merge(const CloudByteAccumulator& other) noexcept;
    // The wire measure; `incompleteScope` adds one missing value for the part not examined.
    CloudByteMeasure measure(bool incompleteScope) const noexcept;

    bool operator==(const CloudByteAccumulator&) const = default;
};

struct CloudTotalsAccumulator {
    // A file is large when its logical size is above this (50 MiB); exactly 50 MiB is not.
    static constexpr std::int64_t largeFileThreshold = 52'428'800;

    CloudByteAccumulator logical;
    CloudByteAccumulator local;
    CloudByteAccumulator largeLogical;
    CloudByteAccumulator largeLocal;
    std::int64_t measuredFiles = 0;  // files of which at least one size was known

    // One regular file's two sizes. Without a logical size it cannot be told whether the file
    // is large, so both large sums get a missing value.
    void addFile(std::optional<std::int64_t> logicalBytes, std::optional<std::int64_t> localAllocatedBytes) noexcept;
    // One missing value in each of the four sums (a part of the tree that was not examined).
    void markMissing() noexcept;
    void merge(const CloudTotalsAccumulator& other) noexcept;
    CloudScanByteTotals totals(bool incompleteScope) const noexcept;
    // complete when the scope is complete and nothing is missing or overflowed; otherwise
    // partial when at least one file was measured, else unavailable. Read before
    // totals(incompleteScope) adds its one, with the same flag.
    CloudScanCoverage coverage(bool incompleteScope) const noexcept;

    bool operator==(const CloudTotalsAccumulator&) const = default;
};

}  // namespace corvane
