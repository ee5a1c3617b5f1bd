#include "CorvaneImageThumbnails/PictureFormat.h"

#include <algorithm>
#include <array>

namespace corvane::PictureFormats {

namespace {

bool formatStartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

std::uint32_t formatBigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Reads the unsigned integers of a TIFF file in its own byte order.
struct TIFFReader {
    std::string_view file;
    bool bigEndian = false;

    std::optional<std::uint32_t> read(std::size_t at, std::size_t width) const {
        if (at > file.size() || file.size() - at < width) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(file[at + (bigEndian ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
};

}  // namespace

PictureFormat of(std::string_view head) {
    if (formatStartsWith(head, "\xFF\xD8\xFF")) return PictureFormat::jpeg;
    if (formatStartsWith(head, "\x89PNG\r\n\x1A\n")) return PictureFormat::png;
    if (formatStartsWith(head, "GIF87a") || formatStartsWith(head, "GIF89a")) return PictureFormat::gif;
    if (head.size() >= 12 && formatStartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") return PictureFormat::webp;
    if (formatStartsWith(head, std::string_view("II*\0", 4)) || formatStartsWith(head, std::string_view("MM\0*", 4))) {
        return PictureFormat::tiff;
    }
    if (formatStartsWith(head, "icns")) return PictureFormat::icns;
    // A bitmap's file header, then the size of one of the information headers Windows and OS/2
    // write: "BM" alone starts plenty of text.
    if (formatStartsWith(head, "BM") && head.size() >= 18) {
        const std::uint32_t info = static_cast<unsigned char>(head[14]) | static_cast<unsigned char>(head[15]) << 8 |
                                   static_cast<unsigned char>(head[16]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(head[17])) << 24;
        constexpr std::array<std::uint32_t, 7> kInfoSizes{12, 40, 52, 56, 64, 108, 124};
        if (std::find(kInfoSizes.begin(), kInfoSizes.end(), info) != kInfoSizes.end()) return PictureFormat::bmp;
        return PictureFormat::unknown;
    }
    // XML in UTF-8 (or ASCII): a byte order mark, white space, then a tag.
    std::string_view text = head;
    if (formatStartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '<') return PictureFormat::svg;
    return PictureFormat::unknown;
}

bool tiffHasReadableCoding(std::string_view file) {
    TIFFReader tiff{file, formatStartsWith(file, std::string_view("MM\0*", 4))};
    if (!tiff.bigEndian && !formatStartsWith(file, std::string_view("II*\0", 4))) return false;
    const std::optional<std::uint32_t> directory = tiff.read(4, 4);
    if (!directory || *directory < 8) return false;
    const std::optional<std::uint32_t> count = tiff.read(*directory, 2);
    if (!count || *count == 0) return false;
    constexpr std::uint32_t kCompressionTag = 259;
    std::optional<std::uint32_t> compression;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t entry = static_cast<std::size_t>(*directory) + 2 + static_cast<std::size_t>(i) * 12;
        const std::optional<std::uint32_t> tag = tiff.read(entry, 2);
        if (!tag) return false;
        if (*tag != kCompressionTag) continue;
        if (compression) return false;  // twice: which one libtiff keeps is its own business
        const std::optional<std::uint32_t> type = tiff.read(entry + 2, 2);
        const std::optional<std::uint32_t> values = tiff.read(entry + 4, 4);
        if (!type || !values || *values != 1) return false;
        constexpr std::uint32_t kShort = 3;
        constexpr std::uint32_t kLong = 4;
        if (*type == kShort) {
            compression = tiff.read(entry + 8, 2);
        } else if (*type == kLong) {
            compression = tiff.read(entry + 8, 4);
        } else {
            return false;
        }
        if (!compression) return false;
    }
    // Without the tag a picture is stored uncompressed. 1 none, 5 LZW, 8 and 32946 Deflate,
    // 32773 PackBits, 2, 3 and 4 CCITT (libtiff's own fax decoder: scanned documents), 7 JPEG
    // (libjpeg, as for a JPEG file, bounded here by the picture's size and the worker's limits).
    // Old-style JPEG (6), JPEG 2000, WebP, JBIG, LZMA, Zstandard and the rest go to decoders of
    // their own and are not read.
    const std::uint32_t coding = compression.value_or(1);
    return coding == 1 || coding == 5 || coding == 8 || coding == 32946 || coding == 32773 || coding == 2 ||
           coding == 3 || coding == 4 || coding == 7;
}

std::optional<ICNSEntry> icnsPNGEntry(std::string_view file, int maximumPixelSize, ICNSEntry* largest) {
    if (!formatStartsWith(file, "icns") || file.size() < 8) return std::nullopt;
    const std::uint32_t declared = formatBigEndian32(file, 4);
    if (declared < 8 || declared > file.size()) return std::nullopt;
    const std::string_view icons = file.substr(0, declared);
    std::optional<ICNSEntry> chosen;
    std::optional<ICNSEntry> biggest;
    const auto side = [](const ICNSEntry& entry) { return std::max(entry.width, entry.height); };
    const auto wanted = static_cast<std::uint32_t>(std::max(1, maximumPixelSize));
    for (std::size_t at = 8; icons.size() - at >= 8;) {
        const std::uint32_t length = formatBigEndian32(icons, at + 4);
        if (length < 8 || length > icons.size() - at) return std::nullopt;
        const std::string_view data = icons.substr(at + 8, length - 8);
        // The signature and a whole IHDR chunk: width and height at 16 and 20.
        if (data.size() >= 33 && formatStartsWith(data, "\x89PNG\r\n\x1A\n") && data.substr(12, 4) == "IHDR") {
            const ICNSEntry entry{at + 8, length - 8, formatBigEndian32(data, 16), formatBigEndian32(data, 20)};
            if (entry.width > 0 && entry.height > 0) {
                if (!biggest || side(entry) > side(*biggest)) biggest = entry;
                if (side(entry) >= wanted && (!chosen || side(entry) < side(*chosen))) chosen = entry;
            }
        }
        at += length;
    }
    if (largest != nullptr && biggest) *largest = *biggest;
    return chosen ? chosen : biggest;
}

}  // namespace corvane::PictureFormats
