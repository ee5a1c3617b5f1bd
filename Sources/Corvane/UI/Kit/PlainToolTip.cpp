/*
 * Routes every tooltip through plainToolTip. Text that Qt would not take for rich text is returned
 * as it is; other text is HTML-escaped and wrapped in a white-space:pre paragraph, so it shows as
 * typed, spaces and line breaks included.
 */
#include "Corvane/UI/Kit/PlainToolTip.h"

#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace corvane::ui {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void showPlainToolTip(const QPoint& globalPosition, const QString& text, QWidget* widget) {
    QToolTip::showText(globalPosition, plainToolTip(text), widget);
}

// `widget` is dereferenced, so it must not be null.
void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(plainToolTip(text)); }

}  // namespace corvane::ui
