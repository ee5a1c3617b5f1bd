#pragma once
// One mounted file system as the kernel reports it, and one mounted external volume, as the
// device status snapshot carries them and the ejection works on them. The readers (read,
// mounted, isStillExternal) are defined with the external-volume engine
// (Device/DeviceExternalVolumes.cpp); the values themselves are plain records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct DeviceVolumeMount {
    std::string path;    // mount point (host path; the Mac root's spelling inside one)
    std::string source;  // mounted-from name: the device path of a local disk ("/dev/sdb1")
    std::array<std::int32_t, 2> fileSystemID{};  // the two words of the file-system identifier

    // The mount of the file system that holds `path`; nullopt when it cannot be read.
    static std::optional<DeviceVolumeMount> read(const std::string& path);

    bool operator==(const DeviceVolumeMount&) const = default;
};

struct DeviceExternalVolume {
    // What makes a volume the same volume (the name is no part of it).
    struct ID {
        DeviceVolumeMount mount;
        std::optional<std::string> uuid;

        bool operator==(const ID&) const = default;
    };

    std::string name;
    ID id;

    // The mounted external volumes (removable, or stated not internal), sorted by name in the
    // Finder's order, then by mount path. A volume whose details cannot be read is left out;
    // a list of mounts that cannot be read throws (corvane::Error with the system's reason).
    static std::vector<DeviceExternalVolume> mounted();
    // True when mounted() still lists a volume with this one's `id`; throws as mounted() does.
    bool isStillExternal() const;

    bool operator==(const DeviceExternalVolume&) const = default;
};

}  // namespace corvane
