/*
 * Answers administrator-membership and POSIX ACL questions through plain C entry points. The
 * administrator group name sits in a static guarded by groupMutex; the setter replaces it and
 * every lookup takes a copy. The ordinary uid range is parsed from /etc/login.defs once, on first
 * use, and kept in function statics. The ACL checks turn a descriptor into a /proc/self/fd path,
 * probe the stored attribute before calling libacl, and walk each entry's tag. Any unexpected tag,
 * libacl error or lookup failure answers false.
 */
#include "PrivilegedMembership/PrivilegedMembership.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Scratch size for getgrnam_r and getpwuid_r; an entry that does not fit makes the lookup fail,
// which reads as false.
constexpr std::size_t kLookupBufferBytes = 16384;
// smallTextFile stops before the chunk that would pass 1 MiB, so a larger login.defs is read only
// in part.
constexpr std::size_t kMaximumLoginDefsBytes = 1 << 20;
constexpr const char* kLoginDefsPath = "/etc/login.defs";

std::mutex& groupMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& groupName() {
    static std::string name = CORVANE_DEFAULT_ADMINISTRATOR_GROUP;
    return name;
}

// Returns a copy so the caller keeps using the name after the lock is released.
std::string administratorGroup() {
    std::lock_guard lock(groupMutex());
    return groupName();
}

bool administratorGroupID(gid_t& gid) {
    const std::string name = administratorGroup();
    std::vector<char> buffer(kLookupBufferBytes);
    group entry{};
    group* result = nullptr;
    // A group that does not exist fails here just as a lookup error does, so both the membership
    // check and the archive check answer false.
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return false;
    }
    gid = result->gr_gid;
    return true;
}

// Frees an acl_t (or anything libacl allocated) on every way out.
struct AclFree {
    void* object;
    ~AclFree() {
        if (object != nullptr) acl_free(object);
    }
};

// 40 bytes hold "/proc/self/fd/" (14 characters), the digits and sign of any int, and the NUL.
void descriptorLink(int fd, char (&path)[40]) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }

bool fileSystemWithoutAcls(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Whether an ACL is stored at all: most objects have none, and asking for the attribute's size
// answers that without libacl building one from the mode. 1: stored, 0: none, -1: unknown.
int aclStored(const char* path, const char* attribute) {
    // A null buffer with size 0 asks only for the attribute's size; any non-negative answer means
    // an ACL is stored.
    if (getxattr(path, attribute, nullptr, 0) >= 0) return 1;
    if (errno == ENODATA || fileSystemWithoutAcls(errno)) return 0;
    return -1;
}

// The access ACL has only the owner, owning-group, other and (optionally) mask entries.
bool accessAclIsBase(const char* path) {
    const int stored = aclStored(path, "system.posix_acl_access");
    // stored is 0 for a base ACL (none stored), and -1 (unknown) is a refusal.
    if (stored <= 0) return stored == 0;
    errno = 0;
    const acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    // errno was cleared first so that a stale ENOTSUP left from an earlier call cannot turn this
    // failure into true.
    if (acl == nullptr) return fileSystemWithoutAcls(errno);
    const AclFree release{acl};
    if (acl_valid(acl) != 0) return false;
    acl_entry_t entry = nullptr;
    int more = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry);
    while (more == 1) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0) return false;
        if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER && tag != ACL_MASK) return false;
        more = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry);
    }
    // acl_get_entry returns 0 after the last entry and -1 on error, so only a walk that finished
    // counts as base.
    return more == 0;
}

// A folder's default ACL (what new children inherit) is empty.
bool defaultAclIsEmpty(const char* path) {
    const int stored = aclStored(path, "system.posix_acl_default");
    if (stored <= 0) return stored == 0;
    errno = 0;
    const acl_t acl = acl_get_file(path, ACL_TYPE_DEFAULT);
    if (acl == nullptr) return fileSystemWithoutAcls(errno);
    const AclFree release{acl};
    // A stored default ACL with zero entries still counts as empty.
    return acl_entries(acl) == 0;
}

// The whole of a small text file, or "" when it cannot be read.
std::string smallTextFile(const char* path) {
    // O_NONBLOCK keeps a FIFO at the path from blocking the open, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read error, end of file, or a chunk that would pass the limit ends the text; that
        // chunk is dropped.
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kMaximumLoginDefsBytes) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

bool permsetIsExactlyRead(acl_entry_t entry) {
    acl_permset_t permset = nullptr;
    if (acl_get_permset(entry, &permset) != 0) return false;
    // Exactly read means read set and both write and execute clear; the -1 that acl_get_perm gives
    // on error also fails the test.
    return acl_get_perm(permset, ACL_READ) == 1 && acl_get_perm(permset, ACL_WRITE) == 0 &&
           acl_get_perm(permset, ACL_EXECUTE) == 0;
}

// A user id setting of a login.defs text (the last one counts, as for shadow), else `fallback`.
uid_t parseLoginDefsUID(const char* text, size_t length, std::string_view key, uid_t fallback) {
    if (text == nullptr) return fallback;
    const std::string_view all(text, length);
    uid_t found = fallback;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && blank(line.back())) line.remove_suffix(1);
        // The key must be followed by a blank, so "UID_MINX 5" and a bare "UID_MIN" are both
        // skipped.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || !blank(line[key.size()])) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        const std::string value(line);
        char* stop = nullptr;
        errno = 0;
        // Base 0 reads decimal, 0x hexadecimal and leading-0 octal, so "0x3e8" gives 1000.
        const unsigned long long number = std::strtoull(value.c_str(), &stop, 0);
        // The last setting counts, as for shadow; a broken one falls back.
        const bool valid = !value.empty() && value.front() != '-' && errno == 0 && stop != nullptr && *stop == '\0' &&
                           number > 0 && number < static_cast<unsigned long long>(static_cast<uid_t>(-1));
        // Each matching line replaces found, so a valid setting followed by a broken one ends at
        // fallback. Zero, a sign, trailing text, overflow and (uid_t)-1 all count as broken.
        found = valid ? static_cast<uid_t>(number) : fallback;
    }
    return found;
}

}  // namespace

