/*
 * Judges whether an application bundle's code signature holds, by running the located tool through
 * the caller's runner, first for details and then for strict verification. When the store receipt
 * is there, a details run that shows no team identifier marks the bundle altered at once, with
 * high confidence and a critical finding. Otherwise the strict verification decides: status 0
 * passes, and a failure is classed as unsigned, altered, local or invalid from the tool's text,
 * with the reason translated into the given language. A run that was killed, timed out, cancelled
 * or never started yields an UnassessedApplication instead of a verdict. So does a receipt whose
 * presence cannot be known, which is reported beside the verification's result.
 */
#include "Corvane/Privacy/CodeSignatureAssessment.h"

#include <fcntl.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

// Whether the store receipt is there; one nobody could look for is not known, never absent.
Presence receiptPresence(const ApplicationItem& application, const MacRoot& root) {
    // The receipt path is taken under the bundle's own path and looked up within the given Mac
    // root.
    return inroot::presence(root, PathUtilities::appendingPathComponent(application.path, CodeSignatureAssessment::kReceipt));
}

UnassessedApplication unassessed(const ApplicationItem& application, SignatureCheckGap reason, int error = 0) {
    return UnassessedApplication{application.path, application.name, reason, error};
}

// Why a run proves nothing about the signature; nothing when it ended by itself with a status.
std::optional<UnassessedApplication> unfinished(const ApplicationItem& application, const CommandResult& run) {
    // A signal outranks the status: the run counts as killed, with the signal number as its error.
    if (run.signal > 0) return unassessed(application, SignatureCheckGap::killed, run.signal);
    switch (run.status) {
        case kCommandLaunchFailed: return unassessed(application, SignatureCheckGap::notStarted, run.launchError);
        case kCommandTimedOut: return unassessed(application, SignatureCheckGap::timedOut);
        case kCommandCancelled: return unassessed(application, SignatureCheckGap::cancelled);
        default: break;
    }
    // Any other negative status is taken as not started. A zero or positive status is a run that
    // finished, and its result is a verdict, not a gap.
    if (run.status < 0) return unassessed(application, SignatureCheckGap::notStarted, run.launchError);
    return std::nullopt;
}

// Whether the details say anything at all: an identifier line, or that the code is not signed.
// A run that ended with neither (its output unreadable, empty) proves no alteration.
bool detailsAreReadable(std::string_view details) {
    // "Identifier=" is matched on the original text, case and all, while the unsigned phrases are
    // matched on the lowercased copy.
    const std::string lower = startupText::lowercased(details);
    return startupText::contains(details, "Identifier=") || startupText::contains(lower, "not signed at all") ||
           startupText::contains(lower, "code object is not signed");
}

}  // namespace

std::optional<std::string> CodeSignatureAssessment::codesignValue(std::string_view key, std::string_view output) {
    for (const std::string_view line : lineFeedLines(output)) {
        // A line matches only when it starts with the key immediately followed by '='. Key
        // "Identifier" matches "Identifier=com.x" but not "TeamIdentifier=X". The value is
        // trimmed, and an empty value or "not set" moves the search on to later lines.
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') continue;
        std::string value = startupText::trimmed(line.substr(key.size() + 1));
        if (!value.empty() && value != "not set") return value;
    }
    return std::nullopt;
}

std::string CodeSignatureAssessment::codesignReasonKey(std::string_view output) {
    const std::string lower = startupText::lowercased(output);
    struct Reason {
        std::string_view marker;
        const char* text;
    };
    // Markers are tried in table order and the first one found wins. The texts are catalogue keys,
    // translated later in integrityDetail, and both unsigned phrases map to the same key.
    static constexpr Reason kReasons[] = {
        {"sealed resource is missing or invalid", "Una risorsa sigillata manca o non è valida."},
        {"resource envelope is obsolete", "La firma usa regole di esclusione obsolete."},
        {"resource fork, finder information, or similar detritus not allowed",
         "Sono presenti metadati Finder non ammessi dalla firma."},
        {"invalid info.plist", "Info.plist o la firma risultano modificati."},
        {"code object is not signed", "Il bundle non è firmato."},
        {"not signed at all", "Il bundle non è firmato."},
    };
    for (const auto& reason : kReasons) {
        if (startupText::contains(lower, reason.marker)) return reason.text;
    }
    // No marker gives an empty string, which integrityDetail takes as no reason to add.
    return {};
}

std::string CodeSignatureAssessment::integrityDetail(const std::string& explanation, std::string_view output,
                                                     const std::string& language) {
    // The explanation is translated first, and a matched reason is appended after one space.
    std::string detail = L10n::tr(explanation, language);
    const std::string reason = codesignReasonKey(output);
    if (!reason.empty()) detail += " " + L10n::tr(reason, language);
    return detail;
}

