/*
 * Draws and animates the primary action button. The constructor looks the title key up and wires a
 * 160 ms eased animation; each value the animation produces is stored in scale_ and repainted.
 * Pointer entry and exit go through setHovered, which calls animateScale only when the hover state
 * really changes. An enable change also calls animateScale, so a disabled button settles back to
 * scale 1. sizeHint and paintEvent measure the same font, glyph size and spacing, so the content
 * painted centred on the plate matches the width that was asked for.
 */
#include "Corvane/UI/Kit/PrimaryButton.h"

#include <cmath>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/FocusRing.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// The plate's height; sizeHint adds the growth margin on both sides, so the button asks for 40 + 2
// = 42 points.
constexpr qreal kHeight = 40;
constexpr qreal kPadding = 17;
constexpr qreal kPrimarySpacing = 7;
constexpr qreal kRadius = 10;
constexpr qreal kHoverScale = 1.018;
// The plate is inset by this much so the hover growth is not clipped.
constexpr qreal kGrowthMargin = 1;

QFont labelFont() { return Fonts::system(13, Fonts::semibold); }

// Converts the key to std::string for L10n::tr and converts the result back.
QString primaryLookedUp(const QString& key) { return QString::fromStdString(L10n::tr(key.toStdString())); }

}  // namespace

PrimaryButton::PrimaryButton(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), titleKey_(title), symbol_(symbol) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty(FocusRing::kDrawsOwnFocus, true);
    setAttribute(Qt::WA_Hover);
    setText(primaryLookedUp(title));
    setAccessibleName(text());
    animation_.setDuration(160);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step arrives as a QVariant and triggers a repaint, so the plate grows
    // smoothly rather than jumping.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PrimaryButton::setTitleKey(const QString& title) {
    titleKey_ = title;
    setText(primaryLookedUp(title));
    setAccessibleName(text());
    updateGeometry();
    update();
}

void PrimaryButton::setTitleText(const QString& text) {
    titleKey_.clear();
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PrimaryButton::setTone(Tone tone) {
    tone_ = tone;
    update();
}

void PrimaryButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

QSize PrimaryButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // The spacing counts only when there is a symbol. With one, the width is 34 of padding + glyph
    // + 7 + text advance + 2 of margin.
    const qreal glyph = symbol_.isEmpty() ? 0 : Symbols::glyphSize(13) + kPrimarySpacing;
    const qreal width = kPadding * 2 + glyph + metrics.horizontalAdvance(text()) + kGrowthMargin * 2;
    // Rounds up so a fractional text advance never leaves the label a fraction too narrow.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(kHeight + kGrowthMargin * 2)};
}

void PrimaryButton::setHovered(bool hovered) {
    // Repeated enter or leave events return here, so a running animation is not restarted from its
    // current value.
    if (hovered == hovered_) return;
    hovered_ = hovered;
    animateScale();
}

void PrimaryButton::animateScale() {
    // A disabled button targets scale 1 even under the pointer, which matches it ignoring hover.
    const qreal target = (hovered_ && isEnabled()) ? kHoverScale : 1.0;
    animation_.stop();
    // A hidden button shows no frames, so it jumps straight to its target and appears at the right
    // scale when shown.
    if (!isVisible()) {
        scale_ = target;
        update();
        return;
    }
    // Starting from the current scale_ rather than 1 lets a hover that reverses halfway ease back
    // from where it is.
    animation_.setStartValue(scale_);
    animation_.setEndValue(target);
    animation_.start();
}

void PrimaryButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void PrimaryButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void PrimaryButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Enabling or disabling changes the target scale, so a hovered button shrinks when disabled
    // and grows again when re-enabled under the pointer.
    if (event->type() == QEvent::EnabledChange) animateScale();
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    // On the 40-point plate, hover growth to 1.018 adds 0.72 points, which is 0.36 per edge and
    // inside the 1-point inset.
    const QRectF plate = QRectF(rect()).adjusted(kGrowthMargin, kGrowthMargin, -kGrowthMargin, -kGrowthMargin);
    // Translating to the centre, scaling, then translating back grows the plate about its middle
    // rather than its top-left corner.
    painter.translate(plate.center());
    painter.scale(scale_, scale_);
    painter.translate(-plate.center());

    const bool danger = tone_ == Tone::danger;
    QColor fill = danger ? CorvaneTheme::danger() : CorvaneTheme::text();
    // While pressed, the fill is darkened by 8 %.
    if (isDown()) fill = fill.darker(108);
    painter.fillPath(painting::continuousRoundedRect(plate, kRadius), fill);
    // The 2-point ring is drawn half a point outside the plate with a radius half a point larger,
    // so it follows the plate's curve.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(CorvaneTheme::ice(0.8), 2));
        painter.drawPath(painting::continuousRoundedRect(plate.adjusted(-0.5, -0.5, 0.5, 0.5), kRadius + 0.5));
    }

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const qreal glyph = symbol_.isEmpty() ? 0 : Symbols::glyphSize(13);
    const qreal textWidth = metrics.horizontalAdvance(text());
    // Glyph, spacing and text are centred as one block, and the glyph starts at its left edge.
    const qreal contentWidth = glyph + (glyph > 0 ? kPrimarySpacing : 0) + textWidth;
    qreal x = plate.center().x() - contentWidth / 2;
    const QColor ink = CorvaneTheme::ink();
    if (glyph > 0) {
        Symbols::paint(painter, symbol_, QRectF(x, plate.center().y() - glyph / 2, glyph, glyph), ink);
        x += glyph + kPrimarySpacing;
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(x, plate.top(), textWidth + 1, plate.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace corvane::ui
