#pragma once
// The image decoder of the similar-image scan and of the review boards' previews, on QtGui's
// image readers (the one place where the engines' images meet Qt). Pictures come from the user's
// folders, Downloads included, so each decode is bounded: the reader's allocation limit refuses
// images whose pixels would need more than kAllocationLimitMegabytes. JPEG and plain PNG decode
// straight to the thumbnail's size; other formats (interlaced PNG, TIFF, BMP, GIF …) decode in
// full before they are scaled. Stateless and thread-safe.

#include <QImage>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane {

class QtImageThumbnailReader final : public ImageThumbnailReader {
public:
    // About 25 megapixels at 4 bytes each.
    static constexpr int kAllocationLimitMegabytes = 96;

    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize) const override;

    // The same decode as a QImage in sRGB (premultiplied ARGB32, ready to become a pixmap), with
    // the full image's stored pixel size in `storedSize` when given; a null image when the file
    // cannot be decoded within the limits.
    static QImage image(int descriptor, int maximumPixelSize, QSize* storedSize = nullptr);
};

}  // namespace corvane
