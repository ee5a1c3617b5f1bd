// Descriptor-relative file access: every operation opens what it needs without following links,
// judges the opened descriptor's status with the pure rules, and closes every descriptor on all
// paths (fsx::FD).
#include "CorvaneUniversalCore/UniversalFileAccess.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/UTF8.h"
#include "CorvaneUniversalCore/FS/CorvaneUniversalFS.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

// Being [[noreturn]], it can end a branch such as read's checks without a following return.
[[noreturn]] void throwThinning(UniversalThinningErrorCode code) { throw UniversalThinningError(code); }

bool noRefusedFlags(const UniversalFileAccess::Info& info) noexcept {
    return (info.flags & UniversalFileAccess::refusedFlags) == 0;
}

// Matches whole components only: "/var" and "/var/db" match the prefix "/var", "/various" does
// not.
bool accessPathHasPrefix(std::string_view path, std::string_view prefix) {
    return path == prefix || (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
}

// "/var…" and "/tmp…" live under "/private" on a Mac.
std::string withPrivatePrefix(std::string path) {
    // For example "/tmp/x" becomes "/private/tmp/x"; a path already under "/private" matches
    // neither prefix and is left alone.
    if (accessPathHasPrefix(path, "/var")) path = "/private" + path;
    if (accessPathHasPrefix(path, "/tmp")) path = "/private" + path;
    return path;
}

std::string withoutPrivatePrefix(std::string path) {
    // Eight characters is the length of "/private", so "/private/var/x" becomes "/var/x", undoing
    // withPrivatePrefix.
    if (accessPathHasPrefix(path, "/private/tmp")) path.erase(0, 8);
    if (accessPathHasPrefix(path, "/private/var")) path.erase(0, 8);
    return path;
}

// Accepts only absolute paths with no NUL byte and no "." or ".." component.
bool validAccessPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
    for (const auto& part : PathUtilities::pathComponents(path)) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

// Valid UTF-8 comes back unchanged; otherwise ICU replaces each ill-formed sequence with U+FFFD,
// so the returned name then differs from the bytes stored on disk.
std::string repairedName(std::string_view name) {
    if (isValidUTF8(name)) return std::string(name);
    std::string repaired;
    icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))).toUTF8String(repaired);
    return repaired;
}

// Appends one colon-led field; stableFile and identity build their comparison strings from these.
void appendAccessNumber(std::string& out, std::int64_t value) {
    out += ':';
    out += std::to_string(value);
}

}  // namespace

// Safe means a directory owned by root or the authenticated user, not writable by others,
// group-writable only when its group is gid 0 or the administrator group, free of refused flags,
// with an ACL judged safe; with no administrator group known, only gid 0 may hold group write.
bool UniversalFileAccess::directoryIsSafe(const Info& info, std::uint32_t authenticatedUID,
                                          std::optional<std::uint32_t> administratorGroup, bool aclSafe) noexcept {
    if (!info.isDirectory()) return false;
    if (info.uid != 0 && info.uid != authenticatedUID) return false;
    if ((info.mode & S_IWOTH) != 0) return false;
    if ((info.mode & S_IWGRP) != 0 && info.gid != 0 && (!administratorGroup || info.gid != *administratorGroup)) {
        return false;
    }
    return noRefusedFlags(info) && aclSafe;
}

// Private means owned by the effective user with no group or other permission bits at all, besides
// the flag and ACL rules.
bool UniversalFileAccess::directoryIsPrivate(const Info& info, std::uint32_t effectiveUID, bool aclSafe) noexcept {
    return info.isDirectory() && info.uid == effectiveUID && (info.mode & 077) == 0 && noRefusedFlags(info) && aclSafe;
}

// The mask 06022 refuses setuid, setgid, group-write and other-write bits; a link count of 1 means
// no second hard link names the file; the owner may be the given user or root.
bool UniversalFileAccess::fileIsThinnable(const Info& info, std::uint32_t uid, bool aclSafe) noexcept {
    return info.isRegular() && info.linkCount == 1 && (info.uid == uid || info.uid == 0) &&
           (info.mode & 06022) == 0 && noRefusedFlags(info) && info.size >= minimumThinnableSize &&
           info.size <= maximumThinnableSize && aclSafe;
}

// Looser than fileIsThinnable: no owner or mode rule, only regular type, flags, a single link and
// a size from 0 to maximum.
bool UniversalFileAccess::fileIsReadable(const Info& info, std::int64_t maximum) noexcept {
    return info.isRegular() && noRefusedFlags(info) && info.size >= 0 && info.size <= maximum && info.linkCount == 1;
}

