// The user's Trash on this computer.
//
// A move: the item's path is standardised; its folder is resolved inside the Mac root (on the
// host, as the host resolves it) and opened by that real path refusing any link; the name is
// looked at there without following it; the Trash is opened and checked to be the user's real
// folder; then one renameat2(RENAME_NOREPLACE) puts the item into it. A taken name is retried
// under a fresh free name. The freedesktop record is created exclusively before the rename (it
// reserves the name) and removed again when the rename fails.

#include "Corvane/Platform/TrashFolder.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/DescriptorTree.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/UniformType.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/Shared/ParsedURL.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr int kNameAttempts = 16;
constexpr std::string_view kRecordSuffix = ".trashinfo";
// "<home>/.local/share/Trash" may be made up to ".local".
constexpr std::size_t kMissingDataFolders = 3;

Error refused() { return Error::cocoa(CocoaCode::fileWriteNoPermission); }

// Absolute, no NUL, not "/": the standardized path; otherwise a refusal.
std::string checkedPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) throw refused();
    std::string standardized = P::standardizedPath(path);
    if (standardized == "/") throw refused();
    return standardized;
}

std::string physicalPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) fsx::throwErrno("realpath");
    return buffer;
}

bool isSameOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder == "/" || path[folder.size()] == '/'));
}

struct OpenParent {
    fsx::FD fd;
    std::string physical;  // the folder's resolved path
    std::string name;
};

// The folder holding `standardized`, resolved once inside the root and opened by that real path
// without following any link.
OpenParent openParent(const std::string& standardized, const MacRoot& root) {
    OpenParent parent;
    parent.name = P::lastPathComponent(standardized);
    const std::optional<std::string> physical =
        inroot::resolvedPath(root, P::deletingLastPathComponent(standardized));
    if (!physical) throw fsx::SystemError(ENOENT, "openat2");
    parent.physical = *physical;
    parent.fd = inroot::open(root, parent.physical, O_PATH | O_DIRECTORY, inroot::Links::refuse);
    return parent;
}

// Makes `name` in `dirfd` (mode 0700) as `owner` would: root acting for a user makes it with that
// user's file-system identity (and the group of the folder it lies in, as the Mac gives new
// folders), so the kernel checks the user's rights and nothing of root's is ever left in a home.
// Another user's folder is never made by anyone else.
void makeTrashFolder(int dirfd, const std::string& name, std::uint32_t owner) {
    const uid_t self = ::geteuid();
    if (owner == self) return fsx::makeDirectoryAt(dirfd, name, 0700);
    if (self != 0) throw fsx::SystemError(EACCES, "mkdirat");
    const fsx::Stat parent = fsx::statDescriptor(dirfd);
    // Per thread on Linux, and undone before anything else runs on it.
    const int oldGroup = ::setfsgid(static_cast<gid_t>(parent.gid));
    const int oldUser = ::setfsuid(static_cast<uid_t>(owner));
    const bool switched = ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(owner) &&
                          ::setfsgid(static_cast<gid_t>(-1)) == static_cast<int>(parent.gid);
    const int result = switched ? ::mkdirat(dirfd, name.c_str(), 0700) : -1;
    const int savedErrno = switched ? errno : EPERM;
    ::setfsuid(static_cast<uid_t>(oldUser));
    ::setfsgid(static_cast<gid_t>(oldGroup));
    if (result != 0) throw fsx::SystemError(savedErrno, "mkdirat");
}

// `name` in `dirfd` as a folder of the Trash: made (mode 0700, as its owner) when missing and
// `create` holds, never a link, and one that passes the trash-folder rule.
fsx::FD checkedTrashFolder(int dirfd, const std::string& name, bool create, std::uint32_t owner) {
    fsx::FD folder;
    try {
        folder = fsx::openDirectoryAt(dirfd, name, fsx::Access::read);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ELOOP) throw refused();
        if (error.errnoValue() != ENOENT || !create) throw;
        try {
            makeTrashFolder(dirfd, name, owner);
        } catch (const fsx::SystemError& made) {
            if (made.errnoValue() != EEXIST) throw;
        }
        folder = fsx::openDirectoryAt(dirfd, name, fsx::Access::read);
    }
    if (!TrashFolder::isUsableTrashFolder(fsx::statDescriptor(folder.get()), owner)) throw refused();
    return folder;
}

