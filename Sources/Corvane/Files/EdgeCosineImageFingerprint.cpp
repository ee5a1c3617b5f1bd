/*
 * Computes a fingerprint of an image from its decoded thumbnail. The file is checked and opened by
 * path, decoded through the given reader, reduced to 8-bit luminance, turned into Sobel edge
 * magnitudes, and resampled with a Lanczos-3 filter to a 32 x 32 square of values near [0, 1]. The
 * square is summarised by the 8 x 8 low-frequency corner of a two-dimensional cosine transform,
 * one bit per coefficient compared with their mean. One such word is made for the square as given
 * and for each successive quarter turn of it, and distance() counts the differing bits. Every
 * stage checks its sizes and finiteness, and returns nullopt rather than a partial result.
 */
#include "Corvane/Files/EdgeCosineImageFingerprint.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <unistd.h>

#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Files/LocalFileStatus.h"

namespace corvane::EdgeCosineImageFingerprint {

namespace {

constexpr double kEdgeCosinePi = 3.14159265358979323846;
constexpr int kLuminanceRed = 54;  // BT.709 luma x 256, truncated
constexpr int kLuminanceGreen = 183;
constexpr int kLuminanceBlue = 18;
constexpr int kLanczosLobes = 3;

// Empty input counts as finite. The later stages use this check to reject NaN or infinity coming
// out of resampling or the transform.
bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// width x height when both are positive and the product fits; nullopt otherwise.
std::optional<std::size_t> edgeCosineArea(long width, long height) {
    // Guards every buffer size below. A zero or negative side, or a product that overflows size_t,
    // gives nullopt, so callers can compare pixel counts against the area without the count
    // wrapping.
    if (width <= 0 || height <= 0) return std::nullopt;
    std::size_t area = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &area)) {
        return std::nullopt;
    }
    return area;
}

// Lanczos kernel with 3 lobes, sinc(x) x sinc(x / 3). It is 0 outside (-3, 3) and 1 at 0, where
// the formula would divide by zero.
double lanczos3(double x) {
    if (x == 0) return 1;
    if (x <= -kLanczosLobes || x >= kLanczosLobes) return 0;
    const double px = kEdgeCosinePi * x;
    return kLanczosLobes * std::sin(px) * std::sin(px / kLanczosLobes) / (px * px);
}

// The taps of one output sample: source indices (edges repeated) and normalised weights.
struct LanczosTaps {
    std::vector<std::size_t> first;  // per output: start in `indices`/`weights`
    std::vector<std::size_t> count;
    std::vector<long> indices;
    std::vector<float> weights;
};

// scale is the number of source samples per output sample. When shrinking, filterScale stretches
// the kernel by the same factor. Example: 128 -> 32 gives scale 4 and support 12, so output 0 is
// centred at source 2.0 and taps run from -10 to 14. The i = 14 tap falls at (14.5 - 2) / 4 =
// 3.125, weighs 0 and is dropped, and indices below 0 are clamped to 0, repeating the edge.
LanczosTaps lanczosTaps(long sourceLength, long targetLength) {
    LanczosTaps taps;
    const double scale = static_cast<double>(sourceLength) / static_cast<double>(targetLength);
    const double filterScale = std::max(scale, 1.0);
    const double support = kLanczosLobes * filterScale;
    for (long out = 0; out < targetLength; ++out) {
        const double center = (static_cast<double>(out) + 0.5) * scale;
        const auto low = static_cast<long>(std::floor(center - support));
        const auto high = static_cast<long>(std::ceil(center + support));
        std::vector<double> raw;
        std::vector<long> sources;
        double sum = 0;
        for (long i = low; i <= high; ++i) {
            const double weight = lanczos3((static_cast<double>(i) + 0.5 - center) / filterScale);
            if (weight == 0) continue;
            raw.push_back(weight);
            sources.push_back(std::clamp(i, 0L, sourceLength - 1));
            sum += weight;
        }
        // Each output's taps are the slice [first, first + count) of the flat arrays. Its weights
        // are divided by their sum, so a flat row resamples to the same value.
        taps.first.push_back(taps.indices.size());
        taps.count.push_back(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            taps.indices.push_back(sources[k]);
            taps.weights.push_back(static_cast<float>(raw[k] / sum));
        }
    }
    return taps;
}

