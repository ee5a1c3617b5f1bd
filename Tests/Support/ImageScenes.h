#pragma once
// Pictures for the similar-image tests and benchmark: distinct textured scenes drawn with
// QPainter (a gradient, overlapping shapes and a fine grain, so their edges are the picture's and
// not only its border), the variants a user's folders hold of one picture, and the files they
// are saved as. Deterministic for a seed.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

namespace corvane::testing {

// Scene `seed` at `size` (ARGB32, opaque).
QImage texturedScene(int seed, QSize size = {1200, 900});

// The variants of a picture.
QImage resizedVariant(const QImage& image, double factor);
QImage croppedVariant(const QImage& image, double fractionPerSide);  // a margin cut off every side
QImage pixelTurnedVariant(const QImage& image);                      // turned 90 degrees clockwise

// Encoded files.
QByteArray jpegBytes(const QImage& image, int quality);
QByteArray pngBytes(const QImage& image);
// A JPEG whose pixels are `image` turned 90 degrees counter-clockwise, with the EXIF orientation
// (6, "turn 90 degrees clockwise to show") that shows it as `image` again.
QByteArray exifTurnedJpegBytes(const QImage& image, int quality);
// A small JPEG whose header declares `width` x `height` pixels (its frame header rewritten),
// padded with zeros after its end to `size` bytes: it costs seconds to decode, whatever its data.
// How jpegDeclaring encodes its small picture before patching its frame header.
struct JPEGShape {
    bool progressive = false;
    bool grey = false;
};
QByteArray jpegDeclaring(int width, int height, int size, JPEGShape shape = {});
// jpegDeclaring's picture with `extraScans` more scans before its end mark, each without data: a
// progressive one gains AC scans of its first component; a baseline one (of colour) has its first
// scan cut to its first component, so that its decoder buffers the whole frame, and gains scans
// of its components in turn, 2, 3, 1, 2 … (two make an ordinary file of one scan a component).
QByteArray jpegInScans(int width, int height, int size, JPEGShape shape, int extraScans);
// `jpeg` with an APP1 Exif segment holding only the orientation tag inserted after its start marker.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// PNG's CRC-32 of a chunk's type and data.
std::uint32_t pngCRC(const QByteArray& bytes);
// A valid interlaced PNG of black RGB pixels, small on disk whatever its size. Interlaced, so
// it cannot be decoded row by row into a scaled image and decodes in full.
QByteArray blackPNG(std::uint32_t width, std::uint32_t height);

// Writes `bytes` to `path` (its folder must exist); fails the test when it cannot.
void writeImageFile(const std::string& path, const QByteArray& bytes);

}  // namespace corvane::testing
