#pragma once
// Fakes and a harness for driving the real AppModel on the main event loop: gates that hold a
// fake call pending until the test opens them (or the call's stop token fires), a scanner fake,
// fake operations, a helper controller over a scripted registration, and waiting helpers.
// Shared by the model's tests and the screens' tests that drive the real model. Main thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/AppModelScanner.h"
#include "Support/EventLoop.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/TempDir.h"

namespace corvane {

// Friend access to the model's private runner and setters (declared friend by AppModel).
struct AppModelTesting {
    using Work = std::function<QCoro::Task<>(std::stop_token)>;
    // Passes the entry sequence like an action does, then hands `work` to the runner.
    static bool startScan(AppModel& model, Work work);
    // Sets the working flag like a plain task's entry (no runner).
    static void beginPlainTask(AppModel& model);
    static void endPlainTask(AppModel& model);
    // None clears the status; a text goes with `outcome`.
    static void setStatusMessage(AppModel& model, std::optional<std::string> text,
                                 StatusOutcome outcome = StatusOutcome::done);
    static void setCleanupItems(AppModel& model, std::vector<CleanupItem> items);
    static void setCleanupReport(AppModel& model, std::optional<CleanupScanResult> report);
    static void setIsWorking(AppModel& model, bool value);
    static void setWorkOperation(AppModel& model, std::optional<WorkOperation> value);
    static void setWorkProgress(AppModel& model, std::optional<double> value);
    static void setDisk(AppModel& model, DiskSnapshot disk);
    static bool hasScanTask(const AppModel& model);
    static void recordActivity(AppModel& model, const std::string& title, const std::string& detail,
                               std::int64_t reclaimed, std::int64_t logical, StatusOutcome outcome = StatusOutcome::done);
    static void recordActivity(AppModel& model, const std::string& title, const LocalizedText& detail,
                               std::int64_t reclaimed, std::int64_t logical, StatusOutcome outcome = StatusOutcome::done);
    static void invalidateCacheRows(AppModel& model);
    static void invalidateLogRows(AppModel& model);
    // As a section's removal hands over what it moved to the Trash.
    static void forgetRemovedPaths(AppModel& model, const std::vector<std::string>& trashed);
};

namespace testing {

// An error a fake throws, kept with its type (an optional<Error> would keep only its domain,
// code and texts). Set from any error, or from an optional one.
class HeldError {
public:
    HeldError() = default;
    HeldError(std::nullopt_t) {}
    template <std::derived_from<Error> E>
    HeldError(const E& error) : error_(error.clone()) {}
    HeldError(const std::optional<Error>& error) {
        if (error) error_ = error->clone();
    }
    explicit operator bool() const noexcept { return error_ != nullptr; }
    const Error* operator->() const noexcept { return error_.get(); }
    const Error& operator*() const noexcept { return *error_; }

private:
    std::shared_ptr<const Error> error_;
};

// Lets the loop run a few turns (queued work that was already posted).
void spinLoop(int turns = 5);

// A held call: wait() suspends until open(), or throws CancellationError when its stop token
// fires first. Opening resumes the waiters on a later loop turn. Copies share one gate.
class Gate {
public:
    Gate();
    void open();
    bool isOpen() const;
    // Waiters currently suspended.
    int waiting() const;
    QCoro::Task<> wait(std::stop_token stop = {});

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The model's direct scanner calls, with canned values, recorded calls and optional gates.
class FakeScanner final : public AppModelScanner {
public:
    DiskSnapshot disk{"Demo HD", 1'000, 400};
    std::vector<StartupItem> startupItems;
    // The folders each reading of the launch items names as not read.
    std::vector<UnreadStartupFolder> unreadStartupFolders;
    std::optional<std::vector<LoginItem>> loginItems = std::vector<LoginItem>{};  // none: the read throws
    // The folders of login entries each reading names as not listed.
    std::vector<UnreadStartupFolder> unreadLoginFolders;
    DeviceStatusSnapshot device;
    std::shared_ptr<const Error> deviceFailure;  // thrown by deviceStatusSnapshot while set
    std::vector<CleanupItem> installers;
    // What a measurement of the user's Trash finds; none: the measurement throws.
    std::optional<DiskScanner::UserTrashSize> userTrash;
    // The protected measurement's rows, or throws.
    std::function<std::vector<CleanupItem>()> protectedMeasurement = [] { return std::vector<CleanupItem>{}; };
    // ---- Space map ----
    // The map of a folder, or throws; default: a map of the folder alone.
    std::function<SpaceMap(const std::string& folder)> spaceMap;
    // The result of a move; default: everything moved.
    std::function<SpaceTrashResult(const std::vector<SpaceMap::Removal>&)> spaceTrash;
    std::vector<std::string> spaceFolders;
    std::vector<std::vector<SpaceMap::Removal>> spaceRemovals;
    // ---- Files area ----
    std::vector<LargeFileItem> largeFiles;
    std::vector<DuplicateGroup> duplicateGroups;
    std::vector<SimilarImageGroup> similarImageGroups;
    DiskScanner::OldDownloadsScan downloads;
    // The recorded coverage per kind; a kind missing here has none.
    std::map<PersonalScanKind, PersonalScanPlanner::Coverage> coverage;
    // The move reports every path as moved except these (already gone) ...
    std::set<std::string> missingPaths;
    // ... and these, refused with their error while the others go on ...
    std::map<std::string, Error> refusedPaths;
    // ... and fails as a whole with EACCES on reaching this one, the earlier ones moved.
    std::optional<std::string> failingTrashPath;
    std::vector<std::vector<std::string>> trashRequests;    // the paths of each move
    std::vector<std::vector<ReviewedItem>> reviewedRequests;  // the same with their anchors
    std::vector<std::string> movedPaths;  // everything the fake moved, in order
    // "<call> <folder>" of each files-area discovery, in order.
    std::vector<std::string> fileScans;

    // Calls named here wait for their gate: "diskSnapshot", "scanStartupItems", "scanLoginItems",
    // "deviceStatusSnapshot", "measureUserTrash", "scanInstallers", "measureProtectedCaches", "scanSpace",
    // "trashSpaceItems", "setStartupItem", "removeStartupItems", "removeLoginItems", and of the files area "scanLargeFiles", "findDuplicates", "scanSimilarImages", "scanDownloads",
    // "personalScanCoverage", "trash".
    std::map<std::string, Gate*> gates;
    // Every call (after its named gate) also awaits this when set, with the call's stop token.
    std::function<QCoro::Task<>(const std::string& name, std::stop_token stop)> onCall;
    std::vector<std::string> calls;
    std::vector<std::string> installerFolders;
    // ---- Startup area ----
    // Each scan of the launch items also waits for the next gate queued here, when there is one,
    // and returns `startupItems` as it was when the scan was called (so overlapping scans can
    // finish in any order with different lists).
    std::deque<Gate*> startupScanGates;
    // The changes, recorded; each throws its error when one is set. The removal of launch items
    // reports `startupRemovalResult` when set, else the first `startupRemovalCount` moved and the
    // others gone (default: all moved); the login removal reports
    // `loginRemovalResult` (default: every item removed).
    std::vector<std::pair<StartupItem, bool>> startupChanges;
    std::vector<std::vector<StartupItem>> startupRemovals;
    std::vector<std::vector<LoginItem>> loginRemovals;
    std::optional<Error> loginReadError;  // thrown by every login read while set
    HeldError startupChangeError;
    StartupSwitchOutcome startupSwitchOutcome;  // what a switch that does not throw answers
    HeldError startupRemovalError;
    std::optional<Error> loginRemovalError;
    std::optional<int> startupRemovalCount;
    // When set, a removal that does not throw takes its items out of `startupItems`, as the
    // engine's move does, and reports an item no longer listed there as gone.
    bool startupRemovalTakesItems = false;
    std::optional<ReviewedRemovalResult> startupRemovalResult;
    std::optional<LoginItemRemovalResult> loginRemovalResult;

    QCoro::Task<DiskSnapshot> diskSnapshot() override;
    QCoro::Task<std::vector<StartupItem>> scanStartupItems() override;
    QCoro::Task<StartupItemsReading> readStartupItems() override;
    QCoro::Task<LoginItemsReading> readLoginItems(bool requestingAuthorization) override;
    QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) override;
    QCoro::Task<DiskScanner::UserTrashSize> measureUserTrash(std::stop_token stop) override;
    QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override;
    QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) override;
    QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) override;
    QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) override;
    QCoro::Task<std::vector<LargeFileItem>> scanLargeFiles(std::string folder, std::int64_t minimumSize,
                                                           std::stop_token stop) override;
    QCoro::Task<std::vector<DuplicateGroup>> findDuplicates(std::string folder, std::int64_t minimumSize,
                                                            std::stop_token stop) override;
    QCoro::Task<std::vector<SimilarImageGroup>> scanSimilarImages(std::string folder, std::stop_token stop) override;
    QCoro::Task<DiskScanner::OldDownloadsScan> scanDownloads(std::string folder, std::stop_token stop) override;
    QCoro::Task<std::optional<PersonalScanPlanner::Coverage>> personalScanCoverage(PersonalScanKind kind) override;
    QCoro::Task<ReviewedRemovalResult> trashReportingMoved(std::vector<ReviewedItem> items) override;
    QCoro::Task<StartupSwitchOutcome> setStartupItem(StartupItem item, bool enabled) override;
    QCoro::Task<ReviewedRemovalResult> removeStartupItems(std::vector<StartupItem> items) override;
    QCoro::Task<LoginItemRemovalResult> removeLoginItems(std::vector<LoginItem> items) override;

