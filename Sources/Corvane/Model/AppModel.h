#pragma once
// The one model behind every screen. One instance, made by the application entry and kept for
// the whole run; it lives on the main thread and every member is called there. It owns the
// scanner and the helper controller and reaches the engines only through awaited tasks (its
// injected operations and the scanner calls of AppModelScanner), so no engine touches its
// state.
//
// Published state: each property has a const getter, a `<name>Changed` signal and a private
// setter (public only where a screen sets it: section, selectedCleanupIDs). Every assignment
// of a published property also emits changed(), the general notice that screens observing the
// whole model redraw from; a property's own signal is emitted when its value changed, and on
// every assignment for cleanupItems and statusMessage, whose observers run even for an
// unchanged value.
//
// One operation at a time: isWorking is the only lock, tested and set on the main thread
// without a suspension in between. Scans go through the scan runner (performScan), which can
// be stopped with stopScan() and resets every busy flag when it ends; plain tasks (removal,
// recovery, helper activation) cannot be stopped and clear isWorking on every path
// themselves. Every task started here must end before the model is destroyed (the model
// lives for the whole run; tests wait until it is idle).
//
// State is grouped by area, and the member functions of each area live in their own file:
// AppModel.cpp (construction, observers, start-up loads), AppModelOperations.cpp (guard,
// runner, stop), AppModelActivity.cpp, AppModelCleanup.cpp, AppModelHelper.cpp,
// AppModelRemoval.cpp, AppModelRecovery.cpp, AppModelRemovedPaths.cpp (what any removal took away
// leaves every area's results). Feature areas add their struct and file:
// AppModelSpace.cpp (the space map), AppModelFiles.cpp (large files, duplicates, similar images
// and old downloads), AppModelApplications.cpp (the applications screens' inventory, installers,
// updates, uninstall), AppModelDevice.cpp and AppModelTraffic.cpp (the device status screens'
// readings, process quitting, memory, network test, fans and per-application traffic),
// AppModelProtection.cpp and AppModelPrivacy.cpp (the integrity check, its findings and the
// privacy actions), AppModelToolbox.cpp (the toolbox's tools and the System Settings shortcuts),
// AppModelTrashTool.cpp (the trash tool), AppModelCloud.cpp (iCloud local copies),
// AppModelOverview.cpp (the one-pass overview analysis).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <chrono>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Files/LocalCalendar.h"
#include "Corvane/Files/PersonalFileReviewScope.h"
#include "Corvane/Applications/ApplicationInventoryReview.h"
#include "Corvane/Applications/ApplicationRemovalReview.h"
#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Model/ApplicationInventoryReading.h"
#include "Corvane/Model/AppModelScanner.h"
#include "Corvane/Model/CleanupSelectionIndex.h"
#include "Corvane/Model/ToolboxRecords.h"
#include "Corvane/Platform/SettingsPanes.h"
#include "Corvane/Model/RemovedPathSet.h"
#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Device/DeviceVolumeAccess.h"
#include "Corvane/Device/NetworkTrafficMonitor.h"
#include "Corvane/Device/NetworkTrafficRecords.h"
#include "Corvane/Model/ModelTimer.h"
#include "Corvane/Platform/LocationManager.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Scanner/CleanupScanResult.h"
#include "Corvane/Shared/ActivityRecord.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/Shared/InstallerReviewScope.h"
#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/Shared/StartupRecords.h"
#include "Corvane/Shared/StatusOutcome.h"
#include "Corvane/Shared/ToolItem.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/Shared/WorkOperation.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

namespace corvane {

class DiskScanner;
class ProcessHandle;
class TaskGroup;

class AppModel : public QObject {
    Q_OBJECT

public:
    // An injected asynchronous operation: called on the main thread, resumes there.
    template <class R, class... Arguments>
    using Operation = std::function<QCoro::Task<R>(Arguments...)>;

    // Every engine the model calls through a stored operation. An empty member takes its
    // default: the real engine on the model's scanner or the helper controller's client (read
    // at each call). Operations that take a stop token are the ones a stopped scan cancels.
    struct Operations {
        // Never fails. Default: the scanner's cleanup scan.
        Operation<CleanupScanResult, std::stop_token> cleanupScanOperation;
        // Plain paths of a removal. Default: the scanner's cleanup removal, no user-cache hooks.
        Operation<CleanupRemovalResult, std::vector<std::string>> cleanupRemovalOperation;
        Operation<std::vector<PrivilegedCacheRecord>, std::stop_token> privilegedCacheScanOperation;
        Operation<std::vector<PrivilegedCacheOutcome>, std::vector<PrivilegedCacheSelection>> privilegedRemovalOperation;
        Operation<std::vector<PrivilegedLogRecord>, std::stop_token> privilegedLogScanOperation;
        // Default: reads the logs again and cleans with the fresh tokens; a selection whose log
        // is not listed as complete and cleanable with a token fails with staleScan, sending nothing.
        Operation<std::vector<PrivilegedLogOutcome>, std::vector<PrivilegedLogSelection>> privilegedLogRemovalOperation;
        Operation<std::vector<PrivilegedApplicationRecord>, std::vector<std::string>> privilegedApplicationPrepareOperation;
        Operation<std::vector<PrivilegedApplicationOutcome>, std::vector<PrivilegedApplicationSelection>>
            privilegedApplicationRemovalOperation;
        Operation<std::vector<PrivilegedApplicationOutcome>> privilegedApplicationRecoveryOperation;
        // The helper's status as a cancellable call (the pending recoveries after a read).
        Operation<PrivilegedHelperStatus, std::stop_token> privilegedHelperStatusOperation;

        // ---- Applications (AppModelApplications.cpp) ----
        // The installed applications from discovery and whether the inventory is incomplete.
        // Never fails. Default: the scanner's scanApplications and its partial-inventory flag.
        Operation<ApplicationInventoryReading, std::stop_token> applicationScanOperation;
        // One application's leftovers. Never fails. Default: the scanner's scanResiduals.
        Operation<ApplicationResidualScan, ApplicationItem, std::stop_token> residualScanOperation;
        // Never fails. Default: the scanner's scanApplicationUpdates.
        Operation<ApplicationUpdateScanResult, std::vector<ApplicationItem>, std::stop_token>
            applicationUpdateScanOperation;
        // Installer rows under a folder. Never fails. Default: the scanner calls' scanInstallers.
        Operation<std::vector<CleanupItem>, std::string, std::stop_token> applicationInstallerScanOperation;
        // Re-checks the rows and moves them, or throws moving nothing; a row that changed since
        // its scan is refused, the others move. Default: InstallerInventory::trashInstallers over
        // the scanner's move of reviewed rows.
        Operation<ReviewedRemovalResult, std::vector<CleanupItem>> installerTrashOperation;
        // Moves reviewed rows to the Trash, each only where and as its scan found it (an
        // application in /Applications through the administrator prompt when it may not be moved
        // otherwise; a user launch agent stopped first). Default: the scanner's
        // trashApplicationLeftovers.
        Operation<ReviewedRemovalResult, std::vector<ReviewedItem>> trashPathsOperation;

        // ---- Device status (AppModelDevice.cpp) ----
        // Frees inactive memory behind the administrator prompt; throws Cocoa userCancelled when
        // the prompt was dismissed. Default: the scanner's freeMemory.
        Operation<void> freeMemoryOperation;
        // The network quality test; throws on failure. Default: the scanner's testNetworkQuality.
        Operation<DeviceNetworkTestResult> networkQualityOperation;
        // One fan command sent to the helper (its 5-second limit; a status check first unless it
        // is `renew`); the helper's Boolean, or throws. Default: the helper client's fanControl.
        Operation<bool, PrivilegedFanCommand> fanControlOperation;
        // Drops the helper connection after a failed fan command. Default: the client's disconnect.
        std::function<void()> fanControlDisconnect;
        // ---- Per-application traffic (AppModelTraffic.cpp) ----
        // One reading; throws only CancellationError when stopped (a failed reading is an
        // unavailable snapshot). Default: the model's traffic monitor's sample().
        Operation<NetworkTrafficSnapshot, std::stop_token> networkTrafficSampleOperation;
        // Stops the monitor (its tool, if one runs). Default: the monitor's stop().
        Operation<void> networkTrafficStopOperation;
        // ---- Toolbox, trash tool, iCloud local copies (AppModelToolbox.cpp, AppModelTrashTool.cpp,
        //      AppModelCloud.cpp) ----
        // Every Trash of the Mac and its volumes. Never fails. Default: the scanner's scanTrash.
        Operation<TrashScanReport, std::stop_token> trashScanOperation;
        // Deletes entries of the last read for good. Default: the scanner's emptyTrash (which fails
        // with TrashEmptyingError invalidSelection before any read made its engine).
        Operation<TrashEmptyingResult, std::vector<std::string>> trashEmptyingOperation;
        // Measures the local copies of an iCloud folder. Never fails. Default: the scanner's scanCloud.
        Operation<CloudScanResult, std::string, std::stop_token> cloudScanOperation;
        // Frees one item's local copy, or throws why not. Default: the scanner's evictCloudItem.
        Operation<void, CloudItem> cloudEvictionOperation;
        // The list tools' scans; none fails. Defaults: the scanner's scanAIClutter, scanPrivacyItems,
        // scanMailAttachments (Mail's own folders without a folder) and scanOrphanResiduals. Each
        // also names the places it could not read.
        Operation<ToolItemsReading, std::stop_token> aiClutterScanOperation;
        Operation<ToolItemsReading, std::stop_token> privacyItemScanOperation;
        Operation<ToolItemsReading, std::optional<std::string>, std::stop_token> mailAttachmentScanOperation;
        Operation<ToolItemsReading, std::vector<ApplicationItem>, std::stop_token> orphanResidualScanOperation;
        // Local Time Machine snapshots; throws when the tool fails. Default: the scanner's.
        Operation<std::vector<TimeMachineSnapshot>, std::stop_token> timeMachineSnapshotScanOperation;
        // Never throws: a failure is a result that did not succeed. Default: the scanner's.
        Operation<MaintenanceResult, TimeMachineSnapshot> snapshotDeletionOperation;
        // The privacy permission database's grants and whether it was readable. Never fails.
        // Default: the scanner's appPermissionScan.
        Operation<AppPermissionReading, std::stop_token> appPermissionScanOperation;
        // Moves browser cache rows: refuses all of them (Cocoa fileWriteNoPermission, nothing
        // moved) unless every one is a browser cache folder of the home, then moves each as its
        // scan found it. Default: that check over the scanner's trashReportingMoved.
        Operation<ReviewedRemovalResult, std::vector<ReviewedItem>> browserCacheTrashOperation;
        // ---- Maintenance (AppModelMaintenance.cpp) ----
        // One macOS maintenance task. Reports a failure in its result and never throws; the
        // token is the stop of the disk check (the only task that can be stopped). Default: the
        // scanner's runMaintenance.
        Operation<MaintenanceResult, MaintenanceTaskID, std::stop_token> maintenanceOperation;
    };

    struct Dependencies {
        // false: neither the activity log nor the start-up loads are read.
        bool loadInitialState = true;
        // true: the start-up loads, and the helper status reads asked for meanwhile, wait for
        // beginDeferredStartupWork() (the application's window calls it once it has painted);
        // false: the loads begin on the loop turn after construction.
        bool defersStartupWork = false;
        std::shared_ptr<UserDefaults> defaults;      // empty: UserDefaults::standard()
        std::string applicationReviewHomeDirectory;  // empty: the Mac root's home folder
        std::shared_ptr<DiskScanner> scanner;        // empty: a new scanner
        std::shared_ptr<AppModelScanner> scannerCalls;  // empty: the calls on `scanner`
        // Empty: a controller for the running application's bundle and `defaults`.
        std::shared_ptr<PrivilegedHelperController> privilegedHelperController;
        Operations operations;
        // Opens an address in the user's browser (openUpdate). Called on the main thread with an
        // http(s) address that has a host. Empty: QDesktopServices::openUrl.
        std::function<void(const std::string& url)> openURL;
        // The device status area's surroundings (AppModelDevice.cpp).
        struct Device {
            // Null: the stand-in, which never answers.
            std::shared_ptr<LocationManager> locationManager;
            // The pauses of the quit wait, the fan lease and the traffic loop. Empty: sleepFor.
            ModelSleep sleep;
            // What a quit reads of processes and running applications. Empty: /proc.
            std::optional<DeviceProcessInspection> inspection;
            // The running process identifiers, for the search of an application's process.
            // Empty: /proc.
            std::function<std::vector<std::int32_t>()> processIdentifiers;
            // Sends a quit's signal through the pidfd checked at the click; 0 or an errno. Empty:
            // the handle's own send.
            std::function<int(const ProcessHandle& handle, int signal)> signal;
            // The actor that inspects and ejects external volumes. Null: one on the scanner's
            // command runner.
            std::shared_ptr<DeviceVolumeAccess> volumeAccess;
            // The present moment (traffic placeholders, the Trash's measurement). Empty: the system clock.
            std::function<Date()> now;
        };
        Device device;
        // ---- Toolbox and settings shortcuts ----
        // The system settings panes (openLoginItemsSettings …). Empty: SettingsPanes::system().
        std::shared_ptr<SettingsPanes> settingsPanes;
        // The running applications with their bundle identifiers and names, in the platform's
        // order (the privacy tool's browser check). Empty: the processes' bundles (/proc).
        std::function<std::vector<RunningApplication>()> runningApplications;
        // Opens the application with a bundle identifier; false when there is none. Empty: none
        // can be opened (no Mac application runs here).
        std::function<bool(const std::string& bundleIdentifier)> openApplication;
    };

