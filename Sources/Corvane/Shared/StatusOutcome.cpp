/*
 * Converts each StatusOutcome to its raw name and back through one table listing the names in the
 * enumerators' declaration order. A new outcome needs its name at the matching position and a
 * larger array size.
 */
#include "Corvane/Shared/StatusOutcome.h"

#include <array>

#include "Corvane/Shared/RawValueTable.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 8> kOutcomeNames{"working", "notice",  "done",    "partial",
                                                        "refused", "failed", "stopped", "cancelled"};
}  // namespace

std::string_view toString(StatusOutcome outcome) noexcept { return rawValues::rawValue(kOutcomeNames, outcome); }

std::optional<StatusOutcome> statusOutcomeFromString(std::string_view text) noexcept {
    return rawValues::fromRawValue<StatusOutcome>(kOutcomeNames, text);
}

}  // namespace corvane
