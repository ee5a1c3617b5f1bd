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

// A label in `font` and `colour`; `wrap` breaks it within its width, and then the label asks its
// layout for the height of every line at the width it was given (whatever the font's measure).
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap = false);
// Changes a label's colour.
void setLabelColour(QLabel* label, const QColor& colour);
// The style sheet of the screens' long lists: no frame or fill, a thin light scroll indicator
// that stays visible on the dark rows.
QString listScrollStyleSheet();

}  // namespace corvane::ui
