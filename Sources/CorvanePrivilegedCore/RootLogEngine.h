#pragma once
// The helper's engine for the system log locations of the log catalogue: measures them, decides
// file by file what may be emptied, and cleans a selection through a journalled staging folder.
// A live log file is copied aside and then truncated in place; a rotated or archived file is
// moved into the staging folder, checked there and deleted. A transaction folder that still
// holds data blocks every later scan and cleanup until someone removes it by hand.
//
// Ownership and threads: the daemon's session owns one engine per connection; all engines of
// the process share one staging folder and the session's serial queue keeps their calls apart.
// Every public member may be called from any thread and holds the engine's own lock from start
// to end, hooks included; the hooks and the clock must themselves be callable from any thread.
//
// Paths: roots and the staging folder are Mac locations ("/var/log/asl"); the engine maps them
// through its MacRoot when it opens them, and reports recovery paths in the Mac spelling.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/Date.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedCore/RootEngineSupport.h"

namespace corvane {

// One log location and the identities allowed in it.
struct PrivilegedLogRoot {
    PrivilegedLogID id = PrivilegedLogID::asl();
    std::string path;                       // the catalogue's Mac location: a folder or one file
    std::set<std::uint32_t> owners;          // may own the folders and files used
    std::set<std::uint32_t> writableGroups;  // may have group write permission on them

    // One root per PrivilegedLogID::allCases(), in that order: owned by root, and the group
    // "_analyticsusers" may write diagnostic reports.
    static std::vector<PrivilegedLogRoot> production(const RootAccountLookup& accounts = RootAccountLookup::system());

    bool operator==(const PrivilegedLogRoot&) const = default;
};

class PrivilegedLogEngine {
public:
    using Clock = std::function<Date()>;
    // Hooks run under the lock; throwing fails that log.
    using Hook = std::function<void(const PrivilegedLogID&)>;
    // Fault injection: named after every step that changes the disk ("journal", "copied N",
    // "truncated N", "staged N", "removed N", "finished"). Throwing fails the log like any
    // error; tests also end the process here to prove that a crash loses nothing.
    using Checkpoint = std::function<void(std::string_view step)>;

    struct Environment {
        std::function<double()> uptime;  // seconds of monotonic uptime; default systemUptime
        std::optional<MacRoot> macRoot;  // default: MacRoot::current() when the engine is made
        Checkpoint checkpoint;           // default: none
    };

    enum class Action { truncate, remove };

    // One file a cleanup will touch.
    struct FilePlan {
        std::vector<std::string> components;        // from the log's folder to the file, one name per level
        std::vector<std::string> parentIdentities;  // stable identity of each folder on the way, the log's first
        std::string fingerprint;                    // identity with change time
        std::string movedFingerprint;               // identity without change time
        Action action = Action::truncate;
        std::int64_t bytes = 0;                     // allocated bytes, never below 0

        bool operator==(const FilePlan&) const = default;
    };

    // What the latest scan found cleanable in one log.
    struct Snapshot {
        PrivilegedLogRoot root;
        std::string rootIdentity;  // stable identity of the folder that holds the log
        std::vector<FilePlan> files;
        std::string token;
    };

    static constexpr std::size_t maximumNames = 99999;
    static constexpr std::int64_t maximumEntries = 99999;
    static constexpr std::size_t maximumDepth = 32;
    static constexpr double inventorySeconds = 30.0;
    static constexpr double cleanSeconds = 300.0;
    static constexpr double copySeconds = 30.0;
    static constexpr std::int64_t maximumFileBytes = 268435456;   // 256 MiB
    static constexpr std::int64_t maximumCleanBytes = 536870912;  // 512 MiB
    static constexpr std::size_t copyChunkBytes = 1048576;
    static constexpr std::int64_t maximumCopyChunks = 99999;
    static constexpr std::int64_t diagnosticReportMinimumAge = 60;
    static constexpr const char* journalName = "transaction.json";
    static constexpr std::string_view productionStagingPath = "/private/var/db/io.corvane.PrivilegedHelper.logs";

