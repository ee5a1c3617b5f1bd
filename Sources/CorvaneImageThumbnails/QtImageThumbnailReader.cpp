#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIODevice>
#include <QImageReader>
#include <QTransform>

#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"
#include "CorvaneImageThumbnails/BoundedSVGRenderer.h"
#include "CorvaneImageThumbnails/PictureFormat.h"
#include "CorvaneImageThumbnails/SVGSanitiser.h"

namespace corvane {

namespace {

// Without a Qt application object, the image plug-ins' loader and the plug-ins themselves are
// made by whichever thread first asks for them and belong to it; made by an engine thread that
// then ends, they outlive their thread and were torn down at exit over its remains. They are
// made once here, under a lock, by a thread of the reader's own that stays parked until the
// process ends; every decode then only makes short-lived objects on its own thread. Qt's
// allocation limit is one for the process: it is set here, once, and nowhere else.
void loadImagePlugins() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        QImageReader::setAllocationLimit(QtImageThumbnailReader::kAllocationLimitMegabytes);
        std::promise<void> ready;
        auto done = ready.get_future();
        std::thread([&ready] {
            // Probing an empty device by content asks every image plug-in, which loads them all.
            QBuffer empty;
            empty.open(QIODevice::ReadOnly);
            QImageReader probe(&empty);
            probe.setDecideFormatFromContent(true);
            (void)probe.canRead();
            (void)QImageReader::supportedImageFormats();
            ready.set_value();
            for (;;) ::pause();
        }).detach();
        done.wait();
    });
}

// The processor time the calling thread has used.
std::chrono::nanoseconds readerThreadProcessorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// One decode's budget: the caller's stop and the thread's processor time since it began.
struct PictureBudget {
    std::stop_token stop;
    std::chrono::nanoseconds startedAt = readerThreadProcessorTime();
    bool stopped = false;
    bool spent = false;

    // Whether the decode may go on; once not, it never may again.
    bool allows() {
        if (stopped || spent) return false;
        if (stop.stop_requested()) {
            stopped = true;
        } else if (readerThreadProcessorTime() - startedAt > QtImageThumbnailReader::kProcessorTime) {
            spent = true;
        }
        return !stopped && !spent;
    }
    std::chrono::nanoseconds left() const {
        return QtImageThumbnailReader::kProcessorTime - (readerThreadProcessorTime() - startedAt);
    }
};

// A file for Qt's image readers: the open descriptor read with pread (not owned), or bytes read
// before. Every read first asks the budget, so a reader in the middle of a picture ends as at a
// cut-short file once the stop comes or the processor time is spent.
class BudgetedPictureFile final : public QIODevice {
public:
    BudgetedPictureFile(int descriptor, qint64 size, PictureBudget& budget)
        : descriptor_(descriptor), size_(size), budget_(budget) {}
    BudgetedPictureFile(std::string_view bytes, PictureBudget& budget)
        : bytes_(bytes), size_(static_cast<qint64>(bytes.size())), budget_(budget) {}

    bool openForReading() {
        // Unbuffered, as QBuffer: every read comes here, so the budget is asked at the next one.
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return kept_.empty() ? size_ : keptSize_; }

