// Painting and click targets of the cleanup lists. Each kind of entry has one layout function
// that places its parts in the row's rectangle; paint(), hitTest() and the tooltips all use it,
// so what is drawn is what takes the click.
#include "Corvane/UI/Cleanup/CleanupList.h"

#include <algorithm>
#include <cmath>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Converts the model's std::string text to QString; QString::fromStdString reads the bytes as
// UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }

// The drawn box of a symbol set at `points`.
qreal glyph(qreal points) { return points * 1.12; }

// Fonts are named by size and weight, for example medium105 is 10.5 points medium and size12 is 12
// points semibold rounded. The height functions and the painters read the same members, so
// changing a font here changes both the measured row height and what is drawn in it.
struct FontSet {
    QFont name13 = Fonts::system(13, Fonts::semibold);
    QFont regular11 = Fonts::system(11);
    QFont medium11 = Fonts::system(11, Fonts::medium);
    QFont medium105 = Fonts::system(10.5, Fonts::medium);
    QFont regular105 = Fonts::system(10.5);
    QFont size12 = Fonts::system(12, Fonts::semibold, 0, Fonts::Design::rounded);
    QFont semibold115 = Fonts::system(11.5, Fonts::semibold);
    QFont semibold125 = Fonts::system(12.5, Fonts::semibold);
    QFont semibold12 = Fonts::system(12, Fonts::semibold);
    QFont semibold11 = Fonts::system(11, Fonts::semibold);
    QFont semibold105Rounded = Fonts::system(10.5, Fonts::semibold, 0, Fonts::Design::rounded);
    QFont semibold115Rounded = Fonts::system(11.5, Fonts::semibold, 0, Fonts::Design::rounded);
    QFont semibold135 = Fonts::system(13.5, Fonts::semibold);
    QFont semibold13Rounded = Fonts::system(13, Fonts::semibold, 0, Fonts::Design::rounded);
    QFont regular95 = Fonts::system(9.5);
    QFont medium9 = Fonts::system(9, Fonts::medium);
    QFont regular9 = Fonts::system(9);
};

// Every layout and paint function reads its fonts through this function-local static cache. That
// is why heightFor, hitTest and paint all agree on line heights.
const FontSet& fonts() {
    static FontCache<FontSet> set;
    return set.get();
}

// The height of one line of `font`. It is the unit of every vertical stack in this file, so the
// measuring code and the painting code advance by the same amounts.
qreal lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// Maps a presentation tint to a theme colour. Only the accent case looks at `accent`. The return
// after the switch covers a tint value outside the listed enumerators.
QColor tintColour(CleanupTint tint, const RGBColor& accent) {
    switch (tint) {
        case CleanupTint::text: return CorvaneTheme::text();
        case CleanupTint::muted: return CorvaneTheme::muted();
        case CleanupTint::mint: return CorvaneTheme::mint();
        case CleanupTint::ice: return CorvaneTheme::ice();
        case CleanupTint::amber: return CorvaneTheme::amber();
        case CleanupTint::violet: return CorvaneTheme::violet();
        case CleanupTint::accent: return CorvaneTheme::color(accent);
    }
    return CorvaneTheme::text();
}

// Empty text measures 0, so an empty note or caption adds only its surrounding spacing. The width
// is clamped to at least 1 so a zero or negative column still measures. The 100000-high box keeps
// the measured bounds from being cut short. The result is never less than one line, so a
// single-word note still takes a full line height.
qreal wrappedHeight(const QFont& font, const QString& text, qreal width) {
    if (text.isEmpty()) return 0;
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 100000),
                                                           Qt::TextWordWrap, text);
    return std::max(bounds.height(), lineHeight(font));
}

// One line of text, cut with a trailing ellipsis to the rectangle's width. Callers size the
// rectangle to exactly one lineHeight, so the vertical centring only matters for taller rectangles
// such as the language titles.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
}

// Draws word-wrapped text with no elision. Callers take the rectangle's height from wrappedHeight
// with the same font and width, so the drawn lines match the measured height.
void drawWrapped(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextWordWrap, text);
}

// Paints the named symbol in a square of side glyph(points) centred on `centre`. For example, 17
// points gives a square about 19.04 wide.
void drawSymbol(QPainter& painter, const std::string& name, const QPointF& centre, qreal points, const QColor& colour) {
    const qreal side = glyph(points);
    Symbols::paint(painter, q(name), QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), colour);
}

// The guidance badge: symbol and text, 11 points medium.
void drawBadge(QPainter& painter, const QPointF& topLeft, const CleanupGuidanceBadge& badge, qreal maxWidth,
               const RGBColor& accent) {
    // The badge occupies one medium11 line, which is what nameColumnHeight, the cache-group stack
    // and the estimate stack reserve for it. The symbol box is glyph(11), about 12.3 wide, and the
    // text starts 4 after it. The text width shrinks by the same amount so the elision stops at
    // maxWidth.
    const qreal height = lineHeight(fonts().medium11);
    const QColor colour = tintColour(badge.tint, accent);
    drawSymbol(painter, badge.symbol, QPointF(topLeft.x() + glyph(11) / 2, topLeft.y() + height / 2), 11, colour);
    drawLine(painter, QRectF(topLeft.x() + glyph(11) + 4, topLeft.y(), maxWidth - glyph(11) - 4, height),
             q(badge.text), fonts().medium11, colour);
}

// The "Dettagli" link that opens the removal-details sheet: 10.5 points semibold in the accent,
// never truncated, 14 points from the trailing edge.
constexpr qreal kDetailsTrailing = 14;

// The link font has its own cache, separate from FontSet. detailsRect, drawDetails and hitsDetails
// all measure with it.
struct CleanupDetailsFont {
    QFont font = Fonts::system(10.5, Fonts::semibold);
};

// Shared by the drawing and the hit testing of the link, so its clickable area follows the drawn
// text.
const QFont& detailsFont() {
    static FontCache<CleanupDetailsFont> cache;
    return cache.get().font;
}

// The link title is translated, so the link's width, and with it every layout that ends at
// detailsRect().left(), depends on the current language.
QString detailsTitle() { return q(L10n::tr("Dettagli")); }

// QRect::right() is left + width - 1, so right() + 1 is the row's outer edge, and the link ends 14
// inside it. For example, a row at x 0 with width 400 has its link end at 386. The link is as wide
// as its text plus 2 and is vertically centred on the row.
QRectF detailsRect(const QRect& rect) {
    const QFontMetricsF metrics(detailsFont());
    const qreal width = metrics.horizontalAdvance(detailsTitle()) + 2;
    const qreal height = metrics.height();
    return QRectF(rect.right() + 1 - kDetailsTrailing - width, rect.center().y() + 0.5 - height / 2, width, height);
}

// The text is centred in the same rectangle that hitsDetails tests, so the drawn link and its
// click target coincide.
void drawDetails(QPainter& painter, const QRect& rect, const RGBColor& accent) {
    painter.setFont(detailsFont());
    painter.setPen(CorvaneTheme::color(accent));
    painter.drawText(detailsRect(rect), Qt::AlignCenter | Qt::TextSingleLine, detailsTitle());
}

// Grows the link's rectangle by 5 left and right and by 8 above and below. For example, a 14-high
// link gets a 30-high target. Every hitTest branch that has a link checks it first, so the link
// wins where its padded area overlaps other targets.
bool hitsDetails(const QRect& rect, const QPoint& point) {
    return detailsRect(rect).adjusted(-5, -8, 5, 8).contains(point);
}

// ---- Cleanup row ----

constexpr qreal kRowMinimum = CleanupListView::kRowMinimumHeight;
// The fixed width of the size column. sizeColumnHeight wraps metadata notes at this width, and
// paintCleanupRow wraps them at the column's width, which rowLayout sets to this same value.
constexpr qreal kSizeColumn = 124;

// Rectangles of one cleanup row, computed by rowLayout. The painter and the tooltip code both use
// them, so the tooltip over the size column follows the drawn column.
struct RowLayout {
    QRectF content;  // padded row content (left of the details link)
    QRectF mark;
    QRectF icon;
    QRectF nameColumn;
    QRectF sizeColumn;
};

