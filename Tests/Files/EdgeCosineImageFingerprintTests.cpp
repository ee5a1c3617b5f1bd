/*
 * Tests for the edge-cosine image fingerprint, which turns a thumbnail into four 64-bit words
 * through luminance, gradient magnitude, a normalized 32×32 square, cosine coefficients and a
 * mean-threshold encoding. Synthetic pictures built pixel by pixel feed the public steps one at a
 * time and end to end. The steps are checked with golden words, hand-traced values, size floors, a
 * rotation property and refusal of malformed sizes. A counting stub reader shows which files
 * `loadedThumbnail` hands over at all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Platform/FileFlags.h"
#include "Support/FlagOverlay.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace F = EdgeCosineImageFingerprint;

// Pixels are pushed row by row, so pixel (x, y) lands at index y × width + x, which is the layout
// the step functions index into.
ImageThumbnail imageOf(int width, int height, const std::function<std::uint32_t(int x, int y)>& pixel) {
    ImageThumbnail image;
    image.width = width;
    image.height = height;
    image.pixelWidth = width;
    image.pixelHeight = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.pixels.push_back(pixel(x, y));
    }
    return image;
}

// Each channel is masked to 8 bits, so out-of-range values wrap instead of saturating: the
// stripes' red x × 3 + y = 300 becomes 44.
std::uint32_t rgb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r & 255) << 16) | (static_cast<std::uint32_t>(g & 255) << 8) |
           static_cast<std::uint32_t>(b & 255);
}

// Two pictures made of stripes, checks and rings: the golden words below pin every step.
ImageThumbnail goldenStripes() {
    // Red is a wrapping ramp, green a checkerboard of 16-pixel cells alternating 0 and 200, blue a
    // wrapping product, so edges run in several directions.
    return imageOf(256, 192, [](int x, int y) {
        return rgb(x * 3 + y, ((x / 16 + y / 16) % 2) * 200, (x * y) / 64);
    });
}
ImageThumbnail goldenRings() {
    return imageOf(160, 240, [](int x, int y) {
        // The truncated distance to (70, 130) picks the ring: at d = 13, 13 / 12 = 1 is odd, so v
        // = 255 and green is 255 - 127 = 128.
        const int d = static_cast<int>(std::sqrt(double((x - 70) * (x - 70) + (y - 130) * (y - 130))));
        const int v = ((d / 12) % 2) * 255;
        return rgb(v, 255 - v / 2, x + y);
    });
}

// A fixed seed makes the square the same on every run, so equalities between fingerprints of
// derived squares are exact.
std::vector<float> randomSquare(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> square(F::kSquareValues);
    for (auto& value : square) value = unit(random);
    return square;
}

TEST(EdgeCosineImageFingerprint, TheSamePicturesGiveTheGoldenWords) {
    const auto stripes = F::fingerprint(goldenStripes());
    const auto rings = F::fingerprint(goldenRings());
    ASSERT_TRUE(stripes);
    ASSERT_TRUE(rings);
    EXPECT_EQ(stripes->words, (std::vector<std::uint64_t>{0x54FF54FF54FF1014ULL, 0xABA8ABA0AB80ABABULL,
                                                         0xD47F147F547F5454ULL, 0xFF02AB00AB02ABABULL}));
    EXPECT_EQ(rings->words, (std::vector<std::uint64_t>{0xCFFF5CA947F74858ULL, 0x2B64AB040C443323ULL,
                                                       0x5FDF1C0357FF5C5CULL, 0x3300BB8E18472323ULL}));
    // A second run on a freshly built picture must match exactly, showing the result does not
    // depend on earlier calls.
    EXPECT_EQ(F::fingerprint(goldenRings()), rings);
}

TEST(EdgeCosineImageFingerprint, LuminanceWeighsRedGreenAndBlueAndIgnoresAlpha) {
    const struct {
        std::uint32_t argb;
        std::uint8_t luminance;
    } cases[] = {
        {rgb(255, 0, 0), 53},          // 54 x 255 / 256
        {rgb(0, 255, 0), 182},         // 183 x 255 / 256
        {rgb(0, 0, 255), 17},          // 18 x 255 / 256
        {rgb(255, 255, 255), 254},     // 255 x 255 / 256, truncated
        {0x00FFFFFFu, 254},            // transparent: alpha has no weight
        {rgb(1, 1, 1), 0},
    };
    // For rgb(1, 1, 1) the three weights sum to 255, and 255 / 256 truncates to 0.
    for (const auto& c : cases) {
        const auto luminance = F::luminancePixels(imageOf(1, 1, [&](int, int) { return c.argb; }));
        ASSERT_TRUE(luminance);
        EXPECT_EQ((*luminance)[0], c.luminance) << std::hex << c.argb;
    }
}

TEST(EdgeCosineImageFingerprint, AFlatImageHasEdgesOnlyAlongItsTopRowAndLeftColumn) {
    // Pixels outside count as 0: only where the picture begins (above, left) do the kernels see
    // a rise; its bottom and right ends are falls, clamped to 0.
    for (const std::uint8_t level : {std::uint8_t{8}, std::uint8_t{100}, std::uint8_t{255}}) {
        // The sizes are unequal, so a swap of width and height in the indexing would show.
        const long w = 7;
        const long h = 5;
        const auto edges = F::gradientMagnitude(std::vector<std::uint8_t>(w * h, level), w, h);
        ASSERT_TRUE(edges);
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                const bool border = y == 0 || x == 0;
                EXPECT_EQ((*edges)[y * w + x] != 0, border) << int(level) << " at " << x << "," << y;
            }
        }
        // The arithmetic is integer: for level 100, 3 × 100 / 8 = 37, and √2 × 37 ≈ 52.3 truncates
        // to 52.
        EXPECT_EQ((*edges)[0], static_cast<std::uint8_t>(std::sqrt(2.0) * (3 * level / 8)));  // both kernels see 3 of 4
    }
}

TEST(EdgeCosineImageFingerprint, ThumbnailsBelowTheSizeFloorsAreNotFingerprinted) {
    const struct {
        int width;
        int height;
        bool fingerprinted;
    } cases[] = {{256, 192, true}, {64, 256, true}, {128, 32, true}, {120, 90, false},
                 {256, 13, false}, {127, 127, false}, {256, 31, false}};
    for (const auto& c : cases) {
        // A varied pattern makes sure that only the size decides the outcome.
        const auto image = imageOf(c.width, c.height, [](int x, int y) { return rgb(x * 7, y * 5, (x ^ y) * 3); });
        EXPECT_EQ(F::fingerprint(image).has_value(), c.fingerprinted) << c.width << "x" << c.height;
    }
}

TEST(EdgeCosineImageFingerprint, ASquareTurnedCounterClockwiseGivesTheWordsShiftedByOnePlace) {
    const auto square = randomSquare(7);
    std::vector<float> turned(F::kSquareValues);
    for (int r = 0; r < 32; ++r) {
        // New row r, column c takes old row c, column 31 - r, so the new top-left holds the old
        // top-right.
        for (int c = 0; c < 32; ++c) turned[r * 32 + c] = square[c * 32 + (31 - r)];
    }
    const auto words = F::fingerprint(square);
    const auto turnedWords = F::fingerprint(turned);
    ASSERT_TRUE(words && turnedWords);
    // Word k of the turned square must equal word k + 1 of the original, wrapping to word 0.
    EXPECT_EQ(turnedWords->words,
              (std::vector<std::uint64_t>{words->words[1], words->words[2], words->words[3], words->words[0]}));
}

TEST(EdgeCosineImageFingerprint, CoefficientRowZeroIsAboutSeventyOnePercentOfRowOne) {
    // Coefficients come back as eight rows of eight, so row 1 starts at index 8.
    const auto coefficients = F::cosineCoefficients(randomSquare(11));
    ASSERT_TRUE(coefficients);
    for (int v = 0; v < 8; ++v) {
        const float row0 = (*coefficients)[v];
        const float row1 = (*coefficients)[8 + v];
        EXPECT_NEAR(row0, 0.70710677f * row1, 1e-4f * std::max(1.0f, std::fabs(row1))) << v;
    }
    // Entries follow cos(angle × row factor × (2 × column + 1)) × scale: row 1 column 5 uses 11
    // with scale 0.25, row 2 column 3 uses 2 × 7. Row 0 uses row 1's angle with scale
    // 0.1767766922712326, and 0.1767766922712326 / 0.25 ≈ 0.7071 is the ratio the loop checks.
    const auto& c = F::cosineMatrix();
    EXPECT_EQ(c[0], static_cast<float>(std::cos(0.04908738521234052) * 0.1767766922712326));
    EXPECT_EQ(c[32 + 5], static_cast<float>(std::cos(0.04908738521234052 * 11) * 0.25));
    EXPECT_EQ(c[2 * 32 + 3], static_cast<float>(std::cos(2 * 0.04908738521234052 * 7) * 0.25));
}

TEST(EdgeCosineImageFingerprint, AWordSetsTheBitsOfCoefficientsAtOrAboveTheirMean) {
    std::vector<float> rising(64);
    // Values 0 to 63 have mean 31.5, so coefficients 32 to 63 set bits 32 to 63 (bit k for
    // coefficient k). Equal values all sit at their mean, so every bit is set.
    for (int k = 0; k < 64; ++k) rising[k] = static_cast<float>(k);
    EXPECT_EQ(F::encode(rising), 0xFFFFFFFF00000000ULL);
    EXPECT_EQ(F::encode(std::vector<float>(64, 0.25f)), ~0ULL);
    std::vector<float> broken = rising;
    broken[9] = std::nanf("");
    // A single NaN, a count other than 64, an infinite square value, or 1023 instead of 1024
    // values each yields no result rather than a word.
    EXPECT_EQ(F::encode(broken), std::nullopt);
    EXPECT_EQ(F::encode(std::vector<float>(63, 1.0f)), std::nullopt);
    auto square = randomSquare(3);
    square[100] = INFINITY;
    EXPECT_EQ(F::fingerprint(square), std::nullopt);
    EXPECT_EQ(F::cosineCoefficients(std::vector<float>(1023, 0.5f)), std::nullopt);
}

TEST(EdgeCosineImageFingerprint, StepsAndPlanesRefuseInconsistentSizes) {
    // Eleven values for a 3×4 plane, empty planes and negative sizes are refused. A 3×3 thumbnail
    // carrying four pixels is refused too.
    EXPECT_EQ(F::gradientMagnitude(std::vector<std::uint8_t>(11), 3, 4), std::nullopt);
    EXPECT_EQ(F::gradientMagnitude({}, 0, 0), std::nullopt);
    EXPECT_EQ(F::normalizedSquare(std::vector<std::uint8_t>(12), -3, -4), std::nullopt);
    EXPECT_EQ(F::luminancePixels(ImageThumbnail{3, 3, std::vector<std::uint32_t>(4), 3, 3}), std::nullopt);
    EXPECT_FALSE(F::Plane::make(0, 5, 8));
    EXPECT_FALSE(F::Plane::make(5, -1, 8));
    // Sizes whose products overflow long are refused, not wrapped.
    EXPECT_FALSE(F::Plane::make(LONG_MAX, 3, 8));
    EXPECT_FALSE(F::Plane::make(LONG_MAX / 2, 1, 32));
    const auto plane = F::Plane::make(3, 2, 32);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->rowBytes(), 16u);
}

// A reader of test files: "<width> <height>" at the start of the file gives a grey picture.
class SizeTextReader final : public ImageThumbnailReader {
public:
    // pread reads at offset 0 and leaves the descriptor's position alone. At most 31 bytes are
    // read, keeping the buffer null-terminated for sscanf.
    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token) const override {
        ++calls;
        char text[32] = {};
        if (::pread(descriptor, text, sizeof text - 1, 0) <= 0) return std::nullopt;
        int width = 0;
        int height = 0;
        if (std::sscanf(text, "%d %d", &width, &height) != 2) return std::nullopt;
        EXPECT_EQ(maximumPixelSize, F::kThumbnailMaximumPixelSize);
        auto image = imageOf(width, height, [](int x, int y) { return rgb(x, y, 0); });
        // Dropping one pixel leaves the thumbnail short of width × height, so it reaches the
        // reader but fails afterwards.
        if (width == 99) image.pixels.pop_back();  // a broken reader
        return image;
    }
    // Atomic and mutable so the const override can count its calls.
    mutable std::atomic<int> calls{0};
};

TEST(EdgeCosineImageFingerprint, OnlyLocalRegularFilesAreHandedToTheReader) {
    testing::TempDir dir;
    const std::string picture = dir.writeFile("picture.jpg", "200 150");
    const std::string broken = dir.writeFile("broken.jpg", "99 150");
    const std::string evicted = dir.writeFile("evicted.jpg", "200 150");
    const std::string cloudOnly = dir.writeFile("cloud.jpg", "200 150");
    const std::string link = dir / "link.jpg";
    ASSERT_EQ(::symlink(picture.c_str(), link.c_str()), 0);
    SizeTextReader reader;
    testing::FlagOverlay flags({{evicted, MacFileFlag::SF_DATALESS}});
    const auto isOnlyInCloud = [&](const std::string& path) { return path == cloudOnly; };

    const auto thumbnail = F::loadedThumbnail(picture, reader, isOnlyInCloud);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 200);
    EXPECT_EQ(reader.calls, 1);
    EXPECT_FALSE(F::loadedThumbnail(broken, reader, isOnlyInCloud));
    EXPECT_EQ(reader.calls, 2);
    // A symlink, a dataless file, a cloud-only path, a directory, a relative name and a missing
    // file are all turned away before the reader runs, which the unchanged count confirms.
    for (const auto& refused : {link, evicted, cloudOnly, dir.path(), std::string("picture.jpg"), dir / "missing.jpg"}) {
        EXPECT_FALSE(F::loadedThumbnail(refused, reader, isOnlyInCloud)) << refused;
    }
    EXPECT_EQ(reader.calls, 2);  // none of them was read
}

}  // namespace
}  // namespace corvane
