#pragma once
// Descriptor-relative file access of application thinning: how the thinning engine and the
// eligibility check reach the file system. A path is opened one component at a time from "/"
// with descriptors that refuse symbolic links, every decision is taken on a descriptor's status,
// and the state of an object is summarised in identity texts compared later to detect change.
//
// The rules themselves are pure functions over a status (`Info`: fstat data with the Mac file
// flags), so they can be checked as tables without root; the `check…`/`open…` operations apply
// them to descriptors. Everything is synchronous, keeps no state and may run on any thread.
//
// Errors: UniversalThinningError (unsafeEntry, stalePlan, limitExceeded) as documented, and
// otherwise fsx::SystemError, the operating-system error of the failing call.
//
// Linux stand-ins: F_GETPATH is readlink("/proc/self/fd/N"), refusing an object whose path ends
// in " (deleted)"; the Mac's "/var" and "/tmp" links to "/private/…" exist inside a Mac root
// only, so the "/private" rewrite applies to the Mac spelling of a path there; the Mac's admin
// group (gid 80) is the administrator group named at the helper's registration.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

struct UniversalFileAccess {
    using FD = fsx::FD;
    using Info = fsx::Stat;

    // UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND | SF_RESTRICTED | SF_DATALESS.
    static constexpr std::uint32_t refusedFlags = 0x400E0006u;
    static constexpr std::size_t maximumDirectoryNames = 10000;
    // A file the engine may thin: at least a Mach-O header, at most 4 GiB.
    static constexpr std::int64_t minimumThinnableSize = 32;
    static constexpr std::int64_t maximumThinnableSize = 4294967296;

    // ---- Pure rules ----

    // A folder that may be changed on behalf of `authenticatedUID`: a directory owned by root or
    // that user, not writable by others, group-writable only for group 0 or `administratorGroup`,
    // no refused flag, and an access list that grants no one else write (`aclSafe`).
    static bool directoryIsSafe(const Info& info, std::uint32_t authenticatedUID,
                                std::optional<std::uint32_t> administratorGroup, bool aclSafe) noexcept;
    // A folder private to `effectiveUID`: owned by it, no group or other bit, no refused flag.
    static bool directoryIsPrivate(const Info& info, std::uint32_t effectiveUID, bool aclSafe) noexcept;
    // A file the engine may rewrite for `uid`: regular, one link, owned by `uid` or root, no
    // set-id bit and no group or other write, no refused flag, 32 bytes to 4 GiB, safe list.
    static bool fileIsThinnable(const Info& info, std::uint32_t uid, bool aclSafe) noexcept;
    // A small file that may be read whole: regular, one link, no refused flag, 0..maximum bytes.
    static bool fileIsReadable(const Info& info, std::int64_t maximum) noexcept;

    // The administrator group named at the helper's registration (the process-wide setting of
    // PrivilegedMembership), resolved now; nullopt when it names no group.
    static std::optional<std::uint32_t> administratorGroup();

    // ---- Operations ----

    // The directory at an absolute path, walked from "/" without following any link. Inside a
    // Mac root, a path whose Mac spelling is "/var…" or "/tmp…" is opened at "/private/var…" or
    // "/private/tmp…". Relative paths, NULs and "." or ".." parts: unsafeEntry.
    static FD openDirectory(const std::string& path, const MacRoot& root = MacRoot::current());
    static Info info(int fd);
    // unsafeEntry unless `directoryIsSafe` holds for the descriptor.
    static void checkDirectory(int fd, std::uint32_t authenticatedUID);
    static void checkDirectory(int fd, std::uint32_t authenticatedUID, std::optional<std::uint32_t> administratorGroup);
    // unsafeEntry unless `directoryIsPrivate` holds for the process's effective user.
    static void checkPrivateDirectory(int fd);
    // Exactly `count` bytes at `offset`: limitExceeded for an offset beyond int64 or a negative
    // count, stalePlan when the file ends first.
    static std::string read(int fd, std::uint64_t offset, std::int64_t count);
    // The whole content of a small file (`fileIsReadable`, else unsafeEntry); stalePlan when it
    // changed while it was read.
    static std::string readBounded(const std::string& path, std::int64_t maximum,
                                   const MacRoot& root = MacRoot::current());
    // The entry names of a directory in directory order (invalid UTF-8 repaired); limitExceeded
    // once 10,000 names are reached.
    static std::vector<std::string> names(int fd);
    // stalePlan unless the descriptor's current path is `expectedPath` (both compared lexically).
    static void checkBinding(int fd, const std::string& expectedPath, const MacRoot& root = MacRoot::current());

    // The folder holding the last component of `relativePath` below the root descriptor, every
    // folder on the way checked like `checkDirectory` for `uid` (unsafeEntry); an empty, ".",
    // ".." or NUL-holding part: unsafeEntry.
    static FD parentDirectory(std::string_view relativePath, int rootFD, std::uint32_t uid);
    static FD parentDirectory(std::string_view relativePath, int rootFD, std::uint32_t uid,
                              std::optional<std::uint32_t> administratorGroup);
    // The file `name` in `directory`, opened without following a link; unsafeEntry unless
    // `fileIsThinnable` holds.
    static FD openRegular(int directory, const std::string& name, std::uint32_t uid);

    // ---- Identity texts (decimal, ":"-separated) ----
    // dev:ino:mode:uid:gid:flags, unchanged while the content changes.
    static std::string stable(const Info& info);
    // stable + nlink:size:mtime seconds:mtime nanoseconds.
    static std::string stableFile(const Info& info);
    // stableFile + ctime seconds:ctime nanoseconds.
    static std::string identity(const Info& info);

    // The descriptor's current path; nullopt for an object without one, or whose path ends in
    // " (deleted)" (it is reachable nowhere, or under a name that cannot be told apart).
    static std::optional<std::string> descriptorPath(int fd);
    // The lexical form `checkBinding` compares: standardised, and "/private/tmp…" and
    // "/private/var…" (of the Mac spelling inside a Mac root) without "/private".
    static std::string lexical(std::string_view path, const MacRoot& root = MacRoot::current());
};

}  // namespace corvane
