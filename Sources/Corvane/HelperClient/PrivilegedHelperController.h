#pragma once
// Decides whether this copy of the application may offer the root helper, registers and
// unregisters the daemon with the service manager, and notices a registration made from other
// bundle contents (the digest of the helper executable, its launchd property list and the
// bundle's location, stored under revisionKey when enable() completes) or for another
// application executable (the daemon accepts only the executable pinned at registration): both
// make the registration need an update, which enable() carries out by registering again.
//
// Qt-free logic of an observable owner: state, isChanging and needsUpdate change only here,
// and every change calls the change handler (on the thread that made it, with no lock held);
// the model wraps this in a QObject and re-posts changes to the main thread. All members are
// callable from any thread. enable() and disable() block on the service manager (run them off
// the main thread); isChanging refuses an overlapping call with unavailable.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "Corvane/HelperClient/PrivilegedHelperClient.h"
#include "Corvane/HelperClient/PrivilegedServiceRegistration.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

class PrivilegedHelperController {
public:
    // `notKnown`: the registration's status could not be read; the helper may or may not be
    // registered, so nothing is offered or skipped as if it were not.
    enum class State { unavailable, notRegistered, requiresApproval, enabled, notKnown };

    static constexpr const char* revisionKey = "Corvane.PrivilegedHelper.RegisteredDigest.v1";
    static constexpr const char* applicationIdentifier = "io.corvane.app";
    // Inside the bundle.
    static constexpr const char* helperExecutablePath = "Contents/Library/HelperTools/CorvanePrivilegedHelper";
    static constexpr const char* launchDaemonsPath = "Contents/Library/LaunchDaemons/";

    // An application bundle: its folder and its Info.plist (null when it has none).
    struct Bundle {
        std::string path;
        PlistValue info;

        // Reads path/Contents/Info.plist.
        static Bundle read(const std::string& path);
        // The running application's bundle; an empty one when it runs outside a bundle.
        static Bundle main();
    };

    // What the controller uses of its surroundings; every empty member takes its default.
    struct Environment {
        std::shared_ptr<PrivilegedHelperClient> client;  // default: a new client
        // Default: systemPrivilegedServiceRegistration(PrivilegedHelperIdentity::plist).
        std::function<std::shared_ptr<PrivilegedServiceRegistration>()> makeRegistration;
        // Waits between registration attempts; throws CancellationError when stopped.
        // Default: waitUnlessStopped.
        std::function<void(double seconds, std::stop_token stop)> sleep;
        // Opens the system's Login Items settings. Default: nothing.
        std::function<void()> openLoginItemsSettings;
    };

    // A real wait on the monotonic clock that ends as soon as `stop` is requested, then throws
    // CancellationError.
    static void waitUnlessStopped(double seconds, std::stop_token stop);

    // When the Bundle constructor reads the registration status first: at once, or only when
    // refresh() is called (the application reads it after its window's first frame, off the
    // main thread; the state stays unavailable until then).
    enum class FirstStatusRead { atOnce, whenRefreshed };

    // Available only for the bundle "io.corvane.app" whose Info.plist does not set
    // "CorvaneSandbox" to true and that holds the helper executable; then takes the revision
    // (cachedBundleRevision; none when a file cannot be read) and refreshes.
    PrivilegedHelperController(const Bundle& bundle, std::shared_ptr<UserDefaults> defaults,
                               Environment environment = {}, FirstStatusRead firstRead = FirstStatusRead::atOnce);
    // A controller over a given registration and revision; refreshes at once.
    PrivilegedHelperController(std::shared_ptr<PrivilegedServiceRegistration> registration,
                               std::optional<std::string> revision, std::shared_ptr<UserDefaults> defaults,
                               Environment environment = {});

    State state() const;
    bool isChanging() const;
    bool needsUpdate() const;
    // The one client, created with the controller and never replaced.
    const std::shared_ptr<PrivilegedHelperClient>& client() const noexcept { return client_; }
    // The revision digest of the bundle, or nullopt.
    std::optional<std::string> revision() const;

    void setChangeHandler(std::function<void()> handler);

    // Re-reads the registration status and the stored revision. Readings may run on several
    // threads at once (the read after the first frame, a return to the application); the one
    // begun last is kept, whichever ends first.
    void refresh();
    // Registers the daemon, replacing a stale registration; up to three attempts with waits of
    // 0.25 s and 0.5 s. Throws unavailable without a registration or revision or while
    // changing; otherwise the service manager's error or CancellationError (from a wait).
    void enable(std::stop_token stop = {});
    // Unregisters the daemon and forgets the stored revision. Throws unavailable without a
    // registration or while changing, or the service manager's error.
    void disable();

    // Lower-case hexadecimal SHA-256 of the helper executable, then the launchd property list,
    // then the UTF-8 standardized bundle path. Throws a POSIX error when a file cannot be read.
    static std::string bundleRevision(const std::string& bundlePath);
    // bundleRevision, kept in `defaults` under revisionStampKey with the identity of the two
    // files (device, inode, size, modification and change times) and the bundle's location, and
    // computed again only when one of them differs: the helper executable is not read on every
    // launch. The change time cannot be set back by the files' owner, so rewriting a file in
    // place is noticed too. Throws like bundleRevision.
    static std::string cachedBundleRevision(const std::string& bundlePath, UserDefaults& defaults);
    static constexpr const char* revisionStampKey = "Corvane.PrivilegedHelper.RevisionStamp.v1";
    // The Info.plist decides whether the helper is offered at all ("CorvaneSandbox").
    static bool sandboxed(const PlistValue& info);

private:
    void commonInit(Environment environment);
    // `reading`: the number of the refresh() that read `state`, or 0 when none did.
    void publish(std::optional<State> state, std::optional<bool> isChanging, std::optional<bool> needsUpdate,
                 std::uint64_t reading = 0);
    // Refuses with unavailable, or sets isChanging.
    void beginChange(bool needsRevision);
    void endChange();

    std::shared_ptr<PrivilegedHelperClient> client_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<PrivilegedServiceRegistration> service_;
    std::optional<std::string> revision_;
    std::function<void(double, std::stop_token)> sleep_;
    std::function<void()> openLoginItemsSettings_;

    mutable std::mutex mutex_;  // guards the published fields and the handler
    State state_ = State::unavailable;
    bool isChanging_ = false;
    bool needsUpdate_ = false;
    std::function<void()> changeHandler_;
    std::uint64_t readingsBegun_ = 0;
    std::uint64_t readingShown_ = 0;  // the newest reading published
};

std::string_view toString(PrivilegedHelperController::State state) noexcept;

}  // namespace corvane
