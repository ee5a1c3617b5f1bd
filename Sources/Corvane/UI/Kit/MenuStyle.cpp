#include "Corvane/UI/Kit/MenuStyle.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <QMenu>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MeasuredLabel.h"
#include "Corvane/UI/Kit/WindowTranslucency.h"

namespace corvane::ui {

namespace {
QString colourText(const QColor& colour) { return colour.name(QColor::HexArgb); }

// A word-wrapped label that never gets fewer lines of height than its text takes at its width:
// a layout sizes it by its hints, which QLabel computes at a guessed width, so a narrower label
// (or a font of taller lines) would be clipped to one line. Its hints follow the width it has.
class WrappingLabel final : public MeasuredLabel {
public:
    using MeasuredLabel::MeasuredLabel;

    QSize sizeHint() const override { return fitted(MeasuredLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(MeasuredLabel::minimumSizeHint()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        MeasuredLabel::resizeEvent(event);
        // A new width changes the hints whenever it changes the lines: the layouts above keep
        // the old ones until told.
        const int before = event->oldSize().width();
        if (event->size().width() != before && (before <= 0 || heightForWidth(width()) != heightForWidth(before))) {
            updateGeometry();
        }
    }

private:
    QSize fitted(QSize hint) const {
        if (width() <= 0) return hint;
        return {hint.width(), std::max(hint.height(), heightForWidth(width()))};
    }
};
}  // namespace

void styleMenu(QMenu* menu) {
    menu->setFont(Fonts::system(12));
    // Rounded corners need a compositor; without one they would show as black corners.
    const bool translucent = windowsCanBeTranslucent();
    menu->setAttribute(Qt::WA_TranslucentBackground, translucent);
    menu->setWindowFlag(Qt::FramelessWindowHint);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %7px; padding: 5px; color: %3; }"
                       "QMenu::item { padding: 5px 22px 5px 10px; border-radius: 6px; }"
                       "QMenu::item:selected { background: %4; color: %5; }"
                       "QMenu::item:disabled { color: %6; }"
                       "QMenu::icon { padding-left: 6px; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }")
            .arg(colourText(CorvaneTheme::raised()), colourText(CorvaneTheme::white(0.08)),
                 colourText(CorvaneTheme::text()), colourText(CorvaneTheme::mint(0.85)),
                 colourText(CorvaneTheme::ink()), colourText(CorvaneTheme::muted(0.6)), translucent ? QStringLiteral("9") : QStringLiteral("0")));
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap) {
    QLabel* label = wrap ? new WrappingLabel(text, parent) : new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setLabelColour(label, colour);
    if (wrap) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}

QString listScrollStyleSheet() {
    return QStringLiteral(
        "QListView{background:transparent;border:none;}"
        "QScrollBar:vertical{background:transparent;width:10px;margin:4px 0 4px 2px;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,46);border-radius:4px;min-height:28px;}"
        "QScrollBar::handle:vertical:hover{background:rgba(255,255,255,80);}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}");
}

}  // namespace corvane::ui