// The height of the name column stack: the name lines, an optional category line (2 + regular11),
// the always-present badge (2 + medium11) and an optional manual-selection line (2 + regular11).
// paintCleanupRow advances y by the same steps in the same order. For example, one name line with
// no category or manual line is height(name13) + 2 + height(medium11).
qreal nameColumnHeight(const CleanupRowPresentation& row) {
    const FontSet& f = fonts();
    qreal height = row.nameLines * lineHeight(f.name13);
    if (row.categoryTitle) height += 2 + lineHeight(f.regular11);
    height += 2 + lineHeight(f.medium11);
    if (row.manualSelection) height += 2 + lineHeight(f.regular11);
    return height;
}

// Mirrors the size column painting: the size line, then 4 + a medium11 line when partial, then 4
// before the notes and 5 between consecutive notes. Amber notes are measured in 10.5 points and
// the others in 11, as they are drawn.
qreal sizeColumnHeight(const CleanupRowPresentation& row) {
    const FontSet& f = fonts();
    qreal height = lineHeight(f.size12);
    if (row.partial) height += 4 + lineHeight(f.medium11);
    if (!row.metadata.empty()) {
        height += 4;
        bool first = true;
        for (const auto& note : row.metadata) {
            if (!first) height += 5;
            first = false;
            const QFont& font = note.tint == CleanupTint::amber ? f.medium105 : f.medium11;
            height += wrappedHeight(font, q(note.text), kSizeColumn);
        }
    }
    return height;
}

// The content sits 14 right of the indent, 8 below the top and 8 above the bottom, and ends 14
// before the details link. The 16 taken from the height is the padding that cleanupRowHeight adds.
// Example with a 600-wide row, no indent and a 40-wide link: the link starts at 546 and content
// spans 14 to 532. The mark spans 14 to 36 and the icon 49 to 79. The size column spans 408 to 532
// and the name column 92 to 395. The name column is never narrower than 20.
RowLayout rowLayout(const QRect& rect, int indent) {
    RowLayout layout;
    const QRectF details = detailsRect(rect);
    layout.content = QRectF(rect.left() + indent + 14, rect.top() + 8, details.left() - 14 - (rect.left() + indent + 14),
                            rect.height() - 16);
    const qreal centre = layout.content.center().y();
    layout.mark = QRectF(layout.content.left(), centre - 11, 22, 22);
    layout.icon = QRectF(layout.mark.right() + 13, centre - 15, 30, 30);
    layout.sizeColumn = QRectF(layout.content.right() - kSizeColumn, layout.content.top(), kSizeColumn,
                               layout.content.height());
    layout.nameColumn = QRectF(layout.icon.right() + 13, layout.content.top(),
                               std::max<qreal>(layout.sizeColumn.left() - 13 - (layout.icon.right() + 13), 20),
                               layout.content.height());
    return layout;
}

// A row counts as selected only when it is not marked neverSelected and its item id is in the
// context's selection. This is rebuilt on every paint and data query, so it always reflects the
// current selection.
CleanupRowPresentation rowPresentation(const CleanupListEntry& entry, const CleanupListContext& context) {
    const bool selected = !entry.neverSelected && context.selectedIDs().contains(entry.item->id());
    return CleanupPresenter::row(*entry.item, selected, entry.accent, entry.showsCategory, entry.showsApplicationName);
}

// `hovered` and `selected` are levels from 0 to 1 that the view eases over time. This is why the
// hover wash and the accent fill are scaled by them and are not simply switched on or off.
void paintCleanupRow(QPainter& painter, const QRect& rect, const CleanupListEntry& entry,
                     const CleanupRowPresentation& row, qreal hovered, qreal selected) {
    const FontSet& f = fonts();
    const QColor accent = CorvaneTheme::color(entry.accent);
    const QRectF area(rect.left() + entry.indent, rect.top(), rect.width() - entry.indent, rect.height());
    // The hover wash is drawn only on removable rows that are not fully selected, and it fades as
    // the selection level rises. For example, hovered 1 and selected 0.5 give white at 0.011.
    if (hovered > 0 && row.removable && selected < 1) painter.fillRect(area, CorvaneTheme::white(0.022 * hovered * (1 - selected)));
    if (selected > 0) {
        // At full selection the row gets a 5.5 % accent wash and a 2-wide accent bar on its
        // leading edge. Both scale with the selection level during the fade.
        painter.fillRect(area, CorvaneTheme::withOpacity(accent, 0.055 * selected));
        painter.fillRect(QRectF(area.left(), area.top(), 2, area.height()), CorvaneTheme::withOpacity(accent, selected));
    }
    // The separator starts 54 in from the indented edge and sits across the row's bottom edge.
    painter.fillRect(QRectF(area.left() + 54, area.bottom() - 0.5, area.width() - 54, 1), CorvaneTheme::white(0.045));

    const RowLayout layout = rowLayout(rect, entry.indent);
    drawSymbol(painter, row.markSymbol, layout.mark.center(), 17, tintColour(row.markTint, entry.accent));
    // A row with an application icon path shows that icon. Any other row shows its category symbol
    // in the accent at the same 30 × 30 place.
    if (row.applicationIconPath) {
        ApplicationIcon::paint(painter, layout.icon, *row.applicationIconPath, CorvaneTheme::mint());
    } else {
        drawSymbol(painter, row.categorySymbol, layout.icon.center(), 17, accent);
    }

    // Name column, centred vertically; a display name takes a second line only when it needs one.
    const qreal width = layout.nameColumn.width();
    // A copy whose nameLines may drop from 2 to 1 when the name fits on one line at the actual
    // column width. Both the centring and the drawing use the copy. The row's height, from
    // heightFor, still uses the presentation's own nameLines, so the shorter column is simply
    // centred in the taller row.
    CleanupRowPresentation fitted = row;
    if (row.nameLines > 1) {
        const QFontMetricsF metrics(f.name13);
        const qreal needed = metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, q(row.visibleName)).height();
        // Two lines are kept only when the wrapped name is taller than 1.5 lines. For example,
        // with a 16-high line, a wrapped height of 32 keeps 2 and 16 gives 1.
        fitted.nameLines = needed > lineHeight(f.name13) * 1.5 ? 2 : 1;
    }
    const qreal nameHeight = nameColumnHeight(fitted);
    // Starts the stack so that its measured height is centred on the name column's middle.
    qreal y = layout.nameColumn.center().y() - nameHeight / 2;
    if (fitted.nameLines > 1) {
        const qreal h = fitted.nameLines * lineHeight(f.name13);
        painter.setFont(f.name13);
        painter.setPen(CorvaneTheme::text());
        QString shown = q(row.visibleName);
        const QFontMetricsF metrics(f.name13);
        // When the wrapped name would need more than the two lines (with 1 of tolerance), it is
        // cut to about two column widths less two average characters. For example, width 300 and
        // average character 6 give a limit of 588.
        if (metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, shown).height() > h + 1) {
            // Keep two lines: elide what does not fit on the second.
            const qreal limit = width * 2 - metrics.averageCharWidth() * 2;
            shown = metrics.elidedText(shown, Qt::ElideRight, limit);
        }
        painter.drawText(QRectF(layout.nameColumn.left(), y, width, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                         shown);
        y += h;
    } else {
        drawLine(painter, QRectF(layout.nameColumn.left(), y, width, lineHeight(f.name13)), q(row.visibleName), f.name13,
                 CorvaneTheme::text());
        y += lineHeight(f.name13);
    }
    // The category, badge and manual lines follow in the same order and with the same 2-point gaps
    // that nameColumnHeight counts, so the centred stack ends where it was measured to end.
    if (row.categoryTitle) {
        y += 2;
        drawLine(painter, QRectF(layout.nameColumn.left(), y, width, lineHeight(f.regular11)), q(*row.categoryTitle),
                 f.regular11, CorvaneTheme::muted());
        y += lineHeight(f.regular11);
    }
    y += 2;
    drawBadge(painter, QPointF(layout.nameColumn.left(), y), row.guidance, width, entry.accent);
    y += lineHeight(f.medium11);
    if (row.manualSelection) {
        y += 2;
        drawLine(painter, QRectF(layout.nameColumn.left(), y, width, lineHeight(f.regular11)),
                 q(L10n::tr("Selezione manuale")), f.regular11, CorvaneTheme::muted());
    }

    // Size column, trailing aligned.
    const qreal sizeHeight = sizeColumnHeight(row);
    // The size column is centred independently of the name column, using the height
    // sizeColumnHeight measures for the same row.
    qreal sy = layout.sizeColumn.center().y() - sizeHeight / 2;
    const QRectF column = layout.sizeColumn;
    // The size text is right-aligned in the size12 font and coloured by the row's sizeTint.
    drawLine(painter, QRectF(column.left(), sy, column.width(), lineHeight(f.size12)), q(row.sizeText), f.size12,
             tintColour(row.sizeTint, entry.accent), Qt::AlignRight | Qt::AlignVCenter);
    sy += lineHeight(f.size12);
    if (row.partial) {
        sy += 4;
        drawLine(painter, QRectF(column.left(), sy, column.width(), lineHeight(f.medium11)),
                 q(L10n::tr("Misura parziale")), f.medium11, CorvaneTheme::amber(), Qt::AlignRight | Qt::AlignVCenter);
        sy += lineHeight(f.medium11);
    }
    // Each note is wrapped at the column width and drawn in a rectangle exactly as high as
    // wrappedHeight measures. Right alignment keeps every note flush with the size text above it.
    if (!row.metadata.empty()) {
        sy += 4;
        bool first = true;
        for (const auto& note : row.metadata) {
            if (!first) sy += 5;
            first = false;
            const QFont& font = note.tint == CleanupTint::amber ? f.medium105 : f.medium11;
            const qreal h = wrappedHeight(font, q(note.text), column.width());
            drawWrapped(painter, QRectF(column.left(), sy, column.width(), h), q(note.text), font,
                        tintColour(note.tint, entry.accent), Qt::AlignRight | Qt::AlignTop);
            sy += h;
        }
    }
    // The link is drawn last and outside the content rectangle, which rowLayout ends 14 before it.
    drawDetails(painter, rect, entry.accent);
}

