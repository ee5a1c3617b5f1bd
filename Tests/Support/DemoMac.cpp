/*
 * Spawns a program directly with standard input from /dev/null and its two outputs sent to files
 * in a temporary folder, waits for it, then reads both files. makeDemoMac turns the option fields
 * into make-demo-mac flags and runs the script through runProgram, either under an absolute python
 * path or on its own.
 */
#include "Support/DemoMac.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/TempDir.h"

extern char** environ;

namespace corvane::testing {

ProgramRun runProgram(const std::string& executable, const std::vector<std::string>& arguments) {
    ProgramRun run;
    // Files rather than pipes let the child write any amount without the parent reading at the
    // same time.
    TempDir capture("corvane-run");
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";

    // The executable itself is argv[0]; the vector is not resized after the pointers are taken, so
    // they stay valid.
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so `executable` has to be a path.
    const int spawned = posix_spawn(&pid, executable.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn the run keeps status -1, pid -1 and empty output.
    if (spawned != 0) return run;
    run.pid = pid;

    int status = 0;
    // A wait interrupted by a signal is retried; any other wait error returns with pid set and
    // status still -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    // A child ended by a signal reports -1, like one that never started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(outPath);
    run.error = readFile(errPath);
    return run;
}

std::string pythonInterpreter() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string demoMacScript() { return std::string(CORVANE_SOURCE_DIR) + "/scripts/make-demo-mac"; }

// The last argument 0 keeps a CORVANE_CODESIGN that is already set.
void useBuildCodesignVerifier() {
    ::setenv("CORVANE_CODESIGN", (std::string(CORVANE_APP_CONTENTS) + "/MacOS/corvane-codesign").c_str(), 0);
}

ProgramRun makeDemoMac(const std::string& folder, const DemoMacOptions& options) {
    useBuildCodesignVerifier();
    std::vector<std::string> arguments{folder, "--quiet", "--seed", std::to_string(options.seed)};
    std::ostringstream scale;
    scale << options.scale;
    arguments.insert(arguments.end(), {"--scale", scale.str()});
    if (options.now) {
        std::ostringstream now;
        // At the default precision of 6, 1700000000.5 would print as "1.7e+09"; 17 digits give the
        // double back exactly.
        now.precision(17);
        now << *options.now;
        arguments.insert(arguments.end(), {"--now", now.str()});
    }
    if (!options.user.empty()) arguments.insert(arguments.end(), {"--user", options.user});
    if (options.force) arguments.emplace_back("--force");
    if (options.update) arguments.emplace_back("--update");
    if (options.cache) {
        // An empty folder from userKeptFolder means no --cache flag, so the demo is made without
        // the cache.
        const std::string cache = userKeptFolder("corvane-demo-mac-cache");
        if (!cache.empty()) arguments.insert(arguments.end(), {"--cache", cache});
    }
    const std::string python = pythonInterpreter();
    // A bare "python3" cannot be spawned without a PATH search, so the script is run directly and
    // its interpreter line finds Python.
    if (!python.starts_with('/')) return runProgram(demoMacScript(), arguments);  // its own `env python3`
    arguments.insert(arguments.begin(), demoMacScript());
    return runProgram(python, arguments);
}

}  // namespace corvane::testing
