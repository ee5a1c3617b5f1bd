#pragma once
// The update engine of this build: it reads the signed feed, compares the newest item with the
// running build number and tells the user through the user driver. It never downloads or
// installs anything, so it never asks to postpone a relaunch.
//
// Main thread only (it needs the Qt event loop); the feed is fetched, verified and parsed on a
// worker of Qt's global thread pool, and the result comes back to the main thread. Destroying the
// engine during a check cancels the transfer and drops its result. The delegate and the user
// driver must outlive the engine.
//
// Info.plist keys it reads itself: CFBundleVersion (the running build number),
// CorvaneUpdateRequireSignedFeed and CorvaneUpdatePublicEDKey (when a signed feed is required,
// a feed whose signature does not verify under the key is refused).

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QFutureWatcher>
#include <QTimer>

#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Shell/AppUpdateDriving.h"

namespace corvane {

class FeedUpdater {
public:
    // What the engine reads from its surroundings; injected by tests.
    struct Host {
        PlistValue::Dictionary info;             // the application's Info.plist
        std::shared_ptr<UserDefaults> defaults;  // where the automatic-check setting is kept
        // The running application's Info.plist and UserDefaults::standard().
        static Host current();
    };

    // Boolean in the user defaults; absent means no automatic checks (the user opts in).
    static constexpr const char* automaticChecksDefaultsKey = "CorvaneUpdateAutomaticallyChecks";
    static constexpr std::chrono::hours scheduledCheckInterval{24};

    // Removes its observer when destroyed; harmless after the engine is gone.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();

    private:
        friend class FeedUpdater;
        std::weak_ptr<std::map<int, std::function<void()>>> observers_;
        int identifier_ = 0;
    };

    FeedUpdater(UpdaterDelegate& delegate, UpdateUserDriver& userDriver, Host host);
    ~FeedUpdater();
    FeedUpdater(const FeedUpdater&) = delete;
    FeedUpdater& operator=(const FeedUpdater&) = delete;

    // Checks the feed address (from the delegate), the build number and, when a signed feed is
    // required, the public key; throws UpdateFeedError(notConfigured) when one is unusable.
    // A second call after a successful one does nothing.
    void start();
    // Started and no check running.
    bool canCheckForUpdates() const { return started_ && !session_; }
    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    // Persists the setting and starts or stops the scheduled background checks.
    void setAutomaticallyChecksForUpdates(bool enabled);
    // A user check: refused checks, failures, "no update" and found updates are all shown.
    void checkForUpdates();
    // A silent check: only a found update that the delegate lets proceed is shown.
    void checkForUpdatesInBackground();
    // True while the scheduled background checks run (started with automatic checks on).
    bool isScheduled() const { return schedule_.isActive(); }

    // Calls `observer` once at once (the initial value) and after every change of the property.
    [[nodiscard]] Observation observeCanCheckForUpdates(std::function<void()> observer);
    [[nodiscard]] Observation observeAutomaticallyChecksForUpdates(std::function<void()> observer);

private:
    using Observers = std::map<int, std::function<void()>>;
    struct Outcome {
        std::vector<AppcastItem> items;
        std::shared_ptr<const Error> error;
    };

    static Outcome loadFeed(const std::string& url, const std::optional<std::string>& publicKey,
                            const std::shared_ptr<std::atomic<bool>>& cancelled);
    Observation observe(const std::shared_ptr<Observers>& observers, std::function<void()> observer);
    static void notify(const std::shared_ptr<Observers>& observers);
    void beginSession(UpdateCheck check);
    void finishSession(Outcome outcome);
    void updateSchedule();

    UpdaterDelegate& delegate_;
    UpdateUserDriver& userDriver_;
    Host host_;
    bool started_ = false;
    bool automaticallyChecks_ = false;
    std::string currentVersion_;
    std::optional<std::string> publicKey_;  // set when a signed feed is required
    std::optional<UpdateCheck> session_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::unique_ptr<QFutureWatcher<Outcome>> watcher_;
    QTimer schedule_;
    int nextObserver_ = 1;
    std::shared_ptr<Observers> canCheckObservers_ = std::make_shared<Observers>();
    std::shared_ptr<Observers> automaticObservers_ = std::make_shared<Observers>();
};

}  // namespace corvane
