// The QtGui decoder on real files, and the fingerprint of the variants a user's folders hold.

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/IcnsImage.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace F = EdgeCosineImageFingerprint;

class QtThumbnailFixture : public ::testing::Test {
protected:
    std::optional<ImageThumbnail> thumbnailOf(const QByteArray& bytes, const std::string& name = "image") {
        const std::string path = dir_ / name;
        testing::writeImageFile(path, bytes);
        return F::loadedThumbnail(path, reader_);
    }
    // The thumbnail of `bytes`, after checking that the reader refuses them for `refusal`
    // exactly (and gives a thumbnail exactly when it does not refuse them).
    std::optional<ImageThumbnail> thumbnailRefusedFor(const QByteArray& bytes, ImageRefusal refusal) {
        ImageRefusal seen = ImageRefusal::none;
        const std::string path = dir_ / "picture.jpg";
        testing::writeImageFile(path, bytes);
        auto thumbnail = F::loadedThumbnail(path, reader_, {}, &seen);
        EXPECT_EQ(seen, refusal);
        EXPECT_EQ(!thumbnail, refusal != ImageRefusal::none);
        return thumbnail;
    }
    F::Value fingerprintOf(const QByteArray& bytes) {
        const auto thumbnail = thumbnailOf(bytes);
        EXPECT_TRUE(thumbnail);
        if (!thumbnail) return {};
        const auto value = F::fingerprint(*thumbnail);
        EXPECT_TRUE(value);
        return value.value_or(F::Value{});
    }

    testing::TempDir dir_;
    QtImageThumbnailReader reader_;
};

// A PNG chunk of `type` holding `data`, with its CRC.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : type + data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    QByteArray length(4, '\0');
    qToBigEndian(static_cast<quint32>(data.size()), length.data());
    QByteArray check(4, '\0');
    qToBigEndian(~crc, check.data());
    return length + type + data + check;
}

