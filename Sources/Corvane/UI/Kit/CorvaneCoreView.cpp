#include "Corvane/UI/Kit/CorvaneCoreView.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainterPath>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

CoreFrame coreFrame(CorvaneCoreState state, double phase, bool reduceMotion) {
    const LoopPhase loop(phase);
    const double wave = loop.wave;
    const bool motion = !reduceMotion;
    CoreFrame frame;
    if (state == CorvaneCoreState::active) {
        if (motion) {
            const double pulse = std::clamp(1.18 * wave, 0.0, 1.0);
            frame.pulse = pulse;
            frame.shadowScaleX = 1.0 - 0.08 * pulse;
            frame.glowCentreOpacity = 0.18 + 0.10 * pulse;
            frame.glowMiddleOpacity = 0.075 + 0.045 * pulse;
            frame.glowScale = 1.0 + 0.05 * pulse;
            frame.scanOpacity = pulse;
            frame.scanScale = 1.0 + 0.018 * pulse;
        } else {
            frame.pulse = 1.0;
            frame.shadowScaleX = 1.0 - 0.08;
            frame.glowCentreOpacity = 0.28;
            frame.glowMiddleOpacity = 0.12;
            frame.glowScale = 1.05;
            frame.scanOpacity = 1.0;
            frame.scanScale = 1.018;
        }
    }
    if (motion) {
        frame.offsetY = 5.0 * std::sin(loop.angle);
        frame.rotation = 2.2 * std::sin(loop.angle);
    }
    return frame;
}

namespace {

// The core's ground shadow, centred under it and squeezed horizontally as it pulses (by the
// painter, so the picture is the same at every frame).
QPainterPath groundShadow() {
    QPainterPath ellipse;
    ellipse.addEllipse(QPointF(0, 0), 110, 21);
    return ellipse;
}
QColor groundShadowColour() { return CorvaneTheme::black(0.44); }
constexpr qreal kGroundShadowRadius = 17;

}  // namespace

CorvaneCoreView::CorvaneCoreView(CorvaneCoreState state, double phase, QWidget* parent)
    : LoopingPictureView(phase, parent), state_(state) {
    // Its blur is the dearest part of the first frame the core draws: it is drawn meanwhile.
    painting::prepareShadow(groundShadow(), groundShadowColour(), kGroundShadowRadius, devicePixelRatioF());
}

void CorvaneCoreView::setState(CorvaneCoreState state) {
    if (state == state_) return;
    state_ = state;
    update();
}

void CorvaneCoreView::paint(QPainter& painter, const QRectF& bounds, const CoreFrame& frame) {
    paintCentred(painter, bounds, frame.offsetY, frame.rotation, [&](qreal side) {
        // 1. Ground shadow, squeezed horizontally with the pulse.
        painter.save();
        painter.translate(0, 134);
        painter.scale(frame.shadowScaleX, 1.0);
        painting::drawShadow(painter, groundShadow(), groundShadowColour(), kGroundShadowRadius);
        painter.restore();

        // 2. Ice glow in the centred square.
        const QGradientStops stops{{0.0, CorvaneTheme::ice(frame.glowCentreOpacity)},
                                   {0.58, CorvaneTheme::ice(frame.glowMiddleOpacity)},
                                   {1.0, CorvaneTheme::ice(0)}};
        paintGlow(painter, side, frame.glowScale, 0.055, 0.44, painting::premultipliedStops(stops));

        // 3. The idle core, and the scanning core fading in over it.
        const QRectF area(-bounds.width() / 2, -bounds.height() / 2, bounds.width(), bounds.height());
        if (frame.scanOpacity < 1) {
            // At the size it is drawn: the 512-pixel file is not decoded for the first frame.
            const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
            const QImage& idle = CorvaneBrandAssets::drawn(QString::fromLatin1(CorvaneBrandAssets::core),
                                                           QSizeF(side, side), ratio);
            painter.setOpacity(1.0 - frame.scanOpacity);
            painter.drawImage(painting::fittedRect(QSizeF(side, side), area), idle);
        }
        if (frame.scanOpacity > 0) {  // the scanning core is decoded the first time it shows
            const QImage& scan = CorvaneBrandAssets::coreScan();
            painter.setOpacity(frame.scanOpacity);
            painter.scale(frame.scanScale, frame.scanScale);
            painter.drawImage(painting::fittedRect(scan.size(), area), scan);
        }
    });
}

void CorvaneCoreView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const CoreFrame frame = coreFrame(state_, phase(), reduceMotion());
    // The glow, the turned images and the shadow are each taller than one of Qt's thread parts.
    painting::paintInBands(painter, event->rect(), [&] { paint(painter, rect(), frame); });
}

}  // namespace corvane::ui
