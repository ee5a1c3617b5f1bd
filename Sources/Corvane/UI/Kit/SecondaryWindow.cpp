/*
 * Gives secondary windows their shared behaviour: close shortcuts that work anywhere in the
 * window, Return pressing the focused button through an event filter owned by the window, and
 * centring on a screen.
 */
#include "Corvane/UI/Kit/SecondaryWindow.h"

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace corvane::ui {

// Each QShortcut is a child of the window and is deleted with it. The window context makes it fire
// whichever child widget has the focus.
void closeWithWindowKeys(QWidget* window, bool escapeIsTaken) {
    std::vector<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    if (!escapeIsTaken) keys.emplace_back(Qt::Key_Escape);
    for (const QKeySequence& sequence : keys) {
        auto* shortcut = new QShortcut(sequence, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

namespace {

// Sees the Return that every control of its window left unanswered.
class ReturnPressesFocusedButton final : public QObject {
public:
    // The window is the filter's parent, so the filter lives exactly as long as the window it
    // watches.
    explicit ReturnPressesFocusedButton(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only key presses that reach the window itself are handled here, which are the presses
        // that no child answered.
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is masked out so the keypad's Enter counts as well. Any other modifier,
        // such as Shift+Return, is passed on.
        if (!isReturn || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (button != nullptr && window_->isAncestorOf(button) && button->isEnabled() && button->isVisible()) {
            button->click();
        }
        // Returns true even when no button was pressed, so an unanswered Return stops at the
        // window and triggers nothing else.
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void pressFocusedButtonOnReturn(QWidget* window) { window->installEventFilter(new ReturnPressesFocusedButton(window)); }

void centreOnItsScreen(QWidget* window) {
    if (const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen()) {
        // For an available area of 1920 x 1080 and a window of 800 x 600, the window moves to
        // (560, 240).
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

}  // namespace corvane::ui
