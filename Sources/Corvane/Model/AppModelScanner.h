#pragma once
// The scanner calls that the model makes directly (not through one of its injected
// operations), as one interface so that tests can run the model on a fake that holds a call
// pending. The default forwards to the model's DiskScanner on the engine pool.
//
// Every member is called on the main thread and returns a task that resumes there.

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

class DiskScanner;

class AppModelScanner {
public:
    virtual ~AppModelScanner() = default;

    // The startup volume's capacity. Does not fail.
    virtual QCoro::Task<DiskSnapshot> diskSnapshot() = 0;
    // Launch agents and daemons. Does not fail.
    virtual QCoro::Task<std::vector<StartupItem>> scanStartupItems() = 0;
    // Login items; with false only what needs no administrator prompt. May fail.
    virtual QCoro::Task<std::vector<LoginItem>> scanLoginItems(bool requestingAuthorization) = 0;
    // One reading of the machine. Does not fail.
    virtual QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot() = 0;
    // Installer rows (category installers) under a folder the user chose. Does not fail.
    virtual QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) = 0;
    // The two protected system caches measured behind the administrator prompt. Throws Cocoa
    // userCancelled when the prompt is refused, another error otherwise.
    virtual QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(
        std::stop_token stop) = 0;

    // ---- Space map ----
    // Measures the folder at a host path into a space map. Throws as DiskScanner::scanSpace
    // (CancellationError on a stop, the POSIX error of an unusable folder).
    virtual QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) = 0;
    // Checks each removal again and moves it to the Trash. Does not fail: what could not be
    // moved is listed in the result.
    virtual QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) = 0;
};

// The calls above on `scanner`. A call whose engine this build does not have yet throws
// modelEngineUnavailable(); the model treats a start-up reading that throws as no reading.
std::shared_ptr<AppModelScanner> makeDiskScannerModelCalls(std::shared_ptr<DiskScanner> scanner);

// The error of a call whose engine is missing from this build: domain "Corvane.Model", code 1,
// with an Italian description.
Error modelEngineUnavailable();

}  // namespace corvane
