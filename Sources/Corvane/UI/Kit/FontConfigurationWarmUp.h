#pragma once
// Fontconfig reads its configuration and the caches of every installed font (some fifty files)
// the first time the application measures text, on the main thread while the first window is
// being built. This reads them on a thread of its own, started at the top of main, while
// QApplication starts up; the main thread waits for it before it measures any text, so the two
// never read at once. Nothing else changes: Qt asks fontconfig as before and finds it ready.

#include <thread>

namespace corvane::ui {

class FontConfigurationWarmUp {
public:
    FontConfigurationWarmUp();
    ~FontConfigurationWarmUp();  // waits
    FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
    FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

    // Returns once fontconfig is ready (at once the second time).
    void wait();

private:
    std::thread thread_;
};

}  // namespace corvane::ui
