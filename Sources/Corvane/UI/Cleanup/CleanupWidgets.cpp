/*
 * Paints the cleanup screen's small widgets with QPainter, sizing everything from fixed point
 * values and the fonts that Fonts::system returns. Every symbol goes through drawWidgetSymbol,
 * which turns a point size into a square centred on a point. CleanupIntroAreaList measures its
 * rows in rows(), and both heightForWidth and paintEvent call it with the widget's width, so the
 * height the layout gives and the rows painted agree. CleanupAreaButton keeps a selected flag
 * beside an eased level: the level, not the flag, drives the wash, the bar and the colour mix, and
 * each change of the level repaints the button.
 */
#include "Corvane/UI/Cleanup/CleanupWidgets.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

QString widgetText(const std::string& text) { return QString::fromStdString(text); }
// A symbol's square side is 1.12 times its point size; for example, 12 points gives 13.44.
qreal widgetGlyph(qreal points) { return points * 1.12; }

// The symbol fills a square of side widgetGlyph(points) centred on `centre`; for example, centre
// (12, 12) at 12 points spans 5.28 to 18.72 on each axis.
void drawWidgetSymbol(QPainter& painter, const char* name, const QPointF& centre, qreal points, const QColor& colour) {
    const qreal side = widgetGlyph(points);
    Symbols::paint(painter, QString::fromLatin1(name), QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                   colour);
}

constexpr int kIntroRowHeight = 50;
constexpr qreal kIntroTextLeft = 36;    // the tile's 24 and a gap of 12
constexpr qreal kIntroRowPadding = 7;  // above and below a row's texts once they need more than its height

}  // namespace

// Both glows fill the whole rect, the second painted over the first, with radii taken from the
// longer side so the glows keep their proportions on wide or tall areas; save and restore leave
// the caller's painter state as it was.
void CleanupBackdrop::paint(QPainter& painter, const QRectF& rect) {
    painter.save();
    const qreal longest = std::max(rect.width(), rect.height());
    // For a 1000 x 600 rect, the first glow centres on (180, 84) with radius 680, and the second
    // on (880, 492) with radius 580.
    const QPointF first(rect.left() + rect.width() * 0.18, rect.top() + rect.height() * 0.14);
    painter.fillRect(rect, painting::radialGradient(first, 0, 0.68 * longest,
                                                    painting::evenStops({CorvaneTheme::mint(0.075), painting::clear()})));
    const QPointF second(rect.left() + rect.width() * 0.88, rect.top() + rect.height() * 0.82);
    painter.fillRect(rect, painting::radialGradient(second, 0, 0.58 * longest,
                                                    painting::evenStops({CorvaneTheme::ice(0.035), painting::clear()})));
    painter.restore();
}

// ---- HairLine ----

HairLine::HairLine(Qt::Orientation orientation, qreal opacity, int indent, QWidget* parent)
    : QWidget(parent), orientation_(orientation), opacity_(opacity), indent_(indent) {
    // The line takes no mouse events, so clicks reach whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The line is one pixel thick across its orientation and expands along it.
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void HairLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (orientation_ == Qt::Horizontal) {
        painter.fillRect(QRect(indent_, 0, width() - indent_, 1), CorvaneTheme::white(opacity_));
    } else {
        painter.fillRect(QRect(0, indent_, 1, height() - indent_), CorvaneTheme::white(opacity_));
    }
}

// ---- CleanupIntroAreaList ----

CleanupIntroAreaList::CleanupIntroAreaList(QWidget* parent) : QWidget(parent) {
    setMaximumWidth(520);
    // A fixed vertical policy with height-for-width makes the layout give exactly heightForWidth's
    // value for the width it assigns, never more and never less.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The preferred size is 520 wide and the minimum 280, each with the height its rows need at that
// width.
QSize CleanupIntroAreaList::sizeHint() const { return {520, heightForWidth(520)}; }
QSize CleanupIntroAreaList::minimumSizeHint() const { return {280, heightForWidth(280)}; }

int CleanupIntroAreaList::heightForWidth(int width) const {
    qreal total = 0;
    for (const Row& row : rows(width)) total += row.height;
    // Rounding up keeps fractional row heights from cutting off the bottom of the last row.
    return static_cast<int>(std::ceil(total));
}

// Writes one Row per entry of kAllCleanupAreas, in order, into a fixed array of four, so that list
// must hold no more than four areas.
std::array<CleanupIntroAreaList::Row, 4> CleanupIntroAreaList::rows(qreal width) const {
    const QFontMetricsF titleMetrics(Fonts::system(12.5, Fonts::semibold));
    const QFontMetricsF detailMetrics(Fonts::system(10.5));
    // The text column starts at 36; clamping to 1 keeps the wrap width positive when the widget is
    // narrower than that.
    const qreal textWidth = std::max<qreal>(width - kIntroTextLeft, 1);
    std::array<Row, 4> out{};
    std::size_t index = 0;
    for (const CleanupArea area : kAllCleanupAreas) {
        // A 1e6 height leaves the wrap bound only by the width, so the detail's full height is
        // measured and the text is never cut.
        const QRectF wrapped = detailMetrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::AlignLeft | Qt::TextWordWrap,
                                                          widgetText(CleanupPresenter::areaDetail(area)));
        Row& row = out[index++];
        // An empty or short detail still reserves one full line.
        row.detailHeight = std::max(wrapped.height(), detailMetrics.height());
        // One line of detail fits the row's own height; every further line adds to it.
        row.height = std::max<qreal>(kIntroRowHeight, titleMetrics.height() + 2 + row.detailHeight + 2 * kIntroRowPadding);
    }
    return out;
}

