#pragma once
// The animated picture of a section: an accent glow behind the section image that breathes with
// `phase` (one cycle per unit, advanced by the caller), bobbing and swaying a little more while
// `active`. With reduced motion it stands still at fixed sizes. Decorative: no clicks, hidden
// from accessibility. Main thread only.

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/Kit/LoopingPictureView.h"

namespace corvane::ui {

// The drawing parameters for one frame; pure, so the motion rules are testable.
struct MascotFrame {
    double glowOpacity = 0;  // accent opacity at the glow's centre
    double glowScale = 1;
    double imageScale = 1;
    double offsetY = 0;      // points, positive is down
    double rotation = 0;     // degrees, clockwise
    bool operator==(const MascotFrame&) const = default;
};
MascotFrame mascotFrame(bool active, double phase, bool reduceMotion);

class CorvaneSectionMascotView : public LoopingPictureView {
    Q_OBJECT
public:
    explicit CorvaneSectionMascotView(AppSection section, bool active = false, double phase = 0,
                                      QWidget* parent = nullptr);

    AppSection section() const { return section_; }
    void setSection(AppSection section);
    bool isActive() const { return active_; }
    void setActive(bool active);

    // Paints one frame into `square` (any painter).
    static void paint(QPainter& painter, const QRectF& bounds, AppSection section, const QImage& image,
                      const MascotFrame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSection section_;
    bool active_;
};

}  // namespace corvane::ui
