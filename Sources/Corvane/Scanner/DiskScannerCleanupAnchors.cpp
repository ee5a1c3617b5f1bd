// Where the cleanup scan found each removable row, and the state a finished scan replaced.
//
// Data flow: the scan's rows (merged and attributed) -> for every removable row that takes the
// plain road (moved to the Trash, or deleted from it): its folder resolved inside the Mac root,
// the item looked at without following it -> an anchor in the scan's staged state. Rows of the
// Trash also need the Trash to be the user's real folder (TrashFolder::openChecked) and to be
// that very folder; every other such row needs this user to be able to move it. A row that
// fails is shown as not removable, with the note of protected contents, so it is neither
// preselected nor admitted. Rows with a road of their own (user-cache plans, language folders,
// simulator runtimes, universal applications) keep their own checks.

#include <map>
#include <set>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

namespace {

constexpr const char* kProtectedContentsNote = "Contenuti non accessibili o protetti";

}  // namespace

void DiskScanner::anchorCleanupRows(std::vector<CleanupItem>& rows, CleanupState& staged,
                                    const std::vector<SimulatorRuntimeRecord>& runtimes) const {
    const MacRoot root = MacRoot::current();
    const TrashFolder trash = userTrash();
    const std::string trashPrefix = PathUtilities::standardizedPath(trash.itemsFolder()) + "/";
    std::set<std::string> runtimePaths;
    for (const auto& record : runtimes) runtimePaths.insert(PathUtilities::standardizedPath(record.bundlePath));

    // The checked Trash (its real path and identity), looked at once.
    std::optional<std::pair<std::string, std::string>> checkedTrash;
    bool trashLooked = false;
    const auto trashTakes = [&](const CleanupRemovalAnchor& anchor) {
        if (!trashLooked) {
            trashLooked = true;
            try {
                const TrashFolder::Checked checked = trash.openChecked(false);
                checkedTrash.emplace(checked.itemsPath, fsx::objectKey(checked.itemsStat));
            } catch (const Error&) {
                checkedTrash.reset();
            }
        }
        return checkedTrash && (anchor.folder == checkedTrash->first ? anchor.folderKey == checkedTrash->second
                                                                       : anchor.folder.starts_with(checkedTrash->first + "/"));
    };

    // Rows are mostly entries of a few folders: each folder is opened once.
    std::map<std::string, std::optional<CleanupRemovalAnchors::AnchorFolder>> folders;
    for (CleanupItem& row : rows) {
        if (!row.isRemovable || row.category == CleanupCategory::universalBinaries) continue;
        if (staged.userCachePlans.contains(row.path) || staged.cleanupLanguageResources.contains(row.path) ||
            runtimePaths.contains(row.path)) {
            continue;
        }
        const std::string folderPath = PathUtilities::deletingLastPathComponent(row.path);
        auto folder = folders.find(folderPath);
        if (folder == folders.end()) {
            folder = folders.emplace(folderPath, CleanupRemovalAnchors::openFolder(root, folderPath)).first;
        }
        fsx::Stat item;
        std::optional<CleanupRemovalAnchor> anchor;
        if (folder->second) {
            anchor = CleanupRemovalAnchors::make(*folder->second, PathUtilities::lastPathComponent(row.path), &item);
        }
        bool usable = anchor.has_value();
        if (usable && row.path.starts_with(trashPrefix)) {
            usable = trashTakes(*anchor);
        } else if (usable) {
            usable = CleanupRemovalAnchors::movableByUser(folder->second->fd.get(), folder->second->stat, anchor->name,
                                                          item);
        }
        if (!usable) {
            row.isRemovable = false;
            if (!row.removalNoteKey) row.removalNoteKey = kProtectedContentsNote;
            continue;
        }
        staged.cleanupRemovalAnchors[row.path] = std::move(*anchor);
    }
}

bool DiskScanner::withdrawCleanupScan(std::stop_token stop) {
    if (!stop.stop_possible()) return false;
    return withState([&](State& state) {
        if (!state.cleanupCommit.replaced || state.cleanupCommit.stop != stop) return false;
        state.cleanup = std::move(*state.cleanupCommit.replaced);
        state.cleanupCommit = {};
        return true;
    });
}

}  // namespace corvane
