/*
 * Derives per-Mac-root names and paths for the helper's state, socket and staging folders, and
 * opens folders by walking a path one name at a time from "/" while checking owner and mode on
 * each descriptor opened. Each root gets its own key, so several roots keep separate folders under
 * the same bases. The staging functions find the top of the mount that holds the root's folder and
 * keep their folders there, private to the effective user. Failures throw fsx::SystemError with an
 * errno, EPERM for a folder that fails its checks.
 */
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Shared/SHA256.h"

namespace corvane::PrivilegedHostPaths {

namespace {

// Hex digits kept from the root folder's SHA-256: 32 of its 64.
constexpr std::size_t kKeyDigits = 32;

// Splits an absolute path into names, refusing relative paths, NUL bytes, empty names and dot
// names, so each step is a plain child lookup. Example: "/var/run/" gives var and run; "/var//run"
// and "/var/../run" throw EINVAL; "/" gives no names.
std::vector<std::string> trustedPathComponents(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        throw fsx::SystemError(EINVAL, "openat");
    }
    std::vector<std::string> components;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view component = path.substr(start, slash - start);
        // A trailing "/" is allowed; anything else empty, "." or ".." is not.
        if (component.empty() && slash != path.size()) throw fsx::SystemError(EINVAL, "openat");
        if (component == "." || component == "..") throw fsx::SystemError(EINVAL, "openat");
        if (!component.empty()) components.emplace_back(component);
        start = slash + 1;
    }
    return components;
}

// Whether the open folder may stand on the way (`last` false) or be the folder itself.
bool folderFollowsRule(int fd, const TrustedFolderRule& rule, bool last) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The final folder must belong to rule.owner, and neither its group nor others may write to
    // it.
    if (last) return info.st_uid == rule.owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    // A folder on the way must be owned by root or by rule.owner; if group or others can write to
    // it, it passes only when root owns it, it is sticky and the rule allows sticky parents.
    if (info.st_uid != 0 && info.st_uid != rule.owner) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return rule.allowStickyParents && info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
}

}  // namespace

// The host uses the fixed hostKey; any other root uses the first 32 hex digits of the SHA-256 of
// its folder path text, so the same path always yields the same key.
std::string registrationKey(const MacRoot& root) {
    if (root.isHost()) return std::string(hostKey);
    return SHA256::hexHash(root.folder()).substr(0, kKeyDigits);
}

std::string stateFolder(const MacRoot& root) { return std::string(stateBase) + "/" + registrationKey(root); }

std::string socketFolder(std::string_view service, const MacRoot& root) {
    return std::string(runtimeBase) + "/" + std::string(service) + "/" + registrationKey(root);
}

std::string socketPath(std::string_view service, const MacRoot& root) {
    return socketFolder(service, root) + "/" + std::string(socketName);
}

// Each folder is checked through the descriptor just opened, and the next name is opened relative
// to it, so the walk never looks the path up again by its full text.
fsx::FD openTrustedFolder(std::string_view path, const TrustedFolderRule& rule) {
    const std::vector<std::string> components = trustedPathComponents(path);
    // Folders on the way are only passed through (search access is enough); the folder itself
    // is opened for reading, so it can be listed and synced.
    const auto accessAt = [&](std::size_t i) { return i + 1 == components.size() ? fsx::Access::read : fsx::Access::search; };
    fsx::FD folder = fsx::openRootDirectory(components.empty() ? fsx::Access::read : fsx::Access::search);
    // When the path is "/", the root folder is itself the final folder and gets the stricter
    // check.
    if (!folderFollowsRule(folder.get(), rule, components.empty())) throw fsx::SystemError(EPERM, "openat");
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& name = components[i];
        // With create, mkdirat is tried at every step: success means the folder is new, EEXIST
        // means the existing one is opened, and any other error throws.
        if (rule.create && ::mkdirat(folder.get(), name.c_str(), 0755) == 0) {
            // Made by us: root's, whatever the umask or our group.
            fsx::FD made = fsx::openDirectoryAt(folder.get(), name, fsx::Access::read);
            if (::fchown(made.get(), 0, 0) != 0 || ::fchmod(made.get(), 0755) != 0) fsx::throwErrno("fchown");
            folder = std::move(made);
        } else {
            // Without create, errno is not consulted here; opening the name reports a missing
            // folder.
            if (rule.create && errno != EEXIST) fsx::throwErrno("mkdirat");
            folder = fsx::openDirectoryAt(folder.get(), name, accessAt(i));
        }
        if (!folderFollowsRule(folder.get(), rule, i + 1 == components.size())) {
            throw fsx::SystemError(EPERM, "openat");
        }
    }
    return folder;
}

