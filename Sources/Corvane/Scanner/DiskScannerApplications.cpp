// The application engines as operations of the scanner: discovery (which records whether the
// inventory was complete), the installer row of one path, the global-application test, the
// registry the attribution asks, and the seam for universal-binary estimates.

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Applications/PrivilegedApplicationTrash.h"
#include "Corvane/Platform/MacRoot.h"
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