// Takes the taller of the two column stacks, adds the 16 of top and bottom padding that rowLayout
// removes, floors the result at kRowMinimum and rounds up. For example, stacks of 50.3 and 40 give
// 66.3, which becomes 67 when the minimum is lower.
int cleanupRowHeight(const CleanupRowPresentation& row) {
    const qreal content = std::max(nameColumnHeight(row), sizeColumnHeight(row)) + 16;
    return static_cast<int>(std::ceil(std::max(kRowMinimum, content)));
}

// ---- Cache group row ----

struct GroupLayout {
    // Area of the selection mark. Hit tests and tooltips grow it by 6 horizontally and 10
    // vertically.
    QRectF selection;
    // Area of the application icon. languageGroupLayout leaves it unset.
    QRectF icon;
    // In cache and language group rows this area also covers the measurement and the chevron, so a
    // click on either of those counts as an expansion hit.
    QRectF expansion;  // the clickable label area
    // The right-aligned measurement text, placed just left of the chevron (or of the link, in
    // resource rows).
    QRectF measurement;
    // The expansion arrow's box. languageResourceLayout leaves it unset because resource rows do
    // not expand.
    QRectF chevron;
};

// Cache group rows run from left to right: a 20 × 24 mark 14 in, a 30 × 30 icon 13 after it, then
// the expansion area up to 13 before the details link. Inside that area, the chevron is at the far
// end and the 110-wide measurement sits 8 before the chevron. Example with a 600-wide row and a
// 40-wide link: expansion spans 90 to 533, the chevron 519 to 533 and the measurement 401 to 511.
GroupLayout cacheGroupLayout(const QRect& rect) {
    GroupLayout layout;
    const qreal centre = rect.top() + rect.height() / 2.0;
    const qreal left = rect.left() + 14;
    const QRectF details = detailsRect(rect);
    layout.selection = QRectF(left, centre - 12, 20, 24);
    layout.icon = QRectF(layout.selection.right() + 13, centre - 15, 30, 30);
    const qreal expansionRight = details.left() - 13;
    layout.expansion = QRectF(layout.icon.right() + 13, rect.top(), expansionRight - layout.icon.right() - 13, rect.height());
    layout.chevron = QRectF(expansionRight - 14, centre - 7, 14, 14);
    layout.measurement = QRectF(layout.chevron.left() - 8 - 110, centre - 9, 110, 18);
    return layout;
}

// The background is stronger when the group is selected (0.6 against 0.24). It stops 1 short of
// the bottom, which leaves a gap between rows.
void paintCacheGroup(QPainter& painter, const QRect& rect, const CleanupListEntry& entry,
                     const CleanupCacheGroupRow& row) {
    const FontSet& f = fonts();
    painter.fillRect(QRectF(rect).adjusted(0, 0, 0, -1), CorvaneTheme::surface(row.selected ? 0.6 : 0.24));
    const GroupLayout layout = cacheGroupLayout(rect);
    const QColor markColour = tintColour(row.markTint, entry.accent);
    // The save and restore confine the dimming to the mark: a group with nothing removable shows
    // its mark at 60 % opacity.
    painter.save();
    if (!row.hasRemovable) painter.setOpacity(0.6);
    drawSymbol(painter, row.markSymbol, layout.selection.center(), row.markPoints, markColour);
    painter.restore();
    // A group without an application path leaves the icon area empty. hitTest still counts that
    // area as an expansion hit.
    if (entry.cacheGroup->applicationPath) {
        ApplicationIcon::paint(painter, layout.icon, *entry.cacheGroup->applicationPath, CorvaneTheme::mint());
    }

    // The text lines end 10 before the measurement, so long names are cut before they reach the
    // measurement.
    const qreal textWidth = layout.measurement.left() - 10 - layout.expansion.left();
    // The same stack that heightFor measures for cache groups. heightFor decides the extra line
    // with isManualCacheGroup while this code uses row.manual, so both must agree for the stack to
    // fit the row's height.
    qreal columnHeight = lineHeight(f.name13) + 2 + lineHeight(f.regular105) + 2 + lineHeight(f.medium11);
    if (row.manual) columnHeight += 2 + lineHeight(f.regular11);
    qreal y = rect.top() + (rect.height() - columnHeight) / 2;
    const qreal x = layout.expansion.left();
    drawLine(painter, QRectF(x, y, textWidth, lineHeight(f.name13)), q(row.name), f.name13, CorvaneTheme::text());
    y += lineHeight(f.name13) + 2;
    drawLine(painter, QRectF(x, y, textWidth, lineHeight(f.regular105)), q(row.countText), f.regular105,
             CorvaneTheme::muted());
    y += lineHeight(f.regular105) + 2;
    drawBadge(painter, QPointF(x, y), row.badge, textWidth, entry.accent);
    y += lineHeight(f.medium11);
    if (row.manual) {
        y += 2;
        drawLine(painter, QRectF(x, y, textWidth, lineHeight(f.regular11)), q(L10n::tr("Selezione manuale")),
                 f.regular11, CorvaneTheme::muted());
    }
    // The measurement text is drawn in the size12 font, right-aligned against the chevron.
    drawLine(painter, layout.measurement, q(row.measurementText), f.size12, CorvaneTheme::text(),
             Qt::AlignRight | Qt::AlignVCenter);
    drawSymbol(painter, row.expanded ? "chevron.down" : "chevron.right", layout.chevron.center(), 10,
               CorvaneTheme::muted());
    drawDetails(painter, rect, entry.accent);
}

// ---- Language rows ----

GroupLayout languageGroupLayout(const QRect& rect) {
    // Language group rows have no icon and no details link. The mark sits 18 in, the expansion
    // area runs to 18 before the right edge, the chevron ends that area and the 120-wide
    // measurement sits 10 before the chevron.
    GroupLayout layout;
    const qreal centre = rect.top() + rect.height() / 2.0;
    layout.selection = QRectF(rect.left() + 18, centre - 11, 20, 22);
    layout.expansion = QRectF(layout.selection.right() + 11, rect.top(), rect.right() - 18 - layout.selection.right() - 11,
                              rect.height());
    layout.chevron = QRectF(layout.expansion.right() - 14, centre - 7, 14, 14);
    layout.measurement = QRectF(layout.chevron.left() - 10 - 120, centre - 9, 120, 18);
    return layout;
}

