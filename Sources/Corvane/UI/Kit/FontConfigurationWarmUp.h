#pragma once
// Fontconfig reads its configuration and the caches of every installed font (some fifty files)
// the first time the application measures text, and Qt then lists every installed font into
// its own database, both on the main thread while the first window is being built. This does
// both on a thread of its own, started at the top of main, while QApplication starts up and the
// window is built: the configuration at once, then which of the application's families are
// installed (fontconfig's answer, so that the window can be built with its family before Qt's
// list exists), then Qt's list as soon as QApplication has its platform (Qt's font database may
// be filled from any thread; it holds its own lock meanwhile). The main thread waits for it
// before it measures any text; a measure made earlier waits on Qt's lock. Nothing else changes:
// Qt asks fontconfig and its font database as before and finds them ready.

#include <future>
#include <thread>

#include <QStringList>

namespace corvane::ui {

class FontConfigurationWarmUp {
public:
    // One per process, made before QApplication; `families` are the names installedFamilies()
    // looks for.
    explicit FontConfigurationWarmUp(QStringList families = {});
    ~FontConfigurationWarmUp();  // waits
    FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
    FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

    // The names of `families` that fontconfig lists a font for (among any of its family names,
    // in any case), in their order. Waits for the configuration only; empty without a thread.
    QStringList installedFamilies();

    // Returns once fontconfig (and, with a GUI application made meanwhile, Qt's font list) is
    // ready; at once the second time.
    void wait();

    // What installedFamilies() answers, asked of fontconfig on the calling thread.
    static QStringList installedAmong(const QStringList& families);

private:
    std::shared_future<QStringList> installed_;
    std::thread thread_;
};

}  // namespace corvane::ui
