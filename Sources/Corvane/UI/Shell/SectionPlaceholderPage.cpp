#include "Corvane/UI/Shell/SectionPlaceholderPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/ScreenHeader.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"

namespace corvane::ui {

namespace {

QLabel* label(const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QString lookedUp(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

}  // namespace

SectionPlaceholderPage::SectionPlaceholderPage(AppSection section, AppModel& model, QWidget* parent)
    : QWidget(parent), section_(section), model_(model),
      backdrop_(new SectionAmbientBackdrop(CorvaneTheme::accent(section), this)),
      header_(new ScreenHeader(section, QString::fromUtf8(title(section).data(), static_cast<int>(title(section).size())),
                               section == AppSection::overview
                                   ? QStringLiteral("Spazio, applicazioni e integrità in un solo controllo.")
                                   : QString(),
                               this)) {
    setObjectName(QStringLiteral("section-placeholder"));
    backdrop_->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 26, 32, 16);
    column->setSpacing(16);
    column->addWidget(header_);

    if (section == AppSection::overview) {
        // The brand core at rest with the free space of the startup volume beneath it.
        auto* core = new CorvaneCoreView(CorvaneCoreState::idle, 0.18, this);
        core->setFixedSize(330, 330);
        available_ = label(Fonts::system(34, Fonts::bold, -0.8, Fonts::Design::monospacedDigits), CorvaneTheme::text(), this);
        auto* suffix = label(Fonts::system(11.5, Fonts::semibold), CorvaneTheme::muted(), this);
        suffix->setText(lookedUp("disponibili"));
        volume_ = label(Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(0.74), this);

        auto* amount = new QHBoxLayout;
        amount->setSpacing(7);
        amount->addStretch(1);
        amount->addWidget(available_, 0, Qt::AlignBaseline);
        amount->addWidget(suffix, 0, Qt::AlignBaseline);
        amount->addStretch(1);

        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        stack->addWidget(core, 0, Qt::AlignHCenter);
        stack->addLayout(amount);
        stack->addWidget(volume_, 0, Qt::AlignHCenter);

        column->addStretch(1);
        column->addLayout(stack);
        column->addStretch(2);
        connect(&model_, &AppModel::diskChanged, this, &SectionPlaceholderPage::showDisk);
        showDisk();
    } else {
        // The section's picture at rest on a workspace card.
        auto* card = new SectionWorkspaceBackground(17, this);
        auto* mascot = new CorvaneSectionMascotView(section, false, 0.14, card);
        mascot->setMinimumSize(180, 180);
        mascot->setMaximumSize(300, 300);
        mascot->setAccessibleName(lookedUp(title(section)));
        card->contentLayout()->addStretch(1);
        card->contentLayout()->addWidget(mascot, 0, Qt::AlignCenter);
        card->contentLayout()->addStretch(1);
        column->addWidget(card, 1);
    }
}

QString SectionPlaceholderPage::titleText() const { return header_->titleText(); }

QString SectionPlaceholderPage::availableText() const {
    if (available_ == nullptr) return {};
    return available_->text() + QLatin1Char(' ') + lookedUp("disponibili");
}

void SectionPlaceholderPage::showDisk() {
    const DiskSnapshot& disk = model_.disk();
    available_->setText(QString::fromStdString(ByteText::format(disk.available)));
    volume_->setText(QString::fromStdString(L10n::tr(disk.volumeName)));
    available_->setAccessibleName(QString::fromStdString(
        L10n::format("{0} disponibili su {1}", ByteText::format(disk.available), L10n::tr(disk.volumeName))));
}

void SectionPlaceholderPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

}  // namespace corvane::ui