    static constexpr const char* activityDefaultsKey = "Corvane.Activity.v1";
    static constexpr std::size_t maximumActivities = 500;

    // The application's model: standard defaults, the home folder, a new scanner, every
    // operation at its default; loads the activity log and starts the start-up loads.
    explicit AppModel(QObject* parent = nullptr);
    explicit AppModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- Core ----
    AppSection section() const noexcept { return core_.section; }
    // Set by the sidebar. A new value clears the status text unless the model is working.
    void setSection(AppSection section);
    const DiskSnapshot& disk() const noexcept { return core_.disk; }
    bool isWorking() const noexcept { return core_.isWorking; }
    // None whenever isWorking is false.
    const std::optional<WorkOperation>& workOperation() const noexcept { return core_.workOperation; }
    // 0...1; none means indeterminate.
    std::optional<double> workProgress() const noexcept { return core_.workProgress; }
    // True exactly while a scan runner task exists.
    bool isScanning() const noexcept { return core_.isScanning; }
    bool isStoppingScan() const noexcept { return core_.isStoppingScan; }
    // An Italian source text or a text already translated; the banner looks it up.
    const std::optional<std::string>& statusMessage() const noexcept { return core_.statusMessage; }
    // What the status text reports, set with it by the code that knows what happened; none
    // exactly when there is no status text.
    std::optional<StatusOutcome> statusOutcome() const noexcept {
        return core_.statusMessage ? std::optional<StatusOutcome>(core_.statusOutcome) : std::nullopt;
    }
    std::optional<StatusMessage> status() const {
        return core_.statusMessage ? std::optional<StatusMessage>(StatusMessage{*core_.statusMessage, core_.statusOutcome})
                                   : std::nullopt;
    }
    // True while the status reports a stop (outcome stopped), until the next status text.
    bool scanWasStopped() const noexcept { return core_.scanWasStopped; }

    const std::shared_ptr<DiskScanner>& scanner() const noexcept { return scanner_; }
    const std::shared_ptr<UserDefaults>& defaults() const noexcept { return defaults_; }
    const std::string& applicationReviewHomeDirectory() const noexcept { return applicationReviewHomeDirectory_; }
    const std::shared_ptr<PrivilegedHelperController>& privilegedHelper() const noexcept { return privilegedHelper_; }
    // The helper is enabled and its registration is current.
    bool hasCurrentPrivilegedHelper() const;

    // The status banner's dismissal: no status text, no stopped scan.
    void dismissStatusMessage();

    // Stops the running scan (the overlay's stop button). Only while a scan runs and is not
    // already stopping; otherwise nothing happens.
    void stopScan();

    // ---- Activity log ----
    // Newest first, at most 500.
    const std::vector<ActivityRecord>& activities() const noexcept { return activity_.activities; }
    // What became of the stored log this session: not read and why, entries that could not be
    // read, a write that failed. Announced by activityLogStateChanged.
    const ActivityLogState& activityLogState() const noexcept { return activity_.state; }
    // Empties the log and removes its stored copy; not guarded, no status, no record. What was
    // not read is gone with it: the state is complete again unless the removal was not written.
    void clearActivityLog();

    // ---- Cleanup road ----
    // General scan rows in the scanner's order, then helper cache rows, then helper log rows.
    const std::vector<CleanupItem>& cleanupItems() const noexcept { return *cleanup_.rows; }
    const std::set<std::string>& selectedCleanupIDs() const noexcept { return cleanup_.selection.ids(); }
    // Set by the cleanup screen. Ids of missing or non-removable rows stay but count nowhere.
    void setSelectedCleanupIDs(std::set<std::string> ids);
    // Edits of the selection in place, announced like an assignment of the resulting set
    // (selectedCleanupIDsChanged when it changed, changed() always). They cost what they change,
    // not the size of the selection, so the screen's clicks use them.
    // Toggles one id.
    void toggleCleanupSelection(std::string_view id);
    // Adds (selectAllCleanup) or removes (deselectAllCleanup) every given id; fastest in byte
    // order, the order of a std::set<std::string>.
    void selectAllCleanup(std::span<const std::string_view> ids);
    void deselectAllCleanup(std::span<const std::string_view> ids);
    const std::optional<CleanupScanResult>& cleanupReport() const noexcept { return cleanup_.report; }
    // How the last cleanup scan was stopped, if it was: before it gave its list (the rows shown,
    // if any, are an earlier scan's), or while the helper's reads ran (its rows are missing).
    // Back to none when a scan gives its list.
    enum class CleanupScanStop { none, beforeList, duringHelperReads };
    CleanupScanStop cleanupScanStop() const noexcept { return cleanup_.scanStop; }
    // The last cleanup scan gave its list but the helper's part of it failed: its rows are
    // missing, so the scan is partial. Back to false when a scan gives its list.
    bool cleanupHelperPartUnread() const noexcept { return cleanup_.helperPartUnread; }
    // The selected removable rows in row order, and their measurement. The measurement is kept
    // current at every edit; the copies of selectedCleanupItems are made on its first read after an
    // edit (the reference stays valid, its value follows the selection).
    const std::vector<CleanupItem>& selectedCleanupItems() const { return cleanup_.selection.items(); }
    const CleanupMeasurementSummary& selectedCleanupMeasurement() const noexcept { return cleanup_.selection.measurement(); }
    // The same rows as selectedCleanupItems, shared with cleanupItems instead of copied: the cheap
    // read for what is drawn at every selection change. Built on the first read after an edit.
    const CleanupRowList& selectedCleanupRows() const { return cleanup_.selection.rows(); }
    // The cleanup screen's grouped rows, rebuilt with a new revision at every assignment of
    // cleanupItems (also of an unchanged list).
    const CleanupPresentationSnapshot& cleanupPresentation() const noexcept { return cleanup_.presentation; }
    // The helper records behind the helper rows, of the last accepted read.
    const std::map<PrivilegedCacheID, PrivilegedCacheRecord>& privilegedCacheRecords() const noexcept {
        return cleanup_.cacheRecords;
    }
    const std::map<PrivilegedLogID, PrivilegedLogRecord>& privilegedLogRecords() const noexcept {
        return cleanup_.logRecords;
    }

    // The scan button: the general scan, then the helper's caches and logs when it is enabled.
    void scanCleanup();
    // Installers and archives under a folder the user chose.
    void scanInstallers(const std::string& folder);
    // The rows preselected after a scan: removable, completely measured caches, logs and
    // diagnostics that are not inside a cache root.
    static std::set<std::string> recommendedCleanupIDs(const std::vector<CleanupItem>& items);
    // Publishes a general scan's result: drops every helper record and row, preselects.
    void applyGeneralCleanupReport(const CleanupScanResult& report);
    // A general scan unless a report exists; does not touch isWorking.
    QCoro::Task<> ensureGeneralCleanupScanned(std::stop_token stop);

    // Helper batches: rejected as a whole (silently) unless well formed; see AppModelHelper.cpp.
    void applyPrivilegedCacheRecords(const std::vector<PrivilegedCacheRecord>& records);
    void applyPrivilegedLogRecords(const std::vector<PrivilegedLogRecord>& records);
    void enablePrivilegedHelper();
    void disablePrivilegedHelper();
    void readPrivilegedCaches();
    // Re-reads the helper's state; invalidates helper rows when it is no longer enabled.
    void refreshPrivilegedHelper();

    // ---- Start-up (AppModelStartup.cpp) ----
    // The model's own helper controller waits with its first status read (a child process) so
    // that the window paints first; the application asks for it here once that has happened.
    // The read runs off the main thread; observers hear of the state as of any other change.
    void readPrivilegedHelperStatusInBackground();
    // A model made with defersStartupWork: starts the start-up loads and one helper status read.
    // Nothing otherwise, and nothing the second time.
    void beginDeferredStartupWork();

    // Removes the selection after the user's confirmation; cannot be stopped.
    void trashSelectedCleanup();
    // Root caches, system logs, universal applications, plain paths, in that order; the first
    // failing step ends it with a CleanupRemovalFailure carrying what was done (or a bare
    // helper error where nothing was done).
    QCoro::Task<CleanupRemovalResult> performCleanupRemoval(std::vector<CleanupItem> selected);

    // Asks the helper to finish or roll back interrupted thinning runs; only with a current helper.
    void recoverUniversalApplications();
    // Measures the two protected system caches behind the administrator prompt.
    void measureProtectedCleanupCaches();
    // Merges measured protected-cache rows (analysis only) into the rows.
    void applyProtectedCacheMeasurements(const std::vector<CleanupItem>& measured);

    // ---- Start-up loads (feature areas: startup and device status) ----
    const std::vector<StartupItem>& startupItems() const noexcept { return startup_.startupItems; }
    // The folders of launch items the last reading could not read (startupItems() lacks what
    // they hold); empty when every folder that exists was read.
    const std::vector<UnreadStartupFolder>& unreadStartupFolders() const noexcept { return startup_.unreadFolders; }
    // Whether a reading of the launch items has been published: before it, an empty
    // startupItems() means "not read yet", never "none".
    bool hasReadStartupItems() const noexcept { return startup_.startupItemsRead; }
    const std::vector<LoginItem>& loginItems() const noexcept { return startup_.loginItems; }
    bool hasReadProtectedLoginItems() const noexcept { return startup_.hasReadProtectedLoginItems; }
    // How the last reading of the login items ended (the start-up one or one the user asked for):
    // `partial` with the folders of entries it could not list.
    const LoginItemsReadingState& loginItemsReading() const noexcept { return startup_.loginReadingState; }
    // The sentence that names each folder a startup reading left out and why (the system's
    // reason in the current language); empty for none.
    static std::string unreadStartupFoldersText(const std::vector<UnreadStartupFolder>& folders);
    // Each place as "path (reason)", joined by "; ".
    static std::string unreadPlacesList(const std::vector<UnreadStartupFolder>& places);
    const std::optional<DeviceStatusSnapshot>& deviceStatus() const noexcept { return device_.deviceStatus; }
    // A device reading (the status snapshot, the Trash's size) that did not give figures: its
    // outcome (failed, or stopped), the error that says why and when it ended. The figures in
    // hand, if any, are then the older reading's, of their own time.
    struct DeviceReadingFailure {
        StatusOutcome outcome = StatusOutcome::failed;
        std::shared_ptr<const Error> error;
        Date endedAt;
        bool operator==(const DeviceReadingFailure&) const = default;
    };
    // How the last status reading failed; none after one that gave a snapshot.
    const std::optional<DeviceReadingFailure>& deviceStatusFailure() const noexcept { return device_.statusFailure; }

    // ---- Space map (AppModelSpace.cpp) ----
    // The count and bytes of the selection: every selected node's item count (at least 1 each)
    // and size, summed with saturation.
    struct SpaceSelectionTotals {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        bool operator==(const SpaceSelectionTotals&) const = default;
    };

    // The map of the last measured folder; null before the first scan and after a reset. The
    // model owns it (moved in, never copied: a large map is ~100 MB) and edits it in place after
    // a removal; the pointer stays valid until the next spaceMapChanged.
    const SpaceMap* spaceMap() const noexcept { return space_.map ? &*space_.map : nullptr; }
    // Renewed whenever a map is installed or cleared; a removal names the revision it was
    // confirmed for.
    const UUID& spaceMapRevision() const noexcept { return space_.revision; }
    const SpaceMapNavigation& spaceNavigation() const noexcept { return space_.navigation; }
    // The children of the current folder, in the map's order (largest first).
    const std::vector<SpaceMap::NodeID>& spaceChildIDs() const noexcept { return space_.childIDs; }
    // The topmost selected nodes: a selected folder stands for everything in it.
    const SpaceMap::Selection& selectedSpaceIDs() const noexcept { return space_.selection; }
    // Logical paths that the last removal could not move.
    const std::vector<std::string>& spaceRemovalFailures() const noexcept { return space_.removalFailures; }
    // Why one of those stayed, as the engine reported it; null when no reason was reported.
    std::shared_ptr<const Error> spaceRemovalFailureReason(const std::string& path) const;