// Any failure, including a name that fills the 256-byte buffer or a group record too large for the
// 16384-byte buffer, yields no group rather than an error.
std::optional<std::uint32_t> UniversalFileAccess::administratorGroup() {
    char name[256];
    const std::size_t length = corvane_administrator_group(name, sizeof name);
    if (length == 0 || length >= sizeof name) return std::nullopt;
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return found->gr_gid;
}

UniversalFileAccess::FD UniversalFileAccess::openDirectory(const std::string& path, const MacRoot& root) {
    std::string target = path;
    // For a mounted root the path is mapped to its Mac form, given its "/private" prefix and
    // mapped back under the root; a path macPath does not map is used as given.
    if (!root.isHost()) {
        if (const auto mac = root.macPath(path)) target = root.path(withPrivatePrefix(*mac));
    }
    // The check runs after mapping, so the path judged is the one opened.
    if (!validAccessPath(target)) throwThinning(UniversalThinningErrorCode::unsafeEntry);
    return fsx::openPath(target, fsx::Access::read);
}

UniversalFileAccess::Info UniversalFileAccess::info(int fd) { return fsx::statDescriptor(fd); }

// Looks up the administrator group on each call; parentDirectory looks it up once and passes it to
// every level.
void UniversalFileAccess::checkDirectory(int fd, std::uint32_t authenticatedUID) {
    checkDirectory(fd, authenticatedUID, administratorGroup());
}

void UniversalFileAccess::checkDirectory(int fd, std::uint32_t authenticatedUID,
                                         std::optional<std::uint32_t> administratorGroup) {
    const Info status = info(fd);
    // Only a return of 1 from the ACL check counts as safe; every other value makes the directory
    // unsafe.
    if (!directoryIsSafe(status, authenticatedUID, administratorGroup, corvane_universal_acl_is_safe(fd) == 1)) {
        throwThinning(UniversalThinningErrorCode::unsafeEntry);
    }
}

void UniversalFileAccess::checkPrivateDirectory(int fd) {
    const Info status = info(fd);
    if (!directoryIsPrivate(status, ::geteuid(), corvane_universal_acl_is_safe(fd) == 1)) {
        throwThinning(UniversalThinningErrorCode::unsafeEntry);
    }
}

std::string UniversalFileAccess::read(int fd, std::uint64_t offset, std::int64_t count) {
    // Offsets beyond the int64 range and negative counts are refused before any allocation.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) || count < 0) {
        throwThinning(UniversalThinningErrorCode::limitExceeded);
    }
    std::string bytes;
    if (count == 0) return bytes;
    bytes.resize(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::uint64_t at = 0;
        // Each position offset + done is checked for overflow and for fitting off_t before pread
        // uses it.
        if (__builtin_add_overflow(offset, done, &at) || at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            throwThinning(UniversalThinningErrorCode::limitExceeded);
        }
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at));
        if (n < 0) {
            // An interrupted read is retried at the same position.
            if (errno == EINTR) continue;
            fsx::throwErrno("pread");
        }
        // End of file before count bytes means the file is shorter than the caller expected, and
        // that is reported as a change since planning.
        if (n == 0) throwThinning(UniversalThinningErrorCode::stalePlan);
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The parent comes from openDirectory, the last component is opened without following a link,
// O_NONBLOCK keeps a FIFO from blocking the open, and fileIsReadable then refuses anything not
// regular.
std::string UniversalFileAccess::readBounded(const std::string& path, std::int64_t maximum, const MacRoot& root) {
    const FD parent = openDirectory(PathUtilities::deletingLastPathComponent(path), root);
    const std::string name = PathUtilities::lastPathComponent(path);
    const int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    const FD file(fd);
    const Info before = info(file.get());
    if (!fileIsReadable(before, maximum)) throwThinning(UniversalThinningErrorCode::unsafeEntry);
    // Reads exactly the size seen at open; read throws stalePlan if the file has since shrunk.
    std::string bytes = read(file.get(), 0, before.size);
    // Comparing identity before and after catches a change of size, modification time or change
    // time during the read.
    if (identity(info(file.get())) != identity(before)) throwThinning(UniversalThinningErrorCode::stalePlan);
    return bytes;
}

