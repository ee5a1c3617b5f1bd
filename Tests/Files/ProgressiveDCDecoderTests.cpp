// Progressive pictures read at 1/8 from their DC coefficients alone: the same pixels libjpeg gives
// at that scale, whatever the layout, scans and restarts; what libjpeg refuses is refused, what
// it reads past is read past; the work stays within the budget; and a picture whose coefficients
// libjpeg could not hold is read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QByteArray>
#include <fcntl.h>
#include <unistd.h>

#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"
#include "Support/ImageScenes.h"
#include "Support/JPEGFixtures.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::JPEGEncoding;
using testing::JPEGSampling;
using testing::JPEGScan;
using DCDecoder = BoundedJPEGDecoder::DCDecoder;

constexpr int kThumbnail = 256;
constexpr int kAtAnEighth = 1;  // any picture is then decoded at 1/8

JPEGDecoded decodedBytes(const testing::TempDir& dir, const std::string& bytes, DCDecoder dcDecoder, int size = kAtAnEighth,
                         const JPEGDecodeBudget& budget = {}, std::stop_token stop = {}) {
    const std::string path = dir / "picture.jpg";
    testing::writeImageFile(path, QByteArray::fromStdString(bytes));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    JPEGDecoded decoded = BoundedJPEGDecoder::decode(fd, size, std::move(stop), budget, dcDecoder);
    ::close(fd);
    return decoded;
}

// The same file through the DC decoder and through libjpeg alone.
struct BothWays {
    JPEGDecoded ours;
    JPEGDecoded theirs;
};
BothWays decodedBothWays(const testing::TempDir& dir, const std::string& bytes) {
    return {decodedBytes(dir, bytes, DCDecoder::whereItApplies), decodedBytes(dir, bytes, DCDecoder::never)};
}

// How many pixels differ, and a description of the first.
std::string differences(const JPEGDecoded& ours, const JPEGDecoded& theirs) {
    if (ours.width != theirs.width || ours.height != theirs.height) {
        return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + " against " +
               std::to_string(theirs.width) + "x" + std::to_string(theirs.height);
    }
    std::size_t count = 0;
    std::string first;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
        if (ours.pixels[i] == theirs.pixels[i]) continue;
        if (count++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "first at (%zu, %zu): %08x against %08x", i % static_cast<std::size_t>(ours.width),
                          i / static_cast<std::size_t>(ours.width), ours.pixels[i], theirs.pixels[i]);
            first = text;
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first;
}

// The offsets of the scan headers in `jpeg` (at their FF).
std::vector<std::size_t> scanHeaders(const std::string& jpeg) {
    std::vector<std::size_t> at;
    for (std::size_t i = jpeg.find("\xFF\xDA"); i != std::string::npos; i = jpeg.find("\xFF\xDA", i + 2)) at.push_back(i);
    return at;
}

JPEGEncoding progressive(int width, int height, JPEGSampling sampling) {
    JPEGEncoding encoding{width, height, sampling, true};
    encoding.seed = width + height;
    return encoding;
}

// Scans of the file's own making: each component's DC on its own or together, three bits held
// back and refined one at a time, AC scans between them.
std::vector<JPEGScan> ownScans() {
    return {
        {{0}, 0, 0, 0, 3},
        {{0}, 1, 63, 0, 0},
        {{1, 2}, 0, 0, 0, 3},
        {{0, 1, 2}, 0, 0, 3, 2},
        {{1}, 1, 63, 0, 0},
        {{0}, 0, 0, 2, 1},
        {{1}, 0, 0, 2, 1},
        {{2}, 0, 0, 2, 1},
        {{2}, 1, 63, 0, 0},
        {{0, 1, 2}, 0, 0, 1, 0},
    };
}