    // Leaves a PNG's text chunks (tEXt, zTXt, iTXt) out of what the reader sees. Qt's PNG reader
    // turns each into a string and joins them all once libpng has read them, with no read of the
    // file in between to ask the budget, and a zTXt inflates a thousandfold. Only the chunks'
    // headers are read here, each read counted against the budget; false when the budget ended
    // the walk or the file could not be read. Before openForReading().
    bool leaveOutPNGTexts() {
        constexpr qint64 kSignature = 8;
        constexpr qint64 kHeader = 8;  // length and type; the data and a CRC of 4 bytes follow
        kept_.clear();
        qint64 keptFrom = 0;
        qint64 at = kSignature;
        for (std::uint64_t chunks = 1; at + kHeader <= size_; ++chunks) {
            if (chunks % 1024 == 0 && !budget_.allows()) return false;
            unsigned char header[kHeader] = {};
            if (rawRead(reinterpret_cast<char*>(header), kHeader, at) != kHeader) return false;
            const qint64 length = qint64{header[0]} << 24 | qint64{header[1]} << 16 | qint64{header[2]} << 8 | header[3];
            const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
            const qint64 end = std::min(size_, at + kHeader + length + 4);
            if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
                if (at > keptFrom) kept_.push_back({keptFrom, at - keptFrom});
                keptFrom = end;
            }
            if (type == "IEND") break;
            at = end;
        }
        if (size_ > keptFrom) kept_.push_back({keptFrom, size_ - keptFrom});
        if (kept_.empty()) kept_.push_back({0, 0});
        keptSize_ = 0;
        for (const Piece& piece : kept_) keptSize_ += piece.length;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maximum) override {
        if (!budget_.allows()) {
            setErrorString(QStringLiteral("stopped"));
            return -1;
        }
        const qint64 at = pos();
        if (at >= size() || maximum <= 0) return 0;
        const qint64 wanted = std::min(maximum, size() - at);
        if (kept_.empty()) return rawRead(data, wanted, at);
        // The kept pieces, one after the other.
        qint64 done = 0;
        qint64 pieceStart = 0;
        for (const Piece& piece : kept_) {
            if (done == wanted) break;
            const qint64 from = at + done;
            if (from < pieceStart + piece.length) {
                const qint64 within = from - pieceStart;
                const qint64 length = std::min(wanted - done, piece.length - within);
                const qint64 n = rawRead(data + done, length, piece.offset + within);
                if (n < 0) return done > 0 ? done : -1;
                done += n;
                if (n < length) break;
            }
            pieceStart += piece.length;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Piece {
        qint64 offset;  // in the file
        qint64 length;
    };

    // Up to `wanted` bytes of the file at `at`: the count read, or -1.
    qint64 rawRead(char* data, qint64 wanted, qint64 at) const {
        wanted = std::min(wanted, size_ - at);
        if (wanted <= 0) return 0;
        if (descriptor_ < 0) {
            std::memcpy(data, bytes_.data() + at, static_cast<std::size_t>(wanted));
            return wanted;
        }
        for (;;) {
            const ssize_t n = ::pread(descriptor_, data, static_cast<std::size_t>(wanted), at);
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? -1 : n;
        }
    }

    int descriptor_ = -1;
    std::string_view bytes_;
    qint64 size_ = 0;
    PictureBudget& budget_;
    std::vector<Piece> kept_;  // empty: the whole file
    qint64 keptSize_ = 0;
};

std::counting_semaphore<QtImageThumbnailReader::kLargeReadSlots>& largeReads() {
    static std::counting_semaphore<QtImageThumbnailReader::kLargeReadSlots> reads{
        QtImageThumbnailReader::kLargeReadSlots};
    return reads;
}

// One of the slots of large whole-file decodes for a file of `size` bytes, held until the end of
// the decode; none needed for a smaller one. `held` is false when the stop came while waiting.
class LargeReadSlot {
public:
    LargeReadSlot(std::int64_t size, const std::stop_token& stop) {
        if (size <= QtImageThumbnailReader::kLargeReadBytes) return;
        while (!largeReads().try_acquire_for(std::chrono::milliseconds(20))) {
            if (stop.stop_requested()) {
                held_ = false;
                return;
            }
        }
        owned_ = true;
    }
    ~LargeReadSlot() {
        if (owned_) largeReads().release();
    }
    LargeReadSlot(const LargeReadSlot&) = delete;
    LargeReadSlot& operator=(const LargeReadSlot&) = delete;
    bool held() const { return held_; }

private:
    bool owned_ = false;
    bool held_ = true;
};

// The whole file, read in pieces that each ask the budget; nullopt when it changed size, could
// not be read or the budget ended first.
std::optional<std::string> wholePicture(int descriptor, std::int64_t size, PictureBudget& budget) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    while (done < bytes.size()) {
        if (!budget.allows()) return std::nullopt;
        const std::size_t wanted = std::min(kPiece, bytes.size() - done);
        const ssize_t n = ::pread(descriptor, bytes.data() + done, wanted, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// `full` scaled to at most `maximum` on its longer side, aspect kept, never enlarged.
QSize boundedThumbnailSize(const QSize& full, int maximum) {
    const int longer = std::max(full.width(), full.height());
    if (longer <= maximum) return full;
    const double factor = static_cast<double>(maximum) / longer;
    return {std::max(1, static_cast<int>(full.width() * factor + 0.5)),
            std::max(1, static_cast<int>(full.height() * factor + 0.5))};
}

// `image` turned as EXIF `orientation` says to show it.
QImage oriented(QImage image, int orientation) {
    switch (orientation) {
        case 2: return image.mirrored(true, false);
        case 3: return image.mirrored(true, true);
        case 4: return image.mirrored(false, true);
        case 5: return image.mirrored(false, true).transformed(QTransform().rotate(90));
        case 6: return image.transformed(QTransform().rotate(90));
        case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90));
        case 8: return image.transformed(QTransform().rotate(270));
        default: return image;
    }
}

ImageRefusal refusalOf(JPEGDecodeEnd end) {
    switch (end) {
        case JPEGDecodeEnd::tooLarge: return ImageRefusal::tooLarge;
        case JPEGDecodeEnd::tooCostly: return ImageRefusal::tooCostly;
        default: return ImageRefusal::none;
    }
}

// A JPEG through the bounded decoder, oriented and in its own colour space.
QImage decodedJPEG(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop, ImageRefusal* refusal) {
    JPEGDecoded decoded = BoundedJPEGDecoder::decode(descriptor, maximumPixelSize, std::move(stop));
    if (refusal != nullptr) *refusal = refusalOf(decoded.end);
    if (decoded.end != JPEGDecodeEnd::decoded) return {};
    QImage image(decoded.width, decoded.height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < decoded.height; ++y) {
        const std::uint32_t* row = decoded.pixels.data() + static_cast<std::size_t>(y) * decoded.width;
        std::copy(row, row + decoded.width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    }
    if (!decoded.iccProfile.empty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(decoded.iccProfile.data()), static_cast<qsizetype>(decoded.iccProfile.size())));
        if (space.isValid()) image.setColorSpace(space);
    }
    image = oriented(std::move(image), decoded.orientation);
    if (storedSize != nullptr) *storedSize = QSize(decoded.storedWidth, decoded.storedHeight);
    return image;
}

