#pragma once
// Removal of optional language folders of applications, application by application, with a
// signature re-check and a rollback per application.
//
// Everything the removal does to the disk, and every question about running code and
// signatures, goes through the injected Operations; the disk is read again only through
// ApplicationLanguageResources. Synchronous, on the caller's thread; no state.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Applications/RunningApplications.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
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

    // The removal's only ways to act and to ask. The first four are required once there is
    // something to remove; the last two default to the system's values.
    struct Operations {
        // The application, or code inside its bundle, is running.
        std::function<bool(const std::string& applicationURL)> isRunning;
        // The application's code signature verifies now.
        std::function<bool(const std::string& applicationURL)> verifySignature;
        // Moves the folder to the Trash and returns its path there; throws on failure.
        std::function<std::string(const std::string& folderURL)> trashResource;
        // Moves an item from the Trash (first) back to its former path (second); throws on failure.
        std::function<void(const std::string& trashURL, const std::string& originalURL)> restoreResource;
        // The user's preferred languages for the re-read (default: systemPreferredLanguages).
        std::function<std::vector<std::string>()> preferredLanguages;
        // Other applications' "AppleLanguages" (default: their preference files).
        ApplicationLanguageResources::AppleLanguagesLookup appleLanguages;
    };

    // Throws a Failure when an application runs, a folder is no longer an optional, unprotected,
    // writable local folder of its application, or a signature does not verify. Changes nothing.
    static void validate(const std::vector<ApplicationLanguageResource>& resources, const Operations& operations);

    // Validates, then moves each application's folders (applications and folders by path) and
    // re-checks the application; on a failure that application's folders are put back in reverse
    // order. Throws the plain Failure of the first validation (nothing moved), and a
    // CleanupRemovalFailure carrying the completed folders for any later failure.
    static CleanupRemovalResult perform(const std::vector<ApplicationLanguageResource>& resources,
                                        const Operations& operations);

    static constexpr double signatureTimeoutSeconds = 60;

    // The standard checks: running code from the process table, and
    // "codesign --verify --deep --strict <app>" through `runner` (status 0 verifies).
    static std::function<bool(const std::string&)> runningCheck(
        RunningApplications::Provider provider = RunningApplications::standardProvider());
    static std::function<bool(const std::string&)> codesignVerifier(CommandRunnerFunction runner);
};

}  // namespace corvane
