// Identical files as a scanner operation: the candidate search of the content searches (kind
// `duplicates`, all file types) hands each accepted file to DuplicateFinder, whose workers read
// signatures and hashes while the search goes on (outside the slot, holding no scanner state);
// the groups are made once both are done.

#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Files/FileContentHash.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

std::vector<DuplicateGroup> DiskScanner::findDuplicates(const std::string& folder, std::int64_t minimumSize,
                                                        std::stop_token stop) {
    // Each candidate is measured as the search accepts it, and read as soon as another shares
    // its size (and then its signature), while the search goes on.
    DuplicateFinder finder(minimumSize, {}, stop);
    personalContentCandidateURLs(
        folder, minimumSize, PersonalScanKind::duplicates, false, [&finder](const std::string& path, const LocalFileStatus::Status& status) { finder.add(path, status); },
        stop);
    std::vector<DuplicateGroup> groups = finder.finish();
    // A file there that could not be opened was never compared: the groups cover the rest.
    markPersonalScanUnreadable(PersonalScanKind::duplicates, finder.unreadPaths());
    // A search stopped while hashing found its candidates in full; its groups are not complete.
    if (stop.stop_requested()) markPersonalScanCancelled(PersonalScanKind::duplicates, folder);
    return groups;
}

std::optional<std::string> DiskScanner::quickFileSignature(const std::string& path) {
    return FileContentHash::quickSignature(path);
}

std::optional<std::string> DiskScanner::sha256(const std::string& path, std::stop_token stop) {
    return FileContentHash::sha256(path, std::move(stop));
}

}  // namespace corvane
