/*
 * Converts each AppResidualKind to its case-name text and back, through the shared raw-value table
 * helpers.
 */
#include "Corvane/Shared/AppResidualKind.h"

namespace corvane {

namespace {
// One name per case, listed in the enum's declaration order.
constexpr std::array<std::string_view, 11> kResidualKindNames{
    "applicationSupport", "cache",   "preferences", "logs",        "savedState", "httpStorage",
    "webKit",             "cookies", "container",   "launchAgent", "unknown",
};
}  // namespace

std::string_view toString(AppResidualKind kind) noexcept { return rawValues::rawValue(kResidualKindNames, kind); }

std::optional<AppResidualKind> appResidualKindFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<AppResidualKind>(kResidualKindNames, raw);
}

}  // namespace corvane
