#pragma once
// Records for the review boards' tests.

#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/Shared/SimilarImage.h"

namespace corvane::testing {

// A found picture; a size in pixels that is not given stays unknown.
inline SimilarImage reviewPicture(std::string path, std::int64_t size, std::optional<int> width = std::nullopt,
                                  std::optional<int> height = std::nullopt) {
    SimilarImage image;
    image.path = std::move(path);
    image.size = size;
    image.pixelWidth = width;
    image.pixelHeight = height;
    return image;
}

}  // namespace corvane::testing
