#include "PrivilegedMembership/PrivilegedMembership.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace {

constexpr std::size_t kLookupBufferBytes = 16384;

std::mutex& groupMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& groupName() {
    static std::string name = CORVANE_DEFAULT_ADMINISTRATOR_GROUP;
    return name;
}

std::string administratorGroup() {
    std::lock_guard lock(groupMutex());
    return groupName();
}

bool administratorGroupID(gid_t& gid) {
    const std::string name = administratorGroup();
    std::vector<char> buffer(kLookupBufferBytes);
    group entry{};
    group* result = nullptr;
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

void descriptorLink(int fd, char (&path)[40]) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }

bool fileSystemWithoutAcls(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Whether an ACL is stored at all: most objects have none, and asking for the attribute's size
// answers that without libacl building one from the mode. 1: stored, 0: none, -1: unknown.
int aclStored(const char* path, const char* attribute) {
    if (getxattr(path, attribute, nullptr, 0) >= 0) return 1;
    if (errno == ENODATA || fileSystemWithoutAcls(errno)) return 0;
    return -1;
}

// The access ACL has only the owner, owning-group, other and (optionally) mask entries.
bool accessAclIsBase(const char* path) {
    const int stored = aclStored(path, "system.posix_acl_access");
    if (stored <= 0) return stored == 0;
    errno = 0;
    const acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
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
    return acl_entries(acl) == 0;
}

bool permsetIsExactlyRead(acl_entry_t entry) {
    acl_permset_t permset = nullptr;
    if (acl_get_permset(entry, &permset) != 0) return false;
    return acl_get_perm(permset, ACL_READ) == 1 && acl_get_perm(permset, ACL_WRITE) == 0 &&
           acl_get_perm(permset, ACL_EXECUTE) == 0;
}

}  // namespace

extern "C" {

void corvane_set_administrator_group(const char* name) {
    std::lock_guard lock(groupMutex());
    groupName() = (name == nullptr || name[0] == '\0') ? CORVANE_DEFAULT_ADMINISTRATOR_GROUP : name;
}

size_t corvane_administrator_group(char* buffer, size_t capacity) {
    const std::string name = administratorGroup();
    if (buffer != nullptr && capacity > 0) {
        const std::size_t copied = std::min(name.size(), capacity - 1);
        name.copy(buffer, copied);
        buffer[copied] = '\0';
    }
    return name.size();
}

bool corvane_user_is_administrator(uid_t uid) {
    if (uid < CORVANE_MINIMUM_ADMINISTRATOR_UID) return false;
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
    int count = 64;
    std::vector<gid_t> groups;
    for (int attempt = 0; attempt < 4; ++attempt) {
        groups.assign(static_cast<std::size_t>(count), 0);
        int capacity = count;
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &capacity) >= 0) {
            groups.resize(static_cast<std::size_t>(capacity));
            return std::find(groups.begin(), groups.end(), admin) != groups.end();
        }
        if (capacity <= count) return false;
        count = capacity;
    }
    return false;
}

bool corvane_file_has_no_extended_acl(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    char path[40];
    descriptorLink(fd, path);
    if (!accessAclIsBase(path)) return false;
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
            maskIsRead = permsetIsExactlyRead(entry);
            break;
        case ACL_GROUP: {
            ++namedGroups;
            void* qualifier = acl_get_qualifier(entry);
            if (qualifier == nullptr) return false;
            const AclFree releaseQualifier{qualifier};
            if (*static_cast<const gid_t*>(qualifier) != admin || !permsetIsExactlyRead(entry)) return false;
            break;
        }
        default:
            return false;  // a named user, or a tag this check does not know
        }
        more = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry);
    }
    return more == 0 && namedGroups == 1 && maskIsRead;
}

}  // extern "C"
