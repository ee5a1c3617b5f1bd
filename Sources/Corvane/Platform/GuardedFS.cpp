#include "Corvane/Platform/GuardedFS.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/RegularFile.h"

namespace corvane::fsx {

namespace {

constexpr unsigned kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;
constexpr std::uint64_t kReportedAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

std::atomic<std::uint64_t> syncCalls{0};
std::atomic<std::uint64_t> syncNanoseconds{0};

// Whether the file system told us about immutable and append-only; when it did not, the flags
// come from FS_IOC_GETFLAGS through FileFlags.
bool attributesReported(const struct statx& sx) {
    return (sx.stx_attributes_mask & kReportedAttributes) == kReportedAttributes;
}

Stat fromStatx(const struct statx& sx) {
    Stat st;
    st.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    st.inode = sx.stx_ino;
    st.mode = sx.stx_mode;
    st.uid = sx.stx_uid;
    st.gid = sx.stx_gid;
    st.linkCount = sx.stx_nlink;
    st.size = static_cast<std::int64_t>(sx.stx_size);
    st.blocks = static_cast<std::int64_t>(sx.stx_blocks);
    st.modificationSeconds = sx.stx_mtime.tv_sec;
    st.modificationNanoseconds = sx.stx_mtime.tv_nsec;
    st.changeSeconds = sx.stx_ctime.tv_sec;
    st.changeNanoseconds = sx.stx_ctime.tv_nsec;
    long linuxFlags = 0;
    if (sx.stx_attributes & STATX_ATTR_IMMUTABLE) linuxFlags |= FS_IMMUTABLE_FL;
    if (sx.stx_attributes & STATX_ATTR_APPEND) linuxFlags |= FS_APPEND_FL;
    if (sx.stx_attributes & STATX_ATTR_COMPRESSED) linuxFlags |= FS_COMPR_FL;
    if (sx.stx_attributes & STATX_ATTR_NODUMP) linuxFlags |= FS_NODUMP_FL;
    st.flags = FileFlags::fromLinuxFlags(linuxFlags);
    return st;
}

bool regularOrDirectory(const struct statx& sx) { return S_ISREG(sx.stx_mode) || S_ISDIR(sx.stx_mode); }

void appendNumber(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

int openFlags(Access access) {
    return (access == Access::search ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}

}  // namespace

SystemError::SystemError(int errnoValue, const char* call)
    : Error(Error::posix(errnoValue)), errno_(errnoValue), call_(call) {}

void throwErrno(const char* call) { throw SystemError(errno, call); }

void FD::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

FD openRootDirectory(Access access) {
    const int fd = ::open("/", openFlags(access));
    if (fd < 0) throwErrno("open");
    return FD(fd);
}

FD openDirectoryAt(int dirfd, const std::string& name, Access access) {
    const int fd = ::openat(dirfd, name.c_str(), openFlags(access));
    if (fd >= 0) return FD(fd);
    const int error = errno;
    // O_PATH | O_NOFOLLOW reaches the link itself and then fails O_DIRECTORY with ENOTDIR;
    // report a refused link the same way whichever access was asked for.
    if (error == ENOTDIR) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            throw SystemError(ELOOP, "openat");
        }
    }
    throw SystemError(error, "openat");
}

FD openObjectAt(int dirfd, const std::string& name) {
    const int fd = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throwErrno("openat");
    return FD(fd);
}

FD reopenRegular(int handle, int flags) {
    FD file(reopenRegularFile(handle, flags));
    if (!file) throwErrno("open");
    return file;
}

FD openRegularAt(int dirfd, const std::string& name, int flags) {
    const FD handle = openObjectAt(dirfd, name);
    return reopenRegular(handle.get(), flags);
}

FD openPath(std::string_view absolutePath, Access lastAccess) {
    if (absolutePath.empty() || absolutePath.front() != '/' ||
        absolutePath.find('\0') != std::string_view::npos) {
        throw SystemError(EINVAL, "open");
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= absolutePath.size()) {
        std::size_t end = absolutePath.find('/', start);
        if (end == std::string_view::npos) end = absolutePath.size();
        if (end > start) {
            std::string part(absolutePath.substr(start, end - start));
            if (part == "." || part == "..") throw SystemError(EINVAL, "open");
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    if (parts.empty()) return openRootDirectory(lastAccess);
    FD current = openRootDirectory(Access::search);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        current = openDirectoryAt(current.get(), parts[i], last ? lastAccess : Access::search);
    }
    return current;
}

Stat statAt(int dirfd, const std::string& name) {
    struct statx sx {};
    if (::statx(dirfd, name.c_str(), kStatFlags, STATX_BASIC_STATS, &sx) != 0) throwErrno("fstatat");
    if (!attributesReported(sx) && regularOrDirectory(sx)) {
        // Flags must describe the very object the numbers describe: go through one handle.
        const FD handle = openObjectAt(dirfd, name);
        return statDescriptor(handle.get());
    }
    Stat st = fromStatx(sx);
    if (FileFlags::hasOverlay()) {
        std::string path = descriptorPath(dirfd).value_or(std::string());
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        st.flags |= FileFlags::overlayFor(st.device, st.inode, path);
    }
    return st;
}

Stat statDescriptor(int fd) {
    struct statx sx {};
    if (::statx(fd, "", kStatFlags | AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) throwErrno("fstat");
    Stat st = fromStatx(sx);
    if (!attributesReported(sx) && regularOrDirectory(sx)) {
        st.flags = FileFlags::readDescriptor(fd).value_or(0);  // Linux flags and overlay
    } else if (FileFlags::hasOverlay()) {
        st.flags |= FileFlags::overlayFor(st.device, st.inode, descriptorPath(fd).value_or(std::string()));
    }
    return st;
}

void renameNoReplace(int fromDir, const std::string& fromName, int toDir, const std::string& toName) {
    if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) != 0) {
        throwErrno("renameat2");
    }
}

void makeDirectoryAt(int dirfd, const std::string& name, mode_t mode) {
    if (::mkdirat(dirfd, name.c_str(), mode) != 0) throwErrno("mkdirat");
}

void unlinkAt(int dirfd, const std::string& name, bool directory) {
    if (::unlinkat(dirfd, name.c_str(), directory ? AT_REMOVEDIR : 0) != 0) throwErrno("unlinkat");
}

void syncDescriptor(int fd) {
    const auto start = std::chrono::steady_clock::now();
    const int result = ::fsync(fd);
    const int error = errno;
    const auto spent = std::chrono::steady_clock::now() - start;
    syncCalls.fetch_add(1, std::memory_order_relaxed);
    syncNanoseconds.fetch_add(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
        std::memory_order_relaxed);
    if (result != 0) throw SystemError(error, "fsync");
}

bool accessible(int fd, int mode) noexcept { return ::faccessat(fd, ".", mode, 0) == 0; }

FD createExclusive(int dirfd, const std::string& name, mode_t mode) {
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throwErrno("openat");
    return FD(fd);
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("write");
        }
        if (n == 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeJournal(int dirfd, const std::string& name, std::string_view bytes) {
    const FD file = createExclusive(dirfd, name, 0600);
    if (!writeAll(file.get(), bytes)) return false;
    syncDescriptor(file.get());
    syncDescriptor(dirfd);
    return true;
}

std::optional<std::string> readOwnedFile(int dirfd, const std::string& name, std::uint32_t owner,
                                         std::size_t maximumBytes) {
    try {
        const FD file = openRegularAt(dirfd, name, O_RDONLY);
        const Stat st = statDescriptor(file.get());
        if (!st.isRegular() || st.uid != owner || st.linkCount != 1 || st.size < 0 ||
            static_cast<std::uint64_t>(st.size) > maximumBytes) {
            return std::nullopt;
        }
        return readExactly(file.get(), static_cast<std::size_t>(st.size));
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readExactly(int fd, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::optional<std::string> descriptorPath(int fd) {
    if (fd < 0) return std::nullopt;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(link, buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    if (buffer[0] != '/') return std::nullopt;  // sockets, pipes, anonymous objects
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    // An unlinked object keeps its last path with " (deleted)" appended: it is reachable nowhere.
    // (A name that really ends so is told apart by its link count.)
    static constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return std::nullopt;
    }
    return path;
}

void listDirectory(int fd, const std::function<void()>& beforeRead,
                   const std::function<void(std::string_view)>& onName) {
    // A fresh open of "." instead of dup: its own read position, and it works from O_PATH too.
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) throwErrno("openat");
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        throw SystemError(error, "fdopendir");
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> guard(stream, &::closedir);
    ::rewinddir(stream);
    for (;;) {
        if (beforeRead) beforeRead();
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) throwErrno("readdir");
            return;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        onName(name);
    }
}

std::string stableIdentity(const Stat& st) {
    std::string out;
    out.reserve(64);
    appendNumber(out, st.device);
    out += ':';
    appendNumber(out, st.inode);
    out += ':';
    appendNumber(out, std::uint64_t{st.mode});
    out += ':';
    appendNumber(out, std::uint64_t{st.uid});
    out += ':';
    appendNumber(out, std::uint64_t{st.gid});
    out += ':';
    appendNumber(out, std::uint64_t{st.flags});
    return out;
}

std::string identity(const Stat& st, bool excludingChangeTime) {
    std::string out = stableIdentity(st);
    out.reserve(out.size() + 96);
    out += ':';
    appendNumber(out, st.linkCount);
    out += ':';
    appendNumber(out, st.size);
    out += ':';
    appendNumber(out, st.blocks);
    out += ':';
    appendNumber(out, st.modificationSeconds);
    out += ':';
    appendNumber(out, st.modificationNanoseconds);
    if (!excludingChangeTime) {
        out += ':';
        appendNumber(out, st.changeSeconds);
        out += ':';
        appendNumber(out, st.changeNanoseconds);
    }
    return out;
}

std::string objectKey(const Stat& st) {
    std::string out;
    appendNumber(out, st.device);
    out += ':';
    appendNumber(out, st.inode);
    return out;
}

std::string standardizedPath(std::string_view path) {
    std::string standardized = PathUtilities::standardizedPath(path);
    if (standardized == ".") standardized.clear();
    return standardized;
}

SyncStatistics syncStatistics() noexcept {
    SyncStatistics stats;
    stats.calls = syncCalls.load(std::memory_order_relaxed);
    stats.seconds = static_cast<double>(syncNanoseconds.load(std::memory_order_relaxed)) / 1e9;
    return stats;
}

bool stillNamed(int directory, const std::string& name, int fd) {
    struct stat named {};
    struct stat held {};
    return ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino && held.st_nlink > 0;
}

}  // namespace corvane::fsx
