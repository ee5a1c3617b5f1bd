#ifndef CORVANE_SPACE_DIRECTORY_H
#define CORVANE_SPACE_DIRECTORY_H
/*
 * The bulk directory reader of the space map: every entry of one open folder with the status
 * fields the map needs, handed to a callback, over a caller-owned scratch buffer and without an
 * allocation per entry.
 *
 * Linux has no bulk attribute read, so the bulk path is getdents64 into the caller's buffer (every
 * record checked before it is trusted) followed by one statx per entry that asks only for the
 * fields used. Where getdents64 is refused (EINVAL, EOPNOTSUPP, ENOSYS) the reader lists the
 * folder through its own stream (readdir) and reads each entry with fstatat.
 *
 * Types use the Darwin object-type numbers; errors are errno values of this system (ECANCELED,
 * EIO …). No shared state: any number of threads may read with separate buffers.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Darwin object types (vtype). */
enum {
    CORVANE_SPACE_TYPE_OTHER = 0,
    CORVANE_SPACE_TYPE_REGULAR = 1,
    CORVANE_SPACE_TYPE_DIRECTORY = 2,
    CORVANE_SPACE_TYPE_BLOCK = 3,
    CORVANE_SPACE_TYPE_CHARACTER = 4,
    CORVANE_SPACE_TYPE_LINK = 5,
    CORVANE_SPACE_TYPE_SOCKET = 6,
    CORVANE_SPACE_TYPE_FIFO = 7
};

/* Mac st_flags bits the reader can report from statx attributes. */
enum {
    CORVANE_SPACE_UF_NODUMP = 0x00000001,
    CORVANE_SPACE_UF_COMPRESSED = 0x00000020,
    CORVANE_SPACE_SF_IMMUTABLE = 0x00020000,
    CORVANE_SPACE_SF_APPEND = 0x00040000
};

/* The caller's buffer must hold at least this many bytes for the bulk path (the walk passes 65,536). */
#define CORVANE_SPACE_MINIMUM_BUFFER 512

typedef struct corvane_space_entry {
    uint64_t file_id;       /* inode */
    int64_t allocated_size; /* bytes on disk of a regular file; 0 for every other kind */
    int64_t modified;       /* seconds since 1970 */
    uint64_t device;        /* st_dev as Linux holds it (64 bits) */
    uint32_t owner;
    uint32_t flags;         /* Mac st_flags vocabulary */
    uint32_t link_count;    /* 0 when not read */
    int32_t type;           /* CORVANE_SPACE_TYPE_* */
    int32_t error;          /* 0, or the errno of a failed status read (every other field 0) */
} corvane_space_entry;

/* Gets each entry; `name` lives only during the call. Nonzero goes on, 0 stops the read. */
typedef int (*corvane_space_callback)(void* context, const char* name, const corvane_space_entry* entry);

/*
 * Reads every entry of the open folder `dirfd` (owned by the caller, never closed; read from its
 * start, so its position changes) except "." and "..". Returns 0 when every entry was delivered,
 * ECANCELED when the callback returned 0, EIO when a directory record is malformed (the entries
 * of earlier records were delivered), otherwise the errno of the failing call.
 */
int corvane_space_read(int dirfd, void* buffer, size_t buffer_size, void* context, corvane_space_callback callback);

/* The listing path alone (openat ".", fdopendir, readdir, fstatat): what the reader falls back
 * to, callable directly so that both paths can be compared. Same results as corvane_space_read. */
int corvane_space_read_listing(int dirfd, void* context, corvane_space_callback callback);

/*
 * Delivers the entries of one batch of getdents64 records (`length` bytes at `records`), reading
 * each entry's status relative to `dirfd`. Every record is checked: the bytes left must hold a
 * record header, d_reclen must cover the header and a name and fit in what is left, and the
 * name must end with NUL inside the record and not be empty; else EIO. Returns 0, EIO or ECANCELED.
 */
int corvane_space_deliver_records(int dirfd, const void* records, size_t length, void* context,
                                  corvane_space_callback callback);

#ifdef __cplusplus
}
#endif

#endif
