#pragma once
// The allocated size of one application folder (a bundle or a data region), measured in this
// process with the figures the host's `du -skx PATH` gives, as the measurement parser reads its
// output. An inventory measures a few hundred folders; one walk each costs a fraction of a
// process start.
//
// The walk is du's: no link is followed (the path itself included), nothing on another device is
// counted or entered, and every entry counts its allocated 512-byte blocks once (a file with more
// than one link is counted at its first link only; a sparse file counts what it allocates). The
// total is rounded up to whole KiB, as du prints it. An entry whose status cannot be read is left
// out and a folder that cannot be opened or read counts itself only; either makes the reading
// partial (unavailable when nothing was counted), as du's error lines do.
//
// A stop request or the time limit ends the walk with an unavailable reading, as ending the
// process gives no size line. Thread-safe; blocks the calling thread for the walk. Never throws.

#include <stop_token>
#include <string>

#include "Corvane/Shared/DiskUsageMeasurement.h"

namespace corvane::ApplicationInventorySizes {

// The measurement of `path` (kept as given); `timeLimitSeconds` bounds the walk.
DiskUsageMeasurement measure(const std::string& path, double timeLimitSeconds, std::stop_token stop = {});

}  // namespace corvane::ApplicationInventorySizes
