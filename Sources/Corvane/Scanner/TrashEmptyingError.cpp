/*
 * Maps each TrashEmptyingError::Kind to its case name through one table indexed by the
 * enumerator's value, and back by linear search. The constructor passes Error the domain, the
 * enumerator value and "Corvane.Trash.<name>". The table order must match the enum's, and unknown
 * names give nullopt.
 */
#include "Corvane/Scanner/TrashEmptyingError.h"

#include <array>
#include <string>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 6> kNames = {"invalidSelection", "changed",   "permissionRequired",
                                                    "scanLimit",        "cloudOnly", "recoveryPending"};

}  // namespace

std::string_view toString(TrashEmptyingError::Kind kind) noexcept {
    return kNames[static_cast<std::size_t>(kind)];
}

std::optional<TrashEmptyingError::Kind> trashEmptyingErrorKindFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == raw) return static_cast<TrashEmptyingError::Kind>(i);
    }
    return std::nullopt;
}

TrashEmptyingError::TrashEmptyingError(Kind kind)
    : Error(domainName, static_cast<std::int64_t>(kind), std::string(domainName) + "." + std::string(toString(kind))),
      kind_(kind) {}

std::string_view TrashEmptyingError::rawValue() const noexcept { return toString(kind_); }

}  // namespace corvane
