/*
 * Adapts a shared DiskScanner to the AppModelScanner interface and supplies the base class's
 * default answers. Every override of the adapter except personalScanCoverage puts its DiskScanner
 * call into a lambda handed to blockingTask. Each lambda captures its own copy of the scanner
 * pointer, the moved arguments and the stop token, so the task needs nothing from the caller's
 * frame. The base defaults for areas a scanner may not serve throw modelEngineUnavailable() from
 * inside the coroutine, so the error surfaces when the task is awaited. makeDiskScannerModelCalls
 * is the only way to obtain the adapter, whose class sits in an anonymous namespace.
 */
#include "Corvane/Model/AppModelScanner.h"

#include <utility>

#include "Corvane/Applications/RunningBrowsers.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

// A new Error value is built on each call, so callers may throw or store it freely; the domain and
// code are what tell it apart from other errors.
Error modelEngineUnavailable() {
    return Error("Corvane.Model", 1, "Questa funzione non è disponibile in questa versione di Corvane.");
}

// The default reading is built from scanStartupItems() alone: only `items` is filled, and every
// other field of StartupItemsReading keeps its default value. If that scan throws, the exception
// passes straight through the co_await to the caller.
QCoro::Task<StartupItemsReading> AppModelScanner::readStartupItems() {
    StartupItemsReading reading;
    reading.items = co_await scanStartupItems();
    co_return reading;
}

namespace {

// Each call runs on the engine pool; the scanner serialises its own operations, so readings
// started together run one at a time in the order the scanner admits them.
class DiskScannerModelCalls final : public AppModelScanner {
public:
    // The scanner is shared, not owned. Each call copies the pointer into its own lambda, so the
    // DiskScanner stays alive while a task runs, even if this adapter is destroyed first.
    explicit DiskScannerModelCalls(std::shared_ptr<DiskScanner> scanner) : scanner_(std::move(scanner)) {}

