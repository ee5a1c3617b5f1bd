// What the reader reads of the pictures users have (scanned pages, 16-bit PNGs, run-length
// BMPs, JPEG in TIFF), the reason it gives for each picture it refuses, and the work after the
// decoder's (the last scaling and conversions), done on the decoding thread under its budget.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>
#include <QtEndian>
#include <fcntl.h>
#include <unistd.h>

#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace picture_reach {

QByteArray le16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray written(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// A little-endian TIFF of one strip, `strip` coded as `compression` says.
QByteArray tiffOf(quint32 width, quint32 height, quint16 bits, quint16 compression, quint16 photometric,
                  const QByteArray& strip) {
    struct Entry {
        quint16 tag;
        quint16 type;  // 3 short, 4 long
        quint32 value;
    };
    constexpr quint16 kCount = 9;
    const quint32 stripAt = 8 + 2 + kCount * 12 + 4;
    const Entry entries[kCount] = {
        {256, 4, width}, {257, 4, height},      {258, 3, bits},   {259, 3, compression},
        {262, 3, photometric}, {273, 4, stripAt}, {277, 3, 1}, {278, 4, height},
        {279, 4, static_cast<quint32>(strip.size())},
    };
    QByteArray tiff = "II*" + QByteArray(1, '\0') + le32(8) + le16(kCount);
    for (const Entry& entry : entries) tiff += le16(entry.tag) + le16(entry.type) + le32(1) + le32(entry.value);
    return tiff + le32(0) + strip;
}

// Bits written most significant first, as CCITT fax coding packs them.
class BitWriter {
public:
    void put(const char* bits) {
        for (; *bits != '\0'; ++bits) {
            if (used_ == 0) bytes_.append('\0');
            if (*bits == '1') bytes_[bytes_.size() - 1] = static_cast<char>(bytes_.back() | (0x80 >> used_));
            used_ = (used_ + 1) % 8;
        }
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int used_ = 0;
};

// A scanned page as a CCITT Group 4 TIFF (white is 0): a black band 64 pixels wide down the left
// edge of its upper half, the rest white.
QByteArray g4Page(quint32 width, quint32 height) {
    BitWriter bits;
    for (quint32 row = 0; row < height; ++row) {
        if (row == 0) {
            // Horizontal mode: a white run of 0, a black run of 64 (make-up 64, then 0); then the
            // rest of the row as the white line above it.
            bits.put("001" "00110101" "0000001111" "0000110111" "1");
        } else if (row < height / 2) {
            bits.put("111");  // both edges as above
        } else if (row == height / 2) {
            bits.put("0001" "1");  // pass the band, then white to the end
        } else {
            bits.put("1");
        }
    }
    bits.put("000000000001" "000000000001");
    return tiffOf(width, height, 1, 4, 0, bits.bytes());
}

// A BMP of 8-bit run-length data, as cameras and old editors write it: runs of two pixels, dark in
// the left half and light in the right.
QByteArray rle8BMP(int width, int height) {
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            pixels.append('\x02');
            pixels.append(x < width / 2 ? static_cast<char>(0x20 + (x / 2) % 8) : static_cast<char>(0xE0 - (x / 2) % 8));
        }
        pixels.append(QByteArray(2, '\0'));
    }
    pixels.append('\0');
    pixels.append('\x01');
    QByteArray palette;
    for (int i = 0; i < 256; ++i) palette += QByteArray(3, static_cast<char>(i)) + QByteArray(1, '\0');
    const quint32 offset = 14 + 40 + 1024;
    QByteArray bmp = "BM" + le32(offset + static_cast<quint32>(pixels.size())) + le32(0) + le32(offset);
    bmp += le32(40) + le32(static_cast<quint32>(width)) + le32(static_cast<quint32>(height)) + le16(1) + le16(8) +
           le32(1) + le32(static_cast<quint32>(pixels.size())) + le32(2835) + le32(2835) + le32(256) + le32(0);
    return bmp + palette + pixels;
}

