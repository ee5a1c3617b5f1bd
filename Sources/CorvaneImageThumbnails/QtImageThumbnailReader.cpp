#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <QImageReader>
#include <cerrno>
#include <sys/stat.h>

#include "CorvaneImageThumbnails/JPEGFrameHeader.h"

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

// Whether a declared size is beyond what the reader decodes (see the header).
bool beyondBounds(const QSize& full, const QByteArray& format, std::int64_t fileBytes, int descriptor) {
    const std::int64_t pixels = std::int64_t{full.width()} * full.height();
    if (pixels > QtImageThumbnailReader::kMaximumPixels) return true;
    if (format != "jpeg") return false;
    if (pixels > QtImageThumbnailReader::kDenseJPEGPixels &&
        pixels / std::max<std::int64_t>(fileBytes, 1) > QtImageThumbnailReader::kMaximumJPEGPixelsPerByte) {
        return true;
    }
    // Whatever the output size, a decoder gathers a multi-scan frame's coefficients in full,
    // going over them once per scan. A frame header this reading cannot follow where the decoder
    // found a size is refused too.
    const std::optional<JPEGFrameHeader> frame = JPEGFrameHeader::readFile(descriptor);
    return !frame || frame->coefficientBytes() > QtImageThumbnailReader::kCoefficientLimitBytes ||
           (frame->isMultiScan() && frame->scanBlocks > QtImageThumbnailReader::kMaximumScanBlocks);
}

// The decoded picture, orientation applied and converted to sRGB, in the reader's own format;
// a null image when it is refused, cannot be decoded, or `stop` came before the decode ended.
QImage decodedThumbnail(int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop = {}) {
    if (descriptor < 0 || maximumPixelSize < 1) return {};
    loadImagePlugins();
    StoppableFile file(descriptor, stop);
    if (!file.openForReading()) return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(QtImageThumbnailReader::kAllocationLimitMegabytes);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.width() < 1 || full.height() < 1) return {};
    if (beyondBounds(full, reader.format(), file.size(), descriptor)) return {};
    // Before read(), so JPEG decodes at a reduced scale instead of in full.
    reader.setScaledSize(boundedThumbnailSize(full, maximumPixelSize));
    QImage image;
    if (!reader.read(&image) || image.isNull() || stop.stop_requested()) return {};
    // A handler that ignored the scaled size still yields a bounded thumbnail.
    const QSize bounded = boundedThumbnailSize(image.size(), maximumPixelSize);
    if (bounded != image.size()) image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    if (storedSize != nullptr) *storedSize = full;
    return image;
}

}  // namespace

QImage QtImageThumbnailReader::image(int descriptor, int maximumPixelSize, QSize* storedSize) {
    QImage image = decodedThumbnail(descriptor, maximumPixelSize, storedSize);
    if (!image.isNull()) image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

bool QtImageThumbnailReader::refusesDeclaredSize(int descriptor) const {
    if (descriptor < 0) return false;
    loadImagePlugins();
    StoppableFile file(descriptor, {});
    if (!file.openForReading()) return false;
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    return full.isValid() && beyondBounds(full, reader.format(), file.size(), descriptor);
}

std::optional<ImageThumbnail> QtImageThumbnailReader::thumbnail(int descriptor, int maximumPixelSize,
                                                                std::stop_token stop) const {
    QSize full;
    QImage image = decodedThumbnail(descriptor, maximumPixelSize, &full, std::move(stop));
    if (image.isNull()) return std::nullopt;
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;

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
    return thumbnail;
}

}  // namespace corvane
