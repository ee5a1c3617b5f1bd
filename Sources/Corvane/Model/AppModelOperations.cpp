// The one-operation-at-a-time rule and the scan runner.
//
// Every action first checks isWorking and returns silently when an operation runs; otherwise
// it sets isWorking, names the operation, shows its progress text and starts either the scan
// runner (stoppable) or a plain task (not stoppable). The runner owns the stop source of its
// task: stopScan() requests the stop, the work sees it at its checks (and the engines through
// the token), and the runner ends as stopped when it finds the stop before or after the work or
// when the work fails with a CancellationError. Whatever happened, the runner's last step
// resets every busy flag, so a scan never leaves the model busy. The model's going stops the
// work too: a work checks its stop after each wait before it touches the model again, and the
// runner then ends without touching it.
#include "Corvane/Model/AppModel.h"

#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

void AppModel::performScan(ScanWork work) {
    setIsScanning(true);
    setIsStoppingScan(false);
    setWorkOperation(WorkOperation::scanFor(core_.section));
    auto task = std::make_shared<ScanTask>();
    task->activityTitle = std::string(title(core_.section));
    core_.scanTask = task;  // a handle already there is replaced, not stopped
    runScan(std::move(work), std::move(task));
}

QCoro::Task<> AppModel::runScan(ScanWork work, std::shared_ptr<ScanTask> task) {
    // The body starts on a later loop turn, after the caller has returned (a caller may still
    // rename the operation; a stop requested before then means the work never runs).
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    const std::stop_callback stopWithTheModel(life->stop.get_token(), [task] { task->stop.request_stop(); });
    const std::stop_token stop = task->stop.get_token();

    bool stopped = stop.stop_requested();
    std::shared_ptr<const Error> failure;
    if (!stopped) {
        try {
            co_await work(stop);
            stopped = stop.stop_requested();  // a work that ignored the stop still ends stopped
        } catch (...) {
            failure = Error::captureCurrent();
        }
        if (failure && dynamic_cast<const CancellationError*>(failure.get()) != nullptr) {
            stopped = true;
            failure.reset();
        }
    }
    if (!life->alive) co_return;

    if (stopped) {
        // The log keeps the Italian source text, translated when shown.
        static constexpr const char* kStopped = "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.";
        setStatusMessage(L10n::tr(kStopped), StatusOutcome::stopped);
        recordActivity(task->activityTitle, std::string(kStopped), StatusOutcome::stopped, 0, 0);
        if (task->ended) task->ended(StatusOutcome::stopped, L10n::tr(kStopped));
    } else if (failure) {
        const std::string message = AppErrorText::message(*failure, L10n::language());
        setStatusMessage(message, StatusOutcome::failed);
        recordActivity(task->activityTitle, AppErrorText::text(*failure), StatusOutcome::failed, 0, 0);
        if (task->ended) task->ended(StatusOutcome::failed, message);
    }

    core_.scanTask.reset();
    setIsScanning(false);
    setIsStoppingScan(false);
    setWorkProgress(std::nullopt);
    setIsWorking(false);
}

void AppModel::stopScan() {
    if (!core_.isWorking || !core_.isScanning || core_.isStoppingScan) return;
    setIsStoppingScan(true);
    setStatusMessage(L10n::tr("Interruzione della scansione…"), StatusOutcome::working);
    if (core_.scanTask) core_.scanTask->stop.request_stop();
}

bool AppModel::hasCurrentPrivilegedHelper() const {
    return privilegedHelper_->state() == PrivilegedHelperController::State::enabled &&
           !privilegedHelper_->needsUpdate();
}

}  // namespace corvane
