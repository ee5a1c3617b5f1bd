#pragma once
// The helper's engine for the four root-owned caches: measures them, decides whether each may
// be cleaned, and empties the chosen ones through a journalled staging folder whose left-overs
// are reported as pending recoveries and never touched again by the engine.
//
// Ownership and threads: the daemon's session owns one engine per connection and calls
// `scan()` and `clean()` from its serial operations queue, `pendingRecoveries()` from a
// connection's queue. Every public member may be called from any thread: each holds the
// engine's own lock from start to end, hooks included.
//
// Paths: roots and the staging folder are Mac locations ("/Library/Caches/…"); the engine maps
// them through its MacRoot when it opens them, and reports recovery paths in the Mac spelling.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/RootEngineSupport.h"

namespace corvane {

// One cache and the identities allowed in it.
struct PrivilegedCacheRoot {
    PrivilegedCacheID id = PrivilegedCacheID::coreSymbolication;
    std::string path;                                   // Mac location of the cache folder
    std::set<std::uint32_t> owners;                     // may own entries inside
    std::set<std::uint32_t> rootOwners;                 // may own the cache folder itself
    std::set<std::uint32_t> isolatedRootWritableGroups;  // may write folders inside a closed cache folder

    PrivilegedCacheRoot() = default;
    // `rootOwners` absent: the same as `owners`.
    PrivilegedCacheRoot(PrivilegedCacheID id, std::string path, std::set<std::uint32_t> owners,
                        std::optional<std::set<std::uint32_t>> rootOwners = std::nullopt,
                        std::set<std::uint32_t> isolatedRootWritableGroups = {});

    // The four caches in PrivilegedCacheID order. `authenticatedUserID` (when 500 or above) may
    // own entries of the Microsoft cache, never the cache folder. Folders inside the closed
    // Microsoft cache folder may be writable by root's group and by the administrator group
    // that PrivilegedMembership is configured with (the Mac's "admin"; "sudo" on a Linux host
    // unless set otherwise), looked up through `accounts`.
    static std::vector<PrivilegedCacheRoot> production(std::optional<std::uint32_t> authenticatedUserID = std::nullopt,
                                                       const RootAccountLookup& accounts = RootAccountLookup::system());

    bool operator==(const PrivilegedCacheRoot&) const = default;
};

class PrivilegedCacheEngine {
public:
    // Runs before each cache's transaction, under the lock; throwing fails that cache.
    using BeforeTransaction = std::function<void(PrivilegedCacheID)>;
    // Receives the cache's raw value and the first reason that made a walk unsafe.
    using SafetyLog = std::function<void(std::string_view cache, std::string_view details)>;
    // Fault injection: named after every step that changes the disk ("manifest", "moved <name>",
    // "verified", "removed <relative>", "finished"). Throwing fails the cache like any error;
    // tests also end the process here to prove that a crash loses nothing.
    using Checkpoint = std::function<void(std::string_view step)>;

    // The world the engine runs in; every member has a default.
    struct Environment {
        std::function<double()> uptime;  // seconds of monotonic uptime; default systemUptime
        std::optional<MacRoot> macRoot;  // default: MacRoot::current() when the engine is made
        SafetyLog safetyLog;             // default: systemSafetyLog
        Checkpoint checkpoint;           // default: none
    };

    // The walk of one open cache folder.
    struct Inventory {
        std::string fingerprint;         // structure: the folder's own identity and every entry
        std::string contentFingerprint;  // content: top-level change times left out
        std::vector<std::string> children;
        std::int64_t bytes = 0;
        bool safe = false;
        std::optional<std::string> safetyDetails;  // the first reason the walk is unsafe
    };

    static constexpr std::int64_t maximumEntries = 500000;
    static constexpr std::size_t maximumNames = 500000;
    static constexpr int maximumDepth = 128;
    static constexpr double walkSeconds = 30.0;
    static constexpr double cleanSeconds = 300.0;
    static constexpr double deletionSeconds = 60.0;
    static constexpr std::int64_t maximumManifestBytes = 16777216;
    static constexpr const char* manifestName = ".corvane-transaction.json";
    static constexpr std::string_view productionStagingPath = "/private/var/db/io.corvane.PrivilegedHelper";
    static constexpr std::string_view logSubsystem = "io.corvane.PrivilegedHelper";

