/*
 * Implements the shared looping scaffolding: changing the phase or the reduce-motion override
 * repaints, and so does any change of the global setting, so a view that follows the setting
 * redraws when it flips.
 */
#include "Corvane/UI/Kit/LoopingPictureView.h"

#include <cmath>

#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

// angle is declared before wave, so it is ready here; wave is 0 at phase 0, 0.5 at phase 0.25, 1
// at phase 0.5, and back to 0 at phase 1.
LoopPhase::LoopPhase(double phase) : angle(2.0 * M_PI * phase), wave(0.5 - 0.5 * std::cos(angle)) {}

LoopingPictureView::LoopingPictureView(double phase, QWidget* parent) : QWidget(parent), phase_(phase) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&MotionSettings::instance(), &MotionSettings::reduceMotionChanged, this, [this] { update(); });
}

void LoopingPictureView::setPhase(double phase) {
    if (phase == phase_) return;
    phase_ = phase;
    update();
}

bool LoopingPictureView::reduceMotion() const {
    return reduceOverride_ < 0 ? MotionSettings::instance().reduceMotion() : reduceOverride_ == 1;
}

void LoopingPictureView::setReduceMotion(bool reduce) {
    reduceOverride_ = reduce ? 1 : 0;
    update();
}

void LoopingPictureView::paintGlow(QPainter& painter, qreal side, double scale, qreal startFraction,
                                   qreal endFraction, const QGradientStops& stops) {
    painter.save();
    // Scaling about the origin, which paintCentred has moved to the centre, grows or shrinks the
    // glow without moving it.
    painter.scale(scale, scale);
    const QRectF square(-side / 2, -side / 2, side, side);
    painter.fillRect(square, painting::radialGradient(QPointF(0, 0), startFraction * side, endFraction * side, stops));
    painter.restore();
}

}  // namespace corvane::ui
