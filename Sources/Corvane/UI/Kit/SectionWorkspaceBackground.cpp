/*
 * Draws a section's workspace card. paintEvent fills the rounded shape, an OutlineOverlay child
 * draws the faint outline above the content, and a mask built from the same rounded path clips the
 * children. The static paintFill and paintOutline reproduce that fill and outline for delegates
 * that paint items instead of hosting widgets. The mask depends on both the size and the radius,
 * so it is rebuilt whenever either changes.
 */
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"

#include <QPainter>
#include <QRegion>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/OutlineOverlay.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

SectionWorkspaceBackground::SectionWorkspaceBackground(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The overlay uses the same radius and colour as paintOutline, so hosted and painted cards
    // look alike.
    outline_ = new OutlineOverlay(this, cornerRadius_, CorvaneTheme::white(0.045));
}

void SectionWorkspaceBackground::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    outline_->setCornerRadius(radius);
    // The mask is rebuilt here because resizeEvent runs only when the size changes, not when the
    // radius does.
    setMask(QRegion(painting::continuousRoundedRect(rect(), cornerRadius_).toFillPolygon().toPolygon()));
    update();
}

void SectionWorkspaceBackground::paintFill(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
    // Saving and restoring leaves a delegate's painter exactly as it was handed over.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(rect, cornerRadius), CorvaneTheme::deep(0.43));
    painter.restore();
}

void SectionWorkspaceBackground::paintOutline(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvaneTheme::white(0.045), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half a point centres the 1-point pen on pixel rows inside the rect, so the line
    // is crisp and not cut off at the edge.
    painter.drawPath(painting::continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    painter.restore();
}

void SectionWorkspaceBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFill(painter, rect(), cornerRadius_);
}

// The mask follows the widget's current size, so it is rebuilt after every resize.
void SectionWorkspaceBackground::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Content is clipped to the rounded shape; the outline (antialiased) hides the mask's steps.
    setMask(QRegion(painting::continuousRoundedRect(rect(), cornerRadius_).toFillPolygon().toPolygon()));
}

}  // namespace corvane::ui