    // Measures a folder (a host path) through the scan runner and installs its map.
    void scanSpace(const std::string& folder);
    // Forgets the map (not while working).
    void resetSpaceMap();
    // Opens a present folder of the map; a file, an absent node or no map changes nothing.
    void navigateSpace(SpaceMap::NodeID id);
    // The back and forward buttons: one step along the history when there is one.
    void navigateSpaceBack();
    void navigateSpaceForward();
    // Recomputes spaceChildIDs from the current folder.
    void refreshSpaceChildren();
    // O(depth): selected when the node or an ancestor is selected, partial when something below
    // it is, none otherwise (and for an absent node or without a map).
    SpaceMapSelection spaceSelectionState(SpaceMap::NodeID id) const;
    // Selects or deselects one node by the map's rule (not while working).
    void toggleSpaceSelection(SpaceMap::NodeID id);
    // Selects every selectable child of the current folder, or clears the selection inside it.
    void selectSpaceFolderContents(bool selected);
    // O(1) after the first read following a change.
    SpaceSelectionTotals spaceSelectionTotals() const;
    // The removal requests of the selected nodes that can still be removed, by logical path
    // (SpaceRemovalOrder).
    std::vector<SpaceMap::Removal> spaceRemovalReview() const;
    // Moves the confirmed nodes that are still selected to the Trash, unless the model works,
    // the map was replaced since `revision` or there is no map. Cannot be stopped.
    void trashSpaceItems(const std::set<SpaceMap::NodeID>& ids, const UUID& revision);
    // ==== Files area: large files, duplicates, similar images, old downloads (AppModelFiles.cpp) ====
    // The full scan lists files of at least 50 MiB; both scans compare files of at least 100 KiB.
    static constexpr std::int64_t largeFileMinimumSize = 52'428'800;
    static constexpr std::int64_t duplicateMinimumSize = 102'400;

    // Files of the last full scan, largest first.
    const std::vector<LargeFileItem>& largeFiles() const noexcept { return files_.largeFiles; }
    PersonalFileReviewScope largeFileReviewScope() const noexcept { return files_.largeFileReviewScope; }
    // Set by the files screen's scope picker; nothing else changes.
    void setLargeFileReviewScope(PersonalFileReviewScope scope);
    const std::vector<DuplicateGroup>& duplicateGroups() const noexcept { return files_.duplicateGroups; }
    // Paths of the duplicate copies marked for the Trash, across all groups (stale ones included).
    const std::set<std::string>& selectedDuplicateFileIDs() const noexcept { return files_.selectedDuplicateFileIDs; }
    void setSelectedDuplicateFileIDs(std::set<std::string> ids);
    const std::vector<ToolItem>& clutterDownloads() const noexcept { return files_.clutterDownloads; }
    // A full or duplicate scan of the files screen has completed (a full scan clears it at its start).
    bool didScanClutter() const noexcept { return files_.didScanClutter; }
    // A discovery of the last scan left some place not fully examined.
    bool hasPartialClutterScan() const noexcept { return files_.hasPartialClutterScan; }
    // Which searches of the files section have given their lists (empty ones included) since
    // the model was made: a list whose search never ran has nothing to show, not a zero.
    struct ClutterSearches {
        bool largeFiles = false;
        bool duplicates = false;
        bool similarImages = false;
        bool downloads = false;
        bool operator==(const ClutterSearches&) const = default;
    };
    const ClutterSearches& clutterSearches() const noexcept { return files_.searches; }
    // The searches whose last run left something unread (a place, a picture): their figures and
    // empty pages cover only what was read. Announced with clutterSearchesChanged.
    const ClutterSearches& partialClutterSearches() const noexcept { return files_.partialSearches; }
    // The searches a stopped run had not finished: their lists are empty (an earlier run's list is
    // not kept as if this run had found it) and their pages say the search was stopped. Cleared
    // when the search next gives its list. Announced with clutterSearchesChanged.
    const ClutterSearches& stoppedClutterSearches() const noexcept { return files_.stoppedSearches; }
    // The searches a failed run (an engine error, not a stop) had not finished: emptied like a
    // stopped one, and their pages say the search failed with clutterSearchFailure(), the error
    // as the user read it. Cleared when the search next gives its list or is stopped.
    // Announced with clutterSearchesChanged.
    const ClutterSearches& failedClutterSearches() const noexcept { return files_.failedSearches; }
    const std::string& clutterSearchFailure() const noexcept { return files_.searchFailure; }
    // In the scanner's ranking order; also written by the toolbox's similar-image tool.
    const std::vector<SimilarImageGroup>& similarImageGroups() const noexcept { return files_.similarImageGroups; }
    const std::set<std::string>& selectedSimilarImageIDs() const noexcept { return files_.selectedSimilarImageIDs; }
    void setSelectedSimilarImageIDs(std::set<std::string> ids);
    // The pictures the last full scan's similar-image search found but left out, with the
    // decoder's reason (FailureReason::isPictureRefusal), in path order.
    const std::vector<PersonalScanPlanner::Failure>& skippedSimilarImages() const noexcept {
        return files_.skippedSimilarImages;
    }
    // The folder of the last full or duplicate scan, set when it starts.
    const std::optional<std::string>& clutterScanRoot() const noexcept { return files_.clutterScanRoot; }

    // The large files the review scope lets through, in order. Follows every change of the
    // files, the scope and the scan root; the reference stays valid until the next change.
    const std::vector<LargeFileItem>& reviewableLargeFiles() const;
    static std::vector<LargeFileItem> reviewableLargeFiles(const std::vector<LargeFileItem>& files,
                                                           PersonalFileReviewScope scope,
                                                           const std::optional<std::string>& root);
    // The duplicate groups of pictures, one of them from the last three months, that touch the
    // Desktop of the model's home folder (now: the present).
    std::vector<DuplicateGroup> recentPictureDuplicateGroups() const;
    static std::vector<DuplicateGroup> recentPictureDuplicateGroups(const std::vector<DuplicateGroup>& groups,
                                                                    Date now, const std::string& home,
                                                                    const LocalCalendar& calendar = LocalCalendar{});
    // The marked files of the current groups, in group and file order, each path once: what the
    // removals move and what their confirmations count (stale marks count nowhere).
    std::vector<LargeFileItem> selectedDuplicateFiles() const;
    std::vector<SimilarImage> selectedSimilarImages() const;
    // True when the marks take every copy of at least one duplicate group (nothing of it stays).
    bool selectionTakesEveryDuplicateCopy() const;

    // The full scan of a folder: large files, duplicates, similar images, old downloads.
    void scanClutter(const std::string& folder);
    // The duplicate search alone.
    void scanDuplicates(const std::string& folder);
    // Moves one large file to the Trash (a plain task; refused while the model works).
    void trashLargeFile(const LargeFileItem& file);
    // Move the marked copies or images to the Trash (plain tasks); nothing without marks.
    void trashSelectedDuplicateFiles();
    void trashSelectedSimilarImages();

    // Of the groups, in order, the first ten with an image from the last 30 days.
    static std::vector<SimilarImageGroup> highlightedRecentSimilarGroups(const std::vector<SimilarImageGroup>& groups,
                                                                         Date now,
                                                                         const LocalCalendar& calendar = LocalCalendar{});
    // The recent images of those groups.
    static int recommendedRecentSimilarImageCount(const std::vector<SimilarImageGroup>& groups, Date now,
                                                  const LocalCalendar& calendar = LocalCalendar{});
    // The similar-image groups without the extra copies of the duplicate groups (every file but
    // a group's first), groups left with one image dropped, ranked again; unchanged (and not
    // re-ranked) when no duplicate group has two files. Pure; any thread.
    static std::vector<SimilarImageGroup> removingExactDuplicateCopies(const std::vector<SimilarImageGroup>& groups,
                                                                       const std::vector<DuplicateGroup>& duplicates);

signals:
    // Emitted for every assignment of a published property (and for helper changes).
    void changed();
    void sectionChanged();
    void diskChanged();
    void isWorkingChanged();
    void workOperationChanged();
    void workProgressChanged();
    void isScanningChanged();
    void isStoppingScanChanged();
    void statusMessageChanged();
    void scanWasStoppedChanged();
    void activitiesChanged();
    void activityLogStateChanged();
    void cleanupItemsChanged();
    void selectedCleanupIDsChanged();
    void cleanupReportChanged();
    void startupItemsChanged();
    void unreadStartupFoldersChanged();
    void loginItemsReadingChanged();
    void loginItemsChanged();
    void deviceStatusChanged();
    // The helper controller's state, busy flag or update flag changed (one main-loop turn later).
    void privilegedHelperChanged();
    // Space map: the map was installed, cleared or edited by a removal.
    void spaceMapChanged();
    void spaceMapRevisionChanged();
    void spaceNavigationChanged();
    void spaceChildIDsChanged();
    void selectedSpaceIDsChanged();
    void spaceRemovalFailuresChanged();
    // ---- Files area ----
    void largeFilesChanged();
    void largeFileReviewScopeChanged();
    void duplicateGroupsChanged();
    void selectedDuplicateFileIDsChanged();
    void clutterDownloadsChanged();
    void didScanClutterChanged();
    void hasPartialClutterScanChanged();
    void similarImageGroupsChanged();
    void selectedSimilarImageIDsChanged();
    void skippedSimilarImagesChanged();
    void clutterScanRootChanged();
    void clutterSearchesChanged();

private:
    friend struct AppModelTesting;

    // A scan's work: awaited by the runner; checks `stop` where it can be stopped.
    using ScanWork = std::function<QCoro::Task<>(std::stop_token)>;

    struct ScanTask {
        std::stop_source stop;
        std::string activityTitle;  // the log's title for a stop or a failure of the scan
        // Told how the scan ended when it was stopped or failed (the message as shown), so the
        // area that started it keeps that outcome beside its results.
        std::function<void(StatusOutcome, const std::string&)> ended;
    };

    struct CoreState {
        AppSection section = AppSection::overview;
        DiskSnapshot disk{"Macintosh HD", 1, 1};  // placeholder until the first snapshot
        bool isWorking = false;
        std::optional<WorkOperation> workOperation;
        std::optional<double> workProgress;
        bool isScanning = false;
        bool isStoppingScan = false;
        std::shared_ptr<ScanTask> scanTask;
        std::optional<std::string> statusMessage;
        StatusOutcome statusOutcome = StatusOutcome::notice;
        bool scanWasStopped = false;
    };
    struct ActivityState {
        std::vector<ActivityRecord> activities;
        ActivityLogState state;
    };
    struct CleanupState {
        // Never null; replaced, never changed, so the presentation and the selection share it.
        CleanupRowList::Store rows = std::make_shared<const std::vector<CleanupItem>>();
        std::optional<CleanupScanResult> report;
        std::map<PrivilegedCacheID, PrivilegedCacheRecord> cacheRecords;
        std::map<PrivilegedLogID, PrivilegedLogRecord> logRecords;
        CleanupPresentationSnapshot presentation;  // the empty presentation, all-zero revision
        CleanupScanStop scanStop = CleanupScanStop::none;
        bool listPending = false;  // the running scan has not given its list yet
        bool helperPartUnread = false;  // the helper's reads of the last scan failed
        // The selected ids, with the rows they select and their measurement.
        CleanupSelectionIndex selection;
    };
    // Feature area: startup and login items (AppModelStartup.cpp).
    struct StartupAreaState {
        std::vector<StartupItem> startupItems;
        std::vector<UnreadStartupFolder> unreadFolders;
        bool startupItemsRead = false;
        std::vector<LoginItem> loginItems;
        bool hasReadProtectedLoginItems = false;
        LoginItemsReadingState loginReadingState;
        // The newest reading of each list asked for: a reading publishes only while it is the
        // newest, so one that finishes after a later one (or after a removal) changes nothing.
        std::uint64_t startupReading = 0;
        std::uint64_t loginReading = 0;
        // While a model that defers its start-up work waits for beginDeferredStartupWork(), and
        // whether the start-up loads are owed then.
        bool startupWorkDeferred = false;
        bool startupLoadsOwed = false;
    };

