/*
 * Moves an application in the Applications folder into the user's Trash through an administrator
 * prompt that runs the corvane-trash-move tool. Before prompting, it re-proves the reviewed
 * anchor, checks the Trash, and finds the mover. The tool's output is then looked up by the
 * request's tag and turned into a returned Trash path or a thrown error. The other helpers only
 * delegate to TrashFolder and AdministratorPrompt.
 */
#include "Corvane/Applications/PrivilegedApplicationTrash.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;

// Used when the item cannot be handled this way at all. The message is translated into the current
// interface language.
Error refused() {
    return Error::cocoa(CocoaCode::fileWriteNoPermission,
                        L10n::tr(PrivilegedApplicationTrash::kFailureMessage, L10n::language()));
}

// Described in the language AppErrorText looks descriptions up from, so a log reads it in any.
// A run a signal ended is told as stopped by it, not by an exit code.
Error failed(std::int64_t status, std::shared_ptr<const Error> underlying = {}, std::int32_t signal = 0) {
    const std::string language = AppErrorText::kDescriptionLanguage;
    // The error code is the exit status, or the errno the move reported.
    return Error(PrivilegedApplicationTrash::kErrorDomain, status,
                 signal > 0 ? AppErrorText::commandStopped(PrivilegedApplicationTrash::kFailureMessage, signal, language)
                            : AppErrorText::commandFailure(PrivilegedApplicationTrash::kFailureMessage,
                                                           static_cast<std::int32_t>(status), language),
                 std::move(underlying));
}

}  // namespace

bool PrivilegedApplicationTrash::isGlobalApplication(const std::string& url) {
    return isGlobalApplication(url, MacRoot::current().path("/Applications"));
}

bool PrivilegedApplicationTrash::isGlobalApplication(const std::string& url, const std::string& applicationsFolder) {
    // For example, "/Applications/Foo.APP" with folder "/Applications" lowercases to extension
    // "app" and its parent equals the folder, so it matches. The folder path itself never matches,
    // because of the inequality test.
    if (!Paths::isFileURL(url) || lowercasePathExtension(url) != "app") return false;
    const std::string standardizedURL = Paths::standardized(url);
    const std::string folder = Paths::standardized(applicationsFolder);
    return standardizedURL != folder && Paths::parent(standardizedURL) == folder;
}

std::string PrivilegedApplicationTrash::destination(const std::string& applicationURL, const std::string& trashFolder) {
    return TrashFolder::freeDestination(applicationURL, trashFolder);
}

std::string PrivilegedApplicationTrash::shellQuoted(const std::string& text) { return AdministratorPrompt::shellQuoted(text); }

std::string PrivilegedApplicationTrash::moveCommand(const std::string& mover, const PrivilegedTrashMove::Request& request) {
    return mover + " " + PrivilegedTrashMove::argumentsText(request);
}

std::string PrivilegedApplicationTrash::appleScript(const std::string& command) {
    return AdministratorPrompt::script(command);
}

std::string PrivilegedApplicationTrash::moveToTrash(const RemovalAnchor& anchor, const std::string& originalPath,
                                                    const TrashFolder& trash, const CommandRunnerFunction& runner,
                                                    std::stop_token stop) {
    // Only a directory anchor, a macOS-layout Trash and a file URL go on. Anything else is refused
    // before a password is asked for.
    if (anchor.type != S_IFDIR || trash.layout() != TrashFolder::Layout::macOS || !Paths::isFileURL(originalPath)) {
        throw refused();
    }
    // Proven here first, so that a changed item asks for no password; root proves it again.
    const MacRoot root = MacRoot::current();
    // If the anchored item cannot be reopened under the current root, it is reported as missing,
    // with no prompt shown.
    if (!RemovalAnchors::reopen(root, anchor)) throw Error::cocoa(CocoaCode::fileNoSuchFile);
    (void)trash.openChecked(true);
    // Without a mover that PrivilegedTools accepts, the call fails with kCommandLaunchFailed and
    // nothing runs.
    const std::optional<PrivilegedTools::Program> mover = PrivilegedTools::own(PrivilegedTrashMove::kToolName);
    if (!mover) throw failed(kCommandLaunchFailed);

    // The request carries everything the tool needs to re-verify as root: the root folder, the
    // Trash with its owner, the anchor, and the standardized original path.
    PrivilegedTrashMove::Request request;
    request.macRoot = root.folder();
    request.trash = trash.folder();
    request.owner = trash.owner();
    request.anchor = anchor;
    request.originalPath = Paths::standardized(originalPath);
    const AdministratorPrompt::Outcome run = AdministratorPrompt::run(
        appleScript(moveCommand(mover->commandText({}), request)), timeoutSeconds, runner, std::move(stop));
    // A run that did not complete becomes a kErrorDomain error carrying its status, or the signal
    // that stopped it.
    AdministratorPrompt::requireDone(run, [](std::int32_t status, std::int32_t signal) { return failed(status, {}, signal); });
    const CommandResult& result = run.result;
    const auto outcomes = PrivilegedTrashMove::outcomes(result.output);
    // The output may list several outcomes, so only the one under this request's tag counts. If
    // that tag is absent, the call fails with status 1.
    const auto found = outcomes.find(request.tag);
    if (found == outcomes.end()) throw failed(1);
    const PrivilegedTrashMove::Outcome& outcome = found->second;
    switch (outcome.kind) {
        case PrivilegedTrashMove::Outcome::Kind::moved: return outcome.destination;
        case PrivilegedTrashMove::Outcome::Kind::gone: throw Error::cocoa(CocoaCode::fileNoSuchFile);
        case PrivilegedTrashMove::Outcome::Kind::changed: throw RemovalAnchors::ChangedError(outcome.change);
        case PrivilegedTrashMove::Outcome::Kind::failed: throw failed(outcome.errorNumber, outcome.reason());
    }
    // This is reached only when the outcome's kind is none of the four handled cases.
    throw failed(1);
}

}  // namespace corvane