// A group that is not enabled shows its mark at 50 % opacity. The title takes the full row height
// and ends 10 before the measurement. A separator inset 18 on both sides closes the row. No link
// is drawn, which matches hitTest not testing for one here.
void paintLanguageGroup(QPainter& painter, const QRect& rect, const CleanupListEntry& entry,
                        const CleanupLanguageGroupRow& row) {
    const FontSet& f = fonts();
    const GroupLayout layout = languageGroupLayout(rect);
    painter.save();
    if (!row.enabled) painter.setOpacity(0.5);
    drawSymbol(painter, row.markSymbol, layout.selection.center(), 17, tintColour(row.markTint, entry.accent));
    painter.restore();
    drawLine(painter, QRectF(layout.expansion.left(), rect.top(), layout.measurement.left() - 10 - layout.expansion.left(),
                             rect.height()),
             q(row.title), f.semibold125, CorvaneTheme::text());
    drawLine(painter, layout.measurement, q(row.measurementText), f.size12, CorvaneTheme::text(),
             Qt::AlignRight | Qt::AlignVCenter);
    drawSymbol(painter, row.expanded ? "chevron.down" : "chevron.right", layout.chevron.center(), 10,
               CorvaneTheme::muted());
    painter.fillRect(QRectF(rect.left() + 18, rect.bottom() - 0.5, rect.width() - 36, 1), CorvaneTheme::white(0.035));
}

// Application rows nest under a language group, with the mark at 36 instead of 18. They add a 30 ×
// 30 icon and a details link, and the expansion area ends 11 before the link.
GroupLayout languageApplicationLayout(const QRect& rect) {
    GroupLayout layout;
    const qreal centre = rect.top() + rect.height() / 2.0;
    const QRectF details = detailsRect(rect);
    layout.selection = QRectF(rect.left() + 36, centre - 11, 19, 22);
    layout.icon = QRectF(layout.selection.right() + 11, centre - 15, 30, 30);
    layout.expansion = QRectF(layout.icon.right() + 11, rect.top(), details.left() - 11 - layout.icon.right() - 11,
                              rect.height());
    layout.chevron = QRectF(layout.expansion.right() - 14, centre - 7, 14, 14);
    layout.measurement = QRectF(layout.chevron.left() - 10 - 110, centre - 9, 110, 18);
    return layout;
}

// The application's id is passed as the icon path. The link is always drawn in mint, whatever the
// entry's accent.
void paintLanguageApplication(QPainter& painter, const QRect& rect, const CleanupListEntry& entry,
                              const CleanupLanguageApplicationRow& row) {
    const FontSet& f = fonts();
    painter.fillRect(QRectF(rect).adjusted(0, 0, 0, -1), CorvaneTheme::surface(0.24));
    const GroupLayout layout = languageApplicationLayout(rect);
    painter.save();
    if (!row.enabled) painter.setOpacity(0.6);
    drawSymbol(painter, row.markSymbol, layout.selection.center(), row.markPoints, tintColour(row.markTint, entry.accent));
    painter.restore();
    ApplicationIcon::paint(painter, layout.icon, entry.languageApplication->id, CorvaneTheme::mint());
    drawLine(painter,
             QRectF(layout.expansion.left(), rect.top(), layout.measurement.left() - 12 - layout.expansion.left(),
                    rect.height()),
             q(row.name), f.semibold125, CorvaneTheme::text());
    // The measurement of an application row is muted and rounded, unlike the text-coloured size12
    // measurement of the group row above it.
    drawLine(painter, layout.measurement, q(row.measurementText), f.semibold115Rounded, CorvaneTheme::muted(),
             Qt::AlignRight | Qt::AlignVCenter);
    drawSymbol(painter, row.expanded ? "chevron.down" : "chevron.right", layout.chevron.center(), 9,
               CorvaneTheme::muted());
    drawDetails(painter, rect, corvane::CorvaneTheme::mint);
}

// Resource rows are the deepest level, with the mark at 76 and a 20 × 20 icon. The 96-wide
// measurement ends 10 before the details link, and the name fills the space between the icon and
// the measurement. There is no chevron.
GroupLayout languageResourceLayout(const QRect& rect) {
    GroupLayout layout;
    const qreal centre = rect.top() + rect.height() / 2.0;
    const QRectF details = detailsRect(rect);
    layout.selection = QRectF(rect.left() + 76, centre - 10, 18, 20);
    layout.icon = QRectF(layout.selection.right() + 10, centre - 10, 20, 20);
    layout.measurement = QRectF(details.left() - 10 - 96, centre - 9, 96, 18);
    layout.expansion = QRectF(layout.icon.right() + 10, rect.top(), layout.measurement.left() - 10 - layout.icon.right() - 10,
                              rect.height());
    return layout;
}

// Each resource shows a fixed "doc.text" symbol in place of an application icon. Its mark dims to
// 60 % when the row is not enabled.
void paintLanguageResource(QPainter& painter, const QRect& rect, const CleanupListEntry& entry,
                           const CleanupLanguageResourceRow& row) {
    const FontSet& f = fonts();
    const GroupLayout layout = languageResourceLayout(rect);
    painter.save();
    if (!row.enabled) painter.setOpacity(0.6);
    drawSymbol(painter, row.markSymbol, layout.selection.center(), row.markPoints, tintColour(row.markTint, entry.accent));
    painter.restore();
    drawSymbol(painter, "doc.text", layout.icon.center(), 12, CorvaneTheme::mint(0.9));
    drawLine(painter, layout.expansion, q(row.name), f.semibold115, CorvaneTheme::text());
    drawLine(painter, layout.measurement, q(row.sizeText), f.semibold105Rounded, CorvaneTheme::muted(),
             Qt::AlignRight | Qt::AlignVCenter);
    drawDetails(painter, rect, corvane::CorvaneTheme::mint);
}

// ---- Estimate report ----

struct EstimateHeaderLayout {
    // The 42 × 42 rounded tile that holds the symbol.
    QRectF tile;
    // The title and body text, between the tile and the badge column.
    QRectF texts;
    // The right-aligned badge and its caption.
    QRectF badge;
};

// The fixed width of the header's right-hand column holding the badge and its caption.
constexpr qreal kBadgeColumn = 150;

// Everything sits 16 inside the header. The tile is at the top left, the badge column is the
// rightmost 150, and the texts sit 14 after the tile and 18 before the badge.
EstimateHeaderLayout estimateHeaderLayout(const QRect& rect) {
    EstimateHeaderLayout layout;
    const QRectF inner = QRectF(rect).adjusted(16, 16, -16, -16);
    layout.tile = QRectF(inner.left(), inner.top(), 42, 42);
    layout.badge = QRectF(inner.right() - kBadgeColumn, inner.top(), kBadgeColumn, inner.height());
    layout.texts = QRectF(layout.tile.right() + 14, inner.top(), layout.badge.left() - 18 - layout.tile.right() - 14,
                          inner.height());
    return layout;
}

// Only widths matter here, so the layout is taken from a dummy rectangle 1000 high at the real
// width. The text stack is the title, 5, the wrapped body and 3 more, with the 42-high tile as a
// floor, plus 32 for the insets. For example, a 17-high title and a 26-high body give 51 + 32 =
// 83.
int estimateHeaderHeight(const CleanupEstimateHeader& header, int width) {
    const FontSet& f = fonts();
    const EstimateHeaderLayout layout = estimateHeaderLayout(QRect(0, 0, width, 1000));
    const qreal texts = lineHeight(f.semibold135) + 5 + wrappedHeight(f.regular105, q(header.text), layout.texts.width()) +
                        3;  // line spacing
    return static_cast<int>(std::ceil(std::max<qreal>(42, texts) + 32));
}