    // Feature area: space map. The selection's derived state is kept per node so that the
    // state of one node costs O(depth): whether it is selected, and how many selected nodes lie
    // strictly below it (a node is partially selected when its count is above 0).
    // Both are sized to the map at the first selection and empty before.
    struct SpaceAreaState {
        std::optional<SpaceMap> map;
        UUID revision = UUID::random();
        SpaceMapNavigation navigation;
        std::vector<SpaceMap::NodeID> childIDs;
        SpaceMap::Selection selection;
        std::vector<std::string> removalFailures;
        std::map<std::string, std::shared_ptr<const Error>> removalFailureReasons;
        std::vector<std::uint8_t> selectedFlags;
        std::vector<std::int32_t> selectedBelow;
        // The selection's totals, kept exact with every edit (the bytes in 128 bits, saturated
        // when read); counted again at the next read after the map changed under them.
        __extension__ typedef __int128 ByteSum;
        mutable std::int64_t selectedCount = 0;
        mutable ByteSum selectedBytes = 0;
        mutable bool totalsStale = false;
    };
    // Feature area: files (large files, duplicates, similar images, old downloads).
    struct FilesAreaState {
        std::vector<LargeFileItem> largeFiles;
        PersonalFileReviewScope largeFileReviewScope = PersonalFileReviewScope::standard;
        std::vector<DuplicateGroup> duplicateGroups;
        std::set<std::string> selectedDuplicateFileIDs;
        std::vector<ToolItem> clutterDownloads;
        bool didScanClutter = false;
        bool hasPartialClutterScan = false;
        std::vector<SimilarImageGroup> similarImageGroups;
        std::set<std::string> selectedSimilarImageIDs;
        std::vector<PersonalScanPlanner::Failure> skippedSimilarImages;
        std::optional<std::string> clutterScanRoot;
        ClutterSearches searches;
        ClutterSearches partialSearches;
        ClutterSearches stoppedSearches;
        ClutterSearches failedSearches;
        std::string searchFailure;  // why the failed searches failed, as shown
        // The searches the running full or duplicate scan has still to give.
        ClutterSearches owedSearches;
        // The standard review of largeFiles under clutterScanRoot; none after either changed.
        mutable std::optional<std::vector<LargeFileItem>> standardReview;
    };

    // ---- AppModel.cpp ----
    // Stores a published value, emits its signal when it changed, and changed() always.
    template <class T>
    void publish(T& field, T value, void (AppModel::*signal)());
    void installDefaultOperations(Operations given);
    void observePrivilegedHelper();
    QCoro::Task<> runStartupLoads();
    void setDisk(DiskSnapshot disk);
    void setIsWorking(bool value);
    void setWorkOperation(std::optional<WorkOperation> value);
    void setWorkProgress(std::optional<double> value);
    void setIsScanning(bool value);
    void setIsStoppingScan(bool value);
    // The one way to set the status: its text and the outcome it reports, together. Every
    // assignment announces itself (statusMessageChanged, changed) and sets scanWasStopped to
    // whether the outcome is stopped.
    void setStatusMessage(std::string text, StatusOutcome outcome);
    void setStatusMessage(const StatusMessage& message) { setStatusMessage(message.text, message.outcome); }
    void clearStatusMessage();
    void setActivities(std::vector<ActivityRecord> value);
    void setCleanupItems(std::vector<CleanupItem> items);
    void setCleanupReport(std::optional<CleanupScanResult> report);
    void setStartupItems(std::vector<StartupItem> value);
    void setLoginItems(std::vector<LoginItem> value);
    void setDeviceStatus(std::optional<DeviceStatusSnapshot> value);
    // Removes ids from the selection (one assignment, so one announcement).
    void deselectCleanupIDs(const std::set<std::string>& ids);
    // Adds or removes ids (cheapest in byte order), then announces.
    void editCleanupSelection(std::span<const std::string_view> ids, bool select);

    // ---- AppModelRemovedPaths.cpp: one truth after a removal ----
    // Whatever one section's removal took away leaves every result the model holds, so no
    // section lists a path another one already removed: `trashed` went to the user's Trash,
    // `gone` was deleted or found missing. A path goes with everything below it; a duplicate or
    // similar-image group left with one copy is no group any more. The space map moves a trashed
    // node into the Trash folder when the map holds that folder (its totals stay) and drops the
    // rest.
    void forgetRemovedPaths(const std::vector<std::string>& trashed, const std::vector<std::string>& gone = {});
    // Each area's part.
    void forgetRemovedCleanupRows(const RemovedPathSet& removed);
    void forgetRemovedFiles(const RemovedPathSet& removed);
    void forgetRemovedApplicationItems(const RemovedPathSet& removed);
    void forgetRemovedSpaceNodes(const RemovedPathSet& trashed, const RemovedPathSet& gone);
    void forgetRemovedProtectionFindings(const RemovedPathSet& removed);
    // The launch items of `asked` whose property list is not among the items now listed: what a
    // change in the startup area took from where the integrity check found it.
    std::vector<std::string> startupPathsNoLongerListed(const std::vector<StartupItem>& asked) const;
    // Drops the cleanup rows of `paths` (already known to be gone) and their selection, and
    // updates the report's items and measurement.
    void dropCleanupRows(const std::set<std::string>& paths);
    // The folder whose children are the items of the user's Trash (standardized host path).
    std::string userTrashItemsFolder() const;

    // ---- AppModelOperations.cpp ----
    // Starts the runner task and returns at once; the caller has passed the entry sequence.
    void performScan(ScanWork work);
    QCoro::Task<> runScan(ScanWork work, std::shared_ptr<ScanTask> task);

    // ---- AppModelActivity.cpp ----
    void loadActivities();
    // Once at start: a settings file that could not be read is told in the status and the log.
    void reportUnreadSettings();
    // A detail with figures goes as keys and values, so it reads right in any later language; a
    // plain text (a name, a fixed sentence) is looked up when shown.
    // `outcome` is what happened, as the status reports it; the log shows it with the line.
    void recordActivity(const std::string& title, const std::string& detail, StatusOutcome outcome,
                        std::int64_t reclaimedBytes, std::int64_t logicalCodeRemovedBytes);
    void recordActivity(const std::string& title, const LocalizedText& detail, StatusOutcome outcome,
                        std::int64_t reclaimedBytes, std::int64_t logicalCodeRemovedBytes);
    void storeActivity(ActivityRecord record);
    void setActivityLogState(ActivityLogState value);

    // ---- AppModelCleanup.cpp ----
    QCoro::Task<> cleanupScanWork(std::stop_token stop);
    // A general scan's result dropped after a stop: the scanner's removal state goes back to the
    // rows still shown (DiskScanner::withdrawCleanupScan). Static, so that a task resumed after
    // the model went reads nothing of it: the caller keeps its own pointer to the scanner.
    static void dropStoppedCleanupScan(DiskScanner& scanner, std::stop_token stop);
    QCoro::Task<> installerScanWork(std::string folder, std::stop_token stop);
    // The cleanup scan's banner in the window's language; partial when paths were not accessible
    // or the helper's part was not read (`helperPartRead` false), and then never "completa".
    static StatusMessage cleanupScanSummary(const CleanupScanResult& result, bool helperPartRead = true);

    // ---- AppModelHelper.cpp ----
    void invalidatePrivilegedCacheRows();
    void invalidatePrivilegedLogRows();
    // Replaces the report's items and summary after helper rows changed.
    void updateReportForHelperRows(bool raiseMeasuredPaths);
    // A helper call's failure as the status tells it: refused by an older helper, else failed.
    StatusMessage helperFailureMessage(const Error& error) const;
    QCoro::Task<> enableHelperTask();
    QCoro::Task<> disableHelperTask();
    QCoro::Task<> readPrivilegedCachesWork(std::stop_token stop);
    QCoro::Task<> readPrivilegedCachesSteps(std::stop_token stop);

    // ---- AppModelRemoval.cpp ----
    QCoro::Task<> cleanupRemovalTask(std::vector<CleanupItem> selected);
    // The four steps: each takes its rows and the result so far and returns the new result so
    // far, or throws as performCleanupRemoval says.
    QCoro::Task<CleanupRemovalResult> removeRootCaches(std::vector<CleanupItem> rows);
    QCoro::Task<CleanupRemovalResult> removeSystemLogs(std::vector<CleanupItem> rows, CleanupRemovalResult soFar);
    QCoro::Task<CleanupRemovalResult> thinUniversalApplications(std::vector<CleanupItem> rows,
                                                                CleanupRemovalResult soFar);
    QCoro::Task<CleanupRemovalResult> removePlainPaths(std::vector<CleanupItem> rows, CleanupRemovalResult soFar);
    void reconcileCleanupRemoval(const CleanupRemovalResult& result, const std::vector<CleanupItem>& selected);
    void invalidateUniversalRows(const std::set<std::string>& paths);

    // ---- AppModelRecovery.cpp ----
    QCoro::Task<> recoveryTask();
    QCoro::Task<> protectedCacheMeasurementWork(std::stop_token stop);

    // ---- AppModelSpace.cpp ----
    QCoro::Task<> spaceScanWork(std::string folder, std::stop_token stop);
    // Publishes a new map: new revision, the root as the only history entry, no selection.
    void installSpaceMap(SpaceMap map);
    // installSpaceMap and resetSpaceMap: the map (or none), a new revision, the root as the
    // only history entry, its children, no selection, no failures.
    void replaceSpaceMap(std::optional<SpaceMap> map);
    // Stores a selection (ids of the map) with its derived per-node state.
    void updateSpaceSelection(SpaceMap::Selection ids);
    // The per-node state of ids (ascending is cheapest) leaving or joining the selection.
    void adjustSpaceSelectionIndex(const std::vector<SpaceMap::NodeID>& ids, bool joining);
    // Drops the cached totals and announces the selection (its own signal only when it changed).
    void publishSpaceSelection(bool differs);
    void setSpaceNavigation(SpaceMapNavigation navigation);
    void setSpaceRemovalFailures(std::vector<std::string> failures,
                                 std::map<std::string, std::shared_ptr<const Error>> reasons = {});
    QCoro::Task<> spaceRemovalTask(std::vector<SpaceMap::Removal> removals);
    // Nodes that left their place: `trashed` moves into the map's Trash folder when the map
    // holds it (elsewhere it leaves the map, as `gone` does); the selection, the navigation and
    // the children follow.
    void applySpaceRemovals(const std::set<SpaceMap::NodeID>& trashed, const std::set<SpaceMap::NodeID>& gone);
    // ---- AppModelFiles.cpp ----
    // `standardReview`: the standard review of `value` under the scan root, when already known
    // (made off the main thread, or cut down from the previous one); else it is made on first read.
    void setLargeFiles(std::vector<LargeFileItem> value,
                       std::optional<std::vector<LargeFileItem>> standardReview = std::nullopt);
    void setDuplicateGroups(std::vector<DuplicateGroup> value);
    void setClutterDownloads(std::vector<ToolItem> value);
    void setDidScanClutter(bool value);
    void setHasPartialClutterScan(bool value);
    void setSimilarImageGroups(std::vector<SimilarImageGroup> value);
    void setSkippedSimilarImages(std::vector<PersonalScanPlanner::Failure> value);
    void setClutterScanRoot(std::optional<std::string> value);
    // Marks searches as run (the others stay as they were).
    void markClutterSearched(ClutterSearches searched);
    // Whether the last run of one search (`kind`) read everything it was asked to.
    void noteClutterSearchCoverage(bool ClutterSearches::*kind, bool partial);
    // The scan that owes `owed` is running; a stop or a failure empties the lists it had not yet
    // given.
    void oweClutterSearches(ClutterSearches owed);
    // Empties the owed lists and marks them as the run ended (`stopped` or `failed`, with the
    // error as shown); any other outcome only forgets what was owed.
    void dropOwedClutterLists(StatusOutcome outcome, const std::string& reason);
    // Whether the recorded coverage of `kind` lists a failure (none recorded: no).
    QCoro::Task<bool> personalScanListsFailure(PersonalScanKind kind);
    QCoro::Task<> clutterScanWork(std::string folder, std::stop_token stop);
    QCoro::Task<> duplicateScanWork(std::string folder, std::stop_token stop);
    QCoro::Task<> largeFileRemovalTask(LargeFileItem file);
    QCoro::Task<> duplicateRemovalTask(std::vector<LargeFileItem> files);
    QCoro::Task<> similarImageRemovalTask(std::vector<SimilarImage> images);
    // "Operazione interrotta: " and the error's text, as a removal reports a failure.
    void reportInterruptedRemoval(const Error& error);
    // The scanner's move of reviewed rows: its outcome, or nothing after a failure, which it
    // reports.
    QCoro::Task<std::optional<ReviewedRemovalResult>> trashReviewedPaths(std::vector<ReviewedItem> items);
    // The status text naming the refused rows of a move ("" when none was refused): each by
    // `nameOf` of its path, or by its file name.
    static std::string refusedRemovalsText(const ReviewedRemovalResult& result,
                                           const std::function<std::string(const std::string&)>& nameOf = {});
    // The status text naming the rows a move found gone ("" when none was).
    static std::string goneRemovalsText(const ReviewedRemovalResult& result);
    // A move's status: `movedSummary` when something moved, else a text that says nothing moved
    // (never read as a success), followed by the refused rows (named as `refusedRemovalsText`
    // names them) and the gone rows.
    static std::string reviewedRemovalStatus(const std::string& movedSummary, const ReviewedRemovalResult& result,
                                             const std::function<std::string(const std::string&)>& nameOf = {});
    // What a move did: done when every row moved; partial when some moved and others were
    // refused or gone; notice when every row was already gone (nothing changed, nothing failed).
    // When nothing moved, from the reason of each refused row: refused when a check kept each,
    // cancelled when the user dismissed the administrator prompt for each, stopped when a stop
    // kept each, refused for a mix of these three; failed when any could not be moved for
    // another reason (an I/O error) or has no reason.
    static StatusOutcome reviewedRemovalOutcome(const ReviewedRemovalResult& result);
    // The log's line for a move that moved nothing because rows were refused: what was not moved
    // and the engine's reason, kept as data so the log reads in the language it is shown in.
    static LocalizedText refusedRemovalsLog(const ReviewedRemovalResult& result);
    // The refused rows' sentence of `refusedRemovalsText` kept as keys and values (empty when
    // none was refused), so that a record of it reads in the language it is shown in.
    static LocalizedText refusedRemovalsWords(const ReviewedRemovalResult& result,
                                              const std::function<std::string(const std::string&)>& nameOf = {});
    // What an operation that threw `error` amounts to when none of it was done: stopped or
    // cancelled by the user; refused when a check would not let it go on (the item changed since
    // its scan, is protected or not the user's, the helper's reading is stale or unsafe or a
    // recovery is pending, the administrator step was refused); failed for anything else. A
    // wrapped cleanup failure is judged by its cause.
    static StatusOutcome interruptionOutcome(const Error& error);

