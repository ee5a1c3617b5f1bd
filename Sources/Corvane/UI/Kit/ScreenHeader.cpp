/*
 * Builds a section header: a 58-point mascot at a fixed phase, beside a column that holds the
 * title over a word-wrapped subtitle. The constructor and the setters look the keys up through
 * L10n, while the getters return the shown, translated text rather than the key.
 */
#include "Corvane/UI/Kit/ScreenHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MeasuredLabel.h"

namespace corvane::ui {

namespace {

// Converts the key to std::string for L10n::tr and converts the result back.
QString lookedUp(const QString& key) { return QString::fromStdString(L10n::tr(key.toStdString())); }

// Only WindowText changes in a copy of the label's palette, so the label's other colour roles stay
// as they were.
void colour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

ScreenHeader::ScreenHeader(AppSection section, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent),
      mascot_(new CorvaneSectionMascotView(section, false, 0.14, this)),
      title_(new QLabel(lookedUp(title), this)),
      subtitle_(new MeasuredLabel(lookedUp(subtitle), this)) {
    mascot_->setFixedSize(58, 58);

    title_->setFont(Fonts::system(27, Fonts::semibold, -0.55));
    colour(title_, CorvaneTheme::text());
    subtitle_->setFont(Fonts::system(12.5, Fonts::regular));
    subtitle_->setWordWrap(true);
    colour(subtitle_, CorvaneTheme::muted());

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(title_);
    column->addWidget(subtitle_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(mascot_, 0, Qt::AlignVCenter);
    // Stretch 1 gives the column all the width left after the mascot and the 16-point gap, which
    // is the width the subtitle wraps in.
    row->addLayout(column, 1);
    // Centres the title and subtitle block vertically against the mascot, whatever number of lines
    // the subtitle wraps to.
    row->setAlignment(column, Qt::AlignVCenter);
}

void ScreenHeader::setTitleKey(const QString& title) { title_->setText(lookedUp(title)); }
void ScreenHeader::setSubtitleKey(const QString& subtitle) { subtitle_->setText(lookedUp(subtitle)); }
QString ScreenHeader::titleText() const { return title_->text(); }
QString ScreenHeader::subtitleText() const { return subtitle_->text(); }

}  // namespace corvane::ui
