#pragma once
// Where root keeps what it trusts for one Mac root, and how those places are reached.
//
// A Mac root belongs to its user, so nothing that root deletes, executes or trusts lives inside
// it: the service manager's records, the installed daemon and the helper's socket are kept in
// folders of the host that only root may change, one set per Mac root:
//   /var/lib/io.corvane.ServiceManager/<key>/    records, launcher state and log, installed daemons
//   /run/<Mach service>/<key>/helper.sock        the listening socket
// The key is "host" for the host itself and otherwise the first 32 hexadecimal digits of the
// SHA-256 of the Mac root's folder, so the registrations of different Mac roots (parallel test
// runs included) never meet.
//
// These places are reached by openTrustedFolder(): a walk from "/" by descriptor, one component
// at a time, never following a link, each component checked before the next one is opened.
// Callers then act relative to the returned descriptor only (openat, unlinkat, renameat, and
// sockets bound or connected through socketAddressIn), so a path swapped after the check leads
// nowhere. Safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/un.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane::PrivilegedHostPaths {

inline constexpr std::string_view stateBase = "/var/lib/io.corvane.ServiceManager";
inline constexpr std::string_view runtimeBase = "/run";
inline constexpr std::string_view socketName = "helper.sock";
inline constexpr std::string_view hostKey = "host";
// Application thinning: its journals in stateFolder/thinningFolderName (root, 0700); the thin
// copies, which must share the applications' mount, in stagingFolderName at the top of that
// mount (root, 0700), one folder per run named as its stage, as volume trashes lie at theirs.
inline constexpr std::string_view thinningFolderName = "universal";
inline constexpr std::string_view stagingFolderName = ".io.corvane.PrivilegedHelper.universal";
// The root cache and log engines: what they move out of a Mac root's caches and logs waits for
// deletion (and, after a failure, for recovery) in <name>/<key> at the top of the file system
// that holds the Mac root (root, 0700 both), where no Mac root's owner can rename or replace it.
inline constexpr std::string_view cacheStagingFolderName = ".io.corvane.PrivilegedHelper";
inline constexpr std::string_view logStagingFolderName = ".io.corvane.PrivilegedHelper.logs";

// "host", or 32 lower-case hexadecimal digits for a Mac root folder.
std::string registrationKey(const MacRoot& root);
// stateBase/<key>
std::string stateFolder(const MacRoot& root);
// runtimeBase/<service>/<key>
std::string socketFolder(std::string_view service, const MacRoot& root);
// socketFolder/helper.sock
std::string socketPath(std::string_view service, const MacRoot& root);

struct TrustedFolderRule {
    // The owner the folder itself must have; the folders on the way may belong to root or to
    // this user.
    std::uint32_t owner = 0;
    // Missing components are made (mode 0755, owned by root); only root can do that.
    bool create = false;
    // A root-owned folder with the sticky bit (such as /tmp) may be passed through although
    // others may write it: in it nobody but root can rename or remove root's entries, and the
    // next component is checked in its turn. Never the folder itself.
    bool allowStickyParents = false;
};

// The folder at `path` (absolute; no empty, "." or ".." component) when it and every folder on
// the way is a real folder (no link) owned by root or `rule.owner`, and none of them may be
// written by its group or by others (except sticky parents, see above); the folder itself must
// belong to `rule.owner`. Folders on the way need only search permission; the returned
// descriptor is opened for reading (O_DIRECTORY, close-on-exec).
// Throws fsx::SystemError: EINVAL for a malformed path, ELOOP for a link, ENOTDIR, ENOENT, and
// EPERM for a folder that breaks the rule.
fsx::FD openTrustedFolder(std::string_view path, const TrustedFolderRule& rule);

// The folder `name` below `dirfd`, private to root: made (0700) with `create` when missing,
// opened without following a link, and refused (EPERM) unless it is a folder of the process's
// own user that nobody else may read or write. Throws fsx::SystemError (ENOENT when missing).
fsx::FD openPrivateFolderAt(int dirfd, std::string_view name, bool create);

// The top folder of the mount that holds the folder open as `fd` (reached by "..", which no
// link can redirect), refused (EPERM) unless root owns it and no one else may write it.
fsx::FD openMountTop(int fd);

// The staging folder <name>/<key> of a Mac root at the top of the file system that holds the Mac
// root's folder (that folder reached from "/" with no link on the way; the top by openMountTop),
// each level made with `create` (root, 0700) and opened by openPrivateFolderAt. Throws
// fsx::SystemError: ENOENT when it does not exist and is not to be made, or when the top is one
// root cannot trust (root never made a folder there); ELOOP for a link on the way.
fsx::FD openStagingFolder(const MacRoot& root, std::string_view name, bool create);
// Where openStagingFolder finds that folder, as status reports name it (best effort: with the
// file system's top as "/" when it cannot be found now).
std::string stagingFolderPath(const MacRoot& root, std::string_view name);

// The address of the socket `name` in the folder held by `dirfd`, spelled through
// /proc/self/fd: bind() and connect() with it reach that very folder, whatever has become of
// its path meanwhile. Throws fsx::SystemError(ENAMETOOLONG) when it does not fit.
sockaddr_un socketAddressIn(int dirfd, std::string_view name);

}  // namespace corvane::PrivilegedHostPaths
