/*
 * Holds the reduce-motion flag in one process-wide object whose change signal every PhaseClock
 * follows. When motion is reduced, a clock stops its timer and pins its phase; otherwise, once
 * started, it takes the phase from the wall clock, so clocks sharing a period agree.
 */
#include "Corvane/UI/Kit/MotionSettings.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

namespace corvane::ui {

MotionSettings& MotionSettings::instance() {
    static MotionSettings* settings = new MotionSettings;  // lives for the process
    return *settings;
}

void MotionSettings::setReduceMotion(bool reduce) {
    // Setting the current value again emits nothing, so followers neither repaint nor restart.
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    emit reduceMotionChanged(reduce);
}

PhaseClock::PhaseClock(double period, double reducedPhase, QObject* parent)
    : QObject(parent), period_(period), reducedPhase_(reducedPhase) {
    timer_.setInterval(34);  // 33 ms would make 30.3 frames a second
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PhaseClock::tick);
    connect(&MotionSettings::instance(), &MotionSettings::reduceMotionChanged, this, &PhaseClock::follow);
    phase_ = MotionSettings::instance().reduceMotion() ? reducedPhase_ : 0;
}

double PhaseClock::phaseAt(double secondsSinceReferenceDate, double period) {
    // A period that is zero, negative or NaN, or a non-finite time, gives phase 0 instead of NaN.
    if (!(period > 0) || !std::isfinite(secondsSinceReferenceDate)) return 0;
    double phase = std::fmod(secondsSinceReferenceDate, period) / period;
    // fmod keeps the sign of the time: −1.5 s with a 2 s period gives −0.75, shifted to 0.25.
    if (phase < 0) phase += 1;
    return phase;
}

void PhaseClock::start() {
    running_ = true;
    follow(MotionSettings::instance().reduceMotion());
}

// Clamped up to 34 ms, so asking for 16 ms still gives about 29 frames a second.
void PhaseClock::setFrameInterval(int milliseconds) { timer_.setInterval(std::max(milliseconds, 34)); }

void PhaseClock::stop() {
    running_ = false;
    timer_.stop();
}

void PhaseClock::follow(bool reduce) {
    if (reduce) {
        timer_.stop();
        phase_ = reducedPhase_;
        emit phaseChanged(phase_);
    } else if (running_) {
        // Ticks at once so the phase catches up with the clock without waiting one interval.
        tick();
        timer_.start();
    }
}

void PhaseClock::tick() {
    constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
    phase_ = phaseAt(now, period_);
    emit phaseChanged(phase_);
}

}  // namespace corvane::ui
