// Mounted external volumes: the listing rules over a mount source, the host's source (mount
// table, sysfs, udev's device links, stat/statfs) and the Mac root's stand-in source.
//
// Invariant: a volume is listed only with a mount read for its own path, so its identity
// (mount point, source, file-system identifier, UUID) is what the kernel reports now; a volume
// unplugged and another mounted at the same point compare unequal (isStillExternal).

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "Corvane/Device/DeviceStandIns.h"
#include "Corvane/Device/VolumeMountSource.h"
#include "Corvane/Platform/MountTable.h"
#include "Corvane/Platform/SmallFiles.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

constexpr std::size_t kMaximumMountNameBytes = 1024;

// As the kernel's fixed-size name fields: up to the first NUL, at most 1024 bytes, repaired.
std::string mountName(std::string_view text) {
    // The cut at NUL comes first; the 1024 cap counts bytes and is applied before repairedUTF8.
    text = text.substr(0, text.find('\0'));
    if (text.size() > kMaximumMountNameBytes) text = text.substr(0, kMaximumMountNameBytes);
    return repairedUTF8(text);
}

std::optional<std::string> realPathOf(const std::string& path) {
    // realpath allocates the result itself, and unique_ptr frees it. Any failure, such as a
    // missing path, gives nullopt.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Trailing slashes are trimmed while "/" is kept. "/media/usb/" gives "usb", "sdb1" stays "sdb1",
// and "/" gives an empty string.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "/" holds every absolute path. "/media" holds "/media" and "/media/x" but not "/media2".
bool holds(const std::string& folder, const std::string& path) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::optional<std::array<std::int32_t, 2>> fileSystemIdentifier(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
    std::array<std::int32_t, 2> words{};
    // The opaque f_fsid is copied raw as two 32-bit words; the assert fails the build if their
    // sizes ever differ.
    static_assert(sizeof info.f_fsid == sizeof words);
    std::memcpy(words.data(), &info.f_fsid, sizeof words);
    return words;
}

std::optional<std::int64_t> readSmallInteger(const std::string& path) {
    const auto line = smallfiles::firstLine(path);
    std::int64_t value = 0;
    // Any unreadable file or unparsable first line gives nullopt.
    if (!line || std::from_chars(line->data(), line->data() + line->size(), value).ec != std::errc()) return std::nullopt;
    return value;
}

Presence presence(const std::string& path) {
    struct stat info {};
    // lstat does not follow a final link, so a dangling link still counts as there. Other failures
    // keep errno, which lets describeBlockDevice tell unknown apart from absent.
    if (::lstat(path.c_str(), &info) == 0) return Presence::there();
    return Presence::ofFailure(errno);
}

// Device links by the device's name ("sdb1", "dm-0"), so that a fixture tree's links and the
// mount table's device paths meet.
std::map<std::string, std::string> linksByDeviceName(const std::string& folder, bool hexEscaped) {
    std::map<std::string, std::string> links;
    // Keys are the device's last path component. With duplicates, emplace keeps the first name
    // seen.
    for (const auto& [device, name] : deviceLinks(folder, hexEscaped)) links.emplace(lastComponent(device), name);
    return links;
}

class HostVolumeMountSource final : public VolumeMountSource {
public:
    explicit HostVolumeMountSource(HostVolumeFolders folders) : folders_(std::move(folders)) {}

    std::vector<MountedVolumeRecord> mountedVolumes() const override {
        const auto labels = linksByDeviceName(folders_.diskByLabel, true);
        const auto uuids = linksByDeviceName(folders_.diskByUUID, false);
        std::vector<MountedVolumeRecord> records;
        // An unreadable mount table throws instead of yielding an empty list.
        for (const MountTableEntry& entry : readMountTableOrThrow(folders_.mountInfo)) {
            if (!entry.source.starts_with("/dev/")) continue;  // not a disk: proc, tmpfs, overlays …
            MountedVolumeRecord record;
            record.path = mountName(entry.path);
            // Resolving the source lets "/dev/mapper/x" match the "dm-0" key of the link maps. An
            // unresolvable source is used as written.
            const std::string device = lastComponent(realPathOf(entry.source).value_or(entry.source));
            if (const auto label = labels.find(device); label != labels.end()) record.name = label->second;
            if (const auto uuid = uuids.find(device); uuid != uuids.end()) record.uuid = uuid->second;
            describeBlockDevice(entry, record);
            // A later mount on the same point hides the earlier one.
            std::erase_if(records, [&](const MountedVolumeRecord& earlier) { return earlier.path == record.path; });
            records.push_back(std::move(record));
        }
        return records;
    }

    std::optional<DeviceVolumeMount> mountOf(const std::string& path) const override {
        struct stat info {};
        // st_dev from stat is what lets mountHolding prefer the mount of the file's own device.
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        const auto real = realPathOf(path);
        const auto words = fileSystemIdentifier(path);
        // Both the canonical path and the file-system identifier are required; lacking either,
        // there is no mount.
        if (!real || !words) return std::nullopt;
        const auto entry = mountHolding(readMountTable(folders_.mountInfo), *real, major(info.st_dev), minor(info.st_dev));
        if (!entry) return std::nullopt;
        return DeviceVolumeMount{mountName(entry->path), mountName(entry->source), *words};
    }

private:
    // Removable media and the transport of the mount's block device: /sys/dev/block/MAJ:MIN
    // leads to the partition, whose parent folder is the whole disk; a disk on a USB or
    // Thunderbolt bus is not internal.
    void describeBlockDevice(const MountTableEntry& entry, MountedVolumeRecord& record) const {
        // Example: major 8, minor 17 gives "<sysDevBlock>/8:17", which resolves to a partition
        // folder such as ".../sdb/sdb1".
        const std::string link = folders_.sysDevBlock + "/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor);
        const auto folder = realPathOf(link);
        if (!folder) return;
        std::string disk = *folder;
        const Presence partition = presence(*folder + "/partition");
        // For a partition, the parent folder is the whole disk, since removable is read there.
        if (partition.isThere()) disk = folder->substr(0, folder->rfind('/'));
        // Which disk holds it is not known: whether it is removable is not known either.
        if (const auto removable = partition.isUnknown() ? std::nullopt : readSmallInteger(disk + "/removable")) {
            record.isRemovable = *removable == 1;
        }
        // This is a substring test on the resolved sysfs path. isInternal is set whenever that
        // path resolves.
        const bool externalBus = folder->find("/usb") != std::string::npos ||
                                 folder->find("thunderbolt") != std::string::npos;
        record.isInternal = !externalBus;
    }

    HostVolumeFolders folders_;
};

class StandInVolumeMountSource final : public VolumeMountSource {
public:
    explicit StandInVolumeMountSource(MacRoot root) : root_(std::move(root)) {}

    std::vector<MountedVolumeRecord> mountedVolumes() const override {
        const DeviceStandInState state = readDeviceStandInState(root_);
        // No list read is no list: the screens say so instead of showing no volume.
        if (state.unreadError) throw Error::posix(*state.unreadError);
        std::vector<MountedVolumeRecord> records;
        // The root folder itself is listed first as the startup volume, under kStartupName.
        records.push_back({root_.folder(), std::string(kStartupName), true, false, std::nullopt, true});
        for (const DeviceStandInVolume& volume : state.volumes) {
            records.push_back({root_.path(volume.path), volume.name, volume.isInternal, volume.isRemovable, volume.uuid, true});
        }
        return records;
    }

    std::optional<DeviceVolumeMount> mountOf(const std::string& path) const override {
        // Paths outside the root have no mount here.
        const auto macPath = root_.macPath(path);
        if (!macPath) return std::nullopt;
        const DeviceStandInState state = readDeviceStandInState(root_);
        const DeviceStandInVolume* best = nullptr;
        for (const DeviceStandInVolume& volume : state.volumes) {
            if (holds(volume.path, *macPath) && (best == nullptr || volume.path.size() > best->path.size())) best = &volume;
        }
        if (best != nullptr) return DeviceVolumeMount{root_.path(best->path), best->source, best->fileSystemID};
        const auto words = fileSystemIdentifier(root_.folder());
        if (!words) return std::nullopt;
        return DeviceVolumeMount{root_.folder(), std::string(), *words};
    }

private:
    static constexpr std::string_view kStartupName = "Macintosh HD";
    MacRoot root_;
};

}  // namespace

