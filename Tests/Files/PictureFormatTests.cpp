// The reader decides what a file holds from its bytes and gives each picture to one decoder: the
// formats it reads whatever the file's name, the ones no decoder here is given, and the
// containers whose content would reach other decoders.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "CorvaneImageThumbnails/PictureFormat.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/HostileSVGs.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

QByteArray written(const QImage& image, const char* format, int compression = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (compression >= 0) writer.setCompression(compression);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray littleEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// An ICNS file of the given entries, each a type and its data.
QByteArray icns(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray body;
    for (const auto& [type, data] : entries) body += type + bigEndian32(static_cast<quint32>(8 + data.size())) + data;
    return "icns" + bigEndian32(static_cast<quint32>(8 + body.size())) + body;
}

// A little-endian TIFF as Qt writes it, its first directory's compression set to `coding`.
QByteArray withTIFFCompression(QByteArray tiff, quint16 coding) {
    const quint32 directory = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const quint16 count = qFromLittleEndian<quint16>(tiff.constData() + directory);
    for (quint16 i = 0; i < count; ++i) {
        char* entry = tiff.data() + directory + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(entry) == 259) qToLittleEndian<quint16>(coding, entry + 8);
    }
    return tiff;
}

// A lossless WebP whose header declares `width` x `height` pixels, with no picture after it.
QByteArray webpDeclaring(quint32 width, quint32 height) {
    QByteArray payload(1, '\x2f');
    payload += littleEndian32((width - 1) | ((height - 1) << 14));
    payload += QByteArray(16, '\0');
    QByteArray chunk = "VP8L" + littleEndian32(static_cast<quint32>(payload.size())) + payload;
    if (payload.size() % 2 != 0) chunk.append('\0');
    return "RIFF" + littleEndian32(static_cast<quint32>(4 + chunk.size())) + "WEBP" + chunk;
}

// A 1 x 1 GIF (Qt writes none).
QByteArray tinyGIF() {
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                      35);
}

// An uncompressed TGA of 16 x 16 pixels (Qt writes none).
QByteArray tga() {
    QByteArray header(18, '\0');
    header[2] = 2;  // true colour
    header[12] = 16;
    header[14] = 16;
    header[16] = 24;
    return header + QByteArray(16 * 16 * 3, '\x40');
}

