#pragma once
// The animated brand core of the overview: a ground shadow, an ice glow and the idle core image
// cross-fading into the scanning core with the pulse of `phase` while `active`. The whole bobs
// and sways while motion is allowed; with reduced motion it stands still at fixed values.
// Decorative: no clicks, hidden from accessibility. Main thread only.

#include "Corvane/UI/Kit/LoopingPictureView.h"

namespace corvane::ui {

enum class CorvaneCoreState { idle, active };

// The drawing parameters for one frame; pure.
struct CoreFrame {
    double pulse = 0;
    double shadowScaleX = 1;
    double glowCentreOpacity = 0.18;  // ice at the gradient's start
    double glowMiddleOpacity = 0.075; // ice at 58 % of the gradient
    double glowScale = 1;
    double scanOpacity = 0;           // the idle image is drawn at 1 - scanOpacity
    double scanScale = 1;
    double offsetY = 0;
    double rotation = 0;
    bool operator==(const CoreFrame&) const = default;
};
CoreFrame coreFrame(CorvaneCoreState state, double phase, bool reduceMotion);

class CorvaneCoreView : public LoopingPictureView {
    Q_OBJECT
public:
    explicit CorvaneCoreView(CorvaneCoreState state = CorvaneCoreState::idle, double phase = 0, QWidget* parent = nullptr);

    CorvaneCoreState state() const { return state_; }
    void setState(CorvaneCoreState state);

    static void paint(QPainter& painter, const QRectF& bounds, const CoreFrame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CorvaneCoreState state_;
};

}  // namespace corvane::ui
