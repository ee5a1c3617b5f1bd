/*
 * Reads a diskutil-style property list into two maps and answers which mount points share physical
 * disks with a given set. parse first rejects the whole input unless AllDisksAndPartitions is an
 * array made only of dictionaries. For each top-level disk, it then records the whole disks behind
 * its APFS physical stores, using wholeName to strip slice suffixes. It also records every
 * absolute mount point found on the disk, its partitions or its APFS volumes. mounts joins the two
 * maps: mount point, then its top-level disk, then that disk's physical wholes, then the
 * intersection with the requested set.
 */
#include "Corvane/Device/DeviceDiskTopology.h"

#include <algorithm>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

// True only for a non-empty run of ASCII digits.
bool isDigitRun(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The dictionaries of an array member; empty when it is absent or of another type.
std::vector<const PlistValue*> dictionariesOf(const PlistValue& entry, const std::string& key) {
    // Array items that are not dictionaries are dropped silently rather than failing the parse.
    std::vector<const PlistValue*> items;
    const PlistValue* member = entry.find(key);
    if (member == nullptr || member->array() == nullptr) return items;
    for (const PlistValue& item : *member->array()) {
        if (item.dictionary() != nullptr) items.push_back(&item);
    }
    return items;
}

}  // namespace

// Example "/dev/disk4s1s2": rest is "4s1s2" and the digit run ends at 1. The loop consumes "s1"
// and then "s2", giving "disk4". "/dev/disk", "/dev/disk4x" and "/dev/disk4s" each give nullopt.
std::optional<std::string> DeviceDiskTopology::wholeName(std::string_view devicePath) {
    constexpr std::string_view kPrefix = "/dev/disk";
    if (!devicePath.starts_with(kPrefix)) return std::nullopt;
    const std::string_view rest = devicePath.substr(kPrefix.size());
    std::size_t end = 0;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    if (end == 0) return std::nullopt;
    // Then any number of "s<digits>" slices.
    std::size_t index = end;
    while (index < rest.size()) {
        if (rest[index] != 's') return std::nullopt;
        std::size_t digits = index + 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // This rejects an "s" with no digits after it, as in "disk4s" or "disk4ss1".
        if (!isDigitRun(rest.substr(index + 1, digits - index - 1))) return std::nullopt;
        index = digits;
    }
    return "disk" + std::string(rest.substr(0, end));
}

std::optional<DeviceDiskTopology> DeviceDiskTopology::parse(std::string_view data) {
    const std::optional<PlistValue> plist = PropertyList::parse(data);
    if (!plist || plist->dictionary() == nullptr) return std::nullopt;
    const PlistValue* disks = plist->find("AllDisksAndPartitions");
    if (disks == nullptr || disks->array() == nullptr) return std::nullopt;
    // Every entry is checked before any is used, so one non-dictionary entry rejects the whole
    // list.
    for (const PlistValue& disk : *disks->array()) {
        if (disk.dictionary() == nullptr) return std::nullopt;
    }
    DeviceDiskTopology topology;
    for (const PlistValue& disk : *disks->array()) {
        const std::optional<std::string> identifier = disk.stringForKey("DeviceIdentifier");
        // A disk without DeviceIdentifier contributes neither stores nor mount points.
        if (!identifier) continue;
        std::set<std::string> stores;
        for (const PlistValue* store : dictionariesOf(disk, "APFSPhysicalStores")) {
            const std::optional<std::string> storeIdentifier = store->stringForKey("DeviceIdentifier");
            if (!storeIdentifier) continue;
            // "/dev/" is prepended so that wholeName accepts a bare identifier. For example,
            // "disk4s2" becomes "disk4"; identifiers it cannot parse are dropped.
            if (auto whole = wholeName("/dev/" + *storeIdentifier)) stores.insert(std::move(*whole));
        }
        // Example: a container disk5 on disk4s2 and disk6s2 gets {disk4, disk6}, while a plain
        // disk2 gets {disk2}. A container whose stores all failed to parse also falls back to
        // itself.
        if (stores.empty()) stores.insert(*identifier);
        topology.physicalStores[*identifier] = std::move(stores);

        // The disk's own dictionary is searched too, since a whole disk can carry a MountPoint.
        std::vector<const PlistValue*> entries{&disk};
        for (const PlistValue* partition : dictionariesOf(disk, "Partitions")) entries.push_back(partition);
        for (const PlistValue* volume : dictionariesOf(disk, "APFSVolumes")) entries.push_back(volume);
        for (const PlistValue* entry : entries) {
            const std::optional<std::string> mountPoint = entry->stringForKey("MountPoint");
            // Only absolute mount points are kept; empty or relative ones are ignored.
            if (!mountPoint || mountPoint->empty() || mountPoint->front() != '/') continue;
            // Without a VolumeName, "/Volumes/Backup" is named "Backup".
            std::string name = entry->stringForKey("VolumeName").value_or(PathUtilities::lastPathComponent(*mountPoint));
            // A mount point listed twice keeps its last entry. Its whole is always the top-level
            // identifier, never the partition's own.
            topology.volumes[*mountPoint] = Volume{std::move(name), *identifier};
        }
    }
    return topology;
}

// Example: wholes {disk4}, with a volume listed under disk5 whose stores are {disk4, disk6},
// includes that volume. A volume whose whole has no physicalStores entry is skipped.
std::vector<std::pair<std::string, std::string>> DeviceDiskTopology::mounts(const std::set<std::string>& wholes) const {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [path, volume] : volumes) {
        const auto stores = physicalStores.find(volume.whole);
        if (stores == physicalStores.end()) continue;
        const bool shares = std::any_of(stores->second.begin(), stores->second.end(),
                                        [&](const std::string& name) { return wholes.contains(name); });
        if (shares) found.emplace_back(path, volume.name);
    }
    // The map is ordered by path already (plain ascending string order).
    return found;
}

}  // namespace corvane
