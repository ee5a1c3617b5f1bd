#pragma once
// The scanner actor: the one object through which the application model reaches the file
// system and the system tools. The model creates one and keeps it for the life of the application.
//
// Actor semantics on plain threads:
// - Every public operation is callable from any thread and runs as one serialised operation:
//   it first takes the operation slot (waiting, cancellably, for the running one) and keeps it
//   until it returns, child processes included. Private helpers assume the slot is held.
// - State between operations lives in per-area structs behind `stateMutex_`; that mutex is only
//   held for short reads and writes (`withState`), never across a child process, I/O or a sleep.
// - Cancellation reaches operations as a std::stop_token; tools see it within 50 ms.
//
// Member functions are implemented in one file per area: DiskScanner.cpp (construction, the
// operation slot, runCommand), DiskScannerMeasurement.cpp (du batches), DiskScannerCleanupSeeds.cpp
// (measured roots and folder helpers). Later areas add their own DiskScanner<Area>.cpp and fields.
// The cleanup scan: DiskScannerCleanupScan.cpp (driver), DiskScannerCaches.cpp, DiskScannerDeveloper.cpp,
// DiskScannerSystemLogs.cpp (system logs and language folders), DiskScannerToolScans.cpp (AI tools,
// Mail, Time Machine), DiskScannerApplications.cpp (the application engines as scanner operations).
// Removal: DiskScannerTrash.cpp (Trash moves, administrator deletion), DiskScannerCleanupRemoval.cpp
// (the cleanup selection), ProtectedCacheMeasurement.cpp (the protected caches' measurement).
// DiskScannerTrashInventory.cpp (trash scan and emptying), DiskScannerDevice.cpp (disk snapshot).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Applications/RunningApplications.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/CleanupScanResult.h"
#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Scanner/TrashEmptyingResult.h"
#include "Corvane/Scanner/TrashScanReport.h"
#include "Corvane/Scanner/UserCacheCleanupPlan.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/MaintenanceTask.h"
#include "Corvane/Shared/ToolItem.h"

namespace corvane {

namespace UserCacheCleanup {
struct Operations;
}

class ApplicationRegistry;
class TrashInventoryEngine;

class DiskScanner {
public:
    // Universal-binary estimate rows (category universalBinaries) of the given applications, and
    // the number of applications whose analysis failed or was incomplete.
    struct UniversalBinaryEstimates {
        std::vector<CleanupItem> rows;
        int failedApplications = 0;
    };
    using UniversalBinaryEstimator = std::function<UniversalBinaryEstimates(
        const std::vector<std::string>& applicationURLs, std::stop_token stop)>;
    using PreferredLanguagesProvider = std::function<std::vector<std::string>()>;

    // The most `du` runs a measurement of the cleanup scan keeps in flight.
    static constexpr int kMaximumMeasurementRuns = 4;

    struct Dependencies {
        CommandRunnerFunction runCommand;  // empty: the real runner
        std::string home;                  // empty: MacRoot::current().home()
        // ---- Cleanup scan ----
        // Executable paths of the running processes; empty: RunningApplications::standardProvider().
        RunningApplications::Provider runningApplications;
        // The user's preferred languages; empty: ApplicationLanguageResources::systemPreferredLanguages.
        PreferredLanguagesProvider preferredLanguages;
        // Launch Services registrations; null: a fresh ApplicationRegistry::standard() per use.
        std::shared_ptr<const ApplicationRegistry> applicationRegistry;
        // Savings of thinning universal applications; empty: no estimates (the thinning engine
        // plugs in here).
        UniversalBinaryEstimator universalBinaryEstimates;
        // The cleanup scan reads the per-user caches, discovers the applications and reads their
        // seals on worker threads while its tools run. false: that work runs on the calling
        // thread between the tool runs (the reference the overlapped scan is compared against).
        bool overlapsCleanupWork = true;
        // How many of its `du` runs the cleanup scan's measurement keeps in flight when it
        // overlaps its work: 0 picks 2 to 4 by the number of processors, 1 runs them one at a
        // time; at most kMaximumMeasurementRuns. Results are merged in the order of the runs.
        int measurementRuns = 0;
    };

    // ---- State kept between operations, one struct per area. Memory only, never stored. ----