    // ---- Integrity check and privacy ----
    // Readings, as the engines would give them (gates: "appPermissionScan", "browserPrivacySources",
    // "recentItemGroups", "preferredWiFiNetworks", "inspectProtection").
    AppPermissionScanResult permissions{{}, true};
    std::vector<BrowserPrivacySource> browserSources;
    std::vector<RecentItemGroup> recentGroups;
    std::vector<WiFiPrivacyEntry> wifiNetworks;
    std::optional<PrivacyReadGap> wifiUnread;  // the Wi-Fi list not read, and why
    // A reading of these four that throws this error instead of answering (keyed by gate name).
    std::map<std::string, std::shared_ptr<const Error>> readingFailures;
    ProtectionReport protection;
    // The arguments of each integrity check.
    std::vector<std::pair<std::vector<ApplicationItem>, std::vector<StartupItem>>> inspections;
    // Changes (gates: "revokeAppPermissions", "removeBrowserPrivacyRecords", "removeRecentItems",
    // "forgetWiFiNetworks"): each records its argument and answers `changeResult`
    // (default: the number of items given), or throws `changeFailure`. A finding's launch item
    // goes through the startup area's removal above, the others through trashReportingMoved.
    std::vector<std::vector<AppPermissionItem>> revocations;
    std::vector<std::vector<BrowserPrivacyRecord>> browserRemovals;
    std::vector<std::vector<RecentItemEntry>> recentRemovals;
    std::vector<std::vector<WiFiPrivacyEntry>> wifiRemovals;
    std::optional<int> changeResult;
    // What each database a browser removal changed was left holding (none by default).
    std::vector<BrowserDatabaseScrubbing> browserScrubbings;
    std::vector<BrowserRemovalProfiles> browserRemovalProfiles;
    std::shared_ptr<const Error> changeFailure;
    // Called when a change has been recorded, before it answers (a test may change the readings,
    // as the engine's work would).
    std::function<void()> afterChange;
    std::set<BrowserPrivacyBrowser> running;
    bool wifiForgetDeletesPasswords = false;

