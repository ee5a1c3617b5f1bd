/*
 * Checks the shared error helpers. An error raised and then captured through the base class keeps
 * its derived type, and it can become the underlying cause of another error. Unknown POSIX codes
 * collapse to EIO. Reference-date conversions round-trip. 64-bit arithmetic clamps at the type's
 * limits instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace errorTests {

// A derived error, so the capture test can check that its dynamic type survives being held as a
// base pointer.
class TypedError : public Error {
public:
    TypedError() : Error("Corvane.Typed", 7, "tipizzato") {}
    CORVANE_ERROR_BOILERPLATE(TypedError)
};

TEST(ErrorTests, CaptureKeepsDynamicTypeAndChains) {
    std::shared_ptr<const Error> captured;
    try {
        TypedError().raise();
    } catch (...) {
        captured = Error::captureCurrent();
    }
    ASSERT_NE(captured, nullptr);
    // The dynamic_cast succeeds only if captureCurrent kept the most-derived type rather than a
    // plain Error.
    EXPECT_NE(dynamic_cast<const TypedError*>(captured.get()), nullptr);

    Error wrapper("Corvane.Outer", 1, "esterno", captured);
    ASSERT_NE(wrapper.underlying(), nullptr);
    EXPECT_EQ(wrapper.underlying()->domain(), "Corvane.Typed");
    // A wrapper is not a cancellation just because it wraps the typed error, but it counts as one
    // when its underlying error is a cancellation.
    EXPECT_FALSE(isCancellation(wrapper));
    EXPECT_TRUE(isCancellation(Error("Corvane.Outer", 1, "x", CancellationError().clone())));
    EXPECT_TRUE(isCancellation(Error::cocoa(CocoaCode::userCancelled)));
}

TEST(ErrorTests, PosixUnknownErrnoBecomesEIO) {
    EXPECT_EQ(Error::posix(ENOENT).code(), ENOENT);
    // Zero and a value far outside errno's range both come back as EIO.
    EXPECT_EQ(Error::posix(0).code(), EIO);
    EXPECT_EQ(Error::posix(100000).code(), EIO);
    EXPECT_EQ(Error::posix(EACCES).domain(), kPOSIXErrorDomain);
}

TEST(ErrorTests, ReferenceDateRoundTrip) {
    const Date epoch2001 = dateFromSeconds1970(978307200.0);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(epoch2001), 0.0);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(dateFromReferenceSeconds(123.5)), 123.5);
}

TEST(ErrorTests, SaturatingSums) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(saturatingAdd(max, 1), max);
    EXPECT_EQ(saturatingAdd(min, -1), min);
    EXPECT_EQ(saturatingAdd(2, 3), 5);
    EXPECT_EQ(saturatingSubtract(min, 1), min);
    EXPECT_EQ(saturatingMultiply(max, 2), max);
    EXPECT_EQ(saturatingMultiply(max, -2), min);
    std::vector<std::int64_t> values{max, max, 5};
    // The first two values already overflow, so the sum stays at max even after 5 is added.
    EXPECT_EQ(saturatingSum(values), max);
}

}  // namespace errorTests
}  // namespace
}  // namespace corvane
