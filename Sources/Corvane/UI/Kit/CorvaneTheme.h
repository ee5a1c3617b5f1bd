#pragma once
// The dark palette as QColors for the widgets. Values come from the plain palette in
// Shared/CorvaneTheme.h and the section accents in Shared/AppSection.h, so there is one source
// of truth for every colour. Main thread only (QColor is a value; the functions are pure).

#include <QColor>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/CorvaneTheme.h"

namespace corvane::ui {

struct CorvaneTheme {
    static QColor color(RGBColor rgb, qreal opacity = 1.0);

    static QColor ink(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::ink, opacity); }
    static QColor deep(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::deep, opacity); }
    static QColor surface(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::surface, opacity); }
    static QColor raised(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::raised, opacity); }
    static QColor text(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::text, opacity); }
    static QColor muted(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::muted, opacity); }
    static QColor ice(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::ice, opacity); }
    static QColor mint(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::mint, opacity); }
    static QColor amber(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::amber, opacity); }
    static QColor coral(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::coral, opacity); }
    static QColor violet(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::violet, opacity); }
    static QColor danger(qreal opacity = 1.0) { return color(corvane::CorvaneTheme::danger, opacity); }

    // The section's accent colour.
    static QColor accent(AppSection section, qreal opacity = 1.0) { return color(corvane::accent(section), opacity); }

    // Plain white and black at an opacity (hairlines, shadows).
    static QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }
    static QColor black(qreal opacity) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)); }
    // `base` with its alpha multiplied by `opacity`.
    static QColor withOpacity(const QColor& base, qreal opacity);
};

}  // namespace corvane::ui
