/*
 * Decides whether this application can manage its helper's system registration, and reports its
 * state, whether a change is under way and whether the registered helper is stale. Staleness is
 * judged by a revision: a SHA-256 over the helper executable, its launch plist and the
 * standardized bundle path, cached in user defaults under the files' stat stamps so that unchanged
 * files are not hashed again. refresh() reads the registration status and publishes it with a
 * reading number, so an older reading never overwrites a newer one. enable() and disable() run
 * between beginChange() and endChange(), which allow one change at a time and end with a fresh
 * reading. state_, isChanging_ and needsUpdate_ are guarded by mutex_, and the change handler is
 * called outside it.
 */
#include "Corvane/HelperClient/PrivilegedHelperController.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/SHA256.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

using State = PrivilegedHelperController::State;

void hashFile(SHA256& hash, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error::posix(errno);
    // Reads in 64 KiB chunks; a read interrupted by a signal is retried, and a read of 0 bytes
    // ends the file.
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            hash.update(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        // The descriptor is closed on both the end-of-file path and the error path, before
        // returning or throwing.
        if (n < 0) throw Error::posix(error);
        return;
    }
}

std::string absolutePath(const std::string& path) {
    // A relative path is joined to the working directory as it stands; any "." or ".." is left for
    // the later standardizing.
    if (!path.empty() && path.front() == '/') return path;
    std::array<char, 4096> cwd{};
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) throw Error::posix(errno);
    return std::string(cwd.data()) + "/" + path;
}

// A yes/no is enough here: it probes our own bundle's helper, which is there in every build;
// one we cannot even look at is no helper we could register either.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// notFound counts as not registered, and a value outside the listed cases reads as unavailable.
State stateFor(PrivilegedServiceStatus status) {
    switch (status) {
        case PrivilegedServiceStatus::notRegistered:
        case PrivilegedServiceStatus::notFound:
            return State::notRegistered;
        case PrivilegedServiceStatus::enabled:
            return State::enabled;
        case PrivilegedServiceStatus::requiresApproval:
            return State::requiresApproval;
        case PrivilegedServiceStatus::notKnown:
            return State::notKnown;
    }
    return State::unavailable;
}

bool isUnregistered(PrivilegedServiceStatus status) {
    return status == PrivilegedServiceStatus::notRegistered || status == PrivilegedServiceStatus::notFound;
}

bool isRegistered(PrivilegedServiceStatus status) {
    return status == PrivilegedServiceStatus::enabled || status == PrivilegedServiceStatus::requiresApproval;
}

// Thrown by beginChange() when no change is possible.
[[noreturn]] void unavailable() { throw PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable); }

}  // namespace

std::string_view toString(PrivilegedHelperController::State state) noexcept {
    switch (state) {
        case State::unavailable: return "unavailable";
        case State::notRegistered: return "notRegistered";
        case State::requiresApproval: return "requiresApproval";
        case State::enabled: return "enabled";
        case State::notKnown: return "notKnown";
    }
    return "unavailable";
}

PrivilegedHelperController::Bundle PrivilegedHelperController::Bundle::read(const std::string& path) {
    Bundle bundle;
    bundle.path = path;
    // A missing or unreadable Info.plist leaves info at its default value.
    if (auto info = PropertyList::readFile(path + "/Contents/Info.plist")) bundle.info = std::move(*info);
    return bundle;
}

PrivilegedHelperController::Bundle PrivilegedHelperController::Bundle::main() {
    const auto contents = AppBundle::contentsPath();
    if (!contents) return {};
    const auto slash = contents->find_last_of('/');
    // The bundle is the parent of the contents folder: "/A/B.app/Contents" gives "/A/B.app", and a
    // contents folder directly under the root gives "/".
    return read(slash == std::string::npos || slash == 0 ? std::string("/") : contents->substr(0, slash));
}

bool PrivilegedHelperController::sandboxed(const PlistValue& info) {
    const PlistValue* value = info.find("CorvaneSandbox");
    if (value == nullptr) return false;
    // Read as a Boolean the way a property-list number bridges to one; a text never counts.
    if (const bool* flag = value->boolean()) return *flag;
    // For example, an integer 1 or a real 1.0 reads as true, while 2 or 0.5 reads as false.
    if (const std::int64_t* number = value->integer()) return *number == 1;
    if (const double* number = value->real()) return *number == 1.0;
    return false;
}

std::string PrivilegedHelperController::bundleRevision(const std::string& bundlePath) {
    // The files are hashed through the path as given, but the location is mixed in standardized,
    // so the same files in another place give a different revision.
    const std::string standardized = PrivilegedApplicationLimits::standardizedPath(absolutePath(bundlePath));
    SHA256 hash;
    hashFile(hash, bundlePath + "/" + helperExecutablePath);
    hashFile(hash, bundlePath + "/" + launchDaemonsPath + std::string(PrivilegedHelperIdentity::plist));
    hash.update(standardized);
    // The data is fed in the order executable, plist, then path; changing that order would change
    // every stored revision.
    return SHA256::hex(hash.finish());
}