    // Owned engines and services.
    std::shared_ptr<UserDefaults> defaults_;
    std::string applicationReviewHomeDirectory_;
    std::shared_ptr<DiskScanner> scanner_;
    std::shared_ptr<AppModelScanner> scannerCalls_;
    std::shared_ptr<PrivilegedHelperController> privilegedHelper_;
    Operations operations_;
    // Shared with the helper's change handler, which may run on any thread.
    struct HelperRelay;
    std::shared_ptr<HelperRelay> helperRelay_;
    // What a task started and not kept holds of the model, whose engine call may end after the
    // model is gone: the destructor clears `alive` and requests `stop`. Such a task copies the
    // pointer before its first suspension, goes on after each suspension only while `alive`
    // (it then touches nothing of the model), and hands `stop` to the calls that take one so
    // that they end early.
    struct Lifetime {
        bool alive = true;
        std::stop_source stop;
    };
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();

    CoreState core_;
    ActivityState activity_;
    CleanupState cleanup_;
    StartupAreaState startup_;
    SpaceAreaState space_;
    FilesAreaState files_;

    // ==== Applications area (AppModelApplications.cpp) ====
    // The installed applications and their review by family, the installers of the home folder
    // with their kind filter and selection, the update check, and the uninstall review of one
    // application. State lives in ApplicationsAreaState; the engines come in as the
    // applications operations above.
public:
    // Installed applications of the last reading, before any scope. Every assignment rebuilds
    // applicationReviewSnapshot.
    const std::vector<ApplicationItem>& applications() const noexcept { return applications_.applications; }
    ApplicationInventoryReview::Scope applicationReviewScope() const noexcept { return applications_.reviewScope; }
    // A different value rebuilds the snapshot; the same value changes nothing.
    void setApplicationReviewScope(ApplicationInventoryReview::Scope scope);
    // The families of the scope, largest known footprint first, equal ones by id.
    const ApplicationInventoryReview::Snapshot& applicationReviewSnapshot() const noexcept {
        return applications_.reviewSnapshot;
    }
    bool hasPartialApplicationInventory() const noexcept { return applications_.hasPartialInventory; }
    // The bundles the last reading left out because their reading failed (each with what failed
    // and its errno, by bundle path); the inventory is then partial.
    const std::vector<ApplicationInventory::UnreadBundle>& unreadApplicationBundles() const noexcept {
        return applications_.unreadBundles;
    }
    // "Applicazione non letta: {0} ({1})." for each bundle, its path as the Mac spells it and the
    // system's reason, kept as keys and values so it is worded in the language it is shown in;
    // empty without bundles.
    static LocalizedText unreadApplicationsText(const std::vector<ApplicationInventory::UnreadBundle>& bundles);
    // An inventory reading has been published this session (by any area): an empty list is then
    // one that was read and holds nothing (partly read when the flag above says so), not one
    // never read.
    bool didReadApplicationInventory() const noexcept { return applications_.inventoryRead; }
    // The banner after a reading of the applications: the families found, of the places read
    // when the reading was partial, and the bundles not read named with why.
    static LocalizedText applicationInventorySummary(
        std::size_t families, bool partial, const std::vector<ApplicationInventory::UnreadBundle>& unread = {});

    // The uninstall review in progress; none when no review is open.
    const std::optional<ApplicationRemovalReview>& applicationRemovalReview() const noexcept {
        return applications_.removalReview;
    }
    // The review's choices, changed in place by the removal screen. Nothing happens without a
    // review or while the model works (a running search or move would not see the change).
    void setApplicationRemovalIncludesApp(bool includesApp);
    void setApplicationResidualSelected(const std::string& path, bool selected);
    // Closes the review (its back button, a change of scope, leaving the section).
    void closeApplicationRemovalReview();

    // Rows of the last installer scan (category installers).
    const std::vector<CleanupItem>& applicationInstallers() const noexcept { return applications_.installers; }
    InstallerReviewScope applicationInstallerReviewScope() const noexcept { return applications_.installerScope; }
    // A different value empties the selection and, while idle, clears the status.
    void setApplicationInstallerReviewScope(InstallerReviewScope scope);
    const std::set<std::string>& selectedApplicationInstallerIDs() const noexcept {
        return applications_.selectedInstallerIDs;
    }
    void setSelectedApplicationInstallerIDs(std::set<std::string> ids);
    // The installer rows the kind filter shows, in list order.
    std::vector<CleanupItem> reviewableApplicationInstallers() const;
    // The rows a removal would hand to the engine: removable and selected, in list order.
    std::vector<CleanupItem> selectedRemovableApplicationInstallers() const;

    const std::vector<ApplicationUpdate>& applicationUpdates() const noexcept { return applications_.updates; }
    bool didCheckApplicationUpdates() const noexcept { return applications_.didCheckUpdates; }
    bool applicationUpdateSourcesUnavailable() const noexcept { return applications_.updateSourcesUnavailable; }
    // How the last update check ended (none before the first): its outcome and, for one that was
    // not done in full, the status text that says why.
    const ToolSearchState& applicationUpdateCheck() const noexcept { return applications_.updateCheck; }

    // Reads the installed applications once (nothing when some are listed or while working).
    void loadApplications();
    // Installers and disk images in the home folder.
    void scanApplicationInstallers();
    // Moves the selected removable installers to the Trash; cannot be stopped.
    void trashSelectedApplicationInstallers();
    // Opens the uninstall review of one installation and searches its leftovers.
    void reviewApplicationRemoval(const ApplicationItem& application);
    // Moves the review's selection to the Trash one item at a time; cannot be stopped.
    void trashReviewedApplicationItems();
    // Checks the applications' update sources (reading the applications first when none are known).
    void scanApplicationUpdates();
    // Opens the update's download address, or its feed address without one, when it is an
    // http(s) address with a host; anything else is ignored.
    void openUpdate(const ApplicationUpdate& update);

    // The address openUpdate would open: the download address, else the feed address, when it
    // is http or https with a host; none otherwise.
    static std::optional<std::string> openableUpdateURL(const ApplicationUpdate& update);
    // The leftovers preselected for removal: the cache and log leftovers.
    static std::set<std::string> recommendedResidualIDs(const std::vector<AppResidual>& items);
    // Of those, the ones found through the application's bundle identifier (whose name contains
    // it); a leftover found by its name or a shorter token alone may be another application's.
    static std::set<std::string> recommendedResidualIDs(const std::vector<AppResidual>& items,
                                                        const ApplicationItem& application);
    // The permissions whose client is the bundle identifier of an installed application (letter
    // case ignored), in input order with duplicates kept.
    static std::vector<AppPermissionItem> permissionsForInstalledApplications(
        const std::vector<AppPermissionItem>& permissions, const std::vector<ApplicationItem>& applications);

signals:
    void applicationsChanged();
    void applicationReviewScopeChanged();
    void applicationReviewSnapshotChanged();
    void hasPartialApplicationInventoryChanged();
    void unreadApplicationBundlesChanged();
    void applicationInventoryReadChanged();
    void applicationRemovalReviewChanged();
    void applicationInstallersChanged();
    void applicationInstallerReviewScopeChanged();
    void selectedApplicationInstallerIDsChanged();
    void applicationUpdatesChanged();
    void didCheckApplicationUpdatesChanged();
    void applicationUpdateSourcesUnavailableChanged();
    void applicationUpdateCheckChanged();

private:
    struct ApplicationsAreaState {
        std::vector<ApplicationItem> applications;
        ApplicationInventoryReview::Scope reviewScope = ApplicationInventoryReview::Scope::userApplications;
        ApplicationInventoryReview::Snapshot reviewSnapshot;
        bool hasPartialInventory = false;
        std::vector<ApplicationInventory::UnreadBundle> unreadBundles;
        bool inventoryRead = false;
        std::optional<ApplicationRemovalReview> removalReview;
        std::vector<CleanupItem> installers;
        InstallerReviewScope installerScope = InstallerReviewScope::diskImages;
        std::set<std::string> selectedInstallerIDs;
        std::vector<ApplicationUpdate> updates;
        bool didCheckUpdates = false;
        bool updateSourcesUnavailable = false;
        ToolSearchState updateCheck;
    };

    void installDefaultApplicationOperations();
    // Stores the list and rebuilds the review snapshot (from any area's reading).
    void setApplications(std::vector<ApplicationItem> applications);
    void rebuildApplicationReview();
    void setApplicationRemovalReview(std::optional<ApplicationRemovalReview> review);
    void setApplicationInstallers(std::vector<CleanupItem> installers);
    void setHasPartialApplicationInventory(bool value);
    // A reading of the inventory from any area: its list, whether it was partial, and that it was read.
    void publishApplicationInventory(ApplicationInventoryReading reading);
    void setApplicationUpdates(std::vector<ApplicationUpdate> updates);
    void setDidCheckApplicationUpdates(bool value);
    void setApplicationUpdateSourcesUnavailable(bool value);
    void setApplicationUpdateCheck(ToolSearchState state);
    QCoro::Task<> loadApplicationsWork(std::stop_token stop);
    QCoro::Task<> installerScanWorkForApplications(std::stop_token stop);
    QCoro::Task<> installerTrashTask(std::vector<CleanupItem> selection);
    QCoro::Task<> residualScanWork(ApplicationItem application, std::stop_token stop);
    QCoro::Task<> applicationRemovalTask(ApplicationRemovalReview review, std::vector<DiskUsageMeasurement> selection);
    QCoro::Task<> applicationUpdateScanWork(std::stop_token stop);

    std::function<void(const std::string& url)> openURL_;
    ApplicationsAreaState applications_;
    // ==== end of the applications area ====

    // ==== Device status area (AppModelDevice.cpp: readings, the location request, quitting
    // processes, freeing memory, the network test, fan modes and their lease) ====
    // None of these actions looks at isWorking: each has its own busy flag or set, and a second
    // call while the first runs does nothing. The snapshot itself is published by
    // setDeviceStatus (start-up loads and refreshes alike).
public:
    // How long a quit waits for its process: 12 pauses of 0.25 s after a first check.
    static constexpr std::chrono::milliseconds kProcessQuitPause{250};
    static constexpr int kProcessQuitPauses = 12;
    // The fan lease: a renewal every 4 s (the helper's lease lasts 15 s).
    static constexpr std::chrono::milliseconds kFanLeaseRenewal{4000};

    // A snapshot is being taken (at most one at a time).
    bool isRefreshingDeviceStatus() const noexcept { return device_.isRefreshing; }
    // Processes whose quit runs; a second quit of one of them does nothing.
    const std::set<std::int32_t>& quittingProcessIDs() const noexcept { return device_.quittingProcessIDs; }
    // The last quit step: its text (an Italian text, or one already translated) and its outcome.
    const std::optional<ProcessQuitNote>& processQuitNote() const noexcept { return device_.processQuitNote; }
    // The text of that step alone.
    std::optional<std::string> processQuitMessage() const {
        return device_.processQuitNote ? std::optional<std::string>(device_.processQuitNote->text) : std::nullopt;
    }
    // The detail sheet clears it when it opens and when it closes.
    void clearProcessQuitMessage();
    bool isFreeingMemory() const noexcept { return device_.isFreeingMemory; }
    bool isTestingNetwork() const noexcept { return device_.isTestingNetwork; }
    // The last successful network test; none while a test runs.
    const std::optional<DeviceNetworkTestResult>& networkTestResult() const noexcept { return device_.networkTestResult; }
    // The mode the helper last confirmed; automatic after a failed change or an ended lease.
    DeviceFanMode activeFanMode() const noexcept { return device_.activeFanMode; }
    bool isApplyingFanMode() const noexcept { return device_.isApplyingFanMode; }
    // A translated notice about fan control with the outcome it reports, cleared when a change
    // starts.
    const std::optional<StatusMessage>& fanControlNote() const noexcept { return device_.fanControlMessage; }
    // The text of that notice alone.
    std::optional<std::string> fanControlMessage() const {
        return device_.fanControlMessage ? std::optional<std::string>(device_.fanControlMessage->text) : std::nullopt;
    }
    const std::shared_ptr<LocationManager>& locationManager() const noexcept { return device_.locationManager; }

