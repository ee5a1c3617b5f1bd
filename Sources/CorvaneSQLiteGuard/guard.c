/* Our file layer under SQLite's shell, loaded with ".load" before any database is opened. It binds
 * what SQLite opens and deletes as it does it, where checks between the shell's steps could only
 * predict it. Two entry points, one per use:
 *
 *   corvane_sqlite_guard_init: changing a browser database. The default VFS from then on. The
 *     database, its rollback journal and its log are taken only as the file the shell's working
 *     folder (the proven profile folder) names now: a regular file with one name, on the
 *     database's file system and of its owner. One database per shell. A rollback journal that is
 *     hot when opened (first byte not zero) is refused: it was planted after the caller's own
 *     check, and playing it back would write its pages.
 *
 *   corvane_sqlite_guard_reading_init: reading databases Corvane did not make. A VFS of its own
 *     name that every database the reading names through "vfs=". The working folder is the
 *     reading's private folder: a database opened for writing must be a file of it (a private
 *     copy, whose journal SQLite may play back and whose log it may replay, all inside that
 *     folder); any other database is opened read-only and immutable, so SQLite opens nothing
 *     beside it. Any other file with a name is refused.
 *
 * In both:
 *   - a super-journal is never opened, and only the accepted databases' own journals and logs are
 *     deleted, by name in the working folder: a crafted journal cannot have SQLite delete a file
 *     elsewhere. Asked whether a file exists, the layer answers only for those journals and logs;
 *     anything else does not exist for it, so a journal naming a super-journal reads as one whose
 *     transaction was committed, and SQLite looks at nothing outside;
 *   - every file the unix VFS opens is opened without blocking, and whatever is not a regular file
 *     or a folder (a FIFO, a socket, a device) is refused at once;
 *   - each refusal prints one line on standard error, "corvane-guard: refused <what>: <name>"
 *     (the last component of the file's name), so the caller can say what happened.
 * Only the unix file object's descriptor is read (its layout checked by its VFS pointer); its I/O
 * is the unix VFS's own. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define GUARD_VFS_NAME "corvane-guard"
#define GUARD_READING_VFS_NAME "corvane-guard-reading"
#define GUARD_NAME_MAX 4096

enum { GUARD_CHANGING = 1, GUARD_READING = 2 };

static sqlite3_vfs guardVfs;
static sqlite3_vfs* unixVfs;
static int guardMode;
static int folder = -1; /* the working folder at load */
typedef int (*SystemOpen)(const char*, int, int);
static SystemOpen systemOpen; /* the unix VFS's own open() */

/* A database the layer accepted: its full name as SQLite gives it. */
struct Database {
    char* name;
    size_t length;
    size_t base; /* where its last component starts */
    dev_t device;
    uid_t owner;
    struct Database* next;
};
static struct Database* databases;

/* The head of the unix VFS's file object: stable across SQLite versions. */
struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int descriptor;
};

static const char* lastComponent(const char* name) {
    const char* slash = strrchr(name, '/');
    return slash == NULL ? name : slash + 1;
}

/* "corvane-guard: refused <what>: <name>" on standard error, in one write. */
static void refused(const char* what, const char* name) {
    char line[512];
    const char* base = name == NULL ? "" : lastComponent(name);
    size_t at = 0;
    const char* parts[] = {"corvane-guard: refused ", what, ": ", base};
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        for (const char* c = parts[i]; *c != '\0' && at < sizeof line - 1; ++c) line[at++] = *c == '\n' ? '?' : *c;
    }
    line[at++] = '\n';
    ssize_t n;
    while ((n = write(STDERR_FILENO, line, at)) < 0 && errno == EINTR) {
    }
}

