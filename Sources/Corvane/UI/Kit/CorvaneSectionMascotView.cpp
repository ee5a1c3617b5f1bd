#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

MascotFrame mascotFrame(bool active, double phase, bool reduceMotion) {
    const double t = 2.0 * M_PI * phase;
    const double wave = 0.5 - 0.5 * std::cos(t);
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
        frame.offsetY = std::sin(t) * (active ? 4.0 : 1.5);
        frame.rotation = std::sin(t) * (active ? 1.8 : 0.5);
    }
    return frame;
}

CorvaneSectionMascotView::CorvaneSectionMascotView(AppSection section, bool active, double phase, QWidget* parent)
    : QWidget(parent), section_(section), active_(active), phase_(phase), image_(CorvaneBrandAssets::section(section)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    connect(&MotionSettings::instance(), &MotionSettings::reduceMotionChanged, this, [this] { update(); });
}

void CorvaneSectionMascotView::setSection(AppSection section) {
    if (section == section_) return;
    section_ = section;
    image_ = CorvaneBrandAssets::section(section);
    update();
}

void CorvaneSectionMascotView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    update();
}

void CorvaneSectionMascotView::setPhase(double phase) {
    if (phase == phase_) return;
    phase_ = phase;
    update();
}

bool CorvaneSectionMascotView::reduceMotion() const {
    return reduceOverride_ < 0 ? MotionSettings::instance().reduceMotion() : reduceOverride_ == 1;
}

void CorvaneSectionMascotView::setReduceMotion(bool reduce) {
    reduceOverride_ = reduce ? 1 : 0;
    update();
}

void CorvaneSectionMascotView::paint(QPainter& painter, const QRectF& bounds, AppSection section, const QImage& image,
                                     const MascotFrame& frame) {
    const qreal s = std::min(bounds.width(), bounds.height());
    if (s <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(bounds.center() + QPointF(0, frame.offsetY));
    painter.rotate(frame.rotation);

    // Glow: a radial gradient filling the square, scaled with the breath.
    painter.save();
    painter.scale(frame.glowScale, frame.glowScale);
    const QRectF square(-s / 2, -s / 2, s, s);
    painter.fillRect(square, painting::radialGradient(QPointF(0, 0), 0.08 * s, 0.52 * s,
                                                      painting::evenStops({CorvaneTheme::accent(section, frame.glowOpacity),
                                                                           painting::clear()})));
    painter.restore();

    // The section image, fitted and scaled about the centre.
    painter.scale(frame.imageScale, frame.imageScale);
    painter.drawImage(painting::fittedRect(image.size(), square), image);
    painter.restore();
}

void CorvaneSectionMascotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), section_, image_, mascotFrame(active_, phase_, reduceMotion()));
}

}  // namespace corvane::ui
