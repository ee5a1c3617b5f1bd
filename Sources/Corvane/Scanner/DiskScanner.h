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
// (the cleanup selection), DiskScannerCleanupAnchors.cpp (where the scan found each removable row,
// and the state a finished scan replaced), ProtectedCacheMeasurement.cpp (the protected caches'
// measurement).
// DiskScannerTrashInventory.cpp (trash scan and emptying), DiskScannerDevice*.cpp (disk and device
// status snapshots), DiskScannerMaintenance.cpp (memory, network test and maintenance tasks).
// DiskScannerCloud.cpp (iCloud local copies: the cloud scan and eviction),
// DiskScannerSpace.cpp (the space map: its scan and its checked moves to the Trash).
// Personal files: DiskScannerPersonal.cpp (large files, old downloads, the personal discovery
// over the engines of Files/), DiskScannerDuplicates.cpp (identical files),
// DiskScannerSimilarImages.cpp (look-alike pictures).
// Privacy: DiskScannerPrivacy.cpp (browser traces, privacy permissions, browser cache sizes over
// the engines of Privacy/).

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

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Applications/ApplicationResiduals.h"
#include "Corvane/Applications/ApplicationUpdateCheck.h"
#include "Corvane/Applications/RunningApplications.h"
#include "Corvane/Device/BluetoothProvider.h"
#include "Corvane/Device/WifiClient.h"
#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Files/PersonalCandidateSearch.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Files/PersonalSeedSearch.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Privacy/PrivacyPermissions.h"
#include "Corvane/Scanner/CleanupRemovalAnchor.h"
#include "Corvane/Scanner/CleanupScanResult.h"
#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Scanner/TrashEmptyingResult.h"
#include "Corvane/Scanner/TrashScanReport.h"
#include "Corvane/Scanner/UserCacheCleanupPlan.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/CloudItem.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/MaintenanceTask.h"
#include "Corvane/Shared/ToolItem.h"
#include "Corvane/Privacy/CodeSignatureAssessment.h"
#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

namespace UserCacheCleanup {
struct Operations;
}

