#pragma once
// The scanner the application runs on: the engines' defaults, plus what only the application
// layer brings in (the similar-image scan's pictures decoded in picture workers, unless
// `dependencies` name another reader).

#include <memory>

#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

std::shared_ptr<DiskScanner> makeApplicationDiskScanner(DiskScanner::Dependencies dependencies = {});

}  // namespace corvane
