#pragma once
// The one font helper: the system font at a size in points (one point = one device-independent
// pixel, as on the Mac), a weight and letter tracking. The family is the best sans-serif face
// installed ("Inter", "SF Pro" …, else the platform's default). Main thread only.

#include <QFont>
#include <QString>

namespace corvane::ui {

struct Fonts {
    // The platform's font designs. No rounded face is installed here, so `rounded` uses the
    // standard face; the supported families draw digits of equal width already, so
    // `monospacedDigits` needs no feature switch.
    enum class Design { standard, rounded, monospacedDigits };

    // `points` is the type size in device-independent pixels; `tracking` the extra space between
    // letters in the same unit (negative tightens).
    static QFont system(qreal points, QFont::Weight weight = QFont::Normal, qreal tracking = 0,
                        Design design = Design::standard);

    // The family chosen for the system font.
    static QString family();

    // Weights of the platform's vocabulary.
    static constexpr QFont::Weight regular = QFont::Normal;
    static constexpr QFont::Weight medium = QFont::Medium;
    static constexpr QFont::Weight semibold = QFont::DemiBold;
    static constexpr QFont::Weight bold = QFont::Bold;
    static constexpr QFont::Weight light = QFont::Light;
};

}  // namespace corvane::ui
