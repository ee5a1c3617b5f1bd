#include "Corvane/Scanner/CleanupRemovalAnchor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::CleanupRemovalAnchors {

namespace {

std::string itemKeyOf(const fsx::Stat& st) { return fsx::objectKey(st) + ":" + std::to_string(st.type()); }

bool isGone(const fsx::SystemError& error) { return error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR; }

}  // namespace

Error changedError() { return Error(errorDomain, 1, L10n::tr(changedText)); }

std::optional<AnchorFolder> openFolder(const MacRoot& root, const std::string& folderPath) {
    try {
        AnchorFolder folder;
        folder.fd = inroot::open(root, folderPath, O_PATH | O_DIRECTORY);
        const std::optional<std::string> real = inroot::pathOf(root, folder.fd.get());
        if (!real) return std::nullopt;
        folder.path = *real;
        folder.stat = fsx::statDescriptor(folder.fd.get());
        return folder;
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

std::optional<CleanupRemovalAnchor> make(const AnchorFolder& folder, const std::string& name, fsx::Stat* item) {
    if (name.empty() || name == "/" || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    try {
        const fsx::Stat st = fsx::statAt(folder.fd.get(), name);
        if (item != nullptr) *item = st;
        return CleanupRemovalAnchor{folder.path, fsx::objectKey(folder.stat), name, itemKeyOf(st)};
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

std::optional<CleanupRemovalAnchor> make(const MacRoot& root, const std::string& path) {
    const std::optional<AnchorFolder> folder = openFolder(root, PathUtilities::deletingLastPathComponent(path));
    if (!folder) return std::nullopt;
    return make(*folder, PathUtilities::lastPathComponent(path));
}

std::optional<Reopened> reopen(const MacRoot& root, const CleanupRemovalAnchor& anchor) {
    Reopened opened;
    try {
        opened.folder = inroot::open(root, anchor.folder, O_PATH | O_DIRECTORY, inroot::Links::refuse);
    } catch (const fsx::SystemError& error) {
        if (isGone(error)) return std::nullopt;
        if (error.errnoValue() == ELOOP || error.errnoValue() == EXDEV) throw changedError();
        throw;
    }
    if (fsx::objectKey(fsx::statDescriptor(opened.folder.get())) != anchor.folderKey) throw changedError();
    try {
        opened.item = fsx::statAt(opened.folder.get(), anchor.name);
    } catch (const fsx::SystemError& error) {
        if (isGone(error)) return std::nullopt;
        throw;
    }
    if (itemKeyOf(opened.item) != anchor.itemKey) throw changedError();
    return opened;
}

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

bool movableByUser(const MacRoot& root, const CleanupRemovalAnchor& anchor) {
    try {
        const std::optional<Reopened> opened = reopen(root, anchor);
        return opened && movableByUser(opened->folder.get(), fsx::statDescriptor(opened->folder.get()), anchor.name,
                                       opened->item);
    } catch (const Error&) {
        return false;
    }
}

}  // namespace corvane::CleanupRemovalAnchors