// A folder below `dirfd`, made (mode 0700) when missing; never a link.
fsx::FD childFolder(int dirfd, const std::string& name) {
    try {
        fsx::makeDirectoryAt(dirfd, name, 0700);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != EEXIST) throw;
    }
    return fsx::openDirectoryAt(dirfd, name, fsx::Access::search);
}

// Opens `path`, making at most `maximumMissing` of its trailing folders (mode 0700): the Trash
// may be made, never the home folder it belongs to.
fsx::FD openOrCreateFolder(const std::string& path, std::size_t maximumMissing) {
    std::vector<std::string> missing;
    std::string existing = path;
    char buffer[PATH_MAX];
    while (::realpath(existing.c_str(), buffer) == nullptr) {
        if (errno != ENOENT || existing == "/" || missing.size() == maximumMissing) fsx::throwErrno("realpath");
        missing.push_back(P::lastPathComponent(existing));
        existing = P::deletingLastPathComponent(existing);
    }
    fsx::FD fd = fsx::openPath(buffer, fsx::Access::search);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) fd = childFolder(fd.get(), *it);
    return fd;
}

// RFC 2396 escaping of a path, as the freedesktop record wants it.
std::string percentEncodedPath(std::string_view path) { return percentEncoded(path, "-_.!~*'()/"); }

std::string recordText(const std::string& originalPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + percentEncodedPath(originalPath) + "\nDeletionDate=" + date + "\n";
}

// At most `limit` bytes of `text`, cut before a UTF-8 continuation byte.
std::string utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

// The name the free-name rule gives when `name` is taken. The stem is shortened (at a UTF-8
// boundary) only as far as needed to keep the name and its ".trashinfo" record within NAME_MAX.
// Only what reads as a file's extension stays after the suffix (a known type, or up to five
// lower-case letters and digits): a leftover named like its application ("com.example.editor")
// keeps its whole name before it, readable.
bool readsAsExtension(const std::string& extension) {
    if (UniformType::forFileExtension(extension) || UniformType::forDirectoryExtension(extension)) return true;
    return !extension.empty() && extension.size() <= 5 &&
           std::all_of(extension.begin(), extension.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string generatedName(const std::string& name) {
    std::string extension = P::pathExtension(name);
    if (!readsAsExtension(extension)) extension.clear();
    const std::string suffix = " – " + newUUIDString().substr(0, 8) + (extension.empty() ? "" : "." + extension);
    const std::size_t reserved = suffix.size() + kRecordSuffix.size();
    const std::size_t stemLimit = reserved < NAME_MAX ? std::max<std::size_t>(NAME_MAX - reserved, 1) : 1;
    return utf8Prefix(extension.empty() ? name : P::deletingPathExtension(name), stemLimit) + suffix;
}

// The real path of the Trash folder (what a moved item must neither be nor hold).
std::string trashRealPath(const std::string& folder, const MacRoot& root) {
    return inroot::resolvedItemPath(root, folder).value_or(folder);
}

// Whether a name is taken: only a name known to be free is not (one nobody could look at is
// taken, so the move takes a generated name rather than a guess).
bool nameTaken(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    return !Presence::ofFailure(errno).isNotThere();
}

// Renames `name` from `fromDir` into `filesDir` under a free name, reserving each candidate's
// record in `infoDir` first when there is one. Returns the name used. What arrived must be
// `expected` (device and inode): anything else was swapped in after the caller looked, and is
// put back where it was (never replacing), with ESTALE.
std::string placeItem(int fromDir, const std::string& name, int filesDir, int infoDir, const std::string& recordPath,
                      const fsx::Stat& expected) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = attempt == 0 ? name : generatedName(name);
        const std::string record = candidate + std::string(kRecordSuffix);
        if (infoDir >= 0) {
            fsx::FD recordFD;
            try {
                recordFD = fsx::createExclusive(infoDir, record, 0600);
            } catch (const fsx::SystemError& error) {
                if (error.errnoValue() == EEXIST || (attempt == 0 && error.errnoValue() == ENAMETOOLONG)) continue;
                throw;
            }
            if (!fsx::writeAll(recordFD.get(), recordText(recordPath))) {
                ::unlinkat(infoDir, record.c_str(), 0);
                throw fsx::SystemError(EIO, "write");
            }
        }
        try {
            fsx::renameNoReplace(fromDir, name, filesDir, candidate);
        } catch (const fsx::SystemError& error) {
            if (infoDir >= 0) ::unlinkat(infoDir, record.c_str(), 0);
            if (error.errnoValue() != EEXIST) throw;
            continue;
        }
        struct stat arrived {};
        if (::fstatat(filesDir, candidate.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) != 0 ||
            static_cast<std::uint64_t>(arrived.st_dev) != expected.device ||
            static_cast<std::uint64_t>(arrived.st_ino) != expected.inode) {
            try {
                fsx::renameNoReplace(filesDir, candidate, fromDir, name);
                if (infoDir >= 0) ::unlinkat(infoDir, record.c_str(), 0);
            } catch (const fsx::SystemError&) {
                // It stays in the Trash with its record, where the user can still find it.
            }
            throw fsx::SystemError(ESTALE, "renameat2");
        }
        return candidate;
    }
    throw fsx::SystemError(EEXIST, "renameat2");
}

}  // namespace

