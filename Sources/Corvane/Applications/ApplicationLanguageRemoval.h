#pragma once
// Removal of optional language folders of applications, application by application, with a
// signature re-check and a rollback per application.

#include <string>
#include <string_view>

#include "Corvane/Shared/Error.h"

namespace corvane {

struct ApplicationLanguageRemoval {
    enum class FailureCode { applicationRunning, signatureInvalid, resourceChanged, restoreFailed };

    // Its description is the Italian text of its case looked up in the current language.
    class Failure : public Error {
    public:
        static constexpr const char* kDomain = "Corvane.ApplicationLanguageRemoval";
        explicit Failure(FailureCode code);
        FailureCode kind() const noexcept { return kind_; }
        // The Italian text (localisation key) of a case.
        static std::string_view textKey(FailureCode code) noexcept;
        CORVANE_ERROR_BOILERPLATE(Failure)

    private:
        FailureCode kind_;
    };
};

}  // namespace corvane
