/*
 * Picks which file of a duplicate group to keep and lists the others for removal. The keeper is
 * the file with the earliest creation date, or failing that the earliest modification date, with
 * ties broken by the smaller path. suggestedRemovals then returns every file whose path differs
 * from the keeper's.
 */
#include "Corvane/Shared/DuplicateGroup.h"

#include <algorithm>

namespace corvane {

namespace {

Date keeperDate(const LargeFileItem& file) noexcept {
    if (file.createdAt) return *file.createdAt;
    if (file.modifiedAt) return *file.modifiedAt;
    return Date::max();  // the distant future: an undated file loses to any dated one
}

}  // namespace

bool DuplicateGroup::isImageExtension(std::string_view lowercaseExtension) noexcept {
    // The match is exact, so the caller must pass the extension already lowercased.
    return std::find(imageExtensions.begin(), imageExtensions.end(), lowercaseExtension) != imageExtensions.end();
}

std::optional<LargeFileItem> DuplicateGroup::recommendedKeeper() const {
    if (files.empty()) return std::nullopt;
    const LargeFileItem* best = &files.front();
    for (const auto& candidate : files) {
        const Date candidateDate = keeperDate(candidate);
        const Date bestDate = keeperDate(*best);
        // A tie on date goes to the smaller path: among files "b" and "a", both dated 10, "a" is
        // kept. The strict comparisons keep the earlier entry when both date and path are equal.
        if (candidateDate < bestDate ||
            (candidateDate == bestDate && candidate.path != best->path && candidate.path < best->path)) {
            best = &candidate;
        }
    }
    return *best;
}

std::vector<LargeFileItem> DuplicateGroup::suggestedRemovals() const {
    const auto keeper = recommendedKeeper();
    if (!keeper) return {};
    std::vector<LargeFileItem> removals;
    for (const auto& file : files) {
        // The comparison is by path, so every entry sharing the keeper's path is left out, not
        // just the keeper itself.
        if (file.path != keeper->path) removals.push_back(file);
    }
    return removals;
}

}  // namespace corvane