    // The cleanup road: what the last cleanup scan allows the next removal to touch. Each scan
    // replaces these fields.
    struct CleanupState {
        std::map<std::string, bool> cleanupRemovalEligibility;  // path -> may be removed
        std::set<std::string> cleanupInstallerPaths;
        std::map<std::string, UserCacheCleanup::Plan> userCachePlans;  // row path -> removal plan
        // Language folders of the last scan (folder path -> its resource record).
        std::map<std::string, ApplicationLanguageResource> cleanupLanguageResources;
    };
    struct ApplicationsState {
        bool partialApplicationInventory = false;  // the last inventory was incomplete
    };
    struct CloudState {
        bool lastCloudScanComplete = false;  // scanned items join with the cloud records
    };
    struct DeviceState {};    // hardware identity and previous network sample join with device status
    // The trash inventory: created by the first trash scan and kept for the scanner's life (its
    // removal plans live inside it). Also the home source and item paths of the last scan, so
    // an emptying can drop the desktop's records of what it deleted.
    struct TrashState {
        std::shared_ptr<TrashInventoryEngine> trashInventoryEngine;
        std::map<std::string, std::string> homeEntryNames;  // entry id -> name, home source only
    };
    struct PersonalState {};  // coverage per personal scan kind joins with personal discovery

    struct State {
        CleanupState cleanup;
        ApplicationsState applications;
        CloudState cloud;
        DeviceState device;
        TrashState trash;
        PersonalState personal;
    };

    DiskScanner();
    explicit DiskScanner(Dependencies dependencies);
    ~DiskScanner();
    DiskScanner(const DiskScanner&) = delete;
    DiskScanner& operator=(const DiskScanner&) = delete;

    // The home folder of the current user (host path); fixed at construction.
    const std::string& home() const noexcept { return home_; }

    // Runs a system tool as one operation of the actor (see runCommand in CommandRunner.h).
    // A stop request while waiting for the running operation gives status -3 without a launch.
    CommandResult runCommand(const std::string& executable, const std::vector<std::string>& arguments,
                             double timeoutSeconds, std::stop_token stop = {});

    // A copy of the state (tests and diagnostics).
    State stateSnapshot() const;

    // ---- The cleanup scan ----

    // One user-level cleanup scan: caches, logs, the user's Trash, diagnostic reports, developer
    // folders, simulator runtimes, AI-tool folders, universal-binary savings, application
    // language folders and system logs, measured, merged by path and attributed to applications.
    // Replaces the removal eligibility, the language resources and the user-cache plans of the
    // previous scan. Never throws; on a stop request the result holds what was gathered (and is
    // empty, leaving the state untouched, when the stop came before the scan began).
    CleanupScanResult scanCleanup(std::stop_token stop = {});

    // Rows of `base` then `additions` folded by standardized path: a later row replaces an earlier
    // one, stays removable only when both were, and becomes partial/unavailable and not removable
    // when either measurement was not complete. Largest first, equal sizes by path.
    static std::vector<CleanupItem> mergedCleanupCacheItems(const std::vector<CleanupItem>& base,
                                                            const std::vector<CleanupItem>& additions);
    // The same, taking the rows over rather than copying them.
    static std::vector<CleanupItem> mergedCleanupCacheItems(std::vector<CleanupItem>&& base,
                                                            std::vector<CleanupItem>&& additions);

    // An installed simulator runtime as the developer tools list it.
    struct SimulatorRuntimeRecord {
        std::string identifier;  // a UUID text
        std::string bundlePath;  // standardized
        bool deletable = false;

        bool operator==(const SimulatorRuntimeRecord&) const = default;
    };
    // The records of `xcrun simctl runtime list -j` output: members with a "runtimeBundlePath"
    // text and a UUID identifier (the "identifier" text, else the member's key), in localized
    // case-insensitive order of their bundle paths. Empty for anything that is not a JSON object.
    static std::vector<SimulatorRuntimeRecord> simulatorRuntimeRecords(std::string_view data);

    // ---- Tool scans: AI tool caches, Mail attachments, Time Machine snapshots ----

