/*
 * Implements PlainButton's layout and painting. Each setter stores its value and asks for a
 * relayout, a repaint or both. sizeHint, heightForWidth and paintEvent measure the same parts in
 * the same order: padding, a leading symbol plus 5 px, the text, and a trailing symbol plus 5 px.
 * That keeps the size the layout grants in line with what the painting fits. With word wrap, the
 * text width left after the other parts decides the height; without it, the text stays on one line
 * and is elided when there is too little room.
 */
#include "Corvane/UI/Kit/PlainButton.h"

#include <algorithm>
#include <cmath>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// The gap after the leading symbol and before the trailing one.
constexpr qreal kSpacing = 5;

}  // namespace

PlainButton::PlainButton(const QString& text, const QString& symbol, const QFont& font, const QColor& color,
                         QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), font_(font), color_(color) {
    // WA_Hover lets underMouse() follow the pointer. The button takes focus by Tab only, never by
    // click. The Maximum/Fixed policy stops it from growing wider than its hint and fixes its
    // height.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setLabel(text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void PlainButton::setLabel(const QString& text) {
    // An unchanged label returns early and avoids a relayout. Otherwise the accessible name is
    // kept equal to the text.
    if (text == this->text()) return;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PlainButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void PlainButton::setTrailingSymbol(const QString& symbol, qreal pointSize) {
    trailingSymbol_ = symbol;
    trailingPoints_ = pointSize;
    updateGeometry();
    update();
}

void PlainButton::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void PlainButton::setTextFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

void PlainButton::setSymbolPointSize(qreal points) {
    symbolPoints_ = points;
    updateGeometry();
    update();
}

void PlainButton::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

// The fill never changes the size, so only a repaint is needed.
void PlainButton::setFill(Fill fill, const QColor& colour, qreal radius) {
    fill_ = fill;
    fillColour_ = colour;
    radius_ = radius;
    update();
}

void PlainButton::setContentAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void PlainButton::setWordWrap(bool wrap) {
    wordWrap_ = wrap;
    QSizePolicy policy = sizePolicy();
    // Height-for-width is turned on exactly when wrapping, which matches hasHeightForWidth().
    policy.setHeightForWidth(wrap);
    // A wrapped title takes the lines its width needs: a fixed height would cut all but the first.
    if (wrap) {
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        policy.setVerticalPolicy(QSizePolicy::Minimum);
    }
    setSizePolicy(policy);
    updateGeometry();
}

void PlainButton::setMinimumContentHeight(int height) {
    minimumContentHeight_ = height;
    updateGeometry();
}

qreal PlainButton::textPixelSize() const {
    const QFontMetricsF metrics(font_);
    return metrics.height();
}

qreal PlainButton::symbolSize() const {
    // A size of 0 means "no leading symbol" to every caller, which then leaves out the symbol and
    // its spacing.
    if (symbol_.isEmpty()) return 0;
    // With no point size set, the font's pixel size is used as the points, and the glyph is drawn
    // at 86 % of Symbols::glyphSize.
    const qreal points = symbolPoints_ > 0 ? symbolPoints_ : QFontInfo(font_).pixelSize() / 1.0;
    return Symbols::glyphSize(points) * 0.86;
}

qreal PlainButton::textHeight(qreal width) const {
    const QFontMetricsF metrics(font_);
    if (!wordWrap_) return metrics.height();
    // Wrapped text is measured in a box at least 1 wide and 10000 high. The result is never less
    // than one line, so even empty text reserves a line.
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 10000), Qt::TextWordWrap | Qt::AlignLeft, text());
    return std::max(bounds.height(), metrics.height());
}