// Whether there is a Qt GUI application object: QtSvg draws text with Qt's fonts, which need one.
bool hasGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void refuse(ImageRefusal* refusal, ImageRefusal why) {
    if (refusal != nullptr) *refusal = why;
}

// The pixels a PNG may have: it decodes row by row to a smaller size unless it is interlaced
// (the last byte of its header chunk), when it decodes in full.
std::int64_t pngPixelLimit(std::string_view head) {
    constexpr std::size_t kInterlace = 28;
    const bool interlaced = head.size() > kInterlace && head[kInterlace] != 0;
    return interlaced ? QtImageThumbnailReader::kMaximumFullDecodePixels : QtImageThumbnailReader::kMaximumPixels;
}

// A picture through Qt's reader for exactly `format`, with guessing off, so no other reader ever
// sees the bytes. `full` receives the picture's size; null when it is refused or unreadable.
QImage decodedByQt(QIODevice& file, const char* format, int maximumPixelSize, std::int64_t pixelLimit, QSize& full,
                   PictureBudget& budget, ImageRefusal* refusal) {
    loadImagePlugins();
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    full = reader.size();
    if (!full.isValid() || full.width() < 1 || full.height() < 1) {
        if (budget.spent) refuse(refusal, ImageRefusal::tooCostly);
        return {};
    }
    if (std::int64_t{full.width()} * full.height() > pixelLimit) {
        refuse(refusal, ImageRefusal::tooLarge);
        return {};
    }
    // Before read(), so a reader that can decodes at a reduced scale instead of in full.
    reader.setScaledSize(boundedThumbnailSize(full, maximumPixelSize));
    QImage image;
    if (!reader.read(&image) || image.isNull() || !budget.allows()) {
        if (budget.spent) refuse(refusal, ImageRefusal::tooCostly);
        return {};
    }
    return image;
}