// The mount holding path is chosen, preferring mounts of the given device. Among candidates, the
// deepest wins, and the later one on a tie. Example: "/" and "/media/usb" both hold
// "/media/usb/x", and "/media/usb" matches st_dev, so it is chosen. With no device match, the
// deepest holder is returned.
std::optional<MountTableEntry> mountHolding(const std::vector<MountTableEntry>& entries, const std::string& path,
                                            unsigned majorNumber, unsigned minorNumber) {
    const MountTableEntry* sameDevice = nullptr;
    const MountTableEntry* anyDevice = nullptr;
    for (const MountTableEntry& entry : entries) {
        if (!holds(entry.path, path)) continue;
        // ">=": of two mounts on one point the later is the one in effect.
        if (anyDevice == nullptr || entry.path.size() >= anyDevice->path.size()) anyDevice = &entry;
        if (entry.major == majorNumber && entry.minor == minorNumber &&
            (sameDevice == nullptr || entry.path.size() >= sameDevice->path.size())) {
            sameDevice = &entry;
        }
    }
    if (sameDevice != nullptr) return *sameDevice;
    if (anyDevice != nullptr) return *anyDevice;
    return std::nullopt;
}

std::shared_ptr<const VolumeMountSource> makeHostVolumeMountSource(HostVolumeFolders folders) {
    return std::make_shared<HostVolumeMountSource>(std::move(folders));
}

