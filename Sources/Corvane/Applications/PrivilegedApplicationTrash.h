#pragma once
// The move of an application directly inside /Applications into the user's Trash with
// administrator rights, for when the ordinary move is refused for lack of permission. The
// scanner's `trash(paths:)` decides with isGlobalApplication and calls moveToTrash.
//
// The command runs as root, so it must not be redirectable: every component of the source and
// of the destination is checked with lstat immediately before the run (no links, the source a
// directory, the destination free), "mv -n" never replaces an existing item, and afterwards the
// application must be found at the destination, or the move is reported as failed.
// Synchronous; blocks the caller for the authentication dialog and the move.

#include <functional>
#include <stop_token>
#include <string>

#include "Corvane/Platform/CommandRunner.h"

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
    // "/bin/mv -n '<source>' '<destination>'".
    static std::string moveCommand(const std::string& source, const std::string& destination);
    // do shell script "<command escaped>" with administrator privileges
    static std::string appleScript(const std::string& command);

    // Moves the application to `destinationURL` (normally destination(app, home/.Trash)) through
    // "/usr/bin/osascript -e <script>" with `runner`. Throws the Cocoa user-cancelled error when
    // the user dismissed the authentication, an error of kErrorDomain with the exit status as
    // code for a failed run, and a Cocoa write error (nothing run) when a path component is a
    // link, the destination is taken, or the application did not arrive at the destination.
    static void moveToTrash(const std::string& applicationURL, const std::string& destinationURL,
                            const CommandRunnerFunction& runner, std::stop_token stop = {});
};

}  // namespace corvane
