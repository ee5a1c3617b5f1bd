#include "Corvane/Scanner/FullDiskAccessStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/RegularFile.h"

namespace corvane {

FullDiskAccessStatus FullDiskAccessStatus::detect() { return detect(MacRoot::current().home()); }

FullDiskAccessStatus FullDiskAccessStatus::detect(const std::string& home) {
    const std::string path = home + "/" + kDatabasePath;
    // Opened only as the regular file it is: a FIFO or device planted under that name (or reached
    // through a folder link) is never opened.
    const int fd = openRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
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