    QCoro::Task<DiskSnapshot> diskSnapshot() override {
        return blockingTask([scanner = scanner_] { return scanner->diskSnapshot(); });
    }
    QCoro::Task<std::vector<StartupItem>> scanStartupItems() override {
        return blockingTask([scanner = scanner_] { return scanner->scanStartupItems(); });
    }
    QCoro::Task<StartupItemsReading> readStartupItems() override {
        return blockingTask([scanner = scanner_] { return scanner->readStartupItems(); });
    }
    // `requestingAuthorization` is captured by value. The lambda may run after this call has
    // returned, so a reference to the parameter would dangle.
    QCoro::Task<LoginItemsReading> readLoginItems(bool requestingAuthorization) override {
        return blockingTask(
            [scanner = scanner_, requestingAuthorization] { return scanner->readLoginItems(requestingAuthorization); });
    }
    QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) override {
        return blockingTask([scanner = scanner_, stop] { return scanner->deviceStatusSnapshot(stop); });
    }
    QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override {
        // The folder string is moved into the lambda rather than referenced, because the parameter
        // dies when this function returns and the task may not have run yet. The stop_token copy
        // shares its stop state with the caller's, so a stop request still reaches the scan.
        return blockingTask([scanner = scanner_, folder = std::move(folder), stop] {
            return scanner->scanInstallers(folder, stop);
        });
    }
    QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) override {
        return blockingTask(
            [scanner = scanner_, stop] { return scanner->measureProtectedCleanupCachesWithAuthorization(stop); });
    }
    QCoro::Task<DiskScanner::UserTrashSize> measureUserTrash(std::stop_token stop) override {
        return blockingTask([scanner = scanner_, stop] { return scanner->measureUserTrash(stop); });
    }
    QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) override {
        return blockingTask([scanner = scanner_, folder = std::move(folder), stop] { return scanner->scanSpace(folder, stop); });
    }
    // The removal list is moved into the task. The scanner then reads the lambda's copy, which
    // lives as long as the task does.
    QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) override {
        return blockingTask([scanner = scanner_, removals = std::move(removals)] { return scanner->trashSpaceItems(removals); });
    }

    // ---- Files area ----
    QCoro::Task<std::vector<LargeFileItem>> scanLargeFiles(std::string folder, std::int64_t minimumSize,
                                                           std::stop_token stop) override {
        return blockingTask([scanner = scanner_, folder = std::move(folder), minimumSize, stop] {
            return scanner->scanLargeFiles(folder, minimumSize, stop);
        });
    }
    QCoro::Task<std::vector<DuplicateGroup>> findDuplicates(std::string folder, std::int64_t minimumSize,
                                                            std::stop_token stop) override {
        return blockingTask([scanner = scanner_, folder = std::move(folder), minimumSize, stop] {
            return scanner->findDuplicates(folder, minimumSize, stop);
        });
    }
    QCoro::Task<std::vector<SimilarImageGroup>> scanSimilarImages(std::string folder, std::stop_token stop) override {
        return blockingTask([scanner = scanner_, folder = std::move(folder), stop] {
            return scanner->scanSimilarImages(folder, stop);
        });
    }
    QCoro::Task<DiskScanner::OldDownloadsScan> scanDownloads(std::string folder, std::stop_token stop) override {
        return blockingTask(
            [scanner = scanner_, folder = std::move(folder), stop] { return scanner->scanDownloads(folder, stop); });
    }
    // This is the one override that does not go through blockingTask. The scanner is asked
    // directly inside the coroutine, on whatever thread resumes it, and the answer is ready as
    // soon as the task is awaited.
    QCoro::Task<std::optional<PersonalScanPlanner::Coverage>> personalScanCoverage(PersonalScanKind kind) override {
        // A read under the scanner's state lock: answered at once, without the pool.
        co_return scanner_->personalScanCoverage(kind);
    }
    QCoro::Task<ReviewedRemovalResult> trashReportingMoved(std::vector<ReviewedItem> items) override {
        return blockingTask(
            [scanner = scanner_, items = std::move(items)] { return scanner->trashReportingMoved(items); });
    }

    // ---- Integrity check and privacy ----
    QCoro::Task<AppPermissionScanResult> appPermissionScan(std::stop_token stop) override {
        return blockingTask([scanner = scanner_, stop] { return scanner->appPermissionScan(stop); });
    }
    QCoro::Task<std::vector<BrowserPrivacySource>> browserPrivacySources(std::stop_token stop) override {
        return blockingTask([scanner = scanner_, stop] { return scanner->browserPrivacySources(stop); });
    }
    QCoro::Task<std::vector<RecentItemGroup>> recentItemGroups(std::stop_token stop) override {
        return blockingTask([scanner = scanner_, stop] { return scanner->recentItemGroups(stop); });
    }
    QCoro::Task<WiFiNetworksReading> preferredWiFiNetworks(std::stop_token stop) override {
        return blockingTask([scanner = scanner_, stop] { return scanner->preferredWiFiNetworks(stop); });
    }
    QCoro::Task<ProtectionReport> inspectProtection(std::vector<ApplicationItem> applications,
                                                    std::vector<StartupItem> startupItems, std::stop_token stop) override {
        // Both vectors are moved into the capture. The scanner receives them as named lambda
        // members, so they are not copied a second time at the call.
        return blockingTask([scanner = scanner_, applications = std::move(applications),
                             startupItems = std::move(startupItems),
                             stop] { return scanner->inspectProtection(applications, startupItems, stop); });
    }
    QCoro::Task<int> revokeAppPermissions(std::vector<AppPermissionItem> items) override {
        return blockingTask([scanner = scanner_, items = std::move(items)] { return scanner->revokeAppPermissions(items); });
    }
    QCoro::Task<BrowserPrivacyRemovalOutcome> removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord> records) override {
        return blockingTask(
            [scanner = scanner_, records = std::move(records)] { return scanner->removeBrowserPrivacyRecords(records); });
    }
    QCoro::Task<int> removeRecentItems(std::vector<RecentItemEntry> entries) override {
        return blockingTask([scanner = scanner_, entries = std::move(entries)] { return scanner->removeRecentItems(entries); });
    }
    QCoro::Task<int> forgetWiFiNetworks(std::vector<WiFiPrivacyEntry> entries) override {
        return blockingTask([scanner = scanner_, entries = std::move(entries)] { return scanner->forgetWiFiNetworks(entries); });
    }

    // ---- Startup area ----
    QCoro::Task<StartupSwitchOutcome> setStartupItem(StartupItem item, bool enabled) override {
        return blockingTask([scanner = scanner_, item = std::move(item), enabled] { return scanner->setStartupItem(item, enabled); });
    }
    QCoro::Task<ReviewedRemovalResult> removeStartupItems(std::vector<StartupItem> items) override {
        return blockingTask([scanner = scanner_, items = std::move(items)] { return scanner->removeStartupItems(items); });
    }
    QCoro::Task<LoginItemRemovalResult> removeLoginItems(std::vector<LoginItem> items) override {
        return blockingTask([scanner = scanner_, items = std::move(items)] { return scanner->removeLoginItems(items); });
    }

private:
    // A scanner operation this build does not have yet.
    template <class R>
    static QCoro::Task<R> missing() {
        return blockingTask([]() -> R { throw modelEngineUnavailable(); });
    }

    // This pointer is never reassigned after construction, so every task made by this adapter
    // talks to the same DiskScanner.
    std::shared_ptr<DiskScanner> scanner_;
};

}  // namespace

