#pragma once
// Image decoding for thumbnails, behind an interface so the engines stay free of Qt: the
// application decodes every picture from outside in the picture worker (PictureWorkerReader,
// Files/PictureWorker.h), whose decoder (CorvaneImageThumbnails/QtImageThumbnailReader) decodes
// with QtGui's image readers; tests inject fakes. Header only, so the worker's decoder links
// nothing of the engines.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

// Why a picture was not decoded, when the reason is one the user should see: the scan then
// counts it as found but not covered, and says so.
enum class ImageRefusal {
    none,               // decoded, stopped, or no picture the reader knows (skipped without a trace)
    tooLarge,           // more pixels, or more memory to decode, than the reader allows
    tooCostly,          // the decoder's work on it went beyond the reader's budget
    unsupportedCoding,  // a picture of a known kind stored in a coding the reader does not decode
    damaged,            // a picture of a known kind that could not be read: cut short or malformed
    failed,             // the decoder failed on it: its process crashed, hung or answered nonsense
    // No decoder can run on this system (its worker cannot set its limits or confinement here):
    // nothing of the picture's own; no picture can be read, so a search says it was not run.
    noDecoder,
};

// A decoded thumbnail in sRGB, orientation applied.
struct ImageThumbnail {
    int width = 0;
    int height = 0;
    // width x height pixels, row by row without padding, each 0xAARRGGBB (alpha not premultiplied).
    std::vector<std::uint32_t> pixels;
    // The full image's pixel size as stored in the file (before its orientation is applied).
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
};

class ImageThumbnailReader {
public:
    virtual ~ImageThumbnailReader() = default;

    // The picture in the open regular file `descriptor` (read from its start, not closed),
    // decoded at most `maximumPixelSize` pixels on its longer side (never enlarged), with its
    // orientation applied; nullopt when it cannot be decoded within the reader's limits, or when
    // `stop` is requested before the decode ends (it is then abandoned soon, whatever the
    // picture). Called from several threads at once.
    virtual std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize,
                                                    std::stop_token stop) const = 0;

    // The same decode, with the reason when the picture was refused (ImageRefusal::none when it
    // was decoded, stopped, or is no picture the reader knows). Called from several threads.
    struct Decoding {
        std::optional<ImageThumbnail> thumbnail;
        ImageRefusal refusal = ImageRefusal::none;
    };
    virtual Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop) const {
        return {thumbnail(descriptor, maximumPixelSize, std::move(stop)), ImageRefusal::none};
    }
};

}  // namespace corvane
