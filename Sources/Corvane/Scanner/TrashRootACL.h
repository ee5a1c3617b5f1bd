#ifndef CORVANE_TRASH_ROOT_ACL_H
#define CORVANE_TRASH_ROOT_ACL_H
/*
 * Whether the access list of a trash folder is acceptable: 1 or 0, never an error.
 *
 * A Mac trash folder may carry one entry that denies deletion to everyone; POSIX ACLs cannot
 * express a deny entry, so on Linux only a folder without extended ACL entries (see
 * PrivilegedMembership.h) is accepted.
 */

#ifdef __cplusplus
extern "C" {
#endif

int corvane_directory_has_safe_trash_root_acl(int fd);

#ifdef __cplusplus
}
#endif

#endif