// A PNG of 16 bits a channel with alpha, dark on its left half and light on its right (written
// here: Qt's writer takes seconds over 12 megapixels).
QByteArray deepPNG(quint32 width, quint32 height) {
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray length(4, '\0');
        qToBigEndian(static_cast<quint32>(data.size()), length.data());
        QByteArray crc(4, '\0');
        qToBigEndian(testing::pngCRC(type + data), crc.data());
        return length + type + data + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 16;  // bits
    header[9] = 6;   // RGBA
    QByteArray row(1 + 8 * static_cast<qsizetype>(width), '\0');  // filter none, then the pixels
    for (quint32 x = 0; x < width; ++x) {
        const char level = x < width / 2 ? '\x14' : '\xe6';
        for (int c = 0; c < 6; ++c) row[1 + 8 * x + c] = level;
        row[1 + 8 * x + 6] = '\xff';
        row[1 + 8 * x + 7] = '\xff';
    }
    QByteArray raw;
    raw.reserve(row.size() * height);
    for (quint32 y = 0; y < height; ++y) raw += row;
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature + chunk("IHDR", header) + chunk("IDAT", qCompress(raw, 1).mid(4)) + chunk("IEND", {});
}

// A picture dark on its left half and light on its right.
QImage halves(QSize size, QImage::Format format) {
    QImage image(size, format);
    image.fill(QColor(230, 230, 230));
    QImage left(size.width() / 2, size.height(), format);
    left.fill(QColor(20, 20, 20));
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(image.scanLine(y), left.constScanLine(y), static_cast<std::size_t>(left.bytesPerLine()));
    }
    return image;
}

int grey(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }

class PictureReachFixture : public ::testing::Test {
protected:
    ImageThumbnailReader::Decoding decoded(const QByteArray& bytes, const std::string& name, int size = 256) {
        const std::string path = dir_ / name;
        testing::writeImageFile(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        ImageThumbnailReader::Decoding decoding = reader_.decode(fd, size, {});
        ::close(fd);
        return decoding;
    }

    testing::TempDir dir_;
    QtImageThumbnailReader reader_;
};

// Pictures that were refused as too large or too costly, now read: the dark and the light part of
// each come out where they are.
TEST_F(PictureReachFixture, ReadsWhatUsersHave) {
    const QByteArray jpegStrip = written(halves({2000, 1500}, QImage::Format_Grayscale8), "jpeg", 90);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* file;
        QSize stored;
        int darkX;   // a column of the thumbnail that is dark (in its upper rows)
        int lightX;  // and one that is light
    } cases[] = {
        {"a 12-megapixel PNG of 16 bits a channel with alpha", deepPNG(4000, 3000), "deep.png", {4000, 3000}, 10, 246},
        {"a 1920 x 1080 run-length BMP", rle8BMP(1920, 1080), "rle.bmp", {1920, 1080}, 10, 246},
        {"a 600-dpi A4 page in CCITT Group 4", g4Page(4960, 7016), "page.tif", {4960, 7016}, 1, 150},
        {"a JPEG in a TIFF", tiffOf(2000, 1500, 8, 7, 1, jpegStrip), "jpeg.tif", {2000, 1500}, 10, 246},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoding = decoded(c.bytes, c.file);
        EXPECT_EQ(decoding.refusal, ImageRefusal::none);
        ASSERT_TRUE(decoding.thumbnail);
        const ImageThumbnail& thumbnail = *decoding.thumbnail;
        EXPECT_EQ(thumbnail.pixelWidth, c.stored.width());
        EXPECT_EQ(thumbnail.pixelHeight, c.stored.height());
        EXPECT_EQ(std::max(thumbnail.width, thumbnail.height), 256);
        const std::uint32_t dark = thumbnail.pixels[static_cast<std::size_t>(2 * thumbnail.width + c.darkX)];
        const std::uint32_t light = thumbnail.pixels[static_cast<std::size_t>(2 * thumbnail.width + c.lightX)];
        EXPECT_LT(grey(dark), 80);
        EXPECT_GT(grey(light), 180);
        EXPECT_EQ(light >> 24, 0xFFu);
    }
}