// This default applies to any subclass that does not override it. DiskScannerModelCalls does
// override it, so on the adapter this path is reached only through other implementations.
QCoro::Task<DiskScanner::UserTrashSize> AppModelScanner::measureUserTrash(std::stop_token) {
    throw modelEngineUnavailable();
    // This co_return is never reached. Its presence makes the function a coroutine, so the throw
    // above is caught by the task and rethrown at co_await, not thrown when the function is
    // called. The same pattern is used by each default below.
    co_return {};
}

// ---- Files area: what a scanner that does not serve it answers ----

QCoro::Task<std::vector<LargeFileItem>> AppModelScanner::scanLargeFiles(std::string, std::int64_t, std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<std::vector<DuplicateGroup>> AppModelScanner::findDuplicates(std::string, std::int64_t, std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<std::vector<SimilarImageGroup>> AppModelScanner::scanSimilarImages(std::string, std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<DiskScanner::OldDownloadsScan> AppModelScanner::scanDownloads(std::string, std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
// Unlike the other files-area defaults, this one does not throw. An implementation without
// coverage data simply reports that no coverage is recorded.
QCoro::Task<std::optional<PersonalScanPlanner::Coverage>> AppModelScanner::personalScanCoverage(PersonalScanKind) {
    co_return std::nullopt;
}
QCoro::Task<ReviewedRemovalResult> AppModelScanner::trashReportingMoved(std::vector<ReviewedItem>) {
    throw modelEngineUnavailable();
    co_return {};
}

// ---- Integrity check and privacy: what a scanner that does not serve them answers ----

QCoro::Task<AppPermissionScanResult> AppModelScanner::appPermissionScan(std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<std::vector<BrowserPrivacySource>> AppModelScanner::browserPrivacySources(std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<std::vector<RecentItemGroup>> AppModelScanner::recentItemGroups(std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<WiFiNetworksReading> AppModelScanner::preferredWiFiNetworks(std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<ProtectionReport> AppModelScanner::inspectProtection(std::vector<ApplicationItem>, std::vector<StartupItem>,
                                                                 std::stop_token) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<int> AppModelScanner::revokeAppPermissions(std::vector<AppPermissionItem>) {
    throw modelEngineUnavailable();
    co_return 0;
}
QCoro::Task<BrowserPrivacyRemovalOutcome> AppModelScanner::removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord>) {
    throw modelEngineUnavailable();
    co_return {};
}
QCoro::Task<int> AppModelScanner::removeRecentItems(std::vector<RecentItemEntry>) {
    throw modelEngineUnavailable();
    co_return 0;
}
QCoro::Task<int> AppModelScanner::forgetWiFiNetworks(std::vector<WiFiPrivacyEntry>) {
    throw modelEngineUnavailable();
    co_return 0;
}
// A fresh RunningBrowsers is built on every call, so each answer reflects the moment of the call
// and nothing is cached between calls.
std::set<BrowserPrivacyBrowser> AppModelScanner::runningBrowsers() { return RunningBrowsers().running(); }
bool AppModelScanner::forgettingWiFiNetworksDeletesPasswords() {
    // Our networksetup over NetworkManager deletes the saved connection, password included.
    // (Told a Mac root, it forgets that Mac's networks as data instead.)
    const std::string standIns = ToolPaths::macToolsFolder();
    // The tool is located each time this is asked, so a change in the tool paths shows up on the
    // next call.
    const ToolPaths::Located tool = ToolPaths::locate(PreferredWifiNetworks::kToolPath);
    // All three conditions must hold. For example, with a tools folder "/opt/t" and a located path
    // "/opt/t/networksetup" with no leading arguments, the answer is true. A path such as
    // "/opt/tx/networksetup" is rejected because of the appended "/", and an empty tools folder
    // always gives false.
    return !standIns.empty() && tool.leadingArguments.empty() && tool.path.starts_with(standIns + "/");
}

// ---- Startup area: what a scanner that does not serve it answers ----

QCoro::Task<StartupSwitchOutcome> AppModelScanner::setStartupItem(StartupItem, bool) {
    throw modelEngineUnavailable();
    co_return StartupSwitchOutcome{};
}
QCoro::Task<ReviewedRemovalResult> AppModelScanner::removeStartupItems(std::vector<StartupItem>) {
    throw modelEngineUnavailable();
    co_return ReviewedRemovalResult{};
}
QCoro::Task<LoginItemRemovalResult> AppModelScanner::removeLoginItems(std::vector<LoginItem>) {
    throw modelEngineUnavailable();
    co_return {};
}

// The adapter is returned through the interface pointer, and the scanner pointer is moved in, so
// the caller's reference count is transferred rather than incremented.
std::shared_ptr<AppModelScanner> makeDiskScannerModelCalls(std::shared_ptr<DiskScanner> scanner) {
    return std::make_shared<DiskScannerModelCalls>(std::move(scanner));
}

}  // namespace corvane
