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
#include "Corvane/Scanner/CleanupScanSupport.h"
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
    struct CheckedTrash {
        std::string path;
        fsx::Stat stat;
        std::int64_t birth = 0;
    };
    std::optional<CheckedTrash> checkedTrash;
    bool trashLooked = false;
    const auto trashTakes = [&](const CleanupRemovalAnchor& anchor) {
        if (!trashLooked) {
            trashLooked = true;
            try {
                const TrashFolder::Checked checked = trash.openChecked(false);
                checkedTrash = CheckedTrash{checked.itemsPath, checked.itemsStat,
                                            RemovalAnchors::birthTime(checked.items.get(), "")};
            } catch (const Error&) {
                checkedTrash.reset();
            }
        }
        return checkedTrash && (anchor.folder == checkedTrash->path
                                    ? RemovalAnchors::isFolder(anchor, checkedTrash->stat, checkedTrash->birth)
                                    : anchor.folder.starts_with(checkedTrash->path + "/"));
    };

    // The rows to anchor, and their folders: mostly a few, each opened once.
    std::vector<std::size_t> candidates;
    std::map<std::string, std::optional<CleanupRemovalAnchors::AnchorFolder>> folders;
    std::vector<const CleanupRemovalAnchors::AnchorFolder*> folderOf;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const CleanupItem& row = rows[index];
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
        candidates.push_back(index);
        folderOf.push_back(folder->second ? &*folder->second : nullptr);
    }

    // Each row is looked at in its open folder; a large list on a few threads (they only look).
    struct Looked {
        std::optional<CleanupRemovalAnchor> anchor;
        bool movable = false;
    };
    std::vector<Looked> looked(candidates.size());
    cleanupscan::forEachSlice(candidates.size(), overlapsCleanupWork_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t slot = begin; slot < end; ++slot) {
            const CleanupRemovalAnchors::AnchorFolder* folder = folderOf[slot];
            if (folder == nullptr) continue;
            const std::string& path = rows[candidates[slot]].path;
            fsx::Stat item;
            looked[slot].anchor = CleanupRemovalAnchors::make(*folder, PathUtilities::lastPathComponent(path), &item);
            looked[slot].movable = looked[slot].anchor &&
                                   CleanupRemovalAnchors::movableByUser(folder->fd.get(), folder->stat,
                                                                        looked[slot].anchor->name, item);
        }
    });

    for (std::size_t slot = 0; slot < candidates.size(); ++slot) {
        CleanupItem& row = rows[candidates[slot]];
        std::optional<CleanupRemovalAnchor>& anchor = looked[slot].anchor;
        // The Trash's own items are deleted there, with an administrator's help where needed:
        // they need the Trash to be the user's real folder rather than this user's rename.
        const bool usable = anchor && (row.path.starts_with(trashPrefix) ? trashTakes(*anchor) : looked[slot].movable);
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
