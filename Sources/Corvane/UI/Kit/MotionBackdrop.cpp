#include "Corvane/UI/Kit/MotionBackdrop.h"

#include <QLinearGradient>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

MotionBackdrop::MotionBackdrop(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MotionBackdrop::setAccent(const QColor& accent) {
    if (accent == accent_) return;
    accent_ = accent;
    update();
}

void MotionBackdrop::paint(QPainter& painter, const QRectF& rect, const QColor& accent) {
    using painting::clear;
    painter.save();
    painter.fillRect(rect, CorvaneTheme::ink());

    QLinearGradient wash(rect.topLeft(), rect.bottomRight());
    wash.setStops(painting::evenStops({CorvaneTheme::deep(0.54), clear(), CorvaneTheme::black(0.18)}));
    painter.fillRect(rect, wash);

    const QPointF centre(rect.left() + rect.width() * 0.76, rect.top() + rect.height() * 0.02);
    painter.fillRect(rect, painting::radialGradient(centre, 8, 690,
                                                    painting::evenStops({CorvaneTheme::withOpacity(accent, 0.075), clear()})));
    painter.restore();
}

void MotionBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), accent_);
}

}  // namespace corvane::ui
