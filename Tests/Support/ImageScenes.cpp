/*
 * Draws seeded synthetic scenes with QPainter, derives resized, cropped and rotated variants, and
 * encodes them as JPEG or PNG, including JPEGs turned by an EXIF orientation. It also builds PNGs
 * by hand with its own CRC and zlib data, and rewrites JPEG headers so that a small file declares
 * large dimensions or carries extra scans with no data; jpegInScans starts from jpegDeclaring's
 * output. Encoding failures are reported through gtest EXPECT and ASSERT macros rather than
 * returned, while a header patch that finds no marker returns an empty array.
 */
#include "Support/ImageScenes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <fstream>
#include <random>

namespace corvane::testing {

namespace {

// Takes three draws from the caller's generator, so each colour advances the shared sequence by
// three values.
QColor sceneColour(std::mt19937& random) {
    std::uniform_int_distribution<int> channel(0, 255);
    return QColor(channel(random), channel(random), channel(random));
}

}  // namespace

QImage texturedScene(int seed, QSize size) {
    // Distinct seeds give distinct generator states (the arithmetic wraps modulo 2^32); seed 0,
    // for instance, starts the generator at 17.
    std::mt19937 random(static_cast<std::uint32_t>(seed) * 2654435761u + 17u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The format has alpha, but every pixel ends up opaque: the gradient covers the whole rect,
    // and the grain loop rewrites each pixel with qRgb, whose alpha is 255.
    QImage image(size, QImage::Format_ARGB32);
    const double w = size.width();
    const double h = size.height();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient background(QPointF(unit(random) * w, 0), QPointF(unit(random) * w, h));
        background.setColorAt(0, sceneColour(random));
        background.setColorAt(1, sceneColour(random));
        painter.fillRect(image.rect(), background);
        for (int shape = 0; shape < 28; ++shape) {
            // Boxes start within the first 90% of each axis and span 5% to 35% of it, so some run
            // past the right or bottom edge and are clipped.
            const QRectF box(unit(random) * w * 0.9, unit(random) * h * 0.9, (0.05 + unit(random) * 0.3) * w,
                             (0.05 + unit(random) * 0.3) * h);
            QColor fill = sceneColour(random);
            // Alpha ranges from 140 to 254, so overlapping shapes partly show through one another.
            fill.setAlpha(140 + static_cast<int>(unit(random) * 115));
            painter.setPen(QPen(sceneColour(random), 1 + unit(random) * 6));
            // pattern is 0 when the draw falls below 0.25, so about a quarter of the shapes get a
            // hatched brush instead of a solid one.
            const int pattern = static_cast<int>(unit(random) * 4);
            painter.setBrush(pattern == 0 ? QBrush(fill, Qt::BDiagPattern) : QBrush(fill));
            // shape % 4 cycles through ellipse, rectangle, triangle and line, giving seven of each
            // over the 28 shapes.
            switch (shape % 4) {
                case 0: painter.drawEllipse(box); break;
                case 1: painter.drawRect(box); break;
                case 2: {
                    QPolygonF triangle;
                    // Top-left, bottom-right and bottom-left corners: the lower-left half of the
                    // box.
                    triangle << box.topLeft() << box.bottomRight() << QPointF(box.left(), box.bottom());
                    painter.drawPolygon(triangle);
                    break;
                }
                default: painter.drawLine(box.topLeft(), box.bottomRight()); break;
            }
        }
    }
    // A fine grain, as a photograph has, so the encoded files are photo-sized.
    std::uniform_int_distribution<int> grain(-10, 10);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Adding the same offset to all three channels changes brightness but not hue; the
            // clamp keeps each channel within 0 to 255.
            const int d = grain(random);
            row[x] = qRgb(std::clamp(qRed(row[x]) + d, 0, 255), std::clamp(qGreen(row[x]) + d, 0, 255),
                          std::clamp(qBlue(row[x]) + d, 0, 255));
        }
    }
    return image;
}

