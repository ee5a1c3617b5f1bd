// The application engines as operations of the scanner: discovery (which records whether the
// inventory was complete), the installer scan of a folder (which registers its rows for the next
// removal) and the installer row of one path, the global-application test, the registry the
// attribution asks, and the seam for universal-binary estimates.

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Applications/PrivilegedApplicationTrash.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

std::shared_ptr<const ApplicationRegistry> DiskScanner::applicationRegistry() const {
    return applicationRegistry_ ? applicationRegistry_ : ApplicationRegistry::standard();
}

std::vector<std::string> DiskScanner::applicationBundleURLs(bool includeIndexedApplications, std::stop_token stop) {
    ApplicationDiscovery::Environment environment{home_, MacRoot::current().path("/Applications"), runner_,
                                                  applicationRegistry(), std::move(stop)};
    auto result = ApplicationDiscovery::applicationBundleURLs(includeIndexedApplications, environment);
    withState([&](State& state) { state.applications.partialApplicationInventory = result.partialApplicationInventory; });
    return std::move(result.applicationURLs);
}

std::vector<CleanupItem> DiskScanner::scanInstallers(const std::string& folder, std::stop_token stop) {
    const auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
    if (!slot) return {};
    InstallerInventory::Environment environment = InstallerInventory::Environment::current(stop);
    environment.home = home_;
    environment.runCommand = runner_;
    // The removal compares standardised paths; the scan only adds to what the last cleanup scan allowed.
    environment.registerRow = [this](const std::string& path, bool isRemovable) {
        const std::string key = PathUtilities::standardizedPath(path);
        withState([&](State& state) {
            state.cleanup.cleanupRemovalEligibility[key] = isRemovable;
            state.cleanup.cleanupInstallerPaths.insert(key);
        });
    };
    return InstallerInventory::scanInstallers(folder, environment);
}

std::optional<CleanupItem> DiskScanner::installerItem(const std::string& url) const {
    return InstallerInventory::installerItem(url, InstallerInventory::Environment::current().ubiquity);
}

bool DiskScanner::isGlobalApplication(const std::string& url) {
    return PrivilegedApplicationTrash::isGlobalApplication(url);
}

DiskScanner::UniversalBinaryEstimates DiskScanner::scanUniversalBinaryEstimates(
    const std::vector<std::string>& applicationURLs, std::stop_token stop) const {
    // Until the thinning engine plugs in, no application is estimated and none counts as failed.
    if (!universalBinaryEstimates_) return {};
    return universalBinaryEstimates_(applicationURLs, std::move(stop));
}

}  // namespace corvane