// new[r][c] = old[c][31 - r]: the square turned 90 degrees counter-clockwise.
std::vector<float> turnedSquare(const std::vector<float>& square) {
    // Example: new[0][0] takes old[0][31], so the top-right corner moves to the top-left.
    std::vector<float> turned(kSquareValues);
    for (int r = 0; r < kSquareSide; ++r) {
        for (int c = 0; c < kSquareSide; ++c) {
            turned[r * kSquareSide + c] = square[c * kSquareSide + (kSquareSide - 1 - r)];
        }
    }
    return turned;
}

}  // namespace

// Each row takes width x whole bytes per pixel, rounded up to a multiple of 16; width 33 at 8 bits
// gives 33 bytes, padded to 48. Overflow in the width, padding or height product, a zero bit
// depth, or a failed allocation all give nullopt instead of throwing.
std::optional<Plane> Plane::make(long width, long height, unsigned bitsPerPixel) {
    const auto area = edgeCosineArea(width, height);
    if (!area || bitsPerPixel == 0) return std::nullopt;
    std::size_t rowBytes = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>((bitsPerPixel + 7) / 8),
                               &rowBytes)) {
        return std::nullopt;
    }
    std::size_t padded = 0;
    std::size_t total = 0;
    if (__builtin_add_overflow(rowBytes, std::size_t{15}, &padded)) return std::nullopt;
    padded &= ~std::size_t{15};
    if (__builtin_mul_overflow(padded, static_cast<std::size_t>(height), &total)) return std::nullopt;
    Plane plane;
    try {
        plane.data_.resize(total);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    plane.width_ = width;
    plane.height_ = height;
    plane.rowBytes_ = padded;
    return plane;
}

// Built once, on first use, and then only read. Entry (i, n) is cos(a (2n + 1)) times a row scale,
// with a = i x pi / 64 for i > 0; the first row's angle and scale are set separately.
const std::array<float, kSquareValues>& cosineMatrix() {
    static const std::array<float, kSquareValues> matrix = [] {
        std::array<float, kSquareValues> values{};
        const double step = 0.04908738521234052;  // pi / 64
        for (int i = 0; i < kSquareSide; ++i) {
            const double a = i == 0 ? step : static_cast<double>(i) * step;
            const double s = i == 0 ? 0.1767766922712326 : 0.25;
            for (int n = 0; n < kSquareSide; ++n) {
                values[i * kSquareSide + n] = static_cast<float>(std::cos(a * (2.0 * n + 1.0)) * s);
            }
        }
        return values;
    }();
    return matrix;
}

// Gives nullopt for relative paths, for anything that is not a regular file with its data on the
// disk, and for files the predicate reports as only in the cloud. *unread becomes true only when
// opening fails with an error other than ENOENT or ENOTDIR; a vanished file leaves it false.
std::optional<ImageThumbnail> loadedThumbnail(const std::string& path, const ImageThumbnailReader& reader,
                                              const OnlyInCloudPredicate& isOnlyInCloud, ImageRefusal* refusal,
                                              std::stop_token stop, bool* unread) {
    if (unread != nullptr) *unread = false;
    if (path.empty() || path.front() != '/') return std::nullopt;
    const auto status = LocalFileStatus::read(path);
    if (!status || !status->isRegularFile || status->isDataless) return std::nullopt;
    if (isOnlyInCloud && isOnlyInCloud(path)) return std::nullopt;
    int openError = 0;
    const auto opened = LocalFileOpening::openRegularFile(path, MacRoot::current(), &openError);
    if (!opened && unread != nullptr) *unread = openError != 0 && openError != ENOENT && openError != ENOTDIR;
    // The opened descriptor must be the file just measured (same device and inode). A path
    // replaced in between is treated like a missing file and is not marked unread.
    if (!opened || static_cast<std::uint64_t>(opened->status.st_dev) != status->device ||
        opened->status.st_ino != status->inode) {
        return std::nullopt;
    }
    ImageThumbnailReader::Decoding decoded = reader.decode(opened->descriptor.get(), kThumbnailMaximumPixelSize, stop);
    // After a stop request *refusal is left as it was, so a decode cut short by the stop reports
    // no refusal.
    if (refusal != nullptr && !stop.stop_requested()) *refusal = decoded.refusal;
    std::optional<ImageThumbnail>& thumbnail = decoded.thumbnail;
    // The thumbnail is kept only when its buffer holds exactly width x height pixels, which
    // luminancePixels checks again before indexing rows.
    if (!thumbnail || thumbnail->pixelWidth < 1 || thumbnail->pixelHeight < 1 ||
        !edgeCosineArea(thumbnail->width, thumbnail->height) ||
        thumbnail->pixels.size() != *edgeCosineArea(thumbnail->width, thumbnail->height)) {
        return std::nullopt;
    }
    return std::move(thumbnail);
}

