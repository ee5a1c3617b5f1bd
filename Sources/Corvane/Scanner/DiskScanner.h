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

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Scanner/CommandRunner.h"
#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Scanner/UserCacheCleanupPlan.h"
#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

class DiskScanner {
public:
    struct Dependencies {
        CommandRunnerFunction runCommand;  // empty: the real runner
        std::string home;                  // empty: MacRoot::current().home()
    };

    // ---- State kept between operations, one struct per area. Memory only, never stored. ----

    // The cleanup road: what the last cleanup scan allows the next removal to touch. Each scan
    // replaces these fields. (Language resources join with their engine.)
    struct CleanupState {
        std::map<std::string, bool> cleanupRemovalEligibility;  // path -> may be removed
        std::set<std::string> cleanupInstallerPaths;
        std::map<std::string, UserCacheCleanup::Plan> userCachePlans;  // row path -> removal plan
    };
    struct ApplicationsState {
        bool partialApplicationInventory = false;  // the last inventory was incomplete
    };
    struct CloudState {
        bool lastCloudScanComplete = false;  // scanned items join with the cloud records
    };
    struct DeviceState {};    // hardware identity and previous network sample join with device status
    struct TrashState {};     // the trash inventory engine joins with the trash scan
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
    // are not complete.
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

    CommandRunnerFunction runner_;
    std::string home_;

    mutable std::mutex stateMutex_;
    State state_;

    std::mutex operationMutex_;
    std::condition_variable_any operationEnded_;
    bool operationRunning_ = false;
};

}  // namespace corvane