    // The user's Trash as last measured for the storage sheet: its size, whether every item was
    // measured whole, and when. None before the first measurement.
    struct TrashSizeReading {
        std::int64_t bytes = 0;
        bool complete = true;
        Date measuredAt;
        bool operator==(const TrashSizeReading&) const = default;
    };
    const std::optional<TrashSizeReading>& trashSize() const noexcept { return device_.trashSize; }
    bool isMeasuringTrash() const noexcept { return device_.isMeasuringTrash; }
    // How the last measurement of the Trash failed; none after one that gave a size.
    const std::optional<DeviceReadingFailure>& trashSizeFailure() const noexcept { return device_.trashFailure; }
    // Measures the user's Trash now, beside any operation (it only reads); returns at once. A
    // call while a measurement runs does nothing; a failed one keeps the last reading (of its
    // own time) and publishes the failure.
    void measureTrash();

    // Takes a new snapshot unless one is being taken; returns at once.
    void refreshDeviceStatus();
    // The dashboard's request for the location the Wi-Fi name needs: asks for when-in-use
    // authorization when undetermined; when authorized, one location fix unless one is pending.
    void requestNetworkLocation();
    // The location manager's answers (its delegate).
    void locationManagerDidChangeAuthorization();
    void locationManagerDidUpdateLocations();
    void locationManagerDidFail();

    // The graceful quit of a listed process, in a task of its own; returns at once.
    void quitProcess(const DeviceProcessUsage& process);
    // The forced quit; nothing for a row without start time.
    void forceQuitDeviceProcess(const DeviceProcessUsage& process);
    // The quit itself: its final note (text and outcome), or none when a quit of the same
    // identifier runs. Every
    // signal goes through a pidfd of a process whose start time, owner and executable were
    // checked against the row at the click (a helper's outer application, found by its bundle:
    // its executable); a process that is not the listed one any more ends with
    // "Il processo è già terminato o non è più disponibile.".
    QCoro::Task<std::optional<ProcessQuitNote>> performProcessQuit(DeviceProcessUsage process, bool force);
    // The outermost application bundle holding `path` (folders whose extension is "app" in any
    // case), as a standardised path; none for a missing or relative path or none found.
    static std::optional<std::string> enclosingApplicationURL(const std::optional<std::string>& path);
    // The actor that inspects and ejects external volumes, for the life of the model.
    const std::shared_ptr<DeviceVolumeAccess>& volumeAccess() const noexcept { return device_.volumeAccess; }

    void freeMemory();
    void testNetworkQuality();
    // Sends a fan mode to the helper (see AppModelDevice.cpp for when nothing happens).
    void setDeviceFanMode(DeviceFanMode mode);

    // ---- Per-application traffic (AppModelTraffic.cpp) ----
    // A reading every 2 s while a traffic view keeps monitorNetworkTraffic() running; three
    // readings still warming up in a row, or one unavailable, end the loop.
    static constexpr std::chrono::milliseconds kNetworkTrafficInterval{2000};
    static constexpr int kNetworkTrafficWarmUps = 3;

    // The last checked reading (entries in the sampler's order); kept when monitoring ends.
    const std::optional<NetworkTrafficSnapshot>& networkTrafficSnapshot() const noexcept {
        return device_.trafficSnapshot;
    }
    bool isMonitoringNetworkTraffic() const noexcept { return device_.isMonitoringTraffic; }
    // The traffic view's key: a new value restarts the sheet's monitoring.
    const UUID& networkTrafficRefreshID() const noexcept { return device_.trafficRefreshID; }
    void renewNetworkTrafficRefreshID();
    // The capture date of the last available reading.
    const std::optional<Date>& networkTrafficLastGoodDate() const noexcept { return device_.trafficLastGoodDate; }
    // Some row of the last reading lacks a rate.
    bool networkTrafficHasUnknownRates() const noexcept { return device_.trafficHasUnknownRates; }
    // The rows of the last reading, busiest first, split into applications and system services,
    // and those of each that moved data in the last interval.
    const std::vector<NetworkAppTraffic>& networkTrafficApplications() const noexcept { return device_.trafficApplications; }
    const std::vector<NetworkAppTraffic>& networkTrafficActiveApplications() const noexcept {
        return device_.trafficActiveApplications;
    }
    const std::vector<NetworkAppTraffic>& networkTrafficServices() const noexcept { return device_.trafficServices; }
    const std::vector<NetworkAppTraffic>& networkTrafficActiveServices() const noexcept {
        return device_.trafficActiveServices;
    }

    // Starts a new monitoring loop (the running one is stopped and awaited first) and returns when
    // it ends; a stop of `stop` ends it. The monitor is stopped whenever a loop that sampled ends.
    QCoro::Task<> monitorNetworkTraffic(std::stop_token stop);
    // Checks one reading and publishes it with its ordered lists (a malformed one as unavailable,
    // "malformedOutput").
    void applyNetworkTrafficSnapshot(NetworkTrafficSnapshot snapshot);
    // The order of the rows: the larger total rate (download plus upload, absent as 0, saturating)
    // first, then the name in the Finder's order, then the id. A strict weak order.
    static bool networkTrafficPrecedes(const NetworkAppTraffic& a, const NetworkAppTraffic& b);
    // Download plus upload, absent rates as 0, saturating at the largest 64-bit value.
    static std::int64_t networkTrafficTotalRate(const NetworkAppTraffic& row) noexcept;

signals:
    void isRefreshingDeviceStatusChanged();
    void quittingProcessIDsChanged();
    void processQuitMessageChanged();
    void isFreeingMemoryChanged();
    void isTestingNetworkChanged();
    void networkTestResultChanged();
    void activeFanModeChanged();
    void isApplyingFanModeChanged();
    void fanControlMessageChanged();
    void networkTrafficSnapshotChanged();
    void isMonitoringNetworkTrafficChanged();
    void networkTrafficRefreshIDChanged();
    void trashSizeChanged();
    void isMeasuringTrashChanged();
    void deviceStatusFailureChanged();
    void trashSizeFailureChanged();

private:
    // A running traffic loop: its stop and its end.
    struct TrafficLoop {
        std::stop_source stop;
        Completion ended;
        UUID session;
    };
    // A running fan lease: stopped when a new mode is set; `ended` once its task is over.
    struct FanLease {
        std::stop_source stop;
        Completion ended;
    };
    struct DeviceAreaState {
        std::optional<DeviceStatusSnapshot> deviceStatus;
        bool isRefreshing = false;
        bool isRequestingNetworkLocation = false;
        std::set<std::int32_t> quittingProcessIDs;
        std::optional<ProcessQuitNote> processQuitNote;
        bool isFreeingMemory = false;
        bool isTestingNetwork = false;
        std::optional<DeviceNetworkTestResult> networkTestResult;
        DeviceFanMode activeFanMode = DeviceFanMode::automatic;
        bool isApplyingFanMode = false;
        std::optional<StatusMessage> fanControlMessage;
        std::shared_ptr<FanLease> fanLease;
        std::shared_ptr<LocationManager> locationManager;
        ModelSleep sleep;
        DeviceProcessInspection inspection;
        std::function<std::vector<std::int32_t>()> processIdentifiers;
        std::function<int(const ProcessHandle&, int)> signal;
        std::shared_ptr<DeviceVolumeAccess> volumeAccess;
        std::shared_ptr<NetworkTrafficMonitor> trafficMonitor;
        std::function<Date()> now;
        // Traffic.
        std::optional<NetworkTrafficSnapshot> trafficSnapshot;
        bool isMonitoringTraffic = false;
        UUID trafficRefreshID = UUID::random();
        std::optional<Date> trafficLastGoodDate;
        bool trafficHasUnknownRates = false;
        std::vector<NetworkAppTraffic> trafficApplications;
        std::vector<NetworkAppTraffic> trafficActiveApplications;
        std::vector<NetworkAppTraffic> trafficServices;
        std::vector<NetworkAppTraffic> trafficActiveServices;
        std::shared_ptr<TrafficLoop> trafficLoop;
        std::optional<UUID> trafficSession;
        std::optional<TrashSizeReading> trashSize;
        bool isMeasuringTrash = false;
        std::optional<DeviceReadingFailure> statusFailure;
        std::optional<DeviceReadingFailure> trashFailure;
    };

    void installDeviceArea(Dependencies::Device device);
    void installDefaultDeviceOperations();
    QCoro::Task<> refreshDeviceStatusTask();
    QCoro::Task<> measureTrashTask();
    // The failure of a reading that ended with `error`, as of now. Reads the model: call it only
    // after the task has checked that the model is still alive, never in the catch block itself.
    DeviceReadingFailure readingFailure(std::shared_ptr<const Error> error) const;
    void startNetworkLocationRequest();
    void setIsRefreshingDeviceStatus(bool value);
    void setQuittingProcessIDs(std::set<std::int32_t> value);
    void setProcessQuitNote(std::optional<ProcessQuitNote> value);
    void setIsFreeingMemory(bool value);
    void setIsTestingNetwork(bool value);
    void setNetworkTestResult(std::optional<DeviceNetworkTestResult> value);
    void setActiveFanMode(DeviceFanMode value);
    void setIsApplyingFanMode(bool value);
    void setFanControlMessage(std::optional<StatusMessage> value);
    // A text for both the status line (with the outcome it amounts to) and the quit note.
    void reportProcessQuit(const std::string& text, ProcessQuitOutcome outcome);
    QCoro::Task<> freeMemoryTask();
    QCoro::Task<> networkQualityTask();
    QCoro::Task<> fanModeTask(DeviceFanMode mode);
    // Starts the renewal of a manual mode (replacing any lease).
    void maintainDeviceFanLease();
    QCoro::Task<> fanLeaseTask(std::shared_ptr<FanLease> lease);
    // AppModelTraffic.cpp
    void installDefaultTrafficOperations();
    QCoro::Task<> trafficLoopTask(std::shared_ptr<TrafficLoop> loop, std::shared_ptr<TrafficLoop> previous);
    NetworkTrafficSnapshot unavailableTrafficSnapshot(const char* diagnostic) const;
    void setIsMonitoringNetworkTraffic(bool value);

    DeviceAreaState device_;
    // ==== end of the device status area ====

    // ==== Integrity check and privacy (AppModelProtection.cpp, AppModelPrivacy.cpp) ====
    // The integrity check (the integrity report of the applications and startup items, read
    // beside the privacy report), the move of chosen findings to the Trash, and the four privacy
    // actions (camera and microphone grants, browser data, recent items, remembered Wi-Fi
    // networks). Every reading and change goes through the scanner calls; after every privacy
    // action, failed or not, the privacy report is read again and replaced.
public:
    // The last integrity report; none until the first check has produced one.
    const std::optional<ProtectionReport>& protectionReport() const noexcept { return protection_.report; }
    // The check behind that report went over a partial list of applications.
    bool protectionReportOverPartialApplications() const noexcept { return protection_.reportOverPartialApplications; }
    // The bundles that list lacked because their reading failed (so the check did not see them).
    const std::vector<ApplicationInventory::UnreadBundle>& protectionReportUnreadApplications() const noexcept {
        return protection_.reportUnreadApplications;
    }
    // What the last integrity check on this Mac left, also from an earlier session: kept in the
    // user defaults (the Mac's records) whenever a report is published or loses findings, and
    // read at start-up. Only counts and what the check left out are kept: a finding is acted on
    // only from a report made in this session (its startup items and anchors are the check's own
    // reading).
    struct IntegrityCheckSummary {
        int inspectedApplications = 0;
        std::size_t openFindings = 0;
        // Whether the check read all it should: none for a record kept before this was stored,
        // which is no all-clear either.
        std::optional<bool> complete;
        // What it left out: the places of persistence not read (with the system's error number)
        // and whether the list of applications it checked was partial.
        std::vector<UnreadStartupFolder> unreadPlaces;
        bool partialApplications = false;
        bool operator==(const IntegrityCheckSummary&) const = default;
    };
    static constexpr const char* integrityCheckDefaultsKey = "Corvane.IntegrityCheck.v1";
    const std::optional<IntegrityCheckSummary>& lastIntegrityCheck() const noexcept { return protection_.lastCheck; }
    // True when an earlier check may have been kept but its record could not be read (a stored
    // value that is no record with its counts, or a settings file that was not read): the last
    // check is then unknown, not "never done". A report of this session, when there is one, tells
    // the last check instead.
    bool lastIntegrityCheckUnread() const noexcept { return protection_.lastCheckUnread; }
    // The last privacy report; its permissions keep only installed applications' grants.
    const std::optional<ProtectionPrivacyReport>& protectionPrivacyReport() const noexcept {
        return protection_.privacyReport;
    }
    // Paths of the findings chosen for the Trash (stale ones count nowhere). Set by the screen.
    const std::set<std::string>& selectedSecurityFindingIDs() const noexcept { return protection_.selectedFindingIDs; }
    void setSelectedSecurityFindingIDs(std::set<std::string> ids);
    void toggleSecurityFinding(const std::string& path);
    // The permissions of the privacy report, also shown by the toolbox.
    const std::vector<AppPermissionItem>& appPermissions() const noexcept { return protection_.appPermissions; }

