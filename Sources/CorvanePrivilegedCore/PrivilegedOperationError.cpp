/*
 * Maps each operation error code to the name that crosses the process boundary and back. The name
 * table must list the names in the enum's declaration order, since a code's underlying value is
 * used as its index.
 */
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 8> kOperationErrorNames{"invalidRequest", "staleScan",       "unsafeEntry",
                                                 "incompleteScan", "unsupportedPeer", "timeLimit",
                                                 "unavailable",    "pendingRecovery"};
}

std::string_view toString(PrivilegedOperationErrorCode code) noexcept {
    return kOperationErrorNames[static_cast<std::size_t>(code)];
}

// Linear search with an exact, case-sensitive match: "StaleScan" gives nullopt.
std::optional<PrivilegedOperationErrorCode> privilegedOperationErrorCodeFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kOperationErrorNames.size(); ++i) {
        if (kOperationErrorNames[i] == raw) return static_cast<PrivilegedOperationErrorCode>(i);
    }
    return std::nullopt;
}

// For example staleScan gives error code 1 and the description "Corvane.Helper.staleScan".
PrivilegedOperationError::PrivilegedOperationError(PrivilegedOperationErrorCode code)
    : Error(kDomain, static_cast<int>(code), "Corvane.Helper." + std::string(toString(code))), kind_(code) {}

}  // namespace corvane
