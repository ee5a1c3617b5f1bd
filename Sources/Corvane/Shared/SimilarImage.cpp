/*
 * Derives the values shown and acted on for a group of similar images: one image's dimension text,
 * the group's id, the image to keep, the others to remove and the bytes those free.
 * recommendedKeeper is the root of the chain: suggestedRemovals filters the group against the
 * keeper's path and reclaimable sums over suggestedRemovals, so any change to the keeper rule also
 * changes both.
 */
#include "Corvane/Shared/SimilarImage.h"

#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

// int × int always fits 64 bits, so no pixel sizes can overflow the area.
std::int64_t pixelArea(const SimilarImage& image) noexcept {
    return static_cast<std::int64_t>(image.pixelWidth.value_or(0)) * image.pixelHeight.value_or(0);
}

}  // namespace

std::optional<std::string> SimilarImage::dimensions() const {
    if (!pixelWidth || !pixelHeight) return std::nullopt;
    return std::to_string(*pixelWidth) + " \u00D7 " + std::to_string(*pixelHeight) + " px";
}

std::string SimilarImageGroup::id() const {
    if (images.empty()) return {};
    // Only the path is kept by pointer, so the winning string is copied once, at the return.
    const std::string* smallest = &images.front().path;
    for (const auto& image : images) {
        if (image.path < *smallest) smallest = &image.path;
    }
    return *smallest;
}

std::optional<SimilarImage> SimilarImageGroup::recommendedKeeper() const {
    if (images.empty()) return std::nullopt;
    const SimilarImage* best = &images.front();
    for (const auto& candidate : images) {
        const auto candidateArea = pixelArea(candidate);
        const auto bestArea = pixelArea(*best);
        // Area decides first: 100×50 at 5 MB (area 5000) loses to 80×80 at 2 MB (area 6400). The
        // strict comparisons keep the earlier image on a full tie.
        if (candidateArea > bestArea || (candidateArea == bestArea && candidate.size > best->size)) best = &candidate;
    }
    return *best;
}

std::vector<SimilarImage> SimilarImageGroup::suggestedRemovals() const {
    const auto keeper = recommendedKeeper();
    if (!keeper) return {};
    std::vector<SimilarImage> removals;
    for (const auto& image : images) {
        // The test is by path, not by element, so any image sharing the keeper's path is also left
        // out.
        if (image.path != keeper->path) removals.push_back(image);
    }
    return removals;
}

std::int64_t SimilarImageGroup::reclaimable() const {
    return saturatingSum(suggestedRemovals(), [](const SimilarImage& image) { return image.size; });
}

}  // namespace corvane
