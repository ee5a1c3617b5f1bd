#include "Corvane/Files/LocalFileOpening.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Corvane/Files/PersonalPaths.h"

namespace corvane::LocalFileOpening {

namespace {

constexpr int kLocalFileOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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
    return static_cast<int>(::syscall(SYS_openat2, rootDescriptor.get(), relative.c_str(), &how, sizeof how));
}

}  // namespace

std::optional<OpenedFile> openRegularFile(const std::string& path, const MacRoot& root) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    const std::string standardized = PersonalPaths::standardized(path);
    int fd = -1;
    do {
        fd = root.isHost() ? ::open(standardized.c_str(), kLocalFileOpenFlags)
                           : openLocalFileBeneathRoot(standardized, root);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    OpenedFile opened{fsx::FD(fd), {}};
    if (::fstat(opened.descriptor.get(), &opened.status) != 0 || !S_ISREG(opened.status.st_mode)) return std::nullopt;
    // Reads block as usual; O_NONBLOCK only kept the open from waiting on a FIFO. It is the only
    // flag of the open that a descriptor can change, so clearing them all clears just it.
    if (::fcntl(opened.descriptor.get(), F_SETFL, 0) != 0) return std::nullopt;
    return opened;
}

}  // namespace corvane::LocalFileOpening