    // The AI-tool table (path below the home folder, label) in order.
    static const std::vector<std::pair<std::string, std::string>>& aiClutterTable();
    // Present AI-tool folders with at least one byte, largest first (ties in table order).
    std::vector<ToolItem> scanAIClutter(std::stop_token stop = {});
    // Local copies of Mail attachments (the two Mail download folders, or `folder`): visible,
    // non-link children with at least one byte, largest first.
    std::vector<ToolItem> scanMailAttachments(const std::optional<std::string>& folder = std::nullopt,
                                              std::stop_token stop = {});
    // The local snapshots `tmutil listlocalsnapshots /` lists. Throws when the tool fails (an
    // Error of kTimeMachineErrorDomain with the exit status as code), or a CancellationError on a
    // stop request, so a failure never reads as "no snapshots".
    std::vector<TimeMachineSnapshot> scanTimeMachineSnapshots(std::stop_token stop = {});
    // Deletes one local snapshot; never throws (a failure is `succeeded` false with its text).
    MaintenanceResult deleteTimeMachineSnapshot(const TimeMachineSnapshot& snapshot, std::stop_token stop = {});
    // The snapshot identifiers of a `tmutil listlocalsnapshots` output, in order.
    static std::vector<TimeMachineSnapshot> timeMachineSnapshots(std::string_view output);
    static constexpr const char* kTimeMachineErrorDomain = "Corvane.TimeMachine";

    // ---- Device (DiskScannerDevice.cpp) ----

    // The startup volume (the volume holding the Mac root's "/"): its name, capacity and the
    // bytes available to the user. Never fails: an unreadable volume gives "Macintosh HD", total
    // 1, available 0. Inside a Mac root the name is "Macintosh HD"; on a Linux host it is the
    // file-system label of that volume, "Macintosh HD" when it has none.
    DiskSnapshot diskSnapshot();
    static DiskSnapshot diskSnapshot(const MacRoot& root);
    static constexpr const char* kStartupVolumeName = "Macintosh HD";

    // ---- Applications ----

    // Installer files, disk images, packages and archives under `folder` as rows of category
    // installers (the home folder asks Spotlight first; any other folder is walked), largest
    // first. Every returned row is added to the removal eligibility (as removable as the row
    // says) and to the installer paths, so the next cleanup removal admits it and re-checks it
    // then; nothing earlier is dropped (the next cleanup scan replaces the eligibility). Never
    // throws: a stop request gives what was found so far (registered up to the stop), or nothing
    // when it came before the scan began.
    std::vector<CleanupItem> scanInstallers(const std::string& folder, std::stop_token stop = {});

    // True when the path's extension is "app" (any case), its parent standardizes to the mapped
    // "/Applications" and it is not that folder itself. Never fails.
    static bool isGlobalApplication(const std::string& url);

private:
    friend struct DiskScannerTesting;

    // ---- The operation slot ----
    class OperationSlot {
    public:
        explicit OperationSlot(DiskScanner* owner) : owner_(owner) {}
        OperationSlot(OperationSlot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        OperationSlot(const OperationSlot&) = delete;
        OperationSlot& operator=(const OperationSlot&) = delete;
        OperationSlot& operator=(OperationSlot&&) = delete;
        ~OperationSlot();

    private:
        DiskScanner* owner_;
    };
    // Waits for the running operation to end; nullopt when `stop` was requested first.
    std::optional<OperationSlot> beginOperation(std::stop_token stop);

    // Runs `body(State&)` under the state mutex. Keep it short: no child, I/O or wait inside.
    template <typename Body>
    decltype(auto) withState(Body&& body) {
        std::lock_guard lock(stateMutex_);
        return body(state_);
    }

    // A tool run inside an operation (no slot taken): the injected runner.
    CommandResult runTool(const std::string& executable, const std::vector<std::string>& arguments,
                          double timeoutSeconds, std::stop_token stop) const;

    // ---- Disk usage (DiskScannerMeasurement.cpp) ----
    static constexpr std::ptrdiff_t kDiskUsageChunkSize = 40;
    static constexpr double kDiskUsageTimeLimit = 20;

    // Runs of at most 40 paths, in order; stops between runs on a stop request (paths of runs
    // that never ran are absent from the result).
    DiskUsageResult measureDiskUsage(const std::vector<std::string>& paths, std::stop_token stop) const;
    // One `du -skx` run; a run that times out with more than one path is measured again as two halves.
    DiskUsageResult measureDiskUsageChunk(const std::vector<std::string>& paths, std::stop_token stop) const;

