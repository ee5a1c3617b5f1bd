#pragma once
// The image decoder of the similar-image scan and of the review boards' previews (the one place
// where the engines' images meet Qt). Pictures come from the user's folders, Downloads included,
// so every decode is bounded:
// - JPEG goes to BoundedJPEGDecoder, bounded by the work libjpeg does as it does it (scans begun,
//   blocks visited, processor time, the caller's stop) and decoded at the smallest scale that
//   gives the size asked for;
// - other formats go to QtGUI's image readers: a picture declaring over kMaximumPixels is refused
//   from its header, and the reader's allocation limit refuses images whose pixels would need
//   more than kAllocationLimitMegabytes. Plain PNG decodes straight to the thumbnail's size;
//   other formats (interlaced PNG, TIFF, BMP, GIF …) decode in full before they are scaled. A
//   decode reads the file through a device that fails every read once the stop is requested.
// - SVG text needs Qt's fonts, which need a GUI application object: in a process without one,
//   an SVG that may hold text (or fonts, entities, or is compressed) is refused, not drawn.
//
// Stateless and thread-safe, and safe in any process: it needs no Qt application object. The
// image plug-ins are loaded once, by the first call, under a lock, and each decode makes its
// Qt objects on its own thread and destroys them there (see the .cpp).

#include <cstdint>
#include <stop_token>

#include <QImage>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane {

class QtImageThumbnailReader final : public ImageThumbnailReader {
public:
    // About 25 megapixels at 4 bytes each.
    static constexpr int kAllocationLimitMegabytes = 96;
    // Cameras make at most about 150 megapixels; a stitched panorama beyond this is refused.
    static constexpr std::int64_t kMaximumPixels = 250'000'000;

    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override;
    Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop) const override;

    // The same decode as a QImage in sRGB (premultiplied ARGB32, ready to become a pixmap), with
    // the full image's stored pixel size in `storedSize` and the reason of a refusal in
    // `refusal` when given; a null image when the file cannot be decoded within the limits or
    // `stop` came first.
    static QImage image(int descriptor, int maximumPixelSize, QSize* storedSize = nullptr, std::stop_token stop = {},
                        ImageRefusal* refusal = nullptr);
};

}  // namespace corvane
