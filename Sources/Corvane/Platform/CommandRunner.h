#pragma once
// The one way the scanner and the engines beside it run a system tool: a child process with a
// time limit, its standard output and error going to private temporary files that are read
// once the child has ended. Synchronous; blocks the calling thread for the whole run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct CommandResult {
    // >= 0: the child's termination status; -1: not launched; -2: timed out; -3: cancelled.
    std::int32_t status = 0;
    std::string output;  // "" when unreadable or not valid UTF-8
    std::string error;
    // > 0: the signal that ended the child, which then gave no exit code. `status` holds the same
    // number (so a check of the status alone still sees a failure); a caller that tells how the
    // run ended reads this first, so that "terminated by signal 9" never reads as "exit code 9".
    std::int32_t signal = 0;
    // With status -1 after a start that failed: the system's error number (ENOENT: no such tool
    // on this host). 0 when no start was tried (a refused program, no private folder).
    std::int32_t launchError = 0;

    bool operator==(const CommandResult&) const = default;
};

inline constexpr std::int32_t kCommandLaunchFailed = -1;
inline constexpr std::int32_t kCommandTimedOut = -2;
inline constexpr std::int32_t kCommandCancelled = -3;

// Runs `executable` (an absolute host path: callers resolve macOS tool paths through
// ToolPaths::resolve first) with `arguments`, no shell. The child inherits environment, working
// folder and standard input. Polls every 50 ms (waking early when the child ends); on time-out or
// a stop request: SIGTERM, 300 ms, SIGKILL, 1 s, then returns whatever the child wrote. A time
// limit that is not a number counts as 0. A program ToolPaths::refusal refuses (one that lies in
// the Mac root, or for a Mac root the process does not own one others could change) is not
// started: status -1 with that refusal as the error text.
// Callable from any thread; holds no lock while waiting.
CommandResult runCommand(const std::string& executable, const std::vector<std::string>& arguments,
                         double timeoutSeconds, std::stop_token stop = {});
// The line a run stopped by its time limit ends its error text with (also for tools answered in
// this process, so that both read alike).
std::string commandTimedOutMessage(const std::string& executable);

// Injectable form for engines that take a runner (tests pass fakes).
using CommandRunnerFunction = std::function<CommandResult(
    const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
    std::stop_token stop)>;

// The real runner as a CommandRunnerFunction.
CommandRunnerFunction defaultCommandRunner();

// Runs the Mac tool `macToolPath` ("/usr/bin/dscacheutil") through `runner` as ToolPaths::locate
// finds it, its leading arguments (our stand-in told the Mac root) before `arguments`. A tool
// nothing may run for the current Mac root gives status -1 with the refusal as the error text,
// and the runner is not called.
CommandResult runMacTool(const CommandRunnerFunction& runner, std::string_view macToolPath,
                         std::vector<std::string> arguments, double timeoutSeconds, std::stop_token stop = {});

// The private folder (mode 0700, owned by the effective user) that holds the output files while
// a child runs; made on first use and again if it disappears. Empty when it cannot be made.
std::string commandOutputDirectory();

// Removes the output folders of this user's processes that ended (killed: their lock is free) from
// `temporaryFolder` (the system's temporary folder when empty): only folders of the runner's own
// name pattern and mode, by descriptor, no link followed. The number removed. Also done once by
// the first commandOutputDirectory().
std::size_t removeAbandonedCommandFolders(const std::string& temporaryFolder = {});

}  // namespace corvane
