#pragma once
// udisks2 on the system bus: the block devices and drives it manages, and the steps of an
// ejection (unmount a file system, power off or eject a drive, detach a loop device). What the
// external-volume stand-ins need of it: the host's `diskutil list` and the workspace's
// unmount-and-eject. No Qt; one Bus per use (see SdBus.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/DBus/SdBus.h"

namespace corvane::udisks {

inline constexpr const char* kService = "org.freedesktop.UDisks2";

struct BlockDevice {
    std::string objectPath;
    std::string device;           // "/dev/sdb1"
    std::string drive;            // the drive's object path, "/" when none
    std::uint64_t size = 0;
    std::string label;            // IdLabel
    std::string uuid;             // IdUUID
    std::string fileSystemType;   // IdType ("ext4", "vfat" …)
    bool hintIgnore = false;
    bool hintSystem = false;
    bool isFileSystem = false;    // has the Filesystem interface
    std::vector<std::string> mountPoints;
    std::optional<std::string> partitionTable;  // the table's object path, for a partition
    std::string partitionType;    // Partition.Type ("0x83", a GPT type GUID …)
    std::optional<std::string> tableType;       // "gpt", "dos", for a partition table
    bool isLoop = false;
    std::string backingFile;      // of a loop device
};

struct Drive {
    std::string objectPath;
    std::string model;
    std::string vendor;
    std::string connectionBus;    // "usb", "sdio", "" …
    bool removable = false;
    bool ejectable = false;
    bool canPowerOff = false;
    std::uint64_t size = 0;
};

struct Snapshot {
    std::vector<BlockDevice> blocks;      // by object path
    std::map<std::string, Drive> drives;  // by object path
};

// Every block device and drive udisks2 reports; nullopt when it cannot be asked.
std::optional<Snapshot> read(dbus::Bus& bus);

// The steps of an ejection; a failed call's reply carries udisks2's error. Each may ask the
// user through polkit.
dbus::Reply unmount(dbus::Bus& bus, const std::string& blockPath);
dbus::Reply powerOff(dbus::Bus& bus, const std::string& drivePath);
dbus::Reply eject(dbus::Bus& bus, const std::string& drivePath);
dbus::Reply deleteLoop(dbus::Bus& bus, const std::string& blockPath);

}  // namespace corvane::udisks