ApplicationIntegrityAssessment CodeSignatureAssessment::assess(const ApplicationItem& application,
                                                               const CommandRunnerFunction& runner,
                                                               const std::string& language, const MacRoot& root,
                                                               std::stop_token stop) {
    // Our stand-in, told the Mac root while one is looked at.
    const ToolPaths::Located tool = ToolPaths::locate(kToolPath);
    // Each call's own arguments are put after the located tool's leading arguments.
    const auto told = [&tool](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), tool.leadingArguments.begin(), tool.leadingArguments.end());
        return arguments;
    };
    const auto detailsRun = [&]() {
        return runner(tool.path, told({"-dv", "--verbose=4", application.path}), kDetailsTimeLimit, stop);
    };

    std::string details;
    // The store rule not applied, for a receipt nobody could look for: said beside whatever the
    // verification finds.
    std::optional<UnassessedApplication> receiptGap;
    const Presence receipt = receiptPresence(application, root);
    // An unknown receipt does not stop the assessment. The gap is kept and returned with whatever
    // the verification finds, or alone when it passes.
    if (receipt.isUnknown()) receiptGap = unassessed(application, SignatureCheckGap::receiptNotKnown, receipt.errnoValue());
    if (receipt.isThere()) {
        const CommandResult run = detailsRun();
        if (auto gap = unfinished(application, run)) return {std::nullopt, std::nullopt, std::move(gap)};
        // The error text comes first, then a newline and the output. Because of the newline,
        // details is never empty after this line.
        details = run.error + "\n" + run.output;
        if (!detailsAreReadable(details)) {
            return {std::nullopt, std::nullopt, unassessed(application, SignatureCheckGap::unreadableAnswer)};
        }
        // With a receipt, a team identifier that is absent or "not set" means the bundle is
        // altered. This case needs no verification run.
        if (startupText::contains(details, "TeamIdentifier=not set") || !startupText::contains(details, "TeamIdentifier=")) {
            ApplicationIntegrityItem item;
            item.path = application.path;
            item.name = application.name;
            item.kind = ApplicationIntegrityKind::altered;
            item.detail = kReceiptMismatch;
            item.signingIdentifier = codesignValue("Identifier", details);
            item.isHighConfidence = true;
            SecurityFinding finding{application.path, "Software alterato · " + application.name, kReceiptMismatch,
                                    ProtectionLevel::critical};
            return {std::move(item), std::move(finding), std::nullopt};
        }
    }

    const CommandResult verification =
        runner(tool.path, told({"--verify", "--strict", application.path}), kVerificationTimeLimit, stop);
    if (auto gap = unfinished(application, verification)) return {std::nullopt, std::nullopt, std::move(gap)};
    // A passing verification gives no item and no finding, only the receipt gap if there is one.
    if (verification.status == 0) return {std::nullopt, std::nullopt, std::move(receiptGap)};
    // details is empty only when the receipt branch did not run, since that branch always leaves
    // at least a newline in it.
    if (details.empty()) {
        // Only the identifiers and the local rule read them: a run that did not finish leaves them out.
        const CommandResult run = detailsRun();
        // When this second run does not finish, details stays empty. The local kind and both
        // identifiers then cannot be found, and the verdict still stands.
        if (!unfinished(application, run)) details = run.error + "\n" + run.output;
    }

    const std::string text = startupText::trimmed(verification.error + "\n" + verification.output);
    const std::string lower = startupText::lowercased(text);
    // The kind is chosen in order: unsigned phrases first, then sealed-resource, resource-envelope
    // or "modified" text, then ad hoc or team "not set" in the details. Anything else stays
    // invalid. Example: text saying "a sealed resource is missing or invalid" gives altered, with
    // that reason's key appended.
    ApplicationIntegrityKind kind = ApplicationIntegrityKind::invalid;
    const char* explanation = kInvalidExplanation;
    if (startupText::contains(lower, "not signed at all") || startupText::contains(lower, "code object is not signed")) {
        kind = ApplicationIntegrityKind::unsigned_;
        explanation = kUnsignedExplanation;
    } else if (startupText::contains(lower, "sealed resource") || startupText::contains(lower, "resource envelope") ||
               startupText::contains(lower, "modified")) {
        kind = ApplicationIntegrityKind::altered;
        explanation = kAlteredExplanation;
    } else if (startupText::contains(startupText::lowercased(details), "signature=adhoc") ||
               startupText::contains(details, "TeamIdentifier=not set")) {
        kind = ApplicationIntegrityKind::local;
        explanation = kLocalExplanation;
    }
    ApplicationIntegrityItem item;
    item.path = application.path;
    item.name = application.name;
    item.kind = kind;
    item.detail = integrityDetail(explanation, text, language);
    item.teamIdentifier = codesignValue("TeamIdentifier", details);
    item.signingIdentifier = codesignValue("Identifier", details);
    // Verdicts from verification are not high confidence and carry no security finding, unlike the
    // receipt case.
    item.isHighConfidence = false;
    return {std::move(item), std::nullopt, std::move(receiptGap)};
}

}  // namespace corvane
