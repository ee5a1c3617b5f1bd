#include "Corvane/Model/ApplicationDiskScanner.h"

#include "Corvane/Files/PictureWorker.h"

namespace corvane {

std::shared_ptr<DiskScanner> makeApplicationDiskScanner(DiskScanner::Dependencies dependencies) {
    if (!dependencies.personal.imageThumbnails) {
        // The scan's pictures are decoded in workers of its own, as many as it decodes at once,
        // so a scan keeps its pace beside the window's previews and icons.
        PictureWorkerLimits limits;
        limits.workers = DiskScanner::kSimilarImageConcurrentTasks;
        dependencies.personal.imageThumbnails =
            std::make_shared<PictureWorkerReader>(std::make_shared<PictureWorkerPool>(limits));
    }
    return std::make_shared<DiskScanner>(std::move(dependencies));
}

}  // namespace corvane