/* The unix VFS's open(): never blocks, and takes only a regular file or a folder. */
static int guardSystemOpen(const char* path, int flags, int mode) {
    const int fd = systemOpen(path, flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        close(fd);
        refused("not-a-file", path);
        errno = ENXIO;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int current = fcntl(fd, F_GETFL);
        if (current < 0 || fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
    }
    return fd;
}

/* The accepted database whose own journal or log `name` is ("<database>-journal" or "-wal"),
 * with the side file's last component in `side`; NULL otherwise. */
static struct Database* databaseOfSide(const char* name, const char** side) {
    if (name == NULL) return NULL;
    for (struct Database* database = databases; database != NULL; database = database->next) {
        if (strncmp(name, database->name, database->length) != 0) continue;
        const char* suffix = name + database->length;
        if (strcmp(suffix, "-journal") != 0 && strcmp(suffix, "-wal") != 0) continue;
        *side = name + database->base;
        return database;
    }
    return NULL;
}

/* Why the file SQLite opened is not what the working folder names `base` now (one name, regular,
 * the very file; a side file also on its database's file system and of its owner; a changing
 * shell's journal also not hot); NULL when it is. */
static const char* fileRefusal(sqlite3_file* file, const char* base, const struct Database* database, int flags) {
    const struct UnixFileHead* head = (const struct UnixFileHead*)file;
    if (head->vfs != unixVfs || head->descriptor < 0) return "unexpected";
    struct stat opened;
    struct stat named;
    if (fstat(head->descriptor, &opened) != 0) return "unexpected";
    if (!S_ISREG(opened.st_mode)) return "not-a-file";
    if (opened.st_nlink != 1) return "second-name";
    if (fstatat(folder, base, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return "replaced";
    }
    if (database == NULL) return NULL;
    if (opened.st_dev != database->device) return "other-device";
    if (opened.st_uid != database->owner) return "other-owner";
    if (guardMode == GUARD_CHANGING && (flags & SQLITE_OPEN_MAIN_JOURNAL)) {
        unsigned char first = 0;
        ssize_t n;
        while ((n = pread(head->descriptor, &first, 1, 0)) < 0 && errno == EINTR) {
        }
        if (n < 0 || (n == 1 && first != 0)) return "hot-journal";
    }
    return NULL;
}

static int closedRefusal(sqlite3_file* file, const char* what, const char* name) {
    if (file->pMethods != NULL) file->pMethods->xClose(file);
    file->pMethods = NULL;
    refused(what, name);
    return SQLITE_CANTOPEN;
}

static int openDatabase(const char* name, sqlite3_file* file, int flags, int* outFlags) {
    /* Named by a full path; a changing shell takes one. */
    if (name == NULL || name[0] != '/') return SQLITE_CANTOPEN;
    if (guardMode == GUARD_CHANGING && databases != NULL) {
        refused("unexpected", name);
        return SQLITE_CANTOPEN;
    }
    const size_t length = strlen(name);
    const char* base = lastComponent(name);
    if (length > GUARD_NAME_MAX || *base == '\0') return SQLITE_CANTOPEN;
    /* Reading: read-only and immutable, SQLite opens nothing beside it. */
    const int immutable = guardMode == GUARD_READING && (flags & SQLITE_OPEN_READONLY) != 0 &&
                          sqlite3_uri_boolean(name, "immutable", 0);
    const int rc = unixVfs->xOpen(unixVfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    if (immutable) {
        const struct UnixFileHead* head = (const struct UnixFileHead*)file;
        struct stat opened;
        if (head->vfs != unixVfs || fstat(head->descriptor, &opened) != 0) return closedRefusal(file, "unexpected", name);
        if (!S_ISREG(opened.st_mode)) return closedRefusal(file, "not-a-file", name);
        return SQLITE_OK;
    }
    const char* why = fileRefusal(file, base, NULL, flags);
    if (why != NULL) return closedRefusal(file, why, name);
    struct Database* database = sqlite3_malloc(sizeof *database);
    char* copy = sqlite3_malloc((int)length + 1);
    if (database == NULL || copy == NULL) {
        sqlite3_free(database);
        sqlite3_free(copy);
        if (file->pMethods != NULL) file->pMethods->xClose(file);
        file->pMethods = NULL;
        return SQLITE_NOMEM;
    }
    struct stat opened;
    (void)fstat(((const struct UnixFileHead*)file)->descriptor, &opened);
    memcpy(copy, name, length + 1);
    database->name = copy;
    database->length = length;
    database->base = (size_t)(base - name);
    database->device = opened.st_dev;
    database->owner = opened.st_uid;
    database->next = databases;
    databases = database;
    return SQLITE_OK;
}

static int guardOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    (void)vfs;
    file->pMethods = NULL;
    if (flags & SQLITE_OPEN_SUPER_JOURNAL) {
        refused("super-journal", name);
        return SQLITE_CANTOPEN;
    }
    if (flags & SQLITE_OPEN_MAIN_DB) return openDatabase(name, file, flags, outFlags);
    if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) {
        const char* side = NULL;
        const struct Database* database = databaseOfSide(name, &side);
        if (database == NULL) {
            refused("unexpected", name);
            return SQLITE_CANTOPEN;
        }
        const int rc = unixVfs->xOpen(unixVfs, name, file, flags, outFlags);
        if (rc != SQLITE_OK) return rc;
        const char* why = fileRefusal(file, side, database, flags);
        return why == NULL ? SQLITE_OK : closedRefusal(file, why, name);
    }
    /* Temporary files come without a name; a reading opens nothing else. */
    if (guardMode == GUARD_READING && name != NULL) {
        refused("unexpected", name);
        return SQLITE_CANTOPEN;
    }
    return unixVfs->xOpen(unixVfs, name, file, flags, outFlags);
}

/* Only an accepted database's own journal and log, by name in the working folder. */
static int guardDelete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    (void)vfs;
    const char* side = NULL;
    if (databaseOfSide(name, &side) == NULL) {
        refused("unexpected", name);
        return SQLITE_IOERR_DELETE;
    }
    if (unlinkat(folder, side, 0) != 0) return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    if (syncFolder && fsync(folder) != 0 && errno != EINVAL) return SQLITE_IOERR_DIR_FSYNC;
    return SQLITE_OK;
}

