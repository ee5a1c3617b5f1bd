#pragma once
// Manual fan modes held under a lease.
//
// One connection at a time owns the fans. A preset ("cool" 65 %, "maximum" 100 % of each fan's
// maximum) takes them out of automatic control for a 15-second lease that the owner renews;
// a watchdog on the fan queue checks the lease every 2 seconds. The fans go back to automatic
// control when the lease runs out, when the owner's connection closes (release), when the
// machine runs hotter than "fair", when something else switched a fan back, when the owner
// asks ("automatic"), and when the daemon terminates (prepareForTermination, which then ends
// the process with status 0). A restore that fails keeps ownership and the watchdog, and is
// retried on every tick until it succeeds; while terminating it is retried more often, and after terminationGraceSeconds the process ends anyway, with
// status 1: a controller that stays unusable (a key store whose lock someone holds) must not
// keep the daemon from ending. A daemon that ended so leaves fans in manual mode with nobody
// holding them: the next one gives them back when it starts (giveBackLeftoverFans).
//
// "automatic" gives back every fan found in manual mode, not only those this daemon switched:
// they may be such leftovers. While the controller cannot be read, nobody can tell which fans
// are manual: the search stays pending, every restore (and so "automatic") fails, and the
// watchdog tries again on every tick until the controller answers and the fans are back.
//
// All state lives on the fan queue; the public operations only enqueue work, so they return
// at once and may be called from any thread. FanControlSession is the per-connection token:
// its `closed` flag is set by the connection and read on the queue, each under its own lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CorvanePrivilegedCore/PrivilegedFanCommand.h"
#include "CorvanePrivilegedHelper/SerialQueue.h"
#include "TemperatureSensors/ThermalState.h"

namespace corvane {

class FanControlSession {
public:
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Once, when the connection ends; never cleared.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
};

class FanControl {
public:
    // The fan writes (CorvaneFans.h by default); each takes the owned-fans mask.
    struct Hardware {
        std::function<bool(std::uint32_t* ownedFans, double fraction)> applyPreset;
        std::function<bool(std::uint32_t* ownedFans)> restoreAutomatic;
        std::function<bool(std::uint32_t ownedFans)> stillManual;
        // The fans that report manual mode now (mask); nullopt when the controller could not
        // be read, so that nothing is known.
        std::function<std::optional<std::uint32_t>()> manualFans;

        static Hardware smc();
    };

    struct Environment {
        // Seconds of a continuous clock (default: CLOCK_BOOTTIME, which keeps counting in sleep).
        std::function<double()> now;
        // Default: always nominal.
        ThermalStateProvider thermalState;
        // Default: Hardware::smc().
        Hardware hardware;
        // Ends the process after the restore of a termination. Default: _exit.
        std::function<void(int status)> exitProcess;
        std::chrono::milliseconds watchdogInterval{2000};
        // How often a termination whose restore failed tries again.
        std::chrono::milliseconds terminationRetryInterval{250};
    };

    static constexpr double leaseSeconds = 15;
    static constexpr double coolFraction = 0.65;
    static constexpr double maximumFraction = 1.0;
    static constexpr double terminationGraceSeconds = 2;
    // The exit status when the fans could not be given back before the grace ran out.
    static constexpr int exitFansNotRestored = 1;

    FanControl();
    explicit FanControl(Environment environment);
    ~FanControl();
    FanControl(const FanControl&) = delete;
    FanControl& operator=(const FanControl&) = delete;

    // The daemon's one instance, made on first use with the environment given to
    // configureShared (which must come before that first use), else with the defaults.
    static FanControl& shared();
    static void configureShared(Environment environment);

    // Handles `command` for `owner` on the fan queue and passes the answer to `reply` there.
    void run(PrivilegedFanCommand command, std::shared_ptr<FanControlSession> owner,
             std::function<void(bool)> reply);
    // Gives the fans back if `session` holds them.
    void release(std::shared_ptr<FanControlSession> session);
    // Refuses every later command, gives the fans back and, once that succeeded, ends the
    // process with status 0; with status 1 when that has not succeeded within the grace.
    void prepareForTermination();
    // At start-up, when nothing can hold a lease yet: takes the fans that a daemon before this
    // one left in manual mode (ended while it could not give them back) and gives them back,
    // the watchdog retrying, the search for them included, until that succeeds.
    void giveBackLeftoverFans();
    // Best effort from a dying process (std::terminate), off the queue: gives back the fans the
    // queue last recorded as owned.
    void emergencyRestore() noexcept;

    struct Snapshot {
        const FanControlSession* owner = nullptr;
        std::uint32_t ownedFans = 0;
        std::optional<double> deadline;
        bool watchdogRunning = false;
        bool terminating = false;
        // The fans left in manual mode are still to be looked for.
        bool searchPending = false;
    };
    // The state as the queue sees it now (tests).
    Snapshot snapshot();
    // Runs the watchdog's check on the queue at once and waits for it (tests).
    void checkLeaseNow();

private:
    bool handle(PrivilegedFanCommand command, const std::shared_ptr<FanControlSession>& session);
    bool restoreAutomatic();
    // Adds the fans found in manual mode to the owned ones; false (the search pending, the
    // watchdog running) when the controller could not be read.
    bool takeManualFans();
    void checkLease();
    void startWatchdog();
    void retryTermination();
    bool hot() const;
    void recordOwnedFans();

    Environment environment_;
    // Fan queue only.
    std::shared_ptr<FanControlSession> owner_;
    std::uint32_t ownedFans_ = 0;
    std::optional<double> deadline_;
    std::optional<SerialQueue::TimerID> watchdog_;
    bool terminating_ = false;
    bool searchPending_ = false;
    std::optional<double> terminationDeadline_;
    std::optional<SerialQueue::TimerID> terminationRetry_;
    // A copy of ownedFans_ for emergencyRestore.
    std::atomic<std::uint32_t> ownedFansMirror_{0};
    SerialQueue queue_{"io.corvane.PrivilegedHelper.fans"};  // last: stopped first on destruction
};

}  // namespace corvane
