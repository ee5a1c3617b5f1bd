/*
 * Tests cover how file sizes are summed into logical, local and large-file byte accumulators.
 * Sizes that are absent or negative become missing counts. A sum that would pass the int64 maximum
 * keeps its value, counts one missing and sets an overflow flag, so it never wraps. The tests also
 * cover how accumulators merge, and how totals and coverage depend on whether the scanned scope
 * was complete.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "CorvaneCloudCore/CloudScanTotals.h"

namespace corvane {
namespace {

using Bytes = std::optional<std::int64_t>;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Builds an accumulator from its three fields so expected values fit on one table row.
CloudByteAccumulator accumulator(std::int64_t known, std::int64_t missing, bool overflowed) {
    CloudByteAccumulator value;
    value.knownSubtotal = known;
    value.missingCount = missing;
    value.overflowed = overflowed;
    return value;
}

// A file is large when its logical size exceeds 52,428,800 bytes (50 MiB); the local size follows
// that choice. With no logical size the file cannot be classed, so both large sums gain a missing
// count. measuredFiles counts files with at least one usable size: "no logical size" gives 1 and
// "no sizes" gives 0.
TEST(CloudScanTotalsTests, AddFileSortsSizesIntoTheFourSums) {
    struct Case {
        const char* name;
        Bytes logical, local;
        CloudByteAccumulator logicalSum, localSum, largeLogicalSum, largeLocalSum;
        std::int64_t measured;
    };
    const Case cases[] = {
        {"small file", 100, 0, accumulator(100, 0, false), accumulator(0, 0, false), {}, {}, 1},
        {"no logical size", std::nullopt, 4096, accumulator(0, 1, false), accumulator(4096, 0, false),
         accumulator(0, 1, false), accumulator(0, 1, false), 1},
        {"no sizes", std::nullopt, std::nullopt, accumulator(0, 1, false), accumulator(0, 1, false),
         accumulator(0, 1, false), accumulator(0, 1, false), 0},
        {"negative sizes are missing", -1, -8, accumulator(0, 1, false), accumulator(0, 1, false),
         accumulator(0, 1, false), accumulator(0, 1, false), 0},
        {"exactly 50 MiB is not large", 52'428'800, 52'428'800, accumulator(52'428'800, 0, false),
         accumulator(52'428'800, 0, false), {}, {}, 1},
        {"one byte more is large", 52'428'801, 4096, accumulator(52'428'801, 0, false), accumulator(4096, 0, false),
         accumulator(52'428'801, 0, false), accumulator(4096, 0, false), 1},
        {"large without a local size", 60'000'000, std::nullopt, accumulator(60'000'000, 0, false),
         accumulator(0, 1, false), accumulator(60'000'000, 0, false), accumulator(0, 1, false), 1},
    };
    for (const auto& c : cases) {
        CloudTotalsAccumulator totals;
        totals.addFile(c.logical, c.local);
        EXPECT_EQ(totals.logical, c.logicalSum) << c.name;
        EXPECT_EQ(totals.local, c.localSum) << c.name;
        EXPECT_EQ(totals.largeLogical, c.largeLogicalSum) << c.name;
        EXPECT_EQ(totals.largeLocal, c.largeLocalSum) << c.name;
        EXPECT_EQ(totals.measuredFiles, c.measured) << c.name;
    }
}

TEST(CloudScanTotalsTests, OverflowIsRecordedNeverWrapped) {
    CloudTotalsAccumulator totals;
    // The first file brings the logical sum to kMax - 10.
    totals.addFile(kMax - 10, 10);
    totals.addFile(11, 1);  // the logical sum would pass the maximum
    EXPECT_EQ(totals.logical, accumulator(kMax - 10, 1, true));
    EXPECT_EQ(totals.local, accumulator(11, 0, false));
    // Overflow removes the byte total even though false marks the scope as complete, and it makes
    // coverage partial.
    const CloudScanByteTotals wire = totals.totals(false);
    EXPECT_FALSE(wire.logicalBytes.bytes);  // no bytes, though the scope is complete
    EXPECT_EQ(wire.logicalBytes.missingCount, 1);
    EXPECT_TRUE(wire.logicalBytes.overflowed);
    EXPECT_EQ(totals.coverage(false), CloudScanCoverage::partial);

    // kMax - 10 plus 10 equals kMax exactly, so it still fits.
    totals.addFile(10, 0);  // a value that still fits is added after an overflow
    EXPECT_EQ(totals.logical.knownSubtotal, kMax);
}

// An addend that is negative or would overflow is not added. Instead it counts one extra missing.
// For example, 1 + 2 + 1 gives 4 for "negative subtotal". The overflow flag is carried across a
// merge.
TEST(CloudScanTotalsTests, MergeAddsOrCountsWhatCannotBeAdded) {
    struct Case {
        const char* name;
        CloudByteAccumulator into, other, expected;
    };
    const Case cases[] = {
        {"plain", accumulator(5, 1, false), accumulator(7, 2, false), accumulator(12, 3, false)},
        {"flag carried", accumulator(5, 0, false), accumulator(7, 1, true), accumulator(12, 1, true)},
        {"negative subtotal", accumulator(5, 1, false), accumulator(-3, 2, false), accumulator(5, 4, false)},
        {"sum would overflow", accumulator(kMax - 1, 0, false), accumulator(2, 3, false), accumulator(kMax - 1, 4, true)},
        {"exact maximum fits", accumulator(kMax - 2, 0, false), accumulator(2, 0, false), accumulator(kMax, 0, false)},
    };
    for (const auto& c : cases) {
        CloudByteAccumulator merged = c.into;
        merged.merge(c.other);
        EXPECT_EQ(merged, c.expected) << c.name;
    }

    // b's file had no logical size, so it adds nothing to measuredFiles. It does add one missing
    // count to a's large logical sum.
    CloudTotalsAccumulator a;
    a.addFile(60'000'000, 4096);
    CloudTotalsAccumulator b;
    b.addFile(std::nullopt, std::nullopt);
    a.merge(b);
    EXPECT_EQ(a.measuredFiles, 1);
    EXPECT_EQ(a.largeLogical, accumulator(60'000'000, 1, false));
}

// true marks an incomplete scope. Each measure then loses its byte total and gains one missing
// count, and coverage is unavailable if nothing was measured, otherwise partial. In a complete
// scope, an empty accumulator gives zeros and complete coverage, but a marked missing entry still
// makes it partial.
TEST(CloudScanTotalsTests, TotalsAndCoverageFollowTheScope) {
    const CloudTotalsAccumulator empty;
    const CloudScanByteTotals incomplete = empty.totals(true);
    for (const auto& measure : {incomplete.logicalBytes, incomplete.localAllocatedBytes, incomplete.largeLogicalBytes,
                                incomplete.largeLocalAllocatedBytes}) {
        EXPECT_EQ(measure, (CloudByteMeasure{std::nullopt, 0, 1, false}));
    }
    EXPECT_EQ(empty.coverage(true), CloudScanCoverage::unavailable);
    const CloudScanByteTotals complete = empty.totals(false);
    EXPECT_EQ(complete.logicalBytes, (CloudByteMeasure{0, 0, 0, false}));
    EXPECT_EQ(complete.largeLocalAllocatedBytes, (CloudByteMeasure{0, 0, 0, false}));
    EXPECT_EQ(empty.coverage(false), CloudScanCoverage::complete);

    CloudTotalsAccumulator measured;
    measured.addFile(10, 4096);
    EXPECT_EQ(measured.coverage(false), CloudScanCoverage::complete);
    EXPECT_EQ(measured.totals(false).logicalBytes.bytes, 10);
    EXPECT_EQ(measured.coverage(true), CloudScanCoverage::partial);
    measured.markMissing();
    EXPECT_EQ(measured.coverage(false), CloudScanCoverage::partial);
    EXPECT_EQ(measured.totals(false).localAllocatedBytes, (CloudByteMeasure{std::nullopt, 4096, 1, false}));
}

}  // namespace
}  // namespace corvane
