/*
 * Replaces each operation in AppModel::Operations with a coroutine stub that answers from this
 * object's canned fields and records how it was called. The lambdas capture `this`, so the stub
 * object must outlive the operations it installs. Scan stubs record the call before awaiting their
 * optional gate, so a test can see a call that is still held. A null gate lets the stub finish at
 * once.
 */
#include "Support/ApplicationStubEngines.h"

namespace corvane::testing {

// Each stub returns a copy: QCoro moves out of a named lvalue given to co_return.
void ApplicationStubEngines::install(AppModel::Operations& operations) {
    operations.applicationScanOperation = [this](std::stop_token stop) -> QCoro::Task<ApplicationInventoryReading> {
        ++applicationScans;
        // The count is already raised when the stub waits, so a test can assert the scan started
        // while it holds the gate closed.
        if (scanGate != nullptr) co_await scanGate->wait(stop);
        co_return ApplicationInventoryReading(reading);
    };
    operations.residualScanOperation = [this](ApplicationItem application,
                                              std::stop_token stop) -> QCoro::Task<ApplicationResidualScan> {
        residualScans.push_back(application.path);
        if (residualGate != nullptr) co_await residualGate->wait(stop);
        co_return ApplicationResidualScan(residuals);
    };
    operations.applicationUpdateScanOperation =
        [this](std::vector<ApplicationItem> applications, std::stop_token stop) -> QCoro::Task<ApplicationUpdateScanResult> {
        updateChecks.push_back(applications);
        if (updateGate != nullptr) co_await updateGate->wait(stop);
        co_return ApplicationUpdateScanResult(updates);
    };
    operations.applicationInstallerScanOperation = [this](std::string,
                                                          std::stop_token stop) -> QCoro::Task<std::vector<CleanupItem>> {
        ++installerScans;
        if (installerGate != nullptr) co_await installerGate->wait(stop);
        co_return std::vector<CleanupItem>(installers);
    };
    // This stub has no gate: it records the rows and returns whatever trashInstallers gives.
    operations.installerTrashOperation = [this](std::vector<CleanupItem> rows) -> QCoro::Task<ReviewedRemovalResult> {
        handedInstallers.push_back(rows);
        co_return trashInstallers(rows);
    };
    operations.trashPathsOperation = [this](std::vector<ReviewedItem> items) -> QCoro::Task<ReviewedRemovalResult> {
        // Unlike the scan gates, this wait takes no stop token, and it happens before any item is
        // recorded.
        if (trashGate != nullptr) co_await trashGate->wait();
        ReviewedRemovalResult result;
        for (const auto& item : items) {
            // Every item is recorded, including those that end up refused.
            trashedPaths.push_back(item.path);
            trashedItems.push_back(item);
            // A return of 1 counts as moved and any other value as gone. A throw is captured as
            // refused, and the loop continues with the next item. For example, if a returns 1 and
            // b throws, the result is moved {a} and refused {b}.
            try {
                (trashPath(item.path) == 1 ? result.moved : result.gone).push_back(item.path);
            } catch (...) {
                result.refused.push_back({item.path, Error::captureCurrent()});
            }
        }
        co_return result;
    };
}

ApplicationItem stubApplication(std::string path, std::string name, std::int64_t size,
                                std::optional<std::string> identifier) {
    ApplicationItem item;
    item.path = std::move(path);
    item.name = std::move(name);
    item.version = "1.0";
    item.size = size;
    item.bundleIdentifier = std::move(identifier);
    return item;
}

AppResidual stubResidual(std::string path, AppResidualKind kind, std::int64_t size, DiskMeasurementState state) {
    AppResidual item;
    item.path = std::move(path);
    item.kind = kind;
    item.size = size;
    item.reason = "Cache";
    item.measurementState = state;
    return item;
}

CleanupItem stubInstaller(std::string path, std::int64_t size, bool removable) {
    // The category is fixed to installers, and removability is set on top of whatever row gives.
    CleanupItem item = row(std::move(path), size, CleanupCategory::installers);
    item.isRemovable = removable;
    return item;
}

}  // namespace corvane::testing
