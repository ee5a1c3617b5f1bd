#include "Corvane/Files/CloudLocalCopyEviction.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

namespace corvane {

namespace {

struct CloudEvictionRefused {};

// The components of `path` below the root's folder; nullopt when it does not lie strictly inside.
std::optional<std::vector<std::string>> componentsInsideMacRoot(const std::string& path, const MacRoot& root) {
    const std::string folder = root.folder();
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/') {
        return std::nullopt;
    }
    std::vector<std::string> components;
    std::size_t start = folder.size() + 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        components.push_back(component);
        start = end + 1;
    }
    return components;
}

bool isEvictableCloudState(const CloudUbiquityState& state) {
    return state.downloadStatus() == CloudScanDownloadStatus::current && state.uploaded == true &&
           state.uploading == false && state.downloading == false && state.conflicts == false &&
           state.dataless != true;
}

}  // namespace

Error CloudLocalCopyEviction::refusal() { return Error::cocoa(refusedCode); }

void CloudLocalCopyEviction::evict(const std::string& path, const MacRoot& root, const CloudUbiquityProvider& ubiquity,
                                   const std::function<bool()>& scanStillComplete) {
    fsx::FD file;
    struct stat opened {};
    CloudUbiquityState live;
    try {
        // The path: standardised already, strictly inside a Mac root, reached without a link.
        if (root.isHost() || PathUtilities::standardizedPath(path) != path) throw CloudEvictionRefused{};
        const auto components = componentsInsideMacRoot(path, root);
        const auto realFolder = PathUtilities::realPath(root.folder());
        if (!components || !realFolder) throw CloudEvictionRefused{};
        fsx::FD folder = fsx::openPath(*realFolder, fsx::Access::search);
        for (std::size_t i = 0; i + 1 < components->size(); ++i) {
            folder = fsx::openDirectoryAt(folder.get(), (*components)[i], fsx::Access::search);
        }
        const std::string& name = components->back();

        // The local entry: a regular file (a folder has no single local copy to free), no link,
        // not dataless.
        const fsx::Stat checked = fsx::statAt(folder.get(), name);
        if (!checked.isRegular() || (checked.flags & MacFileFlag::SF_DATALESS) != 0) throw CloudEvictionRefused{};
        const int fd = ::openat(folder.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw CloudEvictionRefused{};
        file = fsx::FD(fd);
        if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            static_cast<std::uint64_t>(opened.st_dev) != checked.device ||
            static_cast<std::uint64_t>(opened.st_ino) != checked.inode) {
            throw CloudEvictionRefused{};
        }

        // The live state, read from the open file: still current, uploaded, idle and conflict-free.
        const auto state = ubiquity.stateOfDescriptor(file.get(), path);
        if (!state || !isEvictableCloudState(*state) || !scanStillComplete()) throw CloudEvictionRefused{};
        live = *state;
    } catch (const CloudEvictionRefused&) {
        throw refusal();
    } catch (const std::exception&) {
        // A walk, status or state read that failed: the file is not as it must be.
        throw refusal();
    }

    CloudUbiquityState evicted = live;
    evicted.status = std::string(CloudUbiquityState::statusNotDownloaded);
    evicted.dataless = true;
    try {
        ubiquity.writeState(file.get(), path, evicted);
    } catch (const std::system_error& error) {
        throw Error::posix(error.code().value());
    }
    if (opened.st_size > 0 &&
        ::fallocate(file.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, opened.st_size) != 0) {
        const int error = errno;
        try {
            ubiquity.writeState(file.get(), path, live);
        } catch (const std::system_error&) {
            // The bytes are all still there; a state that claims otherwise loses nothing.
        }
        throw Error::posix(error);
    }
}

FileFlags::Overlay CloudLocalCopyEviction::datalessFlagOverlay(std::shared_ptr<const CloudUbiquityProvider> ubiquity) {
    if (!ubiquity) ubiquity = std::make_shared<ExtendedAttributeCloudUbiquity>();
    return [ubiquity](std::uint64_t, std::uint64_t, const std::string& path) -> std::uint32_t {
        try {
            const auto state = ubiquity->stateAt(path);
            return state && state->dataless == true ? MacFileFlag::SF_DATALESS : 0u;
        } catch (const std::exception&) {
            return 0u;
        }
    };
}

}  // namespace corvane