TrashFolder TrashFolder::forHome(const std::string& home, const MacRoot& root) {
    if (!root.isHost()) return TrashFolder(Layout::macOS, P::appendingPathComponent(home, ".Trash"), root);
    std::string dataHome = P::appendingPathComponent(home, ".local/share");
    if (P::standardizedPath(home) == P::standardizedPath(currentUserHome())) {
        const char* configured = std::getenv("XDG_DATA_HOME");
        if (configured != nullptr && configured[0] == '/') dataHome = configured;
    }
    return TrashFolder(Layout::freedesktop, P::appendingPathComponent(dataHome, "Trash"), root);
}

TrashFolder::TrashFolder(Layout layout, const std::string& folder, const MacRoot& root)
    : layout_(layout),
      folder_(P::standardizedPath(folder)),
      itemsFolder_(layout == Layout::macOS ? folder_ : P::appendingPathComponent(folder_, "files")),
      root_(root),
      owner_(::geteuid()) {}

TrashFolder TrashFolder::ownedBy(std::uint32_t owner) const {
    TrashFolder trash = *this;
    trash.owner_ = owner;
    return trash;
}

bool TrashFolder::isUsableTrashFolder(const fsx::Stat& st) noexcept { return isUsableTrashFolder(st, ::geteuid()); }

bool TrashFolder::isUsableTrashFolder(const fsx::Stat& st, std::uint32_t owner) noexcept {
    return st.isDirectory() && st.uid == owner && (st.mode & 022) == 0;
}

TrashFolder::Checked TrashFolder::openChecked(bool create) const {
    Checked checked;
    const std::string parentPath = P::deletingLastPathComponent(folder_);
    fsx::FD parent;
    if (layout_ == Layout::macOS) {
        // The home folder may itself be a link inside the Mac root; the Trash in it may not.
        parent = inroot::open(root_, parentPath, O_PATH | O_DIRECTORY);
    } else {
        parent = openOrCreateFolder(parentPath, create ? kMissingDataFolders - 1 : 0);
    }
    fsx::FD trash = checkedTrashFolder(parent.get(), P::lastPathComponent(folder_), create, owner_);
    if (layout_ == Layout::macOS) {
        checked.items = std::move(trash);
    } else {
        checked.items = checkedTrashFolder(trash.get(), "files", create, owner_);
        checked.info = checkedTrashFolder(trash.get(), "info", create, owner_);
    }
    checked.itemsStat = fsx::statDescriptor(checked.items.get());
    const std::optional<std::string> path = inroot::pathOf(root_, checked.items.get());
    if (!path) throw refused();
    checked.itemsPath = *path;
    return checked;
}