std::vector<std::string> UniversalFileAccess::names(int fd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so working on a
    // duplicate keeps the caller's fd open.
    const int copy = ::dup(fd);
    if (copy < 0) fsx::throwErrno("dup");
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(copy);
        throw fsx::SystemError(error, "fdopendir");
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> guard(stream, &::closedir);
    ::rewinddir(stream);
    std::vector<std::string> result;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) fsx::throwErrno("readdir");
            return result;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        result.push_back(repairedName(name));
        // The check follows the push, so reaching maximumDirectoryNames names throws and at most
        // one fewer is ever returned.
        if (result.size() >= maximumDirectoryNames) throwThinning(UniversalThinningErrorCode::limitExceeded);
    }
}

// Both paths are compared in lexical form, so "/private/var/x" and "/var/x" count as equal; a
// descriptor with no path or a deleted file fails as stalePlan.
void UniversalFileAccess::checkBinding(int fd, const std::string& expectedPath, const MacRoot& root) {
    const auto current = descriptorPath(fd);
    if (!current || lexical(*current, root) != lexical(expectedPath, root)) {
        throwThinning(UniversalThinningErrorCode::stalePlan);
    }
}

UniversalFileAccess::FD UniversalFileAccess::parentDirectory(std::string_view relativePath, int rootFD,
                                                             std::uint32_t uid) {
    return parentDirectory(relativePath, rootFD, uid, administratorGroup());
}

UniversalFileAccess::FD UniversalFileAccess::parentDirectory(std::string_view relativePath, int rootFD,
                                                             std::uint32_t uid,
                                                             std::optional<std::uint32_t> administratorGroup) {
    // Splitting "a/b/c" gives "a", "b", "c"; a leading, trailing or doubled slash makes an empty
    // part, which is refused below.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relativePath.find('/', start);
        parts.emplace_back(relativePath.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const auto& part : parts) {
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
            throwThinning(UniversalThinningErrorCode::unsafeEntry);
        }
    }
    // The root is duplicated so the returned FD owns its own descriptor, even for a one-part path
    // where the root itself is returned.
    const int copy = ::dup(rootFD);
    if (copy < 0) fsx::throwErrno("dup");
    FD current(copy);
    checkDirectory(current.get(), uid, administratorGroup);
    // Only the parts before the last are opened, each as a directory without following links and
    // checked in turn; for "a/b/c" this returns b and leaves c to the caller.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) fsx::throwErrno("openat");
        current = FD(next);
        checkDirectory(current.get(), uid, administratorGroup);
    }
    return current;
}

UniversalFileAccess::FD UniversalFileAccess::openRegular(int directory, const std::string& name, std::uint32_t uid) {
    // The file is judged through the opened descriptor, so the status checked is that of the file
    // returned.
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    FD file(fd);
    if (!fileIsThinnable(info(file.get()), uid, corvane_universal_acl_is_safe(file.get()) == 1)) {
        throwThinning(UniversalThinningErrorCode::unsafeEntry);
    }
    return file;
}

std::string UniversalFileAccess::stable(const Info& info) { return fsx::stableIdentity(info); }

// Adds link count, size and modification time to the stable identity; identity further adds change
// time, which also moves when mode or owner change.
std::string UniversalFileAccess::stableFile(const Info& info) {
    std::string out = stable(info);
    appendAccessNumber(out, static_cast<std::int64_t>(info.linkCount));
    appendAccessNumber(out, info.size);
    appendAccessNumber(out, info.modificationSeconds);
    appendAccessNumber(out, info.modificationNanoseconds);
    return out;
}

std::string UniversalFileAccess::identity(const Info& info) {
    std::string out = stableFile(info);
    appendAccessNumber(out, info.changeSeconds);
    appendAccessNumber(out, info.changeNanoseconds);
    return out;
}

std::optional<std::string> UniversalFileAccess::descriptorPath(int fd) {
    auto path = fsx::descriptorPath(fd);
    // A path ending in " (deleted)" is treated as no path, so an unlinked file never matches an
    // expected path.
    if (!path || path->ends_with(" (deleted)")) return std::nullopt;
    return path;
}

std::string UniversalFileAccess::lexical(std::string_view path, const MacRoot& root) {
    std::string standardized = PathUtilities::standardizedPath(path);
    // Both branches strip "/private", so a path and its "/private" form give the same string; for
    // a mounted root the path is first mapped to its Mac form.
    if (root.isHost()) return withoutPrivatePrefix(std::move(standardized));
    if (const auto mac = root.macPath(standardized)) return root.path(withoutPrivatePrefix(*mac));
    return standardized;
}

}  // namespace corvane