// Every picture of a kind the reader knows that it does not decode is refused with its reason;
// what is no picture it knows, and a stop, are no refusal.
TEST_F(PictureReachFixture, EveryRefusalHasItsReason) {
    const QImage scene = testing::texturedScene(4, {320, 240});
    const QByteArray plainTIFF = written(scene, "tiff");
    const auto recoded = [&](quint16 coding) {
        QByteArray tiff = plainTIFF;
        const quint32 directory = qFromLittleEndian<quint32>(tiff.constData() + 4);
        const quint16 count = qFromLittleEndian<quint16>(tiff.constData() + directory);
        for (quint16 i = 0; i < count; ++i) {
            char* entry = tiff.data() + directory + 2 + 12 * i;
            if (qFromLittleEndian<quint16>(entry) == 259) qToLittleEndian<quint16>(coding, entry + 8);
        }
        return tiff;
    };
    QByteArray cutPNG = testing::pngBytes(scene);
    cutPNG.truncate(cutPNG.size() / 2);
    QByteArray cutJPEG = testing::jpegBytes(scene, 90);
    cutJPEG.truncate(60);
    // A GIF whose screen and image say 30000 x 30000, with a few bytes of data.
    const QByteArray hugeGIF("GIF89a\x30\x75\x30\x75\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                             "\x2c\x00\x00\x00\x00\x30\x75\x30\x75\x00\x02\x02\x44\x01\x00\x3b",
                             35);
    // A BMP header of 9000 x 9000 pixels of 32 bits: 324 MB decoded in full.
    QByteArray wideBMP = "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(9000) + le32(9000) + le16(1) +
                         le16(32) + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    wideBMP += QByteArray(4096, '\x7f');
    const QByteArray onlyRunLengthIcon = "icns" + [] {
        QByteArray entry = "is32" + QByteArray(4, '\0') + QByteArray(100, '\x01');
        qToBigEndian<quint32>(static_cast<quint32>(entry.size()), entry.data() + 4);
        QByteArray size(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(8 + entry.size()), size.data());
        return size + entry;
    }();
    const struct {
        const char* name;
        QByteArray bytes;
        const char* file;
        ImageRefusal refusal;
    } cases[] = {
        {"a TIFF in WebP", recoded(50001), "webp.tif", ImageRefusal::unsupportedCoding},
        {"a TIFF in JPEG 2000", recoded(34712), "j2k.tif", ImageRefusal::unsupportedCoding},
        {"a TIFF in old-style JPEG", recoded(6), "ojpeg.tif", ImageRefusal::unsupportedCoding},
        {"a TIFF in JBIG", recoded(34661), "jbig.tif", ImageRefusal::unsupportedCoding},
        {"an icon file of run-length pictures only", onlyRunLengthIcon, "app.icns", ImageRefusal::unsupportedCoding},
        {"a TIFF saying JPEG over plain samples", recoded(7), "fake.tif", ImageRefusal::damaged},
        {"a PNG cut in half", cutPNG, "cut.png", ImageRefusal::damaged},
        {"a JPEG cut after its header", cutJPEG, "cut.jpg", ImageRefusal::damaged},
        {"an SVG that is no XML", "<svg width=\"10\" height=\"10\"><rect></svg>", "broken.svg", ImageRefusal::damaged},
        {"a GIF of 30000 x 30000", hugeGIF, "huge.gif", ImageRefusal::tooLarge},
        {"a BMP of 324 MB decoded", wideBMP, "wide.bmp", ImageRefusal::tooLarge},
        {"XML that is no SVG", "<html><body/></html>", "page.svg", ImageRefusal::none},
        {"text", QByteArray(20000, 'x'), "notes.jpg", ImageRefusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoding = decoded(c.bytes, c.file);
        EXPECT_FALSE(decoding.thumbnail);
        EXPECT_EQ(decoding.refusal, c.refusal);
    }
}

// The last scaling is a mean of the area each output pixel covers, done here: whole, fractional
// and uneven steps, with alpha.
TEST(PictureReduction, EachPixelIsTheMeanOfWhatItCovers) {
    QImage stripes(6, 2, QImage::Format_ARGB32);
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 2; ++y) stripes.setPixel(x, y, x % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    }
    QImage ramp(3, 1, QImage::Format_RGB32);
    ramp.setPixel(0, 0, qRgb(0, 0, 0));
    ramp.setPixel(1, 0, qRgb(90, 90, 90));
    ramp.setPixel(2, 0, qRgb(180, 180, 180));
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(255, 0, 0, 255));
    half.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const struct {
        const char* name;
        QImage image;
        QSize target;
        QRgb first;  // premultiplied
        QRgb last;
    } cases[] = {
        {"stripes halved", stripes, {3, 1}, qRgba(128, 128, 128, 255), qRgba(128, 128, 128, 255)},
        {"three to two", ramp, {2, 1}, qRgba(30, 30, 30, 255), qRgba(150, 150, 150, 255)},
        {"opaque and clear", half, {1, 1}, qRgba(128, 0, 0, 128), qRgba(128, 0, 0, 128)},
        {"kept", ramp, {3, 1}, qRgba(0, 0, 0, 255), qRgba(180, 180, 180, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = QtImageThumbnailReader::reduced(c.image, c.target);
        ASSERT_EQ(out.size(), c.target);
        EXPECT_EQ(out.pixel(0, 0), c.first);
        EXPECT_EQ(out.pixel(c.target.width() - 1, c.target.height() - 1), c.last);
    }
    EXPECT_TRUE(QtImageThumbnailReader::reduced(ramp, {4, 1}).isNull());
}

// The scaling and the conversion ask the budget as they go, and end when it says no.
TEST(PictureReduction, TheBudgetEndsTheWorkBetweenBands) {
    const QImage large = halves({2000, 1500}, QImage::Format_RGB888);
    for (const bool scaling : {true, false}) {
        SCOPED_TRACE(scaling ? "scaling" : "converting");
        int asked = 0;
        const auto mayGoOn = [&asked] { return ++asked < 3; };
        const QImage out = scaling ? QtImageThumbnailReader::reduced(large, {200, 150}, mayGoOn)
                                   : QtImageThumbnailReader::converted(large, QImage::Format_ARGB32, true, mayGoOn);
        EXPECT_TRUE(out.isNull());
        EXPECT_EQ(asked, 3);
    }
}

// With every thread of Qt's shared pool taken, a decode that must be scaled and converted still
// ends: none of its work waits on that pool.
TEST_F(PictureReachFixture, NoWorkOfADecodeWaitsOnQtsSharedPool) {
    QThreadPool* pool = QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> holding{0};
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            ++holding;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        });
    }
    while (holding.load() < threads) std::this_thread::yield();
    const QByteArray bmp = written(halves({3000, 2000}, QImage::Format_RGB32), "bmp");
    auto decode = std::async(std::launch::async, [&] { return decoded(bmp, "large.bmp", 1024); });
    // A decode that waited on the pool would wait until the pool is given back: a deadlock,
    // not a slow run, so the wait here is long.
    const bool ended = decode.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    pool->waitForDone();
    ASSERT_TRUE(ended) << "the decode waited on Qt's shared thread pool";
    const auto decoding = decode.get();
    ASSERT_TRUE(decoding.thumbnail);
    EXPECT_EQ(decoding.thumbnail->width, 1024);
}

}  // namespace picture_reach
}  // namespace
}  // namespace corvane
