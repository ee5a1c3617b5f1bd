#include "Corvane/Scanner/FullDiskAccessStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"

namespace corvane {

FullDiskAccessStatus FullDiskAccessStatus::detect() { return detect(MacRoot::current().home()); }

FullDiskAccessStatus FullDiskAccessStatus::detect(const std::string& home) {
    const std::string path = home + "/" + kDatabasePath;
    // O_NONBLOCK as well: a FIFO planted under that name must not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return granted;
    }
    return errno == EPERM || errno == EACCES ? denied : unknown;
}

std::string_view toString(FullDiskAccessStatus status) noexcept {
    switch (status) {
        case FullDiskAccessStatus::checking: return "checking";
        case FullDiskAccessStatus::granted: return "granted";
        case FullDiskAccessStatus::denied: return "denied";
        case FullDiskAccessStatus::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace corvane
