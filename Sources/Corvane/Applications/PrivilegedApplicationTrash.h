#pragma once
// The move of an application directly inside /Applications into the user's Trash with
// administrator rights, for when the ordinary move is refused for lack of permission. The
// scanner's `trash(paths:)` decides with isGlobalApplication and calls moveToTrash.
//
// The command runs as root, so root must act on the application the review proved and nothing
// else: the script runs our corvane-trash-move (PrivilegedTools checks that root alone owns it),
// which reopens the application's folder by its real path refusing every link, compares the
// folder and the bundle with the identities kept at review time, and renames the bundle by name
// from that folder into the user's own Trash, never replacing anything (PrivilegedTrashMove). A
// folder on the way swapped for a link, or another bundle in its place, is refused and nothing
// moves. Synchronous; blocks the caller for the authentication dialog and the move.

#include <stop_token>
#include <string>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/PrivilegedTrashMove.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

struct PrivilegedApplicationTrash {
    static constexpr const char* kErrorDomain = "Corvane.PrivilegedTrash";
    static constexpr const char* kFailureMessage = "L’operazione amministrativa non è riuscita.";
    static constexpr double timeoutSeconds = 600;

    // True when the path's extension is "app" (any case) and its standardized parent is the
    // (mapped) "/Applications" folder. Never fails.
    static bool isGlobalApplication(const std::string& url);
    static bool isGlobalApplication(const std::string& url, const std::string& applicationsFolder);

    // `trashFolder`/<name>, or, when something exists there, `trashFolder`/<name without
    // extension> – <8 characters of a fresh UUID>[.<extension>].
    static std::string destination(const std::string& applicationURL, const std::string& trashFolder);

    // Single-quoted for the shell, an inner "'" written as '\''.
    static std::string shellQuoted(const std::string& text);
    // The administrator command: `mover` (corvane-trash-move's command text) and the request's words.
    static std::string moveCommand(const std::string& mover, const PrivilegedTrashMove::Request& request);
    // do shell script "<command escaped>" with administrator privileges
    static std::string appleScript(const std::string& command);

    // Moves the application `anchor` proves (shown at `originalPath`) into `trash` (a macOS-layout
    // Trash) with administrator rights, through the administrator prompt with `runner`; returns
    // its path in the Trash. Throws RemovalAnchors::ChangedError when it is no longer the reviewed
    // application (nothing moved), Cocoa fileNoSuchFile when it is gone, Cocoa userCancelled when
    // the user dismissed the authentication, AdministratorPrompt::Refused when it was refused,
    // AdministratorPrompt::TimedOut past the time limit, CancellationError when `stop` ended it,
    // kErrorDomain with the exit status (or the move's errno) for a failed run,
    // PrivilegedTools::Refused when the mover may not run as root, and
    // Cocoa fileWriteNoPermission, nothing run, when the item is no folder or the Trash is not the
    // user's own macOS Trash.
    static std::string moveToTrash(const RemovalAnchor& anchor, const std::string& originalPath, const TrashFolder& trash,
                                   const CommandRunnerFunction& runner, std::stop_token stop = {});
};

}  // namespace corvane
