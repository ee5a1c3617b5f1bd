// The traffic tool's runner (see the header). The loop: drain standard output, then standard
// error, each until it would block, counting both against one cap; end when the child has ended
// and both pipes are at end of file; otherwise sleep in a 25 ms poll on the pipes. The time-out
// and the stop request are checked before every read and after every poll.
//
// The child is reached only through its pidfd, and it is collected (waitid on the pidfd) under
// the control's lock, so "still running" and "reaped" never disagree between threads.

#include "Corvane/Device/NetworkTrafficProcessRunner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/Date.h"

namespace corvane {

namespace {

constexpr std::array<std::string_view, 4> kTrafficCommandErrorNames{"timeout", "outputLimit", "launchFailed",
                                                                    "ioFailure"};

// glibc's own wrappers are declared without C linkage in some versions: call the kernel.
int trafficPidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int trafficPidfdSignal(int pidfd, int number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
}

// The exit code, or the number of the signal that ended the child.
std::int32_t trafficTerminationStatus(const siginfo_t& info) noexcept { return info.si_status; }

[[noreturn]] void failRun(NetworkTrafficCommandErrorCode code) { throw NetworkTrafficCommandError(code); }

// Closes both ends of the pipes and reaps the child, whichever way the run ends.
struct TrafficRunCleanup {
    NetworkTrafficProcessRunner::Control& control;
    std::array<int, 4> descriptors{-1, -1, -1, -1};  // out read, out write, error read, error write

    ~TrafficRunCleanup() {
        control.reap();
        for (int& fd : descriptors) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
};

}  // namespace

std::string_view toString(NetworkTrafficCommandErrorCode code) noexcept {
    return kTrafficCommandErrorNames[static_cast<std::size_t>(code)];
}

std::optional<NetworkTrafficCommandErrorCode> networkTrafficCommandErrorCodeFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kTrafficCommandErrorNames.size(); ++i) {
        if (kTrafficCommandErrorNames[i] == raw) return static_cast<NetworkTrafficCommandErrorCode>(i);
    }
    return std::nullopt;
}

NetworkTrafficCommandError::NetworkTrafficCommandError(NetworkTrafficCommandErrorCode code)
    : Error(kDomain, static_cast<std::int64_t>(code), std::string(toString(code))), code_(code) {}

// ---- Control ----

NetworkTrafficProcessRunner::Control::~Control() {
    // A child that was launched and never reaped (the run cannot end without reaping, but a
    // control used on its own may) is ended and collected, never left behind.
    reap();
    if (pidfd_ >= 0) ::close(pidfd_);
}

void NetworkTrafficProcessRunner::Control::launch(const Spawn& spawn) {
    std::lock_guard guard(lock_);
    if (cancelled_) throw CancellationError();
    pid_t pid = 0;
    if (spawn(pid) != 0 || pid <= 0) failRun(NetworkTrafficCommandErrorCode::launchFailed);
    // The child cannot be collected by anyone else before this (nothing waits for it yet), so
    // the pidfd is the child's own.
    const int pidfd = trafficPidfdOpen(pid);
    if (pidfd < 0) {
        ::kill(pid, SIGKILL);
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
        }
        failRun(NetworkTrafficCommandErrorCode::launchFailed);
    }
    process_ = pid;
    pidfd_ = pidfd;
    launched_ = true;
}

void NetworkTrafficProcessRunner::Control::signal(int number) const {
    int pidfd = -1;
    {
        std::lock_guard guard(lock_);
        if (!launched_ || reaped_) return;
        pidfd = pidfd_;
    }
    // The pidfd stays open until the control is destroyed and names only this child: after the
    // child was reaped the call fails with ESRCH instead of reaching a recycled identifier.
    trafficPidfdSignal(pidfd, number);
}

void NetworkTrafficProcessRunner::Control::cancel() {
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        if (!launched_ || reaped_) return;
    }
    if (!hasEnded()) signal(SIGTERM);
}

bool NetworkTrafficProcessRunner::Control::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

bool NetworkTrafficProcessRunner::Control::hasEnded() const {
    std::lock_guard guard(lock_);
    if (!launched_) return false;
    if (reaped_) return true;
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD;  // collected elsewhere: gone
    }
    return info.si_pid != 0;
}

std::optional<std::int32_t> NetworkTrafficProcessRunner::Control::terminationStatus() const {
    std::lock_guard guard(lock_);
    return status_;
}

std::int32_t NetworkTrafficProcessRunner::Control::processID() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int32_t>(process_);
}

