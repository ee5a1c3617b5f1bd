#pragma once
// Small pieces shared by the toolbox, trash tool, iCloud and activity screens: the drawing of a
// row's texts and symbols inside a painted list. Main thread only.

#include <string>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane::ui {

QString qtext(const std::string& text);

// Painting helpers for rows: text elided to its box, and a tinted symbol centred in a box.
void paintRowText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight);
void paintRowSymbol(QPainter& painter, const QRectF& box, const QString& symbol, qreal points, const QColor& colour);
// The width a text takes in a font.
qreal textWidth(const QString& text, const QFont& font);

}  // namespace corvane::ui
