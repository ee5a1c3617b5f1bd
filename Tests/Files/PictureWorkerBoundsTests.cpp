// The picture worker's own bounds: once it has started it makes no thread or process (it
// answers on, with the threads it had); it writes nowhere but its socket, whoever started it
// and with whatever standard descriptors; it draws a drawing's text with the faces it opened
// before it was confined; and the pictures people have (scanned pages, 16-bit PNGs, run-length
// BMPs, lossless WebPs, JPEG inside TIFF) are read within its limits, or refused with a reason.
//
// The pictures are made here, at run time, from a few lines each.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/PictureWorker.h"
#include "Corvane/Platform/GuardedFS.h"
#include "CorvanePictureWorker/PictureWorkerWire.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

extern char** environ;

namespace corvane::workerbounds {
namespace {

constexpr const char* kFaultsProgram = CORVANE_PICTURE_WORKER_FAULTS_PROGRAM;

std::string faultMarker(const std::string& what) {
    std::string text = "corvane-picture-worker-fault:" + what + "\n";
    text.resize(4096, ' ');
    return text;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return bytes;
}

std::string statusField(int pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return {};
}

// ---- Pictures made byte by byte ----

void putLE(QByteArray& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A little-endian TIFF of one strip holding `strip`, with the tags given (each a SHORT or a
// LONG of one value); the strip's offset and length, and a 600-dpi resolution, are added.
QByteArray oneStripTIFF(std::vector<std::pair<std::uint16_t, std::uint32_t>> tags, const QByteArray& strip) {
    constexpr std::uint16_t kStripOffsets = 273, kStripByteCounts = 279, kXResolution = 282, kYResolution = 283,
                            kResolutionUnit = 296;
    const std::uint32_t stripAt = 8;
    const auto stripEnd = static_cast<std::uint32_t>(stripAt + strip.size() + (strip.size() & 1));
    const std::uint32_t rationalAt = stripEnd;  // 600/1, shared by both resolutions
    const std::uint32_t directoryAt = rationalAt + 8;
    tags.emplace_back(kStripOffsets, stripAt);
    tags.emplace_back(kStripByteCounts, static_cast<std::uint32_t>(strip.size()));
    tags.emplace_back(kXResolution, 0);
    tags.emplace_back(kYResolution, 0);
    tags.emplace_back(kResolutionUnit, 2);
    std::sort(tags.begin(), tags.end());
    QByteArray bytes("II*\0", 4);
    putLE(bytes, directoryAt, 4);
    bytes.append(strip);
    if (strip.size() & 1) bytes.append('\0');
    putLE(bytes, 600, 4);
    putLE(bytes, 1, 4);
    putLE(bytes, tags.size(), 2);
    for (const auto& [tag, value] : tags) {
        putLE(bytes, tag, 2);
        const bool rational = tag == kXResolution || tag == kYResolution;
        const bool isLong = rational || tag == 256 || tag == 257 || tag == kStripOffsets || tag == kStripByteCounts ||
                            tag == 278;
        putLE(bytes, rational ? 5 : (isLong ? 4 : 3), 2);
        putLE(bytes, 1, 4);
        putLE(bytes, rational ? rationalAt : value, 4);
    }
    putLE(bytes, 0, 4);
    return bytes;
}

// Bits written most significant first, as a fax coding is.
class BitWriter {
public:
    void put(const char* bits) {
        for (const char* bit = bits; *bit != '\0'; ++bit) {
            if (used_ == 0) bytes_.append('\0');
            if (*bit == '1') bytes_[bytes_.size() - 1] = static_cast<char>(bytes_.back() | (0x80 >> used_));
            used_ = (used_ + 1) % 8;
        }
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int used_ = 0;
};

// A scanned page in CCITT Group 4: the top half in stripes of four white and four black pixels,
// the bottom half white. `width` a multiple of 8.
QByteArray g4StripedPage(std::uint32_t width, std::uint32_t height) {
    BitWriter bits;
    const std::uint32_t striped = height / 2;
    for (std::uint32_t row = 0; row < height; ++row) {
        if (row < striped) {
            // Horizontal mode, white run 4 ("1011"), black run 4 ("011"), across the row.
            for (std::uint32_t x = 0; x < width; x += 8) bits.put("0011011011");
        } else if (row == striped) {
            // White under the stripes: a pass over each black run, then the row's end.
            for (std::uint32_t x = 0; x < width; x += 8) bits.put("0001");
            bits.put("1");
        } else {
            bits.put("1");  // as the row above
        }
    }
    bits.put("000000000001000000000001");  // end of the page
    return oneStripTIFF({{256, width}, {257, height}, {258, 1}, {259, 4}, {262, 0}, {277, 1}, {278, height}},
                        bits.bytes());
}

// A TIFF whose one strip is a grey JPEG.
QByteArray jpegInTIFF(const QImage& grey) {
    const QByteArray jpeg = encoded(grey, "jpeg", 90);
    const auto width = static_cast<std::uint32_t>(grey.width());
    const auto height = static_cast<std::uint32_t>(grey.height());
    return oneStripTIFF({{256, width}, {257, height}, {258, 8}, {259, 7}, {262, 1}, {277, 1}, {278, height}}, jpeg);
}

// A BMP in 8-bit run-length coding, its left half black and its right half white (grey ramp
// palette), in runs of at most 240 pixels.
QByteArray rle8HalvesBMP(std::uint32_t width, std::uint32_t height) {
    QByteArray data;
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = std::min<std::uint32_t>(240, std::min(width - x, x < width / 2 ? width / 2 - x : width - x));
            data.append(static_cast<char>(run));
            data.append(static_cast<char>(x < width / 2 ? 0 : 255));
            x += run;
        }
        data.append('\0');
        data.append(row + 1 == height ? '\1' : '\0');  // end of the row, or of the picture
    }
    QByteArray bytes("BM", 2);
    const std::uint32_t dataAt = 14 + 40 + 256 * 4;
    putLE(bytes, dataAt + data.size(), 4);
    putLE(bytes, 0, 4);
    putLE(bytes, dataAt, 4);
    putLE(bytes, 40, 4);
    putLE(bytes, width, 4);
    putLE(bytes, height, 4);
    putLE(bytes, 1, 2);
    putLE(bytes, 8, 2);
    putLE(bytes, 1, 4);  // BI_RLE8
    putLE(bytes, data.size(), 4);
    putLE(bytes, 23622, 4);
    putLE(bytes, 23622, 4);
    putLE(bytes, 256, 4);
    putLE(bytes, 0, 4);
    for (int i = 0; i < 256; ++i) putLE(bytes, static_cast<std::uint32_t>(i * 0x010101), 4);
    bytes.append(data);
    return bytes;
}

// A PNG of `width` x `height` pixels whose rows are all `row` (the pixels' bytes as stored):
// the first row stored as it is, every other one as "the row above" (filter Up, all zeros), so
// that compressing even a large picture takes a moment.
QByteArray uniformRowsPNG(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth, const QByteArray& row) {
    const auto bigEndian = [](QByteArray& bytes, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>(value >> (24 - 8 * i)));
    };
    const auto chunk = [&](const char* type, const QByteArray& body) {
        const QByteArray typed = QByteArray(type) + body;
        QByteArray out;
        bigEndian(out, static_cast<std::uint32_t>(body.size()));
        out.append(typed);
        bigEndian(out, testing::pngCRC(typed));
        return out;
    };
    QByteArray header;
    bigEndian(header, width);
    bigEndian(header, height);
    header.append(static_cast<char>(bitDepth));
    header.append(static_cast<char>(colourType));
    header.append("\0\0\0", 3);
    QByteArray raw(static_cast<qsizetype>(height) * (row.size() + 1), '\0');
    raw[0] = 0;
    std::memcpy(raw.data() + 1, row.constData(), static_cast<std::size_t>(row.size()));
    for (std::uint32_t y = 1; y < height; ++y) raw[static_cast<qsizetype>(y) * (row.size() + 1)] = 2;
    const QByteArray zlib = qCompress(raw, 1).mid(4);  // without Qt's length before the stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {});
}

// A 16-bit RGBA PNG whose left half is grey `left` and right half grey `right`, opaque.
QByteArray sixteenBitHalvesPNG(std::uint32_t width, std::uint32_t height, int left, int right) {
    QByteArray row;
    for (std::uint32_t x = 0; x < width; ++x) {
        const int value = (x < width / 2 ? left : right) * 257;
        for (int sample = 0; sample < 4; ++sample) {
            const int stored = sample == 3 ? 65535 : value;
            row.append(static_cast<char>(stored >> 8));
            row.append(static_cast<char>(stored & 0xff));
        }
    }
    return uniformRowsPNG(width, height, 6, 16, row);
}

// An 8-bit grey PNG, its left half black and its right half white.
QByteArray greyHalvesPNG(std::uint32_t width, std::uint32_t height) {
    QByteArray row(static_cast<qsizetype>(width), '\xff');
    std::memset(row.data(), 0, width / 2);
    return uniformRowsPNG(width, height, 0, 8, row);
}

// Bits written least significant first, as WebP's lossless coding is.
class LowBitWriter {
public:
    void put(std::uint32_t value, int count) {
        held_ |= std::uint64_t{value} << used_;
        used_ += count;
        while (used_ >= 8) {
            bytes_.append(static_cast<char>(held_ & 0xff));
            held_ >>= 8;
            used_ -= 8;
        }
    }
    QByteArray finished() {
        if (used_ > 0) bytes_.append(static_cast<char>(held_ & 0xff));
        used_ = 0;
        held_ = 0;
        return bytes_;
    }

private:
    QByteArray bytes_;
    std::uint64_t held_ = 0;
    int used_ = 0;
};

// A lossless WebP, its left half black and its right half white: no transform, no colour
// cache, one group of codes, each a "simple" code of the one or two values it needs, so that
// each pixel is three bits (green, red and blue, 0 or 255; alpha always 255).
QByteArray losslessHalvesWebP(std::uint32_t width, std::uint32_t height) {
    LowBitWriter bits;
    bits.put(0x2f, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // one group of codes
    for (int channel = 0; channel < 3; ++channel) {  // green, red, blue: 0 or 255
        bits.put(1, 1);  // simple
        bits.put(1, 1);  // two symbols
        bits.put(0, 1);  // the first in one bit
        bits.put(0, 1);
        bits.put(255, 8);
    }
    bits.put(1, 1);  // alpha: simple, one symbol of eight bits, 255
    bits.put(0, 1);
    bits.put(1, 1);
    bits.put(255, 8);
    bits.put(1, 1);  // distance: simple, one symbol, 0 (never used)
    bits.put(0, 1);
    bits.put(0, 1);
    bits.put(0, 1);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) bits.put(x < width / 2 ? 0 : 7, 3);
    }
    QByteArray stream = bits.finished();
    if (stream.size() & 1) stream.append('\0');
    QByteArray bytes("RIFF");
    putLE(bytes, static_cast<std::uint64_t>(4 + 8 + stream.size()), 4);
    bytes.append("WEBPVP8L");
    putLE(bytes, static_cast<std::uint64_t>(stream.size()), 4);
    bytes.append(stream);
    return bytes;
}

// A GIF whose screen is `width` x `height` and whose one picture is a single pixel at its
// corner: Qt's reader draws the picture on a screen of ARGB32 pixels, four times the bytes its
// reader says the picture takes.
QByteArray screenGIF(std::uint16_t width, std::uint16_t height) {
    QByteArray bytes("GIF89a");
    putLE(bytes, width, 2);
    putLE(bytes, height, 2);
    bytes.append("\x80\x00\x00", 3);                  // a global table of two colours
    bytes.append("\xff\xff\xff\x00\x00\x00", 6);  // white, black
    bytes.append("\x2c\0\0\0\0\x01\0\x01\0\0", 10);   // one pixel at 0, 0
    bytes.append("\x02\x02\x44\x01\0\x3b", 6);
    return bytes;
}

// A picture of two halves: `left` and `right`.
QImage halves(int width, int height, QImage::Format format, const QColor& left, const QColor& right) {
    QImage image(width, height, format);
    image.fill(right);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    return image;
}

std::uint32_t pixelAt(const ImageThumbnail& thumbnail, double x, double y) {
    const int column = std::clamp(static_cast<int>(x * thumbnail.width), 0, thumbnail.width - 1);
    const int row = std::clamp(static_cast<int>(y * thumbnail.height), 0, thumbnail.height - 1);
    return thumbnail.pixels[static_cast<std::size_t>(row) * thumbnail.width + column];
}

int greyOf(std::uint32_t pixel) { return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3; }

class PictureWorkerBounds : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PictureWorkerPool::executableURL()) GTEST_SKIP() << "the picture worker is not built";
    }
    std::string write(const std::string& name, const QByteArray& bytes) {
        const std::string path = dir_.path() + "/" + name;
        testing::writeImageFile(path, bytes);
        return path;
    }
    static ImageThumbnailReader::Decoding decode(PictureWorkerPool& pool, const std::string& path, int size = 256) {
        const fsx::FD file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(file) << path;
        return pool.decode(file.get(), size, {});
    }

    testing::TempDir dir_;
};

