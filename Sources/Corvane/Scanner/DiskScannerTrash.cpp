// The scanner's moves to the Trash and its deletion of Trash items with administrator rights.
//
// Reviewed rows (trashReportingMoved) take the anchored road: each is moved only where and as
// its scan found it (RemovalAnchors), one refusal never stops the rows after it.
//
// Data flow: a path is standardised, then looked at with lstat inside the Mac root (so the test
// and the move act on one path), then handed to the user's TrashFolder, which renames it without
// following links and only into the user's real Trash folder.
// Only an application directly inside /Applications falls back to an administrator's move,
// and only for a permission error. Nothing here keeps state; a move to the Trash can be undone
// by the user, so nothing is journalled.
//
// The administrator deletion runs "/bin/rm -rf" as root on a path while a password prompt may
// stay open for minutes, so the path must not be redirectable: the Trash must be the user's own
// folder (no link on a Mac's Trash path), the path is rebuilt from the Trash's resolved path,
// every folder on it is checked with lstat before the prompt, and the script checks them again
// with `test -L` right before rm runs, refusing when any became a link; it then enters the Trash
// (`cd -P`, its real path compared) and removes the item by its name there, so a folder swapped
// after the check cannot redirect rm. Root runs root's own rm only (PrivilegedTools).

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/PrivilegedApplicationTrash.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr const char* kRemoveToolPath = "/bin/rm";

// The administrator script's exit status when a folder on the way changed during the prompt
// (the marker line goes to its error output for whoever reads it; the status is what counts).
constexpr std::string_view kPathChangedMarker = "__CORVANE_TRASH_PATH_CHANGED__";
constexpr int kPathChangedStatus = 75;

Error refusedTrashRemoval() {
    return Error::cocoa(CocoaCode::fileWriteNoPermission,
                        L10n::tr(DiskScanner::kPrivilegedTrashRemovalMessage, L10n::language()));
}

// "/a", "/a/b", … "/a/b/c" for "/a/b/c"; empty for "/".
std::vector<std::string> folderChain(const std::string& physicalFolder) {
    std::vector<std::string> chain;
    std::string current;
    for (const std::string& component : P::pathComponents(physicalFolder)) {
        if (component == "/") continue;
        current += "/" + component;
        chain.push_back(current);
    }
    return chain;
}

bool isPlainFolderChain(const std::vector<std::string>& chain) {
    for (const std::string& folder : chain) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// The guard that the root shell runs first: every folder must still be a folder and no link;
// then it enters the last one and makes sure it is that very folder, not one a link leads to.
std::string chainGuard(const std::vector<std::string>& chain) {
    const std::string refuse = "echo " + std::string(kPathChangedMarker) + " >&2; exit " + std::to_string(kPathChangedStatus);
    std::string guard = "for p in";
    for (const std::string& folder : chain) guard += " " + AdministratorPrompt::shellQuoted(folder);
    guard += "; do if [ -L \"$p\" ] || [ ! -d \"$p\" ]; then " + refuse + "; fi; done; ";
    if (!chain.empty()) {
        const std::string folder = AdministratorPrompt::shellQuoted(chain.back());
        guard += "cd -P -- " + folder + " && [ \"$(pwd -P)\" = " + folder + " ] || { " + refuse + "; }; ";
    }
    return guard;
}

}  // namespace

int DiskScanner::trash(const std::vector<std::string>& paths, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return trashPaths(paths, stop);
}

ReviewedRemovalResult DiskScanner::trashReportingMoved(const std::vector<ReviewedItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return trashReviewedItems(items, stop);
}

ReviewedRemovalResult DiskScanner::trashReviewedItems(const std::vector<ReviewedItem>& items, std::stop_token stop) const {
    const TrashFolder trashFolder = userTrash();
    const MacRoot root = MacRoot::current();
    ReviewedRemovalResult result;
    for (const ReviewedItem& item : items) {
        if (stop.stop_requested()) break;
        try {
            if (!isAbsolutePath(item.path)) throw Error::cocoa(CocoaCode::fileWriteNoPermission);
            const RemovalAnchor& anchor = RemovalAnchors::anchorOf(item);
            bool moved = false;
            try {
                moved = RemovalAnchors::moveToTrash(trashFolder, root, anchor, P::standardizedPath(item.path));
            } catch (const RemovalAnchors::ChangedError&) {
                throw;
            } catch (const Error& error) {
                // The anchor held, so the item is the one reviewed; only the rename was refused.
                const std::string path = P::standardizedPath(item.path);
                if (!isPermissionError(error) || !isGlobalApplication(path)) throw;
                moveGlobalApplicationToTrashWithPrivileges(path, anchor, stop);
                moved = true;
            }
            (moved ? result.moved : result.gone).push_back(item.path);
        } catch (const CancellationError&) {
            break;
        } catch (...) {
            result.refused.push_back({item.path, Error::captureCurrent()});
        }
    }
    return result;
}

ReviewedRemovalResult DiskScanner::trashBrowserCaches(const std::vector<ReviewedItem>& items, std::stop_token stop) {
    const MacRoot root = MacRoot::current();
    for (const ReviewedItem& item : items) {
        if (!BrowserCacheCleanupPolicy::isCandidate(root, home_, item.path)) {
            throw Error::cocoa(CocoaCode::fileWriteNoPermission);
        }
    }
    return trashReportingMoved(items, stop);
}

