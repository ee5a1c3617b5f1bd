/*
 * Draws the dashboard's reading tiles, the panel that lays out eight of them, and two gradient
 * backgrounds. Each tile keeps its last presentation and redraws from it on every paint.
 * paintEvent asks valueLayout and detailLayout how to set the texts for the current column width,
 * and valueLayout relies on fittedFont, which shrinks a font by measuring the lines as they will
 * be drawn. contentHeight reserves room for two value lines at the smallest scale and two detail
 * lines, so a tile's size hint never depends on its text. The panel creates its tiles once in
 * kTileOrder and passes clicks out through onTileClicked_; DeviceStatusBackdrop keeps its glows in
 * an image that is rebuilt only when the size, pixel ratio or level changes.
 */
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
    // A horizontal rule is 1 px tall and stretches across the column. A vertical rule is fixed at
    // 1×112, and the row that holds it centres it vertically.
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
        // The whole rule is filled with white at 5.5 % opacity, so it shows as a faint line on any
        // backdrop.
        painter.fillRect(rect(), CorvaneTheme::white(0.055));
    }
};

QFont tileTitleFont() { return Fonts::system(11.5, Fonts::semibold); }
QFont tileValueFont() { return Fonts::system(21, Fonts::bold, -0.35, Fonts::Design::rounded); }
QFont tileDetailFont() { return Fonts::system(10, Fonts::medium); }

QFont scaledFont(QFont font, qreal scale) {
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
    } else {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

// Measures the horizontal advance of each line and returns the largest; an empty list gives 0.
qreal widestLine(const QFont& font, const QStringList& lines) {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// `font` scaled by at most `largest` so that every line fits `width`, measured as drawn (a scaled
// face is not exactly proportional, and tracking does not scale); none below `smallest`.
std::optional<QFont> fittedFont(const QFont& font, const QStringList& lines, qreal width, qreal largest, qreal smallest) {
    const qreal full = widestLine(font, lines);
    // A zero width (no lines, or only empty ones) needs no fitting, so the font comes back
    // unchanged.
    if (full <= 0) return font;
    // The first guess is proportional, capped at `largest`; for example, width 100 with full 125
    // and largest 1 starts at 0.8.
    qreal scale = std::min(largest, width / full);
    // At most six tries. The loop also stops once the scale falls below `smallest`, and either
    // case yields nullopt.
    for (int attempt = 0; attempt < 6 && scale >= smallest; ++attempt) {
        // At a scale of 1 or more the font is used as it is, so this never enlarges a font.
        QFont scaled = scale >= 1 ? font : scaledFont(font, scale);
        const qreal drawn = widestLine(scaled, lines);
        if (drawn <= width) return scaled;
        // Each retry is at least 2 % smaller, or smaller by the measured overshoot if that is
        // more. For example, scale 0.8 drawn at 104 for width 100 gives min(0.784, 0.769) = 0.769.
        scale = std::min(scale * 0.98, scale * width / drawn);
    }
    return std::nullopt;
}

}  // namespace

// First tries the value on one line, anywhere from full size down to kSmallestValueScale.
DeviceStatusMetric::ValueLayout DeviceStatusMetric::valueLayout(const QString& value, qreal width) {
    const QFont full = tileValueFont();
    if (const auto oneLine = fittedFont(full, {value}, width, 1.0, kSmallestValueScale)) return {*oneLine, {value}};
    // Two lines, broken at the run of spaces that leaves the narrower widest line: a rate pair
    // ("↓ 0 KB/s   ↑ 0 KB/s") keeps each rate whole. Never larger than one line would have been
    // at its smallest, and smaller still if a line needs it, so the whole value shows.
    QStringList best;
    // Starts at index 1, so a leading space never makes a split. Each run of spaces is one
    // candidate: the text before the run goes on line one, the text after it on line two.
    for (qsizetype index = 1; index < value.size(); ++index) {
        if (value.at(index) != QLatin1Char(' ')) continue;
        qsizetype resume = index;
        while (resume < value.size() && value.at(resume) == QLatin1Char(' ')) ++resume;
        const QStringList lines{value.left(index), value.mid(resume)};
        // A run counts only if text follows it, so trailing spaces give no split. Candidates are
        // compared at full size, and on a tie the earlier break stays.
        if (resume < value.size() && (best.isEmpty() || widestLine(full, lines) < widestLine(full, best))) best = lines;
        // Jumps to the run's last space so that the loop's increment lands on the first character
        // after it.
        index = resume - 1;
    }
    if (!best.isEmpty()) {
        // Two lines may shrink from kSmallestValueScale down to 0.3 of full size.
        if (const auto twoLines = fittedFont(full, best, width, kSmallestValueScale, 0.3)) return {*twoLines, best};
    }
    // Also reached when the value has no usable space or two lines would need less than 0.3;
    // paintEvent elides the line.
    return {scaledFont(full, kSmallestValueScale), {value}};  // one word too long for any line: cut
}

// Details keep one fixed font and never shrink; only the line break adapts.
DeviceStatusMetric::ValueLayout DeviceStatusMetric::detailLayout(const QString& detail, qreal width) {
    const QFont font = tileDetailFont();
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(detail) <= width) return {font, {detail}};
    // As many whole words as fit on the first line, the rest on the second.
    qsizetype breakAt = -1;
    // Visits each single space in turn. `index > 0` ends the loop when indexOf returns -1 and also
    // skips a space at position 0.
    for (qsizetype index = detail.indexOf(QLatin1Char(' ')); index > 0; index = detail.indexOf(QLatin1Char(' '), index + 1)) {
        // Prefixes only grow, so once one is too wide every later one is too; the last prefix that
        // fit is kept.
        if (metrics.horizontalAdvance(detail.left(index)) > width) break;
        breakAt = index;
    }
    // If even the first word is too wide, the detail stays on one line and is elided when painted.
    if (breakAt < 0) return {font, {detail}};
    // Only two lines: the rest, trimmed, may still be too wide, and paintEvent elides it.
    return {font, {detail.left(breakAt), detail.mid(breakAt + 1).trimmed()}};
}

