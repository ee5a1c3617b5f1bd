#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

#include <algorithm>
#include <atomic>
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
std::atomic<int> qtAllocationLimit{QtImageThumbnailReader::kAllocationLimitMegabytes};

void loadImagePlugins() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        QImageReader::setAllocationLimit(qtAllocationLimit.load());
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
    std::chrono::nanoseconds allowance = QtImageThumbnailReader::kProcessorTime;
    std::chrono::nanoseconds startedAt = readerThreadProcessorTime();
    bool stopped = false;
    bool spent = false;

    // Whether the decode may go on; once not, it never may again.
    bool allows() {
        if (stopped || spent) return false;
        if (stop.stop_requested()) {
            stopped = true;
        } else if (readerThreadProcessorTime() - startedAt > allowance) {
            spent = true;
        }
        return !stopped && !spent;
    }
    std::chrono::nanoseconds left() const {
        return allowance - (readerThreadProcessorTime() - startedAt);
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
    // Small reads (BMP's run-length decoder takes a byte or two at a time) come from a buffer and
    // ask the budget every kReadsPerCheck of them and at each refill; larger reads ask it each
    // time. Asking costs a system call: once per byte, a 2 MB run-length picture cost seconds.
    qint64 readData(char* data, qint64 maximum) override {
        const qint64 at = pos();
        if (maximum < kBufferBytes / 4) {
            if (++smallReads_ % kReadsPerCheck == 0 && !budget_.allows()) return ended();
            // Never a short read before the end: Qt's PNG reader reads a short count again into
            // the same place.
            const qint64 end = at + std::min(maximum, size() - at);
            if (at < bufferAt_ || end > bufferAt_ + static_cast<qint64>(buffer_.size())) {
                if (!budget_.allows()) return ended();
                buffer_.resize(kBufferBytes);
                const qint64 n = piecesRead(buffer_.data(), kBufferBytes, at);
                if (n <= 0) {
                    buffer_.clear();
                    return n;
                }
                buffer_.resize(static_cast<std::size_t>(n));
                bufferAt_ = at;
            }
            const qint64 offset = at - bufferAt_;
            const qint64 n = std::min(maximum, static_cast<qint64>(buffer_.size()) - offset);
            std::memcpy(data, buffer_.data() + offset, static_cast<std::size_t>(n));
            return n;
        }
        if (!budget_.allows()) return ended();
        return piecesRead(data, maximum, at);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kBufferBytes = 64 * 1024;
    static constexpr std::uint64_t kReadsPerCheck = 256;

    qint64 ended() {
        setErrorString(QStringLiteral("stopped"));
        return -1;
    }

    // Up to `maximum` bytes of what the reader sees (the kept pieces, one after the other) from
    // `at`: the count read, 0 at the end, or -1.
    qint64 piecesRead(char* data, qint64 maximum, qint64 at) const {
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
    std::vector<char> buffer_;  // what the reader sees from bufferAt_
    qint64 bufferAt_ = 0;
    std::uint64_t smallReads_ = 0;
};

std::counting_semaphore<QtImageThumbnailReader::kLargeReadSlots>& largeReads() {
    static std::counting_semaphore<QtImageThumbnailReader::kLargeReadSlots> reads{
        QtImageThumbnailReader::kLargeReadSlots};
    return reads;
}

std::counting_semaphore<QtImageThumbnailReader::kLargeDecodeSlots>& largeDecodes() {
    static std::counting_semaphore<QtImageThumbnailReader::kLargeDecodeSlots> decodes{
        QtImageThumbnailReader::kLargeDecodeSlots};
    return decodes;
}

// One slot of `semaphore` for a piece of work of `size` bytes, held until it ends; none
// needed at or below `threshold`. `held` is false when the stop came while waiting.
template <std::ptrdiff_t N>
class Slot {
public:
    Slot(std::counting_semaphore<N>& semaphore, std::int64_t size, std::int64_t threshold, const std::stop_token& stop)
        : semaphore_(semaphore) {
        if (size <= threshold) return;
        while (!semaphore_.try_acquire_for(std::chrono::milliseconds(20))) {
            if (stop.stop_requested()) {
                held_ = false;
                return;
            }
        }
        owned_ = true;
    }
    ~Slot() {
        if (owned_) semaphore_.release();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    bool held() const { return held_; }

private:
    std::counting_semaphore<N>& semaphore_;
    bool owned_ = false;
    bool held_ = true;
};

// A slot of the large whole-file reads, for a file of `size` bytes.
class LargeReadSlot : public Slot<QtImageThumbnailReader::kLargeReadSlots> {
public:
    LargeReadSlot(std::int64_t size, const std::stop_token& stop)
        : Slot(largeReads(), size, QtImageThumbnailReader::kLargeReadBytes, stop) {}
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

// Qt converts and smoothly scales an image of more than about 131,072 pixels on its shared
// thread pool, where neither the budget nor the stop reaches and no decode's processor time is
// counted. The work below is done on the decoding thread instead, in bands of rows small enough
// for Qt to convert where it is called, asking the budget between bands.
int rowsPerBand(int width) { return std::max(1, 65'535 / std::max(1, width)); }

// Rows [y, y + rows) of `image` as premultiplied ARGB32, converted on this thread.
QImage premultipliedBand(const QImage& image, int y, int rows) {
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32) {
        return image.copy(0, y, image.width(), rows);
    }
    return image.copy(0, y, image.width(), rows).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage QtImageThumbnailReader::reduced(const QImage& image, const QSize& target, const std::function<bool()>& mayGoOn) {
    const int sourceWidth = image.width();
    const int sourceHeight = image.height();
    const int width = target.width();
    const int height = target.height();
    if (image.isNull() || width < 1 || height < 1 || width > sourceWidth || height > sourceHeight) return {};
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    out.setColorSpace(image.colorSpace());
    // Each output pixel is the mean of the source area it covers. In units where a source column
    // is `width` wide and an output column `sourceWidth`, source column i overlaps output column
    // column[i] by share[i] and the next one by the rest; the same for rows.
    std::vector<int> column(static_cast<std::size_t>(sourceWidth));
    std::vector<std::int64_t> share(static_cast<std::size_t>(sourceWidth));
    for (int i = 0; i < sourceWidth; ++i) {
        const std::int64_t from = std::int64_t{i} * width;
        const auto x = static_cast<int>(from / sourceWidth);
        column[static_cast<std::size_t>(i)] = x;
        share[static_cast<std::size_t>(i)] = std::min<std::int64_t>(from + width, std::int64_t{x + 1} * sourceWidth) - from;
    }
    const double scale = 1.0 / (static_cast<double>(sourceWidth) * sourceHeight);
    std::vector<double> across(static_cast<std::size_t>(width) * 4);
    std::vector<double> current(across.size());
    std::vector<double> next(across.size());
    int row = 0;
    const auto flush = [&] {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int x = 0; x < width; ++x) {
            const double* sum = current.data() + static_cast<std::size_t>(x) * 4;
            const auto channel = [&](int c) { return std::clamp(static_cast<int>(sum[c] * scale + 0.5), 0, 255); };
            line[x] = qRgba(channel(0), channel(1), channel(2), channel(3));
        }
        ++row;
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0.0);
    };
    const int band = rowsPerBand(sourceWidth);
    for (int top = 0; top < sourceHeight; top += band) {
        if (mayGoOn && !mayGoOn()) return {};
        const int rows = std::min(band, sourceHeight - top);
        const QImage pixels = premultipliedBand(image, top, rows);
        if (pixels.isNull()) return {};
        for (int r = 0; r < rows; ++r) {
            std::fill(across.begin(), across.end(), 0.0);
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(r));
            const bool opaque = image.format() == QImage::Format_RGB32;
            for (int i = 0; i < sourceWidth; ++i) {
                const QRgb pixel = line[i];
                const double values[4] = {static_cast<double>(qRed(pixel)), static_cast<double>(qGreen(pixel)),
                                          static_cast<double>(qBlue(pixel)), opaque ? 255.0 : static_cast<double>(qAlpha(pixel))};
                const auto x = static_cast<std::size_t>(column[static_cast<std::size_t>(i)]);
                const auto first = static_cast<double>(share[static_cast<std::size_t>(i)]);
                const double rest = width - first;
                for (int c = 0; c < 4; ++c) across[x * 4 + static_cast<std::size_t>(c)] += values[c] * first;
                if (rest > 0) {
                    for (int c = 0; c < 4; ++c) across[(x + 1) * 4 + static_cast<std::size_t>(c)] += values[c] * rest;
                }
            }
            const std::int64_t from = std::int64_t{top + r} * height;
            const auto y = static_cast<int>(from / sourceHeight);
            while (row < y) flush();
            const auto first = static_cast<double>(std::min<std::int64_t>(from + height, std::int64_t{y + 1} * sourceHeight) - from);
            const double rest = height - first;
            for (std::size_t k = 0; k < across.size(); ++k) {
                current[k] += across[k] * first;
                if (rest > 0) next[k] += across[k] * rest;
            }
        }
    }
    while (row < height) flush();
    return out;
}

QImage QtImageThumbnailReader::converted(const QImage& image, QImage::Format format, bool toSRGB,
                                         const std::function<bool()>& mayGoOn) {
    const bool changesSpace = toSRGB && image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb);
    if (image.isNull() || (image.format() == format && !changesSpace)) return image;
    QImage out(image.size(), format);
    if (out.isNull()) return {};
    out.setColorSpace(changesSpace ? QColorSpace(QColorSpace::SRgb) : image.colorSpace());
    const int band = rowsPerBand(image.width());
    const auto bytes = static_cast<std::size_t>(out.bytesPerLine());
    for (int top = 0; top < image.height(); top += band) {
        if (mayGoOn && !mayGoOn()) return {};
        const int rows = std::min(band, image.height() - top);
        QImage pixels = image.copy(0, top, image.width(), rows);
        if (changesSpace) pixels.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        pixels.convertTo(format);
        if (pixels.isNull() || pixels.format() != format) return {};
        for (int r = 0; r < rows; ++r) std::memcpy(out.scanLine(top + r), pixels.constScanLine(r), bytes);
    }
    return out;
}

namespace {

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
        case JPEGDecodeEnd::unreadable: return ImageRefusal::damaged;
        case JPEGDecodeEnd::decoded:
        case JPEGDecodeEnd::stopped: return ImageRefusal::none;
    }
    return ImageRefusal::none;
}

// A JPEG through the bounded decoder, oriented and in its own colour space.
QImage decodedJPEG(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop, ImageRefusal* refusal) {
    JPEGDecoded decoded = BoundedJPEGDecoder::decode(descriptor, maximumPixelSize, std::move(stop));
    if (refusal != nullptr) *refusal = refusalOf(decoded.end);
    if (decoded.end != JPEGDecodeEnd::decoded) return {};
    QImage image(decoded.width, decoded.height, QImage::Format_RGB32);
    if (image.isNull()) {
        if (refusal != nullptr) *refusal = ImageRefusal::tooLarge;
        return {};
    }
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

// The reason of a decode that ended without a picture: the budget's when it ended it (none for
// the stop), else `otherwise`.
ImageRefusal endedBy(const PictureBudget& budget, ImageRefusal otherwise) {
    if (budget.spent) return ImageRefusal::tooCostly;
    if (budget.stopped || budget.stop.stop_requested()) return ImageRefusal::none;
    return otherwise;
}

// Whether a PNG is decoded in full rather than row by row to a smaller size: when interlaced (the
// last byte of its header chunk), which Qt's reader cannot read row by row, and when of 16 bits a
// sample within the full decode's limit, which it reads row by row many times slower (2.4 s for 12
// megapixels, against a few tenths decoded in full and reduced here).
bool pngDecodesInFull(std::string_view head) {
    constexpr std::size_t kWidth = 16;
    constexpr std::size_t kDepth = 24;
    constexpr std::size_t kInterlace = 28;
    if (head.size() <= kInterlace) return false;
    if (head[kInterlace] != 0) return true;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[at])); };
    const auto bigEndian = [&](std::size_t at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
    const std::int64_t pixels = std::int64_t{bigEndian(kWidth)} * bigEndian(kWidth + 4);
    return byte(kDepth) == 16 && pixels * 8 <= QtImageThumbnailReader::kMaximumFullDecodeBytes;
}

