#pragma once
// Hand-made space maps for tests and benchmarks: rows (row i is node i, parents before their
// children) linked and rolled up as the scanner leaves a map.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Files/SpaceMap.h"

namespace corvane::testing {

struct SpaceRow {
    std::string name;
    SpaceMap::NodeID parent = -1;
    std::int64_t size = 0;  // a file's own size; folders sum their children
    bool isDirectory = false;
    bool mayRemove = true;
    bool protectedSubtree = false;
    bool incomplete = false;
    std::int64_t linkedSize = 0;
    SpaceMap::Identity identity{};  // inode 0: {1, 1000 + row}
    bool isHidden = false;
    std::int64_t modified = 0;
};

// Chains sorted by size, then name; folder sizes, counts and flags summed from their children;
// the physical root is `physicalRoot`, else "/physical<root>" (or "/" for "/"). Linear in the
// number of rows.
SpaceMap makeSpaceMap(const std::vector<SpaceRow>& rows, SpaceMap::HardLinks links = {}, std::string root = "/r",
                      std::set<std::string> alternateRootNames = {}, std::optional<DiskSnapshot> volume = std::nullopt,
                      std::optional<std::string> physicalRoot = std::nullopt);

}  // namespace corvane::testing