QSize PlainButton::sizeHint() const {
    const QFontMetricsF metrics(font_);
    const qreal glyph = symbolSize();
    const qreal trailing = trailingSymbol_.isEmpty() ? 0 : Symbols::glyphSize(trailingPoints_) + kSpacing;
    // Example: padding 8 on each side, a 14 px symbol and a 60 px advance with no trailing symbol
    // give 16 + 19 + 60 + 1 = 96. The extra 1 matches paintEvent's +1, so the text is not elided
    // at its own hint.
    const qreal width = padding_.left() + padding_.right() + (glyph > 0 ? glyph + kSpacing : 0) +
                        metrics.horizontalAdvance(text()) + trailing + 1;
    const qreal height =
        std::max<qreal>({metrics.height(), glyph, static_cast<qreal>(minimumContentHeight_)}) + padding_.top() +
        padding_.bottom();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize PlainButton::minimumSizeHint() const {
    if (!wordWrap_) return sizeHint();
    const qreal glyph = symbolSize();
    // A wrapped button may shrink to its padding, the symbol and 40 px of text. Its height stays
    // the single-line height of sizeHint.
    return {static_cast<int>(padding_.left() + padding_.right() + glyph + 40), sizeHint().height()};
}

int PlainButton::heightForWidth(int width) const {
    const qreal glyph = symbolSize();
    const qreal trailing = trailingSymbol_.isEmpty() ? 0 : Symbols::glyphSize(trailingPoints_) + kSpacing;
    // Subtracts the same parts that paintEvent removes before it lays out the text, so the height
    // asked for matches the wrapped text that is painted.
    const qreal textWidth = width - padding_.left() - padding_.right() - (glyph > 0 ? glyph + kSpacing : 0) - trailing;
    const qreal height = std::max<qreal>({textHeight(textWidth), glyph, static_cast<qreal>(minimumContentHeight_)});
    return static_cast<int>(std::ceil(height + padding_.top() + padding_.bottom()));
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The opacity applies to the fill, the symbols and the text alike: 0.42 when disabled, 0.6
    // while pressed, full otherwise.
    qreal opacity = 1.0;
    if (!isEnabled()) {
        opacity = 0.42;
    } else if (isDown()) {
        opacity = 0.6;
    } else if (underMouse()) {
        opacity = 1.0;
    }
    painter.setOpacity(opacity);

    const QRectF bounds = rect();
    // The fill covers the whole widget, padding included.
    if (fill_ == Fill::capsule) {
        painter.fillPath(painting::capsule(bounds), fillColour_);
    } else if (fill_ == Fill::rounded) {
        painter.fillPath(painting::continuousRoundedRect(bounds, radius_), fillColour_);
    }

    const QRectF content = bounds.adjusted(padding_.left(), padding_.top(), -padding_.right(), -padding_.bottom());
    const QFontMetricsF metrics(font_);
    const qreal glyph = symbolSize();
    const qreal trailingGlyph = trailingSymbol_.isEmpty() ? 0 : Symbols::glyphSize(trailingPoints_);
    const qreal trailing = trailingGlyph > 0 ? trailingGlyph + kSpacing : 0;
    const qreal lead = glyph > 0 ? glyph + kSpacing : 0;
    const qreal availableText = std::max<qreal>(content.width() - lead - trailing, 1);
    // Wrapped text takes all the room available. Single-line text takes its advance plus 1, capped
    // at the room available, which is where elision starts.
    const qreal textWidth =
        wordWrap_ ? availableText : std::min(availableText, metrics.horizontalAdvance(text()) + 1);
    // The text block is at least as tall as the symbol but never taller than the content area.
    const qreal height = std::min(content.height(), std::max(textHeight(textWidth), glyph));

    // A trailing symbol sits at the far edge (a disclosure row); the rest follows the alignment.
    const qreal usedWidth = lead + textWidth + (trailing > 0 && !(alignment_ & Qt::AlignJustify) ? trailing : 0);
    qreal x = content.left();
    if (alignment_ & Qt::AlignHCenter) x = content.left() + (content.width() - usedWidth) / 2;
    // Checked after AlignHCenter, so AlignRight wins when both are set.
    if (alignment_ & Qt::AlignRight) x = content.right() - usedWidth;
    const qreal y = content.top() + (content.height() - height) / 2;

    if (glyph > 0) {
        // A wrapped label centres the symbol on its first line; a single line centres it in the
        // content area.
        const qreal lineCentre = wordWrap_ ? y + metrics.height() / 2 : content.center().y();
        Symbols::paint(painter, symbol_, QRectF(x, lineCentre - glyph / 2, glyph, glyph), color_);
        x += lead;
    }
    painter.setFont(font_);
    painter.setPen(color_);
    const QString shown = wordWrap_ ? text() : metrics.elidedText(text(), Qt::ElideRight, textWidth);
    const int flags = (wordWrap_ ? Qt::TextWordWrap : Qt::TextSingleLine) | Qt::AlignVCenter |
                      ((alignment_ & Qt::AlignRight) ? Qt::AlignRight : Qt::AlignLeft);
    painter.drawText(QRectF(x, y, textWidth, height), flags, shown);
    if (trailingGlyph > 0) {
        // With AlignJustify the trailing symbol sits at the content's right edge; otherwise it
        // sits 5 px after the text rectangle.
        const qreal tx = (alignment_ & Qt::AlignJustify) ? content.right() - trailingGlyph : x + textWidth + kSpacing;
        Symbols::paint(painter, trailingSymbol_,
                       QRectF(tx, content.center().y() - trailingGlyph / 2, trailingGlyph, trailingGlyph), color_);
    }
}

}  // namespace corvane::ui
