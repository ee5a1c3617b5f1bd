// Progressive pictures read at 1/8 from their DC coefficients alone: the same pixels libjpeg gives
// at that scale, whatever the layout, scans and restarts; what libjpeg refuses is refused, what
// it reads past is read past; the work stays within the budget; and a picture whose coefficients
// libjpeg could not hold is read.

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
        {"CMYK", progressive(1001, 757, JPEGSampling::yuv444)},
        {"YCCK 4:2:0, a restart every 4 MCUs", progressive(1001, 757, JPEGSampling::yuv420)},
    };
    cases[13].encoding.cmyk = true;
    cases[14].encoding.ycck = true;
    cases[14].encoding.restartInterval = 4;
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

// DCs far beyond what a real picture holds (a table entry of 255, or a 16-bit one libjpeg reads
// as negative): libjpeg's C and SIMD transforms of a 4:2:0 picture's chroma part ways there,
// and the DC decoder gives whichever this libjpeg gives.
TEST(ProgressiveDCDecoder, GivesLibjpegsPixelsBeyondTheRangeOfRealPictures) {
    testing::TempDir dir;
    const std::string good = testing::encodedJPEG(progressive(1001, 757, JPEGSampling::yuv420));
    // libjpeg writes each table in a segment of its own: the chroma one is the second.
    const std::size_t luma = good.find(std::string("\xFF\xDB\x00\x43\x00", 5));
    const std::size_t chroma = good.find(std::string("\xFF\xDB\x00\x43\x01", 5));
    ASSERT_NE(luma, std::string::npos);
    ASSERT_NE(chroma, std::string::npos);
    std::string wide = good;
    std::string sixteen("\xFF\xDB\x00\x83\x11\x81\x23", 7);
    for (int i = 1; i < 64; ++i) sixteen += std::string("\x00\x10", 2);
    wide.replace(chroma, 69, sixteen);
    std::string large = good;
    large[chroma + 5] = static_cast<char>(0xFF);
    large[luma + 5] = static_cast<char>(0xFF);
    const std::pair<const char*, const std::string*> cases[] = {{"entries of 255", &large}, {"a 16-bit entry", &wide}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto [ours, theirs] = decodedBothWays(dir, *bytes);
        ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
        ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
        EXPECT_TRUE(ours.work.fromDCOnly);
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

// The entropy-coded data of the scan whose header is at `sos`: from after the header to the
// marker that ends it (restart markers are inside it).
struct ScanData {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::size_t> restarts;  // offsets of its RST markers (at their FF)
};
ScanData scanData(const std::string& jpeg, std::size_t sos) {
    ScanData data;
    data.begin = sos + 2 + ((static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]));
    for (std::size_t i = data.begin; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF) continue;
        const auto code = static_cast<unsigned char>(jpeg[i + 1]);
        if (code == 0x00 || code == 0xFF) continue;
        if (code >= 0xD0 && code <= 0xD7) {
            data.restarts.push_back(i);
            continue;
        }
        data.end = i;
        break;
    }
    return data;
}

// The file without restart chunks [first, first + count) of the scan: their data and the
// restart marker after each.
std::string withoutChunks(const std::string& jpeg, const ScanData& data, std::size_t first, std::size_t count) {
    const std::size_t from = first == 0 ? data.begin : data.restarts[first - 1] + 2;
    const std::size_t to = data.restarts[first + count - 1] + 2;
    return jpeg.substr(0, from) + jpeg.substr(to);
}

