#pragma once
// The one font helper: the system font at a size in points (one point = one device-independent
// pixel, as on the Mac), a weight and letter tracking. The family is the first installed face of
// a list of sans-serif families ("SF Pro", "Inter" …, else the platform's default), each drawn at
// a size factor that brings its measure close to the others'. Main thread only.

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

#include "Corvane/UI/Kit/FontFamilies.h"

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

    // The families looked for, in order of preference, with the factor each one's sizes are
    // multiplied by (faces drawn wider than the platform's font are set a little smaller).
    using Family = FontFamily;
    static std::span<const Family> preferredFamilies();

    // The family chosen for the system font.
    static QString family();

    // Draws what is built from now on in `family`, a family of the list that is installed, so
    // that a test can render every family the application may pick; an empty name goes back to
    // the first installed. False, and nothing changed, for any other name. Widgets already built
    // keep their fonts.
    static bool chooseFamily(const QString& family);
    // Takes the first family of the list that `installed` names (any case) as the chosen one,
    // without asking Qt's font database: the families fontconfig lists, read while Qt's own list
    // is still being filled (FontConfigurationWarmUp). False, and nothing changed, when it names
    // none; the choice is then made from Qt's list as usual.
    static bool chooseFirstInstalled(const QStringList& installed);
    // Changes whenever the chosen family changes: what keeps fonts (FontCache) compares it.
    static unsigned generation();

    // Weights of the platform's vocabulary.
    static constexpr QFont::Weight regular = QFont::Normal;
    static constexpr QFont::Weight medium = QFont::Medium;
    static constexpr QFont::Weight semibold = QFont::DemiBold;
    static constexpr QFont::Weight bold = QFont::Bold;
    static constexpr QFont::Weight light = QFont::Light;
};

// A set of fonts made once and kept (a delegate's fonts, say), made again when the family
// changes. `Set` is default-constructible from Fonts::system calls. Main thread only.
template <class Set>
class FontCache {
public:
    const Set& get() {
        if (!set_ || generation_ != Fonts::generation()) {
            set_.emplace();
            generation_ = Fonts::generation();
        }
        return *set_;
    }

private:
    std::optional<Set> set_;
    unsigned generation_ = 0;
};

}  // namespace corvane::ui
