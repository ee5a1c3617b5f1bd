#pragma once
// The animated brand core of the overview: a ground shadow, an ice glow and the idle core image
// cross-fading into the scanning core with the pulse of `phase` while `active`. The whole bobs
// and sways while motion is allowed; with reduced motion it stands still at fixed values.
// Decorative: no clicks, hidden from accessibility. Main thread only.
//
// Every part of a frame but its place and turn follows from the pulse alone, so the view keeps
// the composed picture (shadow, glow and cores, upright) for the pulse it shows, and a frame is
// that picture moved and turned: one image drawn, not a blur, a gradient and two turned images.
// The idle core's pulse never changes, so the picture is composed once; while active the pulse
// is taken in steps of 1/32 and the last two pictures are kept.

#include <array>
#include <memory>

#include <QImage>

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

    // Draws every part of `frame` afresh (the reference for the kept picture).
    static void paint(QPainter& painter, const QRectF& bounds, const CoreFrame& frame);
    // The same frame from the picture composed for its pulse (`layers` keeps it between calls).
    struct KeptLayers;
    static void paintKept(QPainter& painter, const QRectF& bounds, const CoreFrame& frame, KeptLayers& layers);
    // How many pictures have been composed (a test and benchmark counter).
    int composedPictures() const;

    // The step the kept picture takes the pulse in.
    static constexpr int kPulseSteps = 32;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CorvaneCoreState state_;
    std::shared_ptr<KeptLayers> layers_;
};

// The composed pictures of a core, the last two, by side, pixel ratio and pulse step.
struct CorvaneCoreView::KeptLayers {
    struct Picture {
        qreal side = 0;
        qreal ratio = 0;
        int step = -1;
        QImage image;  // upright, centred on the core's centre
    };
    std::array<Picture, 2> pictures;
    int composed = 0;
};

}  // namespace corvane::ui
