#pragma once
// The emblem of the machine's overall state on the dashboard: a faint track, a main arc and two
// dots in the level's tint (mint, amber, coral), an ice inner arc and dot, around the device
// status figure. The drawing is a square of the smaller side, centred in the space given; the
// arcs turn with a phase in [0, 1) (one cycle every 3.2 s of the wall clock), standing at 0.45
// while motion is reduced. pulseGeometry and pulsePhase are the pure rules; paint() draws one
// frame onto any painter. While shown in the active window (not minimised) and motion is not
// reduced, a 400 ms timer advances the phase through the 8 steps of a cycle (2.5 frames a second,
// well under the 24 allowed; each step moves the picture by about two points): every step is
// drawn once per size, pixel ratio and level and kept while the pulse is shown, so a frame is one
// copy, painted in the timer's own turn of the event loop. A dashboard left open costs a fraction
// of a processor per cent; left behind other windows, the picture stands still where it was and
// costs nothing. The layers that never move are kept as one picture too. Main thread only.

#include <array>
#include <functional>
#include <optional>

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"

namespace corvane::ui {

struct PulseGeometry {
    QRectF square;        // side x side, centred in the space offered
    double side = 0;
    double mainInset = 0;   // the main arc's inset on every edge
    double innerInset = 0;  // the inner arc's
    QtArc mainArc;          // trim 0.06...0.72, turned by 8 phase - 106 degrees
    QtArc innerArc;         // trim 0.57...0.93, turned by 18 - 6 phase degrees
    double mainRotation = 0;
    double innerRotation = 0;
    QPointF tintDot;  // centres: right and up of the square's centre, and left and down
    QPointF iceDot;
    QRectF figure;    // 0.68 side, centred
};

PulseGeometry pulseGeometry(QSizeF offered, double phase);
// How far, in points, anything of the picture (the arcs, the figure and its glow) moves between
// two phases in a space of this size: the largest displacement of any part.
double pulseMovement(QSizeF offered, double fromPhase, double toPhase);
// (seconds since 2001-01-01 UTC modulo 3.2) / 3.2.
double pulsePhase(double secondsSinceReferenceDate);

class DeviceHealthPulse : public QWidget {
    Q_OBJECT
public:
    static constexpr double kReducedMotionPhase = 0.45;
    static constexpr double kPeriodSeconds = 3.2;

    static constexpr int kFramesPerCycle = 8;
    // One tick per step of the cycle (3.2 s / 8): the timer wakes the process only when a new
    // frame is due.
    static constexpr int kFrameIntervalMilliseconds = 400;
    static constexpr double kMinimumFrameSeconds = 1.0 / 24;

    explicit DeviceHealthPulse(QWidget* parent = nullptr);

    // The clock of the frames, in seconds since 2001-01-01 UTC. Default: the wall clock.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // The timer that advances the phase (running only while shown in the active, not minimised
    // window and motion is not reduced).
    const QTimer& frameTimer() const { return timer_; }
    // One timer tick: takes the clock's phase, down to the cycle's step, unless the last frame is
    // under 1/24 s old or the picture would move by less than kMinimumMovement (the animation is
    // slow, and every frame repaints what lies beneath the emblem).
    void advance();
    static constexpr double kMinimumMovement = 1.0;
    // The frames drawn so far (each a phase change that asked for a repaint).
    int frames() const { return frames_; }

    DeviceHealthLevel level() const { return level_; }
    void setLevel(DeviceHealthLevel level);
    double phase() const { return phase_; }
    void setPhase(double phase);

    // "Il Mac sta bene" … by level (a key).
    static const char* accessibilityLabel(DeviceHealthLevel level);
    static RGBColor tint(DeviceHealthLevel level);
    // One frame into `bounds`.
    static void paint(QPainter& painter, const QRectF& bounds, DeviceHealthLevel level, double phase);
    // The layers of a frame, back to front: the track, the arcs, the dots, the figure.
    static void paintTrack(QPainter& painter, const PulseGeometry& geometry);
    static void paintArcs(QPainter& painter, const PulseGeometry& geometry, DeviceHealthLevel level);
    static void paintDots(QPainter& painter, const PulseGeometry& geometry, DeviceHealthLevel level);
    static void paintFigure(QPainter& painter, const PulseGeometry& geometry, double phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The window's activation and minimising start and stop the animation.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followMotion();
    // Whether the window showing the pulse is the active one and not minimised.
    bool windowIsActive() const;
    // The step of the cycle `phase` is (0 … kFramesPerCycle - 1), or -1 for another phase.
    static int cycleStep(double phase);
    // The layers at the current phase, level and size.
    void drawFrame(QPainter& painter);
    // The pictures of the layers that never move, made again only for a new size or level.
    void cacheStillLayers();

    std::function<double()> clock_;
    QTimer timer_;
    QPointer<QWidget> watchedWindow_;
    std::optional<double> lastFrame_;
    int frames_ = 0;
    QImage track_;
    QImage dots_;
    // The steps of the cycle drawn so far, for this size, ratio and level (none while hidden).
    std::array<QImage, kFramesPerCycle> steps_;
    QSize stepsSize_;
    qreal stepsRatio_ = 0;
    DeviceHealthLevel stepsLevel_ = DeviceHealthLevel::good;
    DeviceHealthLevel stillLevel_ = DeviceHealthLevel::good;
    DeviceHealthLevel level_ = DeviceHealthLevel::good;
    double phase_ = kReducedMotionPhase;
};

}  // namespace corvane::ui
