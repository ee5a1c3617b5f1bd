#pragma once
// What the cleanup scan's measurements hand to `du` (scanner-internal).
//
// A row's path is how the Mac names it; `du` resolves paths as the host does, so a link in a
// parent folder could lead it outside the Mac root. Each row is therefore measured at its real
// path: its folder resolved inside the root, its own name as written (never followed). A row
// whose folder cannot be reached there is unavailable without running anything, and a row whose
// real path `du`'s line output cannot carry (a line feed in a name) is measured by a walk of our
// own with `du -P -sk[x]`'s rules, so such a name is an ordinary name to the scan as it is to the
// trash inventory.

#include <map>
#include <string>
#include <vector>

#include "Corvane/Scanner/DiskUsageMeasurementParser.h"

namespace corvane::cleanupscan {

struct MeasurementPlan {
    std::vector<std::string> toolPaths;                             // distinct real paths for du, in row order
    std::map<std::string, std::vector<std::string>> rowsOfToolPath;  // real path -> the rows measured by it
    std::map<std::string, DiskUsageMeasurement> settled;             // row path -> measured without du
};

// `rowPaths` standardized; `crossesFileSystems`: the walk of our own may leave the row's file system.
MeasurementPlan planMeasurement(const std::vector<std::string>& rowPaths, bool crossesFileSystems);

// `du`'s measurements (keyed by the paths it was given) as row measurements, added to `into`
// together with the plan's settled rows (a row seen again takes the newer entry).
void adoptMeasurements(const MeasurementPlan& plan, const std::map<std::string, DiskUsageMeasurement>& byToolPath,
                       std::map<std::string, DiskUsageMeasurement>& into);

// Allocated bytes below a real path in whole KiB as `du -k` counts them (every object once by
// device and inode, links not followed, other file systems skipped unless `crossesFileSystems`);
// partial when some folder could not be read, unavailable when the path itself cannot be.
DiskUsageMeasurement measureWithoutTool(const std::string& realPath, const std::string& rowPath,
                                        bool crossesFileSystems);

}  // namespace corvane::cleanupscan
