/*
 * Signed 64-bit add, subtract and multiply that clamp to the type's bounds on overflow, using the
 * compiler's overflow-checking builtins; saturatingSum folds a range through saturatingAdd,
 * optionally after a projection.
 */
#pragma once
// Byte counts are int64_t and every sum saturates instead of wrapping.

#include <cstdint>
#include <limits>

namespace corvane {

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        // Only operands of one sign can overflow, so b's sign gives the direction: INT64_MAX + 1
        // gives INT64_MAX.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

constexpr std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) {
        // Subtracting a negative overflows upward: 0 - INT64_MIN gives INT64_MAX.
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

constexpr std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) {
        // The sign of the true product decides: INT64_MIN * -1 gives INT64_MAX, and INT64_MAX * -2
        // gives INT64_MIN.
        return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

// Sum of a range of int64_t values (or of a projection of its elements), saturating.
template <typename Range, typename Projection>
std::int64_t saturatingSum(const Range& range, Projection projection) {
    std::int64_t total = 0;
    // Once clamped, the total stays at the bound until terms of the other sign pull it back.
    for (const auto& element : range) total = saturatingAdd(total, projection(element));
    return total;
}

template <typename Range>
std::int64_t saturatingSum(const Range& range) {
    // Each element is converted to int64_t before it is summed.
    return saturatingSum(range, [](std::int64_t v) { return v; });
}

}  // namespace corvane
