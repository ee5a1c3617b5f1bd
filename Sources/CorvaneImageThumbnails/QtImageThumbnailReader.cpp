#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>

namespace corvane {

namespace {

// `full` scaled to at most `maximum` on its longer side, aspect kept, never enlarged.
QSize boundedThumbnailSize(const QSize& full, int maximum) {
    const int longer = std::max(full.width(), full.height());
    if (longer <= maximum) return full;
    const double factor = static_cast<double>(maximum) / longer;
    return {std::max(1, static_cast<int>(full.width() * factor + 0.5)),
            std::max(1, static_cast<int>(full.height() * factor + 0.5))};
}

// The decoded picture, orientation applied and converted to sRGB, in the reader's own format.
QImage decodedThumbnail(int descriptor, int maximumPixelSize, QSize* storedSize) {
    if (descriptor < 0 || maximumPixelSize < 1) return {};
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(QtImageThumbnailReader::kAllocationLimitMegabytes);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.width() < 1 || full.height() < 1) return {};
    // Before read(), so JPEG decodes at a reduced scale instead of in full.
    reader.setScaledSize(boundedThumbnailSize(full, maximumPixelSize));
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {};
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

std::optional<ImageThumbnail> QtImageThumbnailReader::thumbnail(int descriptor, int maximumPixelSize) const {
    QSize full;
    QImage image = decodedThumbnail(descriptor, maximumPixelSize, &full);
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