std::optional<Value> fingerprint(const ImageThumbnail& image) {
    const long w = image.width;
    const long h = image.height;
    // The longer side must be at least 128 pixels and the shorter at least 32, so resampling to 32
    // x 32 never enlarges either side.
    if (w <= 0 || h <= 0 || std::max(w, h) < 128 || std::min(w, h) < 32) return std::nullopt;
    const auto luminance = luminancePixels(image);
    if (!luminance) return std::nullopt;
    const auto edges = gradientMagnitude(*luminance, w, h);
    if (!edges) return std::nullopt;
    const auto square = normalizedSquare(*edges, w, h);
    if (!square) return std::nullopt;
    return fingerprint(*square);
}

std::optional<std::vector<std::uint8_t>> luminancePixels(const ImageThumbnail& image) {
    const auto area = edgeCosineArea(image.width, image.height);
    if (!area || image.pixels.size() != *area) return std::nullopt;
    auto plane = Plane::make(image.width, image.height, 8);
    if (!plane) return std::nullopt;
    for (long y = 0; y < image.height; ++y) {
        // Rows are taken as tightly packed ARGB words: red in bits 16-23, green in 8-15, blue in
        // 0-7, with alpha ignored.
        const std::uint32_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        std::uint8_t* target = plane->row(y);
        for (long x = 0; x < image.width; ++x) {
            const std::uint32_t argb = source[x];
            // The three weights add up to 255, so white gives 255 x 255 = 65025, and 65025 / 256 =
            // 254: the result never reaches 255.
            const int sum = kLuminanceRed * static_cast<int>((argb >> 16) & 0xFF) +
                            kLuminanceGreen * static_cast<int>((argb >> 8) & 0xFF) +
                            kLuminanceBlue * static_cast<int>(argb & 0xFF);
            target[x] = static_cast<std::uint8_t>(sum / 256);
        }
    }
    // Copies width bytes of each plane row, dropping the plane's row padding, so the result is
    // packed like the input.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(*area);
    for (long y = 0; y < image.height; ++y) bytes.insert(bytes.end(), plane->row(y), plane->row(y) + image.width);
    return bytes;
}

