#pragma once
// A window's first frame writes every page of its new backing store (4 MB at 1240 x 790), and
// the kernel maps each page at its first write: about a thousand faults inside the first paint,
// on the main thread. BackingStoreWarmUp sizes a created window's backing store
// and has a thread map the store's pages while the main thread goes on polishing and laying the
// window out. The pixels are never read or written: the kernel maps the pages as they are.

#include <cstddef>
#include <thread>

class QWidget;

namespace corvane::ui {

class BackingStoreWarmUp {
public:
    BackingStoreWarmUp() = default;
    ~BackingStoreWarmUp();  // waits
    BackingStoreWarmUp(const BackingStoreWarmUp&) = delete;
    BackingStoreWarmUp& operator=(const BackingStoreWarmUp&) = delete;

    // Sizes the backing store of `window` (a created top-level widget, not yet shown) to the
    // window and starts mapping it. Does nothing more on other platforms than X11 and offscreen,
    // or where the store is not an image in memory.
    void start(QWidget* window);
    // Returns once the thread has ended (at once when none runs).
    void wait();

    // Maps the whole pages inside [data, data + bytes) for writing, contents unchanged. False
    // where the kernel cannot (the pages are then mapped by their first write, as always).
    static bool mapPages(void* data, std::size_t bytes);

private:
    std::thread thread_;
};

}  // namespace corvane::ui
