#include "Corvane/UI/Shell/SectionPlaceholderPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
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

QString placeholderLookedUp(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

}  // namespace

SectionPlaceholderPage::SectionPlaceholderPage(AppSection section, AppModel& model, QWidget* parent)
    : QWidget(parent), section_(section), model_(model),
      header_(new ScreenHeader(section, QString::fromUtf8(title(section).data(), static_cast<int>(title(section).size())),
                               section == AppSection::overview
                                   ? QStringLiteral("Spazio, applicazioni e integrità in un solo controllo.")
                                   : QString(),
                               this)) {
    setObjectName(QStringLiteral("section-placeholder"));
    setAttribute(Qt::WA_NoSystemBackground);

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
        suffix->setText(placeholderLookedUp("disponibili"));
        suffix->setObjectName(QStringLiteral("available-suffix"));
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
        mascot->setFixedSize(280, 280);
        mascot->setAccessibleName(placeholderLookedUp(title(section)));
        card->contentLayout()->addStretch(1);
        card->contentLayout()->addWidget(mascot, 0, Qt::AlignCenter);
        card->contentLayout()->addStretch(1);
        column->addWidget(card, 1);
    }
}

QString SectionPlaceholderPage::titleText() const { return header_->titleText(); }

QString SectionPlaceholderPage::availableText() const {
    if (available_ == nullptr || available_->isHidden()) return {};
    return available_->text() + QLatin1Char(' ') + placeholderLookedUp("disponibili");
}

void SectionPlaceholderPage::showDisk() {
    const DiskSnapshot& disk = model_.disk();
    // The model's placeholder snapshot (1 byte) stands for "not read yet": nothing to show.
    const bool known = disk.total > 1;
    available_->setVisible(known);
    volume_->setVisible(known);
    for (QLabel* suffix : findChildren<QLabel*>(QStringLiteral("available-suffix"))) suffix->setVisible(known);
    available_->setText(QString::fromStdString(ByteText::format(disk.available)));
    volume_->setText(QString::fromStdString(L10n::tr(disk.volumeName)));
    available_->setAccessibleName(QString::fromStdString(
        L10n::format("{0} disponibili su {1}", ByteText::format(disk.available), L10n::tr(disk.volumeName))));
}

void SectionPlaceholderPage::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    if (backdrop_.size() != size() * ratio) {
        backdrop_ = QPixmap(size() * ratio);
        backdrop_.setDevicePixelRatio(ratio);
        backdrop_.fill(Qt::transparent);
        QPainter cache(&backdrop_);
        SectionAmbientBackdrop::paint(cache, QRectF(rect()), CorvaneTheme::accent(section_));
        // Fade out over the last 56 points, into the window's own backdrop.
        constexpr qreal kFade = 56;
        QLinearGradient mask(0, height() - kFade, 0, height());
        mask.setColorAt(0, QColor(0, 0, 0, 255));
        mask.setColorAt(1, QColor(0, 0, 0, 0));
        cache.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cache.fillRect(QRectF(0, height() - kFade, width(), kFade), mask);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);
}

}  // namespace corvane::ui