    QCoro::Task<AppPermissionScanResult> appPermissionScan(std::stop_token stop) override;
    QCoro::Task<std::vector<BrowserPrivacySource>> browserPrivacySources(std::stop_token stop) override;
    QCoro::Task<std::vector<RecentItemGroup>> recentItemGroups(std::stop_token stop) override;
    QCoro::Task<WiFiNetworksReading> preferredWiFiNetworks(std::stop_token stop) override;
    QCoro::Task<ProtectionReport> inspectProtection(std::vector<ApplicationItem> applications,
                                                    std::vector<StartupItem> startupItems, std::stop_token stop) override;
    QCoro::Task<int> revokeAppPermissions(std::vector<AppPermissionItem> items) override;
    QCoro::Task<BrowserPrivacyRemovalOutcome> removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord> records) override;
    QCoro::Task<int> removeRecentItems(std::vector<RecentItemEntry> entries) override;
    QCoro::Task<int> forgetWiFiNetworks(std::vector<WiFiPrivacyEntry> entries) override;
    std::set<BrowserPrivacyBrowser> runningBrowsers() override { return running; }
    bool forgettingWiFiNetworksDeletesPasswords() override { return wifiForgetDeletesPasswords; }

private:
    // A change: records nothing itself; waits for its gate, then answers or throws.
    QCoro::Task<int> change(std::string name, std::size_t count);

    QCoro::Task<> enter(std::string name, std::stop_token stop = {});
    void throwReadingFailure(const std::string& name) const;
};

