#include "Corvane/Model/ApplicationDiskScanner.h"

#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

namespace corvane {

std::shared_ptr<DiskScanner> makeApplicationDiskScanner(DiskScanner::Dependencies dependencies) {
    if (!dependencies.personal.imageThumbnails) {
        dependencies.personal.imageThumbnails = std::make_shared<QtImageThumbnailReader>();
    }
    return std::make_shared<DiskScanner>(std::move(dependencies));
}

}  // namespace corvane
