#pragma once
// Where the external-volume listing reads the mounted volumes: on a Mac the file manager's
// mounted-volume list with its resource values, and statfs for the mount of a path. Here:
//   - the host: the kernel's mount table (block-device mounts), /sys for removable media and
//     the transport (USB and Thunderbolt disks are not internal), /dev/disk/by-label and
//     by-uuid for names and UUIDs, stat and statfs for the mount of a path and its identifier;
//   - a Mac root: its stand-in file's volumes (DeviceStandIns.h); paths not on one of them are
//     on the Mac's startup volume;
//   - a fake (tests).
// Paths are host paths (inside a Mac root, below its folder). Immutable; any thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/MountTable.h"
#include "Corvane/Shared/DeviceExternalVolume.h"

namespace corvane {

// One entry of the mounted-volume list with the resource values the listing asks for; a value
// the system does not state is none.
struct MountedVolumeRecord {
    std::string path;
    std::optional<std::string> name;
    std::optional<bool> isInternal;
    std::optional<bool> isRemovable;
    std::optional<std::string> uuid;
    bool resourcesReadable = true;  // false: reading its resource values failed

    bool operator==(const MountedVolumeRecord&) const = default;
};

class VolumeMountSource {
public:
    virtual ~VolumeMountSource() = default;
    // The visible mounted volumes, in the system's order. Throws (corvane::Error, with the
    // system's reason) when the list itself cannot be read: no list is not an empty one.
    virtual std::vector<MountedVolumeRecord> mountedVolumes() const = 0;
    // The mount of the file system holding `path`; nullopt when it cannot be read.
    virtual std::optional<DeviceVolumeMount> mountOf(const std::string& path) const = 0;
};

// The host's mounts; the folders are injectable for fixture trees.
struct HostVolumeFolders {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysDevBlock = "/sys/dev/block";
    std::string diskByLabel = "/dev/disk/by-label";
    std::string diskByUUID = "/dev/disk/by-uuid";
};
std::shared_ptr<const VolumeMountSource> makeHostVolumeMountSource(HostVolumeFolders folders = {});
std::shared_ptr<const VolumeMountSource> makeStandInVolumeMountSource(const MacRoot& root);
// The current Mac root's source (its stand-in file), or the host's.
std::shared_ptr<const VolumeMountSource> standardVolumeMountSource();

// The rules of the listing over any source: not "/", readable, removable or stated not
// internal, with a readable mount that is neither the Mac's "/" nor below /System/Volumes/;
// named by the volume name or the last path component; sorted by name in the Finder's order,
// then by mount path. Throws what the source's list throws.
std::vector<DeviceExternalVolume> externalVolumes(const VolumeMountSource& source, const MacRoot& root);

// The mount of `path` among `entries` (a mount table), as the kernel's statfs would give it:
// the longest mount point holding the path whose device is `device`, else the longest mount
// point holding it. nullopt when none holds it.
std::optional<MountTableEntry> mountHolding(const std::vector<MountTableEntry>& entries, const std::string& path,
                                            unsigned major, unsigned minor);

}  // namespace corvane
