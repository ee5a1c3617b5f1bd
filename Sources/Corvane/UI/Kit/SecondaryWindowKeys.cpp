/*
 * Binds the window-close shortcuts: Ctrl+W always, and Escape unless the caller has said Escape is
 * taken. Each is a QShortcut child of the window that calls close() whichever of its widgets has
 * the focus.
 */
#include "Corvane/UI/Kit/SecondaryWindowKeys.h"

#include <vector>

#include <QKeySequence>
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

}  // namespace corvane::ui
