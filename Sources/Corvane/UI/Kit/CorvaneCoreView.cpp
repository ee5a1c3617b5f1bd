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

namespace {

// Everything of a frame that follows from its pulse (0: the idle core; 1: the scanning core at
// its brightest, as reduced motion shows it), standing upright in place.
CoreFrame pulseFrame(double pulse) {
    CoreFrame frame;
    frame.pulse = pulse;
    frame.shadowScaleX = 1.0 - 0.08 * pulse;
    frame.glowCentreOpacity = 0.18 + 0.10 * pulse;
    frame.glowMiddleOpacity = 0.075 + 0.045 * pulse;
    frame.glowScale = 1.0 + 0.05 * pulse;
    frame.scanOpacity = pulse;
    frame.scanScale = 1.0 + 0.018 * pulse;
    return frame;
}

}  // namespace

CoreFrame coreFrame(CorvaneCoreState state, double phase, bool reduceMotion) {
    const LoopPhase loop(phase);
    const bool motion = !reduceMotion;
    CoreFrame frame;
    if (state == CorvaneCoreState::active) frame = pulseFrame(motion ? std::clamp(1.18 * loop.wave, 0.0, 1.0) : 1.0);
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
constexpr qreal kGroundShadowDrop = 134;  // below the core's centre

// The parts of `frame` around the core's centre (the painter's origin), upright: the ground
// shadow, the glow, the idle core and the scanning core over it. `area` is the view's rectangle
// around that centre, `side` the side of the square centred in it.
void drawParts(QPainter& painter, const QRectF& area, qreal side, const CoreFrame& frame) {
    // 1. Ground shadow, squeezed horizontally with the pulse.
    painter.save();
    painter.translate(0, kGroundShadowDrop);
    painter.scale(frame.shadowScaleX, 1.0);
    painting::drawShadow(painter, groundShadow(), groundShadowColour(), kGroundShadowRadius);
    painter.restore();

    // 2. Ice glow in the centred square.
    const QGradientStops stops{{0.0, CorvaneTheme::ice(frame.glowCentreOpacity)},
                               {0.58, CorvaneTheme::ice(frame.glowMiddleOpacity)},
                               {1.0, CorvaneTheme::ice(0)}};
    LoopingPictureView::paintGlow(painter, side, frame.glowScale, 0.055, 0.44, painting::premultipliedStops(stops));

    // 3. The idle core, and the scanning core fading in over it.
    painter.save();
    if (frame.scanOpacity < 1) {
        // At the size it is drawn: the 512-pixel file is not decoded for the first frame.
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage& idle = CorvaneBrandAssets::drawn(QString::fromLatin1(CorvaneBrandAssets::core), QSizeF(side, side), ratio);
        painter.setOpacity(1.0 - frame.scanOpacity);
        painter.drawImage(painting::fittedRect(QSizeF(side, side), area), idle);
    }
    if (frame.scanOpacity > 0) {  // the scanning core is decoded the first time it shows
        const QImage& scan = CorvaneBrandAssets::coreScan();
        painter.setOpacity(frame.scanOpacity);
        painter.scale(frame.scanScale, frame.scanScale);
        painter.drawImage(painting::fittedRect(scan.size(), area), scan);
    }
    painter.restore();
}

// Half the side of the square a composed picture covers around the core's centre: the glow at
// its largest, the scanning core at its largest, and the ground shadow with its blur.
qreal pictureHalfSide(qreal side) {
    const qreal shadowBottom = kGroundShadowDrop + 21 + std::ceil(kGroundShadowRadius / 2 * 3 + 2) + 2;
    return std::ceil(std::max(side * 0.53, shadowBottom));
}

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
        drawParts(painter, QRectF(-bounds.width() / 2, -bounds.height() / 2, bounds.width(), bounds.height()), side, frame);
    });
}

void CorvaneCoreView::paintKept(QPainter& painter, const QRectF& bounds, const CoreFrame& frame, KeptLayers& layers) {
    const qreal side = std::min(bounds.width(), bounds.height());
    if (side <= 0) return;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const int step = static_cast<int>(std::lround(std::clamp(frame.pulse, 0.0, 1.0) * kPulseSteps));
    auto found = std::find_if(layers.pictures.begin(), layers.pictures.end(), [&](const KeptLayers::Picture& picture) {
        return picture.step == step && picture.side == side && picture.ratio == ratio && !picture.image.isNull();
    });
    if (found == layers.pictures.end()) {
        // The older picture makes room; the newer one moves first.
        std::swap(layers.pictures[0], layers.pictures[1]);
        KeptLayers::Picture& picture = layers.pictures[0];
        const qreal half = pictureHalfSide(side);
        const int pixels = static_cast<int>(std::ceil(2 * half * ratio));
        picture.image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        picture.image.setDevicePixelRatio(ratio);
        picture.image.fill(Qt::transparent);
        {
            QPainter composer(&picture.image);
            composer.setRenderHint(QPainter::Antialiasing);
            composer.setRenderHint(QPainter::SmoothPixmapTransform);
            composer.translate(half, half);
            const QRectF area(-bounds.width() / 2, -bounds.height() / 2, bounds.width(), bounds.height());
            drawParts(composer, area, side, pulseFrame(static_cast<double>(step) / kPulseSteps));
        }
        picture.side = side;
        picture.ratio = ratio;
        picture.step = step;
        ++layers.composed;
        found = layers.pictures.begin();
    }
    const QImage& image = found->image;
    paintCentred(painter, bounds, frame.offsetY, frame.rotation, [&](qreal) {
        const qreal half = pictureHalfSide(side);
        painter.drawImage(QRectF(-half, -half, 2 * half, 2 * half), image);
    });
}

int CorvaneCoreView::composedPictures() const { return layers_ ? layers_->composed : 0; }

void CorvaneCoreView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const CoreFrame frame = coreFrame(state_, phase(), reduceMotion());
    if (!layers_) layers_ = std::make_shared<KeptLayers>();
    // The turned picture is taller than one of Qt's thread parts.
    painting::paintInBands(painter, event->rect(), [&] { paintKept(painter, rect(), frame, *layers_); });
}

}  // namespace corvane::ui
