#pragma once
// The error vocabulary of the helper protocol. The raw value (the case name) crosses the
// process boundary; the description is "Corvane.Helper." + raw value.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/Error.h"

namespace corvane {

enum class PrivilegedOperationErrorCode {
    invalidRequest,
    staleScan,
    unsafeEntry,
    incompleteScan,
    unsupportedPeer,
    timeLimit,
    unavailable,
    pendingRecovery,
};

inline constexpr std::array<PrivilegedOperationErrorCode, 8> kAllPrivilegedOperationErrorCodes{
    PrivilegedOperationErrorCode::invalidRequest, PrivilegedOperationErrorCode::staleScan,
    PrivilegedOperationErrorCode::unsafeEntry,    PrivilegedOperationErrorCode::incompleteScan,
    PrivilegedOperationErrorCode::unsupportedPeer, PrivilegedOperationErrorCode::timeLimit,
    PrivilegedOperationErrorCode::unavailable,    PrivilegedOperationErrorCode::pendingRecovery,
};

std::string_view toString(PrivilegedOperationErrorCode code) noexcept;
std::optional<PrivilegedOperationErrorCode> privilegedOperationErrorCodeFromString(std::string_view raw) noexcept;

class PrivilegedOperationError : public Error {
public:
    static constexpr const char* kDomain = "Corvane.PrivilegedOperationError";

    explicit PrivilegedOperationError(PrivilegedOperationErrorCode code);

    PrivilegedOperationErrorCode kind() const noexcept { return kind_; }
    // The raw value that crosses the process ("staleScan").
    std::string_view rawValue() const noexcept { return toString(kind_); }

    bool operator==(const PrivilegedOperationError& other) const noexcept { return kind_ == other.kind_; }

    CORVANE_ERROR_BOILERPLATE(PrivilegedOperationError)

private:
    PrivilegedOperationErrorCode kind_;
};

}  // namespace corvane
