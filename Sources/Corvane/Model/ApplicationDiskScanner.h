#pragma once
// The scanner the application runs on: the engines' defaults, plus what only the application
// layer may bring in (the QtGui image decoder of the similar-image scan, unless `dependencies`
// name another).

#include <memory>

#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

std::shared_ptr<DiskScanner> makeApplicationDiskScanner(DiskScanner::Dependencies dependencies = {});

}  // namespace corvane
