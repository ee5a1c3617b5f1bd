#ifndef CORVANE_UNIVERSAL_FS_H
#define CORVANE_UNIVERSAL_FS_H
/*
 * Process and file-system services of application thinning. Plain C, no state, callable from
 * any thread; every result is an int (no errno contract) and nothing outlives the call.
 *
 * Linux stand-ins:
 *  - Running code: the executables of all processes (/proc/<pid>/exe) and every file they map
 *    (/proc/<pid>/maps), so a framework loaded by another process counts too. Processes this
 *    user may not inspect are passed over, as the Mac skips a process whose path it cannot get.
 *  - Metadata copy: owner, mode (after the owner, which clears set-id bits), extended
 *    attributes (the POSIX ACL is one) and times, in that order. File flags are not copied.
 *  - Access lists are POSIX ACLs (libacl): there are no deny entries, so a list is unsafe as
 *    soon as a named user, a named group or the mask grants write.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a running process executes or maps a file at or below `path` (whole components), or
 * when that cannot be decided (no process list, `path` does not resolve); 0 when none does. */
int corvane_universal_is_running(const char* path);

/* Copies owner, mode, extended attributes and times of `from` onto `to`, never the data.
 * 0 on success, -1 when any step fails (what was copied before stays). */
int corvane_universal_copy_metadata(int from, int to);

/* 1 when the descriptor (O_PATH ones included) has no access list, or none that can grant
 * write to anyone but the owner; 0 otherwise or when it cannot be read. */
int corvane_universal_acl_is_safe(int fd);

#ifdef __cplusplus
}
#endif

#endif