ImageRefusal refusalOf(SVGSanitising sanitising) {
    switch (sanitising) {
        case SVGSanitising::tooLarge: return ImageRefusal::tooLarge;
        case SVGSanitising::tooCostly: return ImageRefusal::tooCostly;
        default: return ImageRefusal::none;
    }
}

// An SVG file rebuilt without anything outside it, then drawn from those bytes alone.
QImage decodedSVG(std::string_view file, int maximumPixelSize, QSize& full, PictureBudget& budget,
                  ImageRefusal* refusal) {
    SanitisedSVG sanitised;
    const SVGSanitising sanitising = sanitiseSVG(file, sanitised);
    if (sanitising != SVGSanitising::done) {
        refuse(refusal, refusalOf(sanitising));
        return {};
    }
    // QtSvg lays text out with Qt's fonts, which a process without a GUI application lacks.
    if (sanitised.hasText && !hasGuiApplication()) return {};
    const std::chrono::nanoseconds left = budget.left();
    if (left <= std::chrono::nanoseconds::zero() || !budget.allows()) {
        if (budget.spent) refuse(refusal, ImageRefusal::tooCostly);
        return {};
    }
    SVGRenderBudget drawing;
    drawing.processorTime = left;
    drawing.stop = budget.stop;
    SVGRendered rendered = BoundedSVGRenderer::render(sanitised.document, maximumPixelSize, drawing);
    if (rendered.end == SVGRenderEnd::tooCostly) refuse(refusal, ImageRefusal::tooCostly);
    if (rendered.end != SVGRenderEnd::rendered) return {};
    full = rendered.nominal;
    return std::move(rendered.image);
}

