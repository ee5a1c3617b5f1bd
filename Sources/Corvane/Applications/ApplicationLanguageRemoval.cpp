// Language folder removal.
//
// Data flow: validate every application → per application (ascending path): validate again,
// move its folders (ascending path) re-checking each one just before it moves, then re-check
// that it is not running and that its signature verifies → on any failure put that
// application's folders back, last moved first, and report what stayed done.
// Invariants: nothing moves before every application passed; a folder that could not be put
// back is reported as moved (it is in the Trash) and turns the error into `restoreFailed`.
#include "Corvane/Applications/ApplicationLanguageRemoval.h"

#include <algorithm>
#include <map>

#include "Corvane/Platform/ToolPaths.h"

namespace corvane {

// Maps each failure case to its Italian text, which serves as both the error's description and its
// localisation key. Every enumerator has a case, so the empty view after the switch is reached
// only for a value outside the enumeration.
std::string_view ApplicationLanguageRemoval::Failure::textKey(FailureCode code) noexcept {
    switch (code) {
        case FailureCode::applicationRunning:
            return "Chiudi l’app prima di rimuovere le sue lingue aggiuntive.";
        case FailureCode::signatureInvalid:
            return "La firma dell’app non supera la verifica. Corvane interrompe la rimozione delle sue lingue.";
        case FailureCode::resourceChanged:
            return "Una risorsa di lingua non è più rimovibile. Ripeti la scansione.";
        case FailureCode::restoreFailed:
            return "Alcune risorse di lingua sono nel Cestino e non è stato possibile ripristinarle "
                   "automaticamente. Ripristinale prima di aprire l’app.";
    }
    return {};
}

// The description is the Italian key; localisation of the description happens through
// AppErrorText, which recognises this type.
ApplicationLanguageRemoval::Failure::Failure(FailureCode code)
    : Error(kDomain, static_cast<int>(code), std::string(textKey(code))), kind_(code) {}

namespace {

using Failure = ApplicationLanguageRemoval::Failure;
using FailureCode = ApplicationLanguageRemoval::FailureCode;
using Resources = std::vector<ApplicationLanguageResource>;

// Applications by path, each with its given resources in the given order.
std::map<std::string, Resources> groupedByApplication(const Resources& resources) {
    // The std::map keys sort the groups by application path, and perform moves applications in
    // that order. Within a group the resources keep their input order until perform sorts them by
    // folder path.
    std::map<std::string, Resources> groups;
    for (const auto& resource : resources) groups[resource.applicationURL].push_back(resource);
    return groups;
}

void requireOperations(const ApplicationLanguageRemoval::Operations& operations) {
    // Only the four acting operations are required. preferredLanguages and appleLanguages may be
    // empty because validateApplication falls back to the system's values for them. This throws a
    // plain internal Error rather than a Failure, so it carries no FailureCode.
    if (!operations.isRunning || !operations.verifySignature || !operations.trashResource ||
        !operations.restoreResource) {
        throw Error("Corvane.Internal", 1, "Operazioni di rimozione delle lingue incomplete.");
    }
}

bool isRemovableRecord(const ApplicationLanguageResource& resource) {
    // A folder can be removed only when every sealed file in it was optional and its language is
    // not protected.
    return resource.isOptional && !resource.isProtectedLanguage;
}

void validateApplication(const std::string& application, const Resources& resources,
                         const ApplicationLanguageRemoval::Operations& operations) {
    // The order is: running check, then a fresh read from disk, then the signature last. Only the
    // fresh read's records are judged, never the caller's copies, so a folder that has since
    // turned non-optional, protected or unwritable fails as resourceChanged.
    if (operations.isRunning(application)) throw Failure(FailureCode::applicationRunning);
    const auto languages = operations.preferredLanguages ? operations.preferredLanguages()
                                                         : ApplicationLanguageResources::systemPreferredLanguages();
    // The stop token is empty, so this re-read is never cancelled. The standard seal and entry
    // limits apply, and a read cut short by them makes every fresh record non-optional, which
    // fails here.
    const auto fresh = ApplicationLanguageResources::read(
        application, languages, ApplicationLanguageResources::standardMaximumSeals,
        ApplicationLanguageResources::standardMaximumEntries, {}, operations.appleLanguages);
    std::map<std::string, ApplicationLanguageResource> byPath;
    // If the fresh read holds two records for one path, the last one wins.
    for (const auto& resource : fresh.resources) byPath.insert_or_assign(resource.url, resource);
    for (const auto& resource : resources) {
        const auto found = byPath.find(resource.url);
        if (found == byPath.end() || !isRemovableRecord(found->second) ||
            !ApplicationLanguageResources::isWritableLocalDirectory(found->second.url)) {
            throw Failure(FailureCode::resourceChanged);
        }
    }
    if (!operations.verifySignature(application)) throw Failure(FailureCode::signatureInvalid);
}

// The same path list fills both completed and changed paths, and the moved count is its size.
CleanupRemovalResult resultOf(const std::vector<std::string>& paths) {
    CleanupRemovalResult result;
    result.movedToTrash = static_cast<int>(paths.size());
    result.completedPaths = paths;
    result.changedPaths = paths;
    return result;
}

}  // namespace

void ApplicationLanguageRemoval::validate(const std::vector<ApplicationLanguageResource>& resources,
                                          const Operations& operations) {
    // Empty input returns before requireOperations, so removing nothing needs no operations at
    // all.
    if (resources.empty()) return;
    requireOperations(operations);
    // The first application, in path order, that fails throws, and the applications after it are
    // not checked.
    for (const auto& [application, group] : groupedByApplication(resources)) {
        validateApplication(application, group, operations);
    }
}

CleanupRemovalResult ApplicationLanguageRemoval::perform(const std::vector<ApplicationLanguageResource>& resources,
                                                         const Operations& operations) {
    // Every application is validated before anything moves, so this Failure propagates plainly
    // with nothing to undo.
    validate(resources, operations);
    std::vector<std::string> completed;
    // Binding by reference lets stable_sort reorder this temporary map's own group. The range-for
    // keeps the temporary map alive for the whole loop.
    for (auto& [application, group] : groupedByApplication(resources)) {
        struct Moved {
            std::string original;
            std::string trash;
        };
        std::vector<Moved> moved;
        std::shared_ptr<const Error> failure;
        try {
            // Checks again right before moving, because an application may have started or changed
            // while earlier applications were being processed.
            validateApplication(application, group, operations);
            // Folders move in ascending path order; equal paths keep their input order.
            std::stable_sort(group.begin(), group.end(),
                             [](const auto& a, const auto& b) { return a.url < b.url; });
            for (const auto& resource : group) {
                // The running check is repeated before every move, so a launch partway through
                // stops the remaining moves.
                if (operations.isRunning(application)) throw Failure(FailureCode::applicationRunning);
                if (!isRemovableRecord(resource) ||
                    !ApplicationLanguageResources::isWritableLocalDirectory(resource.url)) {
                    throw Failure(FailureCode::resourceChanged);
                }
                // If trashResource throws, the folder is never added to moved, so the rollback
                // does not try to restore it.
                std::string trashURL = operations.trashResource(resource.url);
                moved.push_back({resource.url, std::move(trashURL)});
            }
            // After all moves, the application must still not be running and its signature must
            // still verify; otherwise its folders are put back.
            if (operations.isRunning(application)) throw Failure(FailureCode::applicationRunning);
            if (!operations.verifySignature(application)) throw Failure(FailureCode::signatureInvalid);
        } catch (...) {
            // Any exception, including one thrown by an injected operation, is captured as an
            // Error so it can be carried inside CleanupRemovalFailure.
            failure = Error::captureCurrent();
        }
        if (!failure) {
            // Folders of an application that succeeded are final. A later application's failure
            // never puts them back.
            for (const auto& pair : moved) completed.push_back(pair.original);
            continue;
        }

        std::vector<std::string> notRestored;
        // Folders are restored in reverse order, last moved first.
        for (auto pair = moved.rbegin(); pair != moved.rend(); ++pair) {
            try {
                operations.restoreResource(pair->trash, pair->original);
            } catch (...) {
                // A failed restore does not stop the loop, so the remaining folders are still
                // tried. The folder stays in the Trash and is reported as moved.
                notRestored.push_back(pair->original);
            }
        }
        std::shared_ptr<const Error> underlying =
            notRestored.empty() ? failure : std::make_shared<Failure>(FailureCode::restoreFailed);
        std::vector<std::string> partial = completed;
        // Example: application A succeeded with two folders, then B moved three and one could not
        // be restored. The result lists three paths with movedToTrash 3, and the error is
        // restoreFailed.
        partial.insert(partial.end(), notRestored.begin(), notRestored.end());
        // Throwing ends the whole removal, so applications after this one are never attempted.
        throw CleanupRemovalFailure(std::move(underlying), resultOf(partial));
    }
    return resultOf(completed);
}

std::function<bool(const std::string&)> ApplicationLanguageRemoval::runningCheck(RunningApplications::Provider provider) {
    // The provider is called on every query, so each check sees a fresh process list. A null
    // provider gives an empty list.
    return [provider = std::move(provider)](const std::string& application) {
        return RunningApplications::isRunning(application, provider ? provider() : std::vector<std::string>{});
    };
}

std::function<bool(const std::string&)> ApplicationLanguageRemoval::codesignVerifier(CommandRunnerFunction runner) {
    return [runner = std::move(runner)](const std::string& application) {
        // Without a runner the signature counts as not verifying, so removal cannot proceed. Only
        // exit status 0 counts as verified, within signatureTimeoutSeconds.
        if (!runner) return false;
        const auto result = runMacTool(runner, "/usr/bin/codesign", {"--verify", "--deep", "--strict", application},
                                       signatureTimeoutSeconds, {});
        return result.status == 0;
    };
}

}  // namespace corvane
