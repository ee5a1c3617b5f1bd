#pragma once
// The mounted volumes the trash inventory looks at, read on Linux from /proc/self/mountinfo (in
// place of the file manager's mounted-volume list), with names and UUIDs from the
// /dev/disk/by-label and /dev/disk/by-uuid links of their devices.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TrashMountedVolume {
    std::string path;            // mount point
    std::string fileSystemType;  // as Linux names it ("ext4", "vfat" …)
    std::string source;          // mount source ("/dev/sdb1", "tmpfs" …)
    std::optional<std::string> name;  // file-system label
    std::optional<std::string> uuid;
    bool isLocal = false;        // backed by a local block device
    bool isBrowsable = true;     // Linux has no hidden volumes
    std::optional<bool> isReadOnly;

    bool operator==(const TrashMountedVolume&) const = default;
};

// Parses mountinfo text (octal escapes such as "\040" undone), in mount order. Labels and
// UUIDs are not filled in. Malformed lines are skipped.
std::vector<TrashMountedVolume> parseMountInfo(std::string_view text);
// The mounts of this process, with labels and UUIDs; empty when mountinfo cannot be read.
std::vector<TrashMountedVolume> mountedVolumes();

// Whether a file-system type may hold a user's trash folder: the Mac's apfs, hfs, msdos, exfat
// and ntfs under their Linux names, and Linux's own local file systems standing in for apfs.
bool isTrashFileSystemType(std::string_view type) noexcept;

}  // namespace corvane