// The bytes a picture of `pixels` pixels holds decoded in `format` (8 a pixel when unknown).
std::int64_t decodedBytes(std::int64_t pixels, QImage::Format format) {
    const int bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    return pixels * std::max(bits, 1) / 8 + 1;
}

// What a picture's own header says it needs that its reader does not: a GIF's frames are drawn
// on its screen, in ARGB32, while Qt's reader gives the first frame's size and no format.
struct DeclaredCanvas {
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
};

// A GIF's screen, from its header (its width and height, little-endian, after the signature).
std::optional<DeclaredCanvas> gifScreen(std::string_view head) {
    if (head.size() < 10) return std::nullopt;
    const auto byte = [&](std::size_t at) { return static_cast<int>(static_cast<unsigned char>(head[at])); };
    return DeclaredCanvas{QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8), QImage::Format_ARGB32};
}

// A picture through Qt's reader for exactly `format`, with guessing off, so no other reader ever
// sees the bytes. A reader that can scale while it reads is asked for the thumbnail's size; the
// others decode in full, within kMaximumFullDecodePixels and kMaximumFullDecodeBytes, and the
// larger of those decodes take one of the kLargeDecodeSlots. `canvas`, when given, is what the
// picture is decoded onto when larger than the reader says. `full` receives the picture's size;
// null when it is refused or unreadable, with the reason in `refusal`.
QImage decodedByQt(QIODevice& file, const char* format, int maximumPixelSize, std::int64_t pixelLimit, bool inFull,
                   QSize& full, PictureBudget& budget, ImageRefusal* refusal,
                   const std::optional<DeclaredCanvas>& canvas = std::nullopt) {
    loadImagePlugins();
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    full = reader.size();
    QImage::Format decodedFormat = reader.imageFormat();
    if (canvas && full.isValid()) {
        full = full.expandedTo(canvas->size);
        decodedFormat = canvas->format;
    }
    if (!full.isValid() || full.width() < 1 || full.height() < 1) {
        refuse(refusal, endedBy(budget, ImageRefusal::damaged));
        return {};
    }
    const std::int64_t pixels = std::int64_t{full.width()} * full.height();
    const bool scalesWhileReading = !inFull && reader.supportsOption(QImageIOHandler::ScaledSize);
    const std::int64_t bytes = decodedBytes(pixels, decodedFormat);
    if (pixels > pixelLimit ||
        (!scalesWhileReading && (pixels > QtImageThumbnailReader::kMaximumFullDecodePixels ||
                                 bytes > QtImageThumbnailReader::kMaximumFullDecodeBytes))) {
        refuse(refusal, ImageRefusal::tooLarge);
        return {};
    }
    const Slot<QtImageThumbnailReader::kLargeDecodeSlots> slot(
        largeDecodes(), scalesWhileReading ? 0 : bytes, QtImageThumbnailReader::kLargeDecodeBytes, budget.stop);
    if (!slot.held()) return {};
    // Before read(), so a reader that can decodes at a reduced scale instead of in full. One that
    // cannot is not asked: Qt would scale its picture on the shared thread pool.
    if (scalesWhileReading) reader.setScaledSize(boundedThumbnailSize(full, maximumPixelSize));
    QImage image;
    if (!reader.read(&image) || image.isNull() || !budget.allows()) {
        // Qt's allocation limit refuses a picture whose decoded pixels it would not hold.
        const int limit = qtAllocationLimit.load();
        const bool beyondAllocation = limit > 0 && bytes > std::int64_t{limit} << 20;
        refuse(refusal, endedBy(budget, beyondAllocation ? ImageRefusal::tooLarge : ImageRefusal::damaged));
        return {};
    }
    return image;
}

