#pragma once
// The edge-cosine fingerprint of a picture: four 64-bit words that stay nearly the same when
// the picture is scaled, recompressed or slightly edited, so similar pictures are found by
// counting differing bits.
//
// Pipeline, all ours and fixed so that equal images give equal words:
//   thumbnail (at most 256 px, orientation applied; ImageThumbnailReader)
//   -> luminance bytes: (54 R + 183 G + 18 B) / 256, integer division
//   -> gradient magnitude: two 3x3 kernels (K1 vertical, K2 horizontal), each sum / 8 truncated
//      toward zero and clamped to 0...255, pixels outside the image counted as 0 (so the border
//      itself is an edge), magnitude min(trunc(sqrt(G1^2 + G2^2)), 255)
//   -> normalized square: bytes / 255 as floats, resampled to 32 x 32 ignoring the aspect ratio
//      with a separable Lanczos-3 filter (support widened by the reduction factor, edge pixels
//      repeated, weights normalised to 1)
//   -> cosine coefficients: F = C x S x C^T in single precision, kept for u, v < 8 (row index
//      u vertical), where row 0 of C has the shape of row 1 (a(0) = pi/64), not the constant row
//   -> one word: bit k set when coefficient k >= the mean of the 64 (single-precision sum in
//      index order, times 1/64)
//   and the same for the 32 x 32 square turned 90, 180 and 270 degrees counter-clockwise.
//
// Stateless and thread-safe (the cosine matrix is built once on first use, then only read).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Files/ImageThumbnailReader.h"

namespace corvane::EdgeCosineImageFingerprint {

inline constexpr int kThumbnailMaximumPixelSize = 256;
inline constexpr int kSquareSide = 32;
inline constexpr std::size_t kSquareValues = 1024;
inline constexpr std::size_t kCoefficientCount = 64;
inline constexpr int kWordCount = 4;

struct Value {
    std::vector<std::uint64_t> words;  // a complete fingerprint has kWordCount

    bool operator==(const Value&) const = default;
};

// An owned 2-D pixel buffer, zero-filled, rows padded to 16 bytes. Created only when width and
// height are positive, width x height and the row size do not overflow, and memory is had.
class Plane {
public:
    static std::optional<Plane> make(long width, long height, unsigned bitsPerPixel);

    long width() const noexcept { return width_; }
    long height() const noexcept { return height_; }
    std::size_t rowBytes() const noexcept { return rowBytes_; }
    std::uint8_t* row(long y) noexcept { return data_.data() + static_cast<std::size_t>(y) * rowBytes_; }
    const std::uint8_t* row(long y) const noexcept { return data_.data() + static_cast<std::size_t>(y) * rowBytes_; }

private:
    Plane() = default;
    long width_ = 0;
    long height_ = 0;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> data_;
};

// The 32 x 32 cosine matrix C, row by row.
const std::array<float, kSquareValues>& cosineMatrix();

// Whether the content of the file at `path` is known to be only in the cloud (or its state
// cannot be read); such files are not read.
using OnlyInCloudPredicate = std::function<bool(const std::string& path)>;

// The thumbnail of a local regular file (no final link, content on the disk, not only in the
// cloud), read through one descriptor by `reader`; nullopt otherwise or when the image's size
// is unknown. `refusal` (when given) is set to the reader's reason when it refused the picture
// (its size, or the decoder's work on it). A `stop` requested during the decode abandons it
// (nullopt, and no refusal). `unread` (when given) is set when the file is there but could not be
// opened (an error but ENOENT or ENOTDIR): the picture was not read at all.
std::optional<ImageThumbnail> loadedThumbnail(const std::string& path, const ImageThumbnailReader& reader,
                                              const OnlyInCloudPredicate& isOnlyInCloud = {},
                                              ImageRefusal* refusal = nullptr, std::stop_token stop = {},
                                              bool* unread = nullptr);

// The fingerprint of a thumbnail; nullopt unless its longer side is at least 128 and its shorter
// at least 32 pixels, and every step succeeds.
std::optional<Value> fingerprint(const ImageThumbnail& image);

std::optional<std::vector<std::uint8_t>> luminancePixels(const ImageThumbnail& image);
std::optional<std::vector<std::uint8_t>> gradientMagnitude(const std::vector<std::uint8_t>& luminance, long width,
                                                           long height);
std::optional<std::vector<float>> normalizedSquare(const std::vector<std::uint8_t>& pixels, long width, long height);
std::optional<std::vector<float>> cosineCoefficients(const std::vector<float>& square);
std::optional<std::uint64_t> encode(const std::vector<float>& coefficients);
std::optional<Value> fingerprint(const std::vector<float>& normalizedSquare);

// The Hamming distance of two complete fingerprints: the differing bits of all four words.
int distance(const Value& a, const Value& b);

}  // namespace corvane::EdgeCosineImageFingerprint

template <>
struct std::hash<corvane::EdgeCosineImageFingerprint::Value> {
    std::size_t operator()(const corvane::EdgeCosineImageFingerprint::Value& value) const noexcept;
};
