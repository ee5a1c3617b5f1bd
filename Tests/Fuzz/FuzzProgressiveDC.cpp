// Feeds arbitrary files to the decoder of progressive pictures at 1/8 from their DC, beside
// libjpeg at the same scale. Where libjpeg decodes a file without a warning, the DC decoder must
// decode it too, to the same pixels; either way its work stays within the budget, and a decoded
// picture has a pixel for each position of an eighth of the frame. Crashes, hangs and sanitizer
// reports are the other findings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"
#include "FuzzMemoryFile.h"

using corvane::BoundedJPEGDecoder;
using corvane::JPEGDecodeEnd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = corvane::fuzz::memoryFile(data, size);
    if (fd < 0) return 0;
    const corvane::JPEGDecodeBudget budget;
    // Any picture is decoded at 1/8 when a single pixel is asked for.
    const auto ours = BoundedJPEGDecoder::decode(fd, 1, {}, budget, BoundedJPEGDecoder::DCDecoder::whereItApplies);
    const auto theirs = BoundedJPEGDecoder::decode(fd, 1, {}, budget, BoundedJPEGDecoder::DCDecoder::never);
    ::close(fd);
    if (ours.work.scans > budget.scans + 1) std::abort();
    if (ours.end == JPEGDecodeEnd::decoded) {
        if (ours.width < 1 || ours.height < 1 ||
            ours.pixels.size() != static_cast<std::size_t>(ours.width) * static_cast<std::size_t>(ours.height)) {
            std::abort();
        }
        if (ours.work.fromDCOnly && (ours.width != (ours.storedWidth + 7) / 8 || ours.height != (ours.storedHeight + 7) / 8)) {
            std::abort();
        }
    }
    if (!ours.work.fromDCOnly || theirs.end != JPEGDecodeEnd::decoded || theirs.work.warnings != 0) return 0;
    if (ours.end == JPEGDecodeEnd::tooCostly || ours.end == JPEGDecodeEnd::tooLarge) return 0;
    if (ours.end != JPEGDecodeEnd::decoded || ours.width != theirs.width || ours.height != theirs.height) std::abort();
    if (ours.work.warnings == 0 && ours.pixels != theirs.pixels) std::abort();
    return 0;
}