std::optional<std::vector<std::uint8_t>> gradientMagnitude(const std::vector<std::uint8_t>& luminance, long width,
                                                           long height) {
    const auto area = edgeCosineArea(width, height);
    if (!area || luminance.size() != *area) return std::nullopt;
    // The luminance inside a border of zeros (the pixels outside the image).
    auto framed = Plane::make(width + 2, height + 2, 8);  // zero-filled
    auto vertical = Plane::make(width, height, 8);
    auto horizontal = Plane::make(width, height, 8);
    if (!framed || !vertical || !horizontal) return std::nullopt;
    for (long y = 0; y < height; ++y) {
        std::copy_n(luminance.data() + static_cast<std::size_t>(y) * width, width, framed->row(y + 1) + 1);
    }
    for (long y = 0; y < height; ++y) {
        const std::uint8_t* above = framed->row(y);
        const std::uint8_t* here = framed->row(y + 1);
        const std::uint8_t* below = framed->row(y + 2);
        std::uint8_t* g1Row = vertical->row(y);
        std::uint8_t* g2Row = horizontal->row(y);
        for (long x = 0; x < width; ++x) {
            // K1 = (-1 -2 -1; 0 0 0; 1 2 1), K2 = (-1 0 1; -2 0 2; -1 0 1); column x + 1 of the frame is x.
            const int g1 = -above[x] - 2 * above[x + 1] - above[x + 2] + below[x] + 2 * below[x + 1] + below[x + 2];
            const int g2 = -above[x] + above[x + 2] - 2 * here[x] + 2 * here[x + 2] - below[x] + below[x + 2];
            // Each response is divided by 8, truncating toward zero, then clamped to 0..255, so
            // negative gradients become 0. A full step from 0 above to 255 below gives g1 = 4 x
            // 255 = 1020, stored as 127.
            g1Row[x] = static_cast<std::uint8_t>(std::clamp(g1 / 8, 0, 255));
            g2Row[x] = static_cast<std::uint8_t>(std::clamp(g2 / 8, 0, 255));
        }
    }
    // min(trunc(sqrt(g1^2 + g2^2)), 255) for every pair of responses, computed once.
    static const std::vector<std::uint8_t> magnitudeOf = [] {
        // 65536 entries indexed g1 x 256 + g2. Even 255 and 255 only give 360, which is capped to
        // 255.
        std::vector<std::uint8_t> table(65536);
        for (int g1 = 0; g1 < 256; ++g1) {
            for (int g2 = 0; g2 < 256; ++g2) {
                const double magnitude = std::sqrt(static_cast<double>(g1 * g1 + g2 * g2));
                table[static_cast<std::size_t>(g1 * 256 + g2)] =
                    static_cast<std::uint8_t>(std::min(static_cast<int>(magnitude), 255));
            }
        }
        return table;
    }();
    std::vector<std::uint8_t> magnitudes(*area);
    for (long y = 0; y < height; ++y) {
        const std::uint8_t* g1Row = vertical->row(y);
        const std::uint8_t* g2Row = horizontal->row(y);
        std::uint8_t* out = magnitudes.data() + static_cast<std::size_t>(y) * width;
        for (long x = 0; x < width; ++x) out[x] = magnitudeOf[static_cast<std::size_t>(g1Row[x]) * 256 + g2Row[x]];
    }
    return magnitudes;
}

std::optional<std::vector<float>> normalizedSquare(const std::vector<std::uint8_t>& pixels, long width, long height) {
    const auto area = edgeCosineArea(width, height);
    if (!area || pixels.size() != *area) return std::nullopt;
    // Maps a byte b to b / 255. Lanczos weights can be negative, so resampled values can fall
    // slightly outside [0, 1].
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> table{};
        for (int b = 0; b < 256; ++b) table[b] = static_cast<float>(static_cast<double>(b) / 255.0);
        return table;
    }();
    // Separable resampling. Each row of the edge image is narrowed from width to 32 samples, then
    // each of those 32 columns is shortened from height to 32.
    const LanczosTaps across = lanczosTaps(width, kSquareSide);
    const LanczosTaps down = lanczosTaps(height, kSquareSide);
    // Rows first: height x 32, then columns: 32 x 32.
    std::vector<float> narrowed(static_cast<std::size_t>(height) * kSquareSide);
    for (long y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int out = 0; out < kSquareSide; ++out) {
            float sum = 0;
            for (std::size_t k = across.first[out]; k < across.first[out] + across.count[out]; ++k) {
                sum += across.weights[k] * unit[row[across.indices[k]]];
            }
            narrowed[static_cast<std::size_t>(y) * kSquareSide + out] = sum;
        }
    }
    std::vector<float> square(kSquareValues);
    for (int out = 0; out < kSquareSide; ++out) {
        for (int x = 0; x < kSquareSide; ++x) {
            float sum = 0;
            for (std::size_t k = down.first[out]; k < down.first[out] + down.count[out]; ++k) {
                sum += down.weights[k] * narrowed[static_cast<std::size_t>(down.indices[k]) * kSquareSide + x];
            }
            square[out * kSquareSide + x] = sum;
        }
    }
    // A square holding NaN or infinity never reaches the transform.
    if (!allFinite(square)) return std::nullopt;
    return square;
}

