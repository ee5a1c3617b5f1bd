// Feeds arbitrary file contents to the image decoder of the similar-image scan (pictures come
// from Downloads, so from anyone), then through the fingerprint, and to the preview decoder
// (review boards, application icons). Every format is bounded by its own decoder's work: JPEG's
// budget ends any file within about a second, SVG is rebuilt without anything it names and drawn
// under a budget, the others are refused from their headers beyond their pixel limits. A decoded
// thumbnail must be within 256 pixels on its longer side with one pixel per position; the
// fingerprint of it must have four words or none. What the SVG sanitiser writes must read back
// as itself (so it holds nothing its own rules would drop) and hold no picture element.
// Crashes, hangs and sanitizer reports are the findings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "CorvaneImageThumbnails/PictureFormat.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "CorvaneImageThumbnails/SVGSanitiser.h"
#include "FuzzMemoryFile.h"

namespace {

void checkSanitisedSVG(std::string_view input) {
    corvane::SanitisedSVG sanitised;
    if (corvane::sanitiseSVG(input, sanitised) != corvane::SVGSanitising::done) return;
    const std::string& document = sanitised.document;
    corvane::SanitisedSVG again;
    if (corvane::sanitiseSVG(document, again) != corvane::SVGSanitising::done || again.document != document) std::abort();
    // No picture, declaration or instruction ("<" in text and values is always escaped).
    if (document.find("<image") != std::string::npos || document.find("<!") != std::string::npos ||
        document.find("<?") != std::string::npos) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (corvane::PictureFormats::of(bytes.substr(0, corvane::PictureFormats::kHeadBytes)) == corvane::PictureFormat::svg) {
        checkSanitisedSVG(bytes);
    }
    const int fd = corvane::fuzz::memoryFile(data, size);
    if (fd < 0) return 0;
    static const corvane::QtImageThumbnailReader reader;
    auto decoding = reader.decode(fd, corvane::EdgeCosineImageFingerprint::kThumbnailMaximumPixelSize, {});
    const auto& thumbnail = decoding.thumbnail;
    // A refusal comes with no thumbnail.
    if (thumbnail && decoding.refusal != corvane::ImageRefusal::none) std::abort();
    // The review boards' previews and the applications' icons go through the same reader at a
    // larger size.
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