int DiskScanner::trashPaths(const std::vector<std::string>& paths, std::stop_token stop) const {
    const TrashFolder trashFolder = userTrash();
    int moved = 0;
    for (const std::string& path : paths) {
        // Only absolute paths have a meaning here; a relative one would depend on the working folder.
        if (!isAbsolutePath(path)) throw Error::cocoa(CocoaCode::fileWriteNoPermission);
        const std::string item = P::standardizedPath(path);
        // Looked at as the move will reach it: inside the Mac root.
        try {
            (void)inroot::statPath(MacRoot::current(), item);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR) continue;
            throw;
        }
        try {
            trashFolder.moveToTrash(item);
        } catch (const Error& error) {
            if (!isPermissionError(error) || !isGlobalApplication(item)) throw;
            // Root moves the application looked at here, and nothing put in its place meanwhile.
            const std::optional<RemovalAnchor> anchor = RemovalAnchors::make(MacRoot::current(), item);
            if (!anchor) throw Error::cocoa(CocoaCode::fileNoSuchFile);
            moveGlobalApplicationToTrashWithPrivileges(item, *anchor, stop);
        }
        ++moved;
    }
    return moved;
}

std::string DiskScanner::trashDestination(const std::string& url) const { return userTrash().freeDestination(url); }

bool DiskScanner::isDirectChildOfUserTrash(const std::string& url) const {
    const std::string folder = P::standardizedPath(userTrash().itemsFolder());
    const std::string item = P::standardizedPath(url);
    return item != folder && P::deletingLastPathComponent(item) == folder;
}

bool DiskScanner::isPermissionError(const Error& error) {
    for (const Error* current = &error; current != nullptr; current = current->underlying()) {
        if (current->domain() == kCocoaErrorDomain &&
            (current->code() == CocoaCode::fileReadNoPermission || current->code() == CocoaCode::fileWriteNoPermission)) {
            return true;
        }
        if (current->domain() == kPOSIXErrorDomain && (current->code() == EACCES || current->code() == EPERM)) {
            return true;
        }
    }
    return false;
}

void DiskScanner::moveGlobalApplicationToTrashWithPrivileges(const std::string& url, const RemovalAnchor& anchor,
                                                              std::stop_token stop) const {
    // Nothing goes into a Trash that is not the user's real folder (a link, another owner's).
    const TrashFolder trash = userTrash();
    const std::string destination = PrivilegedApplicationTrash::moveToTrash(anchor, url, trash, runner_, std::move(stop));
    trash.recordMovedItem(destination, url);
}

void DiskScanner::removeTrashItemWithPrivileges(const std::string& url, std::stop_token stop) const {
    const TrashFolder trashFolder = userTrash();
    if (!isAbsolutePath(url) || url.find('\0') != std::string::npos || !isDirectChildOfUserTrash(url)) {
        throw refusedTrashRemoval();
    }
    const std::string item = P::standardizedPath(url);
    // The Trash must be the user's own folder that nobody else may change; a Mac's Trash path
    // holds no link at all (a host home may lie behind one, so there the resolved path is used).
    const std::optional<std::string> physicalTrash = P::realPath(trashFolder.itemsFolder());
    if (!physicalTrash || *physicalTrash == "/") throw refusedTrashRemoval();
    if (trashFolder.layout() == TrashFolder::Layout::macOS && *physicalTrash != trashFolder.itemsFolder()) {
        throw refusedTrashRemoval();
    }
    struct stat trashStatus {};
    if (::lstat(physicalTrash->c_str(), &trashStatus) != 0 || !S_ISDIR(trashStatus.st_mode) ||
        trashStatus.st_uid != ::geteuid() || (trashStatus.st_mode & 022) != 0) {
        throw refusedTrashRemoval();
    }
    const std::vector<std::string> chain = folderChain(*physicalTrash);
    if (!isPlainFolderChain(chain)) throw refusedTrashRemoval();

    const std::string name = P::lastPathComponent(item);
    if (name.empty() || name == "." || name == "..") throw refusedTrashRemoval();
    // Root's own rm, never one a user could have replaced.
    const std::optional<PrivilegedTools::Program> rm = PrivilegedTools::find(kRemoveToolPath);
    // Descriptions in the language AppErrorText looks them up from, so a log reads them in any.
    if (!rm) throw Error(kPrivilegedTrashRemovalDomain, kCommandLaunchFailed,
                         AppErrorText::commandFailure(kPrivilegedTrashRemovalMessage, kCommandLaunchFailed,
                                                      AppErrorText::kDescriptionLanguage));
    const std::string command =
        chainGuard(chain) + rm->commandText(kRemoveToolPath) + " -rf -- " + AdministratorPrompt::shellQuoted("./" + name);
    const AdministratorPrompt::Outcome outcome =
        AdministratorPrompt::run(AdministratorPrompt::script(command), kPrivilegedTrashRemovalTimeLimit, runner_, stop);
    // The guard's own exit status: a folder on the way changed while the prompt was open.
    if (outcome.kind == AdministratorPrompt::Outcome::Kind::failed && outcome.commandStatus == kPathChangedStatus) {
        throw refusedTrashRemoval();
    }
    AdministratorPrompt::requireDone(outcome, [](std::int32_t status, std::int32_t signal) {
        const std::string language = AppErrorText::kDescriptionLanguage;
        return Error(kPrivilegedTrashRemovalDomain, status,
                     signal > 0 ? AppErrorText::commandStopped(kPrivilegedTrashRemovalMessage, signal, language)
                                : AppErrorText::commandFailure(kPrivilegedTrashRemovalMessage, status, language));
    });
    trashFolder.forgetItem(item);
}

}  // namespace corvane
