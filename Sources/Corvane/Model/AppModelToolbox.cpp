// The toolbox's scans as operations of the model.
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

void AppModel::installDefaultToolboxOperations() {
    auto& ops = operations_;
    const std::shared_ptr<DiskScanner> scanner = scanner_;
    if (!ops.aiClutterScanOperation) {
        ops.aiClutterScanOperation = [scanner](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanAIClutter(stop); });
        };
    }
    if (!ops.privacyItemScanOperation) {
        ops.privacyItemScanOperation = [scanner](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanPrivacyItems(stop); });
        };
    }
}

}  // namespace corvane