ImageRefusal refusalOf(SVGSanitising sanitising, bool svgRoot) {
    switch (sanitising) {
        case SVGSanitising::tooLarge: return ImageRefusal::tooLarge;
        case SVGSanitising::tooCostly: return ImageRefusal::tooCostly;
        case SVGSanitising::unreadable: return svgRoot ? ImageRefusal::damaged : ImageRefusal::none;
        case SVGSanitising::done:
        case SVGSanitising::stopped: return ImageRefusal::none;
    }
    return ImageRefusal::none;
}

// An SVG file rebuilt without anything outside it, then drawn from those bytes alone.
QImage decodedSVG(std::string_view file, int maximumPixelSize, QSize& full, PictureBudget& budget,
                  ImageRefusal* refusal) {
    SanitisedSVG sanitised;
    const SVGSanitising sanitising = sanitiseSVG(file, sanitised, {}, [&budget] { return budget.allows(); });
    if (sanitising != SVGSanitising::done) {
        refuse(refusal, endedBy(budget, refusalOf(sanitising, sanitised.svgRoot)));
        return {};
    }
    // QtSvg lays text out with Qt's fonts, which a process without a GUI application lacks.
    if (sanitised.hasText && !hasGuiApplication()) {
        refuse(refusal, ImageRefusal::unsupportedCoding);
        return {};
    }
    const std::chrono::nanoseconds left = budget.left();
    if (left <= std::chrono::nanoseconds::zero() || !budget.allows()) {
        refuse(refusal, endedBy(budget, ImageRefusal::tooCostly));
        return {};
    }
    SVGRenderBudget drawing;
    drawing.processorTime = left;
    drawing.stop = budget.stop;
    SVGRendered rendered = BoundedSVGRenderer::render(sanitised.document, maximumPixelSize, drawing);
    if (rendered.end == SVGRenderEnd::tooCostly) refuse(refusal, ImageRefusal::tooCostly);
    if (rendered.end == SVGRenderEnd::unreadable) refuse(refusal, ImageRefusal::damaged);
    if (rendered.end != SVGRenderEnd::rendered) return {};
    full = rendered.nominal;
    return std::move(rendered.image);
}

