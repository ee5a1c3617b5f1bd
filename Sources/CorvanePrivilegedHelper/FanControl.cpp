/*
 * Implements the lease-based fan control. The public calls only post closures to the serial queue.
 * There, handle, restoreAutomatic, takeManualFans and checkLease read and change the owner, the
 * owned-fans mask, the deadline and the two timers. restoreAutomatic is the one path back to
 * automatic control: it clears the deadline, runs any pending search for manual fans first, and
 * only when the hardware restore succeeds does it drop the owner and cancel both timers. Each
 * write to ownedFans_ is followed by recordOwnedFans, so the atomic mirror stays current for
 * emergencyRestore, which runs off the queue.
 */
#include "CorvanePrivilegedHelper/FanControl.h"

#include <ctime>
#include <future>
#include <unistd.h>

#include "TemperatureSensors/CorvaneFans.h"

namespace corvane {

namespace {

double continuousSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Whole seconds plus the fraction: tv_sec 12 and tv_nsec 500000000 give 12.5. Lease deadlines
    // are compared against this value, so time asleep counts toward a lease.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Function-local statics are initialized once and thread-safely, whatever the order of static
// initialization.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<FanControl::Environment>& sharedEnvironment() {
    static std::optional<FanControl::Environment> environment;
    return environment;
}

}  // namespace

FanControl::Hardware FanControl::Hardware::smc() {
    return Hardware{
        [](std::uint32_t* owned, double fraction) { return CorvaneApplyFanPreset(owned, fraction); },
        [](std::uint32_t* owned) { return CorvaneRestoreAutomaticFans(owned); },
        [](std::uint32_t owned) { return CorvaneFansStillManual(owned); },
        []() -> std::optional<std::uint32_t> {
            // A failed read becomes nullopt rather than an empty mask, so "nothing is manual" and
            // "nothing is known" stay distinct.
            std::uint32_t manual = 0;
            if (!CorvaneFindManualFans(&manual)) return std::nullopt;
            return manual;
        },
    };
}

FanControl::FanControl() : FanControl(Environment{}) {}

// Only unset members are filled in, so a test may replace any subset and keep the defaults for the
// rest.
FanControl::FanControl(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.now) environment_.now = continuousSeconds;
    if (!environment_.thermalState) environment_.thermalState = [] { return ThermalState::nominal; };
    const Hardware smc = Hardware::smc();
    if (!environment_.hardware.applyPreset) environment_.hardware.applyPreset = smc.applyPreset;
    if (!environment_.hardware.restoreAutomatic) environment_.hardware.restoreAutomatic = smc.restoreAutomatic;
    if (!environment_.hardware.stillManual) environment_.hardware.stillManual = smc.stillManual;
    if (!environment_.hardware.manualFans) environment_.hardware.manualFans = smc.manualFans;
    if (!environment_.exitProcess) environment_.exitProcess = [](int status) { ::_exit(status); };
}

FanControl::~FanControl() = default;

FanControl& FanControl::shared() {
    // The lambda runs once; the lock orders its read of the stored environment after any
    // configureShared that already returned.
    static FanControl* instance = [] {
        std::lock_guard lock(sharedMutex());
        return new FanControl(sharedEnvironment().value_or(Environment{}));
    }();
    return *instance;
}

void FanControl::configureShared(Environment environment) {
    std::lock_guard lock(sharedMutex());
    sharedEnvironment() = std::move(environment);
}

void FanControl::run(PrivilegedFanCommand command, std::shared_ptr<FanControlSession> owner,
                     std::function<void(bool)> reply) {
    // The owner is moved into the closure, so the session stays alive until the queue handles the
    // command.
    queue_.async([this, command, owner = std::move(owner), reply = std::move(reply)] {
        const bool result = handle(command, owner);
        reply(result);
    });
}

void FanControl::release(std::shared_ptr<FanControlSession> session) {
    queue_.async([this, session = std::move(session)] {
        // A session that no longer owns the fans, or a release when nothing is owned, changes
        // nothing.
        if (owner_ && owner_ == session) restoreAutomatic();
    });
}

void FanControl::prepareForTermination() {
    queue_.async([this] {
        // Repeated calls are ignored, so only one retry timer is ever started.
        if (terminating_) return;
        terminating_ = true;
        terminationDeadline_ = environment_.now() + terminationGraceSeconds;
        // restoreAutomatic itself calls exitProcess(0) when terminating; the return is reached
        // only when exitProcess comes back, as a test's may.
        if (restoreAutomatic()) return;
        const auto interval =
            std::chrono::duration_cast<SerialQueue::Clock::duration>(environment_.terminationRetryInterval);
        terminationRetry_ = queue_.startTimer(interval, interval, [this] { retryTermination(); });
    });
}

void FanControl::retryTermination() {
    if (restoreAutomatic()) return;
    // With a 2-second grace and 250 ms retries, about eight attempts are made before exiting with
    // status 1.
    if (terminationDeadline_ && environment_.now() >= *terminationDeadline_) {
        if (terminationRetry_) queue_.cancelTimer(*terminationRetry_);
        terminationRetry_.reset();
        environment_.exitProcess(exitFansNotRestored);
    }
}