void CleanupIntroAreaList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = Fonts::system(12.5, Fonts::semibold);
    const QFont detailFont = Fonts::system(10.5);
    const QFontMetricsF titleMetrics(titleFont);
    // The same rows() that heightForWidth uses, at the same width, so the painted rows fill
    // exactly the height the layout gave.
    const auto heights = rows(width());
    const qreal textWidth = std::max<qreal>(width() - kIntroTextLeft, 1);
    qreal top = 0;
    std::size_t index = 0;
    for (const CleanupArea area : kAllCleanupAreas) {
        const Row& row = heights[index];
        const CleanupAreaPresentation& shown = CleanupPresenter::area(area);
        const QColor accent = CorvaneTheme::color(shown.accent);
        // The tile and the text block are both centred on the row's middle, so a grown row keeps
        // them aligned.
        const qreal centre = top + row.height / 2.0;
        // A 24 x 24 tile at the left edge, 12 above and 12 below the row's centre.
        const QRectF tile(0, centre - 12, 24, 24);
        painter.fillPath(painting::continuousRoundedRect(tile, 7), CorvaneTheme::withOpacity(accent, 0.1));
        drawWidgetSymbol(painter, shown.symbol, tile.center(), 12, accent);
        const qreal textHeight = titleMetrics.height() + 2 + row.detailHeight;
        // The title, a 2-point gap and the detail are centred as one block; in a row grown past
        // 50, this leaves the 7-point padding above and below.
        const qreal textTop = centre - textHeight / 2;
        painter.setFont(titleFont);
        painter.setPen(CorvaneTheme::text());
        painter.drawText(QRectF(kIntroTextLeft, textTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         widgetText(CleanupPresenter::areaTitle(area)));
        painter.setFont(detailFont);
        painter.setPen(CorvaneTheme::muted());
        painter.drawText(QRectF(kIntroTextLeft, textTop + titleMetrics.height() + 2, textWidth, row.detailHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, widgetText(CleanupPresenter::areaDetail(area)));
        // A separator under each of the first three rows only, on the row's bottom pixel, starting
        // at 36 so it sits under the text column rather than the tile.
        if (index < 3) painter.fillRect(QRectF(36, top + row.height - 1, width() - 36, 1), CorvaneTheme::white(0.055));
        top += row.height;
        ++index;
    }
}

// ---- CleanupAreaButton ----

CleanupAreaButton::CleanupAreaButton(CleanupArea area, QWidget* parent)
    : QAbstractButton(parent), area_(area), emphasis_(180, QEasingCurve::InOutQuad, 0.0) {
    // Every step of the eased level repaints, which is what animates the wash, the bar and the
    // colours.
    connect(&emphasis_, &EasedLevel::changed, this, [this] { update(); });
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setObjectName(QStringLiteral("areaButton.") + QString::fromLatin1(toString(area).data(), static_cast<int>(toString(area).size())));
    setText(widgetText(CleanupPresenter::areaTitle(area)));
    setAccessibleName(text());
    // The height is fixed at the full 49; compactHeight only measures a smaller height and is not
    // applied here.
    setFixedHeight(kAreaButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CleanupAreaButton::setSelectedArea(bool selected, bool animated) {
    // Repeating the current state returns early, so an easing already under way is not restarted.
    if (selected == selected_) return;
    selected_ = selected;
    // The target is 1 or 0, and `animated` is passed to EasedLevel as given.
    emphasis_.setTarget(selected ? 1.0 : 0.0, animated);
    update();
}

void CleanupAreaButton::setSummary(const QString& summary) {
    // An unchanged summary skips both the accessibility update and the repaint.
    if (summary == summary_) return;
    summary_ = summary;
    setAccessibleDescription(summary);
    update();
}

QSize CleanupAreaButton::sizeHint() const { return {212, kAreaButtonHeight}; }

// Two text lines with a 3-point gap plus 8 of margin, capped at kAreaButtonHeight; for example,
// lines of 15 and 12 give 30 + 8 = 38.
int CleanupAreaButton::compactHeight() {
    const qreal lines = QFontMetricsF(Fonts::system(11.5, Fonts::semibold)).height() + 3 +
                        QFontMetricsF(Fonts::system(9.5, Fonts::medium)).height();
    return std::min(kAreaButtonHeight, static_cast<int>(std::ceil(lines)) + 8);
}

void CleanupAreaButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const CleanupAreaPresentation& shown = CleanupPresenter::area(area_);
    const QColor accent = CorvaneTheme::color(shown.accent);
    const QRectF bounds = rect();
    const qreal level = emphasis_.value();
    // The hover wash shows only on an unselected button and fades as the level rises, so it never
    // stacks on the accent wash.
    if (!selected_ && underMouse()) {
        painter.fillPath(painting::continuousRoundedRect(bounds, 12), CorvaneTheme::white(0.025 * (1 - level)));
    }
    if (level > 0) painter.fillPath(painting::continuousRoundedRect(bounds, 12), CorvaneTheme::withOpacity(accent, 0.075 * level));
    const qreal centre = bounds.center().y();
    // The symbol sits in a 25-wide column starting at 10, centred at 22.5, its colour moving from
    // muted to the accent as the level rises.
    drawWidgetSymbol(painter, shown.symbol, QPointF(10 + 12.5, centre), 15, mixColour(CorvaneTheme::muted(), accent, level));
    const QFont titleFont = Fonts::system(11.5, Fonts::semibold);
    const QFont summaryFont = Fonts::system(9.5, Fonts::medium);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF summaryMetrics(summaryFont);
    // The text starts at 46 (a 10 margin, the 25 symbol column and an 11 gap), and its width keeps
    // a 10 margin on the right.
    const qreal left = 10 + 25 + 11;
    const qreal textWidth = bounds.width() - left - 10;
    const qreal height = titleMetrics.height() + 3 + summaryMetrics.height();
    // The title, the 3-point gap and the summary are centred as one block on the button's middle.
    const qreal top = centre - height / 2;
    painter.setFont(titleFont);
    painter.setPen(mixColour(CorvaneTheme::muted(), CorvaneTheme::text(), level));
    // Both lines are elided to the text width, so a long title or summary ends in an ellipsis
    // instead of running past the edge.
    painter.drawText(QRectF(left, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    painter.setFont(summaryFont);
    painter.setPen(CorvaneTheme::muted(0.82));
    painter.drawText(QRectF(left, top + titleMetrics.height() + 3, textWidth, summaryMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, summaryMetrics.elidedText(summary_, Qt::ElideRight, textWidth));
    if (level > 0) {
        // The selection bar, 3 x 27, one point outside the leading edge (clipped to half here).
        painter.fillPath(painting::capsule(QRectF(-1, centre - 13.5, 3, 27)), CorvaneTheme::withOpacity(accent, level));
    }
}

// ---- CleanupFilterButton ----

CleanupFilterButton::CleanupFilterButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setObjectName(QStringLiteral("filterButton"));
    setAccessibleName(widgetText(L10n::tr("Filtra la pulizia ordinaria")));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CleanupFilterButton::sizeHint() const {
    const QFontMetricsF metrics(Fonts::system(11.5, Fonts::semibold));
    // Padding of 10, the filter glyph (12.88), 8, the title, 8, the chevron glyph (10.08) and 10;
    // for example, a title 80 wide gives 138.96, rounded up to 139, with a height of the line plus
    // 8 above and 8 below.
    const qreal width = 10 + widgetGlyph(11.5) + 8 + metrics.horizontalAdvance(text()) + 8 + widgetGlyph(9) + 10;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 16))};
}

void CleanupFilterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // While pressed, everything painted afterwards is drawn at 70% opacity.
    if (isDown()) painter.setOpacity(0.7);
    painter.fillPath(painting::continuousRoundedRect(rect(), 7), CorvaneTheme::surface(0.7));
    const QFont font = Fonts::system(11.5, Fonts::semibold);
    const qreal centre = height() / 2.0;
    // `x` advances through the same widths that sizeHint sums, so the chevron lands where the size
    // hint left room for it.
    qreal x = 10;
    drawWidgetSymbol(painter, "line.3.horizontal.decrease", QPointF(x + widgetGlyph(11.5) / 2, centre), 11.5, CorvaneTheme::text());
    x += widgetGlyph(11.5) + 8;
    painter.setFont(font);
    painter.setPen(CorvaneTheme::text());
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += textWidth + 8;
    drawWidgetSymbol(painter, "chevron.down", QPointF(x + widgetGlyph(9) / 2, centre), 9, CorvaneTheme::muted());
}

// ---- CleanupEmptyTile ----

CleanupEmptyTile::CleanupEmptyTile(QWidget* parent) : QWidget(parent) {
    setFixedSize(68, 68);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Repaints on every call, even when the area is unchanged.
void CleanupEmptyTile::setArea(CleanupArea area) {
    area_ = area;
    update();
}

void CleanupEmptyTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CleanupAreaPresentation& shown = CleanupPresenter::area(area_);
    const QColor accent = CorvaneTheme::color(shown.accent);
    painter.fillPath(painting::continuousRoundedRect(rect(), 18), CorvaneTheme::withOpacity(accent, 0.09));
    // At 28 points, the symbol's square is 31.36 wide, centred in the 68-point tile.
    drawWidgetSymbol(painter, shown.symbol, QRectF(rect()).center(), 28, accent);
}

}  // namespace corvane::ui
