#pragma once
// One mounted external volume, as the device status snapshot carries it. The external-volume
// engine (reading and ejection) fills and reads its fields; the snapshot only holds the list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct DeviceExternalVolume {
    struct MountIdentity {
        std::string path;    // mount point
        std::string source;  // mounted device or source
        std::vector<std::int32_t> fileSystemID;

        bool operator==(const MountIdentity&) const = default;
    };
    struct Identity {
        MountIdentity mount;
        std::optional<std::string> uuid;

        bool operator==(const Identity&) const = default;
    };

    std::string name;
    Identity id;

    bool operator==(const DeviceExternalVolume&) const = default;
};

}  // namespace corvane
