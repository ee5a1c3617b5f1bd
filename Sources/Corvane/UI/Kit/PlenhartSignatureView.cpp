/*
 * Implements a fixed-size button that paints an optional white "by" label, then a wordmark image
 * `logoWidth_` wide. A click opens CompanyBrand's website for the current language. The accessible
 * name and tooltip are localized once, at construction, and the tooltip goes through
 * setPlainToolTip. sizeHint and paintEvent measure the label the same way: its advance plus 6 px
 * before the logo.
 */
#include "Corvane/UI/Kit/PlenhartSignatureView.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CompanyBrand.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/PlainToolTip.h"

namespace corvane::ui {

namespace {
constexpr qreal kSignatureSpacing = 6;
QFont byFont() { return Fonts::system(12, Fonts::medium); }
}  // namespace

PlenhartSignatureView::PlenhartSignatureView(bool showsBy, qreal logoWidth, QWidget* parent)
    : QAbstractButton(parent), showsBy_(showsBy), logoWidth_(logoWidth) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(L10n::format("Un prodotto di {0}", CompanyBrand::makerName)));
    setPlainToolTip(this, QString::fromStdString(L10n::format("Visita il sito di {0}", CompanyBrand::makerName)));
    connect(this, &QAbstractButton::clicked, this, [] { CompanyBrand::open(CompanyBrand::websiteURL(L10n::language())); });
}

QSize PlenhartSignatureView::sizeHint() const {
    qreal width = logoWidth_;
    qreal height = logoHeight(logoWidth_);
    if (showsBy_) {
        const QFontMetricsF metrics(byFont());
        width += metrics.horizontalAdvance(QString::fromStdString(L10n::tr("by"))) + kSignatureSpacing;
        height = std::max(height, metrics.height());
    }
    // The height is the taller of the logo and the label's line, with the vertical padding added
    // above and below.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height + 2 * verticalPadding_))};
}

void PlenhartSignatureView::setVerticalPadding(qreal padding) {
    verticalPadding_ = padding;
    // paintEvent centres its content on the widget's actual height, so padding changes only the
    // size asked for, and a relayout is enough.
    updateGeometry();
}

void PlenhartSignatureView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The base handler runs first; the flag then records the hover and update() schedules a
    // repaint.
    hovered_ = true;
    update();
}

void PlenhartSignatureView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

void PlenhartSignatureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(drawnOpacity());
    qreal x = 0;
    const qreal midY = height() / 2.0;
    if (showsBy_) {
        const QString by = QString::fromStdString(L10n::tr("by"));
        const QFontMetricsF metrics(byFont());
        painter.setFont(byFont());
        painter.setPen(Qt::white);
        // The label spans the full height and is centred vertically, so it lines up with the logo
        // centred on midY.
        painter.drawText(QRectF(0, 0, metrics.horizontalAdvance(by) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, by);
        x += metrics.horizontalAdvance(by) + kSignatureSpacing;
    }
    const qreal logoH = logoHeight(logoWidth_);
    const QRectF target(x, midY - logoH / 2, logoWidth_, logoH);
    // The wordmark is requested at the target's logical size and the widget's device pixel ratio,
    // then drawn into that rectangle.
    painter.drawImage(target, CorvaneBrandAssets::drawn(QString::fromLatin1(CorvaneBrandAssets::wordmark), target.size(),
                                                        devicePixelRatioF()));
}

}  // namespace corvane::ui
