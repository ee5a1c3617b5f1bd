#pragma once
// The roads that move reviewed rows to the Trash, as the application drives them: large files,
// duplicates, similar images, old downloads, the toolbox's list tools, installers and the
// uninstall (the bundle and its leftovers). Each scans its own part of the home folder with the
// real scanner and removes every row it found the way the model does, so the safety tests can
// change what lies on disk between the two and prove what moved.

#include <functional>
#include <string>
#include <vector>

#include "SafetyMac.h"

namespace corvane::safetytest {

// Rows found by a road, and the removal of all of them (the application's own calls).
struct RoadRows {
    std::vector<ReviewedItem> rows;
    std::function<ReviewedRemovalResult()> remove;
};

struct ReviewedRoad {
    std::string name;
    // Three rows below the home, each a plain file, for the identity tables.
    std::function<void(SafetyMac&)> plant;
    // The road's scan by `scanner`, over the home folder of `mac`.
    std::function<RoadRows(SafetyMac&, DiskScanner&)> scan;
};

const std::vector<ReviewedRoad>& reviewedRoads();

// The application the uninstall road reviews: "/Applications/Roads.app", "com.example.roads".
ApplicationItem roadsApplication(const SafetyMac& mac);
// SafetyMac's scanner dependencies with an image reader that reads every file as one picture.
DiskScanner::Dependencies roadDependencies(const SafetyMac& mac);

// Old enough for the old-downloads scan.
void makeOld(const std::string& path);

}  // namespace corvane::safetytest
