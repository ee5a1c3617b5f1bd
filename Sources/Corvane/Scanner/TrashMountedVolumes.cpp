/*
 * Lists this process's mounts for the trash inventory. parseMountInfo turns mountinfo text into
 * volume records, and mountedVolumes reads /proc/self/mountinfo and parses it. For local volumes,
 * mountedVolumes resolves each /dev source to its real device path and looks that path up in maps
 * built from the by-label and by-uuid link folders, filling in labels and UUIDs.
 * isTrashFileSystemType filters file-system types separately, against a fixed list of exact names.
 */
#include "Corvane/Scanner/TrashMountedVolumes.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "Corvane/Platform/MountTable.h"

namespace corvane {

namespace {

// realpath allocates the result when given nullptr, and the unique_ptr frees it. Returns nullopt
// when the path cannot be resolved.
std::optional<std::string> resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

}  // namespace

bool isTrashFileSystemType(std::string_view type) noexcept {
    static constexpr std::array<std::string_view, 14> accepted = {
        "apfs",  "hfs",  "hfsplus", "msdos", "vfat",  "exfat", "ntfs",
        "ntfs3", "fuseblk", "ext2", "ext3",  "ext4",  "xfs",   "btrfs"};
    // A linear, case-sensitive exact match, so "EXT4" or "ext4 " is rejected.
    for (const auto& name : accepted) {
        if (name == type) return true;
    }
    return false;
}

std::vector<TrashMountedVolume> parseMountInfo(std::string_view text) {
    std::vector<TrashMountedVolume> volumes;
    for (MountTableEntry& entry : parseMountTable(text)) {
        TrashMountedVolume volume;
        volume.path = std::move(entry.path);
        volume.fileSystemType = std::move(entry.fileSystemType);
        volume.source = std::move(entry.source);
        // A volume is read-only when "ro" appears in either the per-mount options or the
        // superblock options. Here isReadOnly is always set to true or false, never left empty.
        volume.isReadOnly = hasMountOption(entry.mountOptions, "ro") || hasMountOption(entry.superOptions, "ro");
        // This is a prefix test: "/dev/sdb1" is local, while "tmpfs" and "//server/share" are not.
        volume.isLocal = volume.source.rfind("/dev/", 0) == 0;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::vector<TrashMountedVolume> mountedVolumes() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    auto volumes = parseMountInfo(text.str());
    // Both maps are keyed by the resolved device path, so each lookup below must use the realpath
    // of the source, not the source as written.
    const auto labels = deviceLinks("/dev/disk/by-label", true);
    const auto uuids = deviceLinks("/dev/disk/by-uuid", false);
    for (auto& volume : volumes) {
        // Only local sources name a device node that can resolve to a key in these maps.
        if (!volume.isLocal) continue;
        const auto device = resolved(volume.source);
        if (!device) continue;
        if (const auto label = labels.find(*device); label != labels.end()) volume.name = label->second;
        if (const auto uuid = uuids.find(*device); uuid != uuids.end()) volume.uuid = uuid->second;
    }
    return volumes;
}

}  // namespace corvane