TEST(ProgressiveDCDecoder, GivesLibjpegsEighthScalePixelForPixel) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        JPEGEncoding encoding;
    };
    std::vector<Case> cases = {
        {"4:2:0", progressive(1001, 757, JPEGSampling::yuv420)},
        {"4:2:2", progressive(1203, 611, JPEGSampling::yuv422)},
        {"4:4:4", progressive(999, 1001, JPEGSampling::yuv444)},
        {"grey", progressive(1500, 1003, JPEGSampling::grey)},
        {"4:1:1", progressive(1000, 701, JPEGSampling::yuv411)},
        {"4:4:0", progressive(803, 1000, JPEGSampling::yuv440)},
        {"RGB", progressive(900, 700, JPEGSampling::yuv444)},
        {"4:2:0, a restart every 3 MCUs", progressive(1001, 757, JPEGSampling::yuv420)},
        {"4:4:4, a restart every MCU", progressive(640, 480, JPEGSampling::yuv444)},
        {"own scans", progressive(1001, 757, JPEGSampling::yuv420)},
        {"own scans, a restart every 5 MCUs", progressive(1001, 757, JPEGSampling::yuv422)},
        {"one pixel", progressive(1, 1, JPEGSampling::yuv420)},
        {"a row of 9", progressive(9, 1, JPEGSampling::yuv420)},
    };
    cases[6].encoding.rgb = true;
    cases[7].encoding.restartInterval = 3;
    cases[8].encoding.restartInterval = 1;
    cases[9].encoding.scans = ownScans();
    cases[10].encoding.scans = ownScans();
    cases[10].encoding.restartInterval = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = testing::encodedJPEG(c.encoding);
        ASSERT_FALSE(bytes.empty());
        const auto [ours, theirs] = decodedBothWays(dir, bytes);
        ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
        ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
        EXPECT_TRUE(ours.work.fromDCOnly);
        EXPECT_FALSE(theirs.work.fromDCOnly);
        EXPECT_EQ(ours.work.warnings, 0);
        EXPECT_EQ(theirs.work.warnings, 0);
        EXPECT_EQ(ours.width, (c.encoding.width + 7) / 8);
        EXPECT_EQ(ours.height, (c.encoding.height + 7) / 8);
        EXPECT_EQ(ours.work.scans, theirs.work.scans);
        EXPECT_EQ(ours.work.scansLeftOut, theirs.work.scansLeftOut);
        EXPECT_GT(ours.work.scansLeftOut, 0);
        EXPECT_EQ(differences(ours, theirs), "");
    }
}

// A file cut short in a first DC scan, in a refinement or before its end mark reads as
// zeros from the cut in both decoders, with a warning, to the same pixels.
TEST(ProgressiveDCDecoder, ReadsPastDataThatBreaksOffAsLibjpegDoes) {
    testing::TempDir dir;
    JPEGEncoding encoding = progressive(1001, 757, JPEGSampling::yuv420);
    encoding.scans = ownScans();
    const std::string whole = testing::encodedJPEG(encoding);
    const std::vector<std::size_t> scans = scanHeaders(whole);
    ASSERT_EQ(scans.size(), 10u);
    for (const std::size_t cut : {scans[0] + 40, (scans[0] + scans[1]) / 2, scans[2] + 100, (scans[3] + scans[4]) / 2,
                                  scans[9] + 30, whole.size() - 2}) {
        SCOPED_TRACE(cut);
        const std::string bytes = whole.substr(0, cut);
        const auto [ours, theirs] = decodedBothWays(dir, bytes);
        ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
        ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
        EXPECT_GT(ours.work.warnings, 0);
        EXPECT_GT(theirs.work.warnings, 0);
        EXPECT_EQ(differences(ours, theirs), "");
    }
}

// What libjpeg refuses in a DC scan after the header, or between scans, is refused as
// unreadable, never decoded.
TEST(ProgressiveDCDecoder, RefusesWhatLibjpegRefuses) {
    testing::TempDir dir;
    JPEGEncoding encoding = progressive(640, 480, JPEGSampling::yuv420);
    encoding.scans = ownScans();
    const std::string good = testing::encodedJPEG(encoding);
    const std::vector<std::size_t> scans = scanHeaders(good);
    ASSERT_EQ(scans.size(), 10u);
    // The third scan: FF DA, length (2), count 2, (id, tables) x 2, Ss, Se, Ah/Al.
    const std::size_t sos = scans[2];
    ASSERT_EQ(static_cast<unsigned char>(good[sos + 4]), 2u);
    struct Mutation {
        const char* name;
        std::string bytes;
    };
    std::vector<Mutation> mutations;
    const auto changed = [&](const char* name, std::size_t at, unsigned char value) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(value);
        mutations.push_back({name, bytes});
    };
    changed("a DC scan reaching into the AC band", sos + 10, 1);
    changed("a component the frame does not have", sos + 5, 9);
    changed("a component twice in the scan", sos + 7, static_cast<unsigned char>(good[sos + 5]));
    changed("a DC table never defined", sos + 6, 0x30);
    changed("a refinement of more than one bit", sos + 11, 0x20);
    changed("a point transform beyond 13 bits", sos + 11, 0x0E);
    {
        std::string bytes = good;
        bytes.insert(sos, good.substr(good.find("\xFF\xC2"), 19));
        mutations.push_back({"a second frame", bytes});
    }
    {
        std::string bytes = good;
        bytes.insert(sos, std::string("\xFF\xF3\x00\x04xx", 6));
        mutations.push_back({"a marker libjpeg does not know", bytes});
    }
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.name);
        const auto [ours, theirs] = decodedBothWays(dir, m.bytes);
        EXPECT_EQ(theirs.end, JPEGDecodeEnd::unreadable);
        EXPECT_EQ(ours.end, JPEGDecodeEnd::unreadable);
        EXPECT_TRUE(ours.work.fromDCOnly);
        EXPECT_TRUE(ours.pixels.empty());
    }
}

