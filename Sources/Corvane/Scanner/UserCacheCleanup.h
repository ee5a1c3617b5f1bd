#pragma once
// Measuring and removing the entries of the two per-user cache folders that are cleaned entry by
// entry with a recovery folder: the runtime user cache folder and the cache folder of each
// sandboxed application container. A namespace of stateless operations; the plans live with the
// caller (the scanner keeps them between the cleanup scan and the removal).
//
// `scan` lists one folder: a row per top-level entry and, for each removable entry, a `Plan`
// fingerprinting what the entry looked like. `moveToTrash` proves the entry is still exactly
// that, stages it in a private recovery folder with a journal, hands it to the Trash and puts it
// back on any failure; a recovery folder left behind (a failed restore, a killed process) is
// settled by the next `scan` through its journal. All calls are synchronous, run on the caller's
// thread and hold no locks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/UserCacheCleanupPlan.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

// The errors of this engine's own domain. `changed` means a check found the cache or the entry
// different from the scan (or a recovery folder in the way); `retainedRecovery` means the entry
// could not be put back and waits in the recovery folder named by `recoveryPath()`.
class UserCacheCleanupError : public Error {
public:
    enum class Kind { changed = 1, retainedRecovery = 2 };

    static constexpr const char* domainName = "Corvane.UserCache";

    // The description is the Italian text in the current language (plus, for a retained
    // recovery, a line feed and the folder's path).
    static UserCacheCleanupError changed();
    static UserCacheCleanupError retainedRecovery(const std::string& recoveryPath);

    Kind kind() const noexcept { return kind_; }
    const std::string& recoveryPath() const noexcept { return recoveryPath_; }

    CORVANE_ERROR_BOILERPLATE(UserCacheCleanupError)

private:
    UserCacheCleanupError(Kind kind, std::string description, std::string recoveryPath);

    Kind kind_;
    std::string recoveryPath_;
};

namespace UserCacheCleanup {

inline constexpr std::string_view recoveryPrefix = ".corvane-cache-recovery-";
inline constexpr std::string_view journalName = ".corvane-transaction.json";
// Localisation keys of the rows.
inline constexpr std::string_view recoveryTextKey = "Contenuti conservati per il recupero:";
inline constexpr std::string_view protectedNoteKey = "Contenuti non accessibili o protetti";
inline constexpr std::string_view emptyNoteKey = "Vuota";
inline constexpr std::string_view changedTextKey = "La cache è cambiata. Ripeti l’analisi prima di rimuoverla.";

inline constexpr std::size_t maximumTopLevelEntries = 10'000;
inline constexpr std::int64_t maximumEntries = 250'000;  // steps of one budget
inline constexpr double timeLimit = 5.0;                 // seconds of uptime per budget
inline constexpr std::size_t maximumNames = 250'000;     // names per folder
inline constexpr int maximumDepth = 128;                 // depths 0…127 are walked

struct Scan {
    std::vector<CleanupItem> items;
    std::map<std::string, Plan> plans;  // keyed by the row's path; removable rows only
    int incompleteCount = 0;            // rows whose measurement is not complete

    bool operator==(const Scan&) const = default;
};

// The scan's limits. The defaults are the shipped ones; benchmarks and tests may narrow or widen them.
struct Limits {
    std::size_t topLevelEntries = maximumTopLevelEntries;
    std::int64_t steps = maximumEntries;
    double seconds = timeLimit;
};

// Durable points of a removal, in order (see Operations::checkpoint).
enum class Step {
    recoveryFolderCreated,  // the recovery folder exists, no journal yet
    journalWritten,         // the journal is on disk, the entry still in place
    staged,                 // the entry sits in the recovery folder, both folders synced
    trashed,                // `trash` returned; the entry should have left the recovery folder
};

// What a removal calls out to. Every closure may be called from any thread.
struct Operations {
    // Moves the staged item (its host path) into the user's Trash; throws on failure.
    // By default the user's Trash of MacRoot's home (TrashFolder: "<home>/.Trash" in a Mac root,
    // the freedesktop Trash on a Linux host) under a free name; an empty one means that default too.
    std::function<void(const std::string& stagedPath)> trash;
    // Runs between the two validations of the plan; lets a caller inject a fault or a change.
    std::function<void()> beforeStage;
    // Runs at each durable point; tests use it to stop the process there. Empty: nothing.
    std::function<void(Step)> checkpoint;

    Operations();
};

// One row per top-level entry of the folder and a plan for each removable one. Never throws:
// a folder that cannot be bound, opened or listed becomes one unavailable row.
Scan scan(const CleanupCacheLocations::Location& location, const std::string& home, const Limits& limits = {});

// Opens the plan's cache folder again and proves that the folder and the entry are what the scan
// saw and that no recovery folder lies there. Returns the open folder (read access).
// Throws UserCacheCleanupError::changed, POSIX errors of the walk to the folder, or Cocoa
// fileReadNoPermission for a path that is not allowed.
fsx::FD validatedRoot(const Plan& plan);

// Moves the plan's entry to the Trash through a journalled recovery folder inside the cache
// folder. Errors before the entry leaves its place are thrown as they are (nothing moved);
// after that, every failure puts the entry back and throws CleanupRemovalFailure (row path in
// `changedPaths`, all counters 0) whose underlying error is the cause, or the retained-recovery
// error when the entry could not be put back.
void moveToTrash(const Plan& plan, const Operations& operations = Operations());

// The row path of a plan: the cache folder's path with the entry's name, standardised.
std::string rowPath(const Plan& plan);

// The journal written into the recovery folder before the entry moves: where the entry belongs
// and the fingerprint it has while it sits in the recovery folder. Nothing reads it back; it is
// for a person who finds a retained folder.
struct Journal {
    std::string root;         // the cache folder's canonical path
    std::string name;         // the entry's name there
    std::string fingerprint;  // the entry's fingerprint inside the recovery folder

    // Compact JSON with the keys in the order "root", "name", "fingerprint". Throws Cocoa
    // fileReadUnknown when a text is not valid UTF-8.
    std::string json() const;

    bool operator==(const Journal&) const = default;
};

}  // namespace UserCacheCleanup

}  // namespace corvane