void FanControl::giveBackLeftoverFans() {
    queue_.async([this] {
        // An owner or a termination already covers the fans, so the leftover search is skipped.
        if (owner_ || terminating_) return;
        searchPending_ = true;
        // Without a deadline, each watchdog tick's checkLease calls restoreAutomatic again until
        // it succeeds.
        if (!restoreAutomatic()) startWatchdog();
    });
}

void FanControl::emergencyRestore() noexcept {
    try {
        std::uint32_t owned = ownedFansMirror_.load();
        // Reads the atomic mirror, not ownedFans_, because this runs outside the queue; any
        // exception is swallowed to keep the noexcept promise.
        if (owned != 0) environment_.hardware.restoreAutomatic(&owned);
    } catch (...) {
    }
}

FanControl::Snapshot FanControl::snapshot() {
    Snapshot snapshot;
    queue_.sync([&] {
        snapshot.owner = owner_.get();
        snapshot.ownedFans = ownedFans_;
        snapshot.deadline = deadline_;
        snapshot.watchdogRunning = watchdog_.has_value();
        snapshot.terminating = terminating_;
        snapshot.searchPending = searchPending_;
    });
    return snapshot;
}

void FanControl::checkLeaseNow() {
    queue_.sync([this] { checkLease(); });
}

// Only states above fair count as hot; fair itself keeps the lease.
bool FanControl::hot() const { return environment_.thermalState() > ThermalState::fair; }

void FanControl::recordOwnedFans() { ownedFansMirror_ = ownedFans_; }

bool FanControl::handle(PrivilegedFanCommand command, const std::shared_ptr<FanControlSession>& session) {
    if (terminating_) return false;
    if (!session || session->closed()) return false;
    if (owner_ && owner_ != session) return false;
    if (command == PrivilegedFanCommand::automatic) {
        searchPending_ = true;  // every fan found manual goes back
        return restoreAutomatic();
    }
    // An expired lease is given back first; a cool or maximum command may then take the fans again
    // below.
    if (deadline_ && *deadline_ <= environment_.now()) restoreAutomatic();  // the lease ran out
    if (hot()) {
        restoreAutomatic();
        return false;
    }
    if (command == PrivilegedFanCommand::renew) {
        if (owner_ != session || !deadline_) return false;
        deadline_ = environment_.now() + leaseSeconds;
        return true;
    }
    // cool or maximum
    if (owner_ && !deadline_) return false;  // a restore is still pending
    if (searchPending_ && !restoreAutomatic()) return false;  // leftovers first
    owner_ = session;
    // The watchdog starts before the preset, so a failed apply is still retried by it.
    startWatchdog();
    const double fraction = command == PrivilegedFanCommand::maximum ? maximumFraction : coolFraction;
    const bool applied = environment_.hardware.applyPreset(&ownedFans_, fraction);
    // The mask is recorded whether or not the apply succeeded, so the restore covers whatever it
    // left set.
    recordOwnedFans();
    if (!applied) {
        restoreAutomatic();
        return false;
    }
    // The deadline is set only on success: at now 100 it becomes 115.
    deadline_ = environment_.now() + leaseSeconds;
    return true;
}

bool FanControl::takeManualFans() {
    const std::optional<std::uint32_t> manual = environment_.hardware.manualFans();
    if (!manual) {
        searchPending_ = true;
        startWatchdog();
        return false;
    }
    searchPending_ = false;
    // The OR keeps the fans already owned and adds the manual ones.
    ownedFans_ |= *manual;
    recordOwnedFans();
    return true;
}

bool FanControl::restoreAutomatic() {
    // The deadline is cleared first, so while the restore fails, renew is refused and each tick
    // retries.
    deadline_.reset();
    if (searchPending_ && !takeManualFans()) return false;  // owner and watchdog stay, as below
    const bool restored = environment_.hardware.restoreAutomatic(&ownedFans_);
    recordOwnedFans();
    if (!restored) return false;  // owner and watchdog stay: the watchdog retries
    owner_.reset();
    if (watchdog_) {
        queue_.cancelTimer(*watchdog_);
        watchdog_.reset();
    }
    if (terminationRetry_) {
        queue_.cancelTimer(*terminationRetry_);
        terminationRetry_.reset();
    }
    if (terminating_) environment_.exitProcess(0);
    return true;
}

void FanControl::startWatchdog() {
    // At most one watchdog timer runs at a time.
    if (watchdog_) return;
    const auto interval = std::chrono::duration_cast<SerialQueue::Clock::duration>(environment_.watchdogInterval);
    watchdog_ = queue_.startTimer(interval, interval, [this] { checkLease(); });
}

void FanControl::checkLease() {
    // Every condition must hold: with deadline 115, now 110, an open owner, no heat and the fans
    // still manual, the lease is kept; at 115 the fans go back.
    const bool keep = deadline_ && *deadline_ > environment_.now() && owner_ && !owner_->closed() && !hot() &&
                      environment_.hardware.stillManual(ownedFans_);
    if (!keep) restoreAutomatic();
}

}  // namespace corvane
