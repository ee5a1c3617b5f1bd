// The scanner's space-map operations.
//
// The scan runs on the caller's thread (and its own branch workers) without the operation slot,
// as the measurement is detached from the actor: the scanner stays free for other operations
// meanwhile. The Trash move is one operation: it holds the slot, and each item is checked on
// disk again and moved relative to the folder that check opened; one that stays keeps its reason.

#include <cerrno>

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
        // The refusal or failure travels with the path: the screen names why it stayed. The
        // check's verdicts are refusals (EPERM: protected, flagged or not the user's; ESTALE: not
        // the item measured; ELOOP: a folder became a link), and so is the move's own last check
        // (ESTALE, nothing moved); a read the check could not make, or the move's other errors,
        // failed.
        bool checked = false;
        try {
            const auto validated = SpaceMapScanner::validateRemoval(removal, options);
            checked = true;
            SpaceMapScanner::moveToTrash(validated, trash, removal.physicalPath);
            result.moved.insert(removal.entry.id);
        } catch (...) {
            std::shared_ptr<const Error> reason = Error::captureCurrent();
            const bool posix = reason->domain() == kPOSIXErrorDomain;
            const int code = posix ? static_cast<int>(reason->code()) : 0;
            const bool refusal = checked ? code == ESTALE : code == EPERM || code == ESTALE || code == ELOOP;
            if (refusal) result.refused.insert(removal.path);
            result.failed.push_back(removal.path);
            result.reasons[removal.path] = std::move(reason);
        }
    }
    return result;
}

}  // namespace corvane