// The constants mirror paintEvent: 15 at the top and bottom from the content inset, 4 after the
// title, 4 after the value, and 4 plus the 3-point bar after the detail.
int DeviceStatusMetric::contentHeight() {
    // Room for a value and a detail on two lines each, so no reading ever changes the height.
    const qreal valueLine = QFontMetricsF(scaledFont(tileValueFont(), kSmallestValueScale)).height();
    const qreal height = 15 + QFontMetricsF(tileTitleFont()).height() + 4 + 2 * valueLine + 4 +
                         2 * QFontMetricsF(tileDetailFont()).height() + 4 + 3 + 15;
    return static_cast<int>(std::ceil(height));
}

// ---- DeviceStatusMetric ----

DeviceStatusMetric::DeviceStatusMetric(DeviceMetricKind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), image_(image(kind)) {
    // Each tile gets a name of its own from its kind, for example for lookup by object name.
    setObjectName(QStringLiteral("deviceTile-") + QString::fromLatin1(toString(kind).data()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Together with minimumSizeHint, this keeps the tile at least 103 tall even when contentHeight
    // is smaller.
    setMinimumHeight(103);
    // The dimmed picture is made once here; paintEvent only chooses between the two images.
    dimmedImage_ = painting::saturated(image_, 0.82);
    // The default presentation carries the tile's kind before any snapshot arrives.
    presentation_.kind = kind;
}

void DeviceStatusMetric::setPresentation(const DeviceTilePresentation& presentation) {
    // The panel feeds every snapshot to every tile; an unchanged one costs no text, accessibility
    // or repaint work.
    if (presentation == presentation_) return;
    presentation_ = presentation;
    setText(deviceText::q(presentation.title));
    // Screen readers hear the title and the current value together.
    setAccessibleName(deviceText::q(presentation.title) + QStringLiteral(": ") + deviceText::q(presentation.value));
    setAccessibleDescription(deviceText::q(presentation.accessibilityHint));
    update();
}

// No progress gives 0, so paintEvent draws the track without a fill.
double DeviceStatusMetric::barFraction() const {
    if (!presentation_.progress) return 0;
    return clampedGaugeValue(*presentation_.progress);
}

// Preferred 200 wide, minimum 120; the height is 112 or 103, or contentHeight when that is larger.
QSize DeviceStatusMetric::sizeHint() const { return {200, std::max(112, contentHeight())}; }
QSize DeviceStatusMetric::minimumSizeHint() const { return {120, std::max(103, contentHeight())}; }

// Hover switches the tint, the picture and the chevron colour, so the flag is set before the
// repaint.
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

// Lays out top to bottom with a running y: picture at the left, then title, value lines, detail
// lines and the optional bar in the column beside it.
void DeviceStatusMetric::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor accent = CorvaneTheme::color(ui::accent(kind_));
    // The hover tint is the tile's accent at 5.5 % over the whole tile.
    if (hovering_) painter.fillRect(rect(), CorvaneTheme::withOpacity(accent, 0.055));

    // The 15-point vertical inset matches the 15s in contentHeight.
    const QRectF content = QRectF(rect()).adjusted(13, 15, -13, -15);
    const QRectF picture(content.left(), content.top(), 32, 32);
    // The full-colour picture shows only under the pointer.
    const QImage& shown = hovering_ ? image_ : dimmedImage_;
    if (!shown.isNull()) painter.drawImage(painting::fittedRect(shown.size(), picture), shown);

    // The text column starts 10 past the 32-point picture; a very narrow tile gives width 0, not a
    // negative width.
    const qreal left = picture.right() + 10;
    const qreal width = std::max<qreal>(0, content.right() - left);
    qreal y = content.top();

    // Title with the chevron at the column's end.
    const QFont titleFont = tileTitleFont();
    const QFontMetricsF titleMetrics(titleFont);
    const qreal chevron = Symbols::glyphSize(9);
    // The title leaves room for the chevron plus 8 and 4 points of spacing, and is elided to fit.
    const qreal titleWidth = std::max<qreal>(0, width - chevron - 8 - 4);
    painter.setFont(titleFont);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(left, y, titleWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(deviceText::q(presentation_.title), Qt::ElideRight, titleWidth));
    // The chevron sits at the column's right end, centred on the title line.
    Symbols::paint(painter, QStringLiteral("chevron.right"),
                   QRectF(left + width - chevron, y + (titleMetrics.height() - chevron) / 2, chevron, chevron),
                   hovering_ ? accent : CorvaneTheme::muted(0.58));
    y += titleMetrics.height() + 4;

    // The value, shrinking to 72 % of its size, then on two lines, before it is cut.
    const ValueLayout value = valueLayout(deviceText::q(presentation_.value), width);
    const QFontMetricsF valueMetrics(value.font);
    painter.setFont(value.font);
    painter.setPen(CorvaneTheme::text());
    // Every line is elided as well, which covers the one-line fallback of valueLayout.
    for (const QString& line : value.lines) {
        painter.drawText(QRectF(left, y, width, valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         valueMetrics.elidedText(line, Qt::ElideRight, width));
        y += valueMetrics.height();
    }
    y += 4;

    const ValueLayout detail = detailLayout(deviceText::q(presentation_.detail), width);
    const QFontMetricsF detailMetrics(detail.font);
    painter.setFont(detail.font);
    painter.setPen(CorvaneTheme::muted());
    for (const QString& line : detail.lines) {
        painter.drawText(QRectF(left, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         detailMetrics.elidedText(line, Qt::ElideRight, width));
        y += detailMetrics.height();
    }

    // The track is drawn whenever progress exists, and the fill only for a positive fraction; for
    // example, width 150 at 0.4 fills 60.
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
    // A header above two rows of four tiles, with no outer margins so the rules reach the panel's
    // edges.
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
    // Each row starts with a horizontal rule, and a vertical rule goes between neighbouring tiles.
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        column->addWidget(new PanelRule(Qt::Horizontal, this));
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        for (int place = 0; place < 4; ++place) {
            if (place > 0) row->addWidget(new PanelRule(Qt::Vertical, this), 0, Qt::AlignVCenter);
            // Runs from 0 to 7, so tiles_ matches kTileOrder slot for slot.
            const std::size_t index = static_cast<std::size_t>(rowIndex * 4 + place);
            auto* tile = new DeviceStatusMetric(DeviceStatusPresenter::kTileOrder[index], this);
            // The kind is captured by value, and onTileClicked_ is read at click time, so the
            // callback may be set after construction.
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
    // The panel's texts are set once, on the first setTiles, through L10n.
    if (title_->text().isEmpty()) {
        title_->setText(QString::fromStdString(L10n::tr("Il Mac adesso")));
        hint_->setText(QString::fromStdString(L10n::tr("Seleziona un dato per vedere i dettagli")));
    }
    // Presentations are matched by index, which assumes the caller orders them as kTileOrder.
    for (std::size_t index = 0; index < tiles.size(); ++index) tiles_[index]->setPresentation(tiles[index]);
}

// A linear search over eight tiles; gives nullptr for a kind the panel lacks.
DeviceStatusMetric* DeviceStatusTilesPanel::tile(DeviceMetricKind kind) const {
    for (auto* tile : tiles_) {
        if (tile->kind() == kind) return tile;
    }
    return nullptr;
}

void DeviceStatusTilesPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts the 1-pixel outline on pixel centres so it stays sharp.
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
    // The backdrop lets clicks pass through to the widgets stacked above it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An unchanged level neither repaints nor invalidates the cached picture.
void DeviceStatusBackdrop::setLevel(std::optional<DeviceHealthLevel> level) {
    if (level == level_) return;
    level_ = level;
    update();
}

// No level, and any level other than watch or attention, gives mint. Both glows scale with the
// longer side m; for example, a 400×300 area has m = 400, and the first glow is centred at (104,
// 84) with radius 288.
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
    // Rebuilds when the size in device pixels, the level or the pixel ratio changes; the pulse's
    // frequent repaints only copy.
    if (picture_.size() != pixels || pictureLevel_ != level_ || picture_.devicePixelRatioF() != ratio) {
        // The image is in device pixels with the ratio set, so paint() draws in logical
        // coordinates.
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        paint(painter, QRectF(rect()), level_);
        pictureLevel_ = level_;
    }
    QPainter painter(this);
    const QRect exposed = event->rect();
    // Copies only the exposed area; the source is scaled to device pixels. For example, ratio 2
    // maps exposed (10,10,50,20) to (20,20,100,40).
    painter.drawImage(exposed, picture_, QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
}

// Solid ink, then a diagonal veil, then an accent glow from the upper left; unlike the status
// backdrop, nothing is cached.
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
