// Owned child processes.
//
// One run: clamp the limits -> lease (one try for `cloud`, a wait re-checked every 50 ms for
// `personalDiscovery`) -> spawn with stdout on a pipe, no other child of the process starting
// until the parent has closed its write end -> a watcher thread observes the end
// (waitid with WNOWAIT, then reaps) and a reader thread fills the capped output -> wait for the
// end, a stop request, the cap or the deadline -> SIGTERM, grace, SIGKILL, confirmation -> drain
// (bounded only while a descendant still holds the pipe) -> release the lease, or quarantine it
// when the end was not seen; the watcher releases a quarantined lease when the late end arrives.
//
// Invariants: a child is signalled only under the session lock while its end has not been seen
// (the watcher marks the end before it reaps, so a recycled pid is never signalled). Lock order:
// the ownership lock may be held while a session lock is taken briefly, never the reverse. The
// watcher and the reader hold the session alive and may outlive the run.

#include "Corvane/Platform/OwnedScanProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/UUID.h"


namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;
using Workload = OwnedScanProcess::Workload;

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

class Semaphore {
public:
    void signal() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_one();
    }
    bool waitUntil(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return count_ > 0; })) return false;
        --count_;
        return true;
    }
    bool waitFor(double secondsToWait) { return waitUntil(Clock::now() + seconds(secondsToWait)); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

std::mutex& senderMutex() {
    static std::mutex mutex;
    return mutex;
}

OwnedScanProcess::SignalSender& storedSender() {
    static OwnedScanProcess::SignalSender sender;
    return sender;
}

int sendSignal(pid_t pid, int signalNumber) {
    OwnedScanProcess::SignalSender sender;
    {
        std::lock_guard lock(senderMutex());
        sender = storedSender();
    }
    return sender ? sender(pid, signalNumber) : ::kill(pid, signalNumber);
}

std::function<void()>& storedBeforeRead() {
    static std::function<void()> beforeRead;
    return beforeRead;
}

void beforeRead() {
    std::function<void()> hook;
    {
        std::lock_guard lock(senderMutex());
        hook = storedBeforeRead();
    }
    if (hook) hook();
}

std::function<void()>& storedAfterSpawn() {
    static std::function<void()> afterSpawn;
    return afterSpawn;
}

void afterSpawn() {
    std::function<void()> hook;
    {
        std::lock_guard lock(senderMutex());
        hook = storedAfterSpawn();
    }
    if (hook) hook();
}

struct Lease {
    pid_t process = -1;  // -1 until the child exists
    bool unconfirmed = false;
};

// The process-wide lease table. Never destroyed: watcher threads may release leases at exit.
class Ownership {
public:
    static Ownership& shared() {
        static Ownership* const instance = new Ownership;
        return *instance;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<Workload, std::map<std::string, Lease>> leases;

    bool anyUnconfirmedLocked(Workload workload) const {
        const auto found = leases.find(workload);
        if (found == leases.end()) return false;
        return std::any_of(found->second.begin(), found->second.end(),
                           [](const auto& entry) { return entry.second.unconfirmed; });
    }

    // Called with `mutex` held.
    bool acquireLocked(const std::string& token, Workload workload) {
        auto& table = leases[workload];
        if (workload == Workload::cloud && !table.empty()) return false;
        if (workload == Workload::personalDiscovery &&
            (table.size() >= static_cast<std::size_t>(OwnedScanProcess::kMaximumPersonalDiscoveryRuns) ||
             table.count(token) != 0)) {
            return false;
        }
        if (anyUnconfirmedLocked(workload)) return false;
        table.emplace(token, Lease{});
        return true;
    }

    void retain(pid_t process, const std::string& token, Workload workload) {
        std::lock_guard lock(mutex);
        auto& table = leases[workload];
        const auto found = table.find(token);
        if (found != table.end()) found->second.process = process;
    }

    void quarantine(const std::string& token, Workload workload) {
        {
            std::lock_guard lock(mutex);
            auto& table = leases[workload];
            const auto found = table.find(token);
            if (found != table.end()) found->second.unconfirmed = true;
        }
        changed.notify_all();
    }

    void release(const std::string& token, Workload workload) {
        {
            std::lock_guard lock(mutex);
            leases[workload].erase(token);
        }
        changed.notify_all();
    }

    void broadcast() {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
};

class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(const OwnedScanProcess::Configuration& configuration)
        : configuration_(configuration.clamped()), token_(newUUIDString()) {}
    // The read end stays open as long as the session, so the run may poll it after the reader
    // has finished without the number being reused.
    ~Session() {
        if (readEnd_ >= 0) ::close(readEnd_);
    }

    void requestCancellation() {
        {
            std::lock_guard lock(lock_);
            cancellationRequested_ = true;
        }
        wake_.signal();
        Ownership::shared().broadcast();
    }

    OwnedScanProcess::Result run();

private:
    bool cancellationRequested() {
        std::lock_guard lock(lock_);
        return cancellationRequested_;
    }
    bool didTerminate() {
        std::lock_guard lock(lock_);
        return didTerminate_;
    }

    bool waitAndAcquire(Clock::time_point deadline) {
        Ownership& ownership = Ownership::shared();
        std::unique_lock lock(ownership.mutex);
        while (true) {
            if (cancellationRequested() || Clock::now() >= deadline ||
                ownership.anyUnconfirmedLocked(configuration_.workload)) {
                return false;
            }
            if (ownership.acquireLocked(token_, configuration_.workload)) return true;
            ownership.changed.wait_until(lock, Clock::now() + std::chrono::milliseconds(50));
        }
    }

    bool acquireOnce() {
        Ownership& ownership = Ownership::shared();
        std::lock_guard lock(ownership.mutex);
        return ownership.acquireLocked(token_, configuration_.workload);
    }

    // Sends a signal while the child's end has not been seen; true when the call succeeded.
    bool signalChild(int signalNumber) {
        std::lock_guard lock(lock_);
        if (didTerminate_ || pid_ <= 0) return false;
        return sendSignal(pid_, signalNumber) == 0;
    }

    void childTerminated(std::optional<std::int32_t> status) {
        bool finished = false;
        {
            std::lock_guard lock(lock_);
            didTerminate_ = true;
            status_ = status;
            finished = runFinished_;
        }
        terminated_.signal();
        wake_.signal();
        if (finished) Ownership::shared().release(token_, configuration_.workload);
    }

    void consume(int fd) {
        const std::size_t cap = static_cast<std::size_t>(std::max<std::int64_t>(configuration_.maximumOutputBytes, 1));
        std::vector<char> buffer(OwnedScanProcess::kReadChunkBytes);
        while (true) {
            beforeRead();
            const ssize_t count = ::read(fd, buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (count == 0) {
                std::lock_guard lock(lock_);
                reachedEOF_ = true;
                break;
            }
            bool wakeRun = false;
            {
                std::lock_guard lock(lock_);
                const std::size_t room = cap > output_.size() ? cap - output_.size() : 0;
                const std::size_t kept = std::min(room, static_cast<std::size_t>(count));
                // An output that runs past its first mebibyte gets room for 32 MiB (within the
                // cap) at once, so that it is not copied again at each doubling up to there;
                // pages it does not fill are never touched and cost no memory.
                constexpr std::size_t kLongOutputBytes = 32 * 1024 * 1024;
                if (output_.size() + kept > 1024 * 1024 && output_.capacity() < std::min(cap, kLongOutputBytes)) {
                    output_.reserve(std::min(cap, kLongOutputBytes));
                }
                output_.append(buffer.data(), kept);
                if (kept < static_cast<std::size_t>(count)) {
                    wakeRun = !exceededLimit_;
                    exceededLimit_ = true;
                }
            }
            if (wakeRun) wake_.signal();
        }
        drained_.signal();
    }

    // True once no process holds the pipe's write end: what is left to read is then in the pipe.
    bool writersGone() const {
        pollfd entry{readEnd_, 0, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
    }

    void startWatcher(pid_t pid) {
        std::thread([self = shared_from_this(), pid] {
            siginfo_t info{};
            int result = 0;
            while ((result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
            }
            std::optional<std::int32_t> status;
            if (result == 0) status = info.si_status;
            self->childTerminated(status);
            int reaped = 0;
            while (::waitpid(pid, &reaped, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }

    OwnedScanProcess::Configuration configuration_;
    std::string token_;
    std::mutex lock_;
    Semaphore wake_;
    Semaphore terminated_;
    Semaphore drained_;
    std::string output_;
    bool cancellationRequested_ = false;
    bool didTerminate_ = false;
    std::optional<std::int32_t> status_;
    bool reachedEOF_ = false;
    bool exceededLimit_ = false;
    bool runFinished_ = false;
    pid_t pid_ = -1;
    int readEnd_ = -1;
};

OwnedScanProcess::Result Session::run() {
    OwnedScanProcess::Result result;
    const Clock::time_point deadline = Clock::now() + seconds(configuration_.timeout);

    if (cancellationRequested()) {
        result.terminationConfirmed = true;
        result.cancelled = true;
        return result;
    }

    const bool admitted =
        configuration_.workload == Workload::personalDiscovery ? waitAndAcquire(deadline) : acquireOnce();
    if (!admitted) {
        result.terminationConfirmed = true;
        result.timedOut = Clock::now() >= deadline;
        result.cancelled = cancellationRequested();
        return result;
    }

    int pipeEnds[2] = {-1, -1};
    pid_t pid = -1;
    // No other child of this process starts while the parent holds the write end: once the child
    // has ended, only its own descendants can keep the pipe open.
    std::unique_lock starting(childStarts());
    int spawnError = ::pipe2(pipeEnds, O_CLOEXEC) == 0 ? 0 : errno;
    if (spawnError == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        spawnError = spawnTool(pid, configuration_.executable, configuration_.arguments, actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (spawnError != 0) {
        if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
        if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
        Ownership::shared().release(token_, configuration_.workload);
        result.terminationConfirmed = true;
        result.cancelled = cancellationRequested();
        return result;
    }
    result.launched = true;
    {
        std::lock_guard lock(lock_);
        pid_ = pid;
    }
    Ownership::shared().retain(pid, token_, configuration_.workload);
    startWatcher(pid);
    afterSpawn();
    ::close(pipeEnds[1]);
    starting.unlock();
    readEnd_ = pipeEnds[0];
    std::thread([self = shared_from_this(), fd = pipeEnds[0]] { self->consume(fd); }).detach();

    const bool woken = wake_.waitUntil(deadline);
    bool terminatedAtWake = false;
    bool cancelledAtWake = false;
    bool exceededAtWake = false;
    {
        std::lock_guard lock(lock_);
        terminatedAtWake = didTerminate_;
        cancelledAtWake = cancellationRequested_;
        exceededAtWake = exceededLimit_;
    }

    if (!terminatedAtWake) {
        signalChild(SIGTERM);
        if (!terminated_.waitFor(configuration_.terminationGrace) && !didTerminate()) {
            result.sentSIGKILL = signalChild(SIGKILL);
            terminated_.waitFor(configuration_.killConfirmationTimeout);
        }
    }
    if (didTerminate() && !drained_.waitFor(configuration_.drainTimeout)) {
        // The child is gone. Once no process holds the write end, the rest of its output is in the
        // pipe: read it whole, however long a busy machine takes to schedule the reader. The limit
        // bounds only a descendant that keeps the pipe open.
        while (writersGone() && !drained_.waitFor(0.05)) {
        }
    }

    {
        std::lock_guard lock(lock_);
        runFinished_ = true;
        // Once the reader has met the end of the output it appends nothing more: handed over
        // whole instead of copied (the cloud worker's output runs to tens of megabytes).
        result.output = reachedEOF_ ? std::move(output_) : output_;
        result.terminationConfirmed = didTerminate_;
        result.exitStatus = status_;
        result.stdoutComplete = reachedEOF_;
        result.timedOut = !woken && !cancelledAtWake && !exceededAtWake;
        result.cancelled = cancellationRequested_;
        result.outputLimitExceeded = exceededLimit_;
    }
    if (result.terminationConfirmed) {
        Ownership::shared().release(token_, configuration_.workload);
    } else {
        Ownership::shared().quarantine(token_, configuration_.workload);
    }
    return result;
}

double clampedSeconds(double value, double lowest, double highest, double notANumber) {
    if (std::isnan(value)) return notANumber;
    return std::clamp(value, lowest, highest);
}

}  // namespace

OwnedScanProcess::Configuration OwnedScanProcess::Configuration::clamped() const {
    Configuration result = *this;
    result.timeout = clampedSeconds(timeout, 0.01, 55, 0.01);
    result.terminationGrace = clampedSeconds(terminationGrace, 0, 1, 0);
    result.killConfirmationTimeout = clampedSeconds(killConfirmationTimeout, 0, 2, 0);
    result.drainTimeout = clampedSeconds(drainTimeout, 0, 1, 0);
    result.maximumOutputBytes = std::max<std::int64_t>(maximumOutputBytes, 1);
    return result;
}

OwnedScanProcess::Result OwnedScanProcess::run(const Configuration& configuration, std::stop_token stop) {
    auto session = std::make_shared<Session>(configuration);
    std::stop_callback onStop(stop, [session] { session->requestCancellation(); });
    return session->run();
}

OwnedScanProcess::Result OwnedScanProcess::runPlanningListing(const Configuration& configuration,
                                                              std::stop_token stop) {
    auto session = std::make_shared<Session>(configuration);
    if (stop.stop_requested()) session->requestCancellation();
    return session->run();
}

void OwnedScanProcess::setSignalSenderForTesting(SignalSender sender) {
    std::lock_guard lock(senderMutex());
    storedSender() = std::move(sender);
}

void OwnedScanProcess::setBeforeReadForTesting(std::function<void()> hook) {
    std::lock_guard lock(senderMutex());
    storedBeforeRead() = std::move(hook);
}

void OwnedScanProcess::setAfterSpawnForTesting(std::function<void()> hook) {
    std::lock_guard lock(senderMutex());
    storedAfterSpawn() = std::move(hook);
}

int OwnedScanProcess::leaseCountForTesting(Workload workload) {
    Ownership& ownership = Ownership::shared();
    std::lock_guard lock(ownership.mutex);
    const auto found = ownership.leases.find(workload);
    return found == ownership.leases.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace corvane
