#pragma once
// The kinds of files an application leaves behind. The leftover records carry it; the advice
// for each kind (removal guidance) is computed elsewhere from this value.

#include <array>
#include <optional>
#include <string_view>

#include "Corvane/Shared/RawValueTable.h"

namespace corvane {

enum class AppResidualKind {
    applicationSupport,
    cache,
    preferences,
    logs,
    savedState,
    httpStorage,
    webKit,
    cookies,
    container,
    launchAgent,
    unknown,
};

inline constexpr auto kAllAppResidualKinds = rawValues::allCases<AppResidualKind, 11>();

std::string_view toString(AppResidualKind kind) noexcept;
// Case-sensitive; nullopt for any other text.
std::optional<AppResidualKind> appResidualKindFromString(std::string_view raw) noexcept;

}  // namespace corvane
