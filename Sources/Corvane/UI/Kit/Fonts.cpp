#include "Corvane/UI/Kit/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace corvane::ui {

namespace {

struct FamilyChoice {
    QString name;
    // Faces drawn wider than the platform's font get a slightly smaller size so texts keep
    // their intended measure.
    qreal sizeFactor = 1.0;
};

const FamilyChoice& chosenFamily() {
    static const FamilyChoice choice = [] {
        const QStringList installed = QFontDatabase::families();
        const struct {
            const char* name;
            qreal factor;
        } preferred[] = {
            {"SF Pro Text", 1.0}, {"SF Pro", 1.0},      {"Inter", 0.98},           {"Helvetica Neue", 1.0},
            {"Cantarell", 0.97},  {"Noto Sans", 0.96},  {"Open Sans", 0.96},       {"Roboto", 1.0},
            {"Ubuntu", 1.0},      {"Liberation Sans", 1.0}, {"DejaVu Sans", 0.92},
        };
        for (const auto& candidate : preferred) {
            const QString name = QString::fromLatin1(candidate.name);
            if (installed.contains(name, Qt::CaseInsensitive)) return FamilyChoice{name, candidate.factor};
        }
        return FamilyChoice{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 1.0};
    }();
    return choice;
}

qreal logicalDpi() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal dpi = screen->logicalDotsPerInchY();
        if (dpi > 0) return dpi;
    }
    return 96.0;
}

}  // namespace

QString Fonts::family() { return chosenFamily().name; }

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