void paintEstimateHeader(QPainter& painter, const QRect& rect, const CleanupEstimateHeader& header) {
    const FontSet& f = fonts();
    painter.fillRect(rect, CorvaneTheme::violet(0.055));
    const EstimateHeaderLayout layout = estimateHeaderLayout(rect);
    // A rounded tile of radius 11 behind the symbol, filled in a faint violet.
    painter.fillPath(painting::continuousRoundedRect(layout.tile, 11), CorvaneTheme::violet(0.12));
    drawSymbol(painter, "cpu.fill", layout.tile.center(), 19, CorvaneTheme::violet());
    qreal y = layout.texts.top();
    drawLine(painter, QRectF(layout.texts.left(), y, layout.texts.width(), lineHeight(f.semibold135)), q(header.title),
             f.semibold135, CorvaneTheme::text());
    y += lineHeight(f.semibold135) + 5;
    // The body wraps in whatever height is left below the title. estimateHeaderHeight measured the
    // same text at the same width.
    drawWrapped(painter, QRectF(layout.texts.left(), y, layout.texts.width(), layout.texts.bottom() - y), q(header.text),
                f.regular105, CorvaneTheme::muted());
    // The badge sits at the top of its column and its caption 3 below it, both right-aligned.
    drawLine(painter, QRectF(layout.badge.left(), layout.badge.top(), layout.badge.width(), lineHeight(f.semibold13Rounded)),
             q(header.badge), f.semibold13Rounded, CorvaneTheme::mint(), Qt::AlignRight | Qt::AlignVCenter);
    drawLine(painter,
             QRectF(layout.badge.left(), layout.badge.top() + lineHeight(f.semibold13Rounded) + 3, layout.badge.width(),
                    lineHeight(f.regular95)),
             q(header.badgeCaption), f.regular95, CorvaneTheme::muted(), Qt::AlignRight | Qt::AlignVCenter);
}

// Rectangles of one estimate row, shared by its painter, its hit test and its tooltip.
struct EstimateRowLayout {
    QRectF selection;
    QRectF icon;
    QRectF name;
    QRectF estimate;
};

// The mark is 22 × 28 at 14 in and the icon 30 × 30 after it. The 130-wide estimate column ends 13
// before the details link, and the name area ends 16 before that column.
EstimateRowLayout estimateRowLayout(const QRect& rect) {
    EstimateRowLayout layout;
    const qreal centre = rect.top() + rect.height() / 2.0;
    const QRectF details = detailsRect(rect);
    layout.selection = QRectF(rect.left() + 14, centre - 14, 22, 28);
    layout.icon = QRectF(layout.selection.right() + 13, centre - 15, 30, 30);
    layout.estimate = QRectF(details.left() - 13 - 130, rect.top(), 130, rect.height());
    layout.name = QRectF(layout.icon.right() + 13, rect.top(), layout.estimate.left() - 16 - layout.icon.right() - 13,
                         rect.height());
    return layout;
}

// Estimate rows use violet in place of the entry's accent, for the mark, the badge and the link. A
// mark whose selection is disabled is shown at 75 %.
void paintEstimateRow(QPainter& painter, const QRect& rect, const CleanupEstimateRow& row) {
    const FontSet& f = fonts();
    painter.fillRect(rect, CorvaneTheme::deep(0.35));
    painter.fillRect(QRectF(rect.left() + 56, rect.bottom() - 0.5, rect.width() - 56, 1), CorvaneTheme::white(0.045));
    const EstimateRowLayout layout = estimateRowLayout(rect);
    painter.save();
    if (!row.selectionEnabled) painter.setOpacity(0.75);
    drawSymbol(painter, row.markSymbol, layout.selection.center(), row.markPoints,
               tintColour(row.markTint, corvane::CorvaneTheme::violet));
    painter.restore();
    ApplicationIcon::paint(painter, layout.icon, row.iconPath, CorvaneTheme::mint());

    // The name, then the badge 2 below, then an optional amber note 2 below that. The stack is
    // centred in the row, whose height heightFor fixes at 58.
    qreal height = lineHeight(f.semibold125) + 2 + lineHeight(f.medium11);
    if (row.note) height += 2 + lineHeight(f.medium9);
    qreal y = rect.top() + (rect.height() - height) / 2;
    drawLine(painter, QRectF(layout.name.left(), y, layout.name.width(), lineHeight(f.semibold125)), q(row.name),
             f.semibold125, CorvaneTheme::text());
    y += lineHeight(f.semibold125) + 2;
    drawBadge(painter, QPointF(layout.name.left(), y), row.badge, layout.name.width(), corvane::CorvaneTheme::violet);
    y += lineHeight(f.medium11);
    if (row.note) {
        y += 2;
        drawLine(painter, QRectF(layout.name.left(), y, layout.name.width(), lineHeight(f.medium9)), q(*row.note), f.medium9,
                 CorvaneTheme::amber());
    }

    // The estimate column stacks the size and its caption with a 2-point gap and centres them on
    // their own.
    const qreal estimateHeight = lineHeight(f.semibold115Rounded) + 2 + lineHeight(f.regular9);
    qreal ey = rect.top() + (rect.height() - estimateHeight) / 2;
    drawLine(painter, QRectF(layout.estimate.left(), ey, layout.estimate.width(), lineHeight(f.semibold115Rounded)),
             q(row.sizeText), f.semibold115Rounded, CorvaneTheme::text(), Qt::AlignRight | Qt::AlignVCenter);
    ey += lineHeight(f.semibold115Rounded) + 2;
    drawLine(painter, QRectF(layout.estimate.left(), ey, layout.estimate.width(), lineHeight(f.regular9)),
             q(row.sizeCaption), f.regular9, CorvaneTheme::muted(), Qt::AlignRight | Qt::AlignVCenter);
    drawDetails(painter, rect, corvane::CorvaneTheme::violet);
}

// ---- Captions and buttons ----

const QFont& captionFont(const CleanupListEntry& entry) {
    // Log-count captions use 12 points semibold and other captions 11 regular. heightFor and paint
    // both pick the font here, so a caption's wrapped height matches its drawing.
    return entry.kind == CleanupListKind::logCount ? fonts().semibold12 : fonts().regular11;
}

// Log-count captions are mint and other captions muted.
QColor captionColour(const CleanupListEntry& entry) {
    return entry.kind == CleanupListKind::logCount ? CorvaneTheme::mint() : CorvaneTheme::muted();
}

}  // namespace

// ---- CleanupListModel ----

CleanupListModel::CleanupListModel(const CleanupListContext& context, QObject* parent)
    : QAbstractListModel(parent), context_(context) {}

