/*
 * Decodes the window's pictures in a lazily created pool of picture workers and copies their
 * 32-bit pixels into premultiplied QImages. A test decoder, swapped under a mutex, can answer in
 * the pool's place.
 */
#include "Corvane/UI/Kit/OutsidePicture.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "Corvane/Files/PictureWorker.h"

namespace corvane::ui::OutsidePicture {

PictureWorkerPool& pool() {
    // Kept until exit: its workers end when the process does (their sockets close).
    static PictureWorkerPool* shared = [] {
        PictureWorkerLimits limits;
        limits.workers = kWindowWorkers;
        return new PictureWorkerPool(limits);
    }();
    return *shared;
}

QImage fromThumbnail(const ImageThumbnail& thumbnail) {
    // Rejects empty sizes and any pixel count other than width × height, multiplied in size_t so
    // the product cannot overflow int.
    if (thumbnail.width < 1 || thumbnail.height < 1 ||
        thumbnail.pixels.size() != static_cast<std::size_t>(thumbnail.width) * static_cast<std::size_t>(thumbnail.height)) {
        return {};
    }
    QImage image(thumbnail.width, thumbnail.height, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < thumbnail.height; ++y) {
        const auto row = thumbnail.pixels.begin() + static_cast<std::ptrdiff_t>(y) * thumbnail.width;
        // Each 0xAARRGGBB value is Format_ARGB32's own 32-bit pixel, so it is copied unchanged.
        std::copy(row, row + thumbnail.width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

namespace {

std::mutex& decoderMutex() {
    static std::mutex mutex;
    return mutex;
}

Decoder& testDecoder() {
    static Decoder decoder;
    return decoder;
}

}  // namespace

void setDecoderForTesting(Decoder decoder) {
    std::lock_guard lock(decoderMutex());
    testDecoder() = std::move(decoder);
}

QImage image(PictureCaller caller, int descriptor, int maximumPixelSize, QSize* storedSize, std::stop_token stop,
             ImageRefusal* refusal) {
    Decoder decoder;
    {
        std::lock_guard lock(decoderMutex());
        // Copied under the lock and called outside it, so a slow test decoder never holds the
        // mutex.
        decoder = testDecoder();
    }
    if (decoder) return decoder(caller, descriptor, maximumPixelSize);
    // Straight from the worker's memory into the image: one copy, then made premultiplied in place.
    QImage image;
    // Called by the pool with the decoded sizes and pixels; false reports that the image could not
    // be allocated.
    const auto take = [&image](const ImageThumbnail& sizes, const std::uint32_t* pixels) {
        image = QImage(sizes.width, sizes.height, QImage::Format_ARGB32);
        if (image.isNull()) return false;
        const auto width = static_cast<std::size_t>(sizes.width);
        for (int y = 0; y < sizes.height; ++y) {
            const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * width;
            std::copy(row, row + width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
        }
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return true;
    };
    const ImageThumbnailReader::Decoding decoding = pool().decode(descriptor, maximumPixelSize, std::move(stop), caller, take);
    // The refusal is passed on whether or not a thumbnail came back.
    if (refusal != nullptr) *refusal = decoding.refusal;
    if (!decoding.thumbnail) return {};
    // The stored sizes are 64-bit; they are clamped to INT32_MAX so a huge picture cannot overflow
    // QSize's int fields.
    if (storedSize != nullptr) {
        *storedSize = QSize(static_cast<int>(std::min<std::int64_t>(decoding.thumbnail->pixelWidth, INT32_MAX)),
                            static_cast<int>(std::min<std::int64_t>(decoding.thumbnail->pixelHeight, INT32_MAX)));
    }
    return image;
}

}  // namespace corvane::ui::OutsidePicture
