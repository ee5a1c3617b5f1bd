#include "Corvane/UI/Kit/SecondaryWindow.h"

#include <vector>

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace corvane::ui {

void closeWithWindowKeys(QWidget* window, bool escapeIsTaken) {
    std::vector<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    if (!escapeIsTaken) keys.emplace_back(Qt::Key_Escape);
    for (const QKeySequence& sequence : keys) {
        auto* shortcut = new QShortcut(sequence, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

void centreOnItsScreen(QWidget* window) {
    if (const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

}  // namespace corvane::ui