// A little deterministic generator for random damage.
struct Dice {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Damaged progressive files, as libjpeg reads them: a Huffman code found at no length, chunks
// lost with their restart markers (one, two, three), a chunk twice, a marker renumbered or
// turned into one libjpeg does not know, and random damage (bits flipped, bytes lost, inserted
// or overwritten) in real-like files of several layouts. Whenever libjpeg decodes one, the DC
// decoder gives the same pixels; whenever libjpeg refuses one, so does the DC decoder.
TEST(ProgressiveDCDecoder, ReadsDamagedFilesAsLibjpegDoes) {
    testing::TempDir dir;
    JPEGEncoding withRestarts = progressive(1001, 757, JPEGSampling::yuv420);
    withRestarts.restartInterval = 3;
    const std::string restarted = testing::encodedJPEG(withRestarts);
    const std::vector<std::size_t> scans = scanHeaders(restarted);
    ASSERT_EQ(scans.size(), 10u);
    const ScanData first = scanData(restarted, scans[0]);
    ASSERT_GT(first.restarts.size(), 40u);
    // The DC refinement of jpeg_simple_progression: the seventh scan, all three components.
    const ScanData refinement = scanData(restarted, scans[6]);
    ASSERT_EQ(static_cast<unsigned char>(restarted[scans[6] + 4]), 3u);
    ASSERT_GT(refinement.restarts.size(), 40u);
    const std::string plain = testing::encodedJPEG(progressive(1001, 757, JPEGSampling::yuv444));
    const ScanData plainFirst = scanData(plain, scanHeaders(plain)[0]);

    struct Damaged {
        std::string name;
        std::string bytes;
    };
    std::vector<Damaged> targeted;
    // Ones in place of data: no code of the DC tables is all ones, so each is read as a code
    // found at no length (libjpeg takes 17 bits of it).
    const auto withOnes = [](std::string jpeg, std::size_t at, std::size_t pairs) {
        for (std::size_t i = 0; i < pairs; ++i) jpeg.replace(at + 2 * i, 2, std::string("\xFF\x00", 2));
        return jpeg;
    };
    targeted.push_back({"bad codes", withOnes(plain, (plainFirst.begin + plainFirst.end) / 2, 3)});
    targeted.push_back({"bad codes twice", withOnes(withOnes(plain, plainFirst.begin + 200, 4), plainFirst.end - 300, 5)});
    {
        // A chunk long enough to hold them.
        std::size_t k = 10;
        while (first.restarts[k + 1] - first.restarts[k] < 16) ++k;
        targeted.push_back({"bad codes in a restart chunk", withOnes(restarted, first.restarts[k] + 4, 3)});
    }
    targeted.push_back({"a chunk lost with its restart marker", withoutChunks(restarted, first, 5, 1)});
    targeted.push_back({"the first chunk lost", withoutChunks(restarted, first, 0, 1)});
    targeted.push_back({"two chunks lost", withoutChunks(restarted, first, 7, 2)});
    targeted.push_back({"three chunks lost", withoutChunks(restarted, first, 7, 3)});
    targeted.push_back({"a chunk lost in the refinement", withoutChunks(restarted, refinement, 12, 1)});
    {
        // Chunk 6 and its marker again after it: libjpeg meets RST6 where it waits for RST7.
        std::string bytes = restarted;
        const std::size_t from = first.restarts[5] + 2;
        const std::size_t to = first.restarts[6] + 2;
        bytes.insert(to, restarted.substr(from, to - from));
        targeted.push_back({"a chunk twice", bytes});
    }
    {
        std::string bytes = restarted;
        bytes[first.restarts[9] + 1] = static_cast<char>(0xD0 + ((9 + 4) & 7));
        targeted.push_back({"a restart marker renumbered", bytes});
    }
    {
        std::string bytes = restarted;
        bytes[first.restarts[9] + 1] = 0x05;
        targeted.push_back({"a restart marker turned into one libjpeg does not know", bytes});
    }
    for (const Damaged& d : targeted) {
        SCOPED_TRACE(d.name);
        const auto [ours, theirs] = decodedBothWays(dir, d.bytes);
        ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
        ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
        EXPECT_TRUE(ours.work.fromDCOnly);
        EXPECT_GT(theirs.work.warnings, 0);
        EXPECT_GT(ours.work.warnings, 0);
        EXPECT_EQ(differences(ours, theirs), "");
    }

    // Random damage, in the scans' data where most of a file's bytes are, or anywhere.
    JPEGEncoding grey = progressive(700, 500, JPEGSampling::grey);
    grey.restartInterval = 2;
    JPEGEncoding own = progressive(640, 480, JPEGSampling::yuv422);
    own.scans = ownScans();
    own.restartInterval = 5;
    JPEGEncoding ycck = progressive(640, 480, JPEGSampling::yuv420);
    ycck.ycck = true;
    ycck.restartInterval = 1;
    const std::vector<std::string> originals = {restarted, plain, testing::encodedJPEG(grey), testing::encodedJPEG(own),
                                                testing::encodedJPEG(ycck)};
    Dice dice{2024};
    int decoded = 0;
    for (int round = 0; round < 48; ++round) {
        const std::string& original = originals[static_cast<std::size_t>(round) % originals.size()];
        std::string bytes = original;
        const std::vector<std::size_t> headers = scanHeaders(original);
        const ScanData data = scanData(original, headers[dice.below(headers.size())]);
        const bool inData = round % 4 != 3 && data.end > data.begin + 64;
        const auto place = [&] { return inData ? data.begin + dice.below(data.end - data.begin) : 2 + dice.below(bytes.size() - 4); };
        std::string name;
        switch (dice.below(4)) {
            case 0:
                name = "bits flipped";
                for (int i = 0; i < 3; ++i) bytes[place()] ^= static_cast<char>(1u << dice.below(8));
                break;
            case 1: {
                name = "bytes lost";
                const std::size_t at = place();
                bytes.erase(at, std::min<std::size_t>(1 + dice.below(200), bytes.size() - at - 2));
                break;
            }
            case 2: {
                name = "bytes inserted";
                std::string inserted;
                for (std::size_t i = 1 + dice.below(40); i > 0; --i) inserted += static_cast<char>(dice.below(256));
                bytes.insert(place(), inserted);
                break;
            }
            default: {
                name = "bytes overwritten";
                const std::size_t at = place();
                for (std::size_t i = 0, n = 1 + dice.below(24); i < n && at + i < bytes.size(); ++i) {
                    bytes[at + i] = static_cast<char>(dice.below(256));
                }
                break;
            }
        }
        SCOPED_TRACE(std::to_string(round) + ": " + name);
        const auto [ours, theirs] = decodedBothWays(dir, bytes);
        // A frame damaged into another size may be refused before either decoder reads it.
        if (theirs.end != JPEGDecodeEnd::decoded && theirs.end != JPEGDecodeEnd::unreadable) continue;
        EXPECT_EQ(ours.end, theirs.end);
        if (ours.end == JPEGDecodeEnd::decoded && theirs.end == JPEGDecodeEnd::decoded) {
            ++decoded;
            EXPECT_EQ(differences(ours, theirs), "");
        }
    }
    // Most damage leaves a picture: the comparison is not a refusal of both.
    EXPECT_GE(decoded, 30);
}

// What libjpeg refuses in a DC scan after the header, or between scans, is refused as
// unreadable, never decoded; what it accepts of the same kinds is read.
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
    // libjpeg looks for a scan's i-th component from the frame's i-th on: the fourth scan (Y, Cb,
    // Cr) naming Cb first cannot name Y after it.
    const std::size_t all = scans[3];
    ASSERT_EQ(static_cast<unsigned char>(good[all + 4]), 3u);
    {
        std::string bytes = good;
        std::swap(bytes[all + 5], bytes[all + 7]);
        mutations.push_back({"the frame's first component named second", bytes});
    }
    {
        std::string bytes = good;
        bytes.insert(scans[1], std::string("\xFF\xCC\x00\x04\x01\x12", 6));
        mutations.push_back({"arithmetic conditions out of their range", bytes});
        bytes = good;
        bytes.insert(scans[1], std::string("\xFF\xCC\x00\x04\x20\x05", 6));
        mutations.push_back({"arithmetic conditions of a table that cannot be", bytes});
        // libjpeg reads a quantisation table's 64 entries whatever the length says.
        bytes = good;
        bytes.insert(scans[1], std::string("\xFF\xDB\x00\x23\x01", 5) + std::string(32, '\x02'));
        mutations.push_back({"a quantisation table shorter than 64 entries", bytes});
    }
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.name);
        const auto [ours, theirs] = decodedBothWays(dir, m.bytes);
        EXPECT_EQ(theirs.end, JPEGDecodeEnd::unreadable);
        EXPECT_EQ(ours.end, JPEGDecodeEnd::unreadable);
        EXPECT_TRUE(ours.work.fromDCOnly);
        EXPECT_TRUE(ours.pixels.empty());
    }

    // A first scan of AC coefficients (here with its band reversed: no scan libjpeg takes) is read
    // by libjpeg before anything is left out: such a file is left to it.
    std::string acFirst = good;
    acFirst[scans[0] + 4 + 1 + 2 * 1] = 4;
    {
        const auto [ours, theirs] = decodedBothWays(dir, acFirst);
        EXPECT_EQ(theirs.end, JPEGDecodeEnd::unreadable);
        EXPECT_EQ(ours.end, JPEGDecodeEnd::unreadable);
        EXPECT_FALSE(ours.work.fromDCOnly);
    }

    // What libjpeg accepts of the same kinds is read, to the same pixels: Cr before Cb in the
    // third scan, well-formed arithmetic conditions.
    std::string reordered = good;
    std::swap(reordered[sos + 5], reordered[sos + 7]);
    std::swap(reordered[sos + 6], reordered[sos + 8]);
    std::string conditioned = good;
    conditioned.insert(scans[1], std::string("\xFF\xCC\x00\x08\x01\x21\x0F\x30\x11\x07", 10));
    for (const std::string& bytes : {reordered, conditioned}) {
        const auto [ours, theirs] = decodedBothWays(dir, bytes);
        ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
        ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
        EXPECT_EQ(differences(ours, theirs), "");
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
    time.processorTimePerMebibyte = std::chrono::nanoseconds(0);
    EXPECT_EQ(decodedBytes(dir, bytes, DCDecoder::whereItApplies, kAtAnEighth, time).end, JPEGDecodeEnd::tooCostly);

    // Within the scan count, the same file is decoded, with one warning a scan without data.
    bytes.erase(end, refinements.size() - 100 * 10);
    const JPEGDecoded hundred = decodedBytes(dir, bytes, DCDecoder::whereItApplies);
    EXPECT_EQ(hundred.end, JPEGDecodeEnd::decoded);
    EXPECT_EQ(hundred.work.scans, 101);
}

// A progressive panorama whose coefficients libjpeg could not hold (480 MB in 4:4:4) gets its
// thumbnail and its preview from the DC; libjpeg alone refuses it as too large.
TEST(ProgressiveDCDecoder, ReadsAPictureWhoseCoefficientsLibjpegCouldNotHold) {
    testing::TempDir dir;
    const std::string bytes = testing::flatDCOnlyJPEG(10000, 8000);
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
    const std::string small = testing::flatDCOnlyJPEG(1000, 800);
    const auto [ours, theirs] = decodedBothWays(dir, small);
    ASSERT_EQ(ours.end, JPEGDecodeEnd::decoded);
    ASSERT_EQ(theirs.end, JPEGDecodeEnd::decoded);
    EXPECT_EQ(theirs.work.warnings, 0);
    EXPECT_EQ(differences(ours, theirs), "");
}

}  // namespace
}  // namespace corvane
