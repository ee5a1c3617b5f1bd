/*
 * Builds the page shown for a section that has no screen of its own: a header with the section's
 * title above a workspace card that centres the section's mascot. It keeps only the section and
 * the header, and it takes the model without using it. The ambient backdrop is painted into a
 * cached pixmap, which is rebuilt only when the widget's size in device pixels changes and is then
 * drawn as it stands on each paint.
 */
#include "Corvane/UI/Shell/SectionPlaceholderPage.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/ScreenHeader.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"

namespace corvane::ui {

namespace {

QString placeholderLookedUp(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

}  // namespace

SectionPlaceholderPage::SectionPlaceholderPage(AppSection section, AppModel&, QWidget* parent)
    : QWidget(parent), section_(section),
      header_(new ScreenHeader(section, QString::fromUtf8(title(section).data(), static_cast<int>(title(section).size())),
                               QString(), this)) {
    setObjectName(QStringLiteral("section-placeholder"));
    // The widget has no system background because paintEvent paints its whole area from the cached
    // backdrop.
    setAttribute(Qt::WA_NoSystemBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 26, 32, 16);
    column->setSpacing(16);
    column->addWidget(header_);

    // The section's picture at rest on a workspace card.
    auto* card = new SectionWorkspaceBackground(17, this);
    auto* mascot = new CorvaneSectionMascotView(section, false, 0.14, card);
    mascot->setFixedSize(280, 280);
    // The mascot's accessible name uses the looked-up title, so assistive tools read the same
    // words the header shows.
    mascot->setAccessibleName(placeholderLookedUp(title(section)));
    // The stretches above and below keep the mascot vertically centred in the card, however tall
    // the card grows.
    card->contentLayout()->addStretch(1);
    card->contentLayout()->addWidget(mascot, 0, Qt::AlignCenter);
    card->contentLayout()->addStretch(1);
    column->addWidget(card, 1);
}

QString SectionPlaceholderPage::titleText() const { return header_->titleText(); }

void SectionPlaceholderPage::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // The size is compared in device pixels, so moving the window to a screen with a different
    // scale also rebuilds the cache.
    if (backdrop_.size() != size() * ratio) {
        backdrop_ = QPixmap(size() * ratio);
        backdrop_.setDevicePixelRatio(ratio);
        // The pixmap is cleared to transparent first, because the mask applied below can only
        // reduce the alpha that is already there.
        backdrop_.fill(Qt::transparent);
        QPainter cache(&backdrop_);
        SectionAmbientBackdrop::paint(cache, QRectF(rect()), CorvaneTheme::accent(section_));
        // Fade out over the last 56 points, into the window's own backdrop.
        constexpr qreal kFade = 56;
        QLinearGradient mask(0, height() - kFade, 0, height());
        mask.setColorAt(0, QColor(0, 0, 0, 255));
        mask.setColorAt(1, QColor(0, 0, 0, 0));
        // DestinationIn keeps the painted backdrop only as far as the mask's alpha. The backdrop
        // stays opaque above the band and fades to nothing at the bottom edge.
        cache.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cache.fillRect(QRectF(0, height() - kFade, width(), kFade), mask);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);
}

}  // namespace corvane::ui
