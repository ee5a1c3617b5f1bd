/*
 * Decides which paths the seed search found become candidates, keeping caches for the life of one
 * search. accept runs each path through the path rule (its folder part cached in
 * folderPathAllowed_), the status and size floor, the folder chain up to walkLimit_ (cached in
 * decisions_), the hidden, iCloud and image checks, then resolves its real path (cached in
 * resolvedDirectories_) and keeps it once in seen_ and accepted_. Folders that could not be read
 * collect in unreadable_, which coverageFailures turns into failures, so it belongs after the
 * batches are accepted.
 */
#include "Corvane/Files/PersonalCandidateSearch.h"

#include <algorithm>

#include "Corvane/Files/PersonalContentScanPolicy.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

// Both paths are standardized first, so the isWithin tests and the cache keys below compare one
// spelling.
PersonalCandidateSearch::PersonalCandidateSearch(Parameters parameters) : parameters_(std::move(parameters)) {
    root_ = PathUtilities::standardizedPath(parameters_.root);
    home_ = PathUtilities::standardizedPath(parameters_.home);
    walkLimit_ = PersonalPaths::isWithin(root_, home_) ? home_ : root_;
    excludedSubtrees_ = PersonalContentScanPolicy::excludedSubtrees(home_);
}

// A negative floor is clamped to 0 for find, which then admits every size; accept skips its own
// floor test for a negative value.
std::vector<std::string> PersonalCandidateSearch::findArguments() const {
    return PersonalContentScanPolicy::findArguments(
        std::max<std::int64_t>(parameters_.minimumSize, 0),
        parameters_.imagesOnly ? SimilarImageScanPolicy::excludedImageExtensions() : std::set<std::string>{});
}

std::vector<std::string> PersonalCandidateSearch::excludedSubtrees() const { return excludedSubtrees_; }

bool PersonalCandidateSearch::allowedPath(const std::string& url) {
    const std::string path = PersonalPaths::standardized(url);
    // The folder's part of the path rule is decided once per folder; the root, the home and
    // what lies above them take the whole rule.
    if (path.empty() || path.front() != '/' || !PersonalPaths::isWithin(path, root_) || path == root_ ||
        PersonalPaths::isWithin(home_, path)) {
        return PersonalContentScanPolicy::allowsPath(url, root_, home_);
    }
    const std::string folder = PathUtilities::deletingLastPathComponent(path);
    auto known = folderPathAllowed_.find(folder);
    if (known == folderPathAllowed_.end()) {
        // For /home/u/Docs/a.txt and /home/u/Docs/b.txt only one allowsPath call is made, for
        // /home/u/Docs; each file then meets only allowsChild with the excluded subtrees.
        known = folderPathAllowed_.emplace(folder, PersonalContentScanPolicy::allowsPath(folder, root_, home_)).first;
    }
    return PersonalContentScanPolicy::allowsChild(path, known->second, excludedSubtrees_);
}

PersonalCandidateSearch::DirectoryDecision PersonalCandidateSearch::allowedDirectory(const std::string& directory) {
    // Every outcome is cached, unreadable included, so a folder enters unreadable_ once, however
    // many files lie below it.
    const auto known = decisions_.find(directory);
    if (known != decisions_.end()) return known->second;
    // A status that was read but is a link, a file or a dataless folder keeps this refusal.
    DirectoryDecision decision = DirectoryDecision::refused;
    const auto status = LocalFileStatus::read(directory);
    if (!status) {
        unreadable_.insert(directory);
        decision = DirectoryDecision::unreadable;
    } else if (status->isDirectory && !status->isSymbolicLink && !status->isDataless) {
        const auto values = LocalFileStatus::resourceValues(directory, *status, parameters_.isCloudItem);
        const bool refused = values.isHidden || values.isCloudItem ||
                             PersonalContentScanPolicy::isManagedDirectory(values.contentType, values.isPackage);
        decision = refused ? DirectoryDecision::refused : DirectoryDecision::allowed;
    }
    decisions_.emplace(directory, decision);
    return decision;
}

bool PersonalCandidateSearch::directoriesAllowed(const std::string& firstDirectory, bool* refusedByPolicy) {
    std::string directory = firstDirectory;
    // With walk limit /home/u and first folder /home/u/A/B the checks go to /home/u/A/B, /home/u/A
    // and /home/u, then stop at the break; a first folder outside the limit checks nothing and
    // passes.
    while (PersonalPaths::isWithin(directory, walkLimit_)) {
        const DirectoryDecision decision = allowedDirectory(directory);
        if (decision != DirectoryDecision::allowed) {
            // Written only on a refusal, so the caller's initial value stands when every folder
            // passes.
            if (refusedByPolicy != nullptr) *refusedByPolicy = decision == DirectoryDecision::refused;
            return false;
        }
        if (directory == walkLimit_) break;
        directory = PathUtilities::deletingLastPathComponent(directory);
    }
    return true;
}

