/*
 * The bulk directory reader (see SpaceDirectory.h).
 *
 * Bulk path: getdents64 fills the caller's buffer with raw directory records. Nothing in them is
 * trusted: each record's length and name are checked against the record and the bytes left
 * before anything is read (a file system driver, a FUSE server or a fuzzer may hand back any
 * bytes). Each name then gets one statx relative to the folder, asking only for type, inode,
 * owner, link count, modification time and blocks, without following a final link and without
 * forcing a network file system to sync. An entry statx cannot answer fully is read again with
 * fstatat, as the listing path does; an entry that vanished meanwhile is delivered with its
 * errno and zero fields.
 */

#define _GNU_SOURCE 1

#include "CorvaneSpaceFS/SpaceDirectory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

/* struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name. */
enum {
    kRecordLengthOffset = 16,
    kRecordHeaderSize = 19,
    kStatxWanted = STATX_TYPE | STATX_INO | STATX_UID | STATX_NLINK | STATX_MTIME | STATX_BLOCKS
};

static int32_t space_type_of(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return CORVANE_SPACE_TYPE_REGULAR;
    case S_IFDIR: return CORVANE_SPACE_TYPE_DIRECTORY;
    case S_IFLNK: return CORVANE_SPACE_TYPE_LINK;
    case S_IFBLK: return CORVANE_SPACE_TYPE_BLOCK;
    case S_IFCHR: return CORVANE_SPACE_TYPE_CHARACTER;
    case S_IFSOCK: return CORVANE_SPACE_TYPE_SOCKET;
    case S_IFIFO: return CORVANE_SPACE_TYPE_FIFO;
    default: return CORVANE_SPACE_TYPE_OTHER;
    }
}

/* The Mac flags of the statx attributes Linux reports (as FileFlags maps FS_IOC_GETFLAGS: only
 * CAP_LINUX_IMMUTABLE can set immutable and append, so they are the system flags). */
static uint32_t space_flags_of(uint64_t attributes, uint64_t known) {
    const uint64_t set = attributes & known;
    uint32_t flags = 0;
    if (set & STATX_ATTR_IMMUTABLE) flags |= CORVANE_SPACE_SF_IMMUTABLE;
    if (set & STATX_ATTR_APPEND) flags |= CORVANE_SPACE_SF_APPEND;
    if (set & STATX_ATTR_COMPRESSED) flags |= CORVANE_SPACE_UF_COMPRESSED;
    if (set & STATX_ATTR_NODUMP) flags |= CORVANE_SPACE_UF_NODUMP;
    return flags;
}

static void space_fill(corvane_space_entry* entry, mode_t mode, uint64_t inode, int64_t modified, uint64_t device,
                       uint32_t owner, uint32_t links, uint64_t blocks) {
    memset(entry, 0, sizeof *entry);
    entry->file_id = inode;
    entry->modified = modified;
    entry->device = device;
    entry->owner = owner;
    entry->link_count = links;
    entry->type = space_type_of(mode);
    if (entry->type == CORVANE_SPACE_TYPE_REGULAR) {
        /* Blocks are 512-byte units; a count too large for int64 saturates. */
        entry->allocated_size = blocks > (uint64_t)INT64_MAX / 512 ? INT64_MAX : (int64_t)(blocks * 512);
    }
}

/* The status path: fstatat without following a final link. */
static void space_stat_entry(int dirfd, const char* name, corvane_space_entry* entry) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        memset(entry, 0, sizeof *entry);
        entry->error = error != 0 ? error : EIO;
        return;
    }
    space_fill(entry, st.st_mode, (uint64_t)st.st_ino, (int64_t)st.st_mtime, (uint64_t)st.st_dev, (uint32_t)st.st_uid,
               (uint32_t)st.st_nlink, (uint64_t)st.st_blocks);
}

/* One statx, or the status path when statx cannot answer every field. `statx_missing` is set
 * once the kernel lacks statx, so the rest of the folder goes straight to fstatat. */
