#pragma once
// The application's update checker: created once by the application entry, lives for the whole
// process on the main thread. It starts the update engine (AppUpdateDriving) once, publishes
// what the menu commands read, turns the user's "Cerca aggiornamenti…" into a check or a notice,
// and answers the engine's questions: user checks and found updates are held back, and a
// relaunch is postponed, while the model works.
//
// The model's working flag comes in as an OperationsPublisher: a function that, given a sink,
// delivers the current value at once and every later value on the main thread, and returns a
// function that ends the subscription. The shell wires AppModel like this:
//     AppUpdater updater(AppUpdateConfiguration::current(),
//                        AppUpdater::publisher(&model, &AppModel::isWorkingChanged, &AppModel::isWorking));
// Consecutive duplicates are dropped here, so a postponed relaunch runs once per transition to
// false. The subscription and the engine's callback hold the updater weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Corvane/Shared/Error.h"
#include "Corvane/UI/Shell/AppUpdateConfiguration.h"
#include "Corvane/UI/Shell/AppUpdateDriving.h"

namespace corvane {

// Raised towards the engine when it wants to check or proceed while the model works.
class AppUpdaterError : public Error {
public:
    static constexpr int operationInProgressCode = 1;
    AppUpdaterError();  // domain "io.corvane.app.updates", code 1, translated description
    CORVANE_ERROR_BOILERPLATE(AppUpdaterError)
};

class AppUpdater final : public QObject, public UpdaterDelegate, public UpdateUserDriver {
    Q_OBJECT

public:
    using Cancel = std::function<void()>;
    using OperationsPublisher = std::function<Cancel(std::function<void(bool)>)>;
    // Builds the engine with this updater as its delegate and user driver.
    using DriverFactory = std::function<std::unique_ptr<AppUpdateDriving>(AppUpdater&)>;

    // An empty `makeDriver` means the standard driver (StandardUpdateDriver).
    AppUpdater(AppUpdateConfiguration configuration, OperationsPublisher operations,
               DriverFactory makeDriver = {}, QObject* parent = nullptr);
    ~AppUpdater() override;

    // An OperationsPublisher over a QObject's Boolean property: its getter and its change signal
    // (with or without the new value). Nothing is delivered once the source is gone.
    template <typename Source, typename Signal>
    static OperationsPublisher publisher(Source* source, Signal changed, bool (Source::*current)() const) {
        QPointer<Source> weakSource(source);
        return [weakSource, changed, current](std::function<void(bool)> sink) -> Cancel {
            if (!weakSource) return [] {};
            sink((weakSource.data()->*current)());
            // Reads the getter on each signal, so a signal with or without the value both work.
            const QMetaObject::Connection connection =
                QObject::connect(weakSource.data(), changed, weakSource.data(), [weakSource, sink, current] {
                    if (weakSource) sink((weakSource.data()->*current)());
                });
            return [connection] { QObject::disconnect(connection); };
        };
    }

    // Starts the engine once, and only when the configuration is ready. A failed start is not
    // retried; the engine is kept.
    void start();
    // The menu command: a check, or a notice explaining why there is none.
    void checkForUpdates();
    // The menu toggle: written to the engine only while it runs.
    void setAutomaticallyChecksForUpdates(bool enabled);

    bool isRunning() const { return isRunning_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    // A message for the update alert; nullopt when there is none.
    const std::optional<std::string>& notice() const { return notice_; }
    // The alert's dismissal.
    void clearNotice();

    const AppUpdateConfiguration& configuration() const { return configuration_; }
    // The last value of the working flag.
    bool operationInProgress() const { return operationInProgress_; }
    bool hasPendingRelaunch() const { return static_cast<bool>(pendingRelaunch_); }

    // UpdaterDelegate (main thread).
    std::string feedURLString() override;
    std::vector<std::string> allowedSystemProfileKeys() override;
    void mayPerformUpdateCheck(UpdateCheck check) override;
    void mayProceedWithUpdate(const AppcastItem& item, UpdateCheck check) override;
    bool shouldPostponeRelaunchForUpdate(const AppcastItem& item, std::function<void()> relaunch) override;

    // UpdateUserDriver: the engine's texts become the notice.
    void showUpdateMessage(const std::string& text) override;

signals:
    void isRunningChanged(bool isRunning);
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool enabled);
    void noticeChanged();

private:
    void operationsChanged(bool working);
    void refresh();
    void holdBackWhileWorking(UpdateCheck check) const;
    void setRunning(bool value);
    void setCanCheck(bool value);
    void setAutomaticallyChecks(bool value);
    void setNotice(std::optional<std::string> text);

    bool isRunning_ = false;
    bool canCheckForUpdates_ = false;
    bool automaticallyChecks_ = false;
    std::optional<std::string> notice_;
    AppUpdateConfiguration configuration_;
    DriverFactory makeDriver_;
    std::unique_ptr<AppUpdateDriving> driver_;
    bool operationInProgress_ = false;
    std::function<void()> pendingRelaunch_;
    Cancel operationObservation_;
};

}  // namespace corvane
