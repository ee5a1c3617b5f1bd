#pragma once
// The one decoder of pictures from outside: the similar-image scan, the review boards' previews
// and the applications' icons. Pictures come from the user's folders, Downloads included, and
// from other applications' bundles, so every decode is bounded by its own work and opens nothing:
// it reads the descriptor it is given (a regular file) and nothing else.
//
// The format is decided from the file's first bytes, never its name, before any decoder sees it
// (PictureFormat), and each format goes to one decoder, named explicitly, with Qt's guessing off:
// - JPEG to BoundedJPEGDecoder, bounded by the work libjpeg does as it does it (scans begun,
//   blocks visited, processor time, the stop), at the smallest scale that gives the size asked;
// - PNG, GIF (its first frame, drawn on its screen) and BMP to Qt's readers, reading the file through a device that
//   fails a read once the stop comes or the decode's processor time is spent; a plain PNG
//   decodes row by row straight to the thumbnail's size, the others in full: beyond
//   kMaximumFullDecodePixels, or kMaximumFullDecodeBytes in the format the reader decodes to,
//   they are refused from their header;
// - WebP to Qt's reader, which decodes the frame in one libwebp call no stop reaches: refused
//   above kMaximumWebPPixels, so that call ends;
// - TIFF to Qt's reader from the bytes read once (so the directory checked is the one decoded),
//   and only in the codings libtiff decodes itself or with libjpeg (none, LZW, Deflate,
//   PackBits, CCITT fax, JPEG): it would hand others to JPEG 2000, WebP, JBIG or old-style JPEG
//   decoders of their own;
// - ICNS: its largest fitting PNG entry, taken out and decoded as PNG (Qt's ICNS reader hands an
//   entry it does not know to every reader it has, SVG's included); others are passed over;
// - SVG: rebuilt by SVGSanitiser with no reference outside the document, then drawn from those
//   bytes by BoundedSVGRenderer under a budget of the drawing's work. Text needs Qt's fonts,
//   which need a GUI application object: without one, an SVG with text is refused (the picture
//   worker makes one, and opens the faces text is drawn in before it is confined).
// Anything else (ICO, TGA, XPM, XBM, PBM, WBMP, MNG, SVGZ, JPEG 2000, text) is no picture here.
//
// The decoders' bounds are the fast road; the picture worker's process limits (its memory and
// processor time) are the last line, and the limits here are set to fit inside them. Whatever the
// decoder gives is scaled, converted to sRGB and to the format asked for on the decoding thread,
// under the same budget: Qt would do that work on its shared thread pool, where no stop reaches.
//
// Stateless and thread-safe, and safe in any process: it needs no Qt application object. The
// image plug-ins are loaded once, by the first call, under a lock, and each decode makes its
// Qt objects on its own thread and destroys them there (see the .cpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include <QImage>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane {

class QtImageThumbnailReader final : public ImageThumbnailReader {
public:
    // Set once, for the process, as Qt's allocation limit: above what any decode below may hold.
    static constexpr int kAllocationLimitMegabytes = 192;
    // Qt's allocation limit for the process instead of kAllocationLimitMegabytes; 0 for none, where
    // the process's own memory limit is the bound (the picture worker: an allocation that fails
    // there is seen, and the picture refused as too large, where Qt's refusal gives no reason).
    // Before the first decode.
    static void setQtAllocationLimit(int megabytes);
    // A picture decoded in full: an A3 page at 600 dpi (70 megapixels) in any format, and up to
    // 160 MB decoded (a 600-dpi A4 page of 34.8 megapixels in ARGB32 takes 139 MB). Above
    // kLargeDecodeBytes, one such decode at a time in the process; the others wait their turn.
    static constexpr std::int64_t kMaximumFullDecodePixels = 72'000'000;
    static constexpr std::int64_t kMaximumFullDecodeBytes = std::int64_t{160} << 20;
    static constexpr std::int64_t kLargeDecodeBytes = std::int64_t{40} << 20;
    static constexpr int kLargeDecodeSlots = 1;
    // Cameras make at most about 150 megapixels; a stitched panorama beyond this is refused.
    static constexpr std::int64_t kMaximumPixels = 250'000'000;
    // A 4096 x 4096 WebP decodes in about half a second, lossless and busy, in one call.
    static constexpr std::int64_t kMaximumWebPPixels = 4096 * 4096;
    // Files read whole before decoding (TIFF, WebP), and icon files. Above kLargeReadBytes, at
    // most kLargeReadSlots such files are held at once in the process; the others wait their turn
    // (or the stop), so six of the scan's decodes never hold six of them.
    static constexpr std::int64_t kMaximumReadBytes = std::int64_t{96} << 20;
    static constexpr std::int64_t kMaximumIconBytes = std::int64_t{16} << 20;
    static constexpr std::int64_t kLargeReadBytes = std::int64_t{16} << 20;
    static constexpr int kLargeReadSlots = 2;
    // The processor time of a drawing, as JPEG's budget has.
    static constexpr std::chrono::milliseconds kProcessorTime{1500};
    // The processor time of a decode on Qt's readers, whose work is often one library call no
    // stop reaches (a WebP frame, a TIFF strip, a 16-bit PNG's rows): within the pixel limits
    // above its time is bounded, and the worker's limit is the last line. Processor time itself
    // grows on a busy machine (processors shared with their siblings, caches, lower clocks): the
    // heaviest photos within those limits (a 21 MP 16-bit PNG: 2-3.6 s quiet, up to 8.2 s at a
    // load of 20 on 8 processors) are held twice over, so no real picture is too costly on a
    // busy machine, while a decode that never ends is still ended.
    static constexpr std::chrono::milliseconds kReaderProcessorTime{16000};

    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override;
    Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop) const override;

    // The same decode as a QImage in sRGB (premultiplied ARGB32, ready to become a pixmap), with
    // the full image's stored pixel size in `storedSize` and the reason of a refusal in
    // `refusal` when given; a null image when the file cannot be decoded within the limits or
    // `stop` came first. Application icons (ICNS, PNG or any other of the formats above) come
    // through here too.
    static QImage image(int descriptor, int maximumPixelSize, QSize* storedSize = nullptr, std::stop_token stop = {},
                        ImageRefusal* refusal = nullptr);

    // `image` reduced to `target` (no side larger than the image's) on the calling thread, each
    // pixel the mean of the area it covers, in premultiplied ARGB32 with the image's colour
    // space; `mayGoOn` is asked every 65,536 source pixels. Null when it said no.
    static QImage reduced(const QImage& image, const QSize& target, const std::function<bool()>& mayGoOn = {});
    // `image` in `format` (and in sRGB when `toSRGB` and it has another colour space), converted on
    // the calling thread in bands; null when `mayGoOn` said no between bands.
    static QImage converted(const QImage& image, QImage::Format format, bool toSRGB,
                            const std::function<bool()>& mayGoOn = {});
};

}  // namespace corvane
