/*
 * Maps thinning error codes to their case names and back, turns any exception into report text,
 * and builds the thinning error whose description carries the case name.
 */
#include "CorvaneUniversalCore/UniversalThinningError.h"

#include <string>

namespace corvane {

namespace {
// Indexed by enum value, so the order must match the enum's declaration.
constexpr std::array<std::string_view, kUniversalThinningErrorCodeCount> kNames{
    "invalidApplication", "applicationRunning", "architectureOverride", "protectedApplication",
    "unsupportedArchitecture", "unsafeEntry", "stalePlan", "signatureInvalid", "incompleteInventory",
    "noAlternativeCode", "limitExceeded", "pendingRecovery", "restoreFailed"};
}

std::string_view toString(UniversalThinningErrorCode code) noexcept {
    return kNames[static_cast<std::size_t>(code)];
}

// Linear, exact, case-sensitive match; the index found is the enum value.
std::optional<UniversalThinningErrorCode> universalThinningErrorCodeFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == raw) return static_cast<UniversalThinningErrorCode>(i);
    }
    return std::nullopt;
}

std::string universalThinningErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UniversalThinningError& thinning) {
        return std::string(thinning.rawValue());
    } catch (const Error& other) {
        return other.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown";
    }
}

// The enum value becomes the numeric code within `kDomain`.
UniversalThinningError::UniversalThinningError(UniversalThinningErrorCode code)
    : Error(kDomain, static_cast<int>(code), "Corvane.Universal." + std::string(toString(code))), kind_(code) {}

}  // namespace corvane