extern "C" {

uid_t corvane_parse_first_ordinary_uid(const char* text, size_t length, uid_t fallback) {
    return parseLoginDefsUID(text, length, "UID_MIN", fallback);
}

uid_t corvane_parse_last_ordinary_uid(const char* text, size_t length, uid_t fallback) {
    return parseLoginDefsUID(text, length, "UID_MAX", fallback);
}

uid_t corvane_first_ordinary_uid(void) {
    // Computed once, on the first call, by a function-local static; later edits to the file are
    // not seen.
    static const uid_t first = [] {
        const std::string text = smallTextFile(kLoginDefsPath);
        return corvane_parse_first_ordinary_uid(text.data(), text.size(), CORVANE_DEFAULT_FIRST_ORDINARY_UID);
    }();
    return first;
}

uid_t corvane_last_ordinary_uid(void) {
    static const uid_t last = [] {
        const std::string text = smallTextFile(kLoginDefsPath);
        // The max keeps the range at least one id wide: UID_MIN 1000 with UID_MAX 500 gives 1000.
        return std::max(corvane_parse_last_ordinary_uid(text.data(), text.size(), CORVANE_DEFAULT_LAST_ORDINARY_UID),
                        corvane_first_ordinary_uid());
    }();
    return last;
}

void corvane_set_administrator_group(const char* name) {
    std::lock_guard lock(groupMutex());
    groupName() = (name == nullptr || name[0] == '\0') ? CORVANE_DEFAULT_ADMINISTRATOR_GROUP : name;
}

size_t corvane_administrator_group(char* buffer, size_t capacity) {
    const std::string name = administratorGroup();
    if (buffer != nullptr && capacity > 0) {
        // capacity - 1 leaves room for the NUL: "admin" into 4 bytes copies "adm" and returns 5.
        const std::size_t copied = std::min(name.size(), capacity - 1);
        name.copy(buffer, copied);
        buffer[copied] = '\0';
    }
    return name.size();
}

bool corvane_user_is_administrator(uid_t uid) {
    // Root and system ids below the first ordinary uid are refused before any lookup.
    if (uid < corvane_first_ordinary_uid()) return false;
    std::vector<char> userBuffer(kLookupBufferBytes);
    passwd user{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return false;
    }
    gid_t admin = 0;
    if (!administratorGroupID(admin)) return false;
    if (found->pw_gid == admin) return true;
    // When 64 slots are too few, getgrouplist returns -1 and stores the needed count in capacity.
    // The loop retries with that size, at most four times in all.
    int count = 64;
    std::vector<gid_t> groups;
    for (int attempt = 0; attempt < 4; ++attempt) {
        groups.assign(static_cast<std::size_t>(count), 0);
        int capacity = count;
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &capacity) >= 0) {
            groups.resize(static_cast<std::size_t>(capacity));
            return std::find(groups.begin(), groups.end(), admin) != groups.end();
        }
        // A failure that asks for no more room than it had cannot be fixed by a larger buffer, so
        // it ends as false.
        if (capacity <= count) return false;
        count = capacity;
    }
    return false;
}

bool corvane_file_has_no_extended_acl(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    // Sockets, devices, links opened with O_PATH and other kinds are refused outright.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    char path[40];
    descriptorLink(fd, path);
    if (!accessAclIsBase(path)) return false;
    // Only folders carry a default ACL, so a regular file passes on its access ACL alone.
    return !S_ISDIR(st.st_mode) || defaultAclIsEmpty(path);
}

bool corvane_directory_has_no_extended_acl(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return corvane_file_has_no_extended_acl(fd);
}

bool corvane_asl_archive_has_standard_read_acl(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char path[40];
    descriptorLink(fd, path);
    // No getxattr probe here. A file without a stored ACL yields one built from its mode, and that
    // has neither a named group nor a mask, so it fails the final test.
    const acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr) return false;
    const AclFree release{acl};
    if (acl_valid(acl) != 0) return false;
    gid_t admin = 0;
    if (!administratorGroupID(admin)) return false;

    int namedGroups = 0;
    bool maskIsRead = false;
    acl_entry_t entry = nullptr;
    int more = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry);
    while (more == 1) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0) return false;
        switch (tag) {
        case ACL_USER_OBJ:
        case ACL_GROUP_OBJ:
        case ACL_OTHER:
            break;  // the mode bits, checked by the callers
        case ACL_MASK:
            // Recorded rather than returned on: a mask that is not exactly read leaves maskIsRead
            // false, and the final test refuses.
            maskIsRead = permsetIsExactlyRead(entry);
            break;
        case ACL_GROUP: {
            ++namedGroups;
            void* qualifier = acl_get_qualifier(entry);
            if (qualifier == nullptr) return false;
            const AclFree releaseQualifier{qualifier};
            // The qualifier is a copy allocated by libacl, and releaseQualifier frees it on every
            // way out, including both returns.
            if (*static_cast<const gid_t*>(qualifier) != admin || !permsetIsExactlyRead(entry)) return false;
            break;
        }
        default:
            return false;  // a named user, or a tag this check does not know
        }
        more = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry);
    }
    // An example that passes: owner rw, group r, other none, mask r and group:sudo:r. A second
    // named group, or a missing mask, fails.
    return more == 0 && namedGroups == 1 && maskIsRead;
}

}  // extern "C"
