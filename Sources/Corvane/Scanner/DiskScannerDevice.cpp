// The device readings of the scanner. So far the startup volume's snapshot: statvfs of the
// volume that holds the Mac root's "/", with the volume's name where one exists. It never fails;
// what cannot be read takes the fixed fallbacks ("Macintosh HD", total 1, available 0).

#include <limits>
#include <sys/statvfs.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/TrashMountedVolumes.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

std::int64_t bytesOf(unsigned long long blocks, unsigned long long blockSize) {
    constexpr auto kMaximum = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (blocks > kMaximum || blockSize > kMaximum) return std::numeric_limits<std::int64_t>::max();
    return saturatingMultiply(static_cast<std::int64_t>(blocks), static_cast<std::int64_t>(blockSize));
}

bool isWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The label of the innermost mount holding `path` (a later mount on the same point wins).
std::optional<std::string> volumeLabel(const std::string& path) {
    std::optional<std::string> label;
    std::size_t depth = 0;
    bool found = false;
    for (const TrashMountedVolume& volume : mountedVolumes()) {
        if (!isWithin(path, volume.path)) continue;
        if (found && volume.path.size() < depth) continue;
        found = true;
        depth = volume.path.size();
        label = volume.name;
    }
    if (label && label->empty()) return std::nullopt;
    return label;
}

}  // namespace

DiskSnapshot DiskScanner::diskSnapshot() {
    const auto slot = beginOperation({});
    return diskSnapshot(MacRoot::current());
}

DiskSnapshot DiskScanner::diskSnapshot(const MacRoot& root) {
    const std::string folder = PathUtilities::realPath(root.folder()).value_or(root.folder());
    DiskSnapshot snapshot = volumeSnapshot(folder, MacRoot()).value_or(DiskSnapshot{kStartupVolumeName, 1, 0});
    if (snapshot.total < 1) snapshot.total = 1;  // a capacity the platform did not report
    if (!root.isHost()) snapshot.volumeName = kStartupVolumeName;
    return snapshot;
}

std::optional<DiskSnapshot> DiskScanner::volumeSnapshot(const std::string& path, const MacRoot& root) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    DiskSnapshot snapshot;
    const unsigned long long blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    snapshot.total = bytesOf(volume.f_blocks, blockSize);
    snapshot.available = bytesOf(volume.f_bavail, blockSize);
    if (root.isHost()) {
        snapshot.volumeName = volumeLabel(path).value_or(kStartupVolumeName);
        return snapshot;
    }
    // Inside a Mac root: a folder below /Volumes/<name> is on the volume <name>.
    snapshot.volumeName = kStartupVolumeName;
    const std::optional<std::string> macPath = root.macPath(path);
    if (macPath && macPath->starts_with("/Volumes/")) {
        const std::string rest = macPath->substr(9);
        const std::string name = rest.substr(0, rest.find('/'));
        if (!name.empty()) snapshot.volumeName = name;
    }
    return snapshot;
}

}  // namespace corvane
