/*
 * Hands AccentBackdrop this class's static paint, which draws three colour layers and one
 * accent-tinted glow through paintLayers.
 */
#include "Corvane/UI/Kit/MotionBackdrop.h"

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

MotionBackdrop::MotionBackdrop(QColor accent, QWidget* parent) : AccentBackdrop(accent, &MotionBackdrop::paint, parent) {}

void MotionBackdrop::paint(QPainter& painter, const QRectF& rect, const QColor& accent) {
    // Only the glow takes the accent, at 7.5% opacity, so an animated accent change tints nothing
    // else.
    paintLayers(painter, rect, {CorvaneTheme::deep(0.54), painting::clear(), CorvaneTheme::black(0.18)},
                {{0.76, 0.02, 8, 690, CorvaneTheme::withOpacity(accent, 0.075)}});
}

}  // namespace corvane::ui
