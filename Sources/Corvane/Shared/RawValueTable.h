#pragma once
// Raw values of enumerations as tables indexed by the case (declaration order). Internal helper
// of the record files; a raw value is the case name and parsing is case-sensitive.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane::rawValues {

template <typename Enum, std::size_t N>
constexpr std::string_view rawValue(const std::array<std::string_view, N>& names, Enum value) noexcept {
    return names[static_cast<std::size_t>(value)];
}

template <typename Enum, std::size_t N>
constexpr std::optional<Enum> fromRawValue(const std::array<std::string_view, N>& names, std::string_view raw) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// The cases in declaration order, for the `kAll…` tables.
template <typename Enum, std::size_t N>
constexpr std::array<Enum, N> allCases() noexcept {
    std::array<Enum, N> cases{};
    for (std::size_t i = 0; i < N; ++i) cases[i] = static_cast<Enum>(i);
    return cases;
}

}  // namespace corvane::rawValues
