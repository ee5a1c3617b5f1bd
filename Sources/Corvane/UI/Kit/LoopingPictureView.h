#pragma once
// The scaffolding shared by the kit's decorative pictures that loop with a phase (the brand core,
// the section mascots): the phase (one cycle per unit, advanced by the caller), the reduced-motion
// switch that follows MotionSettings until set explicitly, a repaint on either change, and the
// widget traits of a decoration (no clicks, no focus, no background of its own). Also the two
// pieces of drawing they share: the centred, bobbing and swaying frame and the breathing glow.
// Main thread only.

#include <algorithm>

#include <QGradient>
#include <QPainter>
#include <QWidget>

namespace corvane::ui {

// Where `phase` is in its cycle: the angle (2π per unit) and the breath, 0 at the start of a
// cycle, 1 half-way.
struct LoopPhase {
    explicit LoopPhase(double phase);
    double angle;
    double wave;
};

class LoopingPictureView : public QWidget {
    Q_OBJECT
public:
    double phase() const { return phase_; }
    void setPhase(double phase);
    // Follows MotionSettings until set explicitly.
    bool reduceMotion() const;
    void setReduceMotion(bool reduce);

    // Runs `draw(side)` with the painter centred on `bounds`, moved down by `offsetY` points and
    // turned by `rotation` degrees clockwise, antialiased; `side` is the side of the square
    // centred in `bounds`. Nothing is drawn in empty bounds; the painter's state is kept.
    template <typename Draw>
    static void paintCentred(QPainter& painter, const QRectF& bounds, double offsetY, double rotation, Draw&& draw) {
        const qreal side = std::min(bounds.width(), bounds.height());
        if (side <= 0) return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(bounds.center() + QPointF(0, offsetY));
        painter.rotate(rotation);
        draw(side);
        painter.restore();
    }
    // Inside paintCentred: fills the centred square of `side`, scaled by `scale`, with a radial
    // glow of `stops` from `startFraction` to `endFraction` of the side.
    static void paintGlow(QPainter& painter, qreal side, double scale, qreal startFraction, qreal endFraction,
                          const QGradientStops& stops);

protected:
    LoopingPictureView(double phase, QWidget* parent);

private:
    double phase_;
    int reduceOverride_ = -1;  // -1 follow the setting, else 0/1
};

}  // namespace corvane::ui
