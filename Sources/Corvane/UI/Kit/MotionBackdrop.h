#pragma once
// The full-window backdrop: ink, a diagonal wash and a soft accent glow near the top-right.
// The accent is a property so the window can animate it when the section changes.

#include "Corvane/UI/Kit/AccentBackdrop.h"

namespace corvane::ui {

class MotionBackdrop : public AccentBackdrop {
    Q_OBJECT
public:
    explicit MotionBackdrop(QColor accent, QWidget* parent = nullptr);

    // Paints the backdrop layers into `rect` (usable from any paint event).
    static void paint(QPainter& painter, const QRectF& rect, const QColor& accent);
};

}  // namespace corvane::ui