std::optional<std::vector<float>> cosineCoefficients(const std::vector<float>& square) {
    if (square.size() != kSquareValues || !allFinite(square)) return std::nullopt;
    const auto& c = cosineMatrix();
    constexpr int kept = 8;
    // Only the first 8 rows of T = C x S and the 8 x 8 corner of F = T x C^T are needed; each
    // element is summed in the same order as the full products.
    std::array<float, kept * kSquareSide> t{};
    // t[u][col] is the sum over r of C[u][r] x S[r][col]: frequency u taken down each column.
    for (int u = 0; u < kept; ++u) {
        for (int col = 0; col < kSquareSide; ++col) {
            float sum = 0;
            for (int r = 0; r < kSquareSide; ++r) sum += c[u * kSquareSide + r] * square[r * kSquareSide + col];
            t[u * kSquareSide + col] = sum;
        }
    }
    std::vector<float> coefficients(kCoefficientCount);
    // coefficients[u x 8 + v] is the sum over col of t[u][col] x C[v][col], the 8 x 8 corner
    // stored row by row.
    for (int u = 0; u < kept; ++u) {
        for (int v = 0; v < kept; ++v) {
            float sum = 0;
            for (int col = 0; col < kSquareSide; ++col) sum += t[u * kSquareSide + col] * c[v * kSquareSide + col];
            coefficients[u * kept + v] = sum;
        }
    }
    if (!allFinite(coefficients)) return std::nullopt;
    return coefficients;
}

std::optional<std::uint64_t> encode(const std::vector<float>& coefficients) {
    if (coefficients.size() != kCoefficientCount || !allFinite(coefficients)) return std::nullopt;
    float sum = 0;
    for (const float value : coefficients) sum += value;
    // The mean includes the first coefficient and is scaled by 1/64. Bit k is set when coefficient
    // k is at least the mean, so ties give 1.
    const float mean = sum * (1.0f / 64.0f);
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < kCoefficientCount; ++k) {
        if (coefficients[k] >= mean) word |= std::uint64_t{1} << k;
    }
    return word;
}

// Pass 0 encodes the square as given, and each later pass encodes the square turned a further 90
// degrees counter-clockwise, giving kWordCount words in turn order. The turn after the last pass
// is skipped, and a failure in any pass discards the whole value.
std::optional<Value> fingerprint(const std::vector<float>& normalizedSquare) {
    if (normalizedSquare.size() != kSquareValues || !allFinite(normalizedSquare)) return std::nullopt;
    Value value;
    std::vector<float> current = normalizedSquare;
    for (int pass = 0; pass < kWordCount; ++pass) {
        const auto coefficients = cosineCoefficients(current);
        if (!coefficients) return std::nullopt;
        const auto word = encode(*coefficients);
        if (!word) return std::nullopt;
        value.words.push_back(*word);
        if (pass + 1 < kWordCount) current = turnedSquare(current);
    }
    return value;
}

// Hamming distance over the words both values have. Words beyond the shorter value are ignored, so
// two empty values are at distance 0.
int distance(const Value& a, const Value& b) {
    int bits = 0;
    const std::size_t count = std::min(a.words.size(), b.words.size());
    for (std::size_t k = 0; k < count; ++k) bits += std::popcount(a.words[k] ^ b.words[k]);
    return bits;
}

}  // namespace corvane::EdgeCosineImageFingerprint

std::size_t std::hash<corvane::EdgeCosineImageFingerprint::Value>::operator()(
    const corvane::EdgeCosineImageFingerprint::Value& value) const noexcept {
    // Starts from the word count, then folds in each word with shifts of the running seed. Equal
    // word lists hash alike, and the same words in another order usually do not.
    std::size_t seed = std::hash<std::size_t>{}(value.words.size());
    for (const std::uint64_t word : value.words) {
        seed ^= std::hash<std::uint64_t>{}(word) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
