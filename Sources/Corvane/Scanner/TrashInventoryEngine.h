#pragma once
// Reads the user's trash folders (home and mounted volumes) and deletes chosen items of them in
// journalled transactions. One engine serves both: `scan()` lists every item with sizes and
// diagnostics and keeps a removal plan for each deletable one; `empty(ids:)` deletes only
// items with a plan of the last scan, and only while every object still matches the plan.
//
// Ownership and threads: the scanner owns one engine for its whole life. Every public member
// may be called from any thread; a scan and an emptying hold the engine's recursive lock from
// start to end (hooks included), so they never overlap. Cancellation arrives through the
// std::stop_token of the call and is noticed at every budget step.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/TrashEmptyingError.h"
#include "Corvane/Scanner/TrashEmptyingResult.h"
#include "Corvane/Scanner/TrashMountedVolumes.h"
#include "Corvane/Scanner/TrashScanReport.h"

namespace corvane {

class TrashInventoryEngine {
public:
    // Fault-injection points; they run under the engine's lock and may fail the item by throwing.
    using BeforeStage = std::function<void(const std::string& entryID)>;
    using BeforeDelete = std::function<void(const std::string& entryID, const std::string& relative)>;

    // The world the engine reads, replaceable in tests.
    struct Environment {
        std::function<double()> uptime;  // seconds of monotonic uptime; default systemUptime
        // Mounted volumes for root discovery (only used when no roots were given);
        // default mountedVolumes().
        std::function<std::vector<TrashMountedVolume>()> volumes;
        // The Mac root whose home is read (only used when no roots were given); default current().
        std::optional<MacRoot> macRoot;
        // The home folder whose Trash is the home root (host path); default the Mac root's home.
        // The scanner passes its own home, so its moves to the Trash and this engine agree.
        std::optional<std::string> home;
    };

    using FD = fsx::FD;

    // Shared by everything one operation walks. Each step checks the stop token, counts one and
    // fails with scanLimit past `maximumEntries` or at the deadline.
    class Budget {
    public:
        Budget(double deadline, std::int64_t maximumEntries, std::function<double()> clock,
               std::stop_token stop = {});
        void step();
        void checkCancellation() const;
        double now() const { return clock_(); }

        double deadline;
        std::int64_t maximumEntries;
        std::int64_t entries = 0;
        std::int64_t retainedBytes = 0;

    private:
        std::function<double()> clock_;
        std::stop_token stop_;
    };

    // One visited object of an item.
    struct Node {
        std::string relative;       // item name, then "/"-joined names below it
        std::string identity;       // with change time
        std::string movedIdentity;  // without change time for the item itself
        std::uint32_t kind = 0;     // st_mode & S_IFMT
        std::int64_t reclaimableBytes = 0;

        bool operator==(const Node&) const = default;
    };

    // The walk of one item.
    struct Inventory {
        std::int64_t bytes = 0;
        std::int64_t reclaimableBytes = 0;
        bool complete = true;
        bool safe = true;
        std::optional<std::string> diagnostic;
        std::vector<Node> nodes;  // pre-order
        std::unordered_set<std::string> seen;
        std::unordered_map<std::string, std::int64_t> byteIdentities;

        std::string fingerprint() const;
        std::string movedFingerprint() const;
    };

    // What the scan saw of one deletable item.
    struct Plan {
        TrashEntry entry;
        TrashRootSpecification root;
        std::string rootIdentity;    // stable identity of the trash folder
        std::string volumeIdentity;  // stable identity of the volume's root folder
        std::string fingerprint;
        std::string movedFingerprint;
        std::vector<Node> nodes;
        std::int64_t reclaimableBytes = 0;
    };

    static constexpr int defaultMaximumEntries = 100000;
    static constexpr double defaultScanSeconds = 20.0;
    static constexpr std::size_t maximumNames = 100000;
    static constexpr int maximumDepth = 128;
    static constexpr std::size_t maximumRelativeBytes = 1023;
    static constexpr std::int64_t maximumRetainedBytes = 67108864;
    static constexpr std::size_t maximumRequestIDs = 10000;
    static constexpr double validationSeconds = 60.0;
    static constexpr std::int64_t validationEntries = 100000;
    static constexpr double itemSeconds = 120.0;
    static constexpr std::int64_t itemEntries = 800000;
    static constexpr const char* recoveryPrefix = ".corvane-trash-recovery-";

    // `roots` nullopt: every scan discovers them (productionRoots). The scanner passes
    // geteuid(), nullopt, 100,000 and 20.0.
    TrashInventoryEngine(std::optional<std::vector<TrashRootSpecification>> roots, std::uint32_t authenticatedUID,
                         int maximumEntries = defaultMaximumEntries, double scanSeconds = defaultScanSeconds,
                         BeforeStage beforeStage = {}, BeforeDelete beforeDelete = {}, Environment environment = {});

