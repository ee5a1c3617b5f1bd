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
// AppModelRemoval.cpp, AppModelRecovery.cpp. Feature areas add their struct and file.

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

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Model/AppModelScanner.h"
#include "Corvane/Model/CleanupSelectionIndex.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Scanner/CleanupScanResult.h"
#include "Corvane/Shared/ActivityRecord.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/StartupRecords.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/Shared/WorkOperation.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

namespace corvane {

class DiskScanner;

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
    // Feature area: startup and login items (only what the start-up loads publish so far).
    struct StartupAreaState {
        std::vector<StartupItem> startupItems;
        std::vector<LoginItem> loginItems;
        bool hasReadProtectedLoginItems = false;
    };
    // Feature area: device status (only what the start-up loads publish so far).
    struct DeviceAreaState {
        std::optional<DeviceStatusSnapshot> deviceStatus;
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
};

}  // namespace corvane