QImage resizedVariant(const QImage& image, double factor) {
    // Each axis is scaled and truncated on its own. A 1200 x 900 image at 0.5 becomes 600 x 450,
    // and at 0.333 it becomes 399 x 299.
    return image.scaled(static_cast<int>(image.width() * factor), static_cast<int>(image.height() * factor),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage croppedVariant(const QImage& image, double fractionPerSide) {
    // A fraction of 0.1 on 1200 x 900 cuts 120 and 90 pixels from each side, leaving 960 x 720
    // starting at (120, 90).
    const int dx = static_cast<int>(image.width() * fractionPerSide);
    const int dy = static_cast<int>(image.height() * fractionPerSide);
    return image.copy(dx, dy, image.width() - 2 * dx, image.height() - 2 * dy);
}

// transformed recentres the turned image, so a 1200 x 900 scene comes out 900 x 1200.
QImage pixelTurnedVariant(const QImage& image) { return image.transformed(QTransform().rotate(90)); }

QByteArray jpegBytes(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // Converted to RGB32 so the writer gets a format without alpha. A failed write is recorded as
    // a test failure, and whatever bytes were produced are still returned.
    EXPECT_TRUE(writer.write(image.convertToFormat(QImage::Format_RGB32))) << writer.errorString().toStdString();
    return bytes;
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "png"));
    return bytes;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // APP1: "Exif\0\0", a big-endian TIFF header, one IFD with the orientation (0x0112, SHORT).
    const unsigned char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD at 8
                                  0, 1,                          // one entry
                                  0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<unsigned char>(orientation), 0, 0,
                                  0, 0, 0, 0};  // no next IFD
    // The explicit length keeps the two NUL bytes, where a constructor taking only the literal
    // would stop at the first of them.
    QByteArray segment("Exif\0\0", 6);
    segment.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
    // The segment length counts its own two bytes but not the marker: 6 Exif bytes plus 26 TIFF
    // bytes plus 2 gives 34, written as 0 and 34.
    const int length = segment.size() + 2;
    QByteArray app1;
    app1.append(char(0xFF)).append(char(0xE1)).append(char(length >> 8)).append(char(length & 0xFF)).append(segment);
    QByteArray result = jpeg;
    // Offset 2 is right after the start-of-image marker that `jpeg` must begin with, so the new
    // APP1 precedes every segment the writer produced.
    result.insert(2, app1);
    return result;
}

QByteArray exifTurnedJpegBytes(const QImage& image, int quality) {
    // The pixels are turned counter-clockwise, and orientation 6 tells a reader that honours EXIF
    // to turn them back clockwise, so it shows `image` as it was.
    return withExifOrientation(jpegBytes(image.transformed(QTransform().rotate(-90)), quality), 6);
}

std::uint32_t pngCRC(const QByteArray& bytes) {
    // Bitwise CRC: starts at all ones, XORs in each byte, then for each of eight bits shifts right
    // and XORs in the constant when the bit shifted out was 1 (0u - (crc & 1u) is all ones then,
    // zero otherwise), and inverts the result at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray blackPNG(std::uint32_t width, std::uint32_t height) {
    // A chunk is the body's length (big-endian, counting neither type nor CRC), then the type, the
    // body, and the CRC of type and body.
    const auto chunk = [](const char* type, const QByteArray& body) {
        QByteArray typed = QByteArray(type) + body;
        QByteArray out;
        for (const std::uint32_t value : {static_cast<std::uint32_t>(body.size())}) {
            for (int i = 0; i < 4; ++i) out.append(static_cast<char>(value >> (24 - 8 * i)));
        }
        out.append(typed);
        const std::uint32_t crc = pngCRC(typed);
        for (int i = 0; i < 4; ++i) out.append(static_cast<char>(crc >> (24 - 8 * i)));
        return out;
    };
    QByteArray header;
    // IHDR begins with width, then height, each most significant byte first.
    for (const std::uint32_t value : {width, height}) {
        for (int i = 0; i < 4; ++i) header.append(static_cast<char>(value >> (24 - 8 * i)));
    }
    header.append("\x08\x02\x00\x00\x01", 5);  // 8-bit RGB, Adam7
    qsizetype rawSize = 0;  // the seven passes' rows, each a filter byte and its pixels
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x, y, step x, step y
    for (const auto& pass : passes) {
        // Ceiling division of the pixels left after the pass's start by its step. Width 3000 gives
        // 375 columns in pass 1 (start 0, step 8) and (3000 - 4 + 7) / 8 = 375 in pass 2. Width 1
        // gives 0 in pass 2, so that pass adds no rows.
        const qsizetype columns = (static_cast<qsizetype>(width) - pass[0] + pass[2] - 1) / pass[2];
        const qsizetype rows = (static_cast<qsizetype>(height) - pass[1] + pass[3] - 1) / pass[3];
        // Each row of a pass costs one filter byte plus 3 bytes per pixel.
        if (columns > 0 && rows > 0) rawSize += rows * (1 + 3 * columns);
    }
    // All zeros means filter none and black pixels; about 27 MB for 3000 x 3000, which compresses
    // to very little.
    const QByteArray rows(rawSize, '\0');
    const QByteArray data = qCompress(rows, 1).mid(4);  // a zlib stream after Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {});
}