    // Staging at a Mac location of the engine's Mac root (as the Mac lays it out).
    PrivilegedCacheEngine(std::vector<PrivilegedCacheRoot> roots, std::string stagingPath, std::uint32_t stagingOwner,
                          BeforeTransaction beforeTransaction = {}, Environment environment = {});
    // Staging in `staging`; the daemon passes PrivilegedCacheRoot::production(user), the area at
    // the top of the Mac root's file system and 0.
    PrivilegedCacheEngine(std::vector<PrivilegedCacheRoot> roots, PrivilegedStagingArea staging,
                          std::uint32_t stagingOwner, BeforeTransaction beforeTransaction = {},
                          Environment environment = {});

    // One record per root, in root order. Never throws; voids every earlier token.
    std::vector<PrivilegedCacheRecord> scan();
    // Empties the selected caches. Throws (nothing moved) for an invalid request, pending
    // recoveries, a stale token or changed cache, or an unusable staging folder; otherwise one
    // outcome per cache in selection order, stopping after the first failed cache.
    std::vector<PrivilegedCacheOutcome> clean(const PrivilegedCleanupRequest& request);
    // Left-overs in the staging folder (the folder itself when it cannot be trusted).
    std::vector<PrivilegedRecovery> pendingRecoveries();

    // The default safety log: one syslog(3) message, facility LOG_DAEMON, level notice,
    // "io.corvane.PrivilegedHelper[Safety]: Cache <id>: <details>".
    static void systemSafetyLog(std::string_view cache, std::string_view details);

    // Descriptor operations, public for tests.
    // Opens a Mac location component by component from "/" without following links. A path
    // that is not absolute, holds NUL, "." or ".." gives unsafeEntry; a failing open its POSIX error.
    fsx::FD openDirectory(std::string_view macPath) const;
    // Sorted names of a folder ("." and ".." skipped); a bad name gives unsafeEntry, the
    // 500,001st name timeLimit.
    static std::vector<std::string> names(int fd);
    static std::string identity(const fsx::Stat& st, bool excludingChangeTime);
    // Walks an open cache folder. `validateRootOwner` (transaction folders) names the one owner
    // the folder must have and leaves the manifest out; `globalDeadline` caps the 30 s.
    Inventory inventory(int fd, const PrivilegedCacheRoot& root, std::optional<std::uint32_t> validateRootOwner,
                        std::optional<double> globalDeadline) const;

private:
    struct Snapshot {
        PrivilegedCacheRoot root;
        std::string token;
        std::string fingerprint;
        std::string contentFingerprint;
        std::vector<std::string> children;
        std::int64_t bytes = 0;
    };
    struct Budget {
        std::int64_t count = 0;
        double deadline = 0;
    };
    struct Walk;
    struct Removal;

    double uptime() const;
    void checkpoint(std::string_view step) const;
    std::vector<PrivilegedRecovery> pendingRecoveriesUnlocked() const;
    fsx::FD makeStagingBase() const;
    // The staging folder at a Mac location: opened, or with `create` made (0700) when missing.
    fsx::FD openMacStaging(const std::string& macPath, bool create) const;
    static void writeManifest(const Snapshot& snapshot, int folder);
    static std::optional<PrivilegedCacheID> readManifest(int folder, std::uint32_t owner);
    void removeEntry(Removal& removal, int parent, const std::string& name, const std::string& relative) const;
    PrivilegedCacheOutcome transaction(const Snapshot& snapshot, int cacheFolder, int stagingFolder,
                                       double cleanDeadline, bool& failed) const;

    std::vector<PrivilegedCacheRoot> roots_;
    PrivilegedStagingArea staging_;
    std::uint32_t stagingOwner_;
    BeforeTransaction beforeTransaction_;
    Environment environment_;
    MacRoot macRoot_;
    mutable std::mutex lock_;
    std::map<PrivilegedCacheID, Snapshot> snapshots_;
};

}  // namespace corvane
