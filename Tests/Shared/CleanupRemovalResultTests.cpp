/*
 * Tests the cleanup removal result and its failure type. adding returns a new result whose
 * counters are field-by-field sums that stop at the type's maximum instead of wrapping, with the
 * argument's path lists appended after the receiver's. CleanupRemovalFailure is thrown and caught
 * as an Error, reads as its underlying error, and carries a partial result that survives clone.
 */
#include <cerrno>
#include <climits>
#include <gtest/gtest.h>
#include <limits>

#include "Corvane/Shared/CleanupRemovalResult.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupRemovalResultTests {

// Builds a result whose nine numeric fields are base, base+1 and so on up to base+8 in declaration
// order, so the sum of two samples has a predictable value in every field.
CleanupRemovalResult sample(int base, std::vector<std::string> completed, std::vector<std::string> changed) {
    return CleanupRemovalResult{base,       base + 1, base + 2,   base + 3, base + 4LL, base + 5,
                                base + 6LL, base + 7, base + 8LL, std::move(completed), std::move(changed)};
}

TEST(CleanupRemovalResultAdding, SumsEveryFieldAndAppendsPathsInOrder) {
    const CleanupRemovalResult first = sample(1, {"/a", "/b"}, {"/a"});
    const CleanupRemovalResult second = sample(10, {"/c"}, {"/c", "/b"});
    const CleanupRemovalResult sum = first.adding(second);
    // Worked: samples 1 and 10 give 11, 13 and so on up to 27, since field k sums (1+k) and
    // (10+k). The lists are concatenated, not sorted or merged.
    EXPECT_EQ(sum, (CleanupRemovalResult{11, 13, 15, 17, 19, 21, 23, 25, 27, {"/a", "/b", "/c"}, {"/a", "/c", "/b"}}));
    EXPECT_EQ(first, sample(1, {"/a", "/b"}, {"/a"})) << "the receiver is unchanged";
    // A default result acts as the identity for adding.
    EXPECT_EQ(CleanupRemovalResult{}.adding(first), first);
}

TEST(CleanupRemovalResultAdding, SaturatesInsteadOfWrapping) {
    CleanupRemovalResult big;
    // Both fields sit at their type's maximum, so adding one would overflow without saturation.
    big.movedToTrash = INT_MAX;
    big.systemCacheRemovedBytes = std::numeric_limits<std::int64_t>::max();
    CleanupRemovalResult one;
    one.movedToTrash = 1;
    one.systemCacheRemovedBytes = 1;
    const auto sum = big.adding(one);
    EXPECT_EQ(sum.movedToTrash, INT_MAX);
    EXPECT_EQ(sum.systemCacheRemovedBytes, std::numeric_limits<std::int64_t>::max());
}

TEST(CleanupRemovalFailure, ReadsAsItsUnderlyingErrorAndCarriesThePartialResult) {
    const CleanupRemovalResult partial = sample(0, {"/done"}, {"/done"});
    try {
        // Thrown as the derived type but caught through its Error base below, so the description,
        // domain and code seen through Error must be those of the wrapped POSIX error.
        throw CleanupRemovalFailure(Error::posix(EACCES, "Permesso negato"), partial);
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "Permesso negato");
        EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
        EXPECT_EQ(error.code(), EACCES);
        // Catching by reference keeps the dynamic type, so the partial result can be recovered by
        // downcasting.
        const auto* failure = dynamic_cast<const CleanupRemovalFailure*>(&error);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->partialResult(), partial);
        EXPECT_EQ(failure->underlyingError().description(), "Permesso negato");
        // A polymorphic copy keeps the type and the partial result.
        const auto copy = error.clone();
        const auto* copied = dynamic_cast<const CleanupRemovalFailure*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->partialResult(), partial);
    }
}

TEST(CleanupRemovalFailure, KeepsTheUnderlyingTypeAndToleratesNone) {
    // The wrapped error keeps its dynamic type, which lets isCancellation recognise the failure as
    // a cancellation.
    const CleanupRemovalFailure cancelled(CancellationError(), {});
    EXPECT_NE(dynamic_cast<const CancellationError*>(&cancelled.underlyingError()), nullptr);
    EXPECT_TRUE(isCancellation(cancelled));

    // An empty pointer is accepted as the underlying error; underlyingError() still yields an
    // object with a non-empty description, and the failure reads as that.
    const CleanupRemovalFailure none(std::shared_ptr<const Error>{}, {});
    EXPECT_FALSE(none.underlyingError().description().empty());
    EXPECT_EQ(none.description(), none.underlyingError().description());
}

}  // namespace cleanupRemovalResultTests
}  // namespace
}  // namespace corvane
