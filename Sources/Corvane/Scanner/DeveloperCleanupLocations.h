#pragma once
// The fixed table of folders that the platform's developer tools fill with rebuildable data:
// build products, device support files and the simulator caches. Stateless; any thread.
// Paths are host paths; the system folder is the mapped "/Library/Developer/CoreSimulator/Caches".

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

struct DeveloperCleanupLocations {
    struct Location {
        std::string url;  // the folder (home-relative rows are not standardized)
        CleanupCategory category = CleanupCategory::developer;
        bool permitsGenericRemoval = false;  // the row may go to the Trash
        bool preservesEmptyRow = false;      // a completely measured empty folder still gives a row
        std::optional<std::string> displayNameKey;

        bool operator==(const Location&) const = default;
    };

    // "/Library/Developer/CoreSimulator/Caches" mapped through the current MacRoot.
    static std::string simulatorCacheRoot();
    // "/Library/Developer/CoreSimulator/Volumes" mapped the same way (mounted runtime volumes).
    static std::string simulatorVolumesRoot();

    // DerivedData, iOS DeviceSupport and the user's CoreSimulator caches below `home`, then the
    // system's simulator cache; always these four, in this order.
    static std::vector<Location> locations(const std::string& home);
};

}  // namespace corvane