// The decoded picture, orientation applied, converted to sRGB and to `format`; a null image
// when it is refused (the reason in `refusal`), cannot be decoded, or `stop` came before the
// decode ended. Every step after the decoder's own (scaling, colour, format) runs on the calling
// thread under the decode's budget.
QImage decodedThumbnail(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop,
                        ImageRefusal* refusal, QImage::Format format) {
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
    // Qt's readers, and the scaling after the JPEG decoder's own budget; a drawing has less.
    const PictureFormat kind = PictureFormats::of(head);
    // Memory the JPEG decoder keeps between pictures is given back for another format's decode.
    if (kind != PictureFormat::jpeg) BoundedJPEGDecoder::releaseKeptMemory();
    if (kind != PictureFormat::svg) budget.allowance = QtImageThumbnailReader::kReaderProcessorTime;
    QImage image;
    QSize full;
    const auto fromFile = [&](const char* format, std::int64_t pixelLimit, bool inFull,
                              const std::optional<DeclaredCanvas>& canvas = std::nullopt) {
        BudgetedPictureFile file(descriptor, size, budget);
        if (std::string_view(format) == "png" && !file.leaveOutPNGTexts()) {
            refuse(refusal, endedBy(budget, ImageRefusal::damaged));
            return QImage();
        }
        if (!file.openForReading()) return QImage();
        return decodedByQt(file, format, maximumPixelSize, pixelLimit, inFull, full, budget, refusal, canvas);
    };
    // Read whole, when at most `limit` bytes (refused as too large beyond).
    const auto whole = [&](std::int64_t limit) -> std::optional<std::string> {
        if (size > limit) {
            refuse(refusal, ImageRefusal::tooLarge);
            return std::nullopt;
        }
        std::optional<std::string> bytes = wholePicture(descriptor, size, budget);
        if (!bytes) refuse(refusal, endedBy(budget, ImageRefusal::damaged));
        return bytes;
    };
    switch (kind) {
        case PictureFormat::jpeg:
            image = decodedJPEG(descriptor, maximumPixelSize, &full, stop, refusal);
            break;
        case PictureFormat::png:
            image = fromFile("png", QtImageThumbnailReader::kMaximumPixels, pngDecodesInFull(head));
            break;
        case PictureFormat::gif:
            image = fromFile("gif", QtImageThumbnailReader::kMaximumFullDecodePixels, true, gifScreen(head));
            break;
        case PictureFormat::bmp: image = fromFile("bmp", QtImageThumbnailReader::kMaximumFullDecodePixels, true); break;
        case PictureFormat::webp: {
            if (size > QtImageThumbnailReader::kMaximumReadBytes) {
                refuse(refusal, ImageRefusal::tooLarge);
                return {};
            }
            // Qt's reader holds the whole file.
            const LargeReadSlot slot(size, stop);
            if (slot.held()) image = fromFile("webp", QtImageThumbnailReader::kMaximumWebPPixels, false);
            break;
        }
        case PictureFormat::tiff: {
            const LargeReadSlot slot(size, stop);
            if (!slot.held()) break;
            const std::optional<std::string> bytes = whole(QtImageThumbnailReader::kMaximumReadBytes);
            if (!bytes) break;
            if (!PictureFormats::tiffHasReadableCoding(*bytes)) {
                refuse(refusal, ImageRefusal::unsupportedCoding);
                break;
            }
            BudgetedPictureFile file(*bytes, budget);
            if (!file.openForReading()) break;
            image = decodedByQt(file, "tiff", maximumPixelSize, QtImageThumbnailReader::kMaximumFullDecodePixels, true,
                                full, budget, refusal);
            break;
        }
        case PictureFormat::icns: {
            const std::optional<std::string> bytes = whole(QtImageThumbnailReader::kMaximumIconBytes);
            if (!bytes) break;
            PictureFormats::ICNSEntry largest;
            const std::optional<PictureFormats::ICNSEntry> entry =
                PictureFormats::icnsPNGEntry(*bytes, maximumPixelSize, &largest);
            if (!entry) {
                refuse(refusal, ImageRefusal::unsupportedCoding);
                break;
            }
            const std::string_view png = std::string_view(*bytes).substr(entry->offset, entry->length);
            BudgetedPictureFile file(png, budget);
            if (!file.leaveOutPNGTexts() || !file.openForReading()) {
                refuse(refusal, endedBy(budget, ImageRefusal::damaged));
                break;
            }
            image = decodedByQt(file, "png", maximumPixelSize, QtImageThumbnailReader::kMaximumPixels, pngDecodesInFull(png),
                                full, budget, refusal);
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
    if (image.isNull() || stop.stop_requested()) {
        if (stop.stop_requested()) refuse(refusal, ImageRefusal::none);
        return {};
    }
    // Whatever the decoder gave, a bounded thumbnail.
    const auto mayGoOn = [&budget] { return budget.allows(); };
    const QSize bounded = boundedThumbnailSize(image.size(), maximumPixelSize);
    if (bounded != image.size()) image = QtImageThumbnailReader::reduced(image, bounded, mayGoOn);
    if (!image.isNull()) image = QtImageThumbnailReader::converted(image, format, true, mayGoOn);
    if (image.isNull()) {
        refuse(refusal, endedBy(budget, ImageRefusal::tooLarge));
        return {};
    }
    if (storedSize != nullptr) *storedSize = full;
    return image;
}

}  // namespace

void QtImageThumbnailReader::setQtAllocationLimit(int megabytes) { qtAllocationLimit.store(std::max(0, megabytes)); }

QImage QtImageThumbnailReader::image(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop,
                                    ImageRefusal* refusal) {
    return decodedThumbnail(descriptor, maximumPixelSize, storedSize, std::move(stop), refusal,
                            QImage::Format_ARGB32_Premultiplied);
}

std::optional<ImageThumbnail> QtImageThumbnailReader::thumbnail(int descriptor, int maximumPixelSize,
                                                                std::stop_token stop) const {
    return decode(descriptor, maximumPixelSize, std::move(stop)).thumbnail;
}

ImageThumbnailReader::Decoding QtImageThumbnailReader::decode(int descriptor, int maximumPixelSize,
                                                              std::stop_token stop) const {
    Decoding decoding;
    QSize full;
    const QImage image =
        decodedThumbnail(descriptor, maximumPixelSize, &full, std::move(stop), &decoding.refusal, QImage::Format_ARGB32);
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
