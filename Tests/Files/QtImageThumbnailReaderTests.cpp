// The QtGui decoder on real files, and the fingerprint of the variants a user's folders hold.

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "CorvaneImageThumbnails/JPEGFrameHeader.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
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
    // The thumbnail of `bytes`, after checking that the reader refuses them for their declared
    // size exactly when `refused`, both while decoding and when asked.
    std::optional<ImageThumbnail> thumbnailRefusedWhen(const QByteArray& bytes, bool refused) {
        bool seen = false;
        const std::string path = dir_ / "picture.jpg";
        testing::writeImageFile(path, bytes);
        auto thumbnail = F::loadedThumbnail(path, reader_, {}, &seen);
        EXPECT_EQ(seen, refused);
        EXPECT_EQ(!thumbnail, refused);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(reader_.refusesDeclaredSize(fd), refused);
        ::close(fd);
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

std::uint32_t pngCRC(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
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

// A valid interlaced PNG of black RGB pixels, small on disk whatever its size. Interlaced, so
// it cannot be decoded row by row into a scaled image and decodes in full.
QByteArray blackPNG(std::uint32_t width, std::uint32_t height) {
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
    for (const std::uint32_t value : {width, height}) {
        for (int i = 0; i < 4; ++i) header.append(static_cast<char>(value >> (24 - 8 * i)));
    }
    header.append("\x08\x02\x00\x00\x01", 5);  // 8-bit RGB, Adam7
    qsizetype rawSize = 0;  // the seven passes' rows, each a filter byte and its pixels
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x, y, step x, step y
    for (const auto& pass : passes) {
        const qsizetype columns = (static_cast<qsizetype>(width) - pass[0] + pass[2] - 1) / pass[2];
        const qsizetype rows = (static_cast<qsizetype>(height) - pass[1] + pass[3] - 1) / pass[3];
        if (columns > 0 && rows > 0) rawSize += rows * (1 + 3 * columns);
    }
    const QByteArray rows(rawSize, '\0');
    const QByteArray data = qCompress(rows, 1).mid(4);  // a zlib stream after Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {});
}

TEST_F(QtThumbnailFixture, WhatCannotBeDecodedWithinTheLimitGivesNothing) {
    // A PNG decodes in full before it is scaled: 8000 x 6000 RGB pixels would need 144 MB.
    EXPECT_FALSE(thumbnailOf(blackPNG(8000, 6000), "large.png"));
    EXPECT_TRUE(thumbnailOf(blackPNG(2000, 1500), "smaller.png"));

    // A header claiming 30000 x 30000 pixels over a few bytes of data.
    QByteArray huge = testing::pngBytes(testing::texturedScene(2, {64, 48}));
    const auto putBigEndian = [&](int offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) huge[offset + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    putBigEndian(16, 30000);  // IHDR width and height, then its CRC
    putBigEndian(20, 30000);
    putBigEndian(29, pngCRC(huge.mid(12, 17)));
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
        thumbnailRefusedWhen(c.bytes, c.refused);
    }
}

// A progressive JPEG's decoder gathers every coefficient of the declared frame (two bytes for
// each pixel of each component) before it outputs anything, whatever the thumbnail's size: beyond
// the memory limit such a file is refused from its header. A baseline one of the same size and
// bytes decodes row by row; a small file declaring a huge frame is refused by its density.
TEST_F(QtThumbnailFixture, MultiScanJPEGsBeyondTheCoefficientLimitAreRefused) {
    const testing::JPEGShape baseline{false, true};
    const testing::JPEGShape progressive{true, true};
    const struct {
        const char* name;
        testing::JPEGShape shape;
        int width;
        int height;
        int size;  // 0: as encoded, about 1 KB
        bool refused;
    } cases[] = {
        {"baseline 1200 x 900", baseline, 1200, 900, 0, false},
        {"baseline 1200 x 900 in 64 KiB", baseline, 1200, 900, 65536, false},
        {"baseline 8000 x 8000", baseline, 8000, 8000, 0, true},
        {"baseline 8000 x 8000 in 64 KiB", baseline, 8000, 8000, 65536, false},
        {"progressive 1200 x 900", progressive, 1200, 900, 0, false},
        {"progressive 1200 x 900 in 64 KiB", progressive, 1200, 900, 65536, false},
        {"progressive 8000 x 8000", progressive, 8000, 8000, 0, true},
        {"progressive 8000 x 8000 in 64 KiB (122 MiB of coefficients)", progressive, 8000, 8000, 65536, true},
        {"progressive 8000 x 8000 in 1 MiB", progressive, 8000, 8000, 1 << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = testing::jpegDeclaring(c.width, c.height, c.size, c.shape);
        ASSERT_FALSE(bytes.isEmpty());
        thumbnailRefusedWhen(bytes, c.refused);
    }
}

// A multi-scan JPEG's decoder goes over every block of a scan's components once per scan, even
// for a scan without data: a 195 KB file of 2000 x 2000 grey pixels in 20,000 empty scans took
// twenty seconds. Its scans are counted from the markers and the file refused when their blocks
// in all are beyond the limit, or its coefficient buffer is; progressive files of their own
// scans and baseline files of a scan per component still decode.
TEST_F(QtThumbnailFixture, MultiScanJPEGsOfTooManyScansAreRefusedFromTheirMarkers) {
    const testing::JPEGShape progressiveGrey{true, true};
    const testing::JPEGShape progressiveColour{true, false};
    const testing::JPEGShape baselineColour{false, false};
    const struct {
        const char* name;
        testing::JPEGShape shape;
        int width;
        int height;
        int extraScans;
        bool refused;
    } cases[] = {
        {"progressive grey 2000 x 2000, its own 6 scans", progressiveGrey, 2000, 2000, 0, false},
        {"progressive grey 2000 x 2000 and 60 empty scans", progressiveGrey, 2000, 2000, 60, false},
        {"progressive grey 2000 x 2000 and 200 empty scans", progressiveGrey, 2000, 2000, 200, true},
        {"progressive grey 2000 x 2000 and 20,000 empty scans", progressiveGrey, 2000, 2000, 20000, true},
        {"progressive grey 4000 x 4000 and 10 empty scans", progressiveGrey, 4000, 4000, 10, false},
        {"progressive grey 4000 x 4000 and 100 empty scans", progressiveGrey, 4000, 4000, 100, true},
        {"progressive grey 7080 x 7080, its own scans (100 MB of coefficients)", progressiveGrey, 7080, 7080, 0, true},
        {"progressive colour 2000 x 1500 and 100 empty scans", progressiveColour, 2000, 1500, 100, false},
        {"progressive colour 2000 x 1500 and 400 empty scans", progressiveColour, 2000, 1500, 400, true},
        {"baseline colour 2000 x 1500, a scan a component", baselineColour, 2000, 1500, 2, false},
        {"baseline colour 2000 x 1500 in 201 scans", baselineColour, 2000, 1500, 200, false},
        {"baseline colour 2000 x 1500 in 2001 scans", baselineColour, 2000, 1500, 2000, true},
        {"baseline colour 7080 x 7080, a scan a component", baselineColour, 7080, 7080, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = testing::jpegInScans(c.width, c.height, 102400, c.shape, c.extraScans);
        ASSERT_FALSE(bytes.isEmpty());
        const auto thumbnail = thumbnailRefusedWhen(bytes, c.refused);
        if (thumbnail) {
            EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 256);
        }
    }
}

// A stop abandons a decode: nothing comes back, and the picture is not one refused for its size.
TEST_F(QtThumbnailFixture, AStoppedDecodeGivesNothingAndNoRefusal) {
    const std::string path = dir_ / "picture.jpg";
    testing::writeImageFile(path, testing::jpegInScans(2000, 2000, 102400, {true, true}, 0));
    std::stop_source stop;
    stop.request_stop();
    bool refused = false;
    EXPECT_FALSE(F::loadedThumbnail(path, reader_, {}, &refused, stop.get_token()));
    EXPECT_FALSE(refused);
    EXPECT_TRUE(F::loadedThumbnail(path, reader_, {}, &refused));
}

// The frame header as a decoder reads it: through padding, stray bytes and fill bytes, with the
// coefficient buffer it would keep for each layout of components and scans.
TEST(JPEGFrameHeaderTests, ReadsTheFrameAndItsCoefficientBuffer) {
    const auto word = [](unsigned value) { return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; };
    // SOI, a comment of `padding` bytes, stray bytes and fill bytes, a frame of `sampling` per
    // component, and a scan of `scanComponents`.
    const auto file = [&](unsigned marker, unsigned width, unsigned height, std::vector<int> sampling, int scanComponents,
                          std::size_t padding = 0) {
        std::string bytes = "\xFF\xD8";
        if (padding > 0) bytes += "\xFF\xFE" + word(static_cast<unsigned>(padding + 2)) + std::string(padding, 'c');
        bytes += "junk\xFF\xFF";  // decoders skip both
        bytes += std::string("\xFF") + static_cast<char>(marker) + word(8 + 3 * static_cast<unsigned>(sampling.size())) + "\x08" +
                 word(height) + word(width) + static_cast<char>(sampling.size());
        for (std::size_t i = 0; i < sampling.size(); ++i) {
            bytes += std::string{static_cast<char>(i + 1), static_cast<char>(sampling[i]), '\0'};
        }
        bytes += "\xFF\xDA" + word(6 + 2 * static_cast<unsigned>(scanComponents)) + static_cast<char>(scanComponents);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        bool multiScan;
        std::uint64_t coefficients;
    } cases[] = {
        {"baseline grey", file(0xC0, 8000, 8000, {0x11}, 1), false, 0},
        {"progressive grey", file(0xC2, 8000, 8000, {0x11}, 1), true, 8000ull * 8000 * 2},
        {"progressive grey, odd size", file(0xC2, 9, 17, {0x11}, 1), true, 2 * 3 * 128},
        {"progressive 4:4:4", file(0xC2, 800, 600, {0x11, 0x11, 0x11}, 1), true, 800ull * 600 * 3 * 2},
        {"progressive 4:2:0", file(0xC2, 800, 608, {0x22, 0x11, 0x11}, 1), true, 800ull * 608 * 2 * 3 / 2},
        {"arithmetic progressive", file(0xCA, 800, 600, {0x11}, 1), true, 800ull * 600 * 2},
        {"sequential, one component a scan", file(0xC0, 800, 600, {0x11, 0x11, 0x11}, 1), true, 800ull * 600 * 3 * 2},
        {"sequential, interleaved", file(0xC1, 800, 600, {0x11, 0x11, 0x11}, 3), false, 0},
        {"behind a 65 KB comment", file(0xC2, 15800, 15800, {0x11}, 1, 65000), true, 15800ull * 15800 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = JPEGFrameHeader::parse(c.bytes);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->isMultiScan(), c.multiScan);
        EXPECT_EQ(frame->coefficientBytes(), c.coefficients);
    }
    // Many comment segments before the frame are walked one by one.
    std::string padded = "\xFF\xD8";
    for (int i = 0; i < 4; ++i) padded += "\xFF\xFE" + word(65000) + std::string(64998, 'c');
    padded += file(0xC2, 15800, 15800, {0x11}, 1).substr(2);
    const auto behind = JPEGFrameHeader::parse(padded);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->width, 15800U);
    EXPECT_EQ(behind->coefficientBytes(), 15800ull * 15800 * 2);

    // What decoders refuse is no frame: no start mark, two frames, a scan before the frame, a
    // frame header whose length does not match its components, sampling of 0, the end too soon.
    const std::string good = file(0xC2, 64, 48, {0x11}, 1);
    const std::size_t frameAt = good.find("\xFF\xC2");
    ASSERT_NE(frameAt, std::string::npos);
    const std::string twoFrames = std::string(good).insert(frameAt, good.substr(frameAt, 13));
    const std::string wrongLength = std::string(good).replace(frameAt + 2, 2, word(12));
    for (const std::string& bad : {std::string("\x89PNG\r\n\x1a\n"), twoFrames, std::string("\xFF\xD8\xFF\xDA\x00\x08\x01"),
                                   wrongLength, file(0xC0, 64, 48, {0x10}, 1), good.substr(0, frameAt + 8)}) {
        EXPECT_FALSE(JPEGFrameHeader::parse(bad));
    }
    // Real encodes: Qt writes colour as 4:2:0.
    const QImage scene = testing::texturedScene(7, {64, 48});
    const auto real = JPEGFrameHeader::parse(testing::jpegDeclaring(64, 48, 0, {true, false}).toStdString());
    ASSERT_TRUE(real);
    EXPECT_EQ(real->coefficientBytes(), (8u * 6 + 2 * 4 * 3) * 128);
    EXPECT_EQ(JPEGFrameHeader::parse(testing::jpegBytes(scene, 85).toStdString())->coefficientBytes(), 0U);
}

// The scans a decoder reads and the blocks it visits in them: a scan of one component covers
// that component's blocks, an interleaved one whole MCUs (100 x 100 in 4:2:0: 13 x 13 luma
// blocks alone, 14 x 14 interleaved, 7 x 7 of each chroma). Data, stuffed bytes, restart marks,
// tables and comments between scans are passed over; a single-scan frame stops at its scan.
TEST(JPEGFrameHeaderTests, CountsTheScansAndTheBlocksTheyCover) {
    const auto parsed = [](const QByteArray& bytes) { return JPEGFrameHeader::parse(bytes.toStdString()); };
    const std::string scanOfGrey("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
    std::string between = scanOfGrey + "data\xFF\x00more\xFF\xD0\xFF\xFF\xFF\xD7";  // stuffed, RST0, fill, RST7
    between += std::string("\xFF\xC4\x00\x04\xFF\xDA", 6);                        // a table holding FF DA
    between += std::string("\xFF\xFE\x00\x0C", 4) + scanOfGrey;                      // a comment holding a scan
    between += scanOfGrey;
    QByteArray busy = testing::jpegInScans(64, 48, 0, {true, true}, 0);
    busy.insert(busy.lastIndexOf(QByteArray("\xFF\xD9", 2)), QByteArray::fromStdString(between));
    QByteArray afterEnd = testing::jpegInScans(64, 48, 0, {true, true}, 1);
    afterEnd.append(QByteArray::fromStdString(scanOfGrey + scanOfGrey));
    const struct {
        const char* name;
        QByteArray bytes;
        int scans;
        std::uint64_t blocks;
    } cases[] = {
        {"progressive grey 64 x 48", testing::jpegInScans(64, 48, 0, {true, true}, 0), 6, 6 * 48},
        {"and 3 empty scans", testing::jpegInScans(64, 48, 0, {true, true}, 3), 9, 9 * 48},
        {"and 2 scans among data, marks, a table and a comment", busy, 8, 8 * 48},
        {"and scans after the end mark", afterEnd, 7, 7 * 48},
        {"progressive 4:2:0 100 x 100", testing::jpegInScans(100, 100, 0, {true, false}, 0), 10,
         2 * (196 + 2 * 49) + 4 * 169 + 4 * 49},
        {"baseline 4:2:0 100 x 100, interleaved", testing::jpegDeclaring(100, 100, 0), 1, 196 + 2 * 49},
        {"baseline 4:2:0 100 x 100, a scan a component", testing::jpegInScans(100, 100, 0, {false, false}, 2), 3,
         169 + 2 * 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = parsed(c.bytes);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->scanCount, c.scans);
        EXPECT_EQ(frame->scanBlocks, c.blocks);
    }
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
