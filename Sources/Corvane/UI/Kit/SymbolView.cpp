/*
 * Shows one named symbol, drawn by Symbols::paint, in a fixed square sized from the point size;
 * the setters repaint only when the value changes.
 */
#include "Corvane/UI/Kit/SymbolView.h"

#include <cmath>

#include <QPainter>

#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

SymbolView::SymbolView(const QString& name, qreal pointSize, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), pointSize_(pointSize), color_(color) {
    setAttribute(Qt::WA_NoSystemBackground);
    // Point size 12 gives 12 × 1.28 = 15.36, rounded up to a 16-pixel side; sizeHint repeats this
    // sum.
    const int side = static_cast<int>(std::ceil(Symbols::glyphSize(pointSize_)));
    setFixedSize(side, side);
}

void SymbolView::setSymbol(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(Symbols::glyphSize(pointSize_)));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::paint(painter, name_, QRectF(rect()), color_);
}

}  // namespace corvane::ui
