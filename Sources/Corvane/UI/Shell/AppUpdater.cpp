// The update checker. Data flow: the working flag (duplicates dropped) -> operationInProgress and
// the postponed relaunch; start() -> the engine, whose changes come back through didChange ->
// refresh() -> the published values; the menu command -> a check or a notice; the engine's
// questions -> the delegate answers below; the engine's texts -> notice.
// Invariants: the engine is made at most once; at most one relaunch is kept, and it is cleared
// before it runs.
#include "Corvane/UI/Shell/AppUpdater.h"

#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Shell/StandardUpdateDriver.h"

namespace corvane {

AppUpdaterError::AppUpdaterError()
    : Error(AppErrorText::kUpdatesErrorDomain, operationInProgressCode,
            L10n::tr("Attendi la fine dell’operazione prima di aggiornare Corvane.")) {}

AppUpdater::AppUpdater(AppUpdateConfiguration configuration, OperationsPublisher operations,
                       DriverFactory makeDriver, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), makeDriver_(std::move(makeDriver)) {
    if (!makeDriver_) {
        makeDriver_ = [](AppUpdater& updater) -> std::unique_ptr<AppUpdateDriving> {
            return std::make_unique<StandardUpdateDriver>(updater, updater);
        };
    }
    if (operations) {
        QPointer<AppUpdater> weakSelf(this);
        auto last = std::make_shared<std::optional<bool>>();
        operationObservation_ = operations([weakSelf, last](bool working) {
            if (*last == working) return;
            *last = working;
            if (weakSelf) weakSelf->operationsChanged(working);
        });
    }
}

AppUpdater::~AppUpdater() {
    if (operationObservation_) operationObservation_();
    // The engine refers to this updater; it goes first.
    driver_.reset();
}

void AppUpdater::operationsChanged(bool working) {
    operationInProgress_ = working;
    if (!working && pendingRelaunch_) {
        std::function<void()> relaunch = std::move(pendingRelaunch_);
        pendingRelaunch_ = nullptr;
        relaunch();
    }
}

void AppUpdater::start() {
    if (driver_ || configuration_.availability != AppUpdateConfiguration::Availability::ready) return;
    driver_ = makeDriver_(*this);
    if (!driver_) return;
    QPointer<AppUpdater> weakSelf(this);
    driver_->setDidChange([weakSelf] {
        if (weakSelf) weakSelf->refresh();
    });
    try {
        driver_->start();
    } catch (...) {
        // The engine's error is dropped: the menu command explains the failure instead.
        setRunning(false);
        setCanCheck(false);
        return;
    }
    setRunning(true);
    refresh();
    if (driver_->automaticallyChecksForUpdates() && driver_->canCheckForUpdates()) {
        driver_->checkForUpdatesInBackground();
    }
}

void AppUpdater::refresh() {
    if (!driver_) return;
    setCanCheck(isRunning_ && driver_->canCheckForUpdates());
    setAutomaticallyChecks(driver_->automaticallyChecksForUpdates());
}

void AppUpdater::checkForUpdates() {
    if (configuration_.availability != AppUpdateConfiguration::Availability::ready) {
        setNotice(L10n::tr("Gli aggiornamenti sono disponibili nella versione distribuita di Corvane."));
    } else if (operationInProgress_) {
        setNotice(L10n::tr("Attendi la fine dell’operazione prima di aggiornare Corvane."));
    } else if (isRunning_ && driver_) {
        if (driver_->canCheckForUpdates()) driver_->checkForUpdates();
    } else {
        setNotice(L10n::tr("Non è stato possibile avviare il controllo aggiornamenti. Riapri Corvane e riprova."));
    }
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    if (!isRunning_ || !driver_) return;
    driver_->setAutomaticallyChecksForUpdates(enabled);
    refresh();
}

void AppUpdater::clearNotice() { setNotice(std::nullopt); }

std::string AppUpdater::feedURLString() { return configuration_.feedURL; }

std::vector<std::string> AppUpdater::allowedSystemProfileKeys() { return {}; }

void AppUpdater::holdBackWhileWorking(UpdateCheck check) const {
    if (check == UpdateCheck::updatesInBackground) return;
    if (operationInProgress_) throw AppUpdaterError();
}

void AppUpdater::mayPerformUpdateCheck(UpdateCheck check) { holdBackWhileWorking(check); }

void AppUpdater::mayProceedWithUpdate(const AppcastItem&, UpdateCheck check) { holdBackWhileWorking(check); }

bool AppUpdater::shouldPostponeRelaunchForUpdate(const AppcastItem&, std::function<void()> relaunch) {
    if (!operationInProgress_) return false;
    pendingRelaunch_ = std::move(relaunch);  // an earlier one is dropped unrun
    return true;
}

void AppUpdater::showUpdateMessage(const std::string& text) { setNotice(text); }

void AppUpdater::setRunning(bool value) {
    if (isRunning_ == value) return;
    isRunning_ = value;
    emit isRunningChanged(value);
}

void AppUpdater::setCanCheck(bool value) {
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged(value);
}

void AppUpdater::setAutomaticallyChecks(bool value) {
    if (automaticallyChecks_ == value) return;
    automaticallyChecks_ = value;
    emit automaticallyChecksForUpdatesChanged(value);
}

void AppUpdater::setNotice(std::optional<std::string> text) {
    // Emitted even for an equal text: a repeated notice must show the alert again.
    notice_ = std::move(text);
    emit noticeChanged();
}

}  // namespace corvane
