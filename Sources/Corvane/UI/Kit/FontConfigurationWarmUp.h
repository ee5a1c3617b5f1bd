#pragma once
// Fontconfig reads its configuration and the caches of every installed font (some fifty files)
// the first time the application measures text, and Qt then lists every installed font into
// its own database, both on the main thread while the first window is being built. This does
// both on a thread of its own, started at the top of main, while QApplication starts up: the
// configuration at once, Qt's list as soon as QApplication has its platform (Qt's font
// database may be filled from any thread; it holds its own lock meanwhile). The main thread
// waits for it before it measures any text. Nothing else changes: Qt asks fontconfig and its
// font database as before and finds them ready.

#include <thread>

namespace corvane::ui {

class FontConfigurationWarmUp {
public:
    // One per process, made before QApplication.
    FontConfigurationWarmUp();
    ~FontConfigurationWarmUp();  // waits
    FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
    FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

    // Returns once fontconfig (and, with a GUI application made meanwhile, Qt's font list) is
    // ready; at once the second time.
    void wait();

private:
    std::thread thread_;
};

}  // namespace corvane::ui