// The decoded picture, orientation applied and converted to sRGB, in the reader's own format;
// a null image when it is refused, cannot be decoded, or `stop` came before the decode ended.
QImage decodedThumbnail(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop,
                        ImageRefusal* refusal) {
    refuse(refusal, ImageRefusal::none);
    if (descriptor < 0 || maximumPixelSize < 1) return {};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return {};
    const std::int64_t size = status.st_size;
    char headBytes[PictureFormats::kHeadBytes] = {};
    ssize_t got = -1;
    do {
        got = ::pread(descriptor, headBytes, sizeof headBytes, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return {};
    const std::string_view head(headBytes, static_cast<std::size_t>(got));

    PictureBudget budget{stop};
    QImage image;
    QSize full;
    const auto fromFile = [&](const char* format, std::int64_t pixelLimit) {
        BudgetedPictureFile file(descriptor, size, budget);
        if (std::string_view(format) == "png" && !file.leaveOutPNGTexts()) {
            if (budget.spent) refuse(refusal, ImageRefusal::tooCostly);
            return QImage();
        }
        if (!file.openForReading()) return QImage();
        return decodedByQt(file, format, maximumPixelSize, pixelLimit, full, budget, refusal);
    };
    // Read whole, when at most `limit` bytes (refused as too large beyond).
    const auto whole = [&](std::int64_t limit) -> std::optional<std::string> {
        if (size > limit) {
            refuse(refusal, ImageRefusal::tooLarge);
            return std::nullopt;
        }
        return wholePicture(descriptor, size, budget);
    };
    switch (PictureFormats::of(head)) {
        case PictureFormat::jpeg:
            image = decodedJPEG(descriptor, maximumPixelSize, &full, stop, refusal);
            break;
        case PictureFormat::png: image = fromFile("png", pngPixelLimit(head)); break;
        case PictureFormat::gif: image = fromFile("gif", QtImageThumbnailReader::kMaximumFullDecodePixels); break;
        case PictureFormat::bmp: image = fromFile("bmp", QtImageThumbnailReader::kMaximumFullDecodePixels); break;
        case PictureFormat::webp: {
            if (size > QtImageThumbnailReader::kMaximumReadBytes) {
                refuse(refusal, ImageRefusal::tooLarge);
                return {};
            }
            // Qt's reader holds the whole file.
            const LargeReadSlot slot(size, stop);
            if (slot.held()) image = fromFile("webp", QtImageThumbnailReader::kMaximumWebPPixels);
            break;
        }
        case PictureFormat::tiff: {
            const LargeReadSlot slot(size, stop);
            if (!slot.held()) break;
            const std::optional<std::string> bytes = whole(QtImageThumbnailReader::kMaximumReadBytes);
            if (!bytes || !PictureFormats::tiffHasPlainCoding(*bytes)) break;
            BudgetedPictureFile file(*bytes, budget);
            if (!file.openForReading()) break;
            image = decodedByQt(file, "tiff", maximumPixelSize, QtImageThumbnailReader::kMaximumFullDecodePixels, full,
                                budget, refusal);
            break;
        }
        case PictureFormat::icns: {
            const std::optional<std::string> bytes = whole(QtImageThumbnailReader::kMaximumIconBytes);
            if (!bytes) break;
            PictureFormats::ICNSEntry largest;
            const std::optional<PictureFormats::ICNSEntry> entry =
                PictureFormats::icnsPNGEntry(*bytes, maximumPixelSize, &largest);
            if (!entry) break;
            const std::string_view png = std::string_view(*bytes).substr(entry->offset, entry->length);
            BudgetedPictureFile file(png, budget);
            if (!file.leaveOutPNGTexts() || !file.openForReading()) break;
            image = decodedByQt(file, "png", maximumPixelSize, pngPixelLimit(png), full, budget, refusal);
            // The icon's own size is its largest picture's.
            if (!image.isNull()) full = QSize(static_cast<int>(largest.width), static_cast<int>(largest.height));
            break;
        }
        case PictureFormat::svg: {
            const std::optional<std::string> bytes = whole(static_cast<std::int64_t>(SVGSanitiserLimits{}.inputBytes));
            if (bytes) image = decodedSVG(*bytes, maximumPixelSize, full, budget, refusal);
            break;
        }
        case PictureFormat::unknown: break;
    }
    if (image.isNull() || stop.stop_requested()) return {};
    // Whatever the decoder gave, a bounded thumbnail.
    const QSize bounded = boundedThumbnailSize(image.size(), maximumPixelSize);
    if (bounded != image.size()) image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    if (storedSize != nullptr) *storedSize = full;
    return image;
}

}  // namespace

QImage QtImageThumbnailReader::image(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop,
                                    ImageRefusal* refusal) {
    QImage image = decodedThumbnail(descriptor, maximumPixelSize, storedSize, std::move(stop), refusal);
    if (!image.isNull()) image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

std::optional<ImageThumbnail> QtImageThumbnailReader::thumbnail(int descriptor, int maximumPixelSize,
                                                                std::stop_token stop) const {
    return decode(descriptor, maximumPixelSize, std::move(stop)).thumbnail;
}

ImageThumbnailReader::Decoding QtImageThumbnailReader::decode(int descriptor, int maximumPixelSize,
                                                              std::stop_token stop) const {
    Decoding decoding;
    QSize full;
    QImage image = decodedThumbnail(descriptor, maximumPixelSize, &full, std::move(stop), &decoding.refusal);
    if (image.isNull()) return decoding;
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull()) return decoding;

    ImageThumbnail thumbnail;
    thumbnail.width = image.width();
    thumbnail.height = image.height();
    thumbnail.pixelWidth = full.width();
    thumbnail.pixelHeight = full.height();
    thumbnail.pixels.resize(static_cast<std::size_t>(thumbnail.width) * static_cast<std::size_t>(thumbnail.height));
    for (int y = 0; y < thumbnail.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(row, row + thumbnail.width, thumbnail.pixels.begin() + static_cast<std::ptrdiff_t>(y) * thumbnail.width);
    }
    decoding.thumbnail = std::move(thumbnail);
    return decoding;
}

}  // namespace corvane
