// The six macOS maintenance tasks: how the model starts one and what it keeps of it.
//
// The task itself is the injected maintenanceOperation (default: the scanner's runMaintenance,
// which reports a failure in its result). A run holds isWorking from its action to its end. The
// disk check runs under the scan runner so the user can stop it, and names itself again after
// handing its work over (the runner names its own operation); the runner starts the work on a
// later loop turn, so even an operation that answers at once finds the name in place. The other
// tasks run in a plain posted task that only the model's going stops. A finished run, failed or not, replaces
// the task's entry in maintenanceResults, shows its message with its outcome and is logged with
// it; a stopped one publishes nothing (the runner shows and logs its stop).
#include <utility>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

void AppModel::installDefaultMaintenanceOperation() {
    if (operations_.maintenanceOperation) return;
    operations_.maintenanceOperation = [scanner = scanner_](MaintenanceTaskID task, std::stop_token stop) {
        return blockingTask([scanner, task, stop] { return scanner->runMaintenance(task, stop); });
    };
}

void AppModel::setMaintenanceResults(std::map<MaintenanceTaskID, MaintenanceResult> value) {
    publish(maintenance_.results, std::move(value), &AppModel::maintenanceResultsChanged);
}

void AppModel::runMaintenance(MaintenanceTaskID task) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::maintenance(task));
    setStatusMessage(L10n::tr(DeviceMaintenance::title(task)) + "…", StatusOutcome::working);
    if (task == MaintenanceTaskID::verifyDisk) {
        performScan([this, task](std::stop_token stop) { return maintenanceWork(task, stop); });
        setWorkOperation(WorkOperation::maintenance(task));
        core_.scanTask->activityTitle = "Manutenzione";
    } else {
        maintenanceTask(task);
    }
}

QCoro::Task<> AppModel::maintenanceTask(MaintenanceTaskID task) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    co_await maintenanceWork(task, life->stop.get_token());
    if (!life->alive) co_return;
    setIsWorking(false);
}

QCoro::Task<> AppModel::maintenanceWork(MaintenanceTaskID task, std::stop_token stop) {
    MaintenanceResult result = MaintenanceResult::make(task, StatusOutcome::failed, {});
    try {
        result = co_await operations_.maintenanceOperation(task, stop);
    } catch (...) {
        // The operation reports failures in its result; one that throws anyway still ends the
        // run, as a failure, so the model does not stay busy.
        result = MaintenanceResult::make(task, StatusOutcome::failed,
                                         AppErrorText::message(*Error::captureCurrent(), AppErrorText::kDescriptionLanguage));
    }
    // A stopped disk check keeps the previous result. The stop is also how a run learns that the
    // model went (the runner's token and the plain task's both fire then): nothing of it is read.
    if (stop.stop_requested()) co_return;
    std::map<MaintenanceTaskID, MaintenanceResult> results = maintenance_.results;
    results[task] = result;
    setMaintenanceResults(std::move(results));
    // The step's own outcome (done, refused, cancelled, stopped or failed, with its reason in the
    // text) goes to the banner and the log. Its text is Italian with its values filled in: the
    // banner shows it looked up now, the log keeps it to be looked up when shown.
    setStatusMessage(L10n::tr(result.message), result.outcome);
    recordActivity("Manutenzione", result.message, result.outcome, 0, 0);
}

}  // namespace corvane