// A full reset. The view's modelReset handler then drops every hover and selection-fade row.
void CleanupListModel::setEntries(std::vector<CleanupListEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

// Keeps the longest prefix of entries that sameAs reports unchanged, removes the old tail after it
// and inserts the new tail. For example, old [A, B, C] and new [A, B, D, E] give common 2: row 2
// is removed, then rows 2 and 3 are inserted. A change in an early entry therefore resends every
// row after it.
void CleanupListModel::updateEntries(std::vector<CleanupListEntry> entries) {
    std::size_t common = 0;
    while (common < entries_.size() && common < entries.size() && entries_[common].sameAs(entries[common])) ++common;
    // Identical lists emit no signals, so hover and selection fades continue untouched.
    if (common == entries_.size() && common == entries.size()) return;
    // The old tail is removed first, so entries_ holds exactly the common prefix before the
    // insertion begins.
    if (common < entries_.size()) {
        beginRemoveRows({}, static_cast<int>(common), static_cast<int>(entries_.size()) - 1);
        entries_.resize(common);
        endRemoveRows();
    }
    if (common < entries.size()) {
        beginInsertRows({}, static_cast<int>(common), static_cast<int>(entries.size()) - 1);
        // The new entries are moved out of the argument. Entries in the kept prefix are the old
        // objects, so they keep their cachedHeight.
        for (std::size_t index = common; index < entries.size(); ++index) entries_.push_back(std::move(entries[index]));
        endInsertRows();
    }
}

// Compares every field that affects what a row shows or does. cachedHeight is not compared, so an
// entry that matches keeps the height it already measured.
bool CleanupListEntry::sameAs(const CleanupListEntry& other) const {
    return kind == other.kind && item == other.item && cacheGroup == other.cacheGroup &&
           languageGroup == other.languageGroup && languageApplication == other.languageApplication &&
           accent == other.accent && showsCategory == other.showsCategory &&
           showsApplicationName == other.showsApplicationName && indent == other.indent && toggle == other.toggle &&
           neverSelected == other.neverSelected && text == other.text && hint == other.hint &&
           nextLimit == other.nextLimit && paddingTop == other.paddingTop && paddingBottom == other.paddingBottom;
}

int CleanupListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// KindRole is answered before any presentation is built. The other roles rebuild the presentation
// on every call from the current selection and expansion state. The display role and the
// accessible text always return the same string.
QVariant CleanupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CleanupListEntry& e = entries_[static_cast<std::size_t>(index.row())];
    if (role == KindRole) return static_cast<int>(e.kind);
    const auto& selection = context_.selectedIDs();
    switch (e.kind) {
        case CleanupListKind::cleanupRow: {
            const CleanupRowPresentation row = rowPresentation(e, context_);
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(row.rowName);
            if (role == Qt::AccessibleDescriptionRole) return q(row.accessibleValue);
            break;
        }
        case CleanupListKind::showMore:
        case CleanupListKind::caption:
        case CleanupListKind::logCount:
        case CleanupListKind::readOnlyToggle:
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(e.text);
            if (role == Qt::AccessibleDescriptionRole) return q(e.hint);
            break;
        case CleanupListKind::cacheGroup: {
            const auto row = CleanupPresenter::cacheGroupRow(
                *e.cacheGroup, selection, context_.screenState().expandedCacheAppIDs.contains(e.cacheGroup->id));
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(row.expandAccessibleLabel);
            if (role == Qt::AccessibleDescriptionRole) return q(row.expandAccessibleValue);
            break;
        }
        case CleanupListKind::languageGroup: {
            const auto row = CleanupPresenter::languageGroupRow(
                *e.languageGroup, selection, context_.screenState().expandedLanguageIDs.contains(e.languageGroup->id));
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(row.expandAccessibleLabel);
            if (role == Qt::AccessibleDescriptionRole) return q(row.expandAccessibleValue);
            break;
        }
        case CleanupListKind::languageApplication: {
            const auto row = CleanupPresenter::languageApplicationRow(
                *e.languageApplication, selection,
                context_.screenState().expandedLanguageAppIDs.contains(e.languageApplication->id));
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(row.expandAccessibleLabel);
            if (role == Qt::AccessibleDescriptionRole) return q(row.expandAccessibleValue);
            break;
        }
        case CleanupListKind::languageResource:
            // A resource's text is the last component of its item's path.
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(PathUtilities::lastPathComponent(e.item->path));
            break;
        case CleanupListKind::estimateHeader:
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
                // The header's text depends on whether the context currently has a helper, so the
                // estimate title can change without a change in the entries.
                return q(CleanupPresenter::estimateHeader(context_.hasCurrentHelper()).title);
            }
            break;
        case CleanupListKind::estimateRow: {
            const auto row =
                CleanupPresenter::estimateRow(*e.item, selection.contains(e.item->id()), context_.hasCurrentHelper());
            if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return q(row.accessibleLabel);
            if (role == Qt::AccessibleDescriptionRole) return q(row.accessibleValue);
            // Only estimate rows answer the accessible identifier role.
            if (role == AccessibleIdentifierRole) return q(row.accessibleIdentifier);
            break;
        }
    }
    return {};
}

// ---- CleanupListDelegate ----

CleanupListDelegate::CleanupListDelegate(const CleanupListContext& context, QListView* view)
    : QStyledItemDelegate(view), context_(context), view_(view) {}

// The cleanup row height is measured once and stored in the entry's cachedHeight; a negative value
// means not yet measured. It is measured with selected set to false and without the viewport
// width, so neither a selection change nor a resize changes a cleanup row's height.
int CleanupListDelegate::heightFor(const CleanupListEntry& entry, int width) const {
    switch (entry.kind) {
        case CleanupListKind::cleanupRow:
            if (entry.cachedHeight < 0) {
                entry.cachedHeight = cleanupRowHeight(CleanupPresenter::row(*entry.item, false, entry.accent,
                                                                            entry.showsCategory,
                                                                            entry.showsApplicationName));
            }
            return entry.cachedHeight;
        case CleanupListKind::showMore:
            // One semibold line plus 24, which is the 12 above and below that paint leaves for the
            // text.
            return static_cast<int>(std::ceil(lineHeight(fonts().semibold115) + 24));
        case CleanupListKind::caption:
        case CleanupListKind::logCount:
            // Wrapped at the width less 36, matching the 18 insets on both sides that paint uses,
            // plus the entry's own top and bottom padding.
            return static_cast<int>(std::ceil(wrappedHeight(captionFont(entry), q(entry.text), width - 36) +
                                              entry.paddingTop + entry.paddingBottom));
        case CleanupListKind::readOnlyToggle:
            // One line plus 36, which is the 18 inset above and below in paint.
            return static_cast<int>(std::ceil(lineHeight(fonts().semibold11) + 36));
        case CleanupListKind::cacheGroup: {
            // The same stack that paintCacheGroup centres, with 16 of padding, and at least 78.
            qreal column = lineHeight(fonts().name13) + 2 + lineHeight(fonts().regular105) + 2 + lineHeight(fonts().medium11);
            if (CleanupPresenter::isManualCacheGroup(*entry.cacheGroup)) column += 2 + lineHeight(fonts().regular11);
            return static_cast<int>(std::ceil(std::max<qreal>(78, column + 16)));
        }
        // Language and estimate rows have fixed heights that their layouts are built around.
        case CleanupListKind::languageGroup: return 46;
        case CleanupListKind::languageApplication: return 50;
        case CleanupListKind::languageResource: return 44;
        case CleanupListKind::estimateHeader:
            // The only height besides captions that depends on the width, because the header's
            // body text wraps.
            return estimateHeaderHeight(CleanupPresenter::estimateHeader(context_.hasCurrentHelper()), width);
        case CleanupListKind::estimateRow: return 58;
    }
    // Reached only for a kind outside the enumerators.
    return 40;
}

// Rows are always as wide as the viewport, but never narrower than 200, whatever the style option
// says. The cast assumes the delegate serves only a CleanupListModel.
QSize CleanupListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const CleanupListModel*>(index.model());
    const int width = std::max(view_->viewport()->width(), 200);
    return {width, heightFor(model->entry(index.row()), width)};
}

// The row rectangle is widened to the viewport's width, as in heightFor and rowRect. The hover
// level comes from the view's easing when the view is a CleanupListView; otherwise it is the
// style's mouse-over state as 0 or 1.
void CleanupListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const CleanupListModel*>(index.model());
    const CleanupListEntry& entry = model->entry(index.row());
    const QRect rect(option.rect.left(), option.rect.top(), view_->viewport()->width(), option.rect.height());
    auto* list = qobject_cast<const CleanupListView*>(view_);
    const qreal hovered = list ? list->hoverLevel(index.row()) : ((option.state & QStyle::State_MouseOver) ? 1.0 : 0.0);
    const auto& selection = context_.selectedIDs();
    const auto& state = context_.screenState();

    // The save and restore keep the render hints and any opacity or font changes inside one row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    switch (entry.kind) {
        case CleanupListKind::cleanupRow:
        {
            const CleanupRowPresentation row = rowPresentation(entry, context_);
            // The eased selection level; with no CleanupListView behind it the row's plain state
            // is used.
            const qreal selected = list ? list->selectionLevel(index.row(), row.selected) : (row.selected ? 1.0 : 0.0);
            paintCleanupRow(*painter, rect, entry, row, hovered, selected);
        }
            break;
        case CleanupListKind::showMore:
            drawLine(*painter, QRectF(rect).adjusted(18, 12, -18, -12), q(entry.text), fonts().semibold115,
                     CorvaneTheme::color(entry.accent, 0.92 + 0.08 * hovered), Qt::AlignCenter);
            break;
        case CleanupListKind::caption:
        case CleanupListKind::logCount:
            drawWrapped(*painter, QRectF(rect).adjusted(18, entry.paddingTop, -18, -entry.paddingBottom), q(entry.text),
                        captionFont(entry), captionColour(entry));
            break;
        case CleanupListKind::readOnlyToggle: {
            const QRectF inner = QRectF(rect).adjusted(18, 18, -18, -18);
            drawLine(*painter, inner.adjusted(0, 0, -20, 0), q(entry.text), fonts().semibold11, CorvaneTheme::muted());
            // The chevron points down while read-only logs are shown.
            drawSymbol(*painter, state.showsReadOnlyLogs ? "chevron.down" : "chevron.right",
                       QPointF(inner.right() - 6, inner.center().y()), 10, CorvaneTheme::muted());
            break;
        }
        case CleanupListKind::cacheGroup:
            paintCacheGroup(*painter, rect, entry,
                            CleanupPresenter::cacheGroupRow(*entry.cacheGroup, selection,
                                                            state.expandedCacheAppIDs.contains(entry.cacheGroup->id)));
            break;
        case CleanupListKind::languageGroup:
            paintLanguageGroup(*painter, rect, entry,
                               CleanupPresenter::languageGroupRow(*entry.languageGroup, selection,
                                                                  state.expandedLanguageIDs.contains(entry.languageGroup->id)));
            break;
        case CleanupListKind::languageApplication:
            paintLanguageApplication(
                *painter, rect, entry,
                CleanupPresenter::languageApplicationRow(
                    *entry.languageApplication, selection,
                    state.expandedLanguageAppIDs.contains(entry.languageApplication->id)));
            break;
        case CleanupListKind::languageResource:
            paintLanguageResource(*painter, rect, entry,
                                  CleanupPresenter::languageResourceRow(*entry.item, selection.contains(entry.item->id())));
            break;
        case CleanupListKind::estimateHeader:
            paintEstimateHeader(*painter, rect, CleanupPresenter::estimateHeader(context_.hasCurrentHelper()));
            break;
        case CleanupListKind::estimateRow:
            paintEstimateRow(*painter, rect,
                             CleanupPresenter::estimateRow(*entry.item, selection.contains(entry.item->id()),
                                                           context_.hasCurrentHelper()));
            break;
    }
    painter->restore();
}

