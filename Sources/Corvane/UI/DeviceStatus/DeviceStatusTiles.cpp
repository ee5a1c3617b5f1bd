#include "Corvane/UI/DeviceStatus/DeviceStatusTiles.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceStatusText.h"

namespace corvane::ui {


namespace {


// A hairline of the panel.
class PanelRule : public QWidget {
public:
    PanelRule(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedSize(1, 112);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), CorvaneTheme::white(0.055));
    }
};

}  // namespace

// ---- DeviceStatusMetric ----

DeviceStatusMetric::DeviceStatusMetric(DeviceMetricKind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), image_(image(kind)) {
    setObjectName(QStringLiteral("deviceTile-") + QString::fromLatin1(toString(kind).data()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(103);
    dimmedImage_ = painting::saturated(image_, 0.82);
    presentation_.kind = kind;
}

void DeviceStatusMetric::setPresentation(const DeviceTilePresentation& presentation) {
    if (presentation == presentation_) return;
    presentation_ = presentation;
    setText(deviceText::q(presentation.title));
    setAccessibleName(deviceText::q(presentation.title) + QStringLiteral(": ") + deviceText::q(presentation.value));
    setAccessibleDescription(deviceText::q(presentation.accessibilityHint));
    update();
}

double DeviceStatusMetric::barFraction() const {
    if (!presentation_.progress) return 0;
    return clampedGaugeValue(*presentation_.progress);
}

QSize DeviceStatusMetric::sizeHint() const { return {200, 112}; }
QSize DeviceStatusMetric::minimumSizeHint() const { return {120, 103}; }

void DeviceStatusMetric::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DeviceStatusMetric::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DeviceStatusMetric::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor accent = CorvaneTheme::color(ui::accent(kind_));
    if (hovering_) painter.fillRect(rect(), CorvaneTheme::withOpacity(accent, 0.055));

    const QRectF content = QRectF(rect()).adjusted(13, 15, -13, -15);
    const QRectF picture(content.left(), content.top(), 32, 32);
    const QImage& shown = hovering_ ? image_ : dimmedImage_;
    if (!shown.isNull()) painter.drawImage(painting::fittedRect(shown.size(), picture), shown);

    const qreal left = picture.right() + 10;
    const qreal width = std::max<qreal>(0, content.right() - left);
    qreal y = content.top();

    // Title with the chevron at the column's end.
    const QFont titleFont = Fonts::system(11.5, Fonts::semibold);
    const QFontMetricsF titleMetrics(titleFont);
    const qreal chevron = Symbols::glyphSize(9);
    const qreal titleWidth = std::max<qreal>(0, width - chevron - 8 - 4);
    painter.setFont(titleFont);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(left, y, titleWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(deviceText::q(presentation_.title), Qt::ElideRight, titleWidth));
    Symbols::paint(painter, QStringLiteral("chevron.right"),
                   QRectF(left + width - chevron, y + (titleMetrics.height() - chevron) / 2, chevron, chevron),
                   hovering_ ? accent : CorvaneTheme::muted(0.58));
    y += titleMetrics.height() + 4;

    // The value, shrinking to 72 % of its size before it is cut.
    QFont valueFont = Fonts::system(21, Fonts::bold, -0.35, Fonts::Design::rounded);
    const QString value = deviceText::q(presentation_.value);
    const qreal full = QFontMetricsF(valueFont).horizontalAdvance(value);
    if (full > width && full > 0) {
        const qreal scale = std::max(0.72, width / full);
        if (valueFont.pixelSize() > 0) {
            valueFont.setPixelSize(std::max(1, static_cast<int>(std::floor(valueFont.pixelSize() * scale))));
        } else {
            valueFont.setPointSizeF(valueFont.pointSizeF() * scale);
        }
    }
    const QFontMetricsF valueMetrics(valueFont);
    painter.setFont(valueFont);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(left, y, width, valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     valueMetrics.elidedText(value, Qt::ElideRight, width));
    y += valueMetrics.height() + 4;

    const QFont detailFont = Fonts::system(10, Fonts::medium);
    const QFontMetricsF detailMetrics(detailFont);
    painter.setFont(detailFont);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(left, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(deviceText::q(presentation_.detail), Qt::ElideRight, width));
    y += detailMetrics.height();

    if (presentation_.progress) {
        y += 4;
        const QRectF track(left, y, width, 3);
        painter.fillPath(painting::capsule(track), CorvaneTheme::white(0.06));
        const double fraction = barFraction();
        if (fraction > 0) {
            painter.fillPath(painting::capsule(QRectF(left, y, width * fraction, 3)), CorvaneTheme::withOpacity(accent, 0.86));
        }
    }
}

// ---- DeviceStatusTilesPanel ----

DeviceStatusTilesPanel::DeviceStatusTilesPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceTilesPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 16);
    title_ = makeLabel(QString(), Fonts::system(17, Fonts::semibold), CorvaneTheme::text(), this);
    hint_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), this);
    header->addWidget(title_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(hint_, 0, Qt::AlignBaseline);
    column->addLayout(header);
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        column->addWidget(new PanelRule(Qt::Horizontal, this));
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        for (int place = 0; place < 4; ++place) {
            if (place > 0) row->addWidget(new PanelRule(Qt::Vertical, this), 0, Qt::AlignVCenter);
            const std::size_t index = static_cast<std::size_t>(rowIndex * 4 + place);
            auto* tile = new DeviceStatusMetric(DeviceStatusPresenter::kTileOrder[index], this);
            connect(tile, &QAbstractButton::clicked, this, [this, kind = tile->kind()] {
                if (onTileClicked_) onTileClicked_(kind);
            });
            tiles_[index] = tile;
            row->addWidget(tile, 1);
        }
        column->addLayout(row);
    }
}

