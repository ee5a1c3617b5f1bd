#pragma once
// The ambient background of a section screen: ink, a diagonal wash, an accent glow at the
// top-right and a faint ice glow at the bottom-left. Fills the space it is given.

#include "Corvane/UI/Kit/AccentBackdrop.h"

namespace corvane::ui {

class SectionAmbientBackdrop : public AccentBackdrop {
    Q_OBJECT
public:
    explicit SectionAmbientBackdrop(QColor accent, QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QRectF& rect, const QColor& accent);
};

}  // namespace corvane::ui
