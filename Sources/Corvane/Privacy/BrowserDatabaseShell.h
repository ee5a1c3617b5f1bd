#pragma once
// SQLite's shell changing one browser database for the deletion, its SQL given on standard input
// in two parts, so no value's size can make the start of the process fail.
//
// The shell starts in the folder the deletion proved (its descriptor becomes the working folder)
// and opens the database by its bare name there, never creating it and never through a link (the
// caller's arguments say so: "-nofollow" and "file:<name>?mode=rw"). Standard input goes in
// parts, each ending by printing kReadyMark: `opened` is called at each ready line with the
// shell's process (running, not yet reaped, so its /proc entry is that very process) and what it
// printed so far; it checks what the shell holds open and returns the next part, or throws. The
// part returned at the `readyLines`-th ready line is the last (the statements and COMMIT). A
// throw closes standard input without COMMIT: the shell ends, anything begun is rolled back, and
// the error is passed on.
//
// Synchronous; any thread. Standard input is a socket written with MSG_NOSIGNAL, so a shell that
// ends early never raises SIGPIPE here.

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"

namespace corvane {

struct BrowserDatabaseShellRun {
    std::string executable;               // host path of sqlite3
    int folder = -1;                      // the proven folder (an O_PATH descriptor will do)
    std::string name;                     // the database's name in it
    std::vector<std::string> arguments;   // the shell's arguments
    std::string opening;                  // the first part of standard input
    std::function<std::string(pid_t shell, std::string_view printed)> opened;
    int readyLines = 1;                   // ready lines the parts print, the opening's included
    double timeoutSeconds = 30;           // for the whole run
};

// A CommandResult as the command runner gives one: exit status (or the signal), -1 not started,
// -2 out of time (the shell killed); output and error as printed.
using BrowserDatabaseShellFunction = std::function<CommandResult(const BrowserDatabaseShellRun&)>;

class BrowserDatabaseShell {
public:
    static constexpr std::string_view kReadyMark = "corvane-ready";

    static CommandResult run(const BrowserDatabaseShellRun& run);

    // The files `shell` holds open (/proc/<pid>/fd), each with what it is and the path it was
    // opened by; links that cannot be read are left out.
    struct OpenFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
        std::uint64_t links = 0;  // names the file has
        bool regular = false;
        std::string path;
    };
    static std::vector<OpenFile> openFiles(pid_t shell);
};

}  // namespace corvane
