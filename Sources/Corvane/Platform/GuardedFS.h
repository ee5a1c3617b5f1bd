#pragma once
// Guarded, descriptor-relative file access: the one mechanism under every engine that moves or
// deletes files (trash emptying, user caches, the helper's root engines).
//
// Paths are walked from the host's "/" one component at a time with O_NOFOLLOW, so a symbolic
// link anywhere on the way is refused instead of followed; objects are examined without
// following links; moves never replace an existing name; journals are created exclusively and
// synced with their folder. Engines hand in host paths (a MacRoot-mapped Mac path is just a
// folder on the host).
//
// Linux stand-ins: O_PATH takes the place of O_SEARCH and O_EVTONLY, /proc/self/fd of F_GETPATH,
// renameat2(RENAME_NOREPLACE) of renameatx_np(RENAME_EXCL). File flags are reported in the Mac
// st_flags vocabulary (statx attributes translated by FileFlags, plus its overlay).
//
// Pure mechanism: no limits, no budgets and no error mapping. Failing calls throw
// `fsx::SystemError` carrying the call's errno; each engine maps that to its own errors.
// Every function is thread-safe and keeps no state (apart from the sync counters).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "Corvane/Shared/Error.h"

namespace corvane::fsx {

// A failed system call. Reads as a POSIX-domain corvane::Error (unknown codes as EIO) while
// keeping the raw errno and the call's name.
class SystemError : public Error {
public:
    SystemError(int errnoValue, const char* call);

    int errnoValue() const noexcept { return errno_; }
    const char* call() const noexcept { return call_; }

