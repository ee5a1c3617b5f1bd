/*
 * Implements the fake scanner. Most engine calls pass through hold, which records the call and
 * then either parks it in pending behind a Gate until the test releases it, or lets it finish on
 * the next main-loop turn. After that, the call returns a copy of the matching public field, so a
 * test can change fields until the moment it releases a call. bind routes the model's operation
 * slots through the same hold path by way of heldValue. A few calls skip hold, answer at once and
 * appear in no record.
 */
#include "Overview/HeldEngines.h"

#include <algorithm>

#include "Corvane/Model/ModelTask.h"
#include "Support/SpaceMapRows.h"

namespace corvane::testing {

namespace {

// A copy: g++ 12 moves a data member named in a co_return statement.
template <class T>
T copied(const T& value) {
    // Returning by value leaves the field itself intact, so a later call to the same method still
    // sees its contents.
    return value;
}

// The value, once the held call is released.
template <class T>
QCoro::Task<T> heldValue(QCoro::Task<> held, std::function<T()> value) {
    // value() runs only after the held call completes, so it reads the field as it stands at
    // release. If hold throws CancellationError, value() is never called and the error passes on
    // to the caller.
    co_await held;
    co_return value();
}

ToolItem toolItem(std::string path, ToolKind kind) {
    ToolItem item;
    item.path = std::move(path);
    item.size = 10;
    item.kind = kind;
    return item;
}

}  // namespace

ApplicationItem overviewApplication(std::string path, std::optional<std::string> bundleIdentifier) {
    ApplicationItem item;
    // The name is the text after the last '/', so "/Applications/Editor.app" gives "Editor.app";
    // with no slash, rfind's npos plus one wraps to 0 and the whole path is used. It must be taken
    // before path is moved on the next line.
    item.name = path.substr(path.rfind('/') + 1);
    item.path = std::move(path);
    item.bundleIdentifier = std::move(bundleIdentifier);
    return item;
}

AppPermissionItem overviewPermission(std::string client, std::string service) {
    AppPermissionItem item;
    item.client = std::move(client);
    item.service = std::move(service);
    item.authorization = 2;
    return item;
}

SpaceMap overviewHomeMap() {
    return makeSpaceMap(
        {{"home", -1, 0, true}, {"Documents", 0, 0, true}, {"a", 1, 300}, {"Movies", 0, 0, true}, {"b", 3, 700}});
}

void HeldEngines::fillWithResults() {
    cleanup = scanResult({row("/c/cache", 100'000'000), row("/c/log", 50'000'000, CleanupCategory::logs),
                          row("/c/setup.dmg", 30'000'000, CleanupCategory::installers)});
    inventory.applications = {overviewApplication("/Applications/Editor.app", "com.example.Editor"),
                              overviewApplication("/Applications/Tool.app", std::nullopt)};
    inventory.isPartial = true;
    StartupItem agent;
    agent.path = "/Library/LaunchAgents/a.plist";
    StartupItem daemon;
    daemon.path = "/Library/LaunchDaemons/d.plist";
    startupItems = {agent, daemon};
    disk = DiskSnapshot{"Demo HD", 1'000'000'000'000, 250'000'000'000};
    aiTools = {toolItem("/h/.cache/a", ToolKind::aiClutter), toolItem("/h/.cache/b", ToolKind::aiClutter)};
    browserCaches = {toolItem("/h/Library/Caches/Browser", ToolKind::privacy)};
    protection.findings = {SecurityFinding{"/Library/LaunchAgents/a.plist", "Agente", "", ProtectionLevel::warning}};
    permissions.items = {overviewPermission("com.example.editor", "kTCCServiceCamera"),
                         overviewPermission("com.removed.App", "kTCCServiceMicrophone")};
    permissions.readable = true;
    wifiNetworks = {WiFiPrivacyEntry{"Casa", "en0"}};
    // The folder argument is ignored, so every folder scanned gets the same two-area home map.
    spaceMap = [](const std::string&) { return overviewHomeMap(); };
}

QCoro::Task<> HeldEngines::hold(std::string name, std::stop_token stop) {
    started.push_back(name);
    // started and running change before onStart runs, so the callback already sees this call
    // counted.
    ++running;
    if (onStart) onStart(name);
    bool stopped = false;
    if (holds) {
        // The id tells apart calls with the same name, so the erase below removes only this call's
        // own entry.
        const int id = ++nextID_;
        Gate gate;
        pending.push_back({id, name, gate});
        try {
            // This throws CancellationError when the token fires. A default-constructed token
            // never fires, so such a call waits for its release.
            co_await gate.wait(stop);
        } catch (const CancellationError&) {
            stopped = true;
        }
        // After a release, releaseAt has already removed the entry and this erases nothing; after
        // a cancellation, this is what removes it.
        std::erase_if(pending, [id](const Held& held) { return held.id == id; });
    } else {
        co_await nextMainLoopTurn();
        // The token is checked once, after the turn, so a stop requested during the wait still
        // cancels the call.
        stopped = stop.stop_requested();
    }
    // running drops on both endings, before the throw, so it always counts only unfinished calls.
    --running;
    if (stopped) {
        cancelled.push_back(name);
        throw CancellationError();
    }
    finished.push_back(name);
}

void HeldEngines::bind(AppModel::Operations& operations) {
    operations.cleanupScanOperation = [this](std::stop_token stop) {
        return heldValue<CleanupScanResult>(hold("scanCleanup", stop), [this] { return cleanup; });
    };
    operations.applicationScanOperation = [this](std::stop_token stop) {
        return heldValue<ApplicationInventoryReading>(hold("scanApplications", stop), [this] { return inventory; });
    };
    operations.aiClutterScanOperation = [this](std::stop_token stop) {
        return heldValue<ToolItemsReading>(hold("scanAIClutter", stop), [this] { return ToolItemsReading{aiTools, aiToolsUnread}; });
    };
    operations.privacyItemScanOperation = [this](std::stop_token stop) {
        return heldValue<ToolItemsReading>(hold("scanPrivacyItems", stop), [this] { return ToolItemsReading{browserCaches, browserCachesUnread}; });
    };
}

void HeldEngines::releaseAt(std::size_t index) {
    // The gate is copied out first because erasing the entry destroys it. pending.at throws
    // std::out_of_range for an index past the end.
    Gate gate = pending.at(index).gate;
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    gate.open();
}

bool HeldEngines::release(const std::string& name) {
    // When several pending calls share the name, the earliest started is released.
    const auto found = std::find_if(pending.begin(), pending.end(), [&](const Held& held) { return held.name == name; });
    if (found == pending.end()) return false;
    releaseAt(static_cast<std::size_t>(found - pending.begin()));
    return true;
}

bool HeldEngines::isPending(const std::string& name) const {
    return std::any_of(pending.begin(), pending.end(), [&](const Held& held) { return held.name == name; });
}

QCoro::Task<DiskSnapshot> HeldEngines::diskSnapshot() {
    // No stop token is passed, so only a release ends this wait, even after the model stops.
    co_await hold("diskSnapshot", {});
    co_return copied(disk);
}

QCoro::Task<std::vector<StartupItem>> HeldEngines::scanStartupItems() {
    co_await hold("scanStartupItems", {});
    co_return copied(startupItems);
}

QCoro::Task<StartupItemsReading> HeldEngines::readStartupItems() {
    // Both startup readings share this name, so release("scanStartupItems") frees whichever of
    // them started first.
    co_await hold("scanStartupItems", {});
    co_return StartupItemsReading{copied(startupItems), copied(unreadStartupFolders)};
}

QCoro::Task<LoginItemsReading> HeldEngines::readLoginItems(bool) { co_return LoginItemsReading{}; }

QCoro::Task<DeviceStatusSnapshot> HeldEngines::deviceStatusSnapshot(std::stop_token) { co_return DeviceStatusSnapshot{}; }

QCoro::Task<std::vector<CleanupItem>> HeldEngines::scanInstallers(std::string, std::stop_token) {
    co_return std::vector<CleanupItem>{};
}

QCoro::Task<std::vector<CleanupItem>> HeldEngines::measureProtectedCleanupCachesWithAuthorization(std::stop_token) {
    co_return std::vector<CleanupItem>{};
}

QCoro::Task<SpaceMap> HeldEngines::scanSpace(std::string folder, std::stop_token stop) {
    // The folder is recorded before the wait, so it is listed even while the call is pending or
    // after it is cancelled.
    spaceFolders.push_back(folder);
    co_await hold("scanSpace", stop);
    // Any exception from spaceMap propagates out of the task.
    if (spaceMap) co_return spaceMap(folder);
    co_return SpaceMap(folder, folder);
}

QCoro::Task<SpaceTrashResult> HeldEngines::trashSpaceItems(std::vector<SpaceMap::Removal>) {
    co_return SpaceTrashResult{};
}

QCoro::Task<AppPermissionScanResult> HeldEngines::appPermissionScan(std::stop_token stop) {
    co_await hold("appPermissionScan", stop);
    co_return copied(permissions);
}

QCoro::Task<std::vector<BrowserPrivacySource>> HeldEngines::browserPrivacySources(std::stop_token stop) {
    co_await hold("browserPrivacySources", stop);
    co_return copied(browsers);
}

QCoro::Task<std::vector<RecentItemGroup>> HeldEngines::recentItemGroups(std::stop_token stop) {
    co_await hold("recentItemGroups", stop);
    co_return copied(recentItems);
}

QCoro::Task<WiFiNetworksReading> HeldEngines::preferredWiFiNetworks(std::stop_token stop) {
    co_await hold("preferredWiFiNetworks", stop);
    co_return WiFiNetworksReading{copied(wifiNetworks), std::nullopt};
}

QCoro::Task<ProtectionReport> HeldEngines::inspectProtection(std::vector<ApplicationItem> applications,
                                                             std::vector<StartupItem> startup, std::stop_token stop) {
    // The arguments are recorded before the wait, so a cancelled inspection still leaves them for
    // the test to check.
    inspectedApplications.push_back(std::move(applications));
    inspectedStartupItems.push_back(std::move(startup));
    co_await hold("inspectProtection", stop);
    co_return copied(protection);
}

}  // namespace corvane::testing