std::string TrashFolder::alternativeName(const std::string& name) { return generatedName(name); }

std::string TrashFolder::freeDestination(const std::string& itemPath, const std::string& folder) {
    const std::string name = P::lastPathComponent(itemPath);
    const std::string plain = P::appendingPathComponent(folder, name);
    if (!nameTaken(plain)) return plain;
    return P::appendingPathComponent(folder, generatedName(name));
}

std::string TrashFolder::freeDestination(const std::string& itemPath) const {
    if (layout_ == Layout::macOS) return freeDestination(itemPath, itemsFolder_);
    const std::string name = P::lastPathComponent(itemPath);
    const std::string plain = P::appendingPathComponent(itemsFolder_, name);
    const std::string record = P::appendingPathComponent(folder_, "info/" + name + std::string(kRecordSuffix));
    if (!nameTaken(plain) && !nameTaken(record)) return plain;
    return P::appendingPathComponent(itemsFolder_, generatedName(name));
}

std::string TrashFolder::moveToTrash(const std::string& path) const {
    const std::string item = checkedPath(path);
    const OpenParent parent = openParent(item, root_);
    const fsx::Stat found = fsx::statAt(parent.fd.get(), parent.name);
    return moveFromFolder(parent.fd.get(), parent.physical, parent.name, found, item);
}

std::string TrashFolder::moveToTrashAt(int parentFD, const std::string& name, const std::string& originalPath) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) throw refused();
    const std::optional<std::string> physical = inroot::pathOf(root_, parentFD);
    if (!physical) throw refused();
    const fsx::Stat found = fsx::statAt(parentFD, name);
    return moveFromFolder(parentFD, *physical, name, found, checkedPath(originalPath));
}

std::string TrashFolder::moveToTrashAt(int parentFD, const std::string& name, const std::string& originalPath,
                                       std::uint64_t device, std::uint64_t inode) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) throw refused();
    const std::optional<std::string> physical = inroot::pathOf(root_, parentFD);
    if (!physical) throw refused();
    const fsx::Stat found = fsx::statAt(parentFD, name);
    if (found.device != device || found.inode != inode) throw fsx::SystemError(ESTALE, "fstatat");
    return moveFromFolder(parentFD, *physical, name, found, checkedPath(originalPath));
}

