#include "Corvane/Platform/ToolSpawn.h"

#include <cerrno>
#include <csignal>

#include "Corvane/Platform/ToolPaths.h"

extern char** environ;

namespace corvane {

namespace {

int spawnToolWith(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
                  const posix_spawn_file_actions_t& actions, char* const* environment) {
    // Whatever runner starts it: nothing of a Mac root ever starts, nor an untrusted program for
    // a Mac root the process does not own.
    if (ToolPaths::refusal(executable)) return EACCES;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Our stand-in is told the Mac root it reads, however its path was found.
    const std::vector<std::string> told = ToolPaths::argumentsFor(executable, arguments);
    std::vector<char*> argv;
    argv.reserve(told.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : told) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::lock_guard starting(childStarts());
    const int error = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

std::recursive_mutex& childStarts() {
    // Never destroyed: detached threads may start children while the process exits.
    static std::recursive_mutex* const starts = new std::recursive_mutex;
    return *starts;
}

int spawnTool(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
              const posix_spawn_file_actions_t& actions) {
    return spawnToolWith(pid, executable, arguments, actions, environ);
}

int spawnTool(pid_t& pid, const std::string& executable, const std::vector<std::string>& arguments,
              const posix_spawn_file_actions_t& actions, const std::vector<std::string>& environment) {
    std::vector<char*> entries;
    entries.reserve(environment.size() + 1);
    for (const auto& entry : environment) entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
    return spawnToolWith(pid, executable, arguments, actions, entries.data());
}

}  // namespace corvane
