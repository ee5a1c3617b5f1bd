#pragma once
// A level between 0 and 1 that eases towards its target over a fixed duration, for the small
// state transitions of the screens (a selection wash fading in, a hover highlight). `changed` is
// emitted on every step; a view repaints on it and reads `value()`. Under reduced motion, or
// when asked for no animation, the level jumps. Main thread only.

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

namespace corvane::ui {

class EasedLevel : public QObject {
    Q_OBJECT
public:
    EasedLevel(int durationMs, QEasingCurve::Type curve, qreal initial, QObject* parent = nullptr);

    qreal value() const { return value_; }
    qreal target() const { return target_; }
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

    // Eases from the current value to `target`; jumps when `animated` is false or motion is
    // reduced. Setting the current target again does nothing.
    void setTarget(qreal target, bool animated = true);

    // The colour or number halfway along the level: a + (b − a) × value.
    static qreal mix(qreal a, qreal b, qreal level) { return a + (b - a) * level; }

signals:
    void changed(qreal value);

private:
    void apply(qreal value);

    QVariantAnimation animation_;
    qreal value_;
    qreal target_;
};

// `from` blended into `to` by `level` (0: from, 1: to), alpha included.
QColor mixColour(const QColor& from, const QColor& to, qreal level);

}  // namespace corvane::ui