    // Staging at a Mac location of the engine's Mac root (as the Mac lays it out).
    PrivilegedLogEngine(std::vector<PrivilegedLogRoot> roots, std::string stagingPath, std::uint32_t stagingOwner,
                        Clock now = {}, Hook beforeMutation = {}, Hook afterTruncate = {}, Environment environment = {});
    // Staging in `staging`; the daemon passes PrivilegedLogRoot::production(), the area at the
    // top of the Mac root's file system and 0.
    PrivilegedLogEngine(std::vector<PrivilegedLogRoot> roots, PrivilegedStagingArea staging, std::uint32_t stagingOwner,
                        Clock now = {}, Hook beforeMutation = {}, Hook afterTruncate = {}, Environment environment = {});

    // At most 128 records, in root order; a log that does not exist gives none. Never throws;
    // voids every earlier token.
    std::vector<PrivilegedLogRecord> scan();
    // Cleans the selected logs. A throw means that no log was touched; otherwise one outcome per
    // selection, in selection order (a failed log does not stop the others).
    std::vector<PrivilegedLogOutcome> clean(const PrivilegedLogRequest& request);
    // Every entry of the staging folder (the folder itself when it cannot be trusted), as Mac paths.
    std::vector<std::string> pendingRecoveries();

    // Rules and descriptor operations, public for tests.
    // The action for one file found in a log folder, or nullopt to leave it alone. `modified`:
    // whole seconds since 1970; `today`: "yyyy.MM.dd" of the current day.
    static std::optional<Action> action(const PrivilegedLogID& id, std::string_view name, std::int64_t modified,
                                        std::string_view today, Date now);
    // "yyyy.MM.dd" of the day that holds `date`, in the local time zone.
    static std::string dayText(Date date);
    // "/var/…" and "/tmp/…" gain "/private"; a path that is not absolute or holds NUL, "." or
    // ".." gives unsafeEntry; every component is opened without following links.
    fsx::FD openDirectory(std::string_view macPath) const;
    // Sorted names; a bad name gives unsafeEntry, the 100,000th name timeLimit.
    static std::vector<std::string> names(int fd);
    Snapshot inventory(const PrivilegedLogRoot& root) const;
    // Copies exactly the source's size at the start into `target` (at its file offset) in chunks
    // of at most 1 MiB, within `deadline` and 30 s; more than 256 MiB gives timeLimit. Each
    // chunk moves inside the kernel (copy_file_range) where the file systems allow it, and
    // through a buffer (pread, write) otherwise.
    void copy(int source, int target, double deadline) const;

private:
    struct Budget {
        double deadline = 0;
        std::int64_t count = 0;
    };
    struct Walk;

    double uptime() const;
    Date now() const;
    void checkpoint(std::string_view step) const;
    std::vector<std::string> recoveries() const;
    fsx::FD makeStaging() const;
    // The staging folder at a Mac location: opened, or with `create` made (0700) when missing.
    fsx::FD openMacStaging(const std::string& macPath, bool create) const;
    std::pair<fsx::FD, fsx::FD> validatedFile(const FilePlan& plan, const Snapshot& snapshot, bool writable) const;
    static void journal(const Snapshot& snapshot, int folder);
    PrivilegedLogOutcome transaction(const Snapshot& snapshot, int staging, double deadline) const;

    std::vector<PrivilegedLogRoot> roots_;
    PrivilegedStagingArea staging_;
    std::uint32_t owner_;
    Clock now_;
    Hook beforeMutation_;
    Hook afterTruncate_;
    Environment environment_;
    MacRoot macRoot_;
    mutable std::mutex lock_;
    std::unordered_map<PrivilegedLogID, Snapshot> snapshots_;
};

std::string_view toString(PrivilegedLogEngine::Action action) noexcept;

}  // namespace corvane
