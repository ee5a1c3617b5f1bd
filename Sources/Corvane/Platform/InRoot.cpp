// Opening Mac-root paths with the root folder as "/".
//
// The kernel's openat2(RESOLVE_IN_ROOT) does the whole job. The walk of our own keeps a stack of
// the folders already walked (descriptors opened without following links): a plain component is
// opened below the top of the stack, ".." pops it (never the root itself), and a link is read and
// its target's components are walked in its place, an absolute target from the root. The final
// component is opened again with the caller's flags and must still be the object examined.

#include "Corvane/Platform/InRoot.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane::inroot {

namespace {

constexpr int kMaximumLinks = 40;

std::atomic<bool> kernelResolution{true};

// The part of `hostPath` below the root folder ("." for the root itself); EXDEV when the path
// does not lie below it, EINVAL when it is not an absolute path without NUL.
std::string relativeToRoot(const MacRoot& root, std::string_view hostPath) {
    if (hostPath.empty() || hostPath.front() != '/' || hostPath.find('\0') != std::string_view::npos) {
        throw fsx::SystemError(EINVAL, "openat2");
    }
    std::string_view rest = hostPath;
    if (!root.isHost()) {
        // Either spelling of the root folder: as given, or as resolved when it was opened.
        const auto below = [&](const std::string& folder) {
            return !folder.empty() && rest.starts_with(folder) && (rest.size() == folder.size() || rest[folder.size()] == '/');
        };
        const std::string folder = root.folder();
        const std::string resolved = root.resolvedFolder();
        if (below(folder)) {
            rest.remove_prefix(folder.size());
        } else if (below(resolved)) {
            rest.remove_prefix(resolved.size());
        } else {
            throw fsx::SystemError(EXDEV, "openat2");
        }
    }
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest.empty() ? std::string(".") : std::string(rest);
}

// The root folder: the one the root opened when it was made (its path is not looked up again, so
// a folder swapped since is never reached), else the path (the host's "/").
fsx::FD openRootFolder(const MacRoot& root) {
    if (const int kept = root.descriptor(); kept >= 0) {
        const int fd = ::fcntl(kept, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) fsx::throwErrno("fcntl");
        return fsx::FD(fd);
    }
    const int fd = ::open(root.folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("open");
    return fsx::FD(fd);
}

std::deque<std::string> componentsOf(std::string_view path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

fsx::FD duplicate(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fsx::throwErrno("fcntl");
    return fsx::FD(copy);
}

std::string linkTarget(int linkFD) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlinkat(linkFD, "", buffer.data(), buffer.size());
    if (n < 0) fsx::throwErrno("readlinkat");
    if (static_cast<std::size_t>(n) >= buffer.size()) throw fsx::SystemError(ENAMETOOLONG, "readlinkat");
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The walk of our own, for kernels (or sandboxes) without openat2.
fsx::FD walk(int rootFD, const std::string& relative, int flags, Links links) {
    std::vector<fsx::FD> folders;
    folders.push_back(duplicate(rootFD));
    std::deque<std::string> pending = componentsOf(relative);
    int followed = 0;
    while (!pending.empty()) {
        const std::string component = std::move(pending.front());
        pending.pop_front();
        if (component == ".") continue;
        if (component == "..") {
            if (folders.size() > 1) folders.pop_back();
            continue;
        }
        const int parent = folders.back().get();
        const int examinedFD = ::openat(parent, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (examinedFD < 0) fsx::throwErrno("openat");
        fsx::FD examined(examinedFD);
        const fsx::Stat st = fsx::statDescriptor(examined.get());
        const bool last = pending.empty();
        if (st.isSymbolicLink()) {
            if (last && (flags & O_NOFOLLOW) != 0) {
                if ((flags & O_PATH) != 0) return examined;
                throw fsx::SystemError(ELOOP, "openat");
            }
            if (links == Links::refuse || ++followed > kMaximumLinks) throw fsx::SystemError(ELOOP, "openat");
            const std::string target = linkTarget(examined.get());
            if (target.empty()) throw fsx::SystemError(ENOENT, "readlinkat");
            std::deque<std::string> replaced = componentsOf(target);
            replaced.insert(replaced.end(), pending.begin(), pending.end());
            pending = std::move(replaced);
            if (target.front() == '/') folders.resize(1);
            continue;
        }
        if (last) {
            const int fd = ::openat(parent, component.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) fsx::throwErrno("openat");
            fsx::FD opened(fd);
            const fsx::Stat again = fsx::statDescriptor(opened.get());
            if (again.device != st.device || again.inode != st.inode) throw fsx::SystemError(ELOOP, "openat");
            return opened;
        }
        if (!st.isDirectory()) throw fsx::SystemError(ENOTDIR, "openat");
        folders.push_back(std::move(examined));
    }
    // The path named a folder already walked (the root, or one reached through "..").
    const int reopen = (flags & O_PATH) != 0 ? (O_PATH | (flags & O_DIRECTORY)) : (flags & ~O_NOFOLLOW);
    const int fd = ::openat(folders.back().get(), ".", reopen | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    return fsx::FD(fd);
}

fsx::FD openBelow(int rootFD, const std::string& relative, int flags, Links links) {
    if (kernelResolution.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS | (links == Links::refuse ? RESOLVE_NO_SYMLINKS : 0);
        const long fd = kernel::openat2(rootFD, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return fsx::FD(static_cast<int>(fd));
        if (errno != ENOSYS && errno != EPERM) fsx::throwErrno("openat2");
    }
    return walk(rootFD, relative, flags, links);
}

}  // namespace

fsx::FD open(const MacRoot& root, std::string_view hostPath, int flags, Links links) {
    const std::string relative = relativeToRoot(root, hostPath);
    if (const int kept = root.descriptor(); kept >= 0) return openBelow(kept, relative, flags, links);
    const fsx::FD rootFD = openRootFolder(root);
    return openBelow(rootFD.get(), relative, flags, links);
}

fsx::FD openRegular(const MacRoot& root, std::string_view hostPath, int flags, Links links) {
    const fsx::FD handle = open(root, hostPath, O_PATH | (flags & O_NOFOLLOW), links);
    return fsx::reopenRegular(handle.get(), flags);
}

fsx::FD openInFolder(int folderFD, std::string_view relative, int flags, Links links) {
    if (relative.find('\0') != std::string_view::npos) throw fsx::SystemError(EINVAL, "openat2");
    std::string_view rest = relative;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return openBelow(folderFD, rest.empty() ? std::string(".") : std::string(rest), flags, links);
}

fsx::Stat statPath(const MacRoot& root, std::string_view hostPath, Links links) {
    const fsx::FD object = open(root, hostPath, O_PATH | O_NOFOLLOW, links);
    return fsx::statDescriptor(object.get());
}

Presence presence(const MacRoot& root, std::string_view hostPath, Links links) {
    try {
        (void)open(root, hostPath, O_PATH | O_NOFOLLOW, links);
        return Presence::there();
    } catch (const fsx::SystemError& error) {
        return Presence::ofFailure(error.errnoValue());
    }
}

std::optional<std::string> pathOf(const MacRoot& root, int fd) {
    const std::optional<std::string> kernelPath = fsx::descriptorPath(fd);
    if (!kernelPath) return std::nullopt;
    if (root.isHost()) return kernelPath;
    // The usual case, a root folder reached without links, needs no resolution of its own.
    const std::string folder = root.folder();
    if (*kernelPath == folder || (kernelPath->starts_with(folder) && (*kernelPath)[folder.size()] == '/')) {
        return kernelPath;
    }
    // The folder's path as resolved when the root was made, never resolved again.
    const std::string resolved = root.resolvedFolder();
    const std::optional<std::string> realRoot =
        resolved.empty() ? PathUtilities::realPath(folder) : std::optional<std::string>(resolved);
    if (!realRoot) return std::nullopt;
    if (*kernelPath == *realRoot) return root.folder();
    if (kernelPath->size() > realRoot->size() && kernelPath->starts_with(*realRoot) &&
        (*realRoot == "/" || (*kernelPath)[realRoot->size()] == '/')) {
        const std::string_view rest = std::string_view(*kernelPath).substr(realRoot->size() == 1 ? 0 : realRoot->size());
        return root.folder() + std::string(rest);
    }
    return std::nullopt;
}

std::optional<std::string> resolvedPath(const MacRoot& root, std::string_view hostPath) {
    try {
        const fsx::FD object = open(root, hostPath, O_PATH);
        return pathOf(root, object.get());
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

std::optional<std::string> resolvedItemPath(const MacRoot& root, std::string_view hostPath) {
    const std::string name = PathUtilities::lastPathComponent(hostPath);
    const std::string standardized = PathUtilities::standardizedPath(hostPath);
    const bool isRoot = standardized == PathUtilities::standardizedPath(root.folder());
    if (isRoot || name.empty() || name == "." || name == ".." || name == "/") return resolvedPath(root, hostPath);
    const std::optional<std::string> folder = resolvedPath(root, PathUtilities::deletingLastPathComponent(hostPath));
    if (!folder) return std::nullopt;
    return PathUtilities::appendingPathComponent(*folder, name);
}

std::optional<std::string> readSmallFile(const MacRoot& root, std::string_view hostPath, std::size_t maximumBytes) {
    try {
        const fsx::FD fd = openRegular(root, hostPath, O_RDONLY);
        std::string text;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) return text;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > maximumBytes) return std::nullopt;
        }
    } catch (const Error&) {
        return std::nullopt;
    }
}

fsx::FD openWithoutLinks(std::string_view absolutePath, int flags) {
    if (absolutePath.empty() || absolutePath.front() != '/' || absolutePath.find('\0') != std::string_view::npos) {
        throw fsx::SystemError(EINVAL, "openat2");
    }
    const std::deque<std::string> parts = componentsOf(absolutePath);
    for (const std::string& part : parts) {
        if (part == "." || part == "..") throw fsx::SystemError(EINVAL, "openat2");
    }
    const std::string relative = parts.empty() ? std::string(".") : std::string(absolutePath.substr(1));
    const fsx::FD top = fsx::openRootDirectory(fsx::Access::search);
    if (kernelResolution.load(std::memory_order_relaxed)) {
        open_how how{};
        // No O_NOFOLLOW: with O_PATH it would hand back a link as the last component.
        how.flags = static_cast<std::uint64_t>((flags & ~O_NOFOLLOW) | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = kernel::openat2(top.get(), relative.c_str(), &how, sizeof how);
        if (fd >= 0) return fsx::FD(static_cast<int>(fd));
        if (errno != ENOSYS && errno != EPERM) fsx::throwErrno("openat2");
    }
    // Each folder opened without following a link, then the last component the same way.
    return walk(top.get(), relative, flags & ~O_NOFOLLOW, Links::refuse);
}

void setKernelResolutionEnabled(bool enabled) noexcept { kernelResolution.store(enabled, std::memory_order_relaxed); }

}  // namespace corvane::inroot
