/*
 * Returns 1 only for a directory that has no extended ACL entries, and 0 when fstat fails or for
 * anything else.
 */
#include "Corvane/Scanner/TrashRootACL.h"

#include <sys/stat.h>

#include "PrivilegedMembership/PrivilegedMembership.h"

extern "C" int corvane_directory_has_safe_trash_root_acl(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return corvane_directory_has_no_extended_acl(fd) ? 1 : 0;
}
