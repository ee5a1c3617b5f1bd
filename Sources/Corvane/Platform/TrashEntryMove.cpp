// The descriptor-relative move to the Trash (see TrashEntryMove.h).
//
// Order: the entry is checked relative to the caller's folder; the destination Trash is opened
// folder by folder (its own folders never through a link, made 0700 when missing) and must be
// the user's and closed to others; a free name is chosen; renameat2(RENAME_NOREPLACE) moves the
// entry; what arrived is checked and, if it is not the expected object, moved back. The
// desktop's record of a freedesktop item is written after the move (best effort: a missing
// record never loses the item, which stays in "files").

#include "Corvane/Platform/TrashEntryMove.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr int kEntryTrashNameAttempts = 16;
// "<home>/.local/share" may be made up to ".local" for the home Trash.
constexpr std::size_t kEntryTrashMissingParents = 2;

// A Trash folder below `dirfd`, made (0700) when missing: never a link, this user's, and not
// writable by group or others.
fsx::FD entryTrashFolderAt(int dirfd, const std::string& name) {
    try {
        fsx::makeDirectoryAt(dirfd, name, 0700);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != EEXIST) throw;
    }
    fsx::FD folder = fsx::openDirectoryAt(dirfd, name, fsx::Access::search);
    const fsx::Stat status = fsx::statDescriptor(folder.get());
    if (status.uid != ::geteuid() || (status.mode & 022) != 0) throw fsx::SystemError(EACCES, "openat");
    return folder;
}

// The folder above a Trash: its longest existing leading part resolved once (a home may lie
// behind a link), then opened from "/" without following links; at most `maximumMissing`
// trailing components are made, like the Trash folders themselves.
fsx::FD entryTrashParent(const std::string& path, std::size_t maximumMissing) {
    std::vector<std::string> missing;
    std::string existing = P::standardizedPath(path);
    char buffer[PATH_MAX];
    while (::realpath(existing.c_str(), buffer) == nullptr) {
        if (errno != ENOENT || existing == "/" || missing.size() == maximumMissing) fsx::throwErrno("realpath");
        missing.push_back(P::lastPathComponent(existing));
        existing = P::deletingLastPathComponent(existing);
    }
    fsx::FD folder = fsx::openPath(buffer, fsx::Access::search);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) folder = entryTrashFolderAt(folder.get(), *it);
    return folder;
}

struct EntryTrashTarget {
    fsx::FD files;
    std::string filesPath;               // text of `files`, as the Trash names it
    std::optional<TrashFolder> records;  // freedesktop: the Trash that keeps the records
};

// The freedesktop Trash made of the open `trashFD` (holding "files" and "info").
EntryTrashTarget entryTrashFreedesktop(int trashFD, const std::string& trashPath) {
    EntryTrashTarget target;
    target.files = entryTrashFolderAt(trashFD, "files");
    entryTrashFolderAt(trashFD, "info");
    target.records.emplace(TrashFolder::Layout::freedesktop, trashPath);
    target.filesPath = target.records->itemsFolder();
    return target;
}

// The mount point of the file system holding the folder at `folderPath`: the highest folder
// above it still on `device`.
std::string entryTrashTop(std::string folderPath, std::uint64_t device) {
    while (folderPath != "/") {
        const std::string up = P::deletingLastPathComponent(folderPath);
        struct stat above {};
        if (::lstat(up.c_str(), &above) != 0 || static_cast<std::uint64_t>(above.st_dev) != device) break;
        folderPath = up;
    }
    return folderPath;
}

EntryTrashTarget entryTrashTarget(const TrashFolder& trash, int folderFD, std::uint64_t device) {
    const std::string trashName = P::lastPathComponent(trash.folder());
    const std::string above = P::deletingLastPathComponent(trash.folder());
    if (trash.layout() == TrashFolder::Layout::macOS) {
        const fsx::FD home = entryTrashParent(above, 0);
        EntryTrashTarget target;
        target.files = entryTrashFolderAt(home.get(), trashName);
        target.filesPath = trash.itemsFolder();
        if (fsx::statDescriptor(target.files.get()).device != device) throw fsx::SystemError(EXDEV, "renameat2");
        return target;
    }

    {
        const fsx::FD dataHome = entryTrashParent(above, kEntryTrashMissingParents);
        const fsx::FD homeTrash = entryTrashFolderAt(dataHome.get(), trashName);
        EntryTrashTarget target = entryTrashFreedesktop(homeTrash.get(), trash.folder());
        if (fsx::statDescriptor(target.files.get()).device == device) return target;
    }

    // Another file system: its own "<top>/.Trash-<uid>".
    const std::optional<std::string> folderPath = fsx::descriptorPath(folderFD);
    if (!folderPath) throw fsx::SystemError(ESTALE, "readlink");
    const std::string top = entryTrashTop(*folderPath, device);
    const std::string volumeTrashName = ".Trash-" + std::to_string(::geteuid());
    const fsx::FD topFD = fsx::openPath(top, fsx::Access::search);
    const fsx::FD volumeTrash = entryTrashFolderAt(topFD.get(), volumeTrashName);
    if (fsx::statDescriptor(volumeTrash.get()).device != device) throw fsx::SystemError(EXDEV, "renameat2");
    return entryTrashFreedesktop(volumeTrash.get(), P::appendingPathComponent(top, volumeTrashName));
}

}  // namespace

std::string moveEntryToTrash(const TrashFolder& trash, int folderFD, const std::string& name, std::uint64_t device,
                             std::uint64_t inode, const std::string& originalPath) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw fsx::SystemError(EINVAL, "renameat2");
    }
    const fsx::Stat item = fsx::statAt(folderFD, name);
    if (item.device != device || item.inode != inode) throw fsx::SystemError(ESTALE, "fstatat");
    // A mount point is not an entry of its folder's file system; it cannot be moved.
    if (fsx::statDescriptor(folderFD).device != item.device) throw fsx::SystemError(EXDEV, "renameat2");

    const EntryTrashTarget target = entryTrashTarget(trash, folderFD, item.device);
    const std::string namedItem = P::appendingPathComponent(target.filesPath, name);
    for (int attempt = 0; attempt < kEntryTrashNameAttempts; ++attempt) {
        const std::string destination = target.records ? target.records->freeDestination(namedItem)
                                                       : TrashFolder::freeDestination(namedItem, target.filesPath);
        const std::string candidate = P::lastPathComponent(destination);
        try {
            fsx::renameNoReplace(folderFD, name, target.files.get(), candidate);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() == EEXIST) continue;
            throw;
        }
        const fsx::Stat arrived = fsx::statAt(target.files.get(), candidate);
        if (arrived.device != device || arrived.inode != inode) {
            // Swapped between the check and the move: put back what arrived (never replacing).
            try {
                fsx::renameNoReplace(target.files.get(), candidate, folderFD, name);
            } catch (const fsx::SystemError&) {
                // It stays in the Trash, where the user can still find it.
            }
            throw fsx::SystemError(ESTALE, "renameat2");
        }
        const std::string trashed = P::appendingPathComponent(target.filesPath, candidate);
        if (target.records) target.records->recordMovedItem(trashed, originalPath);
        return trashed;
    }
    throw fsx::SystemError(EEXIST, "renameat2");
}

}  // namespace corvane
