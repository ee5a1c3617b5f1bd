#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTransform>
#include <QIODevice>
#include <QImageReader>
#include <cerrno>
#include <sys/stat.h>

#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"

namespace corvane {

namespace {

// Without a Qt application object, the image plug-ins' loader and the plug-ins themselves are
// made by whichever thread first asks for them and belong to it; made by an engine thread that
// then ends, they outlive their thread and were torn down at exit over its remains. They are
// made once here, under a lock, by a thread of the reader's own that stays parked until the
// process ends; every decode then only makes short-lived objects on its own thread.
void loadImagePlugins() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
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

// An open file read with pread from a descriptor it does not own; every read fails once
// `stop` is requested, so a decoder in the middle of a picture ends as at a cut-short file.
class StoppableFile final : public QIODevice {
public:
    StoppableFile(int descriptor, std::stop_token stop) : descriptor_(descriptor), stop_(std::move(stop)) {}

    bool openForReading() {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) return false;
        size_ = status.st_size;
        // Unbuffered, as QBuffer: every read comes here, so a stop is seen at the next one.
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maximum) override {
        if (stop_.stop_requested()) {
            setErrorString(QStringLiteral("stopped"));
            return -1;
        }
        const qint64 at = pos();
        if (at >= size_ || maximum <= 0) return 0;
        for (;;) {
            const ssize_t n = ::pread(descriptor_, data, static_cast<std::size_t>(std::min(maximum, size_ - at)), at);
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? -1 : n;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int descriptor_;
    std::stop_token stop_;
    qint64 size_ = 0;
};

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

// Whether an SVG file may need fonts to be drawn (text, fonts, or what could hide them: entities,
// an encoding other than ASCII's, compression); read in full, as the SVG reader would.
bool svgMayNeedFonts(int descriptor, const QByteArray& format) {
    if (format != "svg") return true;  // svgz: compressed, not looked into
    struct stat status {};
    constexpr off_t kMostRead = 16 << 20;
    if (::fstat(descriptor, &status) != 0 || status.st_size > kMostRead) return true;
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(descriptor, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        done += n;
    }
    const QByteArray lower = bytes.toLower();
    return lower.contains('\0') || lower.contains("text") || lower.contains("font") || lower.contains("tspan") ||
           lower.contains("<!entity");
}

// The decoded picture, orientation applied and converted to sRGB, in the reader's own format;
// a null image when it is refused, cannot be decoded, or `stop` came before the decode ended.
QImage decodedThumbnail(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop,
                        ImageRefusal* refusal) {
    if (refusal != nullptr) *refusal = ImageRefusal::none;
    if (descriptor < 0 || maximumPixelSize < 1) return {};
    QImage image;
    QSize full;
    if (BoundedJPEGDecoder::isJPEG(descriptor)) {
        image = decodedJPEG(descriptor, maximumPixelSize, &full, stop, refusal);
        if (image.isNull()) return {};
    } else {
        loadImagePlugins();
        StoppableFile file(descriptor, stop);
        if (!file.openForReading()) return {};
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        reader.setAllocationLimit(QtImageThumbnailReader::kAllocationLimitMegabytes);
        reader.setAutoTransform(true);
        full = reader.size();
        if (!full.isValid() || full.width() < 1 || full.height() < 1) return {};
        const QByteArray format = reader.format();
        // JPEG is never left to a reader without a bound on its work.
        if (format == "jpeg" || format == "jpg") return {};
        if (std::int64_t{full.width()} * full.height() > QtImageThumbnailReader::kMaximumPixels) {
            if (refusal != nullptr) *refusal = ImageRefusal::tooLarge;
            return {};
        }
        if (format.startsWith("svg") && !hasGuiApplication() && svgMayNeedFonts(descriptor, format)) return {};
        // Before read(), so a reader that can decodes at a reduced scale instead of in full.
        reader.setScaledSize(boundedThumbnailSize(full, maximumPixelSize));
        if (!reader.read(&image) || image.isNull() || stop.stop_requested()) return {};
    }
    if (stop.stop_requested()) return {};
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
