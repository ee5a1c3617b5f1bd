/*
 * Keeps a click-through child sized to its container and above its siblings through an event
 * filter on the container, and strokes a rounded outline inside its own bounds.
 */
#include "Corvane/UI/Kit/OutlineOverlay.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>

#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

OutlineOverlay::OutlineOverlay(QWidget* container, qreal cornerRadius, QColor color)
    : QWidget(container), cornerRadius_(cornerRadius), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The filter catches later resizes and children; setGeometry and raise cover the state the
    // container already has.
    container->installEventFilter(this);
    setGeometry(container->rect());
    raise();
}

void OutlineOverlay::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

bool OutlineOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(parentWidget()->rect());
            break;
        case QEvent::ChildPolished:
        case QEvent::ChildAdded:
            // Raising whenever another child arrives or is polished keeps siblings added later
            // beneath the outline.
            if (static_cast<QChildEvent*>(event)->child() != this) raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OutlineOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the one-pixel stroke falls on whole pixels inside the widget rather
    // than half outside its edge.
    painter.drawPath(painting::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_));
}

}  // namespace corvane::ui