class PictureFormatFixture : public ::testing::Test {
protected:
    ImageThumbnailReader::Decoding decoded(const QByteArray& bytes, const std::string& name, int size = 256,
                                           QSize* stored = nullptr) {
        const std::string path = dir_ / name;
        testing::writeImageFile(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        ImageThumbnailReader::Decoding decoding = reader_.decode(fd, size, {});
        if (stored != nullptr) {
            ImageRefusal refusal = ImageRefusal::none;
            const QImage image = QtImageThumbnailReader::image(fd, size, stored, {}, &refusal);
            EXPECT_EQ(image.isNull(), !decoding.thumbnail);
        }
        ::close(fd);
        return decoding;
    }

    testing::TempDir dir_;
    QtImageThumbnailReader reader_;
};

// What is read is what the bytes say, whatever the name; what no decoder here is given gives
// nothing, and is no refusal the user is told of; a TIFF whose coding would reach another
// decoder is refused for its coding.
TEST_F(PictureFormatFixture, TheBytesDecideTheDecoder) {
    const QImage scene = testing::texturedScene(11, {320, 240});
    const QImage small = scene.scaled(32, 32);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* file;
        int width;  // of the thumbnail; 0 when nothing is decoded
        ImageRefusal refusal;
    } cases[] = {
        {"an SVG named as a PNG", QByteArray::fromStdString(testing::svgNaming({})), "drawing.png", 200,
         ImageRefusal::none},
        {"a PNG named as an SVG", testing::pngBytes(scene), "scene.svg", 256, ImageRefusal::none},
        {"a JPEG named as a GIF", testing::jpegBytes(scene, 85), "scene.gif", 256, ImageRefusal::none},
        {"a BMP", written(scene, "bmp"), "scene.bmp", 256, ImageRefusal::none},
        {"a GIF's first frame", tinyGIF(), "dot.gif", 1, ImageRefusal::none},
        {"a WebP", written(scene, "webp"), "scene.webp", 256, ImageRefusal::none},
        {"a WebP of more pixels than one call should decode", webpDeclaring(5000, 5000), "large.webp", 0,
         ImageRefusal::tooLarge},
        {"a TIFF stored plainly", written(scene, "tiff", 0), "scene.tif", 256, ImageRefusal::none},
        {"a TIFF in LZW", written(scene, "tiff", 1), "lzw.tif", 256, ImageRefusal::none},
        {"a TIFF saying JPEG over plain samples", withTIFFCompression(written(scene, "tiff", 0), 7), "jpeg.tif", 0,
         ImageRefusal::damaged},
        {"a TIFF in old-style JPEG", withTIFFCompression(written(scene, "tiff", 0), 6), "ojpeg.tif", 0,
         ImageRefusal::unsupportedCoding},
        {"a TIFF in WebP", withTIFFCompression(written(scene, "tiff", 0), 50001), "webp.tif", 0,
         ImageRefusal::unsupportedCoding},
        {"an ICO", written(small, "ico"), "icon.ico", 0, ImageRefusal::none},
        {"an XPM", written(small, "xpm"), "icon.xpm", 0, ImageRefusal::none},
        {"an XBM", written(small, "xbm"), "icon.xbm", 0, ImageRefusal::none},
        {"a PPM", written(small, "ppm"), "icon.ppm", 0, ImageRefusal::none},
        {"a WBMP", written(small, "wbmp"), "icon.wbmp", 0, ImageRefusal::none},
        {"a TGA", tga(), "icon.tga", 0, ImageRefusal::none},
        {"a compressed SVG", qCompress(QByteArray::fromStdString(testing::svgNaming({}))), "drawing.svgz", 0,
         ImageRefusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoding = decoded(c.bytes, c.file);
        EXPECT_EQ(decoding.refusal, c.refusal);
        ASSERT_EQ(decoding.thumbnail.has_value(), c.width > 0);
        if (decoding.thumbnail) {
            EXPECT_EQ(decoding.thumbnail->width, c.width);
        }
    }
}

// An icon file gives one of its PNG pictures, the smallest that fills the size asked, taken out
// and read as PNG; an entry of anything else is not decoded, however its reader would take it, and
// a file without a PNG entry is refused as of a coding the reader does not decode.
TEST_F(PictureFormatFixture, AnIconFileGivesOnlyItsPNGPictures) {
    const QByteArray small = testing::pngBytes(testing::texturedScene(12, {64, 64}));
    const QByteArray large = testing::pngBytes(testing::texturedScene(12, {512, 512}));
    const QByteArray svg = QByteArray::fromStdString(testing::svgNaming({"/proc/self/fd/3"}));
    QSize stored;
    const auto both = decoded(icns({{"icp6", small}, {"ic09", large}}), "both.icns", 96, &stored);
    ASSERT_TRUE(both.thumbnail);
    EXPECT_EQ(both.thumbnail->width, 96);
    EXPECT_EQ(both.thumbnail->pixelWidth, 512);
    EXPECT_EQ(stored, QSize(512, 512));
    const auto onlySmall = decoded(icns({{"icp6", small}}), "small.icns", 96);
    ASSERT_TRUE(onlySmall.thumbnail);
    EXPECT_EQ(onlySmall.thumbnail->width, 64);

    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"an SVG in a PNG entry's place", icns({{"ic08", svg}})},
        {"a JPEG in a PNG entry's place", icns({{"ic08", testing::jpegBytes(testing::texturedScene(13), 80)}})},
        {"an entry longer than the file", icns({{"ic08", small}}).left(200)},
        {"no entry", icns({})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto decoding = decoded(c.bytes, "icon.icns", 96);
        EXPECT_FALSE(decoding.thumbnail);
        EXPECT_EQ(decoding.refusal, ImageRefusal::unsupportedCoding);
    }
}

}  // namespace
}  // namespace corvane