/* An accepted database's journal or log as the working folder names it; nothing else exists. */
static int guardAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    (void)vfs;
    *result = 0;
    const char* side = NULL;
    if (databaseOfSide(name, &side) == NULL) return SQLITE_OK;
    struct stat st;
    if (fstatat(folder, side, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? SQLITE_OK : SQLITE_IOERR_ACCESS;
    }
    if (flags == SQLITE_ACCESS_EXISTS) {
        /* An empty file is no journal or log: SQLite's own rule. */
        *result = !S_ISREG(st.st_mode) || st.st_size > 0;
        return SQLITE_OK;
    }
    *result = faccessat(folder, side, flags == SQLITE_ACCESS_READWRITE ? R_OK | W_OK : R_OK, AT_EACCESS) == 0;
    return SQLITE_OK;
}

static int guardInit(char** error, int mode) {
    if (unixVfs != NULL) {
        if (guardMode == mode) return SQLITE_OK_LOAD_PERMANENTLY;
        *error = sqlite3_mprintf("the file layer is loaded for another use");
        return SQLITE_ERROR;
    }
    sqlite3_vfs* found = sqlite3_vfs_find("unix");
    if (found == NULL || found->iVersion < 3 || found->xGetSystemCall == NULL || found->xSetSystemCall == NULL) {
        *error = sqlite3_mprintf("no unix VFS");
        return SQLITE_ERROR;
    }
    systemOpen = (SystemOpen)found->xGetSystemCall(found, "open");
    if (systemOpen == NULL) {
        *error = sqlite3_mprintf("no unix VFS");
        return SQLITE_ERROR;
    }
    folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        *error = sqlite3_mprintf("the working folder cannot be opened");
        return SQLITE_ERROR;
    }
    if (found->xSetSystemCall(found, "open", (sqlite3_syscall_ptr)guardSystemOpen) != SQLITE_OK) {
        close(folder);
        folder = -1;
        *error = sqlite3_mprintf("the unix VFS's open cannot be replaced");
        return SQLITE_ERROR;
    }
    unixVfs = found;
    guardMode = mode;
    guardVfs = *found;
    guardVfs.pNext = NULL;
    guardVfs.zName = mode == GUARD_CHANGING ? GUARD_VFS_NAME : GUARD_READING_VFS_NAME;
    guardVfs.xOpen = guardOpen;
    guardVfs.xDelete = guardDelete;
    guardVfs.xAccess = guardAccess;
    /* Changing: the default VFS; reading: named by every database the reading opens. */
    const int rc = sqlite3_vfs_register(&guardVfs, mode == GUARD_CHANGING);
    if (rc != SQLITE_OK) return rc;
    /* Kept loaded: the VFS outlives the connection that loaded it. */
    return SQLITE_OK_LOAD_PERMANENTLY;
}

__attribute__((visibility("default"))) int corvane_sqlite_guard_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)db;
    SQLITE_EXTENSION_INIT2(api);
    return guardInit(error, GUARD_CHANGING);
}

__attribute__((visibility("default"))) int corvane_sqlite_guard_reading_init(sqlite3* db, char** error,
                                                                              const sqlite3_api_routines* api) {
    (void)db;
    SQLITE_EXTENSION_INIT2(api);
    return guardInit(error, GUARD_READING);
}
