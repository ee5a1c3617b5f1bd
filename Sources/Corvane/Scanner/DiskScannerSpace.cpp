// The scanner's space-map operations.
//
// The scan runs on the caller's thread (and its own branch workers) without the operation slot,
// as the measurement is detached from the actor: the scanner stays free for other operations
// meanwhile. The Trash move is one operation: it holds the slot, and each item is checked on
// disk again and moved relative to the folder that check opened; one that stays keeps its reason.

#include "Corvane/Files/SpaceMapScanner.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

SpaceMap DiskScanner::scanSpace(const std::string& folder, std::stop_token stop) {
    SpaceMapScanner::Options options;
    options.home = home_;
    options.volumeSnapshot = &DiskScanner::volumeSnapshot;
    return SpaceMapScanner::scan(folder, options, std::move(stop));
}

DiskScanner::SpaceTrashResult DiskScanner::trashSpaceItems(const std::vector<SpaceMap::Removal>& removals,
                                                           std::stop_token stop) {
    SpaceTrashResult result;
    if (removals.empty()) return result;
    const auto slot = beginOperation(stop);
    SpaceMapScanner::Options options;
    options.home = home_;
    const TrashFolder trash = userTrash();
    for (const SpaceMap::Removal& removal : removals) {
        if (!slot || stop.stop_requested()) {
            // Stopped before its turn: it stays, and the reason says it was not tried.
            result.failed.push_back(removal.path);
            result.reasons[removal.path] = std::make_shared<const CancellationError>();
            continue;
        }
        try {
            const auto validated = SpaceMapScanner::validateRemoval(removal, options);
            SpaceMapScanner::moveToTrash(validated, trash, removal.physicalPath);
            result.moved.insert(removal.entry.id);
        } catch (...) {
            // The refusal or failure travels with the path: the screen names why it stayed.
            result.failed.push_back(removal.path);
            result.reasons[removal.path] = Error::captureCurrent();
        }
    }
    return result;
}

}  // namespace corvane