    // The integrity check through the scan runner (reads the applications first when none are known).
    void scanProtection();
    // Moves the selected findings of the report to the Trash; a finding of a launch agent or
    // daemon is stopped first (the startup items' removal). Cannot be stopped.
    void trashSelectedSecurityFindings();

    // The name shown for a permission's client.
    std::string displayName(const AppPermissionItem& item) const;
    // Each starts a task that cannot be stopped; the Bool ones answer whether it started.
    void revokeAppPermissions(std::vector<AppPermissionItem> items);
    bool removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord> records);
    bool removeRecentItems(std::vector<RecentItemEntry> entries);
    bool forgetWiFiNetworks(std::vector<WiFiPrivacyEntry> entries);
    // The browsers running now (asked afresh at every call).
    std::set<BrowserPrivacyBrowser> runningBrowsers() const;
    // Whether forgetting a network here also deletes its saved password.
    bool forgettingWiFiNetworksDeletesPasswords() const;

    // The names a browser removal's texts show: the browsers' display names, sorted, joined by ", ".
    static std::string browserNames(const std::set<BrowserPrivacyBrowser>& browsers);

signals:
    void protectionReportChanged();
    void protectionPrivacyReportChanged();
    void selectedSecurityFindingIDsChanged();
    void appPermissionsChanged();

private:
    struct ProtectionAreaState {
        std::optional<ProtectionReport> report;
        std::optional<ProtectionPrivacyReport> privacyReport;
        std::set<std::string> selectedFindingIDs;
        std::vector<AppPermissionItem> appPermissions;
        // The startup items the last published report was made from: a finding at one of their
        // property lists is that item.
        std::vector<StartupItem> checkedStartupItems;
        std::optional<IntegrityCheckSummary> lastCheck;
        bool lastCheckUnread = false;
        // The check behind the report went over a partial list of applications.
        bool reportOverPartialApplications = false;
        // The bundles that list lacked because their reading failed.
        std::vector<ApplicationInventory::UnreadBundle> reportUnreadApplications;
    };
    // One privacy action's texts (the start text is set by the caller).
    struct PrivacyActionTexts {
        std::string title;     // of the activity
        std::string fallback;  // activity detail without a status text
        std::string failurePrefix;
        std::function<LocalizedText(int)> success;
        // The outcome of a change that ended with `count` changed (none: done); its text is success's.
        std::function<StatusOutcome(int)> successOutcome = {};
    };

    // `overPartialApplications`: the check went over a partial list of applications, so what
    // it did not see was not checked; every caller says so for the report it publishes, and
    // names the bundles that list lacked because their reading failed (`unreadApplications`).
    void setProtectionReport(std::optional<ProtectionReport> report, bool overPartialApplications,
                             std::vector<ApplicationInventory::UnreadBundle> unreadApplications);
    // Reads the kept summary of the last check (a missing or malformed value: none).
    void loadLastIntegrityCheck();
    void setProtectionPrivacyReport(std::optional<ProtectionPrivacyReport> report);
    void setAppPermissions(std::vector<AppPermissionItem> permissions);
    QCoro::Task<> protectionScanWork(std::stop_token stop);
    QCoro::Task<> securityFindingRemovalTask(std::vector<SecurityFinding> findings);
    // The four readings of the privacy report, one after the other on the scanner; a reading
    // that fails counts as empty.
    QCoro::Task<ProtectionPrivacyReport> readPrivacyReport(std::stop_token stop);
    // Publishes `report` with only the installed applications' permissions; returns those.
    std::vector<AppPermissionItem> publishPrivacyReport(ProtectionPrivacyReport report);
    // Starts a privacy action's task: `change` runs the engine and gives its count.
    void startPrivacyAction(std::function<QCoro::Task<int>()> change, PrivacyActionTexts texts, bool setsAppPermissions);
    QCoro::Task<> privacyActionTask(std::function<QCoro::Task<int>()> change, PrivacyActionTexts texts,
                                    bool setsAppPermissions);

    ProtectionAreaState protection_;
    // ==== end of the integrity check and privacy area ====

    // ==== Toolbox area (AppModelToolbox.cpp) ====
    // The toolbox's ten tools: the scans of the list tools (AI clutter, browser caches, Mail
    // attachments, leftovers of removed applications, old downloads), the similar images, the
    // local Time Machine snapshots and the privacy permissions, the move of marked rows to the
    // Trash, the deletion of one snapshot, screen cleaning; and the System Settings shortcuts.
    // The trash tool is handed to the trash tool area below.
public:
    // The five browsers whose caches the privacy tool touches only while they are closed.
    static constexpr std::array<const char*, 5> kBrowserBundleIdentifiers = {
        "com.apple.Safari", "com.google.Chrome", "com.microsoft.edgemac", "org.mozilla.firefox", "app.zen-browser.zen"};

    // The tool whose results are shown; none until one is chosen, never none again.
    const std::optional<ToolKind>& activeTool() const noexcept { return toolbox_.activeTool; }
    // Rows of the last list tool, in the engine's order; each anchored where its scan found it.
    const std::vector<ToolItem>& toolItems() const noexcept { return toolbox_.toolItems; }
    // Ids (ToolItem::id) of the marked rows; the result panel writes them.
    const std::set<std::string>& selectedToolIDs() const noexcept { return toolbox_.selectedToolIDs; }
    void setSelectedToolIDs(std::set<std::string> ids);
    const std::vector<TimeMachineSnapshot>& timeMachineSnapshots() const noexcept { return toolbox_.snapshots; }
    // The permissions tool shows appPermissions() (the integrity area's): one list of grants,
    // whichever reading published it last.
    // Whether the last permissions run could read the database (false before any run).
    bool appPermissionDatabaseReadable() const noexcept { return toolbox_.permissionDatabaseReadable; }
    // Whether the last permissions run found no database at all (nothing recorded).
    bool appPermissionDatabaseAbsent() const noexcept { return toolbox_.permissionDatabaseAbsent; }
    // How the active tool's last search ended (reset when another tool runs).
    const ToolSearchState& toolSearch() const noexcept { return toolbox_.search; }

    // Runs one tool's scan (trash: scanTrashTool); nothing while working. `folder` is required by
    // the downloads and similar-images tools.
    void scanTool(ToolKind tool, const std::optional<std::string>& folder = std::nullopt);
    // The screen-cleaning card: makes it the active tool and says how to start it.
    void chooseScreenCleaningTool();
    // Moves the marked rows of the active list tool to the Trash; cannot be stopped.
    void trashSelectedToolItems();
    // Deletes one local snapshot; cannot be stopped.
    void deleteSnapshot(const TimeMachineSnapshot& snapshot);
    // Covers every display until Esc (not guarded by isWorking).
    void startScreenCleaning();
    // What starts the screen-cleaning mode (set by the application, which owns the windows): it
    // calls `onStop` once when the mode ends; false when the mode cannot start. Unset: the mode
    // is not available in this build.
    using ScreenCleaningStarter = std::function<bool(std::function<void()> onStop)>;
    void setScreenCleaningStarter(ScreenCleaningStarter starter);

    // The names of the running browsers of kBrowserBundleIdentifiers, in the platform's order.
    static std::vector<std::string> runningBrowserNames(const std::vector<RunningApplication>& running);
    // The running applications read from the processes: each executable inside an application
    // bundle gives the bundle's identifier and name; outside a bundle a browser's known program
    // name gives its browser.
    static std::vector<RunningApplication> processRunningApplications();

    // ---- System Settings shortcuts ----
    static std::string loginItemsSettingsURL();
    // The privacy pane, at the camera or microphone section for those services (exact text).
    static std::string privacySettingsURL(const std::optional<std::string>& service);
    static std::string fullDiskAccessSettingsURL();
    // Open the pane (nothing when it has no counterpart here); not guarded, change no state.
    void openLoginItemsSettings();
    void openPrivacySettings(const std::optional<std::string>& service = std::nullopt);
    void openFullDiskAccessSettings();
    // Whether each pane opens here, and why not (a text key) when it does not.
    SettingsPanes::Availability loginItemsSettingsAvailability() const;
    SettingsPanes::Availability privacySettingsAvailability(const std::optional<std::string>& service = std::nullopt) const;
    SettingsPanes::Availability fullDiskAccessSettingsAvailability() const;

signals:
    void activeToolChanged();
    void toolItemsChanged();
    void selectedToolIDsChanged();
    void timeMachineSnapshotsChanged();
    void toolSearchChanged();

private:
    struct ToolboxAreaState {
        std::optional<ToolKind> activeTool;
        std::vector<ToolItem> toolItems;
        std::set<std::string> selectedToolIDs;
        std::vector<TimeMachineSnapshot> snapshots;
        bool permissionDatabaseReadable = false;
        bool permissionDatabaseAbsent = false;
        ToolSearchState search;
    };

    void installDefaultToolboxOperations();
    void setActiveTool(std::optional<ToolKind> tool);
    void setToolItems(std::vector<ToolItem> items);
    void setTimeMachineSnapshots(std::vector<TimeMachineSnapshot> snapshots);
    void setAppPermissions(std::vector<AppPermissionItem> permissions, bool readable, bool absent);
    void setToolSearch(ToolSearchState search);
    QCoro::Task<> toolScanWork(ToolKind tool, std::optional<std::string> folder, std::stop_token stop);
    // Anchors the list tool's rows where they lie, then publishes them with the list text.
    // Returns the status it set, as keys and values for the activity record; a listing that was
    // not `complete` is told as partial.
    QCoro::Task<LocalizedText> publishToolRows(std::vector<ToolItem> rows, std::stop_token stop, bool complete = true);
    // The same for a reading that names the places it could not read: the list is then partial and
    // `partlyRead` receives the words that name them, for the panel's search state.
    QCoro::Task<LocalizedText> publishToolReading(ToolItemsReading reading, std::stop_token stop, std::string* partlyRead);
    // Reads the installed applications when none are known yet.
    QCoro::Task<> ensureApplicationsLoaded(std::stop_token stop);
    QCoro::Task<> toolTrashTask(ToolKind tool, std::vector<ToolItem> rows);
    QCoro::Task<> snapshotDeletionTask(TimeMachineSnapshot snapshot);

    ToolboxAreaState toolbox_;
    std::shared_ptr<SettingsPanes> settingsPanes_;
    std::function<std::vector<RunningApplication>()> runningApplications_;
    std::function<bool(const std::string& bundleIdentifier)> openApplication_;
    ScreenCleaningStarter screenCleaningStarter_;
    // ==== end of the toolbox area ====

    // ==== Trash tool (AppModelTrashTool.cpp) ====
    // Reads every Trash, keeps the user's choice of entries (never more than 10,000, nothing
    // chosen automatically) and deletes a confirmed choice for good. The selection summary and
    // the receipt of the last emptying are derived here whenever what they derive from changes;
    // after every emptying attempt nothing may be chosen until the Trashes are read again.
public:
    static constexpr std::size_t kMaximumTrashSelection = 10'000;

    // The last report, without Mail's trash; none before the first completed read.
    const std::optional<TrashScanReport>& trashReport() const noexcept { return trash_.report; }
    const std::set<std::string>& selectedTrashIDs() const noexcept { return trash_.selectedIDs; }
    // Every assignment rebuilds the selection summary (the screen's "Deseleziona" assigns {}).
    void setSelectedTrashIDs(std::set<std::string> ids);
    // True after an emptying attempt or a malformed report, until a good report is installed.
    bool trashNeedsRescan() const noexcept { return trash_.needsRescan; }
    const std::optional<TrashEmptyingResult>& trashLastEmptyingResult() const noexcept { return trash_.lastResult; }
    // Renewed when a read starts, a report is installed, an emptying starts, another tool runs.
    const UUID& trashReportRevision() const noexcept { return trash_.revision; }
    // Positions in trashReport()->entries of each source's entries, in report order.
    const std::map<std::string, std::vector<std::size_t>>& trashEntriesBySource() const noexcept {
        return trash_.entriesBySource;
    }
    // Per source id, the entries that may be chosen (a source without any has no key), and their
    // total; empty and 0 while a rescan is needed or no report is installed.
    const std::map<std::string, int>& trashEligibleCountsBySource() const noexcept { return trash_.eligibleCounts; }
    int trashSelectableCount() const noexcept { return trash_.selectableCount; }
    // The chosen entries that may really be emptied, in report order, their bytes (negative
    // sizes add nothing; saturating) and their number per source.
    const std::vector<TrashEntry>& selectedTrashEntries() const noexcept { return trash_.selectedEntries; }
    std::int64_t selectedTrashBytes() const noexcept { return trash_.selectedBytes; }
    const std::map<std::string, int>& selectedTrashCountsBySource() const noexcept { return trash_.selectedCounts; }
    // The entries of the last attempt by id (they name its outcomes).
    const std::map<std::string, TrashEntry>& trashLastAttemptedEntries() const noexcept { return trash_.lastAttempted; }
    // The receipt: the outcomes that did not complete, the recovery folders left behind (distinct,
    // sorted; also those of a result refused as inconsistent, whose deletions did happen) and
    // the bytes removed.
    const std::vector<TrashEmptyingOutcome>& trashFailedOutcomes() const noexcept { return trash_.failedOutcomes; }
    const std::vector<std::string>& trashRecoveryPaths() const noexcept { return trash_.recoveryPaths; }
    std::int64_t trashLastRemovedBytes() const noexcept { return trash_.lastRemovedBytes; }

