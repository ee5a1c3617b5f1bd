#pragma once
// The image decoder of the similar-image scan and of the review boards' previews, on QtGui's
// image readers (the one place where the engines' images meet Qt). Pictures come from the user's
// folders, Downloads included, so each decode is bounded before it starts, from the size the
// header declares: a picture over kMaximumPixels (well above any camera's), or a JPEG declaring
// more pixels than its bytes could carry, is refused in the time it takes to read its header (a
// JPEG's decode time grows with its declared pixels even at 1/8 scale and over no data); and
// the reader's allocation limit refuses images whose pixels would need more than
// kAllocationLimitMegabytes. A progressive or multi-scan JPEG is decoded only when the whole-image
// coefficient buffer its decoder keeps and its scans' work (JPEGFrameHeader) are within their
// limits, so that such a decode ends in well under a second: a 195 KB file declaring 15,800 x
// 15,800 grey pixels would take half a gigabyte and half a minute, and one of 2000 x 2000
// pixels in 20,000 empty scans twenty seconds, whatever the thumbnail's size. JPEG and plain PNG
// decode straight to the thumbnail's size; other formats (interlaced PNG, TIFF, BMP, GIF …)
// decode in full before they are scaled.
//
// A decode reads the file through a device that fails every read once the caller's stop token
// is requested: the decoder then ends as at a cut-short file, and the result is dropped.
//
// Stateless and thread-safe, and safe in any process: it needs no Qt application object. The
// image plug-ins are loaded once, by the first call, under a lock, and each decode makes its
// Qt objects on its own thread and destroys them there (see the .cpp).

#include <cstdint>

#include <QImage>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane {

class QtImageThumbnailReader final : public ImageThumbnailReader {
public:
    // About 25 megapixels at 4 bytes each.
    static constexpr int kAllocationLimitMegabytes = 96;
    // Cameras make at most about 150 megapixels; a stitched panorama beyond this is refused.
    static constexpr std::int64_t kMaximumPixels = 250'000'000;
    // A JPEG above kDenseJPEGPixels declaring more pixels per byte of file than this is refused:
    // even a picture of one colour needs a few bits per 8 x 8 block (at most about 256 pixels a
    // byte), so this leaves a wide margin for real pictures.
    static constexpr std::int64_t kDenseJPEGPixels = 16'000'000;
    static constexpr std::int64_t kMaximumJPEGPixelsPerByte = 2048;
    // The most a multi-scan JPEG's coefficient buffer may take. Its decoder clears and fills all
    // of it before its first output row, which takes about half a second for 32 MiB on a busy
    // machine (16.7 megapixels of grey, 11 of colour), and six run at once.
    static constexpr std::uint64_t kCoefficientLimitBytes = std::uint64_t{32} << 20;
    // The most blocks a multi-scan JPEG's scans may cover in all (each scan's blocks, summed):
    // 24 passes over the largest buffer allowed, four times the scans of an ordinary
    // progressive picture. An empty scan costs its decoder some 15 ns a block.
    static constexpr std::uint64_t kMaximumScanBlocks = 24 * (kCoefficientLimitBytes / 128);

    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override;
    bool refusesDeclaredSize(int descriptor) const override;

    // The same decode as a QImage in sRGB (premultiplied ARGB32, ready to become a pixmap), with
    // the full image's stored pixel size in `storedSize` when given; a null image when the file
    // cannot be decoded within the limits.
    static QImage image(int descriptor, int maximumPixelSize, QSize* storedSize = nullptr);
};

}  // namespace corvane
