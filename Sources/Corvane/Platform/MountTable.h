#pragma once
// The kernel's mount table (/proc/self/mountinfo) and the /dev/disk/by-* links that name block
// devices: what the trash inventory and the external-volume readings list mounts from.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct MountTableEntry {
    std::string path;            // mount point, octal escapes ("\040") undone
    std::string fileSystemType;  // "ext4", "vfat" …
    std::string source;          // "/dev/sdb1", "tmpfs" …
    unsigned major = 0;          // the device number st_dev of files on the mount has
    unsigned minor = 0;
    std::string mountOptions;    // per-mount options ("rw,nosuid")
    std::string superOptions;    // per-file-system options
    std::uint64_t id = 0;        // the mount's id (statx's stx_mnt_id, fdinfo's mnt_id)

    bool operator==(const MountTableEntry&) const = default;
};

// Parses mountinfo text, in mount order; malformed lines are skipped.
std::vector<MountTableEntry> parseMountTable(std::string_view text);
// The mounts of this process (or of the mountinfo file given); empty when it cannot be read.
std::vector<MountTableEntry> readMountTable(const std::string& mountInfoPath = "/proc/self/mountinfo");
// The same for a reading whose reader must tell "none" from "not read": throws Error::posix
// with the system's error number when the file cannot be opened or read, and ENODATA for a
// table that names no mount at all (every system mounts "/").
std::vector<MountTableEntry> readMountTableOrThrow(const std::string& mountInfoPath = "/proc/self/mountinfo");

// Whether a comma-separated option list holds `option`.
bool hasMountOption(std::string_view options, std::string_view option);

// The links of one /dev/disk/by-* folder as resolved device path -> link name; `hexEscaped`
// undoes udev's "\xHH" escapes (by-label).
std::map<std::string, std::string> deviceLinks(const std::string& folder, bool hexEscaped);

}  // namespace corvane