    // Reads every Trash through the scan runner; nothing while working.
    void scanTrashTool();
    // Installs a report: Mail's trash dropped, repeated ids dropped, a malformed report marked
    // partial and in need of a rescan; the selection emptied.
    void applyTrashReport(TrashScanReport report);
    void toggleTrashEntry(const std::string& id);
    // Selects the source's eligible entries, or clears them when all are selected.
    void selectTrashSource(const std::string& id);
    void selectAllTrashEntries();
    // The selection frozen for the confirmation; none when nothing may be confirmed.
    std::optional<TrashConfirmationSelection> trashConfirmationSelection() const;
    // Deletes the confirmed entries for good, unless the confirmation is stale.
    void emptySelectedTrash(const TrashConfirmationSelection& confirmation);
    // Opens Mail, whose trash this tool leaves alone; says so when it is not there.
    void openMailTrashApplication();
    // The user text of an emptying failure.
    static std::string trashDiagnostic(const Error& error);
    // The same as a value of a stored text, worded in the language it is shown in.
    static LocalizedValue trashDiagnosticValue(const Error& error);

signals:
    void trashReportChanged();
    void selectedTrashIDsChanged();
    void trashNeedsRescanChanged();
    void trashLastEmptyingResultChanged();
    void trashReportRevisionChanged();

private:
    struct TrashToolState {
        std::optional<TrashScanReport> report;
        std::set<std::string> selectedIDs;
        bool needsRescan = false;
        std::optional<TrashEmptyingResult> lastResult;
        UUID revision = UUID::random();
        std::map<std::string, std::vector<std::size_t>> entriesBySource;
        std::unordered_map<std::string_view, std::size_t> entryIndex;  // id -> position in the installed report
        std::unordered_map<std::string, std::size_t> sourceIndex;
        std::map<std::string, int> eligibleCounts;
        int selectableCount = 0;
        std::vector<TrashEntry> selectedEntries;
        std::int64_t selectedBytes = 0;
        std::map<std::string, int> selectedCounts;
        std::map<std::string, TrashEntry> lastAttempted;
        std::vector<TrashEmptyingOutcome> failedOutcomes;
        std::vector<std::string> recoveryPaths;
        std::int64_t lastRemovedBytes = 0;
    };

    void installDefaultTrashToolOperations();
    void renewTrashReportRevision();
    void setTrashNeedsRescan(bool value);
    // The result and its receipt (failed outcomes, recovery folders, bytes) together.
    void setTrashLastEmptyingResult(std::optional<TrashEmptyingResult> result);
    // Installs a report and the indexes and groups derived from it.
    // `index`, when given, maps each id of `report` to its position, viewing the report's own ids.
    void installTrashReport(std::optional<TrashScanReport> report,
                            std::unordered_map<std::string_view, std::size_t> index = {});
    void rebuildTrashEligibility();
    void rebuildTrashSelection();
    bool isEligibleTrashSource(const std::string& id) const;
    bool trashSelectionLocked() const;
    void showTrashSelectionLimit();
    void invalidateTrashAfterAttempt(const std::set<std::string>& completed);
    QCoro::Task<> trashScanWork(std::stop_token stop);
    QCoro::Task<> trashEmptyingTask(std::vector<std::string> ids);
    // Whether a result answers the attempt (its outcomes name attempted entries once each, with
    // bytes within their sizes, their own Trash, and no deletion claimed without a change).
    bool trashResultIsConsistent(const TrashEmptyingResult& result, const std::vector<std::string>& ids) const;

    TrashToolState trash_;
    // ==== end of the trash tool ====

    // ==== iCloud local copies (AppModelCloud.cpp) ====
    // Measures the local copies of an iCloud Drive folder and frees the marked ones one by one;
    // the files stay in iCloud.
public:
    // The measured files, largest first (equal sizes by path).
    const std::vector<CloudItem>& cloudItems() const noexcept { return cloud_.items; }
    const std::optional<CloudScanResult>& cloudScanResult() const noexcept { return cloud_.result; }
    // The last measurement was not complete: nothing may be freed.
    bool hasPartialCloudScan() const noexcept { return cloud_.partial; }
    // How the last measurement ended (no outcome before the first): under way, done, partial,
    // or stopped or failed with the reason as the user reads it. A stopped or failed one leaves
    // the list and result of the one before, which say nothing of this one.
    const ToolSearchState& cloudMeasurement() const noexcept { return cloud_.measurement; }
    const std::set<std::string>& selectedCloudIDs() const noexcept { return cloud_.selectedIDs; }
    // Set by the screen's rows (it only adds eligible items).
    void setSelectedCloudIDs(std::set<std::string> ids);
    // Marks or unmarks one item in place: a row's click costs one mark, not a copy of them all.
    void toggleCloudItemSelection(const std::string& path);
    // The folder of the list shown (the one an eviction measures again); none before the first.
    const std::optional<std::string>& cloudScanRootPath() const noexcept { return cloud_.rootPath; }

    void scanCloud(const std::string& folder);
    // Whether the item's local copy may be freed now.
    bool canEvictCloudItem(const CloudItem& item) const;
    static bool canEvictCloudItem(const CloudItem& item, bool partialScan);
    // Frees the marked eligible copies one after the other; cannot be stopped.
    void evictSelectedCloudItems();

signals:
    void cloudItemsChanged();
    void cloudScanResultChanged();
    void hasPartialCloudScanChanged();
    void cloudMeasurementChanged();
    void selectedCloudIDsChanged();

private:
    struct CloudAreaState {
        std::vector<CloudItem> items;
        std::optional<CloudScanResult> result;
        bool partial = false;
        std::set<std::string> selectedIDs;
        std::optional<std::string> rootPath;
        ToolSearchState measurement;
    };

    void installDefaultCloudOperations();
    // Publishes a measurement of `folder` and keeps only the marks of items still eligible.
    void publishCloudScan(CloudScanResult result, const std::string& folder);
    void setCloudMeasurement(ToolSearchState state);
    QCoro::Task<> cloudScanWork(std::string folder, std::stop_token stop);
    QCoro::Task<> cloudEvictionTask(std::vector<CloudItem> items);

    CloudAreaState cloud_;
    // ==== end of iCloud local copies ====

    // ==== Overview analysis (AppModelOverview.cpp) ====
    // One stoppable pass over the read-only scans behind the overview screen: the cleanup scan,
    // the installed applications, the startup items, the disk, the AI-tool and browser caches,
    // the integrity check, the privacy report and (when none is held) the home folder's space
    // map. Each result is published into the state the dedicated screens read, as it arrives and
    // always in the same order; nothing on disk changes. A complete pass ends with its summary,
    // an activity record and the cleanup section; a stopped one keeps what it published.
public:
    // The overview screen's button. Nothing happens while the model works.
    void runOverview();

    // The pass's summary ("Analisi completata" only when `complete`), and the note naming the
    // parts read only in part (their Italian names, kept as keys).
    static LocalizedText overviewSummary(std::size_t cleanupItems, std::size_t applications, std::size_t toolItems,
                                         bool complete);
    static LocalizedText overviewUnreadNote(const std::vector<std::string>& unreadParts);
    static LocalizedText overviewActivityDetail(std::size_t cleanupItems, std::size_t applications,
                                                std::size_t spaceAreas, std::size_t toolItems);

private:
    QCoro::Task<> overviewWork(std::stop_token stop);
    QCoro::Task<> overviewSteps(TaskGroup& group, std::stop_token stop);
    // ==== end of the overview analysis ====

    // ==== Startup and maintenance area (AppModelStartup.cpp, AppModelMaintenance.cpp) ====
    // What starts with the Mac (launch agents and daemons, login items; the lists themselves are
    // published with the start-up loads above) and the six macOS maintenance tasks. The changes
    // and the login read hold isWorking; the background rescan does not. Every task is posted:
    // it starts on a later loop turn, after its action has returned.
public:
    // Reads the launch items again and publishes them (no busy flag, no status, no activity).
    void refreshStartupItems();
    // Reads the login items through the scan runner (stoppable); with true the administrator-only
    // records too. Nothing while working.
    void refreshLoginItems(bool requestingAuthorization);
    // Disables (false) or re-enables (true) one user agent, then rescans. Nothing while working.
    void setStartupItem(const StartupItem& item, bool enabled);
    // Moves launch items to the Trash, then rescans (after a failure too). Nothing for an empty
    // array or while working.
    void removeStartupItems(std::vector<StartupItem> items);
    // Removes login items (their applications stay) and drops the removed rows, without a
    // read. Nothing for an empty array or while working.
    void removeLoginItems(std::vector<LoginItem> items);

    // The last result of each maintenance task that has finished since the model was made.
    const std::map<MaintenanceTaskID, MaintenanceResult>& maintenanceResults() const noexcept {
        return maintenance_.results;
    }
    // Runs one task: the disk check through the scan runner (stoppable; a stop publishes no
    // result), the others in a plain task. Nothing while working.
    void runMaintenance(MaintenanceTaskID task);

signals:
    void hasReadProtectedLoginItemsChanged();
    void maintenanceResultsChanged();

private:
    struct MaintenanceAreaState {
        std::map<MaintenanceTaskID, MaintenanceResult> results;
    };

    void installDefaultMaintenanceOperation();
    void setHasReadProtectedLoginItems(bool value);
    void setMaintenanceResults(std::map<MaintenanceTaskID, MaintenanceResult> value);
    // A reading's ticket: taken when the reading starts; its result is published only while no
    // later reading (or login removal) has taken one.
    std::uint64_t beginStartupItemsReading() { return ++startup_.startupReading; }
    std::uint64_t beginLoginItemsReading() { return ++startup_.loginReading; }
    void publishStartupItemsReading(std::uint64_t ticket, StartupItemsReading reading);
    void setUnreadStartupFolders(std::vector<UnreadStartupFolder> folders);
    void setLoginItemsReading(LoginItemsReadingState state);
    // The state of a login reading that listed its items: done, or partial with what it left out.
    static LoginItemsReadingState listedLoginItemsReading(std::vector<UnreadStartupFolder> unread);
    bool isNewestLoginItemsReading(std::uint64_t ticket) const { return ticket == startup_.loginReading; }
    // A reading of the launch items, published when it is still the newest. Never throws.
    QCoro::Task<> rescanStartupItems();
    QCoro::Task<> startupItemsRefreshTask();
    QCoro::Task<> loginItemsReadWork(bool requestingAuthorization, std::stop_token stop);
    QCoro::Task<> startupItemChangeTask(StartupItem item, bool enabled);
    QCoro::Task<> startupItemsRemovalTask(std::vector<StartupItem> items);
    QCoro::Task<> loginItemsRemovalTask(std::vector<LoginItem> items);
    QCoro::Task<> maintenanceTask(MaintenanceTaskID task);
    QCoro::Task<> maintenanceWork(MaintenanceTaskID task, std::stop_token stop);

    MaintenanceAreaState maintenance_;
    // ==== end of the startup and maintenance area ====
};

}  // namespace corvane

#ifndef Q_MOC_RUN  // moc cannot read <concepts>
#include <concepts>

namespace corvane {

namespace modelDetail {

template <class T>
bool publishedValueDiffers(const T& old, const T& value) {
    if constexpr (std::equality_comparable<T>) {
        return !(old == value);
    } else {
        return true;  // values without equality always announce
    }
}

}  // namespace modelDetail

// In the header so that every area's file can publish its own properties.
template <class T>
void AppModel::publish(T& field, T value, void (AppModel::*signal)()) {
    const bool changedValue = modelDetail::publishedValueDiffers(field, value);
    field = std::move(value);
    if (changedValue) emit(this->*signal)();
    emit changed();
}

}  // namespace corvane
#endif