// Text chunks are cut before Qt's reader sees the bytes: those Qt writes before the pixels, one
// after them and one given as the last thing before the end, in a PNG file and in an ICNS entry.
// The picture comes out whole, and none of the texts reaches the image.
TEST_F(QtThumbnailFixture, APNGsTextChunksAreCutAndItsPictureKept) {
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 32; ++y) {
        for (int x = 32; x < 64; ++x) picture.setPixel(x, y, qRgb(0, 0, 255));
    }
    picture.setText(QStringLiteral("Short"), QStringLiteral("tEXt"));
    picture.setText(QStringLiteral("Long"), QString(4000, QLatin1Char('z')));  // compressed: zTXt
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    ASSERT_GT(png.indexOf("tEXt"), 0);
    ASSERT_GT(png.indexOf("zTXt"), 0);
    const qsizetype end = png.size() - 12;  // IEND
    ASSERT_EQ(png.mid(end + 4, 4), QByteArray("IEND"));
    png = png.left(end) + pngChunk("tEXt", QByteArray("After\0pixels", 12)) +
          pngChunk("iTXt", QByteArray("Last\0\0\0\0\0text", 14)) + png.mid(end);

    std::string icns = testing::icnsWithPNG(Qt::green);
    const std::string entry = "ic07" + std::string(4, '\0') + png.toStdString();
    icns = icns.substr(0, 8) + entry;
    qToBigEndian(static_cast<quint32>(icns.size()), icns.data() + 4);
    qToBigEndian(static_cast<quint32>(entry.size()), icns.data() + 12);

    for (const auto& [name, bytes] : {std::pair{"file.png", png}, std::pair{"icon.icns", QByteArray::fromStdString(icns)}}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ / name;
        testing::writeImageFile(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ImageRefusal refusal = ImageRefusal::tooLarge;
        const QImage image = QtImageThumbnailReader::image(fd, 256, nullptr, {}, &refusal);
        ::close(fd);
        EXPECT_EQ(refusal, ImageRefusal::none);
        ASSERT_EQ(image.size(), QSize(64, 32));
        EXPECT_EQ(image.pixel(10, 16), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(50, 16), qRgb(0, 0, 255));
        EXPECT_EQ(image.pixel(63, 31), qRgb(0, 0, 255));
        EXPECT_TRUE(image.textKeys().isEmpty()) << image.textKeys().join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(QtThumbnailFixture, ThumbnailsAreAtMost256PixelsAndNeverEnlarged) {
    const QImage scene = testing::texturedScene(1, {1200, 900});
    const struct {
        QByteArray bytes;
        int width;
        int height;
        std::int64_t pixelWidth;
        std::int64_t pixelHeight;
    } cases[] = {
        {testing::jpegBytes(scene, 85), 256, 192, 1200, 900},
        {testing::pngBytes(testing::resizedVariant(scene, 0.25)), 256, 192, 300, 225},
        {testing::pngBytes(scene.scaled(100, 80)), 100, 80, 100, 80},
        // Orientation 6: stored turned, shown upright; the pixel size is the stored one.
        {testing::exifTurnedJpegBytes(scene, 85), 256, 192, 900, 1200},
    };
    for (const auto& c : cases) {
        const auto thumbnail = thumbnailOf(c.bytes);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width, c.width);
        EXPECT_EQ(thumbnail->height, c.height);
        EXPECT_EQ(thumbnail->pixelWidth, c.pixelWidth);
        EXPECT_EQ(thumbnail->pixelHeight, c.pixelHeight);
        EXPECT_EQ(thumbnail->pixels.size(), static_cast<std::size_t>(c.width * c.height));
        EXPECT_EQ(thumbnail->pixels.front() >> 24, 0xFFu);
    }
}

TEST_F(QtThumbnailFixture, WhatCannotBeDecodedWithinTheLimitGivesNothing) {
    // An interlaced PNG decodes in full before it is scaled: 8000 x 6000 pixels would need 183 MiB,
    // refused from its header for its size.
    thumbnailRefusedFor(testing::blackPNG(8000, 6000), ImageRefusal::tooLarge);
    EXPECT_TRUE(thumbnailOf(testing::blackPNG(2000, 1500), "smaller.png"));

    // A header claiming 30000 x 30000 pixels over a few bytes of data.
    QByteArray huge = testing::pngBytes(testing::texturedScene(2, {64, 48}));
    const auto putBigEndian = [&](int offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) huge[offset + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    putBigEndian(16, 30000);  // IHDR width and height, then its CRC
    putBigEndian(20, 30000);
    putBigEndian(29, testing::pngCRC(huge.mid(12, 17)));
    EXPECT_FALSE(thumbnailOf(huge, "huge.png"));

    QByteArray heic("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00" "mif1heic", 24);
    heic.append(QByteArray(200000, '\x11'));
    EXPECT_FALSE(thumbnailOf(heic, "IMG_0001.HEIC"));
    EXPECT_FALSE(thumbnailOf(QByteArray(150000, 'x'), "notes.jpg"));
    QByteArray truncated = testing::jpegBytes(testing::texturedScene(3, {400, 300}), 90);
    truncated.truncate(40);
    EXPECT_FALSE(thumbnailOf(truncated, "cut.jpg"));
}

// Pictures declaring more pixels than any camera makes, or a JPEG declaring more than its bytes
// could carry, are refused from their header: decoding the 28275 x 26979 JPEG took seconds.
TEST_F(QtThumbnailFixture, PicturesDeclaringHugeSizesAreRefusedUndecoded) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"the 926-byte JPEG of 28275 x 26979", testing::jpegDeclaring(28275, 26979, 926), true},
        {"the same padded to 100 KiB", testing::jpegDeclaring(28275, 26979, 102400), true},
        {"5000 x 4000 over 5 KB", testing::jpegDeclaring(5000, 4000, 5000), true},
        {"a real 1200 x 900 JPEG", testing::jpegBytes(testing::texturedScene(8, {1200, 900}), 85), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnailRefusedFor(c.bytes, c.refused ? ImageRefusal::tooLarge : ImageRefusal::none);
    }
}