std::shared_ptr<const VolumeMountSource> makeStandInVolumeMountSource(const MacRoot& root) {
    return std::make_shared<StandInVolumeMountSource>(root);
}

std::shared_ptr<const VolumeMountSource> standardVolumeMountSource() {
    const MacRoot root = MacRoot::current();
    // The source is chosen from MacRoot::current at each call.
    return root.isHost() ? makeHostVolumeMountSource() : makeStandInVolumeMountSource(root);
}

std::vector<DeviceExternalVolume> externalVolumes(const VolumeMountSource& source, const MacRoot& root) {
    std::vector<DeviceExternalVolume> volumes;
    const auto macSpelling = [&root](const std::string& path) { return root.macPath(path).value_or(path); };
    for (const MountedVolumeRecord& record : source.mountedVolumes()) {
        // The startup volume "/" and records whose resources cannot be read are never listed.
        if (macSpelling(record.path) == "/" || !record.resourcesReadable) continue;
        // An unknown removable or internal state does not make a volume external; only a known
        // true or a known false does.
        const bool external = record.isRemovable == true || record.isInternal == false;
        if (!external) continue;
        const auto mount = source.mountOf(record.path);
        // A record whose path no longer resolves to a mount is dropped, which keeps the invariant
        // that each volume has a mount read now.
        if (!mount) continue;
        const std::string mountPath = macSpelling(mount->path);
        // A record that resolves to the startup volume or to a system volume is dropped, even when
        // it was flagged external.
        if (mountPath == "/" || mountPath.starts_with("/System/Volumes/")) continue;
        // Without a label, the name is the mount path's last component.
        volumes.push_back({record.name.value_or(lastComponent(record.path)), {*mount, record.uuid}});
    }
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::standard);
    // Names are sorted by the locale collator, and ties fall back to the mount path, so the order
    // is stable across calls.
    std::stable_sort(volumes.begin(), volumes.end(), [&collator](const DeviceExternalVolume& a, const DeviceExternalVolume& b) {
        const int order = collator.compare(a.name, b.name);
        if (order != 0) return order < 0;
        return a.id.mount.path < b.id.mount.path;
    });
    return volumes;
}

std::optional<DeviceVolumeMount> DeviceVolumeMount::read(const std::string& path) {
    // A new source is built from the current root on each call.
    return standardVolumeMountSource()->mountOf(path);
}

std::vector<DeviceExternalVolume> DeviceExternalVolume::mounted() {
    return externalVolumes(*standardVolumeMountSource(), MacRoot::current());
}

bool DeviceExternalVolume::isStillExternal() const {
    const auto volumes = mounted();
    // The full id, meaning the mount point, source, file-system identifier and UUID, must still
    // match. A different volume mounted at the same point is not this one.
    return std::any_of(volumes.begin(), volumes.end(), [this](const DeviceExternalVolume& volume) { return volume.id == id; });
}

}  // namespace corvane
