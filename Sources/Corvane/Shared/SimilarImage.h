#pragma once
// Images with a perceptual fingerprint and groups of visually similar ones, with the rule that
// picks the image to keep. Plain values made by the similar-images scan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

struct SimilarImage {
    std::string path;  // identity
    std::int64_t size = 0;
    std::uint64_t hash = 0;  // the perceptual fingerprint
    std::optional<Date> createdAt;
    std::optional<Date> modifiedAt;
    std::optional<int> pixelWidth;
    std::optional<int> pixelHeight;
    std::optional<RemovalAnchor> anchor;  // where the scan found it; none: never moved

    const std::string& id() const noexcept { return path; }
    // "<width> × <height> px" in plain digits when both sizes are known; nullopt otherwise.
    std::optional<std::string> dimensions() const;

    bool operator==(const SimilarImage&) const = default;
};

// No equality of its own.
struct SimilarImageGroup {
    std::uint64_t representativeHash = 0;
    std::vector<SimilarImage> images;

    // The smallest image path in plain string order; "" for an empty group.
    std::string id() const;
    // The largest pixel area (an unknown side counts as 0), then the larger file; the earlier
    // image wins a full tie. nullopt for an empty group.
    std::optional<SimilarImage> recommendedKeeper() const;
    // Every image whose path differs from the keeper's, in group order; empty without keeper.
    std::vector<SimilarImage> suggestedRemovals() const;
    // Sum of the sizes of suggestedRemovals(), saturating.
    std::int64_t reclaimable() const;
};

}  // namespace corvane