void DeviceStatusTilesPanel::setTiles(const std::array<DeviceTilePresentation, 8>& tiles) {
    if (title_->text().isEmpty()) {
        title_->setText(QString::fromStdString(L10n::tr("Il Mac adesso")));
        hint_->setText(QString::fromStdString(L10n::tr("Seleziona un dato per vedere i dettagli")));
    }
    for (std::size_t index = 0; index < tiles.size(); ++index) tiles_[index]->setPresentation(tiles[index]);
}

DeviceStatusMetric* DeviceStatusTilesPanel::tile(DeviceMetricKind kind) const {
    for (auto* tile : tiles_) {
        if (tile->kind() == kind) return tile;
    }
    return nullptr;
}

void DeviceStatusTilesPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = painting::continuousRoundedRect(bounds, 18);
    QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
    fill.setColorAt(0, CorvaneTheme::surface(0.8));
    fill.setColorAt(1, CorvaneTheme::deep(0.58));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(CorvaneTheme::white(0.06), 1));
    painter.drawPath(shape);
}

// ---- Backdrops ----

DeviceStatusBackdrop::DeviceStatusBackdrop(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DeviceStatusBackdrop::setLevel(std::optional<DeviceHealthLevel> level) {
    if (level == level_) return;
    level_ = level;
    update();
}

void DeviceStatusBackdrop::paint(QPainter& painter, const QRectF& bounds, std::optional<DeviceHealthLevel> level) {
    const qreal m = std::max(bounds.width(), bounds.height());
    QColor tint = CorvaneTheme::mint();
    if (level == DeviceHealthLevel::watch) tint = CorvaneTheme::amber();
    if (level == DeviceHealthLevel::attention) tint = CorvaneTheme::coral();
    painter.fillRect(bounds, painting::radialGradient(
                                 QPointF(bounds.left() + bounds.width() * 0.26, bounds.top() + bounds.height() * 0.28), 0,
                                 m * 0.72,
                                 painting::evenStops({CorvaneTheme::withOpacity(tint, 0.085),
                                                      CorvaneTheme::withOpacity(tint, 0.025), painting::clear()})));
    painter.fillRect(bounds, painting::radialGradient(
                                 QPointF(bounds.left() + bounds.width() * 0.92, bounds.top() + bounds.height() * 0.08), 0,
                                 m * 0.62, painting::evenStops({CorvaneTheme::ice(0.035), painting::clear()})));
}

void DeviceStatusBackdrop::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (picture_.size() != pixels || pictureLevel_ != level_ || picture_.devicePixelRatioF() != ratio) {
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        paint(painter, QRectF(rect()), level_);
        pictureLevel_ = level_;
    }
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.drawImage(exposed, picture_, QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
}

void DeviceDetailBackdrop::paint(QPainter& painter, const QRectF& bounds, const QColor& accent) {
    painter.fillRect(bounds, CorvaneTheme::ink());
    QLinearGradient veil(bounds.topLeft(), bounds.bottomRight());
    veil.setStops(painting::premultipliedStops(
        {{0.0, CorvaneTheme::deep(0.52)}, {0.5, CorvaneTheme::ink()}, {1.0, CorvaneTheme::black(0.12)}}));
    painter.fillRect(bounds, veil);
    const qreal m = std::max(bounds.width(), bounds.height());
    painter.fillRect(bounds, painting::radialGradient(
                                 QPointF(bounds.left() + bounds.width() * 0.16, bounds.top() + bounds.height() * 0.12), 0,
                                 m * 0.78,
                                 painting::evenStops({CorvaneTheme::withOpacity(accent, 0.11),
                                                      CorvaneTheme::withOpacity(accent, 0.025), painting::clear()})));
}

}  // namespace corvane::ui
