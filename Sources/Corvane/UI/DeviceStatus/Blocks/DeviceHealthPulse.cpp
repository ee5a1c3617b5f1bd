/*
 * Draws the device-health badge: a faint track circle, two arcs that turn with the phase, a tinted
 * and an ice dot, and the section mascot. The tint and accessible name follow the health level.
 * pulsePhase maps a clock reading to a fraction of the kPeriodSeconds cycle, and advance rounds it
 * down to one of kFramesPerCycle steps. A precise timer calls advance only while the widget is
 * visible, motion is not reduced, and its window is active and not minimized. paintEvent renders
 * each step once per size, pixel ratio and level into steps_, then copies it. The track and dots
 * are kept as still layers, and the main arc's blurred glow is cached per whole degree.
 * pulseGeometry, pulseMovement, pulsePhase and the static paint work without the widget's caches.
 */
#include "Corvane/UI/DeviceStatus/Blocks/DeviceHealthPulse.h"

#include <algorithm>
#include <cmath>

#include <QCache>
#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {


// The drawing lives in a centred square whose side is the smaller offered dimension, clamped to 0.
// Example: offered 200×120 gives side 120 and the square x 40–160, y 0–120. That yields mainInset
// 6.6, innerInset 15.6, and an 81.6-pixel figure square centred in it.
PulseGeometry pulseGeometry(QSizeF offered, double phase) {
    PulseGeometry geometry;
    geometry.side = std::max(0.0, std::min(offered.width(), offered.height()));
    const double side = geometry.side;
    const QPointF centre(offered.width() / 2, offered.height() / 2);
    geometry.square = QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side));
    geometry.mainInset = 0.055 * side;
    geometry.innerInset = 0.13 * side;
    // Over phase 0 to 1 the main arc goes from −106° to −98° and the inner arc from 18° to 12°, so
    // they turn 8° and 6° in opposite directions each cycle.
    geometry.mainRotation = 8 * phase - 106;
    geometry.innerRotation = 18 - 6 * phase;
    geometry.mainArc = trimmedArc(0.06, 0.72, geometry.mainRotation);
    geometry.innerArc = trimmedArc(0.57, 0.93, geometry.innerRotation);
    geometry.tintDot = centre + QPointF(0.33 * side, -0.25 * side);
    geometry.iceDot = centre + QPointF(-0.36 * side, 0.13 * side);
    const double figure = 0.68 * side;
    geometry.figure = QRectF(centre - QPointF(figure / 2, figure / 2), QSizeF(figure, figure));
    return geometry;
}

// Estimates the largest on-screen shift, in pixels, between two phases. Rotations become arc
// lengths at their radius, and the figure's offset, rotation and scale changes are measured
// against the figure's radius. Example: side 100 and phases 0 and 0.1: the main arc moves 0.8° at
// radius 44.5, about 0.62 px, and the inner arc 0.6° at radius 37, about 0.39 px.
double pulseMovement(QSizeF offered, double fromPhase, double toPhase) {
    const PulseGeometry a = pulseGeometry(offered, fromPhase);
    const PulseGeometry b = pulseGeometry(offered, toPhase);
    constexpr double radians = 3.14159265358979323846 / 180;
    const double mainRadius = a.side / 2 - a.mainInset;
    const double innerRadius = a.side / 2 - a.innerInset;
    const MascotFrame figureA = mascotFrame(true, fromPhase, false);
    const MascotFrame figureB = mascotFrame(true, toPhase, false);
    const double figureRadius = a.figure.width() / 2;
    return std::max({std::fabs(a.mainRotation - b.mainRotation) * radians * mainRadius,
                     std::fabs(a.innerRotation - b.innerRotation) * radians * innerRadius,
                     std::fabs(figureA.offsetY - figureB.offsetY),
                     std::fabs(figureA.rotation - figureB.rotation) * radians * figureRadius,
                     std::fabs(figureA.imageScale - figureB.imageScale) * figureRadius,
                     std::fabs(figureA.glowScale - figureB.glowScale) * figureRadius});
}

double pulsePhase(double secondsSinceReferenceDate) {
    // NaN and infinite inputs give the cycle's start.
    if (!std::isfinite(secondsSinceReferenceDate)) return 0;
    // In whole cycles: 3.2 has no exact binary form, so a date that is a multiple of it lands a
    // hair off a whole number and counts as the cycle's start.
    const double cycles = secondsSinceReferenceDate / DeviceHealthPulse::kPeriodSeconds;
    // Within 1e-9 of a whole cycle counts as the start of a cycle.
    if (std::fabs(cycles - std::round(cycles)) < 1e-9) return 0;
    // The fractional part stays in [0, 1) for negative inputs too. For example, −0.25 cycles gives
    // −0.25 − (−1) = 0.75. The final test keeps a subtraction that rounds up to 1 from leaving
    // that range.
    const double phase = cycles - std::floor(cycles);
    return phase >= 1 ? 0 : phase;
}

