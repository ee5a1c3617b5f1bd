#pragma once
// One fake for every engine call of the overview analysis: the scanner calls and the model
// operations it uses (cleanup scan, application inventory, AI-tool and browser caches). Each
// call is held until the test releases it, so the test decides the order in which they finish;
// a held call that took a stop token ends with CancellationError when the token fires, one
// that took none waits for its release even after a stop. Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/AppModelScanner.h"
#include "Support/ModelHarness.h"

namespace corvane::testing {

class HeldEngines final : public AppModelScanner {
public:
    // What each call gives.
    CleanupScanResult cleanup;
    ApplicationInventoryReading inventory;
    std::vector<StartupItem> startupItems;
    // The folders the launch items' reading names as not read.
    std::vector<UnreadStartupFolder> unreadStartupFolders;
    DiskSnapshot disk{"Demo HD", 1'000, 400};
    std::vector<ToolItem> aiTools;
    std::vector<ToolItem> browserCaches;
    // The places each of those two readings names as not read.
    std::vector<UnreadStartupFolder> aiToolsUnread;
    std::vector<UnreadStartupFolder> browserCachesUnread;
    ProtectionReport protection;
    AppPermissionScanResult permissions;
    std::vector<BrowserPrivacySource> browsers;
    std::vector<RecentItemGroup> recentItems;
    std::vector<WiFiPrivacyEntry> wifiNetworks;
    // The map of a folder, or throws; empty: a map of the folder alone.
    std::function<SpaceMap(const std::string& folder)> spaceMap;
    // False: every call finishes on the next loop turn without a release.
    bool holds = true;

    struct Held {
        int id = 0;
        std::string name;
        Gate gate;
    };
    std::vector<Held> pending;           // started and not released, in start order
    std::vector<std::string> started;    // every call, in start order
    std::vector<std::string> finished;   // calls that returned their value, in order
    std::vector<std::string> cancelled;  // calls that ended by their stop token
    int running = 0;                     // started and not ended
    std::function<void(const std::string& name)> onStart;  // told of every call as it starts

    // Arguments seen.
    std::vector<std::string> spaceFolders;
    std::vector<std::vector<ApplicationItem>> inspectedApplications;
    std::vector<std::vector<StartupItem>> inspectedStartupItems;

    // Points the operations the analysis uses at this fake (it must outlive the model).
    void bind(AppModel::Operations& operations);
    // Something to publish at every step: three cleanup rows (two recommended, 150 MB), two
    // applications (a partial reading), two startup items, a disk, two AI-tool caches and one
    // browser cache, a report with one finding, grants of an installed and a removed
    // application, a remembered network, and a home folder map of two areas.
    void fillWithResults();
    // Releases the pending call at `index`, or the first pending call named `name`; false when
    // there is none.
    void releaseAt(std::size_t index);
    bool release(const std::string& name);
    bool isPending(const std::string& name) const;

    QCoro::Task<DiskSnapshot> diskSnapshot() override;
    QCoro::Task<std::vector<StartupItem>> scanStartupItems() override;
    // Held under the name "scanStartupItems" too.
    QCoro::Task<StartupItemsReading> readStartupItems() override;
    QCoro::Task<LoginItemsReading> readLoginItems(bool requestingAuthorization) override;
    QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) override;
    QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override;
    QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) override;
    QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) override;
    QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) override;
    QCoro::Task<AppPermissionScanResult> appPermissionScan(std::stop_token stop) override;
    QCoro::Task<std::vector<BrowserPrivacySource>> browserPrivacySources(std::stop_token stop) override;
    QCoro::Task<std::vector<RecentItemGroup>> recentItemGroups(std::stop_token stop) override;
    QCoro::Task<WiFiNetworksReading> preferredWiFiNetworks(std::stop_token stop) override;
    QCoro::Task<ProtectionReport> inspectProtection(std::vector<ApplicationItem> applications,
                                                    std::vector<StartupItem> startupItems, std::stop_token stop) override;

private:
    QCoro::Task<> hold(std::string name, std::stop_token stop);
    int nextID_ = 0;
};

ApplicationItem overviewApplication(std::string path, std::optional<std::string> bundleIdentifier);
// An allowed grant.
AppPermissionItem overviewPermission(std::string client, std::string service);
// 0 home ─ 1 Documents ─ 2 a (300)
//        └ 3 Movies ─ 4 b (700)
SpaceMap overviewHomeMap();

}  // namespace corvane::testing
