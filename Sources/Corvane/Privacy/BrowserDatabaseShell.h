#pragma once
// SQLite's shell over browser databases, its SQL given on standard input in parts, so no value's
// size can make the start of the process fail: changing one database for the deletion, and
// reading copies for BrowserQueryBatch (one part, no ready line: `readyLines` 0).
//
// The shell starts in the folder the deletion proved (its descriptor becomes the working folder),
// loads our file layer (guard()) and opens the database by its bare name there, never creating it
// and never through a link (the caller's first part says so: ".load", then ".open --nofollow" of
// "file:<name>?mode=rw"). Standard input goes in
// parts, each ending by printing `readyMark` on a line: `opened` is called at each ready line with
// the shell's process (running, not yet reaped, so its /proc entry is that very process), what it
// printed so far and its standard error so far (our file layer's refusals among it); it checks
// what the shell holds open and returns the next part, or throws. The
// part returned at the `readyLines`-th ready line is the last (COMMIT alone). A throw kills the
// shell (SIGKILL) and the error is passed on: a shell let go would close the database, and
// closing rolls back, checkpoints and deletes by name, through whatever those names are by then.
// A killed transaction leaves at most an unsynced journal or uncommitted log frames, which the
// next opener ignores.
//
// `user`: the account the shell runs as, with its groups and a plain environment (root acting
// on another user's database: what she plants in it then reaches only what she could reach
// herself); none, the process's own. The shell is also killed if the thread that started it
// ends, or when `stop` is asked (status kCommandCancelled).
//
// Synchronous; any thread. Standard input is a socket written with MSG_NOSIGNAL, so a shell that
// ends early never raises SIGPIPE here.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"

namespace corvane {

inline constexpr std::string_view kBrowserDatabaseReadyMark = "corvane-ready";

// An account a shell runs as: its user, primary group and supplementary groups.
struct BrowserDatabaseShellUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string home;
};

struct BrowserDatabaseShellRun {
    std::string executable;               // host path of sqlite3
    int folder = -1;                      // the proven folder (an O_PATH descriptor will do)
    std::string name;                     // the database's name in it
    std::vector<std::string> arguments;   // the shell's arguments
    std::string opening;                  // the first part of standard input
    std::function<std::string(pid_t shell, std::string_view printed, std::string_view errors)> opened;
    int readyLines = 1;                   // ready lines the parts print, the opening's included;
                                          // 0: the opening is all, standard input ends after it
    double timeoutSeconds = 30;           // for the whole run
    std::optional<BrowserDatabaseShellUser> user = {};  // none: the process's own account
    std::stop_token stop = {};
    // What a ready line reads; the deletion adds a random part the database's contents cannot
    // print, so that no table name passes for a step the shell has not reached.
    std::string readyMark = std::string(kBrowserDatabaseReadyMark);
};

// A CommandResult as the command runner gives one: exit status (or the signal), -1 not started,
// -2 out of time (the shell killed); output and error as printed.
using BrowserDatabaseShellFunction = std::function<CommandResult(const BrowserDatabaseShellRun&)>;

class BrowserDatabaseShell {
public:
    static constexpr std::string_view kReadyMark = kBrowserDatabaseReadyMark;

    static CommandResult run(const BrowserDatabaseShellRun& run);

    // The account of `uid` as its passwd entry and the group database give it; nothing when it
    // has no passwd entry.
    static std::optional<BrowserDatabaseShellUser> user(uid_t uid);

    // The files `shell` holds open (/proc/<pid>/fd), each with what it is and the path it was
    // opened by; links that cannot be read are left out.
    struct OpenFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
        std::uint64_t links = 0;  // names the file has
        bool regular = false;
        std::string path;  // as the kernel reads it, " (deleted)" removed
        bool deleted = false;  // the name it was opened by is gone
    };
    static std::vector<OpenFile> openFiles(pid_t shell);

    // Our file layer the shell loads before it opens the database (Sources/CorvaneSQLiteGuard):
    // the default VFS from then on, over "unix", binding what SQLite opens and deletes to the
    // shell's working folder as it does it. Its entry point and the VFS name `.vfsinfo` prints.
    static constexpr std::string_view kGuardFile = "corvane-sqlite-guard.so";
    static constexpr std::string_view kGuardEntry = "corvane_sqlite_guard_init";
    static constexpr std::string_view kGuardVFS = "corvane-guard";
    // The same layer for a reading (BrowserQueryBatch): its entry point and the VFS every
    // attached database names.
    static constexpr std::string_view kGuardReadingEntry = "corvane_sqlite_guard_reading_init";
    static constexpr std::string_view kGuardReadingVFS = "corvane-guard-reading";
    // What the layer refused, as it says on standard error ("corvane-guard: refused <what>:
    // <name>"): for the file whose last component is `name`, the first refusal, or nothing.
    enum class Refusal { notAFile, secondName, replaced, otherOwner, otherDevice, hotJournal, unexpected };
    static std::optional<Refusal> guardRefusal(std::string_view errors, std::string_view name);
    // Its path in the tools folder (ToolPaths::macToolsFolder(), or the one set here: test
    // programs and benchmarks run outside the bundle), when it is there and nobody but root and
    // the process's own user can change it or its way (FolderTrust, so a build below /tmp
    // passes); nothing otherwise.
    static std::optional<std::string> guard();
    // Why the layer can or cannot be had, for a reading or removal to stop and say so.
    enum class GuardAvailability {
        available,
        missing,             // no layer in the tools folder (or no tools folder)
        changeableByOthers,  // it, or a folder on its way, can be changed by another user
    };
    struct GuardLayer {
        GuardAvailability availability = GuardAvailability::missing;
        std::string path;  // where it is, or was looked for ("" with no tools folder)
    };
    static GuardLayer guardLayer();
    static void setGuardFolder(const std::string& folder);
    // Whether `printed` (what `.vfsinfo` printed) names our VFS.
    static bool guardNamed(std::string_view printed);
    // `text` as one argument of a dot command: double-quoted, its backslashes, quotes and line
    // ends escaped.
    static std::string dotArgument(std::string_view text);
};

}  // namespace corvane
