// Identical files as a scanner operation: the candidate search of the content searches (kind
// `duplicates`, all file types), then DuplicateFinder's size, signature, full-hash and content
// stages over its candidates, outside the operation slot.

#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Files/FileContentHash.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

std::vector<DuplicateGroup> DiskScanner::findDuplicates(const std::string& folder, std::int64_t minimumSize,
                                                        std::stop_token stop) {
    const std::vector<std::string> candidates =
        personalContentCandidateURLs(folder, minimumSize, PersonalScanKind::duplicates, false, {}, stop);
    std::vector<DuplicateGroup> groups = DuplicateFinder::groups(candidates, minimumSize, stop);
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
