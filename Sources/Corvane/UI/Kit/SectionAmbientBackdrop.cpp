/*
 * Gives a section screen its backdrop by handing AccentBackdrop the static paint function. That
 * function lays three theme base colours and two glows, and the first glow is tinted with the
 * section's accent.
 */
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"

#include "Corvane/UI/Kit/CorvaneTheme.h"

namespace corvane::ui {

SectionAmbientBackdrop::SectionAmbientBackdrop(QColor accent, QWidget* parent)
    : AccentBackdrop(accent, &SectionAmbientBackdrop::paint, parent) {}

void SectionAmbientBackdrop::paint(QPainter& painter, const QRectF& rect, const QColor& accent) {
    paintLayers(painter, rect, {CorvaneTheme::deep(0.34), CorvaneTheme::ink(0.12), CorvaneTheme::black(0.1)},
                {{0.78, 0.08, 12, 760, CorvaneTheme::withOpacity(accent, 0.075)},
                 {0.24, 0.82, 8, 560, CorvaneTheme::ice(0.032)}});
}

}  // namespace corvane::ui