void NetworkTrafficProcessRunner::Control::reap() {
    int pidfd = -1;
    {
        std::lock_guard guard(lock_);
        if (!launched_ || reaped_) return;
        pidfd = pidfd_;
    }
    if (!hasEnded()) {
        signal(SIGTERM);
        // Up to 0.3 s for the child to end; the pidfd becomes readable the moment it does.
        const double deadline = systemUptime() + kTerminationGrace;
        while (!hasEnded()) {
            const double remaining = deadline - systemUptime();
            if (remaining <= 0) break;
            pollfd entry{pidfd, POLLIN, 0};
            const int milliseconds = std::max(1, static_cast<int>(std::ceil(remaining * 1000)));
            if (::poll(&entry, 1, std::min(milliseconds, 10)) < 0 && errno != EINTR) break;
        }
        if (!hasEnded()) signal(SIGKILL);
    }
    // Wait for the end without collecting, then collect under the lock, so a concurrent
    // cancel() sees either a running child or a reaped one.
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard guard(lock_);
    if (reaped_) return;
    siginfo_t collected{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &collected, WEXITED | WNOHANG) == 0 &&
        collected.si_pid != 0) {
        status_ = trafficTerminationStatus(collected);
    }
    reaped_ = true;
}

// ---- Run ----

NetworkTrafficCommandResult NetworkTrafficProcessRunner::run(const std::string& executable,
                                                             const std::vector<std::string>& arguments, double timeout,
                                                             std::int64_t maximumOutputBytes,
                                                             const std::function<void(std::int32_t)>& onLaunch,
                                                             std::stop_token stop) {
    Control control;
    std::stop_callback cancelOnStop(stop, [&control] { control.cancel(); });
    if (stop.stop_requested()) throw CancellationError();
    return collect(executable, arguments, timeout, maximumOutputBytes, control, onLaunch);
}

NetworkTrafficCommandResult NetworkTrafficProcessRunner::collect(const std::string& executable,
                                                                 const std::vector<std::string>& arguments,
                                                                 double timeout, std::int64_t maximumOutputBytes,
                                                                 Control& control,
                                                                 const std::function<void(std::int32_t)>& onLaunch) {
    if (!(timeout > 0) || !std::isfinite(timeout) || timeout > kMaximumTimeout || maximumOutputBytes < 1 ||
        maximumOutputBytes > kMaximumOutputCap) {
        failRun(NetworkTrafficCommandErrorCode::launchFailed);
    }
    TrafficRunCleanup cleanup{control};
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) failRun(NetworkTrafficCommandErrorCode::launchFailed);
    cleanup.descriptors[0] = outputPipe[0];
    cleanup.descriptors[1] = outputPipe[1];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) failRun(NetworkTrafficCommandErrorCode::launchFailed);
    cleanup.descriptors[2] = errorPipe[0];
    cleanup.descriptors[3] = errorPipe[1];

    const std::vector<std::string> environment{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C", "LC_ALL=C"};
    const double start = systemUptime();
    control.launch([&](pid_t& pid) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
        const int error = spawnTool(pid, executable, arguments, actions, environment);
        posix_spawn_file_actions_destroy(&actions);
        return error;
    });
    const std::int32_t processID = control.processID();
    if (onLaunch) onLaunch(processID);

    for (const int index : {1, 3}) {
        const int fd = std::exchange(cleanup.descriptors[static_cast<std::size_t>(index)], -1);
        if (::close(fd) != 0 && errno != EINTR) throw Error::posix(errno);
    }
    for (const int fd : {cleanup.descriptors[0], cleanup.descriptors[2]}) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) failRun(NetworkTrafficCommandErrorCode::ioFailure);
    }
    if (control.isCancelled()) throw CancellationError();

    NetworkTrafficCommandResult result;
    result.processID = processID;
    std::int64_t total = 0;
    bool outputEnded = false;
    bool errorEnded = false;
    char buffer[kReadChunkBytes];
    const auto elapsed = [start] { return systemUptime() - start; };

    const auto drain = [&](int fd, std::string& into, bool& ended) {
        while (true) {
            if (control.isCancelled()) throw CancellationError();
            if (elapsed() >= timeout) failRun(NetworkTrafficCommandErrorCode::timeout);
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                if (total + count > maximumOutputBytes) failRun(NetworkTrafficCommandErrorCode::outputLimit);
                total += count;
                into.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count == 0) {
                ended = true;
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            failRun(NetworkTrafficCommandErrorCode::ioFailure);
        }
    };

    while (true) {
        if (elapsed() >= timeout) failRun(NetworkTrafficCommandErrorCode::timeout);
        if (!outputEnded) drain(cleanup.descriptors[0], result.output, outputEnded);
        if (!errorEnded) drain(cleanup.descriptors[2], result.errorOutput, errorEnded);
        if (outputEnded && errorEnded && control.hasEnded()) {
            control.reap();
            result.exitCode = control.terminationStatus().value_or(-1);
            result.duration = elapsed();
            return result;
        }
        pollfd entries[2] = {{outputEnded ? -1 : cleanup.descriptors[0], POLLIN | POLLHUP, 0},
                             {errorEnded ? -1 : cleanup.descriptors[2], POLLIN | POLLHUP, 0}};
        if (::poll(entries, 2, kPollMilliseconds) < 0 && errno != EINTR) failRun(NetworkTrafficCommandErrorCode::ioFailure);
        if (control.isCancelled()) throw CancellationError();
    }
}

}  // namespace corvane
