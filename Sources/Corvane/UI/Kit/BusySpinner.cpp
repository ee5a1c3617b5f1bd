/*
 * Draws an arc that steps round a faint ring. A 33 ms timer moves the step on by one of 36
 * positions and asks for a repaint, and paintEvent turns the step into the arc's start angle. The
 * timer runs only between show and hide, and only when motion is not reduced at the time of
 * showing.
 */
#include "Corvane/UI/Kit/BusySpinner.h"

#include <algorithm>

#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionSettings.h"

namespace corvane::ui {

BusySpinner::BusySpinner(int diameter, const QColor& colour, QWidget* parent)
    : QWidget(parent), diameter_(diameter), colour_(colour) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 36 steps of 10 degrees make one turn, so the arc goes round about every 1.2 seconds (36
        // × 33 ms).
        step_ = (step_ + 1) % 36;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The setting is read only here, so it is looked at again each time the spinner is shown.
    if (!MotionSettings::instance().reduceMotion()) timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 36-point spinner has a 3.5-point ring inset by 3; smaller ones keep the proportions.
    const qreal stroke = std::max(2.0, diameter_ * 3.5 / 36.0);
    const qreal inset = std::max(1.5, diameter_ * 3.0 / 36.0);
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(CorvaneTheme::white(0.10), stroke));
    painter.drawEllipse(ring);
    QPen arc(colour_, stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // starts at twelve o'clock, moves back 10° a step, and spans 100° clockwise because the span
    // is negative.
    painter.drawArc(ring, (90 - step_ * 10) * 16, -100 * 16);
}

}  // namespace corvane::ui
