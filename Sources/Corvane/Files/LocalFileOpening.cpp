#include "Corvane/Files/LocalFileOpening.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Shared/RegularFile.h"

namespace corvane::LocalFileOpening {

namespace {

// A handle only: the file is opened for real once it is seen to be a regular one.
constexpr int kLocalFileOpenFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

int openLocalFileBeneathRoot(const std::string& path, const MacRoot& root) {
    const std::string folder = PersonalPaths::standardized(root.folder());
    if (!PersonalPaths::isWithin(path, folder) || path == folder) {
        errno = EPERM;
        return -1;
    }
    const int rootFD = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFD < 0) return -1;
    const fsx::FD rootDescriptor(rootFD);
    const std::string relative = path.substr(folder == "/" ? 1 : folder.size() + 1);
    open_how how{};
    how.flags = kLocalFileOpenFlags;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    const long fd = kernel::openat2(rootDescriptor.get(), relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    // A kernel or sandbox without openat2: the walk of our own, which resolves the same way
    // (links inside the root, nothing above it, the last component never followed).
    try {
        return inroot::openInFolder(rootDescriptor.get(), relative, kLocalFileOpenFlags).release();
    } catch (const fsx::SystemError& error) {
        errno = error.errnoValue();
        return -1;
    }
}

}  // namespace

std::optional<OpenedFile> openRegularFile(const std::string& path, const MacRoot& root, int* error) {
    const auto failed = [error](int value) -> std::optional<OpenedFile> {
        if (error != nullptr) *error = value;
        return std::nullopt;
    };
    if (error != nullptr) *error = 0;
    if (path.empty() || path.front() != '/') return failed(EINVAL);
    const std::string standardized = PersonalPaths::standardized(path);
    int fd = -1;
    do {
        fd = root.isHost() ? ::open(standardized.c_str(), kLocalFileOpenFlags)
                           : openLocalFileBeneathRoot(standardized, root);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(errno);
    const fsx::FD handle(fd);
    // A FIFO or a device is never opened: its opening could block or act.
    OpenedFile opened{fsx::FD(reopenRegularFile(handle.get(), O_RDONLY)), {}};
    if (!opened.descriptor) {
        const int reopenError = errno;
        // No regular file (a link, a folder, a FIFO, a device): nothing to read, nothing missed.
        const bool noRegularFile = reopenError == ELOOP || reopenError == EISDIR || reopenError == ENXIO;
        return failed(noRegularFile ? 0 : reopenError);
    }
    if (::fstat(opened.descriptor.get(), &opened.status) != 0) return failed(errno);
    if (!S_ISREG(opened.status.st_mode)) return failed(0);
    return opened;
}

}  // namespace corvane::LocalFileOpening
