#pragma once
// Errors of the update feed checker, domain "Corvane.Updates", with Italian descriptions that
// AppErrorText shows as they are. Network failures are URL-domain errors instead.

#include "Corvane/Shared/Error.h"

namespace corvane {

class UpdateFeedError : public Error {
public:
    enum class Kind {
        notConfigured = 1,     // the checker cannot start: feed address, version or key unusable
        unreadableFeed = 2,    // not a well-formed appcast
        invalidSignature = 3,  // signature missing or not made by the configured key
    };
    static constexpr const char* domainName = "Corvane.Updates";

    explicit UpdateFeedError(Kind kind);
    Kind kind() const noexcept { return static_cast<Kind>(code()); }

    CORVANE_ERROR_BOILERPLATE(UpdateFeedError)
};

}  // namespace corvane
