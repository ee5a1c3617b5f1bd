#pragma once
// Thins universal applications to the Mac's own architecture as root, inside the privileged
// helper, through journalled atomic swaps that a later recovery can finish or undo.
//
// Data flow of a run: prepare (eligibility, signature, code inventory, one FilePlan per file
// with foreign slices: identities and SHA-256 of file and folder) -> validate (the same checks
// again) -> perform: a private stage folder in the state directory gets "intent.json", a thin
// copy of every file ("0", "1", …) with the file's metadata goes into the run's copies folder
// (the stage itself, or a folder of the stage's name in the staging folder on the application's
// mount, see Operations), "transaction.json" records the copies' identities and digests; then
// each file is exchanged with its copy by one atomic swap (RENAME_EXCHANGE), the signature is
// verified again, everything re-checked, "committed" written, and the copies (now the
// unthinned files) and the stage erased. Before the commit any
// failure swaps back what was swapped; after it recovery finishes the run.
//
// Invariants: a file of the application is never edited in place (at every instant it is the
// unthinned file or the complete thin copy); no file is swapped on the strength of a journal
// that does not describe the disk exactly (identities, digests, names); while a stage exists,
// every new preparation, validation and run is refused with pendingRecovery; journals come into
// being only as complete, synced files (exclusive ".preparing" temporary, fsync, a rename that
// never replaces, fsync of the folder).
//
// Paths are host paths (the MacRoot-mapped spelling); the MacRoot given at construction maps
// the Mac's "/private" spellings and the eligibility rules. Threads: any; every public operation
// holds the process-wide recursive engine lock for its whole duration, so at most one thinning
// operation runs at a time in the process, across all engines. The injected operations run on
// the calling thread while the lock is held.
//
// Linux stand-ins: renameat2 RENAME_NOREPLACE for the Mac's RENAME_EXCL and RENAME_EXCHANGE for
// RENAME_SWAP; plain fsync (it flushes the drive cache on Linux). Device numbers can change
// across a restart, so a journal also records the volume's UUID (/dev/disk/by-uuid, else the
// file system's f_fsid); recovery compares identities without their device field and checks the
// volume by that text. The signature check is UniversalSignatureVerifier, in process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"
#include "CorvaneUniversalCore/UniversalThinningJournal.h"
#include "CorvaneUniversalCore/UniversalThinningOutcome.h"
#include "CorvaneUniversalCore/UniversalThinningPlan.h"

namespace corvane {

class UniversalThinningEngine {
public:
    using FD = UniversalFileAccess::FD;

    // ---- Limits ----
    static constexpr double planningSeconds = 180;
    static constexpr double runSeconds = 300;
    static constexpr double rollbackDigestSeconds = 120;
    static constexpr std::size_t maximumFiles = 2048;
    static constexpr std::int64_t maximumPlannedBytes = 17179869184;
    static constexpr std::int64_t inventoryEntries = 200000;
    static constexpr std::int64_t inventoryManifestBytes = 268435456;
    static constexpr std::int64_t inventoryHeaderBytes = 67108864;
    static constexpr std::int64_t maximumJournalBytes = 4194304;
    static constexpr std::int64_t digestReadBytes = 1048576;
    static constexpr std::uint32_t maximumArchitectures = 128;
    static constexpr std::uint32_t maximumAlignment = 30;
    // The smallest slice worth keeping: a Mach-O header (a thin copy must pass openRegular).
    static constexpr std::uint64_t minimumSliceBytes = 32;

    // The injectable services and position hooks; empty members take the defaults.
    struct Operations {
        // Whether code from inside the bundle runs. Default: corvane_universal_is_running.
        std::function<bool(const std::string& application)> isRunning;
        // Verifies the bundle's signature and returns its identity. Default:
        // UniversalSignatureVerifier::signature.
        std::function<std::string(const std::string& application)> verifySignature;
        std::function<void(const std::string& application, int index)> beforeSwap;
        std::function<void(const std::string& application, int index)> afterSwap;
        std::function<void(const std::string& application)> afterCommit;
        std::function<void(const std::string& application)> beforeRollback;
        std::function<void(const std::string& application)> afterIntent;
        std::function<void(const std::string& application)> afterInventory;
        // The account's home folder for the eligibility rules. Default: the password database
        // (a Mac root's "Users/<name>" inside one).
        std::function<std::optional<std::string>(std::uint32_t uid)> homeDirectory;
        // Seconds of monotonic uptime, the clock of every deadline. Default: systemUptime.
        std::function<double()> uptime;
        // The identifier of the volume a descriptor lies on. Default: volumeIdentifier.
        std::function<std::string(int fd)> volume;
        // Where the runs' journals are kept: the state folder, opened (with `create`, made when
        // missing) as a private folder of the process's own user that no Mac root's owner can
        // rename or replace (the helper's per-Mac-root host folder). Empty: the state directory
        // given at construction, reached through the MacRoot.
        std::function<FD(bool create)> openStateFolder;
        // Where the thin copies wait for their swaps, which cannot cross a mount: a private
        // folder of the process's own user on the mount of the application whose bundle folder
        // is open as `application` (the helper's folder at that file system's top, as volume
        // trashes lie). A run's copies go into a folder named as its stage. Empty: the stage
        // folder holds the copies beside its journals (the state directory must then lie on
        // the application's volume).
        std::function<FD(int application)> openStagingFolder;
    };

