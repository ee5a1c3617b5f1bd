// Feeds arbitrary file contents to the image decoder of the similar-image scan (pictures come
// from Downloads, so from anyone), then through the fingerprint. A decoded thumbnail must be
// within 256 pixels on its longer side with one pixel per position; the fingerprint of it must
// have four words or none. Crashes, hangs and sanitizer reports are the findings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz-image", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The reader starts where the descriptor stands, as with a file just opened.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 0;
    }
    static const corvane::QtImageThumbnailReader reader;
    const auto thumbnail =
        reader.thumbnail(fd, corvane::EdgeCosineImageFingerprint::kThumbnailMaximumPixelSize);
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
