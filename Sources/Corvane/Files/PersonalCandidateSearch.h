#pragma once
// The candidate search of the content searches (duplicates, similar images): the seed search
// with the content policy's `find` expression, and the acceptance of each found file: the path
// rule, the size floor, a regular file whose content is on the disk, every folder from its
// parent up to the walk limit passing the directory check (decided once per folder), not hidden
// and not an iCloud item, an image when only images are wanted, and once per real path.
//
// The walk limit is the home folder when the searched folder lies in it (so a hidden or package
// folder above the searched one still refuses its files), the searched folder otherwise.
//
// One object per search; it is not thread-safe: the seed search hands it batches on one
// thread, one at a time. Paths are absolute host paths.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

class PersonalCandidateSearch {
public:
    // Called with an accepted path and the status read of it in the search.
    using Accepted = std::function<void(const std::string& acceptedPath, const LocalFileStatus::Status& status)>;

    struct Parameters {
        std::string root;              // the folder searched (any spelling; standardized here)
        std::string home;              // the user's home folder
        std::int64_t minimumSize = 0;  // below 0 admits every size
        bool imagesOnly = false;
        LocalFileStatus::CloudItemPredicate isCloudItem;  // empty: nothing is an iCloud item
        Accepted onAccepted;
    };

    explicit PersonalCandidateSearch(Parameters parameters);

    // The `find` arguments of this search's seed runs (after the start path).
    std::vector<std::string> findArguments() const;
    // The subtrees the seed search leaves out.
    std::vector<std::string> excludedSubtrees() const;
    const std::string& root() const noexcept { return root_; }

    // Examines one finished seed's paths in order; after a stop request nothing more is accepted.
    void accept(const std::vector<std::string>& batch, std::stop_token stop = {});
    // The same with the status the walk read of each path (same order; nullopt or missing: read
    // here), so a file's status is read once.
    void accept(const std::vector<std::string>& batch,
                const std::vector<std::optional<LocalFileStatus::Status>>& statuses, std::stop_token stop = {});

    // Accepted paths (symbolic links resolved), in acceptance order.
    const std::vector<std::string>& accepted() const noexcept { return accepted_; }
    // Paths whose metadata or resource values could not be read.
    const std::set<std::string>& unreadablePaths() const noexcept { return unreadable_; }

    // The failures the search adds to its seed coverage: one metadataUnavailable per unreadable
    // path, and excludedByPolicy for the root when the rules admit nothing below it (a root
    // inside a hidden or package folder, or in an excluded subtree), unless the coverage
    // already holds a failure for the root.
    std::vector<PersonalScanPlanner::Failure> coverageFailures(const PersonalScanPlanner::Coverage& coverage);

private:
    enum class DirectoryDecision { allowed, refused, unreadable };
    DirectoryDecision allowedDirectory(const std::string& directory);
    // Every folder from `firstDirectory` up to the walk limit passes the directory check;
    // `refusedByPolicy` tells whether a refusal was a rule's, not an unreadable folder's.
    bool directoriesAllowed(const std::string& firstDirectory, bool* refusedByPolicy = nullptr);
    // The content policy's path rule, its folder part decided once per folder.
    bool allowedPath(const std::string& url);
    // `directory` with every link in it resolved, once per folder.
    const std::string& resolvedDirectory(const std::string& directory, const MacRoot& mac);

    Parameters parameters_;
    std::string root_;
    std::string home_;
    std::string walkLimit_;
    std::vector<std::string> excludedSubtrees_;
    std::unordered_map<std::string, bool> folderPathAllowed_;
    std::map<std::string, DirectoryDecision> decisions_;
    std::map<std::string, std::string> resolvedDirectories_;
    std::set<std::string> unreadable_;
    std::set<std::string> seen_;
    std::vector<std::string> accepted_;
};

}  // namespace corvane