// ---- Threads and processes ----

// After its start the worker can make no thread and no process: each try fails as at the
// system's limit, the worker answers on with the threads it had, through pictures of every
// format, and stays the same process.
TEST_F(PictureWorkerBounds, AfterItsStartTheWorkerMakesNoThreadOrProcess) {
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    const std::string probe = write("probe.jpg", QByteArray::fromStdString(faultMarker("probe")));
    const std::string spawn = write("spawn.jpg", QByteArray::fromStdString(faultMarker("spawn")));
    const QImage scene = testing::texturedScene(5, {1600, 1200});  // large enough for Qt's pool to want it
    std::vector<std::string> pictures = {write("scene.jpg", testing::jpegBytes(scene, 85)),
                                         write("scene.png", testing::pngBytes(scene)),
                                         write("scene.webp", encoded(scene, "webp", 80)),
                                         write("scene.bmp", encoded(scene, "bmp")),
                                         write("scene.tiff", encoded(scene, "tiff"))};
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                        0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b};
    pictures.push_back(write("dot.gif", QByteArray(reinterpret_cast<const char*>(gif), sizeof gif)));
    pictures.push_back(write("drawing.svg",
                             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\"><rect width=\"300\" "
                             "height=\"200\" fill=\"#2a6\"/><text x=\"20\" y=\"120\" font-size=\"60\">Ag</text></svg>"));
    PictureWorkerLimits limits;
    limits.workers = 1;
    PictureWorkerPool pool(limits, kFaultsProgram);

    const ImageThumbnailReader::Decoding first = decode(pool, probe);
    ASSERT_TRUE(first.thumbnail);
    const int pid = static_cast<int>(first.thumbnail->pixels[2]);
    const std::string threads = statusField(pid, "Threads");
    ASSERT_FALSE(threads.empty());

    const ImageThumbnailReader::Decoding tried = decode(pool, spawn);
    ASSERT_TRUE(tried.thumbnail) << "the worker answers after its tries";
    ASSERT_EQ(tried.thumbnail->pixels.size(), 3u);
    EXPECT_EQ(tried.thumbnail->pixels[0], static_cast<std::uint32_t>(EAGAIN)) << "a thread";
    EXPECT_EQ(tried.thumbnail->pixels[1], static_cast<std::uint32_t>(EAGAIN)) << "fork";
    EXPECT_EQ(tried.thumbnail->pixels[2], static_cast<std::uint32_t>(EAGAIN)) << "clone of a process";

    for (const std::string& picture : pictures) {
        SCOPED_TRACE(picture);
        const ImageThumbnailReader::Decoding got = decode(pool, picture, 512);
        EXPECT_TRUE(got.thumbnail);
        EXPECT_EQ(got.refusal, ImageRefusal::none);
    }
    const ImageThumbnailReader::Decoding last = decode(pool, probe);
    ASSERT_TRUE(last.thumbnail);
    EXPECT_EQ(static_cast<int>(last.thumbnail->pixels[2]), pid) << "the same worker answered throughout";
    EXPECT_EQ(statusField(pid, "Threads"), threads);
}

