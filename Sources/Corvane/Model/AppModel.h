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
// updates, uninstall), AppModelOverview.cpp (the one-pass overview analysis).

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
#include <vector>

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
#include "Corvane/Model/RemovedPathSet.h"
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
#include "Corvane/Shared/ToolItem.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/Shared/WorkOperation.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

namespace corvane {

class DiskScanner;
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
        // otherwise). Default: the scanner's trashReportingMoved.
        Operation<ReviewedRemovalResult, std::vector<ReviewedItem>> trashPathsOperation;

        // The list tools' scans; none fails. Defaults: the scanner's scanAIClutter, scanPrivacyItems.
        Operation<std::vector<ToolItem>, std::stop_token> aiClutterScanOperation;
        Operation<std::vector<ToolItem>, std::stop_token> privacyItemScanOperation;

        // ---- Maintenance (AppModelMaintenance.cpp) ----
        // One macOS maintenance task. Reports a failure in its result and never throws; the
        // token is the stop of the disk check (the only task that can be stopped). Default: the
        // scanner's runMaintenance.
        Operation<MaintenanceResult, MaintenanceTaskID, std::stop_token> maintenanceOperation;
    };

    struct Dependencies {
        // false: neither the activity log nor the start-up loads are read.
        bool loadInitialState = true;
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
    // True after a scan ended by a stop, until the next status text.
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
    void clearActivities();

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
    const std::vector<LoginItem>& loginItems() const noexcept { return startup_.loginItems; }
    bool hasReadProtectedLoginItems() const noexcept { return startup_.hasReadProtectedLoginItems; }
    const std::optional<DeviceStatusSnapshot>& deviceStatus() const noexcept { return device_.deviceStatus; }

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
    // In the scanner's ranking order; also written by the toolbox's similar-image tool.
    const std::vector<SimilarImageGroup>& similarImageGroups() const noexcept { return files_.similarImageGroups; }
    const std::set<std::string>& selectedSimilarImageIDs() const noexcept { return files_.selectedSimilarImageIDs; }
    void setSelectedSimilarImageIDs(std::set<std::string> ids);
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
    void cleanupItemsChanged();
    void selectedCleanupIDsChanged();
    void cleanupReportChanged();
    void startupItemsChanged();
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
    void clutterScanRootChanged();

private:
    friend struct AppModelTesting;

    // A scan's work: awaited by the runner; checks `stop` where it can be stopped.
    using ScanWork = std::function<QCoro::Task<>(std::stop_token)>;

    struct ScanTask {
        std::stop_source stop;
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
        bool scanWasStopped = false;
    };
    struct ActivityState {
        std::vector<ActivityRecord> activities;
    };
    struct CleanupState {
        // Never null; replaced, never changed, so the presentation and the selection share it.
        CleanupRowList::Store rows = std::make_shared<const std::vector<CleanupItem>>();
        std::optional<CleanupScanResult> report;
        std::map<PrivilegedCacheID, PrivilegedCacheRecord> cacheRecords;
        std::map<PrivilegedLogID, PrivilegedLogRecord> logRecords;
        CleanupPresentationSnapshot presentation;  // the empty presentation, all-zero revision
        // The selected ids, with the rows they select and their measurement.
        CleanupSelectionIndex selection;
    };
    // Feature area: startup and login items (AppModelStartup.cpp).
    struct StartupAreaState {
        std::vector<StartupItem> startupItems;
        std::vector<LoginItem> loginItems;
        bool hasReadProtectedLoginItems = false;
        // The newest reading of each list asked for: a reading publishes only while it is the
        // newest, so one that finishes after a later one (or after a removal) changes nothing.
        std::uint64_t startupReading = 0;
        std::uint64_t loginReading = 0;
    };
    // Feature area: device status (only what the start-up loads publish so far).
    struct DeviceAreaState {
        std::optional<DeviceStatusSnapshot> deviceStatus;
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
        std::optional<std::string> clutterScanRoot;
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
    void setStatusMessage(std::optional<std::string> value);
    void setScanWasStopped(bool value);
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
    void recordActivity(const std::string& title, const std::string& detail, std::int64_t reclaimedBytes,
                        std::int64_t logicalCodeRemovedBytes);

    // ---- AppModelCleanup.cpp ----
    QCoro::Task<> cleanupScanWork(std::stop_token stop);
    // A general scan's result dropped after a stop: the scanner's removal state goes back to the
    // rows still shown (DiskScanner::withdrawCleanupScan).
    void dropStoppedCleanupScan(std::stop_token stop);
    QCoro::Task<> installerScanWork(std::string folder, std::stop_token stop);
    static std::string cleanupScanSummary(const CleanupScanResult& result);

    // ---- AppModelHelper.cpp ----
    void invalidatePrivilegedCacheRows();
    void invalidatePrivilegedLogRows();
    // Replaces the report's items and summary after helper rows changed.
    void updateReportForHelperRows(bool raiseMeasuredPaths);
    std::string helperFailureMessage(const Error& error) const;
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
    void setSpaceRemovalFailures(std::vector<std::string> failures);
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
    void setClutterScanRoot(std::optional<std::string> value);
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
    // The status text naming the refused rows of a move ("" when none was refused).
    static std::string refusedRemovalsText(const ReviewedRemovalResult& result);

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

    CoreState core_;
    ActivityState activity_;
    CleanupState cleanup_;
    StartupAreaState startup_;
    DeviceAreaState device_;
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
    void applicationRemovalReviewChanged();
    void applicationInstallersChanged();
    void applicationInstallerReviewScopeChanged();
    void selectedApplicationInstallerIDsChanged();
    void applicationUpdatesChanged();
    void didCheckApplicationUpdatesChanged();
    void applicationUpdateSourcesUnavailableChanged();

private:
    struct ApplicationsAreaState {
        std::vector<ApplicationItem> applications;
        ApplicationInventoryReview::Scope reviewScope = ApplicationInventoryReview::Scope::userApplications;
        ApplicationInventoryReview::Snapshot reviewSnapshot;
        bool hasPartialInventory = false;
        std::optional<ApplicationRemovalReview> removalReview;
        std::vector<CleanupItem> installers;
        InstallerReviewScope installerScope = InstallerReviewScope::diskImages;
        std::set<std::string> selectedInstallerIDs;
        std::vector<ApplicationUpdate> updates;
        bool didCheckUpdates = false;
        bool updateSourcesUnavailable = false;
    };

    void installDefaultApplicationOperations();
    void installDefaultToolboxOperations();
    // Stores the list and rebuilds the review snapshot (from any area's reading).
    void setApplications(std::vector<ApplicationItem> applications);
    void rebuildApplicationReview();
    void setApplicationRemovalReview(std::optional<ApplicationRemovalReview> review);
    void setApplicationInstallers(std::vector<CleanupItem> installers);
    void setHasPartialApplicationInventory(bool value);
    void setApplicationUpdates(std::vector<ApplicationUpdate> updates);
    void setDidCheckApplicationUpdates(bool value);
    void setApplicationUpdateSourcesUnavailable(bool value);
    QCoro::Task<> loadApplicationsWork(std::stop_token stop);
    QCoro::Task<> installerScanWorkForApplications(std::stop_token stop);
    QCoro::Task<> installerTrashTask(std::vector<CleanupItem> selection);
    QCoro::Task<> residualScanWork(ApplicationItem application, std::stop_token stop);
    QCoro::Task<> applicationRemovalTask(ApplicationRemovalReview review, std::vector<DiskUsageMeasurement> selection);
    QCoro::Task<> applicationUpdateScanWork(std::stop_token stop);

    std::function<void(const std::string& url)> openURL_;
    ApplicationsAreaState applications_;
    // ==== end of the applications area ====

    // ==== Integrity check and privacy (AppModelProtection.cpp) ====
    // The integrity report of the applications and startup items and the privacy report read
    // beside it. Every reading goes through the scanner calls.
public:
    // The last integrity report; none until the first check has produced one.
    const std::optional<ProtectionReport>& protectionReport() const noexcept { return protection_.report; }
    // The last privacy report; its permissions keep only installed applications' grants.
    const std::optional<ProtectionPrivacyReport>& protectionPrivacyReport() const noexcept {
        return protection_.privacyReport;
    }
    // Paths of the findings chosen for the Trash (stale ones count nowhere).
    const std::set<std::string>& selectedSecurityFindingIDs() const noexcept { return protection_.selectedFindingIDs; }
    // The permissions of the privacy report, also shown by the toolbox.
    const std::vector<AppPermissionItem>& appPermissions() const noexcept { return protection_.appPermissions; }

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
    };

    void setProtectionReport(std::optional<ProtectionReport> report);
    void setProtectionPrivacyReport(std::optional<ProtectionPrivacyReport> report);
    void setAppPermissions(std::vector<AppPermissionItem> permissions);
    void setSelectedSecurityFindingIDs(std::set<std::string> ids);
    // The four readings of the privacy report, one after the other on the scanner; a reading
    // that fails counts as empty.
    QCoro::Task<ProtectionPrivacyReport> readPrivacyReport(std::stop_token stop);
    // Publishes `report` with only the installed applications' permissions; returns those.
    std::vector<AppPermissionItem> publishPrivacyReport(ProtectionPrivacyReport report);

    ProtectionAreaState protection_;
    // ==== end of the integrity check and privacy area ====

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

    // The texts the pass stores as written (the banner looks them up).
    static std::string overviewSummary(std::size_t cleanupItems, std::size_t applications, std::size_t toolItems);
    static std::string overviewActivityDetail(std::size_t cleanupItems, std::size_t applications,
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
    void publishStartupItemsReading(std::uint64_t ticket, std::vector<StartupItem> items);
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
