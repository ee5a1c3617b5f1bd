#pragma once
// Whether one application's code signature is still intact, asked of the system's `codesign`
// (on Linux our stand-in over the verifier of signatures): at most one integrity item (a
// signature problem) and at most one finding (a threat: only a store application whose
// receipt no longer goes with a team signature).
//
// A tool run that did not finish (not started, timed out, cancelled, ended by a signal) or whose
// details said nothing readable proves nothing about the application: it gives no item or
// finding (a slow run under load must never mark a genuine application as altered), and the
// assessment says so in `notAssessed`, so that it is never counted as a valid signature. A
// receipt nobody could look for leaves the store rule not applied, said the same way.
// Stateless and thread-safe: the integrity check runs several assessments side by side.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/ProtectionReport.h"

namespace corvane {

struct ApplicationIntegrityAssessment {
    std::optional<ApplicationIntegrityItem> item;
    std::optional<SecurityFinding> finding;  // only for a high-confidence alteration
    // Set when the signature was not judged, or a rule could not be applied: the application was
    // not (wholly) checked, whatever `item` says.
    std::optional<UnassessedApplication> notAssessed;

    bool operator==(const ApplicationIntegrityAssessment&) const = default;
};

struct CodeSignatureAssessment {
    static constexpr const char* kToolPath = "/usr/bin/codesign";
    static constexpr double kDetailsTimeLimit = 8;
    static constexpr double kVerificationTimeLimit = 30;
    static constexpr const char* kReceipt = "Contents/_MASReceipt/receipt";

    static constexpr const char* kReceiptMismatch =
        "La ricevuta App Store non corrisponde più a una firma di team attendibile.";
    static constexpr const char* kUnsignedExplanation = "L’app non contiene una firma del codice verificabile.";
    static constexpr const char* kAlteredExplanation =
        "Uno o più file dell’app non corrispondono più alla firma registrata.";
    static constexpr const char* kLocalExplanation =
        "L’app usa una firma locale o ad hoc, senza un team sviluppatore verificabile.";
    static constexpr const char* kInvalidExplanation = "macOS non riesce a convalidare completamente la firma dell’app.";

    // The assessment of `application` (its path a host path under `root`); `language` is the
    // one item details are written in. Blocks while the tool runs; never throws.
    static ApplicationIntegrityAssessment assess(const ApplicationItem& application, const CommandRunnerFunction& runner,
                                                 const std::string& language, const MacRoot& root = MacRoot::current(),
                                                 std::stop_token stop = {});

    // The value of the first "key=value" line of `output` that is neither empty nor "not set".
    static std::optional<std::string> codesignValue(std::string_view key, std::string_view output);
    // The Italian reason a failed verification's text gives; "" for none.
    static std::string codesignReasonKey(std::string_view output);
    // The explanation in `language`, and the reason (when there is one) after a blank.
    static std::string integrityDetail(const std::string& explanation, std::string_view output,
                                       const std::string& language);
};

}  // namespace corvane
