#pragma once
// The disk layout `diskutil list -plist` reports, reduced to what an ejection needs: for each
// top-level disk the physical whole disks it lives on (an APFS container lives on the whole
// disks of its physical stores, a plain disk on itself), and for each mount point its volume
// name and the top-level disk it was listed under. Pure values; any thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct DeviceDiskTopology {
    struct Volume {
        std::string name;
        std::string whole;  // the top-level disk entry it was listed under

        bool operator==(const Volume&) const = default;
    };

    std::map<std::string, std::set<std::string>> physicalStores;  // disk5 -> {disk4, disk6}
    std::map<std::string, Volume> volumes;                         // mount point -> volume

    // nullopt when the data is no property list, its top level no dictionary, or
    // AllDisksAndPartitions is missing or no array of dictionaries.
    static std::optional<DeviceDiskTopology> parse(std::string_view data);

    // "disk4" for "/dev/disk4", "/dev/disk4s1" or "/dev/disk4s1s2"; nullopt for anything else.
    static std::optional<std::string> wholeName(std::string_view devicePath);

    // (path, name) of every mount point whose disk shares a physical whole disk with `wholes`,
    // sorted by path.
    std::vector<std::pair<std::string, std::string>> mounts(const std::set<std::string>& wholes) const;

    bool operator==(const DeviceDiskTopology&) const = default;
};

}  // namespace corvane
