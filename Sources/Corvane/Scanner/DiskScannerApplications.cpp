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

DiskScanner::SpotlightAnswers DiskScanner::applicationSpotlightAnswers(std::stop_token stop) const {
    SpotlightAnswers answers;
    // The queries discovery makes, made here through a runner that keeps each answer.
    const CommandRunnerFunction recording = [&](const std::string& executable,
                                                const std::vector<std::string>& arguments, double timeout,
                                                std::stop_token token) {
        CommandResult result = runTool(executable, arguments, timeout, std::move(token));
        std::vector<std::string> key{executable};
        key.insert(key.end(), arguments.begin(), arguments.end());
        answers.insert_or_assign(std::move(key), result);
        return result;
    };
    const ApplicationDiscovery::Environment environment{home_, MacRoot::current().path("/Applications"), recording,
                                                        nullptr, std::move(stop)};
    for (const auto& folder : {environment.home, environment.applicationsFolder}) {
        (void)ApplicationDiscovery::spotlightApplications(folder, environment);
    }
    return answers;
}

std::vector<std::string> DiskScanner::applicationBundleURLs(std::shared_ptr<const SpotlightAnswers> answers,
                                                            std::stop_token stop) {
    const CommandRunnerFunction replay = [answers](const std::string& executable,
                                                   const std::vector<std::string>& arguments, double,
                                                   std::stop_token) {
        std::vector<std::string> key{executable};
        key.insert(key.end(), arguments.begin(), arguments.end());
        const auto found = answers->find(key);
        return found != answers->end() ? found->second : CommandResult{kCommandLaunchFailed, {}, {}};
    };
    ApplicationDiscovery::Environment environment{home_, MacRoot::current().path("/Applications"), replay,
                                                  applicationRegistry(), std::move(stop)};
    auto result = ApplicationDiscovery::applicationBundleURLs(true, environment);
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
    if (!universalBinaryEstimates_) return {};
    return universalBinaryEstimates_(applicationURLs, std::move(stop));
}

}  // namespace corvane