    // Reads every root; never throws; replaces the plans. Changes the file system only to settle
    // recovery folders left by emptyings that did not finish.
    TrashScanReport scan(std::stop_token stop = {});

    // Deletes the entries with these ids (1 to 10,000 distinct ids with plans of the last scan;
    // each plan serves one attempt). Throws invalidSelection for a bad request, or the first
    // validation error of any item before anything is touched; otherwise one outcome per id.
    TrashEmptyingResult empty(const std::vector<std::string>& ids, std::stop_token stop = {});

    // Ids that currently have a plan (tests and the model's consistency checks).
    std::vector<std::string> plannedIDs() const;

    // The home trash first, then the trash folder of every suitable volume below "/Volumes/"
    // of the Mac root. The home trash is the items folder of TrashFolder::forHome: "<home>/.Trash"
    // inside a Mac root (the home resolved inside it), the freedesktop "…/Trash/files" on a Linux
    // host. On a Linux host, also the freedesktop trash ("<top>/.Trash-<uid>/files") of every
    // suitable mount that has one: where the moves to the Trash put items of other file systems.
    static std::vector<TrashRootSpecification> productionRoots(std::uint32_t uid);
    // `home` empty: the Mac root's home.
    static std::vector<TrashRootSpecification> productionRoots(std::uint32_t uid, const MacRoot& macRoot,
                                                               const std::vector<TrashMountedVolume>& volumes,
                                                               const std::string& home = {});

    // Descriptor operations (errors: TrashEmptyingError, fsx::SystemError, CancellationError).
    // Opens an absolute path component by component without following links; a relative path,
    // NUL, "." or ".." gives invalidSelection.
    static FD openDirectory(const std::string& path);
    static fsx::Stat info(int fd);
    // The kernel's path of `fd` must lexically equal `expected`; otherwise changed (only).
    static void checkBinding(int fd, const std::string& expected);
    // Sorted names of a folder; at most 100,000; non-UTF-8, "/" or NUL gives changed (an
    // UnsupportedName for a name that is not UTF-8). With `unsupported`, such names are
    // collected there (raw bytes, sorted) instead.
    static std::vector<std::string> names(int fd, Budget* budget, std::vector<std::string>* unsupported = nullptr);
    // `changed`, raised by a listing for a name that is not UTF-8.
    class UnsupportedName : public TrashEmptyingError {
    public:
        UnsupportedName() : TrashEmptyingError(Kind::changed) {}
        CORVANE_ERROR_BOILERPLATE(UnsupportedName)
    };
    static std::string stable(const fsx::Stat& st);
    static std::string identity(const fsx::Stat& st, bool excludingChangeTime);
    static std::string hash(std::string_view text);
    static std::optional<std::string> descriptorPath(int fd);
    static void writeJournal(const std::string& json, int directory, const std::string& name);
    static void eraseStage(int stage, int root, const std::string& name);

    // The checks of one trash folder and the walk of one item (also used by the emptying).
    FD openRoot(const TrashRootSpecification& root, std::optional<std::uint64_t> volumeDevice) const;
    bool safeRootDirectory(int fd) const;
    Inventory inventory(int parent, const std::string& name, std::uint64_t device, Budget& budget,
                        const std::optional<std::string>& logicalName) const;

private:
    struct Removal;

    void visit(Inventory& inventory, int parent, const std::string& name, const std::string& relative, int depth,
               std::uint64_t device, Budget& budget) const;
    void scanRoot(const TrashRootSpecification& root, Budget& budget, TrashScanReport& report);
    // Recovery folders of emptyings that did not finish, settled by their journals
    // (TrashInventoryEngineRecovery.cpp): the object being deleted goes back into its item, the
    // item back into the trash folder (under a free name when its own is taken again), and the
    // emptied folder is removed. Only in a safe trash folder, and only a folder that is exactly
    // what an emptying makes; anything else stays and keeps blocking its trash folder.
    void settleRecoveryFolders(int root) const;
    void settleRecoveryFolder(int root, const std::string& name) const;
    // The same for the trash folder of `root`, opened as the emptying opens it.
    void settleRecoveryFolders(const TrashRootSpecification& root) const;
    FD validatedRoot(const Plan& plan, Budget& budget, bool checkRecoveries) const;
    TrashEmptyingOutcome emptyOne(const Plan& plan, std::stop_token stop);
    void remove(Removal& removal, int parent, const std::string& name, const std::string& relative, int depth);
    void placeChecks(Removal& removal, int parent, const std::string& relative) const;
    double uptime() const;

    std::uint32_t uid_;
    std::optional<std::vector<TrashRootSpecification>> roots_;
    int maximumEntries_;
    double scanSeconds_;
    BeforeStage beforeStage_;
    BeforeDelete beforeDelete_;
    Environment environment_;
    mutable std::recursive_mutex lock_;
    std::map<std::string, Plan> plans_;
};

}  // namespace corvane