std::string TrashFolder::moveFromFolder(int parentFD, const std::string& parentPhysical, const std::string& itemName,
                                        const fsx::Stat& found, const std::string& item) const {
    // Never the Trash itself, a folder that holds it, or its own folders.
    const std::string physicalItem = P::appendingPathComponent(parentPhysical, itemName);
    const std::string physicalTrash = trashRealPath(folder_, root_);
    if (isSameOrBelow(physicalTrash, physicalItem) ||
        (layout_ == Layout::freedesktop && (physicalItem == P::appendingPathComponent(physicalTrash, "files") ||
                                            physicalItem == P::appendingPathComponent(physicalTrash, "info")))) {
        throw refused();
    }

    const Checked trash = openChecked(true);
    if (layout_ == Layout::macOS) {
        const std::string name = placeItem(parentFD, itemName, trash.items.get(), -1, item, found);
        return P::appendingPathComponent(itemsFolder_, name);
    }
    if (trash.itemsStat.device == found.device) {
        const std::string name = placeItem(parentFD, itemName, trash.items.get(), trash.info.get(), item, found);
        return P::appendingPathComponent(itemsFolder_, name);
    }

    // Another file system: its own "<top>/.Trash-<uid>".
    if (fsx::statDescriptor(parentFD).device != found.device) throw fsx::SystemError(EXDEV, "renameat2");
    std::string top = parentPhysical;
    while (top != "/") {
        struct stat above {};
        const std::string up = P::deletingLastPathComponent(top);
        if (::lstat(up.c_str(), &above) != 0 || static_cast<std::uint64_t>(above.st_dev) != found.device) break;
        top = up;
    }
    const std::string trashName = ".Trash-" + std::to_string(owner_);
    const fsx::FD topFD = fsx::openPath(top, fsx::Access::search);
    const fsx::FD volumeTrash = checkedTrashFolder(topFD.get(), trashName, true, owner_);
    if (fsx::statDescriptor(volumeTrash.get()).device != found.device) throw refused();
    const fsx::FD volumeFiles = checkedTrashFolder(volumeTrash.get(), "files", true, owner_);
    const fsx::FD volumeInfo = checkedTrashFolder(volumeTrash.get(), "info", true, owner_);
    const std::string relative = physicalItem.substr(top == "/" ? 1 : top.size() + 1);
    const std::string name = placeItem(parentFD, itemName, volumeFiles.get(), volumeInfo.get(), relative, found);
    return P::appendingPathComponent(P::appendingPathComponent(top, trashName + "/files"), name);
}

void TrashFolder::restore(const std::string& trashedPath, const std::string& originalPath) const {
    const std::string from = checkedPath(trashedPath);
    const std::string to = checkedPath(originalPath);
    const OpenParent source = openParent(from, root_);
    const OpenParent destination = openParent(to, root_);
    fsx::renameNoReplace(source.fd.get(), source.name, destination.fd.get(), destination.name);
    forgetItem(from);
}

void TrashFolder::recordMovedItem(const std::string& trashedPath, const std::string& originalPath) const noexcept {
    if (layout_ != Layout::freedesktop) return;
    try {
        const std::string item = checkedPath(trashedPath);
        if (P::deletingLastPathComponent(item) != itemsFolder_) return;
        const Checked trash = openChecked(true);
        const fsx::FD record =
            fsx::createExclusive(trash.info.get(), P::lastPathComponent(item) + std::string(kRecordSuffix));
        fsx::writeAll(record.get(), recordText(P::standardizedPath(originalPath)));
    } catch (...) {
        // The item is in the Trash either way; only the desktop's record of it is missing.
    }
}

void TrashFolder::forgetItem(const std::string& trashedPath) const noexcept {
    if (layout_ != Layout::freedesktop) return;
    try {
        const std::string item = checkedPath(trashedPath);
        const std::string files = P::deletingLastPathComponent(item);
        const std::string trash = P::deletingLastPathComponent(files);
        const bool homeTrash = files == itemsFolder_;
        const bool volumeTrash = P::lastPathComponent(files) == "files" &&
                                 P::lastPathComponent(trash) == ".Trash-" + std::to_string(::geteuid());
        if (!homeTrash && !volumeTrash) return;
        const fsx::FD info = fsx::openPath(physicalPath(P::appendingPathComponent(trash, "info")), fsx::Access::search);
        ::unlinkat(info.get(), (P::lastPathComponent(item) + std::string(kRecordSuffix)).c_str(), 0);
    } catch (...) {
        // A stale record only makes the desktop list an item that is gone.
    }
}

void TrashFolder::removeItem(const std::string& path) {
    const std::string item = checkedPath(path);
    const OpenParent parent = openParent(item, MacRoot::current());
    removeItemAt(parent.fd.get(), parent.name);
}

void TrashFolder::removeItemAt(int parentFD, const std::string& name, std::uint64_t* removed) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) throw refused();
    fsx::removeTree(parentFD, name, removed);
}

}  // namespace corvane
