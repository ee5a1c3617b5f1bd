#pragma once
// The dark look of pop-up menus and label helpers shared by the screens' small controls.
// Main thread only.

#include <QColor>
#include <QFont>
#include <QString>

#include "Corvane/UI/Kit/ActionText.h"

class QLabel;
class QMenu;
class QWidget;

namespace corvane::ui {

// Gives a menu the dark rounded look (raised fill, text colour, mint highlight).
void styleMenu(QMenu* menu);

// A label in `font` and `colour`; `wrap` breaks it within its width.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap = false);
// Changes a label's colour.
void setLabelColour(QLabel* label, const QColor& colour);

}  // namespace corvane::ui
