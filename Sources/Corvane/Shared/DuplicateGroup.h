#pragma once
// Large files and groups of files with identical content, with the rule that picks the copy to
// keep. Plain values made by the personal-files engines and published by the model.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

struct LargeFileItem {
    std::string path;  // identity
    std::int64_t size = 0;
    std::optional<Date> modifiedAt;
    std::optional<Date> createdAt;
    std::optional<Date> lastAccessedAt;
    std::optional<RemovalAnchor> anchor;  // where the scan found it; none: never moved

    const std::string& id() const noexcept { return path; }
    bool operator==(const LargeFileItem&) const = default;
};

// Files sharing one content signature. Identity: the signature. No equality of its own.
struct DuplicateGroup {
    std::string signature;
    std::vector<LargeFileItem> files;

    // Lower-case extensions that count as pictures (compared with a file's lower-cased extension).
    static constexpr std::array<std::string_view, 14> imageExtensions{
        "avif", "bmp", "gif", "heic", "heif", "icns", "jpeg", "jpg", "jxl", "png", "raw", "tif", "tiff", "webp"};
    static bool isImageExtension(std::string_view lowercaseExtension) noexcept;

    const std::string& id() const noexcept { return signature; }

    // The oldest file (creation date, else modification date; a file with neither counts as
    // dated in the distant future), ties broken by the smaller path, the first file winning a
    // full tie. nullopt for an empty group.
    std::optional<LargeFileItem> recommendedKeeper() const;
    // Every file whose path differs from the keeper's, in group order; empty without keeper.
    std::vector<LargeFileItem> suggestedRemovals() const;
};

}  // namespace corvane
