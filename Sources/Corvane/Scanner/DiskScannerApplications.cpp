// The application engines as operations of the scanner: discovery (which records whether the
// inventory was complete, and the bundles it lacks because their reading failed), the installer
// scan of a folder (which registers its rows for the next removal) and the installer row of one
// path, the global-application test, the registry the attribution asks, and the seam for
// universal-binary estimates. Then the applications with their footprints, their leftovers,
// orphaned leftovers and available updates: the engines do the work, the scanner lends them its
// home folder, its `du` runs and its state.

#include <algorithm>

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Applications/ApplicationScan.h"
#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Applications/PrivilegedApplicationTrash.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/DiskUsageWalk.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Corvane/Shared/AppBundle.h"

namespace corvane {

namespace {
constexpr const char* kApplicationDiskUsageTool = "/usr/bin/du";

// Adds the bundles of `more` that `unread` does not name yet, keeping it by bundle path.
void addUnreadApplicationBundles(std::vector<ApplicationInventory::UnreadBundle>& unread,
                      std::vector<ApplicationInventory::UnreadBundle> more) {
    for (auto& bundle : more) {
        const auto named = std::find_if(unread.begin(), unread.end(),
                                        [&](const auto& known) { return known.url == bundle.url; });
        if (named == unread.end()) unread.push_back(std::move(bundle));
    }
    std::sort(unread.begin(), unread.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
}
}  // namespace

std::shared_ptr<const ApplicationRegistry> DiskScanner::applicationRegistry() const {
    return applicationRegistry_ ? applicationRegistry_ : ApplicationRegistry::standard();
}

std::vector<std::string> DiskScanner::applicationBundleURLs(bool includeIndexedApplications, std::stop_token stop) {
    ApplicationDiscovery::Environment environment{home_, MacRoot::current().path("/Applications"), runner_,
                                                  applicationRegistry(), std::move(stop)};
    auto result = ApplicationDiscovery::applicationBundleURLs(includeIndexedApplications, environment);
    withState([&](State& state) {
        state.applications.partialApplicationInventory = result.partialApplicationInventory;
        state.applications.unreadApplicationBundles = std::move(result.unreadBundles);
    });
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
    withState([&](State& state) {
        state.applications.partialApplicationInventory = result.partialApplicationInventory;
        state.applications.unreadApplicationBundles = std::move(result.unreadBundles);
    });
    return std::move(result.applicationURLs);
}

std::vector<CleanupItem> DiskScanner::scanInstallers(const std::string& folder, std::stop_token stop) {
    const auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
    if (!slot) return {};
    InstallerInventory::Environment environment = InstallerInventory::Environment::current(stop);
    environment.home = home_;
    environment.runCommand = runner_;
    // The removal compares standardised paths; the scan only adds to what the last cleanup scan
    // allowed. A removable installer is anchored where it was found, as the cleanup scan's rows are
    // (one that cannot be, or that this user could not move, is not admitted).
    environment.registerRow = [this](const std::string& path, bool isRemovable) {
        const std::string key = PathUtilities::standardizedPath(path);
        const MacRoot root = MacRoot::current();
        std::optional<CleanupRemovalAnchor> anchor;
        if (isRemovable) anchor = CleanupRemovalAnchors::make(root, key);
        if (anchor && !CleanupRemovalAnchors::movableByUser(root, *anchor)) anchor.reset();
        withState([&](State& state) {
            state.cleanup.cleanupRemovalEligibility[key] = anchor.has_value();
            state.cleanup.cleanupInstallerPaths.insert(key);
            if (anchor) {
                state.cleanup.cleanupRemovalAnchors[key] = std::move(*anchor);
            } else {
                state.cleanup.cleanupRemovalAnchors.erase(key);
            }
        });
    };
    std::vector<CleanupItem> rows = InstallerInventory::scanInstallers(folder, environment);
    // Each row carries the anchor it was admitted with, for the installers' own move.
    withState([&](State& state) {
        for (CleanupItem& row : rows) {
            const auto anchor = state.cleanup.cleanupRemovalAnchors.find(PathUtilities::standardizedPath(row.path));
            if (anchor != state.cleanup.cleanupRemovalAnchors.end()) row.anchor = anchor->second;
        }
    });
    return rows;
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

// ---- Applications: footprint, leftovers and updates ----

bool DiskScanner::partialApplicationInventory() const {
    std::lock_guard lock(stateMutex_);
    return state_.applications.partialApplicationInventory;
}

std::vector<ApplicationInventory::UnreadBundle> DiskScanner::unreadApplicationBundles() const {
    std::lock_guard lock(stateMutex_);
    return state_.applications.unreadApplicationBundles;
}

DiskUsageMeasurement DiskScanner::measureApplicationRoot(const std::string& path, std::stop_token stop) const {
    // The host's own du is answered in this process (one walk instead of one process per
    // folder); a stand-in of the Mac root or a test's fake still runs.
    const std::string du = ToolPaths::resolve(kApplicationDiskUsageTool);
    if (du == kApplicationDiskUsageTool) {
        return DiskUsageWalk::measure(path, kApplicationMeasurementTimeLimit, std::move(stop));
    }
    const CommandResult run = runTool(du, {"-skx", path}, kApplicationMeasurementTimeLimit, std::move(stop));
    const auto parsed =
        DiskUsageMeasurementParser::parse({path}, run.output, GNUDiskUsageErrorAdapter::adapt(run.error), run.status);
    const auto found = parsed.find(path);
    return found != parsed.end() ? found->second : DiskUsageMeasurement{path, 0, DiskMeasurementState::unavailable};
}

ApplicationResiduals::DiskUsage DiskScanner::residualDiskUsage() const {
    return [this](const std::vector<std::string>& paths, std::stop_token stop) {
        return measureDiskUsage(paths, std::move(stop)).measurements;
    };
}

std::vector<ApplicationItem> DiskScanner::scanApplications(const std::optional<std::vector<std::string>>& applicationURLs,
                                                           const std::optional<std::string>& associatedDataHome,
                                                           std::stop_token stop) {
    return scanApplicationInventory(applicationURLs, associatedDataHome, std::move(stop)).applications;
}

DiskScanner::ApplicationInventoryScan DiskScanner::scanApplicationInventory(
    const std::optional<std::vector<std::string>>& applicationURLs, const std::optional<std::string>& associatedDataHome,
    std::stop_token stop) {
    auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
    if (!slot) return {};
    const std::vector<std::string> bundles = applicationURLs ? *applicationURLs : applicationBundleURLs(true, stop);
    ApplicationScan::Environment environment;
    environment.dataHome = associatedDataHome.value_or(home_);
    environment.diskUsage = [this](const std::string& path, std::stop_token token) {
        return measureApplicationRoot(path, std::move(token));
    };
    environment.preferredLanguages = preferredLanguages_();
    environment.stop = stop;
    ApplicationScan::Reading reading = ApplicationScan::read(bundles, environment);
    ApplicationInventoryScan scan;
    withState([&](State& state) {
        if (reading.rejectedBundle) state.applications.partialApplicationInventory = true;
        // A bundle that discovery read but this reading could not is named as well.
        addUnreadApplicationBundles(state.applications.unreadApplicationBundles, std::move(reading.unreadBundles));
        scan.isPartial = state.applications.partialApplicationInventory;
        scan.unreadBundles = state.applications.unreadApplicationBundles;
    });
    // The measurements read only the file system and the finishing step only this scan's own
    // values, so the slot goes back now: other operations run while the bundles are measured.
    slot.reset();
    const auto measurements = ApplicationScan::measureRoots(reading.measurementRoots, environment.diskUsage, stop);
    scan.applications = ApplicationScan::finish(std::move(reading), measurements).items;
    return scan;
}

ApplicationResidualScan DiskScanner::scanResiduals(const ApplicationItem& application, std::stop_token stop) {
    const auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
    if (!slot) return {};
    ApplicationResidualScan scan = ApplicationResiduals::scan(application, home_, residualDiskUsage(), stop);
    // The uninstall moves the bundle and the leftovers only where and as they are now.
    RemovalAnchors::anchorRows(scan.items);
    scan.applicationAnchor = RemovalAnchors::make(MacRoot::current(), PathUtilities::standardizedPath(application.path));
    return scan;
}

ToolItemsReading DiskScanner::scanOrphanResiduals(const std::vector<ApplicationItem>& installedApplications,
                                                       std::stop_token stop) {
    const auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
    if (!slot) return {};
    // Corvane is installed wherever it runs from, inside the Mac's application folders or not:
    // its own caches and settings are never another application's leftovers.
    std::vector<ApplicationItem> installed = installedApplications;
    ApplicationItem own;
    own.name = "Corvane";
    own.bundleIdentifier = AppBundle::bundleIdentifier();
    installed.push_back(std::move(own));
    return ApplicationResiduals::scanOrphans(installed, home_, residualDiskUsage(), stop);
}

ApplicationUpdateScanResult DiskScanner::scanApplicationUpdates(const std::vector<ApplicationItem>& applications,
                                                                std::stop_token stop) {
    ApplicationUpdateCheck::Environment environment;
    std::vector<ApplicationUpdateCheck::Candidate> sources;
    {
        const auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
        if (!slot) return {};
        environment.storeLookupBaseURL = storeLookupBaseURL_();
        sources = ApplicationUpdateCheck::candidates(applications, environment.storeLookupBaseURL.has_value());
    }
    environment.fetch = applicationUpdateFetch_;
    environment.stop = std::move(stop);
    return ApplicationUpdateCheck::ask(sources, environment);
}

}  // namespace corvane