namespace detail {
template <class R>
QCoro::Task<R> deliver(std::function<R()> body, Gate* gate, std::stop_token stop) {
    if (gate != nullptr) co_await gate->wait(stop);
    co_return body();
}
}  // namespace detail

// Pauses of model tasks (ModelSleep) that end only when the test moves the clock, or with
// CancellationError when their task is stopped. Keep it alive as long as the model that uses it.
class FakeClock {
public:
    ModelSleep sleep();
    // Pauses still waiting (a stopped one no longer waits).
    int waiting() const;
    // Ends every pause taken so far and lets their tasks run on.
    void advance();

    std::vector<std::chrono::milliseconds> requested;
    std::vector<Gate> pending;
};

// Fake operations: the result comes from `body` (which may throw), after `gate` opens when one
// is given. A stoppable one ends with CancellationError when its token fires while held.
template <class R>
AppModel::Operation<R, std::stop_token> stoppableOperation(std::function<R()> body, Gate* gate = nullptr) {
    return [body = std::move(body), gate](std::stop_token stop) { return detail::deliver<R>(body, gate, stop); };
}
template <class R, class Argument>
AppModel::Operation<R, Argument> operationWith(std::function<R(const Argument&)> body, Gate* gate = nullptr) {
    return [body = std::move(body), gate](Argument argument) {
        return detail::deliver<R>([body, argument] { return body(argument); }, gate, {});
    };
}
template <class R>
AppModel::Operation<R> plainOperation(std::function<R()> body, Gate* gate = nullptr) {
    return [body = std::move(body), gate] { return detail::deliver<R>(body, gate, {}); };
}

// A model on fakes: a user-defaults file in a temporary folder, a helper controller over a
// scripted registration, the fake scanner, and operations the test fills before make().
class ModelHarness {
public:
    TempDir dir{"corvane-model"};
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<FakePrivilegedServiceRegistration> registration;
    std::shared_ptr<PrivilegedHelperController> helper;
    std::shared_ptr<FakeScanner> scanner = std::make_shared<FakeScanner>();
    // When set before make(), the model's scanner calls instead of `scanner`.
    std::shared_ptr<AppModelScanner> scannerCalls;
    AppModel::Operations operations;
    // The device area's surroundings (location, pauses, running applications).
    AppModel::Dependencies::Device device;
    // Further dependencies (settings panes, running applications …), given before make().
    std::function<void(AppModel::Dependencies&)> configure;
    std::unique_ptr<AppModel> model;

    static constexpr const char* revision = "demo-revision";

    // The helper starts not registered; `client` (optional) is the controller's one client.
    explicit ModelHarness(std::shared_ptr<PrivilegedHelperClient> client = {});
    ~ModelHarness();

    AppModel& make(bool loadInitialState = false);
    // Registration status and whether the stored digest matches (current) or not (outdated).
    void setHelper(PrivilegedServiceStatus status, bool current = true);
    // Waits until the model is idle; fails the test when it stays busy.
    void waitIdle(double seconds = 5);
    // The gate is opened at teardown (a copy shares the gate), so no held call outlives the test.
    void track(const Gate& gate) { gates_.push_back(gate); }

private:
    std::vector<Gate> gates_;
};

// Row builders for tables.
CleanupItem row(std::string path, std::int64_t size, CleanupCategory category = CleanupCategory::caches);
CleanupItem adminRow(std::string path, std::int64_t size, CleanupCategory category);
CleanupScanResult scanResult(std::vector<CleanupItem> items, int measured = 10, int inaccessible = 0,
                             double elapsed = 1.0);
// A found file of the files area.
LargeFileItem largeFileItem(std::string path, std::int64_t size, std::optional<Date> lastAccessedAt = std::nullopt);

// Pins the language for a scope.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const std::string& language);
    ~ScopedLanguage();
};

}  // namespace testing
}  // namespace corvane
