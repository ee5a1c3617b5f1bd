#pragma once
// Which large files the review lists: `standard` leaves out what PersonalFileReviewPolicy
// excludes, `allDetected` lists every file found.

#include <array>
#include <optional>
#include <string_view>

#include "Corvane/Shared/RawValueTable.h"

namespace corvane {

enum class PersonalFileReviewScope { standard, allDetected };

inline constexpr auto kAllPersonalFileReviewScopes = rawValues::allCases<PersonalFileReviewScope, 2>();

// Raw values: the case names.
inline constexpr std::array<std::string_view, 2> kPersonalFileReviewScopeNames{"standard", "allDetected"};
constexpr std::string_view toString(PersonalFileReviewScope scope) noexcept {
    return rawValues::rawValue(kPersonalFileReviewScopeNames, scope);
}
constexpr std::optional<PersonalFileReviewScope> personalFileReviewScopeFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<PersonalFileReviewScope>(kPersonalFileReviewScopeNames, raw);
}

}  // namespace corvane
