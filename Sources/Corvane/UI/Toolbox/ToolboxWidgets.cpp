/*
 * Row-painting helpers: text is drawn in its font and colour after being elided to the box width,
 * a symbol is sized from a point value and centred in its box, and text widths are rounded up to
 * whole units.
 */
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

void paintRowText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment, Qt::TextElideMode elide) {
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, elide, box.width());
    painter.drawText(box, static_cast<int>(alignment), shown);
}

void paintRowSymbol(QPainter& painter, const QRectF& box, const QString& symbol, qreal points, const QColor& colour) {
    const qreal side = Symbols::glyphSize(points);
    // The square glyph box shares the row box's centre, so a box wider or taller than the glyph
    // leaves even margins on both sides.
    Symbols::paint(painter, symbol, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), colour);
}

// Rounding up keeps a box sized from this value no narrower than the text's advance.
qreal textWidth(const QString& text, const QFont& font) { return std::ceil(QFontMetricsF(font).horizontalAdvance(text)); }

}  // namespace corvane::ui
