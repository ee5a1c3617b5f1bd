/*
 * A QVariantAnimation drives apply(), which stores the value and emits changed only when the value
 * moves. setTarget clamps the target, stops any run, then either jumps or animates from the
 * current value. mixColour blends two colours channel by channel.
 */
#include "Corvane/UI/Kit/EasedLevel.h"

#include <algorithm>

#include <QColor>

#include "Corvane/UI/Kit/MotionSettings.h"

namespace corvane::ui {

EasedLevel::EasedLevel(int durationMs, QEasingCurve::Type curve, qreal initial, QObject* parent)
    : QObject(parent), value_(initial), target_(initial) {
    animation_.setDuration(durationMs);
    animation_.setEasingCurve(curve);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { apply(value.toReal()); });
}

void EasedLevel::setTarget(qreal target, bool animated) {
    // Clamping comes before the equality test, so asking for 1.4 when the target is already 1 does
    // nothing.
    target = std::clamp<qreal>(target, 0, 1);
    if (target == target_) return;
    target_ = target;
    // Stopping first keeps a running animation from overwriting the jump that follows.
    animation_.stop();
    if (!animated || MotionSettings::instance().reduceMotion()) {
        apply(target);
        return;
    }
    // A reversal mid-way starts from where the level stands, so nothing jumps.
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.start();
}

void EasedLevel::apply(qreal value) {
    // Equal values are skipped, so jumping to where the level already stands emits nothing.
    if (value == value_) return;
    value_ = value;
    emit changed(value);
}

QColor mixColour(const QColor& from, const QColor& to, qreal level) {
    // A level of 0.5 between opaque black and opaque white gives 0.5 on each colour channel and
    // alpha 1.
    const qreal t = std::clamp<qreal>(level, 0, 1);
    return QColor::fromRgbF(static_cast<float>(EasedLevel::mix(from.redF(), to.redF(), t)),
                            static_cast<float>(EasedLevel::mix(from.greenF(), to.greenF(), t)),
                            static_cast<float>(EasedLevel::mix(from.blueF(), to.blueF(), t)),
                            static_cast<float>(EasedLevel::mix(from.alphaF(), to.alphaF(), t)));
}

}  // namespace corvane::ui
