#pragma once
// What the update checker needs of an update engine, and what the engine asks back.
//
// AppUpdateDriving: the engine as AppUpdater drives it (StandardUpdateDriver, or a fake).
// UpdaterDelegate: the questions the engine asks the application (answered by AppUpdater).
// UpdateUserDriver: where the engine's standard user interface shows its texts (a found update,
// "no update", a failed check); the application shows them in its one update alert.
// Everything here is main-thread only.

#include <functional>
#include <string>
#include <vector>

#include "Corvane/UI/Shell/Appcast.h"

namespace corvane {

enum class UpdateCheck {
    updates,              // started by the user, with the standard user interface
    updatesInBackground,  // silent, scheduled or at start
    updateInformation,    // a probe for information only
};

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The feed address to use, asked at start and before every check.
    virtual std::string feedURLString() = 0;
    // The system-profile keys the engine may send; empty means none is sent.
    virtual std::vector<std::string> allowedSystemProfileKeys() = 0;
    // Returns normally to allow the check; throws the corvane::Error the engine shows to refuse.
    virtual void mayPerformUpdateCheck(UpdateCheck check) = 0;
    // Returns normally to let a found update proceed; throws to hold it back.
    virtual void mayProceedWithUpdate(const AppcastItem& item, UpdateCheck check) = 0;
    // True: the delegate keeps `relaunch` and calls it later; false: relaunch now.
    virtual bool shouldPostponeRelaunchForUpdate(const AppcastItem& item, std::function<void()> relaunch) = 0;
};

class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    // A text (already translated) for the user; a newer one replaces an older one.
    virtual void showUpdateMessage(const std::string& text) = 0;
};

class AppUpdateDriving {
public:
    virtual ~AppUpdateDriving() = default;

    // Starts the engine; throws the engine's corvane::Error when it cannot.
    virtual void start() = 0;
    // The engine can start a check now.
    virtual bool canCheckForUpdates() const = 0;
    // The engine's own automatic-check setting, persisted by the engine.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // A check started by the user, with the standard user interface.
    virtual void checkForUpdates() = 0;
    // A silent check.
    virtual void checkForUpdatesInBackground() = 0;

    // Called on the main thread whenever canCheckForUpdates or automaticallyChecksForUpdates
    // changes. Empty means nobody listens.
    const std::function<void()>& didChange() const { return didChange_; }
    void setDidChange(std::function<void()> callback) { didChange_ = std::move(callback); }

protected:
    // Engines call this after either setting changed.
    void notifyDidChange() const {
        // A copy: the callback may replace itself.
        if (const std::function<void()> callback = didChange_) callback();
    }

private:
    std::function<void()> didChange_;
};

}  // namespace corvane
