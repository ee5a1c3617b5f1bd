#ifndef CORVANE_PRIVILEGED_MEMBERSHIP_H
#define CORVANE_PRIVILEGED_MEMBERSHIP_H
/*
 * Administrator membership and access-list checks, linked by the helper daemon and the
 * application. Plain C functions: each takes one integer, keeps no state, frees what it
 * allocates and never reports an error of its own; every failure inside reads as false, and
 * callers read false as a refusal (not an administrator, not a safe file). Re-entrant.
 *
 * Linux stand-ins:
 *  - The administrator group plays the role of the Mac's "admin" group. Its name is a setting:
 *    CORVANE_DEFAULT_ADMINISTRATOR_GROUP ("sudo", Debian's group of administrators) unless
 *    corvane_set_administrator_group() names another (a Mac root with its own "admin", tests).
 *    Membership is the user's primary group or a supplementary group (getgrouplist).
 *  - Extended ACLs are POSIX ACLs (libacl). "No extended ACL" means: the access ACL holds only
 *    the owner, owning-group and other entries (a mask entry alone is accepted: it can only
 *    narrow the owning group's rights, and the mode's group bits already show it), and a folder
 *    has no default (inheritable) entries. A file system without ACL support has none.
 *    ACLs are read through /proc/self/fd/N, so O_PATH descriptors work too.
 *  - The standard read ACL of archived logs is a POSIX ACL whose only extra entries are one
 *    named-group entry for the administrator group with exactly read, and a mask of exactly
 *    read.
 */

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVANE_DEFAULT_ADMINISTRATOR_GROUP "sudo"
/* The first ordinary user id when /etc/login.defs names none (Debian's and most distributions'). */
#define CORVANE_DEFAULT_FIRST_ORDINARY_UID 1000

/* The host's first ordinary user id: UID_MIN of /etc/login.defs, read once, else 1000. Users
 * below it (root and the system accounts, which run to 999 on Debian) are never administrators
 * and the helper refuses their connections. Never below 1. */
uid_t corvane_first_ordinary_uid(void);
/* UID_MIN as the text of a login.defs file names it (a number as shadow reads it: decimal, 0x
 * hexadecimal or 0 octal), else `fallback`; a value of 0 also gives `fallback`. */
uid_t corvane_parse_first_ordinary_uid(const char* text, size_t length, uid_t fallback);
/* The last ordinary user id when /etc/login.defs names none (Debian's and most distributions'). */
#define CORVANE_DEFAULT_LAST_ORDINARY_UID 60000
/* The host's last ordinary user id: UID_MAX of /etc/login.defs, read once, else 60000. Users
 * above it ("nobody", 65534, and the dynamic service accounts from 61184 on) are no people: the
 * helper refuses their connections. Never below corvane_first_ordinary_uid(). */
uid_t corvane_last_ordinary_uid(void);
/* UID_MAX as the text of a login.defs file names it, read as UID_MIN is. */
uid_t corvane_parse_last_ordinary_uid(const char* text, size_t length, uid_t fallback);

/* True when uid is at least corvane_first_ordinary_uid() and the user belongs to the
 * administrator group. */
bool corvane_user_is_administrator(uid_t uid);
/* True when the descriptor is a regular file or a folder without extended ACL entries. */
bool corvane_file_has_no_extended_acl(int fd);
/* True when the descriptor is a folder without extended ACL entries. */
bool corvane_directory_has_no_extended_acl(int fd);
/* True when the descriptor is a regular file whose only extended entry lets the administrator
 * group read its data and nothing else. */
bool corvane_asl_archive_has_standard_read_acl(int fd);

/* Names the administrator group (copied; NULL or "" restores the default). Meant for start-up
 * and tests; safe from any thread. */
void corvane_set_administrator_group(const char* name);
/* Copies the administrator group's name into `buffer` (at most capacity - 1 bytes and a NUL;
 * nothing when capacity is 0) and returns the name's full length, as strlcpy does: a result of
 * capacity or more means the copy was cut. Safe from any thread. */
size_t corvane_administrator_group(char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