    // Stores the values (the state directory standardised); touches nothing on disk.
    UniversalThinningEngine(std::vector<std::string> allowedRoots, std::uint32_t authenticatedUID,
                            std::string stateDirectory, Operations operations = {}, MacRoot root = MacRoot::current());

    const std::vector<std::string>& allowedRoots() const noexcept { return allowedRoots_; }
    std::uint32_t uid() const noexcept { return uid_; }
    const std::string& stateDirectory() const noexcept { return stateDirectory_; }

    // The state directory's entries as paths (its own path alone when it cannot be opened,
    // checked or listed); empty when it does not exist. Never throws.
    std::vector<std::string> pendingRecoveries() const;
    // A plan for the bundle at `application`; changes nothing on disk.
    UniversalThinningPlan prepare(const std::string& application);
    // Re-checks a plan against the disk; changes nothing.
    void validate(const UniversalThinningPlan& plan);
    // Carries out the plan; once the stage exists, failures are UniversalThinningFailure.
    UniversalThinningOutcome perform(const UniversalThinningPlan& plan);
    // Finishes or undoes the one pending run: no outcome when nothing (or no journal) was
    // pending, else one.
    std::vector<UniversalThinningOutcome> recoverPending();

    // ---- Shared operations (public for tests and benchmarks) ----

    // The process-wide engine lock.
    static std::recursive_mutex& lock();
    // Every slice of the universal header of the file open on `fd` (size `size`), in header
    // order, each checked against the Mach-O header at its offset.
    static std::vector<UniversalThinningSlice> slices(int fd, std::int64_t size);
    // Where each slice goes in the thin file: one slice at 0; several after a 64-bit universal
    // header, each aligned to its exponent (at most 30).
    static std::vector<std::pair<UniversalThinningSlice, std::uint64_t>> layout(
        const std::vector<UniversalThinningSlice>& slices);
    // The thin file's length: the end of the last placed slice.
    static std::uint64_t thinSize(const std::vector<UniversalThinningSlice>& slices);
    // SHA-256 of the file's content as 64 lowercase hex digits, in 1 MiB reads; limitExceeded
    // once `uptime` reaches `deadline` before a read, or for a file above 4 GiB.
    static std::string digest(int fd, double deadline, const std::function<double()>& uptime = {});
    // Writes the thin file for `slices` of `source` into `copy` (preallocated, positioned writes).
    static void writeSlices(int source, int copy, const std::vector<UniversalThinningSlice>& slices,
                            double deadline, const std::function<double()>& uptime = {});
    // The volume a descriptor lies on: "uuid:<UUID>" from /dev/disk/by-uuid, else "fsid:<hex>".
    static std::string volumeIdentifier(int fd);
    // Two identity texts equal apart from their first (device) field.
    static bool sameIgnoringDevice(const std::string& a, const std::string& b);

private:
    struct OpenedFile {
        FD parent;
        FD file;
    };
    struct RunState;

    bool running(const std::string& application) const;
    std::string signatureOf(const std::string& application) const;
    double now() const;
    std::string volumeOf(int fd) const;
    // UniversalThinningEligibility::validate with the engine's user, roots and services.
    std::string eligibleIdentifier(const std::string& application) const;

    OpenedFile validated(const UniversalThinningFilePlan& file, int root, double deadline) const;
    FD parentDirectory(const std::string& relativePath, int root) const;
    FD openRegular(int directory, const std::string& name) const;
    std::string folderPath(const std::string& application, const std::string& relativePath) const;

    // The state folder (see Operations::openStateFolder); nullopt when it does not exist.
    std::optional<FD> openState(bool create) const;
    FD makeStateDirectory(std::uint64_t device) const;
    // The copies folder of the stage `stageName` for the application open as `application`:
    // `stage` itself without a staging folder; else, with `create`, made in the staging folder.
    // `copiesParent` receives the staging folder (invalid without one).
    FD copiesFolder(int application, int stage, const std::string& stageName, bool create, FD& copiesParent) const;
    void writeJournal(const UniversalThinningJournal& journal, int stage, const std::string& name) const;
    // Removes the copies ("0" … count-1; with `copiesParent`, their folder `name` in it too), the
    // journals and the stage `name` in `parent`.
    void eraseTransaction(int stage, int copies, int copiesParent, int parent, const std::string& name,
                          std::size_t count) const;

    UniversalThinningOutcome performStaged(const UniversalThinningPlan& plan, RunState& run);
    [[noreturn]] void failRun(const UniversalThinningPlan& plan, RunState& run, std::exception_ptr error,
                              bool afterCommit);

    std::vector<std::string> allowedRoots_;
    std::uint32_t uid_;
    std::string stateDirectory_;
    Operations operations_;
    MacRoot root_;
};

}  // namespace corvane
