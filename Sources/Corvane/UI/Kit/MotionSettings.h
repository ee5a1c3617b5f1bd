#pragma once
// The process-wide "reduce motion" accessibility setting that the animated views follow, and a
// phase clock that drives them. Linux desktops expose no common reduce-motion switch, so the
// setting starts off and the application (or a test) sets it. Main thread only.

#include <QObject>
#include <QTimer>

namespace corvane::ui {

class MotionSettings : public QObject {
    Q_OBJECT
public:
    static MotionSettings& instance();

    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

signals:
    void reduceMotionChanged(bool reduce);

private:
    MotionSettings() = default;
    bool reduceMotion_ = false;
};

// Emits a phase in [0, 1) at up to 30 frames a second: the wall clock's seconds since the
// reference date modulo `period`, divided by `period`. While motion is reduced it stands still
// at `reducedPhase` and requests no redraws.
class PhaseClock : public QObject {
    Q_OBJECT
public:
    PhaseClock(double period, double reducedPhase, QObject* parent = nullptr);

    double phase() const { return phase_; }
    // The phase for a moment (seconds since 2001-01-01 UTC); pure.
    static double phaseAt(double secondsSinceReferenceDate, double period);

    void start();
    void stop();
    // Milliseconds between frames (default 34, at most 30 frames a second); a slow motion needs
    // fewer frames to look smooth.
    void setFrameInterval(int milliseconds);
    // Whether frames are being requested, and how far apart (milliseconds).
    bool isTicking() const { return timer_.isActive(); }
    int frameInterval() const { return timer_.interval(); }

signals:
    void phaseChanged(double phase);

private:
    void tick();
    void follow(bool reduce);

    double period_;
    double reducedPhase_;
    double phase_ = 0;
    bool running_ = false;
    QTimer timer_;
};

}  // namespace corvane::ui
