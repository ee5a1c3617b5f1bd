#pragma once
// Stub engines for the model's applications area: each answers from a field the test fills,
// records its calls and can be held by a gate. Shared by the model's tests and the applications
// screens' tests. Main thread only; the object must outlive the model it is installed in.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Support/ModelHarness.h"

namespace corvane::testing {

struct ApplicationStubEngines {
    ApplicationInventoryReading reading;
    int applicationScans = 0;
    ApplicationResidualScan residuals;
    std::vector<std::string> residualScans;  // application paths
    ApplicationUpdateScanResult updates;
    std::vector<std::vector<ApplicationItem>> updateChecks;
    std::vector<CleanupItem> installers;
    int installerScans = 0;
    std::vector<std::vector<CleanupItem>> handedInstallers;
    // Default: every row moved.
    std::function<ReviewedRemovalResult(const std::vector<CleanupItem>&)> trashInstallers = [](const auto& rows) {
        ReviewedRemovalResult result;
        for (const auto& row : rows) result.moved.push_back(row.path);
        return result;
    };
    std::vector<std::string> trashedPaths;
    std::vector<ReviewedItem> trashedItems;  // the same with the anchors handed over
    // Answers each one-path move: 1 moved, 0 gone; it may throw, which refuses the path with
    // that error. Default: moved.
    std::function<int(const std::string&)> trashPath = [](const std::string&) { return 1; };
    // Each holds its engine while set (a stoppable one ends with CancellationError on a stop).
    Gate* scanGate = nullptr;
    Gate* residualGate = nullptr;
    Gate* updateGate = nullptr;
    Gate* installerGate = nullptr;
    Gate* trashGate = nullptr;

    // Points the applications operations at this object.
    void install(AppModel::Operations& operations);
};

ApplicationItem stubApplication(std::string path, std::string name, std::int64_t size,
                                std::optional<std::string> identifier = std::nullopt);
AppResidual stubResidual(std::string path, AppResidualKind kind, std::int64_t size,
                         DiskMeasurementState state = DiskMeasurementState::complete);
CleanupItem stubInstaller(std::string path, std::int64_t size, bool removable = true);

}  // namespace corvane::testing