// libjpeg keeps every coefficient of a multi-scan frame (two bytes a pixel a component) whatever
// the output size: beyond the decoder's coefficient limit such a file is refused for its size,
// before the buffer is made. Below it, such a file decodes, however little data it carries; a
// baseline one of one scan decodes row by row, and a progressive one's thumbnail comes from its
// DC alone, whatever its size.
TEST_F(QtThumbnailFixture, MultiScanJPEGsBeyondTheCoefficientLimitAreRefusedForTheirSize) {
    const testing::JPEGShape baseline{false, true};
    const testing::JPEGShape progressive{true, true};
    const struct {
        const char* name;
        testing::JPEGShape shape;
        int width;
        int height;
        int size;  // 0: as encoded, about 1 KB
        ImageRefusal refusal;
    } cases[] = {
        {"baseline 1200 x 900", baseline, 1200, 900, 0, ImageRefusal::none},
        {"baseline 8000 x 8000 in 64 KiB", baseline, 8000, 8000, 65536, ImageRefusal::none},
        {"progressive 1200 x 900", progressive, 1200, 900, 0, ImageRefusal::none},
        {"progressive 8000 x 8000 in 64 KiB (122 MiB of coefficients)", progressive, 8000, 8000, 65536, ImageRefusal::none},
        {"progressive 8000 x 8000 in 1 KB: more pixels than its bytes carry", progressive, 8000, 8000, 0,
         ImageRefusal::tooLarge},
        {"progressive 13000 x 13000 in 1 MiB (322 MiB of coefficients), from its DC", progressive, 13000, 13000, 1 << 20,
         ImageRefusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = testing::jpegDeclaring(c.width, c.height, c.size, c.shape);
        ASSERT_FALSE(bytes.isEmpty());
        thumbnailRefusedFor(bytes, c.refusal);
    }
    SCOPED_TRACE("baseline colour 13000 x 13000 in 1 MiB, a scan a component (over 300 MiB of coefficients)");
    const QByteArray scans = testing::jpegInScans(13000, 13000, 1 << 20, testing::JPEGShape{false, false}, 2);
    ASSERT_FALSE(scans.isEmpty());
    thumbnailRefusedFor(scans, ImageRefusal::tooLarge);
}

// A stop abandons a decode: nothing comes back, and the picture is not one refused for its size.
TEST_F(QtThumbnailFixture, AStoppedDecodeGivesNothingAndNoRefusal) {
    const std::string path = dir_ / "picture.jpg";
    testing::writeImageFile(path, testing::jpegInScans(2000, 2000, 102400, {true, true}, 0));
    std::stop_source stop;
    stop.request_stop();
    ImageRefusal refusal = ImageRefusal::none;
    EXPECT_FALSE(F::loadedThumbnail(path, reader_, {}, &refusal, stop.get_token()));
    EXPECT_EQ(refusal, ImageRefusal::none);
    EXPECT_TRUE(F::loadedThumbnail(path, reader_, {}, &refusal));
}

TEST_F(QtThumbnailFixture, ResizedRecompressedAndExifTurnedCopiesStayWithinFifteenBits) {
    const QImage scene = testing::texturedScene(4, {800, 600});
    const F::Value original = fingerprintOf(testing::pngBytes(scene));
    const struct {
        const char* name;
        QByteArray bytes;
    } near[] = {
        {"resized to 60 %", testing::pngBytes(testing::resizedVariant(scene, 0.6))},
        {"JPEG quality 70", testing::jpegBytes(scene, 70)},
        {"EXIF-turned", testing::exifTurnedJpegBytes(scene, 85)},
    };
    for (const auto& variant : near) {
        EXPECT_LE(F::distance(original, fingerprintOf(variant.bytes)), 15) << variant.name;
    }
    // Turned in its pixels, a copy's words move by one place and are compared with other words:
    // it is apart, as is another scene.
    EXPECT_GT(F::distance(original, fingerprintOf(testing::pngBytes(testing::pixelTurnedVariant(scene)))), 15);
    EXPECT_GT(F::distance(original, fingerprintOf(testing::pngBytes(testing::texturedScene(5, {800, 600})))), 15);
}

}  // namespace
}  // namespace corvane