DeviceHealthPulse::DeviceHealthPulse(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to whatever lies beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(kFrameIntervalMilliseconds);
    timer_.setTimerType(Qt::PreciseTimer);  // regular ticks: none falls twice into one step
    connect(&timer_, &QTimer::timeout, this, &DeviceHealthPulse::advance);
    // A change in the reduce-motion setting starts or stops the timer through followMotion.
    connect(&MotionSettings::instance(), &MotionSettings::reduceMotionChanged, this, [this] { followMotion(); });
    // Sets the accessible name for the initial level. setLevel renews it when the level changes.
    setAccessibleName(QString::fromStdString(L10n::tr(accessibilityLabel(level_))));
}

void DeviceHealthPulse::setLevel(DeviceHealthLevel level) {
    // An unchanged level causes no redraw.
    if (level == level_) return;
    level_ = level;
    setAccessibleName(QString::fromStdString(L10n::tr(accessibilityLabel(level_))));
    update();
}

void DeviceHealthPulse::setPhase(double phase) {
    // Compared exactly; any different value triggers a repaint.
    if (phase == phase_) return;
    phase_ = phase;
    update();
}

// Returns keys that the callers translate with L10n::tr. The return after the switch covers values
// outside the enum.
const char* DeviceHealthPulse::accessibilityLabel(DeviceHealthLevel level) {
    switch (level) {
        case DeviceHealthLevel::good: return "Il Mac sta bene";
        case DeviceHealthLevel::watch: return "C’è qualcosa da controllare";
        case DeviceHealthLevel::attention: return "Il Mac richiede attenzione";
    }
    return "Il Mac sta bene";
}

// Level to tint: good is mint, watch is amber, attention is coral; out-of-range values fall back
// to mint.
RGBColor DeviceHealthPulse::tint(DeviceHealthLevel level) {
    switch (level) {
        case DeviceHealthLevel::good: return corvane::CorvaneTheme::mint;
        case DeviceHealthLevel::watch: return corvane::CorvaneTheme::amber;
        case DeviceHealthLevel::attention: return corvane::CorvaneTheme::coral;
    }
    return corvane::CorvaneTheme::mint;
}

void DeviceHealthPulse::paintTrack(QPainter& painter, const PulseGeometry& geometry) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(CorvaneTheme::white(0.045), 1, Qt::SolidLine, Qt::FlatCap));
    // The half-pixel inset keeps the 1-pixel stroke inside the square.
    painter.drawEllipse(geometry.square.adjusted(0.5, 0.5, -0.5, -0.5));
}