class ApplicationRegistry;
class CloudUbiquityProvider;
class ImageThumbnailReader;
class TrashInventoryEngine;
struct DeviceProcessInspection;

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
    // The estimates the helper's own inventory reader and eligibility rules give for the user
    // whose home this is (DiskScannerUniversalBinaries.cpp).
    static UniversalBinaryEstimator standardUniversalBinaryEstimates(const std::string& home);
    using PreferredLanguagesProvider = std::function<std::vector<std::string>()>;

    // ---- Device status readings (see deviceStatusSnapshot) ----
    // Processor tick counters. Linux (/proc/stat's "cpu" line): user; nice; system + irq +
    // softirq; idle + iowait.
    struct CPUTicks {
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        std::uint64_t idle = 0;
        std::uint64_t nice = 0;
        bool operator==(const CPUTicks&) const = default;
    };
    struct CPUBreakdown {
        double usage = 0;
        double user = 0;
        double system = 0;
        double idle = 0;
        bool operator==(const CPUBreakdown&) const = default;
    };
    // Received and sent bytes of one interface.
    struct InterfaceCounters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        bool operator==(const InterfaceCounters&) const = default;
    };
    using NetworkCounters = std::map<std::string, InterfaceCounters>;
    // The interfaces' counters as read, and what kept them from being read: `unread` when the
    // list of interfaces itself was not read (then `counters` is empty for want of a list, not
    // for want of interfaces); `unreadInterfaces` each interface left out and why.
    struct NetworkCountersReading {
        NetworkCounters counters;
        std::optional<LocalizedText> unread;
        std::map<std::string, LocalizedText> unreadInterfaces;
        bool operator==(const NetworkCountersReading&) const = default;
    };

    // ---- iCloud local copies: what the scan and the eviction are given ----
    struct CloudDependencies {
        // The cloud worker's executable; empty: the one beside the running executable.
        std::string workerExecutable;
        // The iCloud state the eviction reads and writes; null: the extended-attribute stand-in.
        std::shared_ptr<const CloudUbiquityProvider> ubiquity;
    };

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
        // Savings of thinning universal applications; empty: standardUniversalBinaryEstimates.
        UniversalBinaryEstimator universalBinaryEstimates;
        // The cleanup scan reads the per-user caches, discovers the applications and reads their
        // seals on worker threads while its tools run. false: that work runs on the calling
        // thread between the tool runs (the reference the overlapped scan is compared against).
        bool overlapsCleanupWork = true;
        // ---- iCloud local copies ----
        CloudDependencies cloud;
        // ---- Applications: footprint, leftovers and updates ----
        // The update check's requests; empty: libcurl under ApplicationUpdateCheck::transferPolicy().
        ApplicationUpdateCheck::Fetch applicationUpdateFetch;
        // The store lookup's base address, asked at each check; empty:
        // ApplicationUpdateCheck::configuredStoreLookupBaseURL.
        std::function<std::optional<std::string>()> storeLookupBaseURL;
        // ---- Personal files ----
        struct Personal {
            // Whether a path is an iCloud item, left out of the personal searches; empty: inside
            // a Mac root what the iCloud stand-in (`cloud.ubiquity`) calls ubiquitous, on a host
            // nothing.
            LocalFileStatus::CloudItemPredicate isCloudItem;
            // Whether a file's content is only in iCloud (its download status says not
            // downloaded, or cannot be read), so no thumbnail is read of it; empty: the iCloud
            // stand-in inside a Mac root, nothing on a host.
            LocalFileStatus::CloudItemPredicate isOnlyInCloud;
            // The image decoder of the similar-image scan (no Qt here: the application injects
            // the QtGui one, CorvaneImageThumbnails); null: no image can be read, so the scan
            // finds nothing.
            std::shared_ptr<const ImageThumbnailReader> imageThumbnails;
            // The present moment for the old-downloads cut-off; empty: the system clock.
            std::function<Date()> now;
            // The seed search's listings and seed runs; empty members: the real ones, under the
            // product's time limits.
            PersonalSeedSearch::Operations seedSearch;
        };
        Personal personal;
        // How many of its `du` runs the cleanup scan's measurement keeps in flight when it
        // overlaps its work: 0 picks 2 to 4 by the number of processors, 1 runs them one at a
        // time; at most kMaximumMeasurementRuns. Results are merged in the order of the runs.
        int measurementRuns = 0;
        // ---- Device status: each empty member reads the machine itself ----
        struct Device {
            // The Wi-Fi and Bluetooth readings; null: the current Mac root's stand-in file inside
            // a Mac root, NetworkManager and BlueZ on a host (DeviceStandIns.h), at each reading.
            std::shared_ptr<const WifiClient> wifi;
            std::shared_ptr<const BluetoothProvider> bluetooth;
            std::function<std::vector<DeviceExternalVolume>()> externalVolumes;  // DeviceExternalVolume::mounted
            // Gatekeeper and XProtect; empty: protectionStatus() (DiskScannerStartupProtection.cpp).
            std::function<DeviceProtectionStatus()> protectionStatus;
            std::function<std::optional<CPUTicks>()> cpuTicks;  // cpuTicks()
            std::function<NetworkCountersReading()> networkCounters;  // currentNetworkCounters()
            std::function<std::optional<double>()> gpuUsage;    // gpuUsage()
            std::function<double()> timeSinceBoot;              // timeSinceBoot()
            // CorvaneReadTemperatures(cpu, gpu), both preset to NaN.
            std::function<void(double* cpu, double* gpu)> temperatures;
            std::function<std::optional<DeviceFanStatus>()> fanStatus;  // fanStatus()
            // The clock network rates are timed with: monotonic, so a change of the wall clock
            // never gives a wrong or negative rate. Empty: std::chrono::steady_clock.
            std::function<std::chrono::steady_clock::time_point()> monotonicClock;
            std::function<Date()> now;  // capturedAt; empty: the system clock
            // The host's own name, for a computer name scutil does not give; empty: gethostname.
            std::function<std::optional<std::string>()> hostName;
            // What the rows of the two process lists are identified with (owner, start time,
            // executable, read from each process). Null: DeviceProcessInspection::standard().
            std::shared_ptr<const DeviceProcessInspection> processInspection;
        };
        Device device;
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
        // Where each removable row taking the plain road (moved to the Trash, or deleted from
        // it) was found: row path -> the checked folder and the identities the removal proves.
        std::map<std::string, CleanupRemovalAnchor> cleanupRemovalAnchors;
    };
    // The admission state the last completed cleanup scan replaced, kept so that a caller who
    // drops that scan's result (a stop that came after the scan had finished) can put it back.
    struct CleanupCommitState {
        std::optional<CleanupState> replaced;
        std::stop_token stop;  // the token the replacing scan ran with
    };
    struct ApplicationsState {
        bool partialApplicationInventory = false;  // the last inventory was incomplete
        // The bundles it lacks because their reading failed, by bundle path (each once).
        std::vector<ApplicationInventory::UnreadBundle> unreadApplicationBundles;
    };
    // iCloud local copies: the items of the last complete cloud scan, the only ones whose local
    // copies may be evicted. Every scan empties them before its worker runs.
    struct CloudState {
        bool lastCloudScanComplete = false;
        std::map<std::string, CloudItem> scannedCloudItems;  // path -> item
        std::uint64_t scanGeneration = 0;  // scans started; a scan stores its items only if it is the latest
    };
    // The device status: the hardware identity read by the first snapshot (or the fallback when
    // that failed), kept for the scanner's life; the last network reading, which the next one
    // takes its rates against.
    struct NetworkSample {
        std::string interface;
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        std::chrono::steady_clock::time_point time;
    };
    struct DeviceState {
        std::optional<DeviceHardwareIdentity> cachedHardwareIdentity;
        std::optional<NetworkSample> previousNetworkSample;
        // The Wi-Fi port of the last hardware port list read (none: it listed no Wi-Fi port).
        std::optional<std::string> lastWifiPort;
    };
    // The trash inventory: created by the first trash scan and kept for the scanner's life (its
    // removal plans live inside it). Also the home source and item paths of the last scan, so
    // an emptying can drop the desktop's records of what it deleted.
    struct TrashState {
        std::shared_ptr<TrashInventoryEngine> trashInventoryEngine;
        std::map<std::string, std::string> homeEntryNames;  // entry id -> name, home source only
        // entry id -> path, items of the freedesktop trash folders of other file systems
        std::map<std::string, std::string> volumeEntryPaths;
    };
    // The coverage of the last search of each kind (large files, duplicates, similar images):
    // removed when a search starts, stored when its seeds are done, then amended.
    struct PersonalState {
        std::map<PersonalScanKind, PersonalScanPlanner::Coverage> personalScanCoverage;
    };

    struct State {
        CleanupState cleanup;
        CleanupCommitState cleanupCommit;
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
    // Every Mac path is read inside the Mac root. A scan that finishes replaces the removal
    // eligibility, the language resources, the user-cache plans and the removal anchors of the
    // previous scan, all at once. Never throws; on a stop request the result holds what was
    // gathered and the previous scan's state stays (the state a removal admits against is always
    // that of the last scan whose result was kept).
    CleanupScanResult scanCleanup(std::stop_token stop = {});
    // Puts back the state the last cleanup scan replaced, when that scan ran with `stop` (a
    // token that can be stopped): for a caller that drops the scan's result because the stop
    // came after the scan had finished. False when nothing was put back.
    bool withdrawCleanupScan(std::stop_token stop);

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
    // Present AI-tool folders with at least one byte, largest first (ties in table order), and
    // the folders that could not be looked at or measured.
    ToolItemsReading scanAIClutter(std::stop_token stop = {});
    // Local copies of Mail attachments (the two Mail download folders, or `folder`): visible,
    // non-link children with at least one byte, largest first; and the folders that are there
    // (or were chosen) but could not be listed, and the children that could not be measured,
    // with the system's error.
    ToolItemsReading scanMailAttachments(const std::optional<std::string>& folder = std::nullopt,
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

    // ---- Privacy: browser traces, permissions, browser caches (DiskScannerPrivacy.cpp) ----

    // Every present browser (Safari, Chrome, Firefox, Zen; on a Linux host Chrome or Chromium and
    // Firefox) with its state, status line and category rows read from its profiles
    // (BrowserPrivacySources). Never throws; a stop request before the operation began gives none.
    // The four readings of the privacy report (this one, the permissions, recent items and Wi-Fi
    // networks) take no operation slot: other operations go on meanwhile.
    std::vector<BrowserPrivacySource> browserPrivacySources(std::stop_token stop = {});
    // Deletes the chosen records (BrowserPrivacyDeletion) and returns the items removed with what
    // each database it changed was left holding. Throws BrowserPrivacyRemovalError (it carries
    // what was removed before), CancellationError for a stop request before the operation began.
    BrowserPrivacyRemovalOutcome removeBrowserPrivacyRecords(const std::vector<BrowserPrivacyRecord>& records,
                                                             std::stop_token stop = {});
    // The grants of the user's privacy permission database. Never throws.
    AppPermissionScanResult appPermissionScan(std::stop_token stop = {});
    // Revokes camera and microphone grants through tccutil; the number revoked. Throws an Error
    // of PrivacyPermissions::kErrorDomain on the first refusal, CancellationError as above.
    int revokeAppPermissions(const std::vector<AppPermissionItem>& items, std::stop_token stop = {});
    // The browser cache folders of the home folder that are really theirs (links resolved inside
    // the Mac root), measured by du, those of at least one byte as `privacy` items, largest first
    // (equal sizes in candidate order), and the folders that could not be looked at or measured.
    // Never throws.
    ToolItemsReading scanPrivacyItems(std::stop_token stop = {});
    // The privacy engines' view of this scanner: its home folder and runner, the current Mac root.
    BrowserPrivacyEnvironment privacyEnvironment(std::stop_token stop = {}) const;

    // ---- iCloud local copies (DiskScannerCloud.cpp) ----

    // Measures how much of an iCloud Drive folder is stored locally: the cloud worker's rows as
    // items, largest first (equal sizes by path), each file row with its local file as it lies
    // (CloudItem::localFile) and a note when it has other names. Empties the remembered items before the worker
    // runs and does not hold the operation slot while it runs, so an eviction meanwhile is
    // refused rather than queued; remembers the items only when the result is complete (and no
    // later scan began). Inside a Mac root the worker is given the root folder's real path; the
    // items keep the spelling asked for. Never throws; a stop request before the scan began
    // gives an empty, incomplete result and leaves the state untouched.
    CloudScanResult scanCloud(const std::string& folder, std::stop_token stop = {});
    // Frees the local copy of one item of the last complete scan, after checking that it is
    // exactly as scanned (an uploaded, idle, conflict-free, current, local regular file in iCloud
    // with no other name, still the file the scan kept: folder, identity, size, change time and
    // link count) and that its live state still says so. Only inside a Mac root. A refused item
    // throws CloudLocalCopyEviction's refusal (Cocoa 518; naming the item when it changed or has
    // other names) and is left untouched; a failed eviction throws its POSIX error; a stop
    // request before the operation began throws CancellationError.
    void evictCloudItem(const CloudItem& item, std::stop_token stop = {});

    // ---- Device (DiskScannerDevice.cpp: the snapshot, the startup volume, processes, memory,
    // processor, uptime; DiskScannerDeviceBattery.cpp; DiskScannerDeviceNetwork.cpp: network
    // and Bluetooth; temperatures and fans through TemperatureSensors) ----

    // One reading of the machine's state, its probes run one after the other as one operation:
    // the startup volume, scutil, system_profiler (first snapshot only), memory_pressure,
    // vm_stat, sysctl hw.memsize and vm.swapusage, pmset, ioreg, ps, the processor breakdown
    // (a 0.16 s pause), temperatures, graphics load, uptime, battery, network (route,
    // networksetup), Bluetooth, external volumes, protection, then capturedAt and the fans.
    // Never fails: a probe that cannot be read leaves its fields empty. A stop request before
    // the operation began gives an empty snapshot (no tool run); during it, the tools still to
    // run end at once and their fields stay empty.
    DeviceStatusSnapshot deviceStatusSnapshot(std::stop_token stop = {});
    // The network reading of the snapshot on its own, as one operation (rates against the
    // previous reading of either). Facts only, worded by the screens: `displayName` is the Wi-Fi
    // network's name, empty when none could be read; `detail` is the Wi-Fi device when the Mac
    // has a Wi-Fi port, empty on a wired-only Mac. No status with no reason: the counters were
    // read and no interface is active; with a reason: the interfaces (or the one the default
    // route names) were not read, which says nothing about a connection.
    DeviceNetworkReading currentNetworkStatus(std::stop_token stop = {});
    // The connected Bluetooth accessories, sorted by name (localized, case-insensitive, stable).
    DevicePeripheralsReading connectedBluetoothPeripherals();

    // What the battery controller reports (ioreg's AppleSmartBattery), each value optional.
    struct BatteryHardware {
        std::optional<int> cycleCount;
        std::optional<int> designCycleCount;
        std::optional<int> healthPercentage;
        std::optional<double> temperatureCelsius;
        std::optional<int> maximumCapacityMilliampHours;
        std::optional<int> designCapacityMilliampHours;
        std::optional<bool> isCharging;
        std::optional<bool> isExternalPowerConnected;
        std::optional<double> batteryWatts;
        std::optional<double> systemWatts;
        std::optional<int> adapterRatedWatts;
        bool operator==(const BatteryHardware&) const = default;
    };

    static constexpr double kComputerNameTimeLimit = 5;
    static constexpr double kHardwareProfileTimeLimit = 15;
    static constexpr double kDeviceToolTimeLimit = 8;
    static constexpr double kNetworkToolTimeLimit = 5;
    static constexpr std::size_t kTopProcessCount = 6;
    static constexpr std::chrono::milliseconds kCPUSamplePause{160};

    // system_profiler SPHardwareDataType -json: the first hardware object's machine_name,
    // machine_model and chip_type (else processor_name); a key that is missing or no string gives
    // "Mac" for the name and an empty model and chip (the screens word what is missing in their
    // language); nullopt when the data is no such JSON.
    static std::optional<DeviceHardwareIdentity> hardwareIdentity(std::string_view json);
    static DeviceHardwareIdentity fallbackHardwareIdentity();
    // The rows of `ps -axo pid=,rss=,%cpu=,comm=`, in its order; none when ps did not exit with 0.
    // As ps gives them: owner and start time unknown (the snapshot identifies the rows it lists).
    static std::vector<DeviceProcessUsage> processUsage(const CommandResult& ps);
    // How that run read the process table: done when ps exited with 0 and its output was empty or
    // gave rows; otherwise failed (not started, timed out, another status, output without one
    // readable row) or stopped, with why.
    static DeviceProcessTableReading processTableReading(const CommandResult& ps, std::size_t rows);
    // memory_pressure's "memory free percentage: N%", clamped to 0...100.
    static std::optional<int> memoryFreePercentage(std::string_view text);
    static std::optional<DeviceMemoryStatus> memoryStatus(std::string_view vmStat, std::int64_t totalBytes,
                                                          std::string_view swapUsage, int freePercentage,
                                                          std::vector<DeviceProcessUsage> topConsumers);
    // The "used = 1024.50M" of sysctl vm.swapusage, in bytes; 0 without one.
    static std::int64_t byteCount(std::string_view swapUsage);
    static std::optional<CPUTicks> cpuTicks(const std::string& procStat = "/proc/stat");
    // The breakdown between two readings; none for a zero interval or a counter that went down.
    static std::optional<CPUBreakdown> cpuBreakdown(const CPUTicks& first, const CPUTicks& second);
    // Two readings `pause` apart (the calling thread sleeps); none when either fails.
    static std::optional<CPUBreakdown> sampleCPUBreakdown(const std::function<std::optional<CPUTicks>()>& ticks = {},
                                                          std::chrono::milliseconds pause = kCPUSamplePause);
    // The busiest graphics device's load: card*/device/gpu_busy_percent within 0...100.
    static std::optional<double> gpuUsage(const std::string& drmFolder = "/sys/class/drm");
    // Now minus the boot time ("btime" of /proc/stat), at least 0; else the kernel's uptime.
    static double timeSinceBoot(const std::string& procStat = "/proc/stat");

    // Battery (DiskScannerDeviceBattery.cpp): pmset -g batt and ioreg's AppleSmartBattery plist.
    static std::optional<DeviceBatteryStatus> batteryStatus(std::string_view pmset,
                                                            const std::optional<std::string>& hardwareData);
    static std::optional<BatteryHardware> batteryHardware(const std::optional<std::string>& data);

    // Network and Bluetooth (DiskScannerDeviceNetwork.cpp).
    // Bytes received and sent per interface that is up (/sys/class/net/*/statistics, 64-bit),
    // without the loopback interface. A folder that cannot be listed is unread; an interface
    // whose state or counters cannot be read, or do not read as a number, is left out and named.
    static NetworkCountersReading networkCounters(const std::string& netFolder = "/sys/class/net");
    // The counters the device status reads: the host's interfaces (networkCounters()), or inside a
    // Mac root the Mac's, from its stand-in file (DeviceStandIns): a file not read is unread with
    // its reason, a malformed interface entry left out and named.
    static NetworkCountersReading currentNetworkCounters();
    // The "Device: " of the "Hardware Port: Wi-Fi" of networksetup -listallhardwareports.
    static std::optional<std::string> wifiInterface(std::string_view output);
    static std::optional<std::string> wifiSecurityDescription(std::optional<WifiSecurity> security);
    // RSSI (dBm) below 0 as 2 x (RSSI + 100) within 0...100.
    static std::optional<int> signalStrength(std::optional<int> rssi);
    static std::optional<int> bluetoothUInt8(const BluetoothDeviceReading& device, std::string_view selectorName);
    static std::optional<int> bluetoothBatteryPercentage(const BluetoothDeviceReading& device);
    // Whether an interface may carry the traffic when no default route names one: the Mac's
    // "en" interfaces and Linux's Ethernet ("eth", "en…") and wireless ("wl") names.
    static bool isNetworkCandidate(std::string_view interface);

    // The fans through CorvaneReadFans (room for 10); none when it reads nothing.
    static std::optional<DeviceFanStatus> fanStatus();


    // The startup volume (the volume holding the Mac root's "/"): its name, capacity and the
    // bytes available to the user. Never fails: an unreadable volume gives "Macintosh HD", total
    // 1, available 0. Inside a Mac root the name is "Macintosh HD"; on a Linux host it is the
    // file-system label of that volume, "Computer" when it has none.
    DiskSnapshot diskSnapshot();
    static DiskSnapshot diskSnapshot(const MacRoot& root);
    // The volume holding the folder at `path` (a host path, resolved), named as above; below a
    // Mac root's /Volumes/<name> it is <name>. nullopt when its capacity cannot be read.
    static std::optional<DiskSnapshot> volumeSnapshot(const std::string& path, const MacRoot& root);
    static constexpr const char* kStartupVolumeName = "Macintosh HD";
    // A Linux host's startup volume with no label: what the desktop's file manager calls it too.
    static constexpr const char* kHostStartupVolumeName = "Computer";

    // ---- Memory, network test and maintenance (DiskScannerMaintenance.cpp) ----
    // Each is one operation of the actor and waits for its tools (up to 900 s); see
    // DeviceMaintenance for the commands, texts and errors.

    // Frees inactive memory with administrator rights. Throws Cocoa userCancelled when the prompt
    // was dismissed, a Corvane.Memory error otherwise; CancellationError when stopped before it ran.
    void freeMemory(std::stop_token stop = {});
    // networkQuality -c. Throws a Corvane.NetworkQuality error when the tool fails or its output
    // cannot be read.
    DeviceNetworkTestResult testNetworkQuality(std::stop_token stop = {});
    // One maintenance task. Never throws (a stop request before it ran is a failed result, -3).
    MaintenanceResult runMaintenance(MaintenanceTaskID task, std::stop_token stop = {});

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

    // ==== Applications: footprint, leftovers and updates (DiskScannerApplications.cpp) ====
    static constexpr double kApplicationMeasurementTimeLimit = 30;

    // The installed applications with names, versions, measured bundles and attributed Library
    // data, largest footprint first (ApplicationScan). Without `applicationURLs` the bundles come
    // from discovery, which records partialApplicationInventory; a bundle that no longer
    // validates raises it. `associatedDataHome` replaces the home folder whose Library is
    // searched. Discovery and the bundles' reading hold the operation slot; the measurements (up
    // to 4 `du -skx` runs of 30 s at once) run after it is given back, beside other operations.
    // Never throws; a stop request gives the items with what was measured (nothing when it came
    // before the operation began).
    std::vector<ApplicationItem> scanApplications(const std::optional<std::vector<std::string>>& applicationURLs = std::nullopt,
                                                  const std::optional<std::string>& associatedDataHome = std::nullopt,
                                                  std::stop_token stop = {});
    // The same, with partialApplicationInventory and the bundles not read as this scan left them
    // (read before the slot goes back, so a discovery of another operation while this one
    // measures does not change them).
    struct ApplicationInventoryScan {
        std::vector<ApplicationItem> applications;
        bool isPartial = false;
        // Bundles left out because their reading failed, with what failed and its errno.
        std::vector<ApplicationInventory::UnreadBundle> unreadBundles;
    };
    ApplicationInventoryScan scanApplicationInventory(
        const std::optional<std::vector<std::string>>& applicationURLs = std::nullopt,
        const std::optional<std::string>& associatedDataHome = std::nullopt, std::stop_token stop = {});
    // The leftovers of one application in the home folder's Library, measured in one batch,
    // largest first (ApplicationResiduals::scan). Reads only; never throws.
    ApplicationResidualScan scanResiduals(const ApplicationItem& application, std::stop_token stop = {});
    // Leftovers of applications that are not installed, as toolbox items, and the places that
    // could not be read with the system's error (ApplicationResiduals::scanOrphans). Reads only;
    // never throws.
    ToolItemsReading scanOrphanResiduals(const std::vector<ApplicationItem>& installedApplications,
                                              std::stop_token stop = {});
    // Available updates from the applications' feeds and the store lookup, at most 6 requests at
    // once (ApplicationUpdateCheck). The sources are read inside the operation; the requests run
    // after it has ended, so other operations are not held up by the network. Never throws.
    ApplicationUpdateScanResult scanApplicationUpdates(const std::vector<ApplicationItem>& applications,
                                                       std::stop_token stop = {});
    // The last discovery or application scan found the inventory incomplete.
    bool partialApplicationInventory() const;
    // The bundles that discovery or scan left out because their reading failed (by bundle path).
    std::vector<ApplicationInventory::UnreadBundle> unreadApplicationBundles() const;

    // ==== Startup, login and recent items, Wi-Fi networks and the integrity check ====
    // (DiskScannerStartup.cpp: launch items and login items; DiskScannerStartupPrivacy.cpp:
    // recent items and Wi-Fi networks; DiskScannerStartupProtection.cpp: the integrity check and
    // the protection status.) Each is one operation over the engines of Privacy/, with this
    // scanner's runner, home folder and the current Mac root. A reading asked to stop before it
    // began gives nothing; a change asked to stop before it began throws CancellationError.

    // Launch agents and daemons, sorted (LaunchItems::scan). Throws CancellationError only when
    // stopped before it began (an empty list would read as "none").
    std::vector<StartupItem> scanStartupItems(std::stop_token stop = {});
    // The same with the folders that exist but could not be read (LaunchItems::read); throws as
    // scanStartupItems.
    StartupItemsReading readStartupItems(std::stop_token stop = {});
    // Disables or re-enables one user agent (LaunchItems::setEnabled).
    StartupSwitchOutcome setStartupItem(const StartupItem& item, bool enabled, std::stop_token stop = {});
    // Moves reviewed launch items to the Trash, each only as its scan found it: what moved, what
    // was gone and what was refused (LaunchItems::remove).
    ReviewedRemovalResult removeStartupItems(const std::vector<StartupItem>& items, std::stop_token stop = {});
    // Login items, with the folders of entries that exist but could not be listed; with false
    // only the shared login list (LoginItems::read). Throws as LoginItems::read.
    LoginItemsReading readLoginItems(bool requestingAuthorization, std::stop_token stop = {});
    LoginItemRemovalResult removeLoginItems(const std::vector<LoginItem>& items, std::stop_token stop = {});
    // The three recent-items groups (RecentItems::groups), each saying whether it was read. Never throws.
    std::vector<RecentItemGroup> recentItemGroups(std::stop_token stop = {});
    int removeRecentItems(const std::vector<RecentItemEntry>& entries, std::stop_token stop = {});
    // The remembered Wi-Fi networks, or why not read (PreferredWifiNetworks::list). Never throws.
    WiFiNetworksReading preferredWiFiNetworks(std::stop_token stop = {});
    int forgetWiFiNetworks(const std::vector<WiFiPrivacyEntry>& entries, std::stop_token stop = {});
    // The integrity check (IntegrityChecks::inspect). The signature assessments run first,
    // outside the operation slot, so other operations go on meanwhile; then the readings and the
    // persistence pass run as one operation of the scanner. Never throws.
    ProtectionReport inspectProtection(const std::vector<ApplicationItem>& applications,
                                       const std::vector<StartupItem>& startupItems, std::stop_token stop = {});
    // Gatekeeper and the definitions' version (ProtectionStatus::read). Takes no operation slot:
    // for the device status snapshot, which holds it already. Never throws.
    DeviceProtectionStatus protectionStatus(std::stop_token stop = {}) const;
    // One application's signature assessment with the real tool runner (any thread).
    using ApplicationIntegrityAssessment = corvane::ApplicationIntegrityAssessment;
    static ApplicationIntegrityAssessment assessApplicationIntegrity(const ApplicationItem& application,
                                                                     std::stop_token stop = {});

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
    // The readings of the privacy report only read, so they take no operation slot and run beside
    // the other operations (the overview's scans, the integrity check). A privacy change, inside
    // its slot, waits until no reading runs, and a reading waits while a change runs: no reading
    // sees a change half made. Both waits end with nullopt on a stop request.
    class PrivacyAccess {
    public:
        PrivacyAccess(DiskScanner* owner, bool changing) : owner_(owner), changing_(changing) {}
        PrivacyAccess(PrivacyAccess&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), changing_(other.changing_) {}
        PrivacyAccess(const PrivacyAccess&) = delete;
        PrivacyAccess& operator=(const PrivacyAccess&) = delete;
        PrivacyAccess& operator=(PrivacyAccess&&) = delete;
        ~PrivacyAccess();

    private:
        DiskScanner* owner_;
        bool changing_;
    };
    std::optional<PrivacyAccess> beginPrivacyReading(std::stop_token stop);
    std::optional<PrivacyAccess> beginPrivacyChange(std::stop_token stop);  // the slot is held

    // Device status readings inside an operation (slot held).
    DeviceNetworkReading readNetworkStatus(std::stop_token stop);
    DevicePeripheralsReading readBluetoothPeripherals() const;
    std::vector<DeviceProcessUsage> readProcessUsage(std::stop_token stop, DeviceProcessTableReading& reading) const;

    // Runs `body(State&)` under the state mutex. Keep it short: no child, I/O or wait inside.
    template <typename Body>
    decltype(auto) withState(Body&& body) {
        std::lock_guard lock(stateMutex_);
        return body(state_);
    }

    // A tool run inside an operation (no slot taken): the injected runner.
    CommandResult runTool(const std::string& executable, const std::vector<std::string>& arguments,
                          double timeoutSeconds, std::stop_token stop) const;
    // runTool as a runner, for runMacTool (a Mac tool located through ToolPaths, our stand-in
    // told the Mac root).
    CommandRunnerFunction toolRunner() const;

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
    // Visible, non-link top-level entries of `folder` as removable seeds. A missing folder holds
    // none; one that exists but cannot be listed holds none too and is appended to `unlisted`, so
    // the scan tells it as not read rather than as empty.
    std::vector<CleanupSeed> topLevelSeeds(const std::string& folder, CleanupCategory category,
                                           const std::set<std::string>& excluding,
                                           std::vector<std::string>& unlisted) const;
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
    // The move of reviewed rows (large files, duplicates, similar images, old downloads,
    // installers, uninstall leftovers): each row only where and as its scan found it, its
    // folder opened again by its real path with no link on the way, both identities proved and
    // the item moved relative to that folder (RemovalAnchors::moveToTrash). A row with no anchor
    // or one that changed is refused with a RemovalAnchors::ChangedError saying what changed, a
    // failed move with its error, and the rows after it are still tried; an application directly
    // inside /Applications refused for lack of permission is moved with administrator rights.
    // A stop request leaves the rows not yet tried in none of the lists. Throws only
    // CancellationError, for a stop before the operation began.
    ReviewedRemovalResult trashReportingMoved(const std::vector<ReviewedItem>& items, std::stop_token stop = {});
    // The uninstall's leftovers: like trashReportingMoved, except that a leftover that is one of
    // the user's launch agents takes the startup items' road (LaunchItems::remove): launchd lets
    // it go before it moves, and it runs again when the move then fails.
    ReviewedRemovalResult trashApplicationLeftovers(const std::vector<ReviewedItem>& items, std::stop_token stop = {});
    // trashReportingMoved(items) after every row's path proved to be one of the home folder's
    // browser cache folders (also with links resolved); otherwise Cocoa fileWriteNoPermission,
    // nothing moved. The toolbox's road for its browser caches.
    ReviewedRemovalResult trashBrowserCaches(const std::vector<ReviewedItem>& items, std::stop_token stop = {});
    // The two protected system caches measured with one administrator prompt, as analysis-only
    // rows. Throws Cocoa userCancelled for a dismissed prompt, AdministratorPrompt::TimedOut for
    // one that was not answered (or a reading that did not end) within the time limit,
    // AdministratorPrompt::Refused for a refused authorisation, Cocoa fileReadNoPermission for
    // any other failure, CancellationError on a stop request, and
    // AdministratorPrompt::Unavailable when no prompt can be shown.
    std::vector<CleanupItem> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop = {});

    // The user's Trash of this scanner's home folder: the one place the moves to the Trash, the
    // cleanup scan's Trash rows and the trash inventory's home source all agree on.
    TrashFolder userTrash() const { return TrashFolder::forHome(home_); }
    // What the user's Trash holds now (its items folder measured whole, as the cleanup scan
    // measures a row): `complete` is false when some item could not be measured whole; a Trash
    // that does not exist holds 0 bytes. Takes no operation slot (it only reads). Throws
    // CancellationError on a stop request.
    struct UserTrashSize {
        std::int64_t bytes = 0;
        bool complete = true;
    };
    UserTrashSize measureUserTrash(std::stop_token stop = {}) const;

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

    // ---- Space map (DiskScannerSpace.cpp) ----

    // What a move of space-map items to the Trash did (declared with the map).
    using SpaceTrashResult = corvane::SpaceTrashResult;

    // Measures `folder` into a space map (SpaceMapScanner::scan with this scanner's home). Does
    // not take the operation slot: other operations run while it measures. Throws as the scan
    // does (CancellationError on a stop request, POSIX errors for the folder itself).
    SpaceMap scanSpace(const std::string& folder, std::stop_token stop = {});
    // Checks each removal on disk again and moves it to the user's Trash relative to the folder
    // it checked; one operation, one item after another. Never throws: a removal that fails
    // its check or its move (or is not tried because of a stop request) is listed in `failed`.
    SpaceTrashResult trashSpaceItems(const std::vector<SpaceMap::Removal>& removals, std::stop_token stop = {});

private:
    friend struct DiskScannerRemovalTesting;

    // trash(paths) inside an operation that holds the slot.
    int trashPaths(const std::vector<std::string>& paths, std::stop_token stop) const;
    // trashReportingMoved's work, the operation slot already held.
    ReviewedRemovalResult trashReviewedItems(const std::vector<ReviewedItem>& items, std::stop_token stop) const;
    // A free path in the user's Trash for the item (TrashFolder's free-name rule).
    std::string trashDestination(const std::string& url) const;
    // Lexically: the standardised parent is the Trash's items folder and the item is not it.
    bool isDirectChildOfUserTrash(const std::string& url) const;
    // Cocoa read/write no-permission, POSIX EACCES/EPERM, or such an error underneath.
    static bool isPermissionError(const Error& error);
    // "/bin/rm -rf --" of a direct child of the Trash with administrator rights. Every folder
    // from "/" to the Trash is checked to be a plain folder before the prompt and again by the
    // script itself once the prompt was answered; a change refuses (Cocoa
    // fileWriteNoPermission). Cancelled prompt: Cocoa userCancelled; refused authorisation:
    // AdministratorPrompt::Refused; time limit: AdministratorPrompt::TimedOut; `stop`:
    // CancellationError; failed script: an error of kPrivilegedTrashRemovalDomain with the exit
    // status as code.
    void removeTrashItemWithPrivileges(const std::string& url, std::stop_token stop) const;
    // Deletes the anchored item `path` of the user's Trash for the cleanup removal: the Trash
    // must still be the user's real folder and the very folder of the anchor, the item the one
    // the scan saw. A refused direct child goes to removeTrashItemWithPrivileges. False when
    // the item was already gone. A deletion that stopped part way throws a CleanupRemovalFailure
    // naming the row as changed, with how much was deleted and how much remains.
    bool deleteAnchoredTrashItem(const TrashFolder& trash, const std::string& path,
                                 const CleanupRemovalAnchor& anchor, std::stop_token stop) const;
    // PrivilegedApplicationTrash's move of the application `anchor` proves (shown at `url`) into
    // the user's Trash, recorded there.
    void moveGlobalApplicationToTrashWithPrivileges(const std::string& url, const RemovalAnchor& anchor,
                                                    std::stop_token stop) const;
    // ---- The cleanup scan's sources (slot held) ----

    // Caches (DiskScannerCaches.cpp): the location table checked and measured; per-user kinds
    // through the user-cache engine (which also replaces the user-cache plans); the speech cache
    // entry by entry. No application identities. The plans and interim eligibility go to
    // `staged` (a scan's state not yet committed), or straight to the scanner's state without it.
    CleanupScanResult scanCleanupCaches(const std::string& home, const std::optional<std::string>& runtimeUserCacheDirectory,
                                        bool includesSystemCaches, std::stop_token stop,
                                        CleanupState* staged = nullptr);
    // Anchors every removable row of `rows` that takes the plain road (the Trash's items, and
    // every row without a user-cache plan, a language resource or a simulator runtime of its
    // own) into `staged`; a row that cannot be anchored, or that this user could not move, is
    // made not removable (DiskScannerCleanupAnchors.cpp).
    void anchorCleanupRows(std::vector<CleanupItem>& rows, CleanupState& staged,
                           const std::vector<SimulatorRuntimeRecord>& runtimes) const;
    // `du -P -skx` in runs of 40 (20 s, no halving), cleanupMeasurementRuns_ at a time, merged in
    // their order: the measurements and how many are not complete.
    std::pair<std::map<std::string, DiskUsageMeasurement>, int> measureCleanupCacheSeeds(
        const std::vector<CleanupSeed>& seeds, std::stop_token stop) const;
    CleanupScanResult scanSiriTTSCacheContents(const std::string& root, std::stop_token stop) const;

    // Developer folders and simulator runtimes (DiskScannerDeveloper.cpp).
    static constexpr double kSimulatorRuntimeListTimeLimit = 20;
    // The developer table's folders that are there, as seeds. One that may be there but cannot be
    // reached (its presence not known) gives no seed and is appended to `unreadable`.
    std::vector<CleanupSeed> developerCleanupSeeds(const std::string& home, bool includesSystemCaches,
                                                   std::vector<std::string>& unreadable) const;
    // The runtimes `xcrun simctl runtime list -j` lists whose bundles exist (host paths); empty
    // when the tool fails. A bundle that cannot be reached is left out and appended to `unreadable`.
    std::vector<SimulatorRuntimeRecord> simulatorRuntimeRecords(std::stop_token stop,
                                                                std::vector<std::string>& unreadable) const;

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
    // The AI-tool table rows whose path exists (links followed inside the Mac root), as (host
    // path, label). Rows whose path cannot be reached are appended to `unreadable` when given,
    // each with the error that looking at it gave then (never looked at a second time).
    std::vector<std::pair<std::string, std::string>> aiClutterCandidates(
        std::vector<UnreadStartupFolder>* unreadable = nullptr) const;
    // Sizes of the paths that could be measured, du given their real paths inside the Mac root.
    std::map<std::string, std::int64_t> measuredSizes(const std::vector<std::string>& paths, std::stop_token stop) const;

    // Applications (DiskScannerApplications.cpp).
    // Validated application bundles (canonical paths); records partialApplicationInventory and
    // the bundles not read.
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
    // One `du -skx <path>` measurement (30 s) of the application scan: answered in this process
    // when the resolved tool is the host's own du, else run, GNU error lines adapted, parsed.
    DiskUsageMeasurement measureApplicationRoot(const std::string& path, std::stop_token stop) const;
    // The batched measurement (measureDiskUsage) as the leftover scans take it.
    ApplicationResiduals::DiskUsage residualDiskUsage() const;

    // ---- Personal files (DiskScannerPersonal.cpp) ----
public:
    using PersonalScanKind = corvane::PersonalScanKind;
    static constexpr double kPersonalSeedTimeLimit = 180;  // handed to each seed run, which lowers it to 30 s
    static constexpr double kDownloadsListingTimeLimit = 5;
    static constexpr int kOldDownloadDays = 180;
    static constexpr const char* kOldInstallerDetail = "Installer o archivio non usato da oltre 6 mesi";
    static constexpr const char* kOldDownloadDetail = "Non modificato da oltre 6 mesi";

    // The files of at least `minimumSize` bytes below `folder`, largest first (equal sizes in the
    // order found). The home folder (in any spelling) is searched through the planned `find`
    // runs, any other folder by walking it. Never throws; what could not be searched is in the
    // coverage stored under largeFiles (a stop request included).
    std::vector<LargeFileItem> scanLargeFiles(const std::string& folder, std::int64_t minimumSize,
                                              std::stop_token stop = {});

    // The candidates of a content search below `folder` (PersonalCandidateSearch): accepted
    // paths with links resolved, sorted by path, or in acceptance order when `imagesOnly`.
    // `onAccepted` is called for each (with the status the search read of it) on the calling
    // thread as it is accepted, while the search still runs. Stores the coverage under `kind`; a stopped search returns what it accepted
    // and records the cancellation once.
    std::vector<std::string> personalContentCandidateURLs(const std::string& folder, std::int64_t minimumSize,
                                                          PersonalScanKind kind, bool imagesOnly,
                                                          const PersonalCandidateSearch::Accepted& onAccepted = {},
                                                          std::stop_token stop = {});

    // Adds (root, workerIncomplete(cancelled)) to the stored coverage of `kind` unless it holds it
    // already; nothing when no coverage is stored. Immediate (no operation slot).
    void markPersonalScanCancelled(PersonalScanKind kind, const std::string& root);
    // Adds each of `paths` as (path, metadataUnavailable) to the stored coverage of `kind`:
    // files the search found but could not read (pictures refused for their declared size).
    void markPersonalScanUnreadable(PersonalScanKind kind, const std::vector<std::string>& paths);
    // The stored coverage of the last search of `kind`; nullopt before the first or while one runs.
    std::optional<PersonalScanPlanner::Coverage> personalScanCoverage(PersonalScanKind kind) const;

    // The old-downloads scan: regular files lying directly in `folder`, with content on the
    // disk and at least one byte, last modified before 180 calendar days ago; installers and
    // archives (dmg, pkg, mpkg, zip, xip, rar, 7z, tar, gz in any case) say so in their detail.
    // Largest first. `isComplete` is false when the listing failed, timed out, was stopped or
    // could not be read, so the rows may be fewer than the folder holds.
    struct OldDownloadsScan {
        std::vector<ToolItem> items;
        bool isComplete = true;
    };
    OldDownloadsScan scanDownloads(const std::string& folder, std::stop_token stop = {});

    // The record of a regular file whose content is on the disk (links not followed); nothing
    // for anything else or an unreadable path.
    static std::optional<LargeFileItem> localLargeFileItem(const std::string& path);
    struct LocalFileMetadata {
        std::int64_t size = 0;
        std::optional<Date> modifiedAt;
        std::optional<Date> createdAt;
        bool operator==(const LocalFileMetadata&) const = default;
    };
    static std::optional<LocalFileMetadata> localFileMetadata(const std::string& path);
    // Whether a listed entry whose metadata gave nothing could not be read at all (a link loop on
    // the way, a refused search, an I/O error), as opposed to one that is gone (ENOENT, ENOTDIR)
    // or is there but not a local file (a link, a folder, a dataless file), which is skipped on purpose.
    static bool listedEntryUnreadable(const std::string& path);

    // ==== Duplicates and similar images (DiskScannerDuplicates.cpp, DiskScannerSimilarImages.cpp) ====
    // Both run the candidate search above (personalContentCandidateURLs, which holds the
    // operation slot while its `find` runs go) and read the files it accepts on worker threads
    // as they come, finishing after the slot is given back, so other operations are not held up
    // by hashing or decoding. They touch no scanner state but the coverage. Neither throws; both
    // may be called from any thread (a model task on the thread pool, say) and end early on a
    // stop request, returning what was finished.
    static constexpr std::int64_t kDuplicateMinimumSize = 102400;    // what the application asks for
    static constexpr std::int64_t kSimilarImageMinimumSize = 102400;
    static constexpr int kSimilarImageConcurrentTasks = 6;

    // Groups of files with identical content below `folder` among the files of at least
    // `minimumSize` bytes (the content search's candidates: hidden folders, packages, ~/Library
    // and the like are left out). Each group holds at least two distinct files (two names of one
    // file, a hard link or a bind mount, are one entry and never a copy of each other), sorted by
    // path, under the SHA-256 of their whole content (64 lower-case hex digits); groups come
    // largest reclaimable amount first, (files - 1) x size. A file that cannot be read in full, or
    // changed since it was measured, is in no group. The coverage is stored under `duplicates`;
    // a stop request adds the cancellation to it and returns the groups finished so far.
    std::vector<DuplicateGroup> findDuplicates(const std::string& folder, std::int64_t minimumSize,
                                               std::stop_token stop = {});
    // The quick signature (first and last 64 KiB and the size) and the full SHA-256 of a file's
    // content as lower-case hex; nullopt when it cannot be read (FileContentHash).
    static std::optional<std::string> quickFileSignature(const std::string& path);
    static std::optional<std::string> sha256(const std::string& path, std::stop_token stop = {});

    // Groups of visually similar pictures below `folder`: image files of at least 100 KiB (not
    // Photoshop documents) fingerprinted six at a time while the candidate search still runs,
    // then grouped (EdgeCosineImageGrouper: total distance at most 15 bits to an earlier member).
    // A group's images come in joining order, founder first, its representativeHash the
    // founder's; groups of one are left out; ranked by rankSimilarImageGroups. Files that cannot
    // be decoded (HEIC here, damaged or oversized images) are skipped. The coverage is stored
    // under `similarImages`; a stop request marks it cancelled and returns the groups of the
    // images fingerprinted so far.
    std::vector<SimilarImageGroup> scanSimilarImages(const std::string& folder, std::stop_token stop = {});
    // Total bytes descending, then the smallest path ascending (byte order; "" for an empty
    // group); stable.
    static std::vector<SimilarImageGroup> rankSimilarImageGroups(std::vector<SimilarImageGroup> groups);

    // The personal dependencies with their empty iCloud answers filled in from `ubiquity` (null:
    // the extended-attribute stand-in), asked only for paths inside the current Mac root.
    static Dependencies::Personal personalDefaults(Dependencies::Personal personal,
                                                   std::shared_ptr<const CloudUbiquityProvider> ubiquity);
    // ==== end of duplicates and similar images ====

private:
    // The seed search (slot held): plans `scanRoot` (home when absent) without `excludedRoots`
    // (the large-file subtrees of home when absent), runs the seeds and stores the coverage
    // under `kind`. The found paths without duplicates.
    std::vector<std::string> findAcrossPersonalSeeds(const std::vector<std::string>& argumentsAfterRoot,
                                                     double timeout, PersonalScanKind kind,
                                                     const std::optional<std::string>& scanRoot,
                                                     const std::optional<std::vector<std::string>>& excludedRoots,
                                                     const PersonalSeedSearch::StatusedBatchOperation& onBatch,
                                                     std::stop_token stop);
    // The walk of a folder other than home (slot held); stores the coverage under largeFiles.
    std::vector<LargeFileItem> scanLargeFilesByEnumeration(const std::string& root, std::int64_t minimumSize,
                                                           std::stop_token stop);
    void storePersonalScanCoverage(PersonalScanKind kind, std::optional<PersonalScanPlanner::Coverage> coverage);

    Dependencies::Personal personal_;

    CommandRunnerFunction runner_;
    std::string home_;
    RunningApplications::Provider runningApplications_;
    PreferredLanguagesProvider preferredLanguages_;
    std::shared_ptr<const ApplicationRegistry> applicationRegistry_;
    UniversalBinaryEstimator universalBinaryEstimates_;
    bool overlapsCleanupWork_ = true;
    CloudDependencies cloud_;  // iCloud local copies
    Dependencies::Device device_;  // device status readings
    ApplicationUpdateCheck::Fetch applicationUpdateFetch_;
    std::function<std::optional<std::string>()> storeLookupBaseURL_;
    int cleanupMeasurementRuns_ = 1;  // du runs the cleanup scan's measurement keeps in flight

    mutable std::mutex stateMutex_;
    State state_;

    std::mutex operationMutex_;
    std::condition_variable_any operationEnded_;
    bool operationRunning_ = false;
    int privacyReadings_ = 0;       // under operationMutex_
    bool privacyChanging_ = false;  // under operationMutex_
};

}  // namespace corvane
