/*
 * Checks through fstat on a handle that the object is a regular file before really opening it. It
 * then confirms that the descriptor reached through /proc/self/fd has the device and inode it
 * looked at. openRegularFile turns a path into an O_PATH handle for that step and closes the
 * handle afterwards.
 */
#include "Corvane/Shared/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

int reopenRegularFile(int handle, int flags) noexcept {
    struct stat looked {};
    if (::fstat(handle, &looked) != 0) return -1;
    if (!S_ISREG(looked.st_mode)) {
        // A handle on a link, possible when O_NOFOLLOW reached the O_PATH open, gives ELOOP.
        errno = S_ISLNK(looked.st_mode) ? ELOOP : S_ISDIR(looked.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    // Room for "/proc/self/fd/" plus any int's sign and digits.
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    // The /proc entry is itself a link, so O_NOFOLLOW would refuse it; the file already exists, so
    // creating or truncating is not asked for.
    const int dropped = O_NOFOLLOW | O_CREAT | O_EXCL | O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(link, (flags & ~dropped) | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat opened {};
    // The opened object must match the one looked at; otherwise ESTALE.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

int openRegularFile(const char* path, int flags) noexcept {
    const int handle = ::open(path, O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
    if (handle < 0) return -1;
    const int fd = reopenRegularFile(handle, flags);
    // Saved before close so that close cannot overwrite the reopen's errno.
    const int error = errno;
    ::close(handle);
    errno = error;
    return fd;
}

}  // namespace corvane
