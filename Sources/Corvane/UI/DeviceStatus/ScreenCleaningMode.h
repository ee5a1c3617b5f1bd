#pragma once
// Screen-cleaning mode: every display turns black and the keyboard is swallowed, so the user can
// wipe screens and keys without triggering anything; Escape ends the mode.
//
// `ScreenCleaningController::shared()` owns one frameless, stay-on-top, full-screen window per
// screen (the first one shows the explanation) and an application event filter standing in for
// a key-down monitor: while the mode is on every key press (and the shortcut it would trigger)
// is swallowed; Escape also queues `stop()` for a later turn of the event loop, never calling it
// from inside the filter. `onStop` runs exactly once per completed mode, after the windows are
// gone. Main thread only.

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QScreen;

namespace corvane::ui {

// The black window of one screen; the primary one also shows the symbol and the two texts.
class ScreenCleaningOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ScreenCleaningOverlay(bool isPrimary);
    bool isPrimary() const noexcept { return isPrimary_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPrimary_;
};

class ScreenCleaningController : public QObject {
    Q_OBJECT
public:
    // One display to cover: its screen (may be null) and its geometry.
    struct Display {
        QScreen* screen = nullptr;
        QRect geometry;
    };
    using DisplayList = std::function<std::vector<Display>()>;

    static ScreenCleaningController& shared();

    // Turns the mode on; does nothing while it is on (the earlier closure stays).
    void start(std::function<void()> onStop);
    // Ends the mode; safe when it is off.
    void stop();

    bool isActive() const { return !windows_.empty(); }
    std::vector<ScreenCleaningOverlay*> windows() const;
    // Which displays a start covers; the default lists QGuiApplication's screens in order.
    void setDisplayList(DisplayList displays);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenCleaningController() = default;

    std::vector<QPointer<ScreenCleaningOverlay>> windows_;
    bool keyMonitor_ = false;
    std::function<void()> onStop_;
    DisplayList displays_;
};

}  // namespace corvane::ui
