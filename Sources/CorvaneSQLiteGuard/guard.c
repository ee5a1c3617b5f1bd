/* Our file layer under SQLite's shell for the browser deletion, loaded with ".load" before the
 * database is opened: the default VFS from then on, over the "unix" one. It binds what SQLite
 * opens and deletes as it does it, where the deletion's checks between the shell's steps could
 * only predict it:
 *   - the database, its rollback journal and its log are taken only as the file the shell's
 *     working folder (the proven profile folder, made its working folder before exec and opened
 *     here at load) names now: a regular file with one name, on the database's file system and
 *     of its owner. A hard link planted at the journal's name, or a folder on the way swapped for
 *     a link, fails the open before SQLite writes a byte;
 *   - a rollback journal that is hot when opened (first byte not zero) is refused: it was planted
 *     after the deletion's own check, and playing it back would write its pages;
 *   - a super-journal is never opened, and only the database's own journal and log are deleted,
 *     by name in that folder: a crafted journal cannot have SQLite delete a file elsewhere.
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
#define GUARD_NAME_MAX 4096

static sqlite3_vfs guardVfs;
static sqlite3_vfs* unixVfs;
static int folder = -1;                  /* the proven folder */
static char mainName[GUARD_NAME_MAX + 1]; /* the database's full name as SQLite gives it */
static size_t mainLength;
static size_t mainBase;                   /* where its last component starts */
static dev_t mainDevice;
static uid_t mainOwner;

/* The head of the unix VFS's file object: stable across SQLite versions. */
struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int descriptor;
};

/* The database's own side file `name` ("<database>-journal" or "-wal"), or NULL. */
static const char* sideName(const char* name) {
    if (name == NULL || mainLength == 0 || strncmp(name, mainName, mainLength) != 0) return NULL;
    const char* suffix = name + mainLength;
    if (strcmp(suffix, "-journal") != 0 && strcmp(suffix, "-wal") != 0) return NULL;
    return name + mainBase;
}

/* Whether the file SQLite opened is what the folder names `base` now: one name, regular, and (a
 * side file) on the database's file system and of its owner; a journal also not hot. */
static int ownFile(sqlite3_file* file, const char* base, int flags) {
    const struct UnixFileHead* head = (const struct UnixFileHead*)file;
    if (head->vfs != unixVfs || head->descriptor < 0) return 0;
    struct stat opened;
    struct stat named;
    if (fstat(head->descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1) return 0;
    if (fstatat(folder, base, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return 0;
    }
    if (flags & SQLITE_OPEN_MAIN_DB) {
        mainDevice = opened.st_dev;
        mainOwner = opened.st_uid;
        return 1;
    }
    if (opened.st_dev != mainDevice || opened.st_uid != mainOwner) return 0;
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
        unsigned char first = 0;
        ssize_t n;
        while ((n = pread(head->descriptor, &first, 1, 0)) < 0 && errno == EINTR) {
        }
        if (n < 0 || (n == 1 && first != 0)) return 0;
    }
    return 1;
}

static int guardOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    (void)vfs;
    file->pMethods = NULL;
    if (flags & SQLITE_OPEN_SUPER_JOURNAL) return SQLITE_CANTOPEN;
    const char* base = NULL;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        /* One database per shell, named by a full path. */
        if (name == NULL || name[0] != '/' || mainLength != 0) return SQLITE_CANTOPEN;
        const size_t length = strlen(name);
        if (length > GUARD_NAME_MAX) return SQLITE_CANTOPEN;
        const char* slash = strrchr(name, '/');
        if (slash[1] == '\0') return SQLITE_CANTOPEN;
        memcpy(mainName, name, length + 1);
        mainLength = length;
        mainBase = (size_t)(slash + 1 - name);
        base = name + mainBase;
    } else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) {
        base = sideName(name);
        if (base == NULL) return SQLITE_CANTOPEN;
    }
    const int rc = unixVfs->xOpen(unixVfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK || base == NULL) return rc;
    if (!ownFile(file, base, flags)) {
        if (file->pMethods != NULL) file->pMethods->xClose(file);
        file->pMethods = NULL;
        return SQLITE_CANTOPEN;
    }
    return SQLITE_OK;
}

/* Only the database's own journal and log, by name in the proven folder. */
static int guardDelete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    (void)vfs;
    const char* base = sideName(name);
    if (base == NULL) return SQLITE_IOERR_DELETE;
    if (unlinkat(folder, base, 0) != 0) return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    if (syncFolder && fsync(folder) != 0 && errno != EINVAL) return SQLITE_IOERR_DIR_FSYNC;
    return SQLITE_OK;
}

__attribute__((visibility("default"))) int corvane_sqlite_guard_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)db;
    SQLITE_EXTENSION_INIT2(api);
    if (unixVfs != NULL) return SQLITE_OK_LOAD_PERMANENTLY;
    sqlite3_vfs* found = sqlite3_vfs_find("unix");
    if (found == NULL) {
        *error = sqlite3_mprintf("no unix VFS");
        return SQLITE_ERROR;
    }
    folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        *error = sqlite3_mprintf("the working folder cannot be opened");
        return SQLITE_ERROR;
    }
    unixVfs = found;
    guardVfs = *found;
    guardVfs.pNext = NULL;
    guardVfs.zName = GUARD_VFS_NAME;
    guardVfs.xOpen = guardOpen;
    guardVfs.xDelete = guardDelete;
    const int rc = sqlite3_vfs_register(&guardVfs, 1);
    if (rc != SQLITE_OK) return rc;
    /* Kept loaded: the VFS outlives the connection that loaded it. */
    return SQLITE_OK_LOAD_PERMANENTLY;
}
