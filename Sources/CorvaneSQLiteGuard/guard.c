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
 *     reading's private folder, holding the copies: a database is taken only as a file of it
 *     (a copy, whose journal SQLite may play back and whose log it may replay, all inside that
 *     folder). Any other file with a name is refused.
 *
 * In both:
 *   - every file the unix VFS opens by name is opened from the working folder's descriptor by
 *     its last component, and only when the rest of its name is that folder's path: nothing
 *     elsewhere is reached, whatever links or renames lie on the way. The exceptions are files
 *     made anew (O_CREAT|O_EXCL: SQLite's temporary files, in its temporary folder), which open
 *     nothing that exists, and its randomness device;
 *   - each file is looked at before it is opened (O_PATH, no link followed): whatever is not a
 *     regular file or a folder (a link, a FIFO, a socket, a device) is refused unopened; the file
 *     looked at is then reopened through its descriptor, so what is opened is what was looked at;
 *   - a super-journal is never opened, and only the accepted databases' own journals and logs are
 *     deleted, by name in the working folder: a crafted journal cannot have SQLite delete a file
 *     elsewhere. Asked whether a file exists, the layer answers only for those journals and logs;
 *     anything else does not exist for it, so a journal naming a super-journal reads as one whose
 *     transaction was committed, and SQLite looks at nothing outside;
 *   - every connection opened once the layer is loaded (the loading one included) trusts no
 *     schema (SQLITE_DBCONFIG_TRUSTED_SCHEMA off: a view of the database may call only functions
 *     without side effects, never the shell's edit(), readfile() or writefile()), runs none of
 *     its triggers (SQLITE_DBCONFIG_ENABLE_TRIGGER off: a trigger needs no function to copy the
 *     rows a removal deletes into a table of its own; only the caller's statements change the
 *     file) and is defensive (SQLITE_DBCONFIG_DEFENSIVE: no SQL may corrupt the file on purpose);
 *   - each refusal prints one line on standard error, "corvane-guard: refused <what>: <name>"
 *     (the last component of the file's name), so the caller can say what happened.
 * Only the unix file object's descriptor is read (its layout checked by its VFS pointer); its I/O
 * is the unix VFS's own. */
#define _GNU_SOURCE /* O_PATH */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#define GUARD_VFS_NAME "corvane-guard"
#define GUARD_READING_VFS_NAME "corvane-guard-reading"
#define GUARD_NAME_MAX 4096

enum { GUARD_CHANGING = 1, GUARD_READING = 2 };

static sqlite3_vfs guardVfs;
static sqlite3_vfs* unixVfs;
static int guardMode;
static int folder = -1; /* the working folder at load */
static char folderPath[GUARD_NAME_MAX + 1]; /* its path then, as SQLite spells the names in it */
static size_t folderPathLength;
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

/* The name `path` has in the working folder: its last component when the rest is the folder's
 * path, "." for the folder itself; NULL for anything elsewhere. */
static const char* nameInFolder(const char* path) {
    if (path == NULL || strncmp(path, folderPath, folderPathLength) != 0) return NULL;
    const char* rest = path + folderPathLength;
    if (*rest == '\0') return ".";
    if (*rest != '/') return NULL;
    ++rest;
    if (*rest == '\0' || strchr(rest, '/') != NULL || strcmp(rest, ".") == 0 || strcmp(rest, "..") == 0) return NULL;
    return rest;
}

/* `object` (an O_PATH descriptor) opened for real through /proc, so that what is opened is the
 * very object looked at; -1 with errno otherwise. Closes `object`. */
static int reopened(int object, int flags, const struct stat* looked) {
    char link[40];
    snprintf(link, sizeof link, "/proc/self/fd/%d", object);
    const int fd = systemOpen(link, (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_TRUNC)) | O_CLOEXEC, 0);
    const int error = errno;
    close(object);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != looked->st_dev || st.st_ino != looked->st_ino) {
        close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

/* SQLite's own source of randomness, taken only as the character device it is. */
static int openRandomness(const char* path, int flags) {
    const int object = systemOpen(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (object < 0) return -1;
    struct stat st;
    if (fstat(object, &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != 1 || minor(st.st_rdev) != 9) {
        close(object);
        refused("not-a-file", path);
        errno = ENXIO;
        return -1;
    }
    return reopened(object, flags, &st);
}

/* The unix VFS's open(): a file of the working folder only, looked at before it is opened. */
static int guardSystemOpen(const char* path, int flags, int mode) {
    if (path == NULL) {
        errno = EINVAL;
        return -1;
    }
    /* Made anew (SQLite's temporary files, wherever its temporary folder is): nothing that exists
     * is opened. */
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        const char* name = nameInFolder(path);
        if (name != NULL) return openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
        return systemOpen(path, flags | O_NOFOLLOW, mode);
    }
    if (strcmp(path, "/dev/urandom") == 0) return openRandomness(path, flags);
    const char* name = nameInFolder(path);
    if (name == NULL) {
        refused("unexpected", path);
        errno = EACCES;
        return -1;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int object = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (object < 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
            /* Absent: made by this open, a new regular file. */
            const int made = openat(folder, name, flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (made >= 0 || errno != EEXIST) return made;
            continue; /* made by another meanwhile: looked at again */
        }
        struct stat st;
        if (fstat(object, &st) != 0) {
            const int error = errno;
            close(object);
            errno = error;
            return -1;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            close(object);
            /* A link where a file was is a file replaced; anything else is no file. */
            refused(S_ISLNK(st.st_mode) ? "replaced" : "not-a-file", path);
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENXIO;
            return -1;
        }
        return reopened(object, flags, &st);
    }
    errno = EAGAIN;
    return -1;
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
    /* A file of the working folder; a changing shell takes one. */
    if (nameInFolder(name) == NULL || strcmp(nameInFolder(name), ".") == 0) {
        refused("unexpected", name);
        return SQLITE_CANTOPEN;
    }
    if (guardMode == GUARD_CHANGING && databases != NULL) {
        refused("unexpected", name);
        return SQLITE_CANTOPEN;
    }
    const size_t length = strlen(name);
    const char* base = lastComponent(name);
    if (length > GUARD_NAME_MAX || *base == '\0') return SQLITE_CANTOPEN;
    const int rc = unixVfs->xOpen(unixVfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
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

/* No schema trusted, no trigger run, no SQL that corrupts on purpose: a view or trigger of a
 * database Corvane did not make runs under the shell's rights, the shell defines functions that
 * run commands and write files, and a trigger's plain INSERT keeps what a removal deletes. */
static int secureConnection(sqlite3* db) {
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, (int*)0);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, (int*)0);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, (int*)0);
    return rc;
}

/* Every connection opened from now on: the shell's ".open" makes a new one. */
static int secureEachConnection(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)api;
    const int rc = secureConnection(db);
    if (rc != SQLITE_OK) *error = sqlite3_mprintf("the connection cannot be made safe");
    return rc;
}

static int guardInit(sqlite3* db, char** error, int mode) {
    if (unixVfs != NULL) {
        if (guardMode == mode) return secureConnection(db) == SQLITE_OK ? SQLITE_OK_LOAD_PERMANENTLY : SQLITE_ERROR;
        *error = sqlite3_mprintf("the file layer is loaded for another use");
        return SQLITE_ERROR;
    }
    if (secureConnection(db) != SQLITE_OK ||
        sqlite3_auto_extension((void (*)(void))secureEachConnection) != SQLITE_OK) {
        *error = sqlite3_mprintf("the connection cannot be made safe");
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
    if (getcwd(folderPath, sizeof folderPath) == NULL || folderPath[0] != '/') {
        *error = sqlite3_mprintf("the working folder has no path");
        return SQLITE_ERROR;
    }
    folderPathLength = strlen(folderPath);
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
    SQLITE_EXTENSION_INIT2(api);
    return guardInit(db, error, GUARD_CHANGING);
}

__attribute__((visibility("default"))) int corvane_sqlite_guard_reading_init(sqlite3* db, char** error,
                                                                              const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return guardInit(db, error, GUARD_READING);
}
