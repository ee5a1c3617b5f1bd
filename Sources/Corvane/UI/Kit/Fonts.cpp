/*
 * Picks the application's font family lazily from the preferred list and builds QFonts in it. The
 * choice lives in one static state, with a generation counter that rises whenever a different
 * family is adopted. chooseFamily and chooseFirstInstalled replace the choice, and system() scales
 * each size by the family's factor and the screen's DPI.
 */
#include "Corvane/UI/Kit/Fonts.h"

#include <algorithm>
#include <array>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace corvane::ui {

namespace {

constexpr const auto& kPreferredFamilies = kPreferredFontFamilies;

struct FamilyChoice {
    QString name;
    qreal sizeFactor = 1.0;
};

// The family of the list named `name` (any case) when it is installed.
std::optional<FamilyChoice> installedFamily(const QStringList& installed, const QString& name) {
    for (const Fonts::Family& candidate : kPreferredFamilies) {
        const QString listed = QString::fromLatin1(candidate.name);
        // A name outside the preferred list is never chosen, even when it is installed, and the
        // list's own spelling is kept.
        if (listed.compare(name, Qt::CaseInsensitive) == 0 && installed.contains(listed, Qt::CaseInsensitive)) {
            return FamilyChoice{listed, candidate.sizeFactor};
        }
    }
    return std::nullopt;
}

// The first family of the list that `installed` names.
std::optional<FamilyChoice> firstPreferredOf(const QStringList& installed) {
    for (const Fonts::Family& candidate : kPreferredFamilies) {
        if (auto choice = installedFamily(installed, QString::fromLatin1(candidate.name))) return choice;
    }
    return std::nullopt;
}

FamilyChoice firstInstalledFamily() {
    if (auto choice = firstPreferredOf(QFontDatabase::families())) return *choice;
    // With no preferred family installed, the platform's general font is used at factor 1.
    return FamilyChoice{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 1.0};
}

struct FamilyState {
    std::optional<FamilyChoice> choice;
    // The lazy first choice in chosenFamily leaves this at 1; only adopt raises it, and only for a
    // new name.
    unsigned generation = 1;
};

FamilyState& familyState() {
    static FamilyState state;
    return state;
}

void adopt(FamilyChoice choice) {
    FamilyState& state = familyState();
    if (!state.choice || state.choice->name != choice.name) ++state.generation;
    state.choice = std::move(choice);
}

const FamilyChoice& chosenFamily() {
    FamilyState& state = familyState();
    if (!state.choice) state.choice = firstInstalledFamily();
    return *state.choice;
}

qreal logicalDpi() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal dpi = screen->logicalDotsPerInchY();
        if (dpi > 0) return dpi;
    }
    // Falls back to 96 when there is no screen or the screen reports no DPI.
    return 96.0;
}

}  // namespace

std::span<const Fonts::Family> Fonts::preferredFamilies() { return kPreferredFamilies; }

QString Fonts::family() { return chosenFamily().name; }

bool Fonts::chooseFamily(const QString& family) {
    // An empty name picks the first installed preferred family again; any other name must be both
    // listed and installed.
    std::optional<FamilyChoice> choice =
        family.isEmpty() ? std::optional(firstInstalledFamily()) : installedFamily(QFontDatabase::families(), family);
    if (!choice) return false;
    adopt(std::move(*choice));
    return true;
}

bool Fonts::chooseFirstInstalled(const QStringList& installed) {
    std::optional<FamilyChoice> choice = firstPreferredOf(installed);
    if (!choice) return false;
    adopt(std::move(*choice));
    return true;
}

unsigned Fonts::generation() {
    (void)chosenFamily();
    return familyState().generation;
}

QFont Fonts::system(qreal points, QFont::Weight weight, qreal tracking, Design design) {
    const FamilyChoice& choice = chosenFamily();
    QFont font(choice.name);
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    // Sizes are in device-independent pixels; QFont's point size depends on the screen's DPI.
    font.setPointSizeF(std::max<qreal>(1.0, points * choice.sizeFactor) * 72.0 / logicalDpi());
    font.setWeight(weight);
    font.setKerning(true);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    (void)design;
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace corvane::ui
