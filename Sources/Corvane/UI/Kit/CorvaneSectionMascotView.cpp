#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

MascotFrame mascotFrame(bool active, double phase, bool reduceMotion) {
    const LoopPhase loop(phase);
    const double wave = loop.wave;
    const bool motion = !reduceMotion;
    MascotFrame frame;
    if (active) {
        frame.glowOpacity = motion ? 0.17 + 0.07 * wave : 0.24;
        frame.glowScale = motion ? 1.0 + 0.08 * wave : 1.08;
        frame.imageScale = motion ? 1.0 + 0.025 * wave : 1.025;
    } else {
        frame.glowOpacity = 0.17;
        frame.glowScale = 1.0;
        frame.imageScale = 1.0;
    }
    if (motion) {
        frame.offsetY = std::sin(loop.angle) * (active ? 4.0 : 1.5);
        frame.rotation = std::sin(loop.angle) * (active ? 1.8 : 0.5);
    }
    return frame;
}

CorvaneSectionMascotView::CorvaneSectionMascotView(AppSection section, bool active, double phase, QWidget* parent)
    : LoopingPictureView(phase, parent), section_(section), active_(active) {
    setAccessibleName(QString());
}

void CorvaneSectionMascotView::setSection(AppSection section) {
    if (section == section_) return;
    section_ = section;
    update();
}

void CorvaneSectionMascotView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    update();
}

void CorvaneSectionMascotView::paint(QPainter& painter, const QRectF& bounds, AppSection section, const QImage& image,
                                     const MascotFrame& frame) {
    paintCentred(painter, bounds, frame.offsetY, frame.rotation, [&](qreal side) {
        // Glow: a radial gradient filling the square, scaled with the breath.
        paintGlow(painter, side, frame.glowScale, 0.08, 0.52,
                  painting::evenStops({CorvaneTheme::accent(section, frame.glowOpacity), painting::clear()}));

        // The section image, fitted and scaled about the centre.
        const QRectF square(-side / 2, -side / 2, side, side);
        painter.scale(frame.imageScale, frame.imageScale);
        painter.drawImage(painting::fittedRect(image.size(), square), image);
    });
}

void CorvaneSectionMascotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture at the size it is drawn (decoded once for that size, not the file's 256 or 512
    // pixels at every frame); the breathing scale stays within a few per cent of it.
    const qreal side = std::min(width(), height());
    if (side <= 0) return;
    const QImage& image =
        CorvaneBrandAssets::drawn(CorvaneBrandAssets::sectionResource(section_), QSizeF(side, side), devicePixelRatioF());
    paint(painter, rect(), section_, image, mascotFrame(active_, phase(), reduceMotion()));
}

}  // namespace corvane::ui
