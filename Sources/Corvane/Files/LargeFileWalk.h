#pragma once
// The large-file search of a folder other than the home folder: our own descriptor-relative
// walk (openat/fdopendir, statx, links never followed below the chosen folder). It skips hidden
// entries, does not open packages, cuts whatever the large-file policy prunes and reports the
// regular files of at least the minimum size the policy includes.
//
// Entries are visited depth-first, each folder's names in byte order. Every entry or folder
// that cannot be read is a `metadataUnavailable` failure, and the walk goes on. A chosen folder
// where the rules admit nothing (inside a hidden or package folder, an excluded name or
// subtree) is an `excludedByPolicy` failure; a stopped walk is `workerIncomplete(cancelled)`.
// Thread-safe; blocks the calling thread for the walk.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Shared/DuplicateGroup.h"

namespace corvane::LargeFileWalk {

struct Outcome {
    std::vector<LargeFileItem> items;  // in walk order
    std::vector<PersonalScanPlanner::Failure> failures;
};

// `home` is the user's home folder, whose excluded subtrees and component rules apply.
Outcome walk(const std::string& root, const std::string& home, std::int64_t minimumSize, std::stop_token stop = {});

}  // namespace corvane::LargeFileWalk
