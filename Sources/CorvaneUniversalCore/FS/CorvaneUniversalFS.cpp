/*
 * Implements the three C entry points over /proc, extended attributes and libacl. is_running
 * collects every numeric /proc entry, resolves the target once, and checks each process's
 * executable and then its mapped files. Any step that cannot decide makes it return 1.
 * copy_metadata reads `from` once with fstat and applies owner, mode, extended attributes and
 * times to `to`, stopping at the first failure. acl_is_safe first probes for a stored access ACL,
 * then walks its entries with libacl.
 */
#include "CorvaneUniversalCore/FS/CorvaneUniversalFS.h"

#include <acl/libacl.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The loop stops once the list exceeds this cap, at 200,001 entries; is_running then treats the
// list as undecidable.
constexpr long kMaximumProcessCount = 200000;
// Readlink and maps report a removed file with this suffix.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string_view withoutDeletedSuffix(std::string_view path) {
    // The size check keeps a path that is nothing but the suffix unchanged.
    if (path.size() > kDeletedSuffix.size() && path.ends_with(kDeletedSuffix)) {
        path.remove_suffix(kDeletedSuffix.size());
    }
    return path;
}

// `candidate` is `target` or lies below it, compared on whole components.
bool insideTarget(std::string_view candidate, std::string_view target) {
    if (candidate.size() < target.size() || candidate.compare(0, target.size(), target) != 0) return false;
    if (candidate.size() == target.size()) return true;
    // With target /opt/App, /opt/App/lib matches, but /opt/Apps fails because byte 8 is 's'.
    // Target "/" matches every absolute path.
    return target == "/" || candidate[target.size()] == '/';
}

// The identifiers of every process; false when the list cannot be read.
bool universalProcessIdentifiers(std::vector<long>& pids) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only wholly numeric, positive names count, so "self", "." and entries such as "cpuinfo"
        // are skipped.
        if (end != entry->d_name && *end == '\0' && pid > 0) pids.push_back(pid);
        if (static_cast<long>(pids.size()) > kMaximumProcessCount) break;
    }
    ::closedir(proc);
    // Returns true even when the cap cut the list short; the caller checks the size.
    return true;
}

bool universalExecutableInside(long pid, std::string_view target) {
    char link[48];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link, buffer, sizeof buffer - 1);
    // An unreadable link, whether from no permission, a kernel thread or a process that has
    // exited, passes the process over.
    if (n <= 0) return false;
    std::string path(withoutDeletedSuffix(std::string_view(buffer, static_cast<std::size_t>(n))));
    char resolved[PATH_MAX];
    // The link is resolved like the target, so a symlinked path compares equal. If resolving
    // fails, as for a deleted file, the raw path is kept.
    if (::realpath(path.c_str(), resolved) != nullptr) path = resolved;
    return insideTarget(path, target);
}

// Any file mapped by the process (its libraries and frameworks) lies inside the target.
bool universalMappingInside(long pid, std::string_view target) {
    char name[48];
    std::snprintf(name, sizeof name, "/proc/%ld/maps", pid);
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried; the whole file is gathered before any line is
        // examined.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // "address perms offset dev inode   pathname": the path is the first "/" after the inode.
        const std::size_t slash = line.find('/');
        if (slash != std::string_view::npos && insideTarget(withoutDeletedSuffix(line.substr(slash)), target)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A failed read answers "grants write" and sets `failed`, so the caller marks the list unsafe
// either way.
bool permsetGrantsWrite(acl_entry_t entry, bool& failed) {
    acl_permset_t permset = nullptr;
    if (acl_get_permset(entry, &permset) != 0) {
        failed = true;
        return true;
    }
    const int write = acl_get_perm(permset, ACL_WRITE);
    if (write < 0) failed = true;
    // acl_get_perm gives 1, 0 or -1 on error; -1 also counts as granting.
    return write != 0;
}

}  // namespace

extern "C" int corvane_universal_is_running(const char* path) {
    // A null path counts as undecidable, so the result is 1.
    if (path == nullptr) return 1;
    std::vector<long> pids;
    if (!universalProcessIdentifiers(pids)) return 1;
    if (pids.empty() || static_cast<long>(pids.size()) > kMaximumProcessCount) return 1;
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return 1;
    const std::string_view target(resolved);
    for (const long pid : pids) {
        // A process's maps file is read only when its executable lies outside the target.
        if (universalExecutableInside(pid, target) || universalMappingInside(pid, target)) return 1;
    }
    return 0;
}

extern "C" int corvane_universal_copy_metadata(int from, int to) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return -1;
    if (::fchown(to, st.st_uid, st.st_gid) != 0) return -1;
    // The mask keeps permission, set-id and sticky bits and drops the file-type bits.
    if (::fchmod(to, st.st_mode & 07777) != 0) return -1;

    ssize_t listed = ::flistxattr(from, nullptr, 0);
    if (listed < 0) {
        // A file system without extended attributes is copied as having none.
        if (errno != ENOTSUP) return -1;
        listed = 0;
    }
    // The extra zero byte keeps the buffer non-empty and terminated, so strlen below always stops.
    // If the list grows between the two calls, the second fails and the copy returns -1.
    std::vector<char> names(static_cast<std::size_t>(listed) + 1, '\0');
    if (listed > 0) {
        listed = ::flistxattr(from, names.data(), names.size() - 1);
        if (listed < 0) return -1;
    }
    // Names are NUL-separated, e.g. "user.a\0system.posix_acl_access\0" yields two names.
    for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
        const char* name = names.data() + at;
        const std::size_t length = std::strlen(name);
        at += length + 1;
        if (length == 0) continue;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) return -1;
        // The extra byte keeps a zero-length value's buffer allocated, so fgetxattr gets a
        // non-null pointer.
        std::vector<char> value(static_cast<std::size_t>(size) + 1);
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read < 0) return -1;
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0) != 0) return -1;
    }

    // Access then modification time, with nanoseconds, in the order futimens expects.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(to, times) == 0 ? 0 : -1;
}

extern "C" int corvane_universal_acl_is_safe(int fd) {
    if (fd < 0) return 0;
    char path[48];
    // Going through /proc/self/fd lets the path-based calls read descriptors opened with O_PATH.
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Most objects store no list at all; asking for the attribute's size answers that without
    // libacl building one from the mode.
    if (::getxattr(path, "system.posix_acl_access", nullptr, 0) < 0) {
        // No stored list, or no support for one, means only the mode applies; any other error
        // answers unsafe.
        if (errno == ENODATA || errno == ENOTSUP) return 1;
        return 0;
    }
    // Cleared so that a null result without errno set is not mistaken for a stale ENOTSUP.
    errno = 0;
    const acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr) return errno == ENOTSUP ? 1 : 0;
    int safe = acl_valid(acl) == 0 ? 1 : 0;
    acl_entry_t entry = nullptr;
    // acl_get_entry returns 1 for an entry, 0 at the end and -1 on error. An invalid list skips
    // the walk.
    int more = safe ? acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) : 0;
    while (safe && more == 1) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        bool failed = false;
        if (acl_get_tag_type(entry, &tag) != 0) {
            safe = 0;
        } else if (tag == ACL_USER || tag == ACL_GROUP || tag == ACL_MASK) {
            // Owner, owning-group and other entries may grant write; named users, named groups and
            // the mask may not.
            if (permsetGrantsWrite(entry, failed) || failed) safe = 0;
        } else if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER) {
            safe = 0;
        }
        if (safe) more = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry);
    }
    // An error while stepping through the entries makes the answer unsafe.
    if (more < 0) safe = 0;
    acl_free(acl);
    return safe;
}
