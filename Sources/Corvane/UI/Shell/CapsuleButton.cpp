/*
 * Draws a fixed-size button as an outlined capsule with a symbol followed by its title, centred
 * together as one group. sizeHint and paintEvent measure the same content (glyph, spacing, title
 * advance), so the painted group fits the hinted width. Setters that change the title or the font
 * call updateGeometry so layouts ask for the size again; setSymbol only repaints, because the
 * glyph size comes from the style.
 */
#include "Corvane/UI/Shell/CapsuleButton.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

CapsuleButton::CapsuleButton(const QString& symbol, const QString& title, Style style, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), style_(std::move(style)) {
    setText(title);
    setFont(Fonts::system(style_.fontSize, Fonts::semibold));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void CapsuleButton::setTitle(const QString& title) {
    // An unchanged title returns early, so it causes no relayout and no repaint.
    if (title == text()) return;
    setText(title);
    updateGeometry();
    update();
}

void CapsuleButton::setStyle(const Style& style) {
    style_ = style;
    setFont(Fonts::system(style_.fontSize, Fonts::semibold));
    updateGeometry();
    update();
}

// Width is both paddings plus glyph, spacing and title advance, rounded up; e.g. padding 20, a 13
// glyph, spacing 7 and a 50.3 title give 110.3, hinted as 111.
QSize CapsuleButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal glyph = Symbols::glyphSize(style_.symbolSize);
    const qreal width = 2 * style_.paddingH + glyph + style_.spacing + metrics.horizontalAdvance(text());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(style_.height))};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything painted after it, and the hover lift below is skipped for
    // a disabled button.
    if (!isEnabled()) painter.setOpacity(0.55);
    // Insetting by half a pixel puts the 1-pixel stroke on pixel centres, so its outer half is not
    // clipped by the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = painting::capsule(bounds);
    QColor fill = style_.fill;
    if (isEnabled() && underMouse()) fill = fill.lighter(125);
    // Under the pointer and pressed, both steps apply: first lightened by 25 %, then darkened by
    // 15 %.
    if (isDown()) fill = fill.darker(115);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(style_.stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QFontMetricsF metrics(font());
    const qreal glyph = Symbols::glyphSize(style_.symbolSize);
    const qreal content = glyph + style_.spacing + metrics.horizontalAdvance(text());
    // Centres the symbol and title as one group; the title's rectangle runs from x to the right
    // edge and is left-aligned inside it.
    qreal x = (width() - content) / 2.0;
    Symbols::paint(painter, symbol_, QRectF(x, (height() - glyph) / 2.0, glyph, glyph), style_.symbolColor);
    x += glyph + style_.spacing;
    painter.setFont(font());
    painter.setPen(style_.textColor);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace corvane::ui