// Points outside the row never hit. For a cleanup row, the link is tested first, then the indent
// strip on the left is excluded. Anywhere else counts as a row hit, but only when the item is
// removable and the entry has a toggle.
CleanupHit CleanupListDelegate::hitTest(const CleanupListEntry& entry, const QRect& rect, const QPoint& point) const {
    if (!rect.contains(point)) return CleanupHit::none;
    switch (entry.kind) {
        case CleanupListKind::cleanupRow:
            if (hitsDetails(rect, point)) return CleanupHit::details;
            if (point.x() < rect.left() + entry.indent) return CleanupHit::none;
            return entry.item->isRemovable && entry.toggle != CleanupRowToggle::none ? CleanupHit::row : CleanupHit::none;
        case CleanupListKind::showMore: return CleanupHit::showMore;
        case CleanupListKind::readOnlyToggle: return CleanupHit::readOnlyToggle;
        case CleanupListKind::caption:
        case CleanupListKind::logCount:
        case CleanupListKind::estimateHeader: return CleanupHit::none;
        case CleanupListKind::cacheGroup: {
            if (hitsDetails(rect, point)) return CleanupHit::details;
            const GroupLayout layout = cacheGroupLayout(rect);
            // A click near the mark selects the group only when the group has removable ids;
            // otherwise it does nothing and does not fall through to expansion.
            if (layout.selection.adjusted(-6, -10, 6, 10).contains(point)) {
                return entry.cacheGroup->removableIDs.empty() ? CleanupHit::none : CleanupHit::selection;
            }
            // The icon expands the group as well as the label area.
            if (layout.expansion.contains(point) || layout.icon.contains(point)) return CleanupHit::expansion;
            return CleanupHit::none;
        }
        case CleanupListKind::languageGroup: {
            const GroupLayout layout = languageGroupLayout(rect);
            if (layout.selection.adjusted(-6, -10, 6, 10).contains(point)) {
                return entry.languageGroup->removableIDs.empty() ? CleanupHit::none : CleanupHit::selection;
            }
            // Language groups have no link and no icon, so only the mark and the label area
            // respond.
            if (layout.expansion.contains(point)) return CleanupHit::expansion;
            return CleanupHit::none;
        }
        case CleanupListKind::languageApplication: {
            if (hitsDetails(rect, point)) return CleanupHit::details;
            const GroupLayout layout = languageApplicationLayout(rect);
            if (layout.selection.adjusted(-6, -10, 6, 10).contains(point)) {
                return entry.languageApplication->removableItems.empty() ? CleanupHit::none : CleanupHit::selection;
            }
            if (layout.expansion.contains(point)) return CleanupHit::expansion;
            return CleanupHit::none;
        }
        case CleanupListKind::languageResource:
            if (hitsDetails(rect, point)) return CleanupHit::details;
            // Anywhere in a resource row outside the link toggles the row, provided the item is
            // removable.
            return entry.item->isRemovable ? CleanupHit::row : CleanupHit::none;
        case CleanupListKind::estimateRow: {
            if (hitsDetails(rect, point)) return CleanupHit::details;
            const EstimateRowLayout layout = estimateRowLayout(rect);
            // An estimate row's mark responds only when the item is removable and the context has
            // a current helper. The rest of the row responds only through its link.
            const bool enabled = entry.item->isRemovable && context_.hasCurrentHelper();
            if (enabled && layout.selection.adjusted(-6, -10, 6, 10).contains(point)) return CleanupHit::selection;
            return CleanupHit::none;
        }
    }
    return CleanupHit::none;
}

// Only tooltip events on valid indexes are handled here; everything else goes to the base class.
// The rectangle is widened as in paint so the layouts match the drawn rows.
bool CleanupListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const auto* model = static_cast<const CleanupListModel*>(index.model());
    const CleanupListEntry& entry = model->entry(index.row());
    const QRect rect(option.rect.left(), option.rect.top(), view_->viewport()->width(), option.rect.height());
    const QPoint point = event->pos();
    const auto& selection = context_.selectedIDs();
    QString tip;
    switch (entry.kind) {
        case CleanupListKind::cleanupRow: {
            const RowLayout layout = rowLayout(rect, entry.indent);
            if (layout.sizeColumn.contains(point)) tip = q(rowPresentation(entry, context_).sizeTooltip);
            // This runs after the size-column check, so over the link the link's tooltip replaces
            // the size tooltip.
            if (hitsDetails(rect, point)) tip = q(L10n::format("Dettagli di {0}", CleanupPresenter::rowName(*entry.item)));
            break;
        }
        case CleanupListKind::languageApplication: {
            const GroupLayout layout = languageApplicationLayout(rect);
            if (layout.selection.adjusted(-6, -10, 6, 10).contains(point)) {
                // The help text is taken from a presentation built with expansion (or selection)
                // false; only its help string is used.
                tip = q(CleanupPresenter::languageApplicationRow(*entry.languageApplication, selection, false).help);
            }
            break;
        }
        case CleanupListKind::languageResource: {
            const GroupLayout layout = languageResourceLayout(rect);
            if (layout.selection.adjusted(-6, -10, 6, 10).contains(point)) {
                tip = q(CleanupPresenter::languageResourceRow(*entry.item, false).help);
            }
            break;
        }
        case CleanupListKind::estimateRow: {
            const EstimateRowLayout layout = estimateRowLayout(rect);
            if (layout.selection.adjusted(-6, -10, 6, 10).contains(point)) {
                tip = q(CleanupPresenter::estimateRow(*entry.item, false, context_.hasCurrentHelper()).help);
            }
            break;
        }
        case CleanupListKind::showMore: tip = q(entry.hint); break;
        default: break;
    }
    // An empty tip hides any visible tooltip and still reports the event handled, so the base
    // class never shows the display text as a tooltip.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    showPlainToolTip(event->globalPos(), tip, view);
    return true;
}

// ---- CleanupListView ----

