#pragma once
// What a picture file holds, decided from its bytes alone (never its name) before any decoder
// sees it, and the checks of the two containers whose content, not their kind, decides what a
// decoder would do with them: a TIFF's compression (libtiff would hand old-style JPEG, WebP,
// JBIG or JPEG 2000 data to other codecs) and an ICNS file's entries (Qt's reader gives an entry it does not
// know to every image reader it has, SVG's included). Pure C++, no Qt; thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

enum class PictureFormat {
    unknown,  // none of the formats below: never given to a decoder
    jpeg,
    png,
    gif,
    bmp,
    webp,
    tiff,  // classic TIFF (not BigTIFF)
    icns,
    svg,  // XML text that starts with a tag: the SVG sanitiser decides whether it is SVG
};

namespace PictureFormats {

// Bytes enough to tell every format apart.
inline constexpr std::size_t kHeadBytes = 32;

// The format the first bytes of a file say (fewer than kHeadBytes when the file is shorter).
PictureFormat of(std::string_view head);

// Whether a whole TIFF file's first directory (the picture Qt's reader decodes) is stored
// uncompressed or with LZW, Deflate, PackBits, CCITT fax or JPEG: the codings libtiff decodes
// itself or with libjpeg. A directory that names its compression twice, or in a form libtiff
// might read otherwise, is not.
bool tiffHasReadableCoding(std::string_view file);

// One PNG picture of an ICNS file: where its bytes are and the size its header declares.
struct ICNSEntry {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The PNG entry of a whole ICNS file to decode for `maximumPixelSize`: the smallest one at least
// that large on its longer side, else the largest. Entries of other codings (JPEG 2000, the old
// run-length ones) are passed over; nullopt when none is PNG or the file is malformed. `largest`,
// when given, receives the largest PNG entry (the icon's own size).
std::optional<ICNSEntry> icnsPNGEntry(std::string_view file, int maximumPixelSize, ICNSEntry* largest = nullptr);

}  // namespace PictureFormats

}  // namespace corvane
