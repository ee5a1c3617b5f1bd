#pragma once
// Allocated sizes measured in this process with the figures the host's `du -skx PATH…` gives, as
// the measurement parser reads its output. The application inventory measures a few hundred
// folders one at a time and the cleanup scan a few hundred in batches; one walk each costs a
// fraction of a process start.
//
// The walk is du's: no link is followed (the path itself included), nothing on another device is
// counted or entered, and every entry counts its allocated 512-byte blocks once (a file with more
// than one link is counted at its first link only; a sparse file counts what it allocates). Each
// total is rounded up to whole KiB, as du prints it. An entry whose status cannot be read is left
// out and a folder that cannot be opened or read counts itself only; either makes the reading
// partial (unavailable when nothing was counted), as du's error lines do.
//
// Several paths are one du run: they are walked in the order given and share one table of what
// was counted, so an entry (a folder too) reached again under a later path counts nothing there,
// and a path already counted under an earlier one gets no reading (du prints no line for it). A
// problem names every given path it lies under, as du's error line does for the parser.
//
// A stop request or the time limit ends the walk with no reading at all, as ending the process
// gives no size lines. Thread-safe; blocks the calling thread for the walk. Never throws.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Shared/DiskUsageMeasurement.h"

namespace corvane::DiskUsageWalk {

// The measurement of `path` (kept as given); `timeLimitSeconds` bounds the walk.
DiskUsageMeasurement measure(const std::string& path, double timeLimitSeconds, std::stop_token stop = {});

// One measurement per distinct path of `paths`, as one `du -skx` run over them all gives it;
// nothing when the stop or `timeLimitSeconds` ended the walk first.
std::optional<std::map<std::string, DiskUsageMeasurement>> measureTogether(const std::vector<std::string>& paths,
                                                                           double timeLimitSeconds,
                                                                           std::stop_token stop = {});

}  // namespace corvane::DiskUsageWalk
