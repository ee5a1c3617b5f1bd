/*
 * Builds the black overlay windows of screen-cleaning mode and the shared controller that shows
 * them, swallows key input and takes them down. start() gets the areas to cover from the injected
 * display list, or from the application's screens when none is set. It makes one overlay per area,
 * the first one carrying the explanation, and installs the controller as an application-wide event
 * filter once. The filter eats every key press and shortcut, and Escape queues stop(). stop()
 * removes the filter, closes the overlays, gives activation back to a visible window that is not
 * an overlay, and then runs the stored closure.
 */
#include "Corvane/UI/DeviceStatus/ScreenCleaningMode.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/SymbolView.h"

namespace corvane::ui {

namespace {

// Looks the key up through L10n and converts the std::string result to a QString.
QString cleaningText(const char* key) { return QString::fromStdString(L10n::tr(key)); }

// Makes a centred, word-wrapped label whose text colour is white at the given opacity; the parent
// takes ownership.
QLabel* cleaningLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, CorvaneTheme::white(opacity));
    label->setPalette(palette);
    return label;
}

// The default display list has one entry per QGuiApplication screen, in that order, with the
// screen's full geometry, so every such overlay takes the full-screen branch in start().
std::vector<ScreenCleaningController::Display> applicationDisplays() {
    std::vector<ScreenCleaningController::Display> displays;
    for (QScreen* screen : QGuiApplication::screens()) displays.push_back({screen, screen->geometry()});
    return displays;
}

}  // namespace

ScreenCleaningOverlay::ScreenCleaningOverlay(bool isPrimary)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), isPrimary_(isPrimary) {
    // Deletion on close lets stop() free each overlay with close(); the QPointer entries in
    // windows_ then read null.
    setAttribute(Qt::WA_DeleteOnClose);
    // paintEvent fills the whole rect with black, so Qt does not need to clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::BlankCursor);
    // Overlays other than the primary one stay plain black, with no layout or child widgets.
    if (!isPrimary_) return;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(16);
    column->addStretch(1);
    auto* symbol = new SymbolView(QStringLiteral("sparkles"), 38, CorvaneTheme::white(0.72), this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(cleaningLabel(cleaningText("Schermo pronto per la pulizia"),
                                    Fonts::system(24, Fonts::medium, 0, Fonts::Design::rounded), 0.88, this));
    column->addWidget(cleaningLabel(
        cleaningText("Tastiera e clic restano intercettati da Corvane. Premi Esc per terminare."),
        Fonts::system(13.5), 0.45, this));
    column->addStretch(1);
}

void ScreenCleaningOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

// The constructor is private, so this function-local pointer holds the only instance; it is never
// deleted.
ScreenCleaningController& ScreenCleaningController::shared() {
    // Made on first use and kept for the life of the application.
    static auto* controller = new ScreenCleaningController();
    return *controller;
}

void ScreenCleaningController::setDisplayList(DisplayList displays) { displays_ = std::move(displays); }

std::vector<ScreenCleaningOverlay*> ScreenCleaningController::windows() const {
    std::vector<ScreenCleaningOverlay*> shown;
    for (const auto& window : windows_) {
        if (window) shown.push_back(window.data());
    }
    return shown;
}

void ScreenCleaningController::start(std::function<void()> onStop) {
    if (!windows_.empty()) return;
    onStop_ = std::move(onStop);
    // An injected list takes precedence over the application's screens.
    const std::vector<Display> displays = displays_ ? displays_() : applicationDisplays();
    for (std::size_t index = 0; index < displays.size(); ++index) {
        // Only index 0 gets the primary overlay with the symbol and the two texts.
        auto* window = new ScreenCleaningOverlay(index == 0);
        QScreen* screen = displays[index].screen;
        // With a null screen the window keeps its default screen and is placed by geometry alone.
        if (screen != nullptr) window->setScreen(screen);
        window->setGeometry(displays[index].geometry);
        // A whole screen goes full screen (above panels and docks); any other area is covered
        // as given.
        if (screen != nullptr && displays[index].geometry == screen->geometry()) {
            window->showFullScreen();
        } else {
            window->show();
        }
        window->raise();
        window->activateWindow();
        windows_.emplace_back(window);
    }
    // The primary overlay is activated last, so it ends up holding focus instead of whichever
    // overlay was activated last in the loop.
    if (!windows_.empty() && windows_.front()) QApplication::setActiveWindow(windows_.front());
    // keyMonitor_ keeps the filter from being installed twice.
    if (!keyMonitor_) {
        qApp->installEventFilter(this);
        keyMonitor_ = true;
    }
}

void ScreenCleaningController::stop() {
    if (keyMonitor_) {
        // The filter goes first, so keys work again before any window is touched.
        qApp->removeEventFilter(this);
        keyMonitor_ = false;
    }
    for (auto& window : windows_) {
        if (window) window->close();  // deletes itself
    }
    // Dropping the pointers, null ones included, is what makes isActive() false.
    windows_.clear();
    // Hands focus back to the first visible top-level window; the cast skips overlays that are
    // closed but not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<ScreenCleaningOverlay*>(widget) == nullptr) {
            widget->raise();
            widget->activateWindow();
            break;
        }
    }
    // onStop_ is emptied before the call, so a stop() or start() made from inside the closure
    // cannot run the same closure again.
    const std::function<void()> onStop = std::exchange(onStop_, nullptr);
    if (onStop) onStop();
}

bool ScreenCleaningController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Every key press is consumed, Escape included; Escape only adds the queued stop.
    if (type == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Not from inside the filter: the mode ends on a later turn of the event loop.
            QMetaObject::invokeMethod(this, &ScreenCleaningController::stop, Qt::QueuedConnection);
        }
        return true;
    }
    // Shortcut events are consumed too, so menu shortcuts do not fire while the mode is on.
    if (type == QEvent::ShortcutOverride || type == QEvent::Shortcut) return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane::ui