    CORVANE_ERROR_BOILERPLATE(SystemError)

private:
    int errno_;
    const char* call_;
};

// Throws SystemError with the current errno.
[[noreturn]] void throwErrno(const char* call);

// An owned descriptor, closed when the object goes away. Move-only.
class FD {
public:
    FD() noexcept = default;
    explicit FD(int fd) noexcept : fd_(fd) {}
    ~FD() { reset(); }
    FD(FD&& other) noexcept : fd_(other.release()) {}
    FD& operator=(FD&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FD(const FD&) = delete;
    FD& operator=(const FD&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// One observation of a file-system object.
struct Stat {
    std::uint64_t device = 0;  // st_dev
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;  // type and permission bits
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t flags = 0;  // Mac st_flags vocabulary (MacFileFlag)
    std::uint64_t linkCount = 0;
    std::int64_t size = 0;
    std::int64_t blocks = 0;  // 512-byte units
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;

    std::uint32_t type() const noexcept { return mode & S_IFMT; }
    bool isDirectory() const noexcept { return type() == S_IFDIR; }
    bool isRegular() const noexcept { return type() == S_IFREG; }
    bool isSymbolicLink() const noexcept { return type() == S_IFLNK; }

    bool operator==(const Stat&) const = default;
};

// How a folder is opened: `search` only walks through it (O_PATH), `read` can also list it
// and answer ACL and access questions (O_RDONLY).
enum class Access { search, read };

// "/" of the host.
FD openRootDirectory(Access access);
// A folder below `dirfd`, never following a link: a symbolic link fails with ELOOP, any other
// non-folder with ENOTDIR.
FD openDirectoryAt(int dirfd, const std::string& name, Access access);
// A handle on any object below `dirfd` (O_PATH, the link itself for a link): enough for stat,
// identity, ACL and path questions, never for reading data, and it never blocks on a FIFO.
FD openObjectAt(int dirfd, const std::string& name);
// A regular file opened for real through `handle` once it was found to be one (Shared/
// RegularFile.h: nothing else is ever opened, and what is opened is the object looked at).
// Throws SystemError with reopenRegularFile's errno.
FD reopenRegular(int handle, int flags);
// The regular file `name` below `dirfd`, its last component never followed (a link fails with
// ELOOP), opened as reopenRegular does.
FD openRegularAt(int dirfd, const std::string& name, int flags);
// Walks an absolute path from "/", every component with O_NOFOLLOW; intermediate folders are
// opened for search only, the last with `lastAccess`. A relative path, a NUL, or a "." or ".."
// component fails with EINVAL before anything is opened. "/" gives the root itself.
FD openPath(std::string_view absolutePath, Access lastAccess);

// fstatat without following links / fstat of a descriptor (O_PATH ones included).
Stat statAt(int dirfd, const std::string& name);
Stat statDescriptor(int fd);

// renameat2 with RENAME_NOREPLACE: an existing destination fails with EEXIST, never replaced.
void renameNoReplace(int fromDir, const std::string& fromName, int toDir, const std::string& toName);
void makeDirectoryAt(int dirfd, const std::string& name, mode_t mode);
// unlinkat; `directory` adds AT_REMOVEDIR.
void unlinkAt(int dirfd, const std::string& name, bool directory);
void syncDescriptor(int fd);
// faccessat(fd, ".", mode, 0): the real user's access to the folder itself.
bool accessible(int fd, int mode) noexcept;

// O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC: an existing name (a link included) fails.
FD createExclusive(int dirfd, const std::string& name, mode_t mode = 0600);
// Writes every byte, repeating on EINTR. False when a write made no progress.
bool writeAll(int fd, std::string_view bytes);
// A journal: created exclusively (mode 0600), written, then the file and its folder synced.
// False when a write made no progress (the partial file stays); other failures throw.
bool writeJournal(int dirfd, const std::string& name, std::string_view bytes);

// Exactly `size` bytes from the descriptor's position, repeating on EINTR; nullopt when a read
// fails or the file ends first.
std::optional<std::string> readExactly(int fd, std::size_t size);

// The bytes of a small file that `owner` wrote (a journal read back): a regular file of that
// owner with one link and at most `maximumBytes`, opened without following a link. nullopt for
// anything else or when it cannot be read.
std::optional<std::string> readOwnedFile(int dirfd, const std::string& name, std::uint32_t owner,
                                         std::size_t maximumBytes);

// The kernel's path of an open descriptor (/proc/self/fd); nullopt when it cannot be read or the
// object is no longer reachable (unlinked).
std::optional<std::string> descriptorPath(int fd);

// Lists a folder through its own stream (a fresh open of "." in `fd`, so the caller's descriptor,
// O_PATH ones included, stays open and keeps its position). `beforeRead` runs before every readdir call, the one that finds the end included;
// `onName` gets every raw name except "." and "..". Either callback may throw to stop; the
// stream is closed on every way out. A readdir error throws SystemError.
void listDirectory(int fd, const std::function<void()>& beforeRead,
                   const std::function<void(std::string_view)>& onName);

// Identity texts, decimal numbers joined by ":". st_dev is printed as the unsigned 64-bit value
// Linux holds (never negative, never truncated).
// stable: st_dev, st_ino, st_mode, st_uid, st_gid, st_flags.
std::string stableIdentity(const Stat& st);
// full: stable, then st_nlink, st_size, st_blocks, mtime s, mtime ns and, unless excluded,
// ctime s, ctime ns.
std::string identity(const Stat& st, bool excludingChangeTime);
// st_dev and st_ino: the key of "the same object".
std::string objectKey(const Stat& st);
// Whether the object open on `fd` is still what `name` in the folder `directory` names (not
// through a link) and still has a name at all.
bool stillNamed(int directory, const std::string& name, int fd);

// PathUtilities::standardizedPath, except that a relative path that reduces to nothing gives ""
// rather than "." (the working folder): descriptor walks take absolute paths only, and an empty
// text can never be mistaken for one.
std::string standardizedPath(std::string_view path);

// fsync calls made by this layer in this process and the seconds spent in them (benchmarks).
struct SyncStatistics {
    std::uint64_t calls = 0;
    double seconds = 0;
};
SyncStatistics syncStatistics() noexcept;

}  // namespace corvane::fsx