void writeImageFile(const std::string& path, const QByteArray& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // good() after close reflects any failure to open, write or close; the ASSERT returns only
    // from this helper.
    out.write(bytes.constData(), bytes.size());
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

QByteArray jpegDeclaring(int width, int height, int size, JPEGShape shape) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(50);
    writer.setProgressiveScanWrite(shape.progressive);
    // A fixed 64 x 48 scene (seed 7) keeps the file small whatever dimensions it is made to
    // declare.
    const QImage scene = texturedScene(7, {64, 48});
    EXPECT_TRUE(writer.write(scene.convertToFormat(shape.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32)))
        << writer.errorString().toStdString();
    // Finds the first SOF2 or SOF0 marker for the chosen shape; if the writer used another frame
    // type, none is found and an empty array is returned.
    const auto frame = bytes.indexOf(QByteArray(shape.progressive ? "\xFF\xC2" : "\xFF\xC0", 2));
    if (frame < 0) return {};
    // FF C0, length (2), precision (1), then height and width, big-endian.
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xFF);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xFF);
    // A size of 0, or any size below the encoded length, adds nothing; the zeros go after the end
    // marker.
    if (bytes.size() < size) bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QByteArray jpegInScans(int width, int height, int size, JPEGShape shape, int extraScans) {
    // Asks for no padding here, so the end marker is still the last thing in the file; padding is
    // added only after the scans go in.
    QByteArray bytes = jpegDeclaring(width, height, 0, shape);
    if (bytes.isEmpty()) return {};
    if (!shape.progressive) {
        // SOS, length 8, one component: 1 with tables 0/0, spectral selection 0-63, no approximation.
        const auto scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
        if (scan < 0) return {};
        // The length counts its own two bytes, so 2 + length spans the marker and the whole scan
        // header. The entropy-coded data after it stays in place and is read as component 1's
        // alone.
        const int length = (static_cast<unsigned char>(bytes[scan + 2]) << 8) | static_cast<unsigned char>(bytes[scan + 3]);
        bytes.replace(scan, 2 + length, QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10));
    }
    QByteArray scans;
    for (int i = 0; i < extraScans; ++i) {
        if (shape.progressive) {
            scans.append("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);  // AC 1-63 of component 1
        } else {
            // Components cycle 2, 3, 1 by i % 3. With extraScans 2, components 2 and 3 follow the
            // rewritten first scan, one scan per component.
            const char component = "\x02\x03\x01"[i % 3];
            scans.append("\xFF\xDA\x00\x08\x01", 5);
            scans.append(component);
            scans.append(component == 1 ? '\x00' : '\x11');  // the luma tables or the chroma ones
            scans.append("\x00\x3F\x00", 3);
        }
    }
    // lastIndexOf finds the end marker that jpegDeclaring left at the very end; the scans are
    // inserted just before it.
    const auto end = bytes.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (end < 0) return {};
    bytes.insert(end, scans);
    if (bytes.size() < size) bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

}  // namespace corvane::testing
