#pragma once
// Runs the traffic tool once: one executable with arguments, standard output and error drained
// through non-blocking pipes in 8 KiB reads, one byte cap over both, a hard time-out, and a stop
// request that reaches the child at any moment through `Control`.
//
// The child gets exactly PATH=/usr/bin:/bin:/usr/sbin:/sbin, LANG=C and LC_ALL=C, and the null
// device as standard input. Every way out ends in `Control::reap()`: SIGTERM, up to 0.3 s for
// the child to end, SIGKILL, then the wait that collects it. The child is held by a pidfd for
// the whole run, so a signal can never reach another process that was given its identifier
// after it was reaped.
//
// `run` blocks the calling thread (callers run it on a worker) and holds no lock while waiting.

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "Corvane/Shared/Error.h"

namespace corvane {

struct NetworkTrafficCommandResult {
    std::string output;       // all of standard output
    std::string errorOutput;  // all of standard error
    std::int32_t exitCode = 0;  // exit status, or the signal number that ended the child
    double duration = 0;        // monotonic seconds from just before the launch to the end
    std::int32_t processID = 0;

    bool operator==(const NetworkTrafficCommandResult&) const = default;
};

enum class NetworkTrafficCommandErrorCode { timeout, outputLimit, launchFailed, ioFailure };

std::string_view toString(NetworkTrafficCommandErrorCode code) noexcept;
// Exactly the four raw values, nothing else.
std::optional<NetworkTrafficCommandErrorCode> networkTrafficCommandErrorCodeFromString(std::string_view raw) noexcept;

// A failed run; its raw value is also the diagnostic of the failed reading.
class NetworkTrafficCommandError : public Error {
public:
    static constexpr const char* kDomain = "Corvane.NetworkTrafficCommand";
    explicit NetworkTrafficCommandError(NetworkTrafficCommandErrorCode code);
    NetworkTrafficCommandErrorCode code() const noexcept { return code_; }
    std::string_view rawValue() const noexcept { return toString(code_); }
    CORVANE_ERROR_BOILERPLATE(NetworkTrafficCommandError)

private:
    NetworkTrafficCommandErrorCode code_;
};

struct NetworkTrafficProcessRunner {
    static constexpr std::size_t kReadChunkBytes = 8192;
    static constexpr int kPollMilliseconds = 25;
    static constexpr double kMaximumTimeout = 30;
    static constexpr std::int64_t kMaximumOutputCap = 16777216;
    static constexpr double kTerminationGrace = 0.3;

    // One run's child, shared between the run and whoever cancels it. Thread-safe: `process`,
    // `cancelled`, `launched` and the reaped state live under one lock; signals go through the
    // pidfd, which stays open until the control is destroyed.
    class Control {
    public:
        // How to start the child: returns 0 and its pid, or an error number.
        using Spawn = std::function<int(pid_t& pid)>;

        Control() = default;
        ~Control();
        Control(const Control&) = delete;
        Control& operator=(const Control&) = delete;

        // Starts the child unless cancelled (then throws CancellationError); a start failure
        // throws launchFailed.
        void launch(const Spawn& spawn);
        // Marks the run cancelled and, when a child runs, sends it SIGTERM.
        void cancel();
        // Ends the child (TERM, 0.3 s, KILL) and collects it. Does nothing before a launch or
        // after an earlier reap.
        void reap();

        bool isCancelled() const;
        // Whether the launched child has ended (collected or not). False before a launch.
        bool hasEnded() const;
        // The termination status once reaped (exit code, or signal number).
        std::optional<std::int32_t> terminationStatus() const;
        std::int32_t processID() const;

    private:
        void signal(int number) const;

        mutable std::mutex lock_;
        pid_t process_ = 0;
        int pidfd_ = -1;
        bool cancelled_ = false;
        bool launched_ = false;
        bool reaped_ = false;
        std::optional<std::int32_t> status_;
    };

    // Runs the executable (an absolute host path). Throws NetworkTrafficCommandError,
    // CancellationError (the stop request, or `control` cancelled), or a POSIX error when the
    // parent's copy of a pipe's write end cannot be closed. `onLaunch` gets the child's pid.
    static NetworkTrafficCommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                                           double timeout, std::int64_t maximumOutputBytes,
                                           const std::function<void(std::int32_t)>& onLaunch = {},
                                           std::stop_token stop = {});
    // The blocking body with a given control (tests hold the control to cancel from outside).
    static NetworkTrafficCommandResult collect(const std::string& executable, const std::vector<std::string>& arguments,
                                               double timeout, std::int64_t maximumOutputBytes, Control& control,
                                               const std::function<void(std::int32_t)>& onLaunch = {});
};

}  // namespace corvane
