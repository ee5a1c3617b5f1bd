#pragma once
// Tooltips that show their text as it is. Qt takes a tooltip for rich text when it looks like a
// tag before its first line break, and rich text reads and decodes whatever its elements name: an
// <img> by path or `data:` address goes to Qt's own image readers (SVG's too, which follows its
// own <image> elements), and a file or application name can spell one out (character references
// stand in for "/"). Every tooltip of the application goes through here: text Qt would take for
// rich text is given escaped, in a paragraph that keeps its spaces and line breaks; any other
// text as it is.

#include <QString>

class QPoint;
class QWidget;

namespace corvane::ui {

// `text` as a tooltip shows it plainly (also for Qt::ToolTipRole).
QString plainToolTip(const QString& text);

// QToolTip::showText and QWidget::setToolTip with the text shown plainly. Main thread.
void showPlainToolTip(const QPoint& globalPosition, const QString& text, QWidget* widget);
void setPlainToolTip(QWidget* widget, const QString& text);

}  // namespace corvane::ui