namespace {

// What identifies a file's contents without reading them.
nlohmann::json helperFileStamp(const std::string& path) {
    // A missing file throws, which the constructor turns into an unknown revision.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw Error::posix(errno);
    const auto nanoseconds = [](const timespec& time) {
        // For example, 2 seconds and 5 nanoseconds become 2000000005; together with device, inode
        // and size, this gives a replaced or rewritten file a different stamp.
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
    };
    return nlohmann::json::array({static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                  static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim),
                                  nanoseconds(info.st_ctim)});
}

}  // namespace

std::string PrivilegedHelperController::cachedBundleRevision(const std::string& bundlePath, UserDefaults& defaults) {
    const std::string executable = bundlePath + "/" + helperExecutablePath;
    const std::string plist = bundlePath + "/" + launchDaemonsPath + std::string(PrivilegedHelperIdentity::plist);
    // The record is keyed on the standardized absolute path and the stat stamps of both helper
    // files.
    nlohmann::json stamp = {
        {"path", PrivilegedApplicationLimits::standardizedPath(absolutePath(bundlePath))},
        {"files", nlohmann::json::array({helperFileStamp(executable), helperFileStamp(plist)})},
    };
    if (const auto kept = defaults.value(revisionStampKey); kept && kept->is_object()) {
        const auto revision = kept->find("revision");
        // The stored revision is reused only when the path and both file stamps match exactly and
        // a revision string is present; in every other case the files are hashed again.
        if (kept->value("path", nlohmann::json()) == stamp["path"] && kept->value("files", nlohmann::json()) == stamp["files"] &&
            revision != kept->end() && revision->is_string()) {
            return revision->get<std::string>();
        }
    }
    const std::string revision = bundleRevision(bundlePath);
    // Files replaced while they were read get a new stamp: the one taken before still differs.
    stamp["revision"] = revision;
    defaults.set(revisionStampKey, std::move(stamp));
    return revision;
}

PrivilegedHelperController::PrivilegedHelperController(const Bundle& bundle, std::shared_ptr<UserDefaults> defaults,
                                                       Environment environment, FirstStatusRead firstRead)
    : defaults_(std::move(defaults)) {
    // Saved before commonInit() moves the environment away.
    auto makeRegistration = environment.makeRegistration;
    // Runs first so that client_, sleep_ and defaults_ are set even when one of the checks below
    // returns early.
    commonInit(std::move(environment));
    // Each early return leaves service_ empty, so refresh() publishes unavailable and
    // beginChange() refuses every change.
    if (bundle.info.stringForKey("CFBundleIdentifier") != std::string(applicationIdentifier)) return;
    if (sandboxed(bundle.info)) return;
    if (!exists(bundle.path + "/" + helperExecutablePath)) return;
    service_ = makeRegistration ? makeRegistration()
                                : systemPrivilegedServiceRegistration(PrivilegedHelperIdentity::plist);
    try {
        revision_ = cachedBundleRevision(bundle.path, *defaults_);
    } catch (const Error&) {
        // An unreadable helper file leaves the revision unknown; enable() then refuses, while
        // disable() still works.
        revision_.reset();
    }
    // With any other choice, the state keeps its initial value until the first refresh().
    if (firstRead == FirstStatusRead::atOnce) refresh();
}

// Takes the registration and revision directly, and always reads the status at once.
PrivilegedHelperController::PrivilegedHelperController(std::shared_ptr<PrivilegedServiceRegistration> registration,
                                                       std::optional<std::string> revision,
                                                       std::shared_ptr<UserDefaults> defaults,
                                                       Environment environment)
    : defaults_(std::move(defaults)), service_(std::move(registration)), revision_(std::move(revision)) {
    commonInit(std::move(environment));
    refresh();
}

void PrivilegedHelperController::waitUnlessStopped(double seconds, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends only at the time-out or when stop is
    // requested; a stop then throws CancellationError.
    wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    if (stop.stop_requested()) throw CancellationError();
}

void PrivilegedHelperController::commonInit(Environment environment) {
    client_ = environment.client ? std::move(environment.client) : std::make_shared<PrivilegedHelperClient>();
    sleep_ = environment.sleep ? std::move(environment.sleep) : waitUnlessStopped;
    openLoginItemsSettings_ = std::move(environment.openLoginItemsSettings);
    if (!defaults_) defaults_ = UserDefaults::standard();
}

PrivilegedHelperController::State PrivilegedHelperController::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool PrivilegedHelperController::isChanging() const {
    std::lock_guard lock(mutex_);
    return isChanging_;
}

bool PrivilegedHelperController::needsUpdate() const {
    std::lock_guard lock(mutex_);
    return needsUpdate_;
}

