#include "Corvane/Platform/FileFlags.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

std::mutex& overlayMutex() {
    static std::mutex mutex;
    return mutex;
}
FileFlags::Overlay& storedOverlay() {
    static FileFlags::Overlay overlay;
    return overlay;
}

std::uint32_t overlayFlags(const struct stat& st, const std::string& path) {
    FileFlags::Overlay overlay;
    {
        std::lock_guard lock(overlayMutex());
        overlay = storedOverlay();
    }
    if (!overlay) return 0;
    return overlay(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), path);
}

// FS_IOC_GETFLAGS needs a descriptor opened for reading; links and special files have no
// flags worth reading (and opening a FIFO or device could block or have side effects).
std::optional<long> linuxFlags(int fd) {
    long flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags;
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return 0;
    return std::nullopt;
}

std::optional<std::uint32_t> readOpenable(int dirfd, const char* path, const struct stat& st, const std::string& name) {
    std::uint32_t flags = 0;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        // Opened through a handle on the object seen to be a file or folder, so that one swapped
        // in since (a FIFO, a device) is never opened.
        const int handle = ::openat(dirfd, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat now {};
        int usable = -1;
        if (handle >= 0 && ::fstat(handle, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
            (S_ISREG(now.st_mode) || S_ISDIR(now.st_mode))) {
            const std::string link = "/proc/self/fd/" + std::to_string(handle);
            const int fd = ::open(link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOATIME);
            usable = fd >= 0 ? fd : ::open(link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        }
        if (handle >= 0) ::close(handle);
        if (usable >= 0) {
            const auto raw = linuxFlags(usable);
            ::close(usable);
            if (raw) flags = FileFlags::fromLinuxFlags(*raw);
        }
        // An unreadable entry still has its overlay flags; its Linux flags count as none.
    }
    return flags | overlayFlags(st, name);
}

}  // namespace

std::uint32_t FileFlags::fromLinuxFlags(long linuxFlags) noexcept {
    std::uint32_t mac = 0;
    // Linux immutable/append can only be set with CAP_LINUX_IMMUTABLE: the system flags.
    if (linuxFlags & FS_IMMUTABLE_FL) mac |= MacFileFlag::SF_IMMUTABLE;
    if (linuxFlags & FS_APPEND_FL) mac |= MacFileFlag::SF_APPEND;
    if (linuxFlags & FS_COMPR_FL) mac |= MacFileFlag::UF_COMPRESSED;
    if (linuxFlags & FS_NODUMP_FL) mac |= MacFileFlag::UF_NODUMP;
    return mac;
}

std::optional<std::uint32_t> FileFlags::read(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return readOpenable(AT_FDCWD, path.c_str(), st, path);
}

std::optional<std::uint32_t> FileFlags::readDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    // Works for O_PATH descriptors too: reopen through the descriptor's own entry.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    std::uint32_t flags = 0;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        const auto direct = linuxFlags(fd);
        if (direct) {
            flags = fromLinuxFlags(*direct);
        } else {
            const int reopened = ::open(procPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (reopened >= 0) {
                if (const auto raw = linuxFlags(reopened)) flags = fromLinuxFlags(*raw);
                ::close(reopened);
            }
        }
    }
    char target[4096];
    const ssize_t n = ::readlink(procPath.c_str(), target, sizeof target - 1);
    const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    return flags | overlayFlags(st, path);
}

void FileFlags::setOverlay(Overlay overlay) {
    std::lock_guard lock(overlayMutex());
    storedOverlay() = std::move(overlay);
}

bool FileFlags::hasOverlay() {
    std::lock_guard lock(overlayMutex());
    return static_cast<bool>(storedOverlay());
}

std::uint32_t FileFlags::overlayFor(std::uint64_t device, std::uint64_t inode, const std::string& path) {
    FileFlags::Overlay overlay;
    {
        std::lock_guard lock(overlayMutex());
        overlay = storedOverlay();
    }
    return overlay ? overlay(device, inode, path) : 0;
}

}  // namespace corvane
