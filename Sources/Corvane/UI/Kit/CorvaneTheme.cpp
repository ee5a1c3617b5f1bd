/*
 * Turns palette entries into QColors and scales an existing colour's alpha, in both cases clamping
 * the result to 0..1.
 */
#include "Corvane/UI/Kit/CorvaneTheme.h"

#include <algorithm>

namespace corvane::ui {

QColor CorvaneTheme::color(RGBColor rgb, qreal opacity) {
    // Opacity multiplies the palette's own alpha, so 0.8 × 1.5 gives 1.2, which is clamped to 1.
    const double alpha = std::clamp(rgb.alpha * opacity, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                            static_cast<float>(rgb.blue), static_cast<float>(alpha));
}

QColor CorvaneTheme::withOpacity(const QColor& base, qreal opacity) {
    QColor out = base;
    out.setAlphaF(static_cast<float>(std::clamp(base.alphaF() * opacity, 0.0, 1.0)));
    return out;
}

}  // namespace corvane::ui
