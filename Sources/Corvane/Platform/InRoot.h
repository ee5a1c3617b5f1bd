#pragma once
// Files of a Mac root reached as the Mac would reach them: the root folder is "/". An absolute
// link resolves from the root's "/", ".." never climbs above it, and nothing outside the root
// folder is ever opened, whatever the links on the way say. With the host as the root this is
// plain path resolution.
//
// Underneath: openat2(RESOLVE_IN_ROOT) from a descriptor of the root folder; where the kernel
// refuses openat2 (ENOSYS, or a sandbox's EPERM), an equivalent walk of our own that opens one
// component at a time without following links and resolves each link against the components
// already walked. Paths in and out are host paths (the MacRoot-mapped spelling, as the engines
// use them); the root folder itself is the one the MacRoot opened when it was made (its path is
// not resolved again), or for a root that could not be opened then, its path as given.
//
// Stateless apart from the test switch; thread-safe. Failures throw fsx::SystemError with the
// call's errno: EXDEV for a path that lies outside the root folder, ELOOP for a link that
// `Links::refuse` forbids (or more than 40 links), and the errors of the walk (ENOENT, ENOTDIR,
// EACCES …).

#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/Presence.h"

namespace corvane::inroot {

enum class Links {
    resolveInRoot,  // every link resolves inside the root (reading a Mac path)
    refuse,         // any link on the way fails with ELOOP (reaching a path the scan found real)
};

// Opens `hostPath` (absolute, at or below root.folder(); "." and ".." are walked, never above
// the root) with open(2) `flags` (O_CLOEXEC is added). O_NOFOLLOW concerns the last component
// only: with O_PATH it gives the link itself, otherwise a link there fails with ELOOP.
fsx::FD open(const MacRoot& root, std::string_view hostPath, int flags, Links links = Links::resolveInRoot);

// The regular file `hostPath` names, opened with `flags` only once it was found to be one
// (fsx::reopenRegular): a link to a FIFO or a device is looked at, never opened. O_NOFOLLOW in
// `flags` keeps a link as the last component from being followed (it fails with ELOOP).
fsx::FD openRegular(const MacRoot& root, std::string_view hostPath, int flags, Links links = Links::resolveInRoot);

// The same below an open folder that serves as the root: `relative` is resolved from
// `folderFD` with the rules above (an absolute link from the folder itself, ".." never above
// it). For a folder reached by descriptor, such as a bundle examined as a self-contained tree.
fsx::FD openInFolder(int folderFD, std::string_view relative, int flags, Links links = Links::resolveInRoot);

// lstat in the root: the object `hostPath` names, its own last component not followed.
fsx::Stat statPath(const MacRoot& root, std::string_view hostPath, Links links = Links::resolveInRoot);

// Whether `hostPath` names an object in the root (its last component not followed): there, not
// there (ENOENT, ENOTDIR on the way), or not known with the errno that stopped the walk. Never
// throws a walk's error: that is the third answer.
Presence presence(const MacRoot& root, std::string_view hostPath, Links links = Links::resolveInRoot);

// The host path of the object `hostPath` names, every link resolved inside the root: no link on
// it, no "." or "..", in the root folder's spelling. nullopt when it cannot be reached.
std::optional<std::string> resolvedPath(const MacRoot& root, std::string_view hostPath);

// The same for a descriptor opened in the root (its kernel path, in the root folder's
// spelling); nullopt when it is not below the root folder or cannot be read.
std::optional<std::string> pathOf(const MacRoot& root, int fd);

// The real path of an item named by `hostPath`: its folder resolved inside the root, its own
// name as written (a link there stays the link). nullopt when the folder cannot be reached.
std::optional<std::string> resolvedItemPath(const MacRoot& root, std::string_view hostPath);

// The whole regular file `hostPath` names, read in the root (openRegular: a FIFO or a device is
// never opened); nullopt when it cannot be opened or read, or holds more than `maximumBytes`.
std::optional<std::string> readSmallFile(const MacRoot& root, std::string_view hostPath, std::size_t maximumBytes);

// An absolute host path opened from "/" with no link on any component, the last one included,
// with open(2) `flags` (O_CLOEXEC added); "." and ".." components fail with EINVAL, a link with
// ELOOP. For a folder handed over by path that must be reached exactly as named.
fsx::FD openWithoutLinks(std::string_view absolutePath, int flags);

// Tests: false makes every open take the walk of our own, as on a kernel without openat2.
void setKernelResolutionEnabled(bool enabled) noexcept;

}  // namespace corvane::inroot