    // ---- Cleanup seeds and folder helpers (DiskScannerCleanupSeeds.cpp) ----
    struct CleanupSeed {
        std::string url;  // the root to measure
        CleanupCategory category = CleanupCategory::caches;
        bool crossesFileSystems = false;  // measured by its own run that may leave the file system
        bool isRemovable = true;
        bool preservesEmptyRow = false;   // a complete 0-byte measurement still gives a row
        std::optional<std::string> displayNameKey;

        bool operator==(const CleanupSeed&) const = default;
    };
    enum class CleanupCacheDirectoryState { absent, unusable, directory };

    static constexpr double kCrossFileSystemTimeLimit = 30;
    static constexpr double kRuntimeCacheQueryTimeLimit = 2;

    // Rows of the measured seeds (at most one each, in order) and the count of measurements that
    // are not complete. The `du` runs (batches of 40 on one file system, then one per seed that
    // crosses file systems) run cleanupMeasurementRuns_ at a time and are merged in their order.
    std::pair<std::vector<CleanupItem>, int> measureCleanupSeeds(const std::vector<CleanupSeed>& seeds,
                                                                 std::stop_token stop) const;
    // Visible, non-link top-level entries of `folder` as removable seeds; empty when it cannot be listed.
    std::vector<CleanupSeed> topLevelSeeds(const std::string& folder, CleanupCategory category,
                                           const std::set<std::string>& excluding) const;
    // The per-user runtime cache folder from `getconf DARWIN_USER_CACHE_DIR`; `failed` when the
    // tool gave no single absolute path of the expected layout.
    std::pair<std::optional<std::string>, bool> cleanupRuntimeUserCacheDirectory(std::stop_token stop) const;

    static std::optional<std::string> resolvedCleanupCacheURL(const std::string& path);
    static CleanupCacheDirectoryState cleanupCacheDirectoryState(const std::string& path);
    // Every name but "." and ".." (hidden ones included); `failed` when opening or reading failed.
    static std::pair<std::vector<std::string>, bool> cleanupCacheDirectoryNames(const std::string& path);

    // ---- Trash moves and privileged removal (DiskScannerTrash.cpp), protected cache
    //      measurement (ProtectedCacheMeasurement.cpp) ----
public:
    static constexpr double kPrivilegedTrashRemovalTimeLimit = 600;
    static constexpr const char* kPrivilegedTrashRemovalDomain = "Corvane.PrivilegedTrashRemoval";
    static constexpr const char* kPrivilegedTrashRemovalMessage = "Non è stato possibile eliminare l’elemento dal Cestino.";

    // Moves every path that exists (standardised, then looked at with lstat) to the user's
    // Trash, in order, and returns how many moved; missing paths are skipped uncounted. An
    // application directly inside /Applications that may not be moved for lack of permission
    // is moved with administrator rights. The first failure is thrown: earlier items stay in
    // the Trash, later ones are not tried.
    int trash(const std::vector<std::string>& paths, std::stop_token stop = {});
    // trash(paths) after every path proved to be one of the home folder's browser cache
    // folders (also with links resolved); otherwise Cocoa fileWriteNoPermission, nothing moved.
    int trashBrowserCaches(const std::vector<std::string>& paths, std::stop_token stop = {});
    // The two protected system caches measured with one administrator prompt, as analysis-only
    // rows. Throws Cocoa userCancelled for a cancelled or unanswered prompt, Cocoa
    // fileReadNoPermission for any other failure, CancellationError on a stop request, and
    // AdministratorPrompt::Unavailable when no prompt can be shown.
    std::vector<CleanupItem> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop = {});

    // The user's Trash of this scanner's home folder: the one place the moves to the Trash, the
    // cleanup scan's Trash rows and the trash inventory's home source all agree on.
    TrashFolder userTrash() const { return TrashFolder::forHome(home_); }

    // ---- Trash inventory (DiskScannerTrashInventory.cpp) ----
    static constexpr int kTrashScanMaximumEntries = 100000;
    static constexpr double kTrashScanSeconds = 20.0;

