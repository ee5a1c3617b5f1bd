/*
 * Builds the developer cleanup table. It joins three fixed folders below the given home as plain
 * path components. The system simulator cache is a fixed path mapped through the current MacRoot
 * and standardized.
 */
#include "Corvane/Scanner/DeveloperCleanupLocations.h"

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/PathText.h"

namespace corvane {

std::string DeveloperCleanupLocations::simulatorCacheRoot() {
    return standardizedPath(MacRoot::current().path("/Library/Developer/CoreSimulator/Caches"));
}

std::string DeveloperCleanupLocations::simulatorVolumesRoot() {
    return standardizedPath(MacRoot::current().path("/Library/Developer/CoreSimulator/Volumes"));
}

// The fields in order are category, generic removal, keeping an empty row, and display name key.
// Only the user's simulator caches keep an empty row. The system cache alone refuses generic
// removal and is filed under system caches.
std::vector<DeveloperCleanupLocations::Location> DeveloperCleanupLocations::locations(const std::string& home) {
    return {
        {appendingPathComponent(home, "Library/Developer/Xcode/DerivedData"), CleanupCategory::developer, true, false,
         std::nullopt},
        {appendingPathComponent(home, "Library/Developer/Xcode/iOS DeviceSupport"), CleanupCategory::developer, true,
         false, std::nullopt},
        {appendingPathComponent(home, "Library/Developer/CoreSimulator/Caches"), CleanupCategory::developer, true, true,
         "Cache Xcode dell’utente"},
        {simulatorCacheRoot(), CleanupCategory::systemCaches, false, false, "Cache CoreSimulator di sistema"},
    };
}

}  // namespace corvane
