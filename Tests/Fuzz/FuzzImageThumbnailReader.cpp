// Feeds arbitrary file contents to the image decoder of the similar-image scan (pictures come
// from Downloads, so from anyone), then through the fingerprint, and to the preview decoder
// (review boards, .icns application icons). JPEG goes to the bounded libjpeg decoder, whose
// budget ends any file within about a second of its work. A decoded thumbnail must be
// within 256 pixels on its longer side with one pixel per position; the fingerprint of it must
// have four words or none. Crashes, hangs and sanitizer reports are the findings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "FuzzMemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = corvane::fuzz::memoryFile(data, size);
    if (fd < 0) return 0;
    static const corvane::QtImageThumbnailReader reader;
    auto decoding = reader.decode(fd, corvane::EdgeCosineImageFingerprint::kThumbnailMaximumPixelSize, {});
    const auto& thumbnail = decoding.thumbnail;
    // A refusal comes with no thumbnail.
    if (thumbnail && decoding.refusal != corvane::ImageRefusal::none) std::abort();
    // The review boards' previews and the applications' .icns icons go through the same reader
    // at a larger size.
    if (::lseek(fd, 0, SEEK_SET) == 0) {
        const QImage preview = corvane::QtImageThumbnailReader::image(fd, 512);
        if (!preview.isNull() && (preview.width() > 512 || preview.height() > 512)) std::abort();
    }
    ::close(fd);
    if (!thumbnail) return 0;
    if (thumbnail->width < 1 || thumbnail->height < 1 || thumbnail->width > 256 || thumbnail->height > 256 ||
        thumbnail->pixels.size() != static_cast<std::size_t>(thumbnail->width) * thumbnail->height ||
        thumbnail->pixelWidth < 1 || thumbnail->pixelHeight < 1) {
        std::abort();
    }
    const auto fingerprint = corvane::EdgeCosineImageFingerprint::fingerprint(*thumbnail);
    if (fingerprint && fingerprint->words.size() != 4) std::abort();
    return 0;
}
