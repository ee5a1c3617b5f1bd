/*
 * Turns the protection report's enumerations into their raw-value names and back through tables in
 * which position i holds the name of case i. Writing indexes a table by the case, and reading
 * searches the table for the name. The gap reasons are only written, never read back.
 */
#include "Corvane/Shared/ProtectionReport.h"

#include <array>

namespace corvane {

namespace {
constexpr std::array<std::string_view, 3> kLevelNames{"good", "warning", "critical"};
// Position 1 is spelled "unsigned" while the case is unsigned_, since the bare word is a keyword.
constexpr std::array<std::string_view, 4> kIntegrityKindNames{"altered", "unsigned", "local", "invalid"};
constexpr std::array<std::string_view, 6> kGapNames{"notStarted", "timedOut",         "cancelled",
                                                    "killed",     "unreadableAnswer", "receiptNotKnown"};
}  // namespace

std::string_view toString(ProtectionLevel level) noexcept { return rawValues::rawValue(kLevelNames, level); }
std::optional<ProtectionLevel> protectionLevelFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<ProtectionLevel>(kLevelNames, raw);
}

std::string_view toString(ApplicationIntegrityKind kind) noexcept {
    return rawValues::rawValue(kIntegrityKindNames, kind);
}
std::optional<ApplicationIntegrityKind> applicationIntegrityKindFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<ApplicationIntegrityKind>(kIntegrityKindNames, raw);
}

std::string_view toString(SignatureCheckGap gap) noexcept { return rawValues::rawValue(kGapNames, gap); }

}  // namespace corvane