static void space_read_entry(int dirfd, const char* name, corvane_space_entry* entry, int* statx_missing) {
    if (!*statx_missing) {
        struct statx sx;
        if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStatxWanted, &sx) == 0) {
            if ((sx.stx_mask & kStatxWanted) == kStatxWanted) {
                space_fill(entry, sx.stx_mode, sx.stx_ino, sx.stx_mtime.tv_sec,
                           (uint64_t)makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_uid, sx.stx_nlink,
                           sx.stx_blocks);
                entry->flags = space_flags_of(sx.stx_attributes, sx.stx_attributes_mask);
                return;
            }
        } else if (errno == ENOSYS) {
            *statx_missing = 1;
        }
    }
    space_stat_entry(dirfd, name, entry);
}

static int space_is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

static int space_deliver(int dirfd, const unsigned char* records, size_t length, void* context,
                         corvane_space_callback callback, int* statx_missing) {
    size_t offset = 0;
    while (offset < length) {
        const size_t room = length - offset;
        if (room < kRecordHeaderSize) return EIO;
        const unsigned char* record = records + offset;
        uint16_t record_length = 0;
        memcpy(&record_length, record + kRecordLengthOffset, sizeof record_length);
        /* The header, a name of at least one byte and its NUL, all inside what is left. */
        if (record_length < kRecordHeaderSize + 2 || record_length > room) return EIO;
        const char* name = (const char*)record + kRecordHeaderSize;
        const size_t name_room = (size_t)record_length - kRecordHeaderSize;
        if (memchr(name, '\0', name_room) == NULL || name[0] == '\0') return EIO;
        offset += record_length;
        if (space_is_dot_or_dot_dot(name)) continue;

        corvane_space_entry entry;
        space_read_entry(dirfd, name, &entry, statx_missing);
        if (!callback(context, name, &entry)) return ECANCELED;
    }
    return 0;
}

int corvane_space_deliver_records(int dirfd, const void* records, size_t length, void* context,
                                  corvane_space_callback callback) {
    int statx_missing = 0;
    if (records == NULL && length > 0) return EIO;
    return space_deliver(dirfd, (const unsigned char*)records, length, context, callback, &statx_missing);
}

int corvane_space_read_listing(int folder, void* context, corvane_space_callback callback) {
    const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* stream = fdopendir(fd);
    if (stream == NULL) {
        const int error = errno;
        close(fd);
        return error;
    }
    const int streamfd = dirfd(stream);
    for (;;) {
        errno = 0;
        const struct dirent* item = readdir(stream);
        if (item == NULL) break;
        if (space_is_dot_or_dot_dot(item->d_name)) continue;
        corvane_space_entry entry;
        space_stat_entry(streamfd, item->d_name, &entry);
        if (!callback(context, item->d_name, &entry)) {
            closedir(stream);
            return ECANCELED;
        }
    }
    const int error = errno;
    closedir(stream);
    return error;
}

int corvane_space_read(int dirfd, void* buffer, size_t buffer_size, void* context, corvane_space_callback callback) {
    if (buffer == NULL || buffer_size < CORVANE_SPACE_MINIMUM_BUFFER) return corvane_space_read_listing(dirfd, context, callback);
    /* Read from the start, whatever an earlier reader left. A descriptor that cannot seek
     * fails in getdents64 below with its own error. */
    (void)lseek(dirfd, 0, SEEK_SET);
    int statx_missing = 0;
    int first = 1;
    for (;;) {
        const ssize_t count = getdents64(dirfd, buffer, buffer_size);
        if (count < 0) {
            const int error = errno;
            if (first && (error == EINVAL || error == EOPNOTSUPP || error == ENOSYS)) {
                return corvane_space_read_listing(dirfd, context, callback);
            }
            return error;
        }
        if (count == 0) return 0;
        if ((size_t)count > buffer_size) return EIO;
        first = 0;
        const int status = space_deliver(dirfd, (const unsigned char*)buffer, (size_t)count, context, callback,
                                         &statx_missing);
        if (status != 0) return status;
    }
}