    // The trash folders of the user (home, then suitable volumes) with every item measured and
    // judged. Creates the scanner's trash engine on first use (this user's effective id, roots
    // discovered at every scan, 100,000 steps, 20 s) and keeps it. Never throws; a stop request
    // while waiting for the running operation gives an empty, partial report.
    TrashScanReport scanTrash(std::stop_token stop = {});
    // Permanently deletes entries of the last trash scan (TrashInventoryEngine::empty). Throws
    // TrashEmptyingError invalidSelection when no scan has made the engine yet, the engine's
    // own errors otherwise, and CancellationError for a stop before the operation began. On a
    // Linux host the desktop's records of the completed home items are removed too.
    TrashEmptyingResult emptyTrash(const std::vector<std::string>& ids, std::stop_token stop = {});

    // ---- Cleanup removal (DiskScannerCleanupRemoval.cpp) ----
    static constexpr double kSimulatorRuntimeDeletionTimeLimit = 600;
    static constexpr const char* kCoreSimulatorErrorDomain = "Corvane.CoreSimulator";

    // Removes the selection of the last cleanup scan, one operation from start to end. Admits
    // only paths that scan marked removable (refusals: Cocoa fileWriteNoPermission, nothing
    // changed), checks user caches, installers, the speech cache and language folders again,
    // then removes path by path: a user cache through its recovery folder, a simulator runtime
    // through the developer tools, an item of the user's Trash by deleting it (with
    // administrator rights for a refused direct child), anything else to the Trash; language
    // folders last. The user-cache plans of the request are used up, whatever the outcome.
    // A failure once removal began is a CleanupRemovalFailure carrying the part done.
    // `userCacheOperations` null: the default (the user's Trash).
    CleanupRemovalResult removeCleanupItems(const std::vector<std::string>& paths,
                                            const UserCacheCleanup::Operations* userCacheOperations = nullptr,
                                            std::stop_token stop = {});
    // Standardised, first occurrences kept in order; Cocoa fileWriteNoPermission when any path
    // is not absolute.
    static std::vector<std::string> standardizedCleanupRemovalPaths(const std::vector<std::string>& paths);

private:
    friend struct DiskScannerRemovalTesting;

    // trash(paths) inside an operation that holds the slot.
    int trashPaths(const std::vector<std::string>& paths, std::stop_token stop) const;
    // A free path in the user's Trash for the item (TrashFolder's free-name rule).
    std::string trashDestination(const std::string& url) const;
    // Lexically: the standardised parent is the Trash's items folder and the item is not it.
    bool isDirectChildOfUserTrash(const std::string& url) const;
    // Cocoa read/write no-permission, POSIX EACCES/EPERM, or such an error underneath.
    static bool isPermissionError(const Error& error);
    // "/bin/rm -rf --" of a direct child of the Trash with administrator rights. Every folder
    // from "/" to the Trash is checked to be a plain folder before the prompt and again by the
    // script itself once the prompt was answered; a change refuses (Cocoa
    // fileWriteNoPermission). Cancelled prompt: Cocoa userCancelled; failed script: an error of
    // kPrivilegedTrashRemovalDomain with the exit status as code.
    void removeTrashItemWithPrivileges(const std::string& url, std::stop_token stop) const;
    // PrivilegedApplicationTrash's move into trashDestination(url), recorded in the Trash.
    void moveGlobalApplicationToTrashWithPrivileges(const std::string& url, std::stop_token stop) const;
    // ---- The cleanup scan's sources (slot held) ----

    // Caches (DiskScannerCaches.cpp): the location table checked and measured; per-user kinds
    // through the user-cache engine (which also replaces the user-cache plans); the speech cache
    // entry by entry. No application identities.
    CleanupScanResult scanCleanupCaches(const std::string& home, const std::optional<std::string>& runtimeUserCacheDirectory,
                                        bool includesSystemCaches, std::stop_token stop);
    // `du -P -skx` in runs of 40 (20 s, no halving), cleanupMeasurementRuns_ at a time, merged in
    // their order: the measurements and how many are not complete.
    std::pair<std::map<std::string, DiskUsageMeasurement>, int> measureCleanupCacheSeeds(
        const std::vector<CleanupSeed>& seeds, std::stop_token stop) const;
    CleanupScanResult scanSiriTTSCacheContents(const std::string& root, std::stop_token stop) const;