// ---- Standard descriptors ----

// A worker started with its standard output and error on a file (not as the pool starts it)
// puts them on /dev/null itself: what a decoder prints reaches nothing.
TEST_F(PictureWorkerBounds, WhatADecoderPrintsReachesNoFile) {
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    const std::string printed = dir_.path() + "/printed";
    const fsx::FD journal(::open(printed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    ASSERT_TRUE(journal);
    ASSERT_EQ(::fchmod(journal.get(), 0666), 0);  // the worker may run as nobody: writable by it, were it to try
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const fsx::FD ours(ends[0]);
    const fsx::FD theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), pictureworker::kSocketDescriptor);
    for (const int standard : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, journal.get(), standard);
    const std::string memory = std::to_string(PictureWorkerLimits::kMemoryBytes);
    char* const argv[] = {const_cast<char*>(kFaultsProgram), const_cast<char*>("--memory-limit"),
                          const_cast<char*>(memory.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, kFaultsProgram, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto receive = [&](void* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(ours.get(), static_cast<char*>(into) + got, size - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    // One request by hand, as the pool sends it: the picture and the memory file for its pixels.
    const fsx::FD pixels(::memfd_create("pixels", MFD_CLOEXEC));
    ASSERT_TRUE(pixels);
    ASSERT_EQ(::ftruncate(pixels.get(), static_cast<off_t>(pictureworker::kPixelBytes(16))), 0);
    const auto ask = [&](const std::string& marker, pictureworker::Reply& reply) {
        const std::string path = write(marker + ".jpg", QByteArray::fromStdString(faultMarker(marker)));
        const fsx::FD picture(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        pictureworker::Request request;
        request.maximumPixelSize = 16;
        iovec part{&request, sizeof request};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * 2);
        const int handed[2] = {picture.get(), pixels.get()};
        std::memcpy(CMSG_DATA(header), handed, sizeof handed);
        return ::sendmsg(ours.get(), &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request) &&
               receive(&reply, sizeof reply);
    };

    pictureworker::Hello hello;
    ASSERT_TRUE(receive(&hello, sizeof hello));
    EXPECT_EQ(hello.magic, pictureworker::kHelloMagic);
    pictureworker::Reply reply;
    ASSERT_TRUE(ask("print", reply));
    EXPECT_EQ(reply.outcome, pictureworker::Outcome::decoded);
    ASSERT_TRUE(ask("probe", reply));
    ASSERT_EQ(reply.outcome, pictureworker::Outcome::decoded);
    std::uint32_t probed[4] = {};
    ASSERT_EQ(::pread(pixels.get(), probed, sizeof probed, 0), static_cast<ssize_t>(sizeof probed));
    EXPECT_EQ(probed[3], 7u) << "standard input, output and error are /dev/null";

    ::shutdown(ours.get(), SHUT_RDWR);  // the worker ends at the end of its conversation
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat written {};
    ASSERT_EQ(::stat(printed.c_str(), &written), 0);
    EXPECT_EQ(written.st_size, 0) << "nothing was written to the file it was started with";
}

// ---- Text in drawings ----

// Text is drawn in the worker as in a window: in each of the faces a drawing may ask for, the
// text's area has ink, where the same drawing without its text has none.
TEST_F(PictureWorkerBounds, ADrawingsTextIsDrawnInEveryFace) {
    struct Case {
        const char* name;
        const char* attributes;
    };
    const std::vector<Case> cases = {{"regular", ""},
                                     {"bold", " font-weight=\"bold\""},
                                     {"italic", " font-style=\"italic\""},
                                     {"bold italic", " font-weight=\"700\" font-style=\"italic\""}};
    PictureWorkerPool pool;
    const auto drawing = [](const std::string& text, const char* attributes) {
        return QByteArray::fromStdString(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"100\">"
            "<text x=\"10\" y=\"80\" font-size=\"72\" fill=\"#000\"" + std::string(attributes) + ">" + text +
            "</text></svg>");
    };
    // The ink in the text's band: opaque pixels, scaled to 400 x 100.
    const auto inked = [](const ImageThumbnail& thumbnail) {
        int count = 0;
        for (const std::uint32_t pixel : thumbnail.pixels) count += qAlpha(pixel) > 128 ? 1 : 0;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageThumbnailReader::Decoding text = decode(pool, write("text.svg", drawing("Corvane", c.attributes)), 400);
        ASSERT_TRUE(text.thumbnail) << static_cast<int>(text.refusal);
        EXPECT_EQ(text.refusal, ImageRefusal::none);
        EXPECT_EQ(text.thumbnail->width, 400);
        EXPECT_GT(inked(*text.thumbnail), 400) << "the letters left ink";
        const ImageThumbnailReader::Decoding empty = decode(pool, write("empty.svg", drawing("", c.attributes)), 400);
        ASSERT_TRUE(empty.thumbnail);
        EXPECT_EQ(inked(*empty.thumbnail), 0);
    }
}

// ---- What people have ----

// A picture people keep, made at run time, and what its thumbnail must show: its stored size,
// and the grey (within 40) at places given as fractions of the thumbnail.
struct KeptPicture {
    const char* name;
    std::function<QByteArray()> make;
    std::int64_t width;
    std::int64_t height;
    std::vector<std::tuple<double, double, int>> greys;
};

void PrintTo(const KeptPicture& picture, std::ostream* out) { *out << picture.name; }

class PicturesPeopleHave : public PictureWorkerBounds, public ::testing::WithParamInterface<KeptPicture> {};

// Each is read whole within the worker's limits.
TEST_P(PicturesPeopleHave, AreReadWithinTheWorkersLimits) {
    const KeptPicture& c = GetParam();
    const QByteArray bytes = c.make();
    ASSERT_FALSE(bytes.isEmpty());
    PictureWorkerPool pool;
    const ImageThumbnailReader::Decoding got = decode(pool, write("picture", bytes), 256);
    ASSERT_TRUE(got.thumbnail) << "refused: " << static_cast<int>(got.refusal);
    EXPECT_EQ(got.thumbnail->pixelWidth, c.width);
    EXPECT_EQ(got.thumbnail->pixelHeight, c.height);
    EXPECT_EQ(std::max(got.thumbnail->width, got.thumbnail->height), 256);
    for (const auto& [x, y, grey] : c.greys) {
        EXPECT_NEAR(greyOf(pixelAt(*got.thumbnail, x, y)), grey, 40) << "at " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PictureWorkerBounds, PicturesPeopleHave,
    ::testing::Values(
        KeptPicture{"SixteenBitPNG12MP", [] { return sixteenBitHalvesPNG(4000, 3000, 20, 235); }, 4000, 3000,
                    {{0.25, 0.5, 20}, {0.75, 0.5, 235}}},
        KeptPicture{"RunLengthBMP1080p", [] { return rle8HalvesBMP(1920, 1080); }, 1920, 1080,
                    {{0.25, 0.5, 0}, {0.75, 0.5, 255}}},
        KeptPicture{"LosslessWebP12MP", [] { return losslessHalvesWebP(4000, 3000); }, 4000, 3000,
                    {{0.25, 0.5, 0}, {0.75, 0.5, 255}}},
        KeptPicture{"A4At600DpiInCCITTGroup4", [] { return g4StripedPage(4960, 7016); }, 4960, 7016,
                    {{0.5, 0.25, 128}, {0.5, 0.75, 255}}},
        KeptPicture{"GreyJPEGInTIFF",
                    [] { return jpegInTIFF(halves(2400, 1600, QImage::Format_Grayscale8, Qt::black, Qt::white)); },
                    2400, 1600, {{0.25, 0.5, 0}, {0.75, 0.5, 255}}},
        KeptPicture{"A4At600DpiInGreyPNG", [] { return greyHalvesPNG(4960, 7016); }, 4960, 7016,
                    {{0.25, 0.5, 0}, {0.75, 0.5, 255}}}),
    [](const ::testing::TestParamInfo<KeptPicture>& info) { return std::string(info.param.name); });

// A GIF is drawn on its screen, whatever its first frame's size: one whose screen fits is read at
// the screen's size, and one whose screen does not is refused as too large, from its header,
// never failed at Qt's allocation limit as if damaged.
TEST_F(PictureWorkerBounds, AGIFsScreenIsReadWhenItFitsAndRefusedAsTooLargeWhenNot) {
    struct Case {
        const char* name;
        std::uint16_t side;
        bool read;
        ImageRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"a GIF of a 5,000 x 5,000 screen (100 MB drawn)", 5000, true, ImageRefusal::none},
        {"a GIF of a 8,400 x 8,400 screen (282 MB drawn)", 8400, false, ImageRefusal::tooLarge},
        {"a GIF of a 9,000 x 9,000 screen (81 MP)", 9000, false, ImageRefusal::tooLarge},
    };
    PictureWorkerPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageThumbnailReader::Decoding got = decode(pool, write("picture.gif", screenGIF(c.side, c.side)), 256);
        EXPECT_EQ(got.refusal, c.refusal);
        ASSERT_EQ(got.thumbnail.has_value(), c.read);
        if (!got.thumbnail) continue;
        EXPECT_EQ(got.thumbnail->pixelWidth, c.side) << "the screen's size, as the picture is drawn";
        EXPECT_EQ(got.thumbnail->width, 256);
    }
}

}  // namespace
}  // namespace corvane::workerbounds
