#include "Corvane/UI/Kit/FontConfigurationWarmUp.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fontconfig/fontconfig.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

namespace corvane::ui {

namespace {

// Whether the application being constructed can fill Qt's font database yet: told once, by the
// application's start-up routine or by wait().
struct ApplicationStart {
    enum class State { unknown, ready, none };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::unknown;

    void tell(State told) {
        {
            const std::lock_guard lock(mutex);
            if (state != State::unknown) return;
            state = told;
        }
        changed.notify_all();
    }

    State await() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return state != State::unknown; });
        return state;
    }
};

ApplicationStart& applicationStart() {
    static ApplicationStart start;
    return start;
}

// Called by QCoreApplication's constructor once its event dispatcher, and with it a GUI
// application's platform, exists; the rest of QApplication's start-up (input methods, theme,
// style) runs meanwhile. Without a platform (a console application) the list is left to Qt.
void applicationStarted() {
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
                     !QGuiApplication::platformName().isEmpty();
    applicationStart().tell(gui ? ApplicationStart::State::ready : ApplicationStart::State::none);
}

}  // namespace

// FcInit loads the current configuration once per process; the call Qt makes later returns at
// once. Without a thread (none could be started), Qt does both when it first needs them.
FontConfigurationWarmUp::FontConfigurationWarmUp(QStringList families) {
    qAddPreRoutine(&applicationStarted);
    if (QCoreApplication::instance() != nullptr) applicationStarted();  // made after the application
    std::promise<QStringList> installed;
    installed_ = installed.get_future().share();
    try {
        thread_ = std::thread([families = std::move(families), installed = std::move(installed)]() mutable {
            (void)FcInit();
            installed.set_value(installedAmong(families));
            if (applicationStart().await() == ApplicationStart::State::ready) (void)QFontDatabase::families();
        });
    } catch (const std::system_error&) {
        installed_ = {};
    }
}

QStringList FontConfigurationWarmUp::installedFamilies() {
    if (!installed_.valid()) return {};
    return installed_.get();
}

QStringList FontConfigurationWarmUp::installedAmong(const QStringList& families) {
    QStringList installed;
    FcObjectSet* properties = FcObjectSetBuild(FC_FAMILY, nullptr);
    for (const QString& family : families) {
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr || properties == nullptr) break;
        const QByteArray name = family.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        FcFontSet* fonts = FcFontList(nullptr, pattern, properties);
        if (fonts != nullptr && fonts->nfont > 0) installed.append(family);
        if (fonts != nullptr) FcFontSetDestroy(fonts);
        FcPatternDestroy(pattern);
    }
    if (properties != nullptr) FcObjectSetDestroy(properties);
    return installed;
}

FontConfigurationWarmUp::~FontConfigurationWarmUp() { wait(); }

void FontConfigurationWarmUp::wait() {
    // No application was made: the thread ends after the configuration.
    if (QCoreApplication::instance() == nullptr) applicationStart().tell(ApplicationStart::State::none);
    if (thread_.joinable()) thread_.join();
}

}  // namespace corvane::ui