CleanupListView::CleanupListView(const CleanupListContext& context, QWidget* parent)
    : QListView(parent),
      context_(context),
      model_(new CleanupListModel(context, this)),
      delegate_(new CleanupListDelegate(context, this)) {
    // Three eased levels share the same duration and out-cubic curve: the row being entered, the
    // row being left, and the selection fade, which starts at 1.
    entering_.level = new EasedLevel(140, QEasingCurve::OutCubic, 0.0, this);
    leaving_.level = new EasedLevel(140, QEasingCurve::OutCubic, 0.0, this);
    selectionFade_ = new EasedLevel(140, QEasingCurve::OutCubic, 1.0, this);
    for (EasedLevel* level : {entering_.level, leaving_.level, selectionFade_}) {
        // Every step of any of the three repaints the viewport, which is how the delegate's hover
        // and selection levels become visible.
        connect(level, &EasedLevel::changed, viewport(), [this] { viewport()->update(); });
    }
    connect(selectionFade_, &EasedLevel::changed, this, [this](qreal value) {
        // Once the fade reaches 1 the snapshot is dropped, so selectionLevel goes back to plain 0
        // and 1.
        if (value >= 1) selectionBefore_.clear();
    });
    // Row numbers mean other entries after any structural change: nothing carries over.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { forgetRows(0); });
    // Insertions and removals invalidate row numbers from `first` onwards; rows before it keep
    // their hover and fade state.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first) { forgetRows(first); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first) { forgetRows(first); });
    // The model and delegate are installed before the view settings below.
    setModel(model_);
    setItemDelegate(delegate_);
    ApplicationIconCache::repaintOnLoad(this);  // icons are decoded in the background
    // Selection lives in the context, not in the view, and clicks are turned into entryActivated
    // signals.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Row heights differ by kind and content, so every row is asked for its own size hint.
    setUniformItemSizes(false);
    // Adjust lays the items out again when the view is resized, together with the delayed layout
    // scheduled in resizeEvent.
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    // Tracking lets mouseMoveEvent update the hover row and the cursor without a pressed button.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Hover attributes give the delegate the mouse-over state and the viewport the Leave event
    // that clears the hover.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // A wheel or arrow step moves 24 pixels, because scrolling is per pixel and rows are not
    // uniform.
    verticalScrollBar()->setSingleStep(24);
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; border: none; outline: none; }"
        "QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.16); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.26); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

// visualRect widened to the viewport's width: the same rectangle the delegate paints in and tests
// against.
QRect CleanupListView::rowRect(int row) const {
    const QRect rect = visualRect(model_->index(row));
    return QRect(rect.left(), rect.top(), viewport()->width(), rect.height());
}

// Scans the row on a 3-pixel grid, row by row from the top left, and returns the first point whose
// hit is `target`. It returns a default QPoint when no point of the row produces it.
QPoint CleanupListView::pointFor(int row, CleanupHit target) const {
    const QRect rect = rowRect(row);
    const CleanupListEntry& entry = model_->entry(row);
    for (int y = rect.top() + 2; y < rect.bottom(); y += 3) {
        for (int x = rect.left() + 1; x < rect.right(); x += 3) {
            if (delegate_->hitTest(entry, rect, QPoint(x, y)) == target) return {x, y};
        }
    }
    return {};
}

void CleanupListView::activate(int row, CleanupHit target) {
    // Out-of-range rows and empty hits emit nothing.
    if (row < 0 || row >= model_->rowCount() || target == CleanupHit::none) return;
    emit entryActivated(row, target);
}

// The press is accepted without calling the base class, so no current index or selection moves.
// Actions happen only on release.
void CleanupListView::mousePressEvent(QMouseEvent* event) {
    // The rows are buttons, not selectable items: keep the press from moving a current index.
    event->accept();
}

// Only the two rows tracked by the entering and leaving levels have any hover; every other row,
// and -1, is 0.
qreal CleanupListView::hoverLevel(int row) const {
    if (row < 0) return 0;
    if (row == entering_.row) return entering_.level->value();
    if (row == leaving_.row) return leaving_.level->value();
    return 0;
}

// Example: hover moves from row 3 to row 5. After the swap, leaving is row 3 at its current level
// and eases to 0, while the other tracker takes row 5, starts from 0 and eases to 1. If the
// pointer goes back to 3 while it still fades, the swap makes it entering again with its level
// untouched, and it eases back up. With row -1 nothing eases up.
void CleanupListView::hoverRow(int row) {
    if (row == entering_.row) return;
    // The row being left keeps easing out from where it stands; a row re-entered while it
    // still eases out continues from its level.
    std::swap(entering_, leaving_);
    if (entering_.row != row) {
        entering_.row = row;
        entering_.level->setTarget(0, false);
    }
    leaving_.level->setTarget(0);
    if (row >= 0) entering_.level->setTarget(1);
}

bool CleanupListView::viewportEvent(QEvent* event) {
    // Leaving the viewport clears the hover so no row stays lit.
    if (event->type() == QEvent::Leave) hoverRow(-1);
    return QListView::viewportEvent(event);
}

// Records, for each visible cleanup row that can be selected, whether it is selected now. It has
// to be called before the context's selection changes, since this is the "before" state. Rows
// outside the viewport are not recorded and switch at once.
void CleanupListView::beginSelectionTransition() {
    selectionBefore_.clear();
    const QRect visible = viewport()->rect();
    const QModelIndex first = indexAt(visible.topLeft());
    if (!first.isValid()) return;
    const auto& selected = context_.selectedIDs();
    for (int row = first.row(); row < model_->rowCount(); ++row) {
        // Rows come in order, so the first row starting below the viewport ends the scan.
        if (rowRect(row).top() > visible.bottom()) break;
        const CleanupListEntry& entry = model_->entry(row);
        if (entry.kind != CleanupListKind::cleanupRow || entry.neverSelected || !entry.item) continue;
        selectionBefore_.emplace(row, selected.contains(entry.item->id()));
    }
    // Restarts the fade from 0 toward 1. When it is not running afterwards, the snapshot is
    // dropped and rows switch at once.
    selectionFade_->setTarget(0, false);
    selectionFade_->setTarget(1);
    if (!selectionFade_->isRunning()) selectionBefore_.clear();  // motion reduced: no transition
}

// Rows without a snapshot, or whose state has not changed, report plain 0 or 1. Changed rows
// follow the fade. For example, at progress 0.3 a newly selected row is 0.3 and a newly deselected
// row is 0.7.
qreal CleanupListView::selectionLevel(int row, bool selectedNow) const {
    const auto before = selectionBefore_.find(row);
    if (before == selectionBefore_.end() || before->second == selectedNow) return selectedNow ? 1.0 : 0.0;
    const qreal progress = selectionFade_->value();
    return selectedNow ? progress : 1 - progress;
}

// Drops both hover trackers at or after `first`, setting their levels to 0, and erases the
// snapshot entries from `first` on. This keeps old levels from appearing on the entries that now
// hold those row numbers.
void CleanupListView::forgetRows(int first) {
    for (Hover* hover : {&entering_, &leaving_}) {
        if (hover->row < first) continue;
        hover->row = -1;
        hover->level->setTarget(0, false);
    }
    std::erase_if(selectionBefore_, [first](const auto& entry) { return entry.first >= first; });
}

// Updates the hover row first, then shows a pointing hand only where hitTest finds an action, so
// the cursor changes exactly over clickable parts.
void CleanupListView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    hoverRow(index.isValid() ? index.row() : -1);
    CleanupHit hit = CleanupHit::none;
    if (index.isValid()) hit = delegate_->hitTest(model_->entry(index.row()), rowRect(index.row()), event->position().toPoint());
    viewport()->setCursor(hit == CleanupHit::none ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// Only a left-button release over a row acts, and the point is tested against the row's full-width
// rectangle, as hover does.
void CleanupListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    const CleanupHit hit = delegate_->hitTest(model_->entry(index.row()), rowRect(index.row()), point);
    activate(index.row(), hit);
}

// Space or Return on the current row activates it by kind, without a pointer position. Captions
// and the estimate header map to no hit, which activate ignores, and the key is still not passed
// on.
void CleanupListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && currentIndex().isValid()) {
        const CleanupListEntry& entry = model_->entry(currentIndex().row());
        CleanupHit hit = CleanupHit::none;
        switch (entry.kind) {
            case CleanupListKind::cleanupRow:
            case CleanupListKind::languageResource: hit = CleanupHit::row; break;
            case CleanupListKind::showMore: hit = CleanupHit::showMore; break;
            case CleanupListKind::readOnlyToggle: hit = CleanupHit::readOnlyToggle; break;
            case CleanupListKind::cacheGroup:
            case CleanupListKind::languageGroup:
            case CleanupListKind::languageApplication:
            case CleanupListKind::estimateRow: hit = CleanupHit::selection; break;
            default: break;
        }
        activate(currentIndex().row(), hit);
        return;
    }
    QListView::keyPressEvent(event);
}

// A new width changes wrapped caption and header heights, so the items are laid out again to ask
// for new size hints.
void CleanupListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Wrapped captions change height with the width.
    scheduleDelayedItemsLayout();
}

}  // namespace corvane::ui