// Names the socket through /proc/self/fd/<dirfd>/<name>, so binding or connecting goes through the
// folder already opened instead of its full path, which also keeps the text short. The zeroed
// address leaves a terminating NUL after the copy; a path as long as sun_path or longer throws
// ENAMETOOLONG.
sockaddr_un socketAddressIn(int dirfd, std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(dirfd) + "/" + std::string(name);
    if (path.size() >= sizeof address.sun_path) throw fsx::SystemError(ENAMETOOLONG, "bind");
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Creates the folder with mode 0700 when asked (an existing one is fine), opens it without
// following a symlink at the last name, and accepts only a directory owned by the effective user
// with no group or other permission bits at all.
fsx::FD openPrivateFolderAt(int dirfd, std::string_view name, bool create) {
    const std::string entry(name);
    if (create && ::mkdirat(dirfd, entry.c_str(), 0700) != 0 && errno != EEXIST) fsx::throwErrno("mkdirat");
    const int fd = ::openat(dirfd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    fsx::FD folder(fd);
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) fsx::throwErrno("fstat");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        throw fsx::SystemError(EPERM, "openat");
    }
    return folder;
}

// Climbs from a duplicate of `fd` through ".." until statx reports a mount root, also stopping at
// "/" or before a parent on another device, then requires the folder reached to be owned by root
// and not writable by group or others. The caller's descriptor is left open and unchanged.
fsx::FD openMountTop(int fd) {
    const auto mountRoot = [](int folder, struct stat& info) {
        struct statx extended {};
        if (::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &extended) != 0) fsx::throwErrno("statx");
        if (::fstat(folder, &info) != 0) fsx::throwErrno("fstat");
        return (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
               (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    };
    const int first = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (first < 0) fsx::throwErrno("fcntl");
    fsx::FD current(first);
    struct stat info {};
    // `info` always describes `current`: mountRoot fills it before each test, and the check after
    // the loop relies on it.
    for (int depth = 0; !mountRoot(current.get(), info); ++depth) {
        // The climb is bounded; more than 4096 steps throws ELOOP.
        if (depth > 4096) throw fsx::SystemError(ELOOP, "openat");
        const int up = ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) fsx::throwErrno("openat");
        fsx::FD parent(up);
        struct stat parentInfo {};
        if (::fstat(parent.get(), &parentInfo) != 0) fsx::throwErrno("fstat");
        // "/" is its own parent.
        if (parentInfo.st_dev == info.st_dev && parentInfo.st_ino == info.st_ino) break;
        // Never past the mount: a parent on another device is the mount point's.
        if (parentInfo.st_dev != info.st_dev) break;
        current = std::move(parent);
    }
    if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw fsx::SystemError(EPERM, "openat");
    return current;
}

namespace {

// The root's folder is opened with search access only, just to climb from it.
fsx::FD openMountTopOfRoot(const MacRoot& root) {
    const fsx::FD folder = fsx::openPath(root.folder(), fsx::Access::search);
    return openMountTop(folder.get());
}

}  // namespace

// The staging folder is <mount top>/<name>/<registration key>, with both lower levels private to
// the effective user.
fsx::FD openStagingFolder(const MacRoot& root, std::string_view name, bool create) {
    fsx::FD top;
    try {
        top = openMountTopOfRoot(root);
    } catch (const fsx::SystemError& error) {
        // Without create, a mount top that fails its ownership check reads as a missing folder
        // (ENOENT), so a caller looking for existing staging data finds none instead of a
        // permission error.
        if (error.errnoValue() == EPERM && !create) throw fsx::SystemError(ENOENT, "openat");
        throw;
    }
    const fsx::FD base = openPrivateFolderAt(top.get(), name, create);
    return openPrivateFolderAt(base.get(), registrationKey(root), create);
}

// Builds the same path as text without opening or checking the two lower levels; when the mount
// top cannot be opened or named, it falls back to "/".
std::string stagingFolderPath(const MacRoot& root, std::string_view name) {
    std::string top = "/";
    try {
        const fsx::FD folder = openMountTopOfRoot(root);
        if (auto path = fsx::descriptorPath(folder.get()); path && !path->empty() && path->front() == '/') {
            top = std::move(*path);
        }
    } catch (const fsx::SystemError&) {
    }
    // Keeps a single slash when the top is "/".
    if (top.back() != '/') top.push_back('/');
    return top + std::string(name) + "/" + registrationKey(root);
}

}  // namespace corvane::PrivilegedHostPaths