// Read without the lock; revision_ is assigned only in the constructors.
std::optional<std::string> PrivilegedHelperController::revision() const { return revision_; }

void PrivilegedHelperController::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    changeHandler_ = std::move(handler);
}

void PrivilegedHelperController::publish(std::optional<State> state, std::optional<bool> isChanging,
                                         std::optional<bool> needsUpdate, std::uint64_t reading) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Reading 0, as endChange() passes, skips the order check. For example, when readings 3
        // and 4 overlap and 4 publishes first, 3 is dropped because 3 < 4.
        if (reading != 0) {
            if (reading < readingShown_) return;  // a reading begun later is already shown
            readingShown_ = reading;
        }
        const bool changed = (state && *state != state_) || (isChanging && *isChanging != isChanging_) ||
                             (needsUpdate && *needsUpdate != needsUpdate_);
        state_ = state.value_or(state_);
        isChanging_ = isChanging.value_or(isChanging_);
        needsUpdate_ = needsUpdate.value_or(needsUpdate_);
        // The handler is copied under the lock and called after it, and only when a published
        // value differs from the current one.
        if (changed) handler = changeHandler_;
    }
    if (handler) handler();
}

void PrivilegedHelperController::refresh() {
    std::uint64_t reading = 0;
    {
        std::lock_guard lock(mutex_);
        // Numbered before the status is read, so the number reflects when the reading began.
        reading = ++readingsBegun_;
    }
    if (!service_) {
        publish(State::unavailable, std::nullopt, std::nullopt, reading);
        return;
    }
    const State state = stateFor(service_->status());
    bool stale = false;
    if (state == State::enabled) {
        // Stale when the stored revision is not this build's, or when the registration does not
        // accept this application; every other state publishes needsUpdate as false.
        stale = defaults_->string(revisionKey) != revision_ || !service_->acceptsThisApplication();
    }
    publish(state, std::nullopt, stale, reading);
}

void PrivilegedHelperController::beginChange(bool needsRevision) {
    std::function<void()> handler;
    {
        // Test and set under one lock, so two callers cannot both pass.
        std::lock_guard lock(mutex_);
        // Fails with unavailable when there is no registration, when a revision is needed but
        // unknown, or while another change is running.
        if (!service_ || (needsRevision && !revision_) || isChanging_) unavailable();
        isChanging_ = true;
        handler = changeHandler_;
    }
    if (handler) handler();
}

void PrivilegedHelperController::endChange() {
    // Clears isChanging before reading again, so the final reading shows the result with no change
    // under way.
    publish(std::nullopt, false, std::nullopt);
    refresh();
}

void PrivilegedHelperController::enable(std::stop_token stop) {
    beginChange(true);
    try {
        // A registration whose status nobody could read is replaced as a stale one would be: it
        // may be there, and registering over it unseen would keep whatever it runs.
        const PrivilegedServiceStatus before = service_->status();
        // Replacing means disconnecting the client first and then unregistering; an unregister
        // that throws is tolerated when the status afterwards reads unregistered.
        if (before == PrivilegedServiceStatus::notKnown ||
            (isRegistered(before) &&
             (defaults_->string(revisionKey) != revision_ || !service_->acceptsThisApplication()))) {
            client_->disconnect();
            try {
                service_->unregister();
            } catch (...) {
                if (!isUnregistered(service_->status())) throw;
            }
        }
        if (!isRegistered(service_->status())) {
            // Makes up to 3 attempts, sleeping 0.25 s after the first failure and 0.5 s after the
            // second. A failure that leaves requiresApproval counts as done, and any status other
            // than unregistered throws at once.
            for (int attempts = 1;; ++attempts) {
                try {
                    service_->registerService();
                    break;
                } catch (...) {
                    const PrivilegedServiceStatus status = service_->status();
                    if (status == PrivilegedServiceStatus::requiresApproval) break;
                    if (!isUnregistered(status) || attempts >= 3) throw;
                }
                // The sleep honours stop; a cancellation thrown here passes through the catch
                // below, so endChange() still runs.
                sleep_(0.25 * attempts, stop);
            }
        }
        // revision_ is present here, because beginChange(true) refuses otherwise.
        defaults_->set(revisionKey, *revision_);
        refresh();
        // Opens the settings only when the fresh reading says approval is needed and a handler was
        // given.
        if (state() == State::requiresApproval && openLoginItemsSettings_) openLoginItemsSettings_();
    } catch (...) {
        endChange();
        throw;
    }
    endChange();
}

void PrivilegedHelperController::disable() {
    beginChange(false);
    try {
        client_->disconnect();
        // Unregisters only when not already unregistered, then removes the stored revision.
        if (!isUnregistered(service_->status())) service_->unregister();
        defaults_->remove(revisionKey);
    } catch (...) {
        endChange();
        throw;
    }
    endChange();
}

}  // namespace corvane