// Scans of DC refinement without data cost a pass over every block each: the scan count, the
// blocks and the stop end them as they end libjpeg's.
TEST(ProgressiveDCDecoder, EndsWithinTheBudget) {
    testing::TempDir dir;
    JPEGEncoding encoding{2400, 2400, JPEGSampling::grey, true};
    encoding.flat = true;
    encoding.scans = {{{0}, 0, 0, 0, 1}, {{0}, 1, 63, 0, 0}};
    std::string bytes = testing::encodedJPEG(encoding);
    const std::size_t end = bytes.rfind("\xFF\xD9");
    ASSERT_NE(end, std::string::npos);
    std::string refinements;
    for (int i = 0; i < 600; ++i) refinements += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x10", 10);
    bytes.insert(end, refinements);

    const JPEGDecoded scans = decodedBytes(dir, bytes, DCDecoder::whereItApplies);
    EXPECT_EQ(scans.end, JPEGDecodeEnd::tooCostly);
    EXPECT_TRUE(scans.work.fromDCOnly);
    EXPECT_EQ(scans.work.scans, JPEGDecodeBudget{}.scans + 1);

    JPEGDecodeBudget blocks;
    blocks.blockVisits = 1'000'000;  // 90,000 blocks a scan
    const JPEGDecoded visited = decodedBytes(dir, bytes, DCDecoder::whereItApplies, kAtAnEighth, blocks);
    EXPECT_EQ(visited.end, JPEGDecodeEnd::tooCostly);
    EXPECT_LE(visited.work.blockVisits, blocks.blockVisits + 2400 / 8);
    EXPECT_LE(visited.work.scans, 12);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(decodedBytes(dir, bytes, DCDecoder::whereItApplies, kAtAnEighth, {}, stop.get_token()).end, JPEGDecodeEnd::stopped);

    JPEGDecodeBudget time;
    time.processorTime = std::chrono::nanoseconds(0);
    EXPECT_EQ(decodedBytes(dir, bytes, DCDecoder::whereItApplies, kAtAnEighth, time).end, JPEGDecodeEnd::tooCostly);

    // Within the scan count, the same file is decoded, with one warning a scan without data.
    bytes.erase(end, refinements.size() - 100 * 10);
    const JPEGDecoded hundred = decodedBytes(dir, bytes, DCDecoder::whereItApplies);
    EXPECT_EQ(hundred.end, JPEGDecodeEnd::decoded);
    EXPECT_EQ(hundred.work.scans, 101);
}

// A progressive file of DC alone, every difference zero (a one-code table, one bit a block): a
// flat grey picture of any size in a few hundred kilobytes.
std::string flatDCOnly(int width, int height) {
    const auto u16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    jpeg += std::string("\xFF\xC2\x00\x11\x08", 5) + u16(height) + u16(width) + std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    jpeg += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
    const std::uint64_t blocks = std::uint64_t((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8) * 3;
    jpeg += std::string(static_cast<std::size_t>((blocks + 7) / 8), '\0');
    jpeg += "\xFF\xD9";
    return jpeg;
}

// A progressive panorama whose coefficients libjpeg could not hold (480 MB in 4:4:4) gets its
// thumbnail and its preview from the DC; libjpeg alone refuses it as too large.
TEST(ProgressiveDCDecoder, ReadsAPictureWhoseCoefficientsLibjpegCouldNotHold) {
    testing::TempDir dir;
    const std::string bytes = flatDCOnly(10000, 8000);
    for (const int size : {kThumbnail, 1200}) {
        SCOPED_TRACE(size);
        const JPEGDecoded ours = decodedBytes(dir, bytes, DCDecoder::whereItApplies, size);
        ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
        EXPECT_TRUE(ours.work.fromDCOnly);
        EXPECT_EQ(ours.work.warnings, 0);
        EXPECT_EQ(ours.width, 1250);
        EXPECT_EQ(ours.height, 1000);
        EXPECT_EQ(ours.pixels[ours.pixels.size() / 2], 0xFF808080u);
        EXPECT_EQ(decodedBytes(dir, bytes, DCDecoder::never, size).end, JPEGDecodeEnd::tooLarge);
    }
    // Small enough for libjpeg, the same file gives the same picture both ways.
    const std::string small = flatDCOnly(1000, 800);
    const auto [ours, theirs] = decodedBothWays(dir, small);
    ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
    ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
    EXPECT_EQ(theirs.work.warnings, 0);
    EXPECT_EQ(differences(ours, theirs), "");
}

}  // namespace
}  // namespace corvane
