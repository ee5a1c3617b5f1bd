/*
 * Lays out a section title bar. On the left, a title sits over an initially empty subtitle and
 * takes all spare width. On the right, a right-aligned two-line readout sits at the row's bottom.
 * The setters change only text and visibility, and the labels carry object names and accessors so
 * screens can restyle them.
 */
#include "Corvane/UI/Kit/SectionTitleBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"

namespace corvane::ui {

SectionTitleBar::SectionTitleBar(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The margins are 8 points above and 14 below; setBottomPadding replaces only the bottom one.
    row->setContentsMargins(0, 8, 0, 14);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = makeLabel(title, Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(), this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    // The subtitle starts empty and gets its text through setSubtitle.
    subtitle_ = makeLabel(QString(), Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), this, true);
    subtitle_->setObjectName(QStringLiteral("subtitleLabel"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    readout_ = new QWidget(this);
    auto* readout = new QVBoxLayout(readout_);
    readout->setContentsMargins(0, 0, 0, 0);
    readout->setSpacing(3);
    first_ = makeLabel(QString(), Fonts::system(11, Fonts::semibold), CorvaneTheme::text(0.82), readout_);
    first_->setAlignment(Qt::AlignRight);
    second_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), readout_);
    second_->setAlignment(Qt::AlignRight);
    readout->addWidget(first_);
    readout->addWidget(second_);
    // Bottom alignment lines the readout up with the subtitle rather than the taller title.
    row->addWidget(readout_, 0, Qt::AlignBottom);
}

void SectionTitleBar::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

void SectionTitleBar::setReadout(bool shown, const QString& first, const QString& second) {
    // The texts are stored even when the readout is hidden, so showing it again later needs them
    // passed again anyway.
    readout_->setVisible(shown);
    first_->setText(first);
    second_->setText(second);
}

// layout() is the row created in the constructor, so the top margin is kept at 8.
void SectionTitleBar::setBottomPadding(int points) { layout()->setContentsMargins(0, 8, 0, points); }

}  // namespace corvane::ui