const std::string& PersonalCandidateSearch::resolvedDirectory(const std::string& directory, const MacRoot& mac) {
    // The returned reference points into a std::map, whose elements stay in place as later folders
    // are inserted.
    auto known = resolvedDirectories_.find(directory);
    if (known == resolvedDirectories_.end()) {
        known = resolvedDirectories_
                    .emplace(directory, PersonalPaths::standardized(PathUtilities::resolvingSymlinksInPath(directory, mac)))
                    .first;
    }
    return known->second;
}

void PersonalCandidateSearch::accept(const std::vector<std::string>& batch, std::stop_token stop) {
    // With no statuses given, each status is read here.
    accept(batch, {}, std::move(stop));
}

void PersonalCandidateSearch::accept(const std::vector<std::string>& batch,
                                     const std::vector<std::optional<LocalFileStatus::Status>>& statuses,
                                     std::stop_token stop) {
    // The Mac root is taken once per batch and used for every path in it.
    const MacRoot mac = MacRoot::current();
    for (std::size_t index = 0; index < batch.size(); ++index) {
        const std::string& url = batch[index];
        // A stop keeps what was accepted earlier in the batch and skips the rest.
        if (stop.stop_requested()) return;
        if (!allowedPath(url)) continue;
        const std::string path = PersonalPaths::standardized(url);
        const auto status = index < statuses.size() && statuses[index] ? statuses[index] : LocalFileStatus::read(path);
        const auto item = status ? LocalFileStatus::largeFileItem(path, *status) : std::nullopt;
        if (!item || (parameters_.minimumSize >= 0 && item->size < parameters_.minimumSize)) continue;
        // The folder chain comes after the cheaper path, status and size tests, and its decisions
        // are cached.
        if (!directoriesAllowed(PathUtilities::deletingLastPathComponent(path))) continue;

        const auto values = LocalFileStatus::resourceValues(path, *status, parameters_.isCloudItem);
        // The file's own dot name or hidden flag refuses it, as does an iCloud item.
        if (values.isHidden || values.isCloudItem) continue;
        if (parameters_.imagesOnly) {
            // Images-only refuses an excluded image extension and also any type that does not
            // conform to image.
            if (SimilarImageScanPolicy::excludedImageExtensions().count(PersonalPaths::lowercasedExtension(path)) !=
                    0 ||
                !values.contentType.conformsTo(UniformType::Conformance::image)) {
                continue;
            }
        }

        // The file itself is no link (its status said regular file), so its real path is its
        // folder's, resolved once per folder, and its name.
        std::string resolved = PersonalPaths::childPath(resolvedDirectory(PathUtilities::deletingLastPathComponent(path), mac),
                                                        PathUtilities::lastPathComponent(path));
        // Inside a Mac root nothing is reached outside it, also through a link on the way.
        if (!mac.isHost() && !PersonalPaths::isWithin(resolved, mac.folder())) continue;
        // Two spellings that resolve through links to one real path are accepted once, in
        // first-seen order.
        if (!seen_.insert(resolved).second) continue;
        accepted_.push_back(resolved);
        // The callback sees the stored path and the same status used for the checks.
        if (parameters_.onAccepted) parameters_.onAccepted(accepted_.back(), *status);
    }
}

std::vector<PersonalScanPlanner::Failure> PersonalCandidateSearch::coverageFailures(
    const PersonalScanPlanner::Coverage& coverage) {
    // The root's own check first: it may find an unreadable folder on the way to the limit.
    bool rootExcluded = false;
    // A failure the coverage already holds for the root stands alone; no excludedByPolicy is
    // added.
    const bool rootHasFailure = std::any_of(coverage.failures.begin(), coverage.failures.end(),
                                            [this](const auto& failure) { return failure.url == root_; });
    if (!rootHasFailure) {
        bool refusedByPolicy = false;
        // The folder chain is checked only when the path rule admits the root, and only a rule's
        // refusal excludes it, not an unreadable folder.
        rootExcluded = !PersonalContentScanPolicy::allowsPath(root_, root_, home_) ||
                       (!directoriesAllowed(root_, &refusedByPolicy) && refusedByPolicy);
    }
    std::vector<PersonalScanPlanner::Failure> failures;
    // unreadable_ is an ordered set, so these failures come sorted by path, each once.
    for (const auto& path : unreadable_)
        failures.push_back({path, PersonalScanPlanner::FailureReason::metadataUnavailable()});
    if (rootExcluded) failures.push_back({root_, PersonalScanPlanner::FailureReason::excludedByPolicy()});
    return failures;
}

}  // namespace corvane