void DeviceHealthPulse::paintArcs(QPainter& painter, const PulseGeometry& geometry, DeviceHealthLevel level) {
    const QColor tintColor = CorvaneTheme::color(tint(level));
    const QPointF centre = geometry.square.center();
    // Builds the arc unrotated; the rotation comes from turning the painter about the centre, so
    // one path serves every angle.
    const auto arcPath = [&](double inset, double from, double to) {
        const QRectF circle = geometry.square.adjusted(inset, inset, -inset, -inset);
        const QtArc arc = trimmedArc(from, to, 0);
        QPainterPath path;
        path.arcMoveTo(circle, arc.startDegrees);
        path.arcTo(circle, arc.startDegrees, arc.spanDegrees);
        return path;
    };
    const auto turn = [&](QPainter& p, double rotation) {
        p.translate(centre);
        p.rotate(rotation);
        p.translate(-centre);
    };

    // The main arc's glow: a blur, so drawing it turned to the nearest whole degree cannot be
    // seen, and the arc turns through only 8 degrees. Its pictures, one per degree, are made
    // once per size, level and pixel ratio; a frame then draws one unturned.
    static QCache<QString, QImage> glows(16 * 1024);  // KiB: the nine degrees of one level at 2x
    // The ratio is at least 1, and 1 when the painter has no device.
    const qreal scale = std::max<qreal>(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    constexpr qreal radius = 10;
    // ceil(10 / 2 × 3 + 2) = 17 pixels of margin on each side, so the blur is not clipped at the
    // image edge.
    const qreal margin = std::ceil(radius / 2 * 3 + 2);
    // Example: a mainRotation of −101.6 rounds to −102, and that picture is reused for every
    // rotation from −102.5 to −101.5.
    const double degree = std::round(geometry.mainRotation);
    // A change of side, level, scale or degree gives a new key and a new picture.
    const QString key =
        QStringLiteral("%1:%2:%3:%4").arg(geometry.side).arg(static_cast<int>(level)).arg(scale).arg(degree);
    QImage* glow = glows.object(key);
    if (glow == nullptr) {
        QPainterPathStroker stroker;
        stroker.setWidth(2.5);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::MiterJoin);
        stroker.setMiterLimit(10);
        const QSizeF extent = geometry.square.size() + QSizeF(2 * margin, 2 * margin);
        // The image is sized in device pixels. The ratio is set on the blurred copy, so drawImage
        // places it at logical size.
        QImage image((extent * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            // Maps the square's corner to (margin, margin) inside the image.
            p.translate(QPointF(margin, margin) - geometry.square.topLeft());
            turn(p, degree);
            p.fillPath(stroker.createStroke(arcPath(geometry.mainInset, 0.06, 0.72)), CorvaneTheme::withOpacity(tintColor, 0.3));
        }
        // The blur radius is scaled to device pixels to match the image.
        glow = new QImage(painting::blurred(image, radius / 2 * scale));
        glow->setDevicePixelRatio(scale);
        glows.insert(key, glow, static_cast<qsizetype>(glow->sizeInBytes() / 1024));
    }
    // Drawn unturned because the rotation is already baked into the picture.
    painter.drawImage(geometry.square.topLeft() - QPointF(margin, margin), *glow);

    painter.setBrush(Qt::NoBrush);
    // save and restore around each turn keep the inner arc from inheriting the main arc's
    // rotation.
    painter.save();
    turn(painter, geometry.mainRotation);
    painter.setPen(QPen(CorvaneTheme::withOpacity(tintColor, 0.82), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.drawPath(arcPath(geometry.mainInset, 0.06, 0.72));
    painter.restore();
    painter.save();
    turn(painter, geometry.innerRotation);
    painter.setPen(QPen(CorvaneTheme::ice(0.34), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.drawPath(arcPath(geometry.innerInset, 0.57, 0.93));
    painter.restore();
}

void DeviceHealthPulse::paintDots(QPainter& painter, const PulseGeometry& geometry, DeviceHealthLevel level) {
    const QColor tintColor = CorvaneTheme::color(tint(level));
    painter.setPen(Qt::NoPen);
    QPainterPath tintDot;
    tintDot.addEllipse(geometry.tintDot, 3.5, 3.5);
    // Only the tint dot gets a glow-like shadow; the ice dot is flat.
    painting::drawShadow(painter, tintDot, CorvaneTheme::withOpacity(tintColor, 0.75), 7);
    painter.fillPath(tintDot, tintColor);
    QPainterPath iceDot;
    iceDot.addEllipse(geometry.iceDot, 2.5, 2.5);
    painter.fillPath(iceDot, CorvaneTheme::ice(0.74));
}

void DeviceHealthPulse::paintFigure(QPainter& painter, const PulseGeometry& geometry, double phase) {
    // The picture at the size it is drawn (made once per size), not the file's 512 pixels, which
    // every drawing would scale down again.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = std::min(geometry.figure.width(), geometry.figure.height());
    const QImage& image = CorvaneBrandAssets::drawn(CorvaneBrandAssets::sectionResource(AppSection::deviceStatus),
                                                    QSizeF(side, side), ratio);
    CorvaneSectionMascotView::paint(painter, geometry.figure, AppSection::deviceStatus, image,
                                    mascotFrame(true, phase, false));
}

void DeviceHealthPulse::paint(QPainter& painter, const QRectF& bounds, DeviceHealthLevel level, double phase) {
    const PulseGeometry geometry = pulseGeometry(bounds.size(), phase);
    // An empty or negative area draws nothing.
    if (geometry.side <= 0) return;
    painter.save();
    // Geometry is computed from the bounds' size alone, so the painter is moved to the bounds'
    // corner.
    painter.translate(bounds.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    paintTrack(painter, geometry);
    paintArcs(painter, geometry, level);
    paintDots(painter, geometry, level);
    paintFigure(painter, geometry, phase);
    painter.restore();
}

// ---- Animation ----

bool DeviceHealthPulse::windowIsActive() const {
    // An inactive or minimized top-level window stops the animation.
    const QWidget* top = window();
    return top->isActiveWindow() && !top->isMinimized();
}

void DeviceHealthPulse::followMotion() {
    // still means hidden or reduced motion. Running additionally needs an active window.
    const bool still = !isVisible() || MotionSettings::instance().reduceMotion();
    const bool run = !still && windowIsActive();
    // When the timer is already in the wanted state, only the still case needs the phase snapped.
    if (run == timer_.isActive()) {
        if (still) setPhase(kReducedMotionPhase);
        return;
    }
    if (run) {
        // Clearing lastFrame_ keeps the first advance after a restart from being throttled.
        lastFrame_.reset();
        advance();
        timer_.start();
    } else {
        // The timer stops for an inactive window too, but the phase is kept in that case.
        timer_.stop();
        // Behind another window the picture stands where it was: no frame is drawn for it.
        if (still) setPhase(kReducedMotionPhase);
    }
}

bool DeviceHealthPulse::eventFilter(QObject* watched, QEvent* event) {
    // Only activation and state changes of the watched top-level window matter here.
    if (watched == watchedWindow_ &&
        (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)) {
        followMotion();
    }
    return QWidget::eventFilter(watched, event);
}

void DeviceHealthPulse::advance() {
    // clock_ replaces the wall clock when set. Otherwise the epoch seconds are shifted by
    // kReferenceDateOffsetSeconds to the reference date pulsePhase expects.
    const double now = clock_ ? clock_()
                              : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffsetSeconds;
    // A late timer can fire twice in quick succession: still at most 24 frames a second.
    if (lastFrame_ && now >= *lastFrame_ && now - *lastFrame_ < kMinimumFrameSeconds) return;
    // The phase of the cycle's step: each step is drawn once and kept (see paintEvent).
    const double phase = std::floor(pulsePhase(now) * kFramesPerCycle) / kFramesPerCycle;
    // An unchanged step, or one moving less than kMinimumMovement pixels, is skipped. lastFrame_
    // is then left as it was, so the next tick is not throttled.
    if (phase == phase_ || pulseMovement(QSizeF(size()), phase_, phase) < kMinimumMovement) return;
    lastFrame_ = now;
    // frames_ counts the steps actually taken.
    ++frames_;
    phase_ = phase;
    // A tick's frame is drawn in the tick's own turn: a posted repaint would wake the event loop
    // a second time per frame.
    if (timer_.isActive() && isVisible()) {
        repaint();
    } else {
        update();
    }
}

void DeviceHealthPulse::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window can change after reparenting, so the filter moves to the new one. When
    // the pulse is its own window, changeEvent takes over.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        if (watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    followMotion();
}

void DeviceHealthPulse::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pulse as a window of its own.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) followMotion();
}

void DeviceHealthPulse::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followMotion();
    // followMotion runs first so the timer stops before the cached steps are dropped.
    steps_ = {};  // an unseen dashboard keeps no pictures
}

void DeviceHealthPulse::cacheStillLayers() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Rebuilt only when the size, ratio or level changed. Phase 0 is used because the track and
    // dot positions do not depend on phase.
    if (track_.size() == pixels && stillLevel_ == level_ && track_.devicePixelRatioF() == ratio) return;
    stillLevel_ = level_;
    const PulseGeometry geometry = pulseGeometry(QSizeF(size()), 0);
    for (QImage* image : {&track_, &dots_}) {
        *image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(ratio);
        image->fill(Qt::transparent);
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (image == &track_) {
            paintTrack(painter, geometry);
        } else {
            paintDots(painter, geometry, level_);
        }
    }
}

// Returns the step index only when the phase lies within 1e-9 of a step boundary inside [0,
// kFramesPerCycle); phases between steps give −1.
int DeviceHealthPulse::cycleStep(double phase) {
    const double step = phase * kFramesPerCycle;
    const double whole = std::round(step);
    if (std::fabs(step - whole) > 1e-9 || whole < 0 || whole >= kFramesPerCycle) return -1;
    return static_cast<int>(whole);
}

void DeviceHealthPulse::drawFrame(QPainter& painter) {
    // The same order as the static paint, with the track and dots taken from the cached still
    // layers.
    const PulseGeometry geometry = pulseGeometry(QSizeF(size()), phase_);
    cacheStillLayers();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), track_);
    paintArcs(painter, geometry, level_);
    painter.drawImage(QPointF(0, 0), dots_);
    paintFigure(painter, geometry, phase_);
}

void DeviceHealthPulse::paintEvent(QPaintEvent*) {
    // With no area, no painter is even opened.
    if (pulseGeometry(QSizeF(size()), phase_).side <= 0) return;
    QPainter painter(this);
    const int step = cycleStep(phase_);
    if (step < 0) {
        drawFrame(painter);  // the still picture of reduced motion, or a phase set from outside
        return;
    }
    // Each step of the cycle is drawn once per size, ratio and level and copied afterwards: the
    // arcs, glows and figure cost milliseconds a frame, a copy a fraction of one.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // A change in size, ratio or level discards every cached step.
    if (stepsSize_ != pixels || stepsLevel_ != level_ || stepsRatio_ != ratio) {
        steps_ = {};
        stepsSize_ = pixels;
        stepsLevel_ = level_;
        stepsRatio_ = ratio;
    }
    // Filled lazily: the first cycle draws each step, and later cycles only copy it.
    QImage& frame = steps_[static_cast<std::size_t>(step)];
    if (frame.isNull()) {
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter framePainter(&frame);
        drawFrame(framePainter);
    }
    painter.drawImage(QPointF(0, 0), frame);
}

}  // namespace corvane::ui
