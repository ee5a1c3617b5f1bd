#pragma once
// The checks the browser privacy deletion makes right before it changes a browser's files.
//
// - A file is reached from the home folder one component at a time without following links: a
//   profile folder or database that is a symbolic link is refused, so nothing is ever written
//   through a link (to another profile, outside the Mac root, or to a file the user never chose).
// - A browser that holds its profile is detected: Chrome's "SingletonLock" link in its data
//   folder naming a live process; a Gecko profile's ".parentlock" under a lock, or its "lock"
//   link naming a live process.
// Stateless; any thread.

#include <optional>
#include <string>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Shared/Presence.h"

namespace corvane {

class BrowserProfileGuard {
public:
    enum class FileState {
        regularFile,  // there, reached without a link
        missing,      // the file or one of its folders does not exist
        refused,      // a link on the way or at the end, or not a regular file
    };
    // `path` (absolute, standardised, below the home folder) as the deletion would reach it.
    static FileState fileState(const BrowserPrivacyEnvironment& environment, const std::string& path);

    // The folder holding `path`, opened (O_PATH) from the home folder without following any link.
    // Throws fsx::SystemError: ELOOP for a link on the way, ENOENT, EXDEV for a path outside home.
    static fsx::FD openParentFolder(const BrowserPrivacyEnvironment& environment, const std::string& path);

    // The first folder on the way from the home folder to `path` (its file excluded) that is a
    // symbolic link, as a path; nothing when there is none or the way cannot be walked.
    static std::optional<std::string> linkedFolderOnTheWay(const BrowserPrivacyEnvironment& environment,
                                                           const std::string& path);

    // Whether the browser that owns `path` has its profile open: for Chrome, the data root
    // `dataRoot` holds a SingletonLock naming a live process; for Firefox and Zen, the profile
    // folder (the first folder below `dataRoot` on the way to `path`) is locked. Safari: free.
    // notKnown when a lock that may be there could not be looked at (a folder or lock file that
    // cannot be opened or asked for other reasons than not being there): a removal refuses then.
    enum class ProfileUse { free, inUse, notKnown };
    static ProfileUse profileUse(const BrowserPrivacyEnvironment& environment, BrowserPrivacyBrowser browser,
                                 const std::string& dataRoot, const std::string& path);

    // The process a lock link names: the digits after the last "-" (Chrome, "host-1234") or the
    // last "+" (Firefox, "127.0.1.1:+1234"); nothing when there are none.
    static std::optional<long> lockOwner(std::string_view linkTarget);
    // kill(pid, 0) succeeds or is refused for lack of permission.
    static bool processIsAlive(long pid);
};

}  // namespace corvane
