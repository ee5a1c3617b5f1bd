/*
 * Records and later proves what a review saw of an item to be removed. openFolder and make take
 * the folder's real path, device, inode and birth time, plus the item's device, inode, birth time,
 * type and owner, into a RemovalAnchor; Maker opens each parent folder once for many items. reopen
 * opens that folder again while refusing links, compares folder and item with the anchor, and
 * throws ChangedError naming the first difference. moveIntoTrash moves only a reopened item, by
 * its name relative to the proven folder descriptor. movableByUser predicts whether the current
 * user could move it.
 */
#include "Corvane/Platform/RemovalAnchors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane::RemovalAnchors {

namespace {

// ENOTDIR counts as gone as well: a step of the path that is no longer a folder cannot hold the
// name.
bool isGone(const fsx::SystemError& error) { return error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR; }

// A single path component: no slash, no NUL, and neither "." nor "..", so the name cannot lead
// outside the proven folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// Each Change has its own Italian text, which ChangedError also uses as its message key; a value
// outside the switch gives an empty text.
const char* text(Change change) noexcept {
    switch (change) {
        case Change::notScanned: return "Non risulta dall’ultima analisi. Ripeti l’analisi prima di rimuoverlo.";
        case Change::folderLinked:
            return "Dopo l’analisi la cartella che lo contiene è stata sostituita da un collegamento.";
        case Change::folderReplaced: return "Dopo l’analisi la cartella che lo contiene è stata spostata o sostituita.";
        case Change::itemLinked: return "Dopo l’analisi al suo posto è comparso un collegamento.";
        case Change::itemFolder: return "Dopo l’analisi al suo posto è comparsa una cartella.";
        case Change::itemReplaced: return "Dopo l’analisi è stato sostituito da un altro elemento.";
        case Change::ownerChanged: return "Dopo l’analisi è passato a un altro proprietario.";
    }
    return "";
}

// The text is kept as its Italian key: the error texts look it up in the language it is shown in,
// so a record of the refusal reads right in any later language.
ChangedError::ChangedError(Change change)
    : Error(errorDomain, 1 + static_cast<int>(change), text(change)), change_(change) {}

// The anchor records the real path that inroot::pathOf reports for the opened descriptor, not the
// path asked for. A system error in any step gives nullopt; the folder is then treated as absent.
std::optional<AnchorFolder> openFolder(const MacRoot& root, const std::string& folderPath) {
    try {
        AnchorFolder folder;
        folder.fd = inroot::open(root, folderPath, O_PATH | O_DIRECTORY);
        const std::optional<std::string> real = inroot::pathOf(root, folder.fd.get());
        if (!real) return std::nullopt;
        folder.path = *real;
        folder.stat = fsx::statDescriptor(folder.fd.get());
        folder.birth = birthTime(folder.fd.get(), "");
        return folder;
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

std::optional<RemovalAnchor> make(const AnchorFolder& folder, const std::string& name, fsx::Stat* item) {
    if (!isPlainName(name)) return std::nullopt;
    try {
        // The item itself is not followed (statAt on the name), and `*item` is filled only once
        // the stat has succeeded.
        const fsx::Stat st = fsx::statAt(folder.fd.get(), name);
        if (item != nullptr) *item = st;
        return RemovalAnchor{folder.path, folder.stat.device, folder.stat.inode, folder.birth, name,
                             st.device,   st.inode,           birthTime(folder.fd.get(), name), st.type(), st.uid};
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

std::optional<RemovalAnchor> make(const MacRoot& root, const std::string& path, fsx::Stat* item) {
    // "/Library/LaunchDaemons/a.plist" opens "/Library/LaunchDaemons" and anchors "a.plist" in it.
    const std::optional<AnchorFolder> folder = openFolder(root, PathUtilities::deletingLastPathComponent(path));
    if (!folder) return std::nullopt;
    return make(*folder, PathUtilities::lastPathComponent(path), item);
}

std::optional<RemovalAnchor> Maker::make(const std::string& path, fsx::Stat* item) {
    const std::string folderPath = PathUtilities::deletingLastPathComponent(path);
    auto folder = folders_.find(folderPath);
    // A failed open is cached as nullopt too, so every later item in that folder fails at once
    // instead of retrying the open.
    if (folder == folders_.end()) folder = folders_.emplace(folderPath, openFolder(root_, folderPath)).first;
    if (!folder->second) return std::nullopt;
    return RemovalAnchors::make(*folder->second, PathUtilities::lastPathComponent(path), item);
}

// Nanoseconds since the epoch, not following a link; an empty name stats dirfd itself through
// AT_EMPTY_PATH. 2 s and 5 ns give 2'000'000'005. A call that fails, or a file system without
// birth times, gives 0, both when recording and when checking, so two zeros still match.
std::int64_t birthTime(int dirfd, const std::string& name) noexcept {
    struct statx status {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirfd, name.c_str(), flags, STATX_BTIME, &status) != 0 || (status.stx_mask & STATX_BTIME) == 0) {
        return 0;
    }
    return static_cast<std::int64_t>(status.stx_btime.tv_sec) * 1'000'000'000 + status.stx_btime.tv_nsec;
}

bool isFolder(const RemovalAnchor& anchor, const fsx::Stat& folder, std::int64_t birth) noexcept {
    return folder.device == anchor.folderDevice && folder.inode == anchor.folderInode && birth == anchor.folderBirth;
}

// The same object needs device, inode, birth time and type all equal; only then is the owner
// compared. Otherwise a link is reported first; then a folder where the anchor was no folder (a
// file that became a folder gives itemFolder); anything else is itemReplaced, including one folder
// swapped for another.
std::optional<Change> itemChange(const RemovalAnchor& anchor, const fsx::Stat& item, std::int64_t birth) noexcept {
    const bool sameObject = item.device == anchor.device && item.inode == anchor.inode && birth == anchor.birth &&
                            item.type() == anchor.type;
    if (sameObject) {
        if (item.uid != anchor.owner) return Change::ownerChanged;
        return std::nullopt;
    }
    if (item.isSymbolicLink()) return Change::itemLinked;
    if (item.isDirectory() && anchor.type != S_IFDIR) return Change::itemFolder;
    return Change::itemReplaced;
}

// The order matters: the folder is opened refusing links and proven by its identity before the
// item is looked at through it. A missing folder throws folderReplaced or gives nullopt, as
// `missingFolder` says. ELOOP or EXDEV means a link or another file system was met on the way
// (folderLinked). Other errors pass on unchanged. A missing item gives nullopt whatever
// `missingFolder` says.
std::optional<Reopened> reopen(const MacRoot& root, const RemovalAnchor& anchor, MissingFolder missingFolder) {
    if (!isPlainName(anchor.name)) throw ChangedError(Change::notScanned);
    Reopened opened;
    try {
        opened.folder = inroot::open(root, anchor.folder, O_PATH | O_DIRECTORY, inroot::Links::refuse);
    } catch (const fsx::SystemError& error) {
        if (isGone(error)) {
            if (missingFolder == MissingFolder::changed) throw ChangedError(Change::folderReplaced);
            return std::nullopt;
        }
        if (error.errnoValue() == ELOOP || error.errnoValue() == EXDEV) throw ChangedError(Change::folderLinked);
        throw;
    }
    if (!isFolder(anchor, fsx::statDescriptor(opened.folder.get()), birthTime(opened.folder.get(), ""))) {
        throw ChangedError(Change::folderReplaced);
    }
    try {
        opened.item = fsx::statAt(opened.folder.get(), anchor.name);
    } catch (const fsx::SystemError& error) {
        if (isGone(error)) return std::nullopt;
        throw;
    }
    const std::int64_t birth = birthTime(opened.folder.get(), anchor.name);
    if (const std::optional<Change> change = itemChange(anchor, opened.item, birth)) throw ChangedError(*change);
    return opened;
}

// True only when something was moved; false also when the name was already gone.
bool moveToTrash(const TrashFolder& trash, const MacRoot& root, const RemovalAnchor& anchor,
                 const std::string& originalPath, MissingFolder missingFolder) {
    return moveIntoTrash(trash, root, anchor, originalPath, missingFolder).has_value();
}

std::optional<std::string> moveIntoTrash(const TrashFolder& trash, const MacRoot& root, const RemovalAnchor& anchor,
                                         const std::string& originalPath, MissingFolder missingFolder) {
    const std::optional<Reopened> opened = reopen(root, anchor, missingFolder);
    if (!opened) return std::nullopt;
    try {
        // The reviewed device and inode go with the name, so the move can check them at the moment
        // it acts; an ESTALE from it is read as the item having been replaced.
        return trash.moveToTrashAt(opened->folder.get(), anchor.name, originalPath, anchor.device, anchor.inode);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ESTALE) throw ChangedError(Change::itemReplaced);
        // ENOENT also comes from the Trash's own path: gone only when the name is absent from the
        // proven folder itself.
        if (isGone(error)) {
            struct stat st {};
            // Not following links, this stat asks the proven folder itself; ENOENT there means the
            // name really is absent, while any other answer rethrows the original error.
            if (::fstatat(opened->folder.get(), anchor.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
                return std::nullopt;
            }
        }
        throw;
    }
}

// The recorded name must equal the last component of the item's standardized path; an item without
// an anchor, or with another name, counts as never scanned.
const RemovalAnchor& anchorOf(const ReviewedItem& item) {
    if (!item.anchor ||
        item.anchor->name != PathUtilities::lastPathComponent(PathUtilities::standardizedPath(item.path))) {
        throw ChangedError(Change::notScanned);
    }
    return *item.anchor;
}

// The immutable flags on the item or its folder refuse the move even for root; otherwise root may
// move it. Anyone else needs write and search access to the folder under the effective ids. In a
// sticky folder the user must own the item or the folder. A directory also needs write access to
// itself, since moving it into another folder rewrites its ".." entry.
bool movableByUser(int folderFD, const fsx::Stat& folder, const std::string& name, const fsx::Stat& item) {
    if ((item.flags & MacFileFlag::kImmutableMask) != 0 || (folder.flags & MacFileFlag::kImmutableMask) != 0) {
        return false;
    }
    const uid_t user = ::geteuid();
    if (user == 0) return true;
    if (::faccessat(folderFD, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    if ((folder.mode & S_ISVTX) != 0 && item.uid != user && folder.uid != user) return false;
    if (item.isDirectory() && ::faccessat(folderFD, name.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    return true;
}

// An item that is gone, any Error, and any change found by reopen all answer false.
bool movableByUser(const MacRoot& root, const RemovalAnchor& anchor) {
    try {
        const std::optional<Reopened> opened = reopen(root, anchor);
        return opened && movableByUser(opened->folder.get(), fsx::statDescriptor(opened->folder.get()), anchor.name,
                                       opened->item);
    } catch (const Error&) {
        return false;
    }
}

}  // namespace corvane::RemovalAnchors
