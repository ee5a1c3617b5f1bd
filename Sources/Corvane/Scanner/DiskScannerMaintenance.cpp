// Memory freeing, the network quality test and the maintenance tasks as operations of the
// scanner: each holds the operation slot while DeviceMaintenance runs its tools through the
// scanner's runner.

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

void DiskScanner::freeMemory(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    DeviceMaintenance(runner_).freeMemory(stop);
}

DeviceNetworkTestResult DiskScanner::testNetworkQuality(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    return DeviceMaintenance(runner_).testNetworkQuality(stop);
}

MaintenanceResult DiskScanner::runMaintenance(MaintenanceTaskID task, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) {
        return MaintenanceResult::make(task, StatusOutcome::stopped,
                                       AppErrorText::commandFailure("macOS non ha completato il comando.",
                                                                    kCommandCancelled, AppErrorText::kDescriptionLanguage));
    }
    return DeviceMaintenance(runner_).runMaintenance(task, stop);
}

}  // namespace corvane