    // Developer folders and simulator runtimes (DiskScannerDeveloper.cpp).
    static constexpr double kSimulatorRuntimeListTimeLimit = 20;
    std::vector<CleanupSeed> developerCleanupSeeds(const std::string& home, bool includesSystemCaches) const;
    // The runtimes `xcrun simctl runtime list -j` lists whose bundles exist (host paths); empty
    // when the tool fails.
    std::vector<SimulatorRuntimeRecord> simulatorRuntimeRecords(std::stop_token stop) const;

    // System logs and language folders (DiskScannerSystemLogs.cpp). Rows are never removable by
    // the application; language rows are removable only when optional, writable and not in use.
    static constexpr int kLanguageReaderMaximumSeals = 256;
    static constexpr int kLanguageReaderMaximumEntries = 100000;
    CleanupScanResult scanSystemLogFiles(const std::vector<std::string>& roots, std::stop_token stop) const;
    std::pair<CleanupScanResult, std::vector<ApplicationLanguageResource>> scanApplicationLanguageFiles(
        const std::vector<std::string>& applicationURLs, const std::vector<std::string>& preferredLanguages,
        const std::vector<std::string>& runningApplications, std::stop_token stop) const;
    // The two halves of scanApplicationLanguageFiles: reading the seals (no tool run, any thread)
    // and measuring the folders found (tool runs, slot held).
    struct ApplicationLanguageReading {
        std::map<std::string, ApplicationLanguageResource> resources;  // standardized folder path -> resource
        std::set<std::string> incompleteApplications;                  // standardized application paths
        std::set<std::string> unreadPaths;
    };
    static ApplicationLanguageReading readApplicationLanguageFiles(const std::vector<std::string>& applicationURLs,
                                                                   const std::vector<std::string>& preferredLanguages,
                                                                   std::stop_token stop);
    std::pair<CleanupScanResult, std::vector<ApplicationLanguageResource>> measureApplicationLanguageFiles(
        ApplicationLanguageReading reading, const std::vector<std::string>& runningApplications,
        std::chrono::steady_clock::time_point start, std::stop_token stop) const;

    // Tool scans (DiskScannerToolScans.cpp).
    static constexpr double kSnapshotListTimeLimit = 20;
    static constexpr double kSnapshotDeletionTimeLimit = 120;
    // The AI-tool table rows whose path exists (links followed), as (host path, label).
    std::vector<std::pair<std::string, std::string>> aiClutterCandidates() const;

    // Applications (DiskScannerApplications.cpp).
    // Validated application bundles (canonical paths); records partialApplicationInventory.
    std::vector<std::string> applicationBundleURLs(bool includeIndexedApplications, std::stop_token stop);
    // Discovery in two halves, so the second may run on a worker while other tools run: the
    // Spotlight queries it would make, run now (tool runs, slot held), keyed by their arguments;
    // then discovery answered from them, which runs no tool (any thread; a query it did not
    // foresee reads as a failed one and marks the inventory partial).
    using SpotlightAnswers = std::map<std::vector<std::string>, CommandResult>;
    SpotlightAnswers applicationSpotlightAnswers(std::stop_token stop) const;
    std::vector<std::string> applicationBundleURLs(std::shared_ptr<const SpotlightAnswers> answers,
                                                   std::stop_token stop);
    // The installer row at `url` now; nullopt when it no longer holds a supported installer.
    std::optional<CleanupItem> installerItem(const std::string& url) const;
    UniversalBinaryEstimates scanUniversalBinaryEstimates(const std::vector<std::string>& applicationURLs,
                                                          std::stop_token stop) const;
    std::shared_ptr<const ApplicationRegistry> applicationRegistry() const;

    CommandRunnerFunction runner_;
    std::string home_;
    RunningApplications::Provider runningApplications_;
    PreferredLanguagesProvider preferredLanguages_;
    std::shared_ptr<const ApplicationRegistry> applicationRegistry_;
    UniversalBinaryEstimator universalBinaryEstimates_;
    bool overlapsCleanupWork_ = true;
    int cleanupMeasurementRuns_ = 1;  // du runs the cleanup scan's measurement keeps in flight

    mutable std::mutex stateMutex_;
    State state_;

    std::mutex operationMutex_;
    std::condition_variable_any operationEnded_;
    bool operationRunning_ = false;
};

}  // namespace corvane
