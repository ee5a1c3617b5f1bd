#pragma once
// A child process kept running for a test (killed and reaped when the object goes away): a copy
// of /bin/sleep started from inside a bundle, or a forked child that maps a file and waits.

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/Eventually.h"

extern char** environ;

namespace corvane::testing {

class RunningChild {
public:
    // Runs `executable 30` (a sleep); pid() is -1 when it could not start.
    explicit RunningChild(const std::string& executable) {
        std::string program = executable;
        std::string seconds = "30";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        waitUntilExecuted();
    }
    // A forked child that maps `file` and waits; the mapping exists once the constructor returns.
    static RunningChild mapping(const std::string& file) {
        RunningChild child;
        int ready[2];
        if (::pipe(ready) != 0) return child;
        child.pid_ = ::fork();
        if (child.pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            void* map = fd >= 0 ? ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
            const char byte = map == MAP_FAILED ? 'n' : 'y';
            (void)::write(ready[1], &byte, 1);
            for (;;) ::pause();
        }
        char byte = 0;
        if (child.pid_ > 0) (void)::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        if (byte != 'y') child.stop();
        return child;
    }
    RunningChild(RunningChild&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild() { stop(); }

    pid_t pid() const noexcept { return pid_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    RunningChild() = default;
    // posix_spawn returns before the child has called exec: wait until its program is no longer
    // this test program.
    void waitUntilExecuted() {
        if (pid_ <= 0) return;
        const auto target = [](const std::string& link) {
            char buffer[4096];
            const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
            return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
        };
        const std::string self = target("/proc/self/exe");
        const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
        (void)eventually([&] {
            const std::string current = target(link);
            return !current.empty() && current != self;
        });
    }

    pid_t pid_ = -1;
};

}  // namespace corvane::testing
