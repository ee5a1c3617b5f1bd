// Feeds arbitrary files to the decoder of progressive pictures at 1/8 from their DC, beside
// libjpeg at the same scale. Whenever both finish (neither stopped by a budget or by libjpeg's
// coefficient limit), they end alike: both refuse the file, or both decode it to the same
// pixels, damaged data, warnings and all. Either way the DC decoder's work stays within the
// budget, and a picture it decodes has a pixel for each position of an eighth of the frame.
// Crashes, hangs and sanitizer reports are the other findings.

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
    const auto finished = [](JPEGDecodeEnd end) { return end == JPEGDecodeEnd::decoded || end == JPEGDecodeEnd::unreadable; };
    if (!ours.work.fromDCOnly || !finished(ours.end) || !finished(theirs.end)) return 0;
    if (ours.end != theirs.end) std::abort();
    if (ours.end != JPEGDecodeEnd::decoded) return 0;
    if (ours.width != theirs.width || ours.height != theirs.height || ours.pixels != theirs.pixels) std::abort();
    return 0;
}
