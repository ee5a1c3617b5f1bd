/*
 * Starts the feed server script as a child with its standard output on a pipe, reads the first
 * line it prints to learn its address, and later stops and reaps it. The fetch closure copies that
 * address, moves demo feed URLs onto it and answers everything else as a failed host lookup.
 */
#include "Support/DemoFeedServer.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "Corvane/Applications/FeedTransfer.h"
#include "Support/DemoMac.h"

extern char** environ;

namespace corvane::testing {

DemoFeedServer::DemoFeedServer(const std::string& demo) {
    int ends[2];
    // If the pipe cannot be made, pid_ stays -1 and base_ stays empty, so the destructor does
    // nothing and every fetch answers offline.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/scripts/demo_mac/feed_server.py";
    const std::string python = pythonInterpreter();
    std::vector<std::string> arguments{python, script, demo, "--port", "0", "--quiet"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output drops close-on-exec, so the child keeps only that write end
    // while both original ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const bool started = ::posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string line;
    char c = 0;
    while (started && ::read(ends[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(ends[0]);
    // The destructor then skips kill and waitpid.
    if (!started) pid_ = -1;
    const std::string prefix = "listening ";
    if (line.starts_with(prefix)) base_ = line.substr(prefix.size());
}

DemoFeedServer::~DemoFeedServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

ApplicationUpdateCheck::Fetch DemoFeedServer::fetch() const {
    const std::string demoFeeds = "http://127.0.0.1:8730/";
    return [demoFeeds, base = base_](const std::string& url, std::stop_token stop) {
        std::string target = url;
        if (url.starts_with(demoFeeds)) target = base + "/" + url.substr(demoFeeds.size());
        // The empty-base test comes first because an empty base would otherwise accept any target
        // starting with "/".
        if (base.empty() || !target.starts_with(base + "/")) {
            return FeedTransfer::Response{FeedTransfer::Failure::hostNotFound, 0, {}, "offline"};
        }
        // The stop token is turned into the cancellation check the transfer polls.
        return FeedTransfer::fetch(target, ApplicationUpdateCheck::transferPolicy(),
                                   [stop] { return stop.stop_requested(); });
    };
}

}  // namespace corvane::testing
