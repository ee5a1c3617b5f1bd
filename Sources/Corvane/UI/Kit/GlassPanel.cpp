/*
 * Paints the shared glass panel: a rounded fill of the surface colour at 66 % behind a vertical
 * layout whose margins equal the padding. The outline is not painted by paintEvent; the
 * constructor gives that job to an OutlineOverlay child, built with the same corner radius and
 * white colour. The static paintFill and paintOutline let painted items draw the same look
 * themselves.
 */
#include "Corvane/UI/Kit/GlassPanel.h"

#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/OutlineOverlay.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

GlassPanel::GlassPanel(qreal padding, QWidget* parent) : QWidget(parent), padding_(padding), layout_(new QVBoxLayout(this)) {
    layout_->setSpacing(0);
    // Rounds the padding to whole pixels for the layout margins, so 13.6 gives 14 on every edge
    // while padding() still answers 13.6.
    setPadding(padding);
    outline_ = new OutlineOverlay(this, cornerRadius, CorvaneTheme::white(0.055));
}

void GlassPanel::setPadding(qreal padding) {
    padding_ = padding;
    const int p = static_cast<int>(std::lround(padding));
    layout_->setContentsMargins(p, p, p, p);
}

void GlassPanel::paintFill(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(rect, cornerRadius), CorvaneTheme::surface(0.66));
    painter.restore();
}

void GlassPanel::paintOutline(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvaneTheme::white(0.055), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the line stays inside `rect`
    // and is not blurred across two pixels.
    painter.drawPath(painting::continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    painter.restore();
}

void GlassPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A panel is taller than one of Qt's thread parts, and its edges cut each line into runs.
    painting::paintInBands(painter, event->rect(), [&] { paintFill(painter, rect()); });
}

}  // namespace corvane::ui
