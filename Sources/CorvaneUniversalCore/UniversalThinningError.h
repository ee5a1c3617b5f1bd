#pragma once
// The one error vocabulary of application thinning. The raw value (the case name) is what
// reaches the application as text; the description is "Corvane.Universal." + raw value.

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/Error.h"

namespace corvane {

enum class UniversalThinningErrorCode {
    invalidApplication,
    applicationRunning,
    architectureOverride,
    protectedApplication,
    unsupportedArchitecture,
    unsafeEntry,
    stalePlan,
    signatureInvalid,
    incompleteInventory,
    noAlternativeCode,
    limitExceeded,
    pendingRecovery,
    restoreFailed,
};

inline constexpr std::size_t kUniversalThinningErrorCodeCount = 13;

std::string_view toString(UniversalThinningErrorCode code) noexcept;
// Exactly the thirteen case names; nullopt otherwise.
std::optional<UniversalThinningErrorCode> universalThinningErrorCodeFromString(std::string_view raw) noexcept;

class UniversalThinningError : public Error {
public:
    static constexpr const char* kDomain = "Corvane.UniversalThinningError";

    explicit UniversalThinningError(UniversalThinningErrorCode code);

    UniversalThinningErrorCode kind() const noexcept { return kind_; }
    std::string_view rawValue() const noexcept { return toString(kind_); }
    bool operator==(const UniversalThinningError& other) const noexcept { return kind_ == other.kind_; }

    CORVANE_ERROR_BOILERPLATE(UniversalThinningError)

private:
    UniversalThinningErrorCode kind_;
};

// The text a thinning step reports for any error: a thinning error's case name, else the
// error's description (an operating-system error's standard text).
std::string universalThinningErrorText(const std::exception_ptr& error);

}  // namespace corvane
