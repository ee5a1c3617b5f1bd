#include "Corvane/UI/Kit/BackingStoreWarmUp.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

namespace corvane::ui {

BackingStoreWarmUp::~BackingStoreWarmUp() { wait(); }

void BackingStoreWarmUp::wait() {
    if (thread_.joinable()) thread_.join();
}

bool BackingStoreWarmUp::mapPages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (data == nullptr || pageSize <= 0) return false;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + bytes) / page * page;
    if (end <= first) return true;  // no whole page inside
    // Unlike a write, this leaves the bytes alone, so the main thread may paint meanwhile.
    return ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

void BackingStoreWarmUp::start(QWidget* window) {
    if (window == nullptr || !window->isWindow() || thread_.joinable()) return;
    // Where sizing the store makes its image at once. A Wayland store makes its buffer at the
    // first paint and has no paint device before it.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("offscreen")) return;
    QBackingStore* store = window->backingStore();
    if (store == nullptr) return;
    // The size the first paint asks for, so that the store is not made again there.
    if (store->size() != window->size()) store->resize(window->size());
    QPaintDevice* device = store->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return;
    auto* image = static_cast<QImage*>(device);
    if (image->isNull()) return;
    uchar* bits = image->bits();
    const auto bytes = static_cast<std::size_t>(image->sizeInBytes());
    try {
        thread_ = std::thread([bits, bytes] { (void)mapPages(bits, bytes); });
    } catch (const std::system_error&) {
    }
}

}  // namespace corvane::ui
