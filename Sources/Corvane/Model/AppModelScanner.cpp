#include "Corvane/Model/AppModelScanner.h"

#include <utility>

#include "Corvane/Model/ModelTask.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

Error modelEngineUnavailable() {
    return Error("Corvane.Model", 1, "Questa funzione non è disponibile in questa versione di Corvane.");
}

namespace {

// Each call runs on the engine pool; the scanner serialises its own operations, so readings
// started together run one at a time in the order the scanner admits them.
class DiskScannerModelCalls final : public AppModelScanner {
public:
    explicit DiskScannerModelCalls(std::shared_ptr<DiskScanner> scanner) : scanner_(std::move(scanner)) {}

    QCoro::Task<DiskSnapshot> diskSnapshot() override {
        return blockingTask([scanner = scanner_] { return scanner->diskSnapshot(); });
    }
    QCoro::Task<std::vector<StartupItem>> scanStartupItems() override { return missing<std::vector<StartupItem>>(); }
    QCoro::Task<std::vector<LoginItem>> scanLoginItems(bool) override { return missing<std::vector<LoginItem>>(); }
    QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot() override { return missing<DeviceStatusSnapshot>(); }
    QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override {
        return blockingTask([scanner = scanner_, folder = std::move(folder), stop] {
            return scanner->scanInstallers(folder, stop);
        });
    }
    QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) override {
        return blockingTask(
            [scanner = scanner_, stop] { return scanner->measureProtectedCleanupCachesWithAuthorization(stop); });
    }
    QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) override {
        return blockingTask([scanner = scanner_, folder = std::move(folder), stop] { return scanner->scanSpace(folder, stop); });
    }
    QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) override {
        return blockingTask([scanner = scanner_, removals = std::move(removals)] { return scanner->trashSpaceItems(removals); });
    }

private:
    // A scanner operation this build does not have yet.
    template <class R>
    static QCoro::Task<R> missing() {
        return blockingTask([]() -> R { throw modelEngineUnavailable(); });
    }

    std::shared_ptr<DiskScanner> scanner_;
};

}  // namespace

std::shared_ptr<AppModelScanner> makeDiskScannerModelCalls(std::shared_ptr<DiskScanner> scanner) {
    return std::make_shared<DiskScannerModelCalls>(std::move(scanner));
}

}  // namespace corvane
