// Painting and click targets of the integrity screen's lists. Every kind has one layout in
// paintEntry and one in hitTest, side by side, so what is drawn is what takes the click.
#include "Corvane/UI/Protection/ProtectionList.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

QColor listColour(ProtectionTint tint, qreal opacity = 1) { return CorvaneTheme::color(tintColour(tint), opacity); }

void listLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& pen,
              Qt::TextElideMode elide = Qt::ElideRight, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    // QFontMetricsF::elidedText gets the rect's width clamped at zero, so a rect whose width works
    // out negative elides as if it had no room. The text is forced onto a single line.
    painter.setFont(font);
    painter.setPen(pen);
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text, elide, std::max<qreal>(rect.width(), 0)));
}

// At most `lines` lines, the last one cut with an ellipsis.
void listLines(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& pen, int lines) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(pen);
    QString rest = text;
    qreal y = rect.top();
    // Stops after `lines` lines or as soon as no text is left, whichever comes first. Empty text
    // therefore draws nothing.
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        QString shown = rest;
        // On the last allowed line, or when the whole remainder fits, the rest is elided at the
        // right and the loop ends.
        if (line == lines - 1 || metrics.horizontalAdvance(rest) <= rect.width()) {
            shown = metrics.elidedText(rest, Qt::ElideRight, rect.width());
            rest.clear();
        } else {
            // The longest run of words that fits.
            int cut = static_cast<int>(rest.size());
            // Steps back to the previous space until the prefix fits. If there is no space before
            // the cut (or only one at index 0), it drops one character at a time. Example: rest
            // "alpha beta gamma" with room for "alpha beta": cut 16 → last space before 15 is at
            // 10 → "alpha beta" fits, so this line shows "alpha beta" and the next starts at
            // "gamma".
            while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > rect.width()) {
                const int space = static_cast<int>(rest.lastIndexOf(QLatin1Char(' '), cut - 1));
                cut = space > 0 ? space : cut - 1;
            }
            // At least one character is taken per line. Without this, a width too narrow for even
            // one character would take nothing, and the same line would repeat.
            if (cut <= 0) cut = 1;
            shown = rest.left(cut);
            // trimmed() drops the space the cut landed on, so the next line doesn't start with a
            // blank.
            rest = rest.mid(cut).trimmed();
        }
        // Each line is one font-height tall and is stacked from rect.top().
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.height();
    }
}

void listSymbol(QPainter& painter, const QString& name, const QPointF& centre, qreal points, const QColor& pen) {
    // Symbols are drawn in a square of Symbols::glyphSize(points), centred on `centre`.
    const qreal side = Symbols::glyphSize(points);
    Symbols::paint(painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), pen);
}

// A card's shape: a rounded rectangle whose top or bottom corners may stay square.
QPainterPath listCardPath(const QRectF& rect, qreal radius, bool roundTop, bool roundBottom) {
    // With both flags true this is just the rounded rectangle. Each false flag unites a plain rect
    // over that half, which covers those two rounded corners with square ones.
    QPainterPath path = painting::continuousRoundedRect(rect, radius);
    QPainterPath square;
    if (!roundTop) square.addRect(QRectF(rect.left(), rect.top(), rect.width(), rect.height() / 2));
    if (!roundBottom) square.addRect(QRectF(rect.left(), rect.center().y(), rect.width(), rect.height() / 2));
    // When both corners stay round there is nothing to unite, so the rounded path is returned
    // unchanged.
    return square.isEmpty() ? path : path.united(square);
}

// A capsule badge with its text, starting at `left`; returns its width.
qreal listBadge(QPainter& painter, qreal left, qreal centreY, const QString& text, const QFont& font, const QColor& pen,
                qreal padding, qreal height) {
    // Example: text 30 wide with padding 7 gives a badge 44 wide. Callers add the returned width
    // to move past it.
    const qreal width = QFontMetricsF(font).horizontalAdvance(text) + 2 * padding;
    const QRectF box(left, centreY - height / 2, width, height);
    // The capsule is filled with the pen colour at 12% opacity, and the text is drawn in the full
    // colour over it.
    painter.fillPath(painting::capsule(box), CorvaneTheme::withOpacity(pen, 0.12));
    listLine(painter, box, text, font, pen, Qt::ElideNone, Qt::AlignCenter);
    return width;
}

void listIcon(QPainter& painter, const QRectF& box, const ProtectionListEntry& entry, const QColor& tileTint,
              qreal symbolPoints, qreal tileRadius, qreal tileOpacity) {
    // An application icon at iconPath takes the whole box, and no symbol is drawn in that case.
    if (!entry.iconPath.empty()) {
        ApplicationIcon::paint(painter, box, entry.iconPath, tileTint);
        return;
    }
    // A tileOpacity of 0 leaves no tile, only the bare symbol. The permission row relies on this.
    if (tileOpacity > 0) painter.fillPath(painting::continuousRoundedRect(box, tileRadius), CorvaneTheme::withOpacity(tileTint, tileOpacity));
    listSymbol(painter, entry.symbol, box.center(), symbolPoints, tileTint);
}

void listSeparator(QPainter& painter, const QRect& rect, qreal indent, qreal opacity) {
    // A one-pixel line on the row's last pixel row. QRect::bottom() is top + height − 1. The line
    // starts `indent` from the left so it runs under the text, not under the leading controls.
    painter.fillRect(QRectF(rect.left() + indent, rect.bottom() + 1 - 1, rect.width() - indent, 1), CorvaneTheme::white(opacity));
}

// Vertical room taken below a category's last row, between two categories.
constexpr int kCategorySpacing = 8;
// Added below integrity and permission cards and left unpainted, so it shows as a gap between
// cards.
constexpr int kCardSpacing = 6;

// One font per size and weight the rows use. Each name gives its weight and point size; for
// example, semibold125 is 12.5 pt semibold. The mono fonts use monospaced digits, so counts and
// numbers in the same column line up.
struct ListFonts {
    QFont semibold12 = Fonts::system(12, Fonts::semibold);
    QFont semibold125 = Fonts::system(12.5, Fonts::semibold);
    QFont semibold115 = Fonts::system(11.5, Fonts::semibold);
    QFont semibold11 = Fonts::system(11, Fonts::semibold);
    QFont regular95 = Fonts::system(9.5);
    QFont regular10 = Fonts::system(10);
    QFont semibold95 = Fonts::system(9.5, Fonts::semibold);
    QFont medium95 = Fonts::system(9.5, Fonts::medium);
    QFont medium105 = Fonts::system(10.5, Fonts::medium);
    QFont regular88 = Fonts::system(8.8);
    QFont mono88 = Fonts::system(8.8, Fonts::regular, 0, Fonts::Design::monospacedDigits);
    QFont mono87 = Fonts::system(8.7, Fonts::regular, 0, Fonts::Design::monospacedDigits);
    QFont mono9 = Fonts::system(9, Fonts::regular, 0, Fonts::Design::monospacedDigits);
    QFont semibold9 = Fonts::system(9, Fonts::semibold);
    QFont medium85 = Fonts::system(8.5, Fonts::medium);
    QFont semibold85 = Fonts::system(8.5, Fonts::semibold);
    QFont semibold82 = Fonts::system(8.2, Fonts::semibold);
    QFont bold12Mono = Fonts::system(12, Fonts::bold, 0, Fonts::Design::monospacedDigits);
};

const ListFonts& listFonts() {
    // One FontCache shared by every call, so fonts are not rebuilt on each paint.
    static FontCache<ListFonts> set;
    return set.get();
}

qreal listLineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// The category row's check box: 24 wide at the leading padding.
QRectF categoryCheckRect(const QRect& rect) { return QRectF(rect.left() + 12, rect.top() + (62 - 34) / 2.0, 24, 34); }

}  // namespace

// ---- Model ----

void ProtectionListModel::setEntries(std::vector<ProtectionListEntry> entries) {
    // Rows count as the same when their number matches and each pair agrees on kind, key and
    // lastInGroup. Those are the fields that decide a row's height and which row it is. Titles,
    // selection and other fields may still differ.
    const bool sameRows = entries.size() == entries_.size() &&
                          std::equal(entries.begin(), entries.end(), entries_.begin(),
                                     [](const ProtectionListEntry& a, const ProtectionListEntry& b) {
                                         return a.kind == b.kind && a.key == b.key && a.lastInGroup == b.lastInGroup;
                                     });
    // Same rows: the new data is swapped in and every row is reported as changed. This avoids a
    // model reset, which would drop the view's current index.
    if (sameRows) {
        entries_ = std::move(entries);
        // With no rows, index(-1) would be invalid, so no signal is sent.
        if (!entries_.empty()) emit dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1));
        return;
    }
    // Any change in row structure resets the model, so the view re-queries every row's size.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int ProtectionListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ProtectionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ProtectionListEntry& item = entry(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item.title;
        case Qt::AccessibleDescriptionRole:
            return item.detail;
        case Qt::ToolTipRole:
            // An empty tool tip returns an empty variant, so no tip pops up rather than an empty
            // one.
            if (item.toolTip.isEmpty()) return {};
            return plainToolTip(item.toolTip);
        case Qt::CheckStateRole:
            // integrityItem and categoryEmpty have no check state. These are the same two kinds
            // hitTest never reports and paintEntry draws without a focus ring.
            if (item.kind == ProtectionListKind::integrityItem || item.kind == ProtectionListKind::categoryEmpty) return {};
            return item.selected ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

// ---- Delegate ----

int ProtectionListDelegate::height(const ProtectionListEntry& entry) {
    // Each height must agree with the layout paintEntry draws and the bounds hitTest uses. For
    // example, a category's card is 62 tall, and hitTest ignores points at or below top + 62.
    switch (entry.kind) {
        case ProtectionListKind::finding: return 62;
        case ProtectionListKind::integrityItem: return 76 + kCardSpacing;
        case ProtectionListKind::permission: return 52 + kCardSpacing;
        // Only the last category row of a group gets kCategorySpacing, so a group ends with a gap
        // of 8: 62 + 8 = 70.
        case ProtectionListKind::category: return 62 + (entry.lastInGroup ? kCategorySpacing : 0);
        // The last record of a group gets 8 of card padding plus the 8 gap: 46 + 8 + 8 = 62.
        case ProtectionListKind::record: return 46 + (entry.lastInGroup ? 8 + kCategorySpacing : 0);
        case ProtectionListKind::categoryEmpty:
            // One regular10 line, truncated to whole pixels, plus 13 of card below it, plus the
            // category gap.
            return static_cast<int>(listLineHeight(listFonts().regular10)) + 13 + kCategorySpacing;
        // An unresolved alias says so in a sentence, which takes two lines rather than a cut.
        case ProtectionListKind::recentEntry: return entry.unresolved ? 68 : 52;
        case ProtectionListKind::wifiNetwork: return 50;
    }
    // Reached only for a kind value outside the listed cases.
    return 44;
}

QSize ProtectionListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // This cast requires the index to come from a ProtectionListModel, the model
    // ProtectionListView installs.
    const auto* model = static_cast<const ProtectionListModel*>(index.model());
    // The width follows the view. The height depends only on the entry, the same value fitHeight
    // sums.
    return QSize(option.rect.width(), height(model->entry(index.row())));
}

void ProtectionListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ProtectionListModel*>(index.model());
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    // save/restore keeps the antialiasing, fonts, pens and brush that paintEntry sets from leaking
    // into the view's other painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintEntry(*painter, option.rect, model->entry(index.row()), focused);
    painter->restore();
}

ProtectionListHit ProtectionListDelegate::hitTest(const ProtectionListEntry& entry, const QRect& rect, const QPoint& point) {
    // A point outside the row is none for every kind.
    if (!rect.contains(point)) return ProtectionListHit::none;
    switch (entry.kind) {
        case ProtectionListKind::integrityItem:
        case ProtectionListKind::categoryEmpty:
            return ProtectionListHit::none;
        case ProtectionListKind::category:
            // The category's gap below its card (the last row of a group) takes no click.
            if (point.y() >= rect.top() + 62) return ProtectionListHit::none;
            // The check rect grown by 6 on each side spans x left+6..left+42 and y top+8..top+56.
            // A disabled check swallows the click as none rather than letting it fall through to
            // expand.
            if (categoryCheckRect(rect).adjusted(-6, -6, 6, 6).contains(point)) {
                return entry.checkEnabled ? ProtectionListHit::check : ProtectionListHit::none;
            }
            // Expand starts at left+48, the left edge of the category tile in paintEntry. The
            // strip between the grown check box (ends at left+42) and the tile takes no click.
            return point.x() >= rect.left() + 12 + 24 + 12 ? ProtectionListHit::expand : ProtectionListHit::none;
        case ProtectionListKind::permission:
            // Only the 52-pixel card is clickable. The kCardSpacing gap beneath it is not.
            return point.y() < rect.top() + 52 ? ProtectionListHit::row : ProtectionListHit::none;
        case ProtectionListKind::record:
            // The 70-pixel indent matches the row rect paintEntry draws records in. The padding
            // and gap below 46 are ignored.
            return point.y() < rect.top() + 46 && point.x() >= rect.left() + 70 ? ProtectionListHit::row
                                                                                  : ProtectionListHit::none;
        default:
            // finding, recentEntry and wifiNetwork take a click anywhere in their rect.
            return ProtectionListHit::row;
    }
}

void ProtectionListDelegate::paintEntry(QPainter& painter, const QRect& rect, const ProtectionListEntry& entry, bool focused) {
    const ListFonts& f = listFonts();
    const QColor text = CorvaneTheme::text();
    const QColor muted = CorvaneTheme::muted();
    const qreal left = rect.left();
    // QRect::right() is inclusive, so right is the exclusive edge, and `right - x` is a width.
    const qreal right = rect.right() + 1;
    switch (entry.kind) {
        case ProtectionListKind::finding: {
            const QColor level = listColour(entry.tint);
            if (entry.selected) painter.fillRect(rect, CorvaneTheme::withOpacity(level, 0.06));
            // 31 is the middle of the 62-pixel finding row.
            const qreal cy = rect.top() + 31;
            listSymbol(painter, entry.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                       QPointF(left + 18 + 9, cy), 14, level);
            const qreal x = left + 18 + 18 + 12;
            const qreal width = right - 18 - x;
            const qreal titleHeight = listLineHeight(f.semibold12);
            const qreal detailHeight = listLineHeight(f.regular95);
            // The detail is counted as two lines when it is wider than the column. The
            // title-plus-detail block is then centred on the lines actually drawn. Example: title
            // 15, detail 12, two lines: 15 + 3 + 24 = 42, so top = cy − 21.
            const qreal lines = QFontMetricsF(f.regular95).horizontalAdvance(entry.detail) > width ? 2 : 1;
            const qreal top = cy - (titleHeight + 3 + lines * detailHeight) / 2;
            listLine(painter, QRectF(x, top, width, titleHeight), entry.title, f.semibold12, text);
            listLines(painter, QRectF(x, top + titleHeight + 3, width, 2 * detailHeight), entry.detail, f.regular95, muted, 2);
            break;
        }
        case ProtectionListKind::integrityItem: {
            // Only 76 of the row is painted. The extra kCardSpacing below stays empty as the gap
            // to the next card.
            const QRectF card(left, rect.top(), rect.width(), 76);
            painter.fillPath(painting::continuousRoundedRect(card, 10), CorvaneTheme::white(0.032));
            const QRectF iconBox(left + 12, card.center().y() - 19, 38, 38);
            listIcon(painter, iconBox, entry, CorvaneTheme::muted(), 20, 9, 0.12);
            qreal x = iconBox.right() + 12;
            const qreal width = right - 12 - x;
            qreal y = card.top() + 9;
            const qreal titleHeight = listLineHeight(f.semibold125);
            const QFontMetricsF titleMetrics(f.semibold125);
            // The name gets its measured width (+1 for fractional rounding), but at most 60% of
            // the column. That leaves room after it for the badge and the threat label.
            const qreal nameWidth = std::min(titleMetrics.horizontalAdvance(entry.title) + 1, width * 0.6);
            listLine(painter, QRectF(x, y, nameWidth, titleHeight), entry.title, f.semibold125, text);
            qreal after = x + nameWidth + 7;
            // The badge (entry.extra, in the tint colour) sits 7 after the name. It is one
            // semibold9 line plus 6 tall. `after` then moves past it plus another 7 gap.
            after += listBadge(painter, after, y + titleHeight / 2, entry.extra, f.semibold9, listColour(entry.tint), 7,
                               listLineHeight(f.semibold9) + 6) +
                     7;
            if (entry.highConfidence) {
                // The label takes whatever width is left to the right padding, and is elided if
                // that is short.
                listLine(painter, QRectF(after, y, right - 12 - after, titleHeight), QString::fromStdString(L10n::tr("Minaccia")), f.medium85, CorvaneTheme::danger());
            }
            y += titleHeight + 3;
            listLines(painter, QRectF(x, y, width, 2 * listLineHeight(f.regular10)), entry.detail, f.regular10, muted, 2);
            // Two detail lines are always reserved, so the trailing line sits at the same height
            // whether the detail took one line or two.
            y += 2 * listLineHeight(f.regular10) + 3;
            if (!entry.trailing.isEmpty()) {
                listLine(painter, QRectF(x, y, width, listLineHeight(f.mono88)), entry.trailing, f.mono88,
                         CorvaneTheme::muted(0.82));
            }
            break;
        }
        case ProtectionListKind::permission: {
            const QRectF card(left, rect.top(), rect.width(), 52);
            painter.fillPath(painting::continuousRoundedRect(card, 10),
                             entry.selected ? CorvaneTheme::danger(0.09) : CorvaneTheme::white(0.032));
            const qreal cy = card.center().y();
            listSymbol(painter, entry.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                       QPointF(left + 12 + 11, cy), 18, entry.selected ? CorvaneTheme::danger() : muted);
            const QRectF iconBox(left + 12 + 22 + 12, cy - 17, 34, 34);
            // Icon tint is ice with a tileOpacity of 0, so a symbol-only permission shows no tile
            // behind it.
            listIcon(painter, iconBox, entry, CorvaneTheme::ice(), 18, 8, 0);
            const qreal x = iconBox.right() + 12;
            const QFontMetricsF stateMetrics(f.semibold95);
            // The state text is measured first, and the name and detail columns get what remains:
            // right − 12 − stateWidth − 12 − x.
            const qreal stateWidth = stateMetrics.horizontalAdvance(entry.trailing) + 2;
            const qreal width = right - 12 - stateWidth - 12 - x;
            const qreal nameHeight = listLineHeight(f.semibold12);
            const qreal clientHeight = listLineHeight(f.mono9);
            const qreal top = cy - (nameHeight + 2 + clientHeight) / 2;
            listLine(painter, QRectF(x, top, width, nameHeight), entry.title, f.semibold12, text);
            listLine(painter, QRectF(x, top + nameHeight + 2, width, clientHeight), entry.detail, f.mono9, muted,
                     Qt::ElideMiddle);
            // The state text is centred over the full 52-pixel card. It is mint when the
            // permission is revocable, otherwise accent.
            listLine(painter, QRectF(right - 12 - stateWidth, card.top(), stateWidth, 52), entry.trailing, f.semibold95,
                     listColour(entry.revocable ? ProtectionTint::mint : ProtectionTint::accent));
            break;
        }
        case ProtectionListKind::category: {
            const bool tinted = entry.tinted;
            // The last category of a group is a 62-tall card with round bottom corners. Otherwise
            // the card runs one pixel past the row with square bottom corners, so it joins the
            // record rows below without a seam.
            const QRectF card(left, rect.top(), rect.width(), entry.lastInGroup ? 62 : rect.height() + 1);
            painter.fillPath(listCardPath(card, 12, true, entry.lastInGroup),
                             tinted ? CorvaneTheme::violet(0.065) : CorvaneTheme::white(0.032));
            const qreal cy = rect.top() + 31;
            const QRectF check = categoryCheckRect(rect);
            // Here entry.extra names the check symbol. When the check is disabled it is dimmed to
            // 42% unless the row is tinted.
            listSymbol(painter, entry.extra, check.center(), 17,
                       tinted ? CorvaneTheme::violet() : CorvaneTheme::muted(entry.checkEnabled ? 1 : 0.42));
            const QRectF tile(check.right() + 12, cy - 18, 36, 36);
            painter.fillPath(painting::continuousRoundedRect(tile, 9), CorvaneTheme::violet(0.1));
            listSymbol(painter, entry.symbol, tile.center(), 17, CorvaneTheme::violet());
            const qreal x = tile.right() + 12;
            // The chevron sits in the last 18 pixels before the right padding. The count sits 12
            // to its left, and the name column ends 12 before the count.
            const qreal chevronLeft = right - 12 - 18;
            const QFontMetricsF countMetrics(f.bold12Mono);
            const qreal countWidth = countMetrics.horizontalAdvance(entry.trailing) + 2;
            listSymbol(painter, entry.expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                       QPointF(chevronLeft + 9, cy), 10, muted);
            listLine(painter, QRectF(chevronLeft - 12 - countWidth, rect.top(), countWidth, 62), entry.trailing,
                     f.bold12Mono, text);
            const qreal width = chevronLeft - 12 - countWidth - 12 - x;
            const qreal nameHeight = listLineHeight(f.semibold12);
            const qreal top = cy - (nameHeight + 2 + listLineHeight(f.regular95)) / 2;
            // The name is capped at its own measured width, so the "sensibile" label follows it 7
            // pixels later instead of at the column's end.
            const qreal nameWidth = std::min(QFontMetricsF(f.semibold12).horizontalAdvance(entry.title) + 1, width);
            listLine(painter, QRectF(x, top, nameWidth, nameHeight), entry.title, f.semibold12, text);
            if (entry.sensitive) {
                listLine(painter, QRectF(x + nameWidth + 7, top, width - nameWidth - 7, nameHeight), QString::fromStdString(L10n::tr("sensibile")),
                         f.semibold85, CorvaneTheme::amber());
            }
            listLine(painter, QRectF(x, top + nameHeight + 2, width, listLineHeight(f.regular95)), entry.detail, f.regular95, muted);
            break;
        }
        case ProtectionListKind::record: {
            // The card starts one pixel above the row to overlap the category or record above. A
            // middle record also runs one pixel past its bottom. A last record stops
            // kCategorySpacing short: 62 − 8 + 1 = 55, covering the row and its 8 of padding.
            const QRectF card(left, rect.top() - 1, rect.width(), entry.lastInGroup ? rect.height() - kCategorySpacing + 1
                                                                                     : rect.height() + 2);
            // Top corners are always square, since the card continues the category above. Only the
            // group's last record rounds its bottom.
            painter.fillPath(listCardPath(card, 12, false, entry.lastInGroup),
                             entry.tinted ? CorvaneTheme::violet(0.065) : CorvaneTheme::white(0.032));
            // Content starts 70 in, the same indent hitTest uses for records, and keeps 10 free at
            // the right.
            const QRectF row(left + 70, rect.top(), rect.width() - 70 - 10, 46);
            const qreal cy = row.center().y();
            listSymbol(painter, entry.selected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                       QPointF(row.left() + 14 + 8, cy), 13, entry.selected ? CorvaneTheme::violet() : muted);
            const qreal x = row.left() + 14 + 16 + 10;
            const QFontMetricsF countMetrics(f.medium95);
            const qreal countWidth = countMetrics.horizontalAdvance(entry.trailing) + 2;
            // The count is right-aligned 14 inside the row. The title and detail columns end 10
            // before it.
            const qreal countLeft = row.right() - 14 - countWidth;
            listLine(painter, QRectF(countLeft, row.top(), countWidth, 46), entry.trailing, f.medium95, muted);
            const qreal width = countLeft - 10 - x;
            const qreal titleHeight = listLineHeight(f.medium105);
            const qreal top = cy - (titleHeight + 2 + listLineHeight(f.regular88)) / 2;
            listLine(painter, QRectF(x, top, width, titleHeight), entry.title, f.medium105, text, Qt::ElideMiddle);
            listLine(painter, QRectF(x, top + titleHeight + 2, width, listLineHeight(f.regular88)), entry.detail, f.regular88, muted);
            if (!entry.lastInGroup) {
                // A hairline at the row's 46th pixel, indented past the check box. The last record
                // omits it because its card edge closes the group.
                painter.fillRect(QRectF(row.left() + 48, rect.top() + 45, row.width() - 48, 1), CorvaneTheme::white(0.045));
            }
            break;
        }
        case ProtectionListKind::categoryEmpty: {
            // Closes the group like a last record: square top, rounded bottom, stopping
            // kCategorySpacing above the next row.
            const QRectF card(left, rect.top() - 1, rect.width(), rect.height() - kCategorySpacing + 1);
            painter.fillPath(listCardPath(card, 12, false, true), entry.tinted ? CorvaneTheme::violet(0.065) : CorvaneTheme::white(0.032));
            // A single muted line at the row's top, 84 in.
            listLine(painter, QRectF(left + 84, rect.top(), rect.width() - 84 - 10, listLineHeight(f.regular10)), entry.title,
                     f.regular10, muted);
            break;
        }
        case ProtectionListKind::recentEntry: {
            if (entry.selected) painter.fillRect(rect, CorvaneTheme::coral(0.055));
            // The centre comes from height(entry) rather than the rect, so it is 26 for a plain
            // row and 34 for an unresolved one.
            const qreal cy = rect.top() + height(entry) / 2.0;
            listSymbol(painter, entry.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                       QPointF(left + 14 + 8, cy), 15, entry.selected ? CorvaneTheme::coral() : muted);
            const QRectF iconBox(left + 14 + 16 + 11, cy - 15, 30, 30);
            listIcon(painter, iconBox, entry, CorvaneTheme::ice(), 16, 8, 0.1);
            const qreal x = iconBox.right() + 11;
            qreal end = right - 14;
            if (entry.unresolved) {
                // The width is computed the same way listBadge computes it (advance + 2 × 7), so
                // the badge can be right-aligned to `end`. The text column then ends 11 before it.
                const qreal badgeWidth = QFontMetricsF(f.semibold82).horizontalAdvance(entry.extra) + 14;
                listBadge(painter, end - badgeWidth, cy, entry.extra, f.semibold82, CorvaneTheme::amber(), 7, 20);
                end -= badgeWidth + 11;
            }
            const qreal nameHeight = listLineHeight(f.semibold115);
            if (entry.unresolved) {
                // A sentence, not a location: wrapped, never cut in its middle.
                const qreal lineHeight = listLineHeight(f.regular88);
                const qreal top = cy - (nameHeight + 2 + 2 * lineHeight) / 2;
                listLine(painter, QRectF(x, top, end - x, nameHeight), entry.title, f.semibold115, text);
                listLines(painter, QRectF(x, top + nameHeight + 2, end - x, 2 * lineHeight), entry.detail, f.regular88, muted, 2);
            } else {
                const qreal top = cy - (nameHeight + 2 + listLineHeight(f.mono88)) / 2;
                listLine(painter, QRectF(x, top, end - x, nameHeight), entry.title, f.semibold115, text);
                listLine(painter, QRectF(x, top + nameHeight + 2, end - x, listLineHeight(f.mono88)), entry.detail, f.mono88,
                         muted, Qt::ElideMiddle);
            }
            // The group's last entry has no divider below it.
            if (!entry.lastInGroup) listSeparator(painter, rect, 58, 0.045);
            break;
        }
        case ProtectionListKind::wifiNetwork: {
            if (entry.selected) painter.fillRect(rect, CorvaneTheme::ice(0.055));
            const qreal cy = rect.top() + 25;
            listSymbol(painter, entry.selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                       QPointF(left + 14 + 8, cy), 16, entry.selected ? CorvaneTheme::ice() : muted);
            const QRectF tile(left + 14 + 16 + 11, cy - 14.5, 29, 29);
            painter.fillPath(painting::continuousRoundedRect(tile, 8), CorvaneTheme::ice(0.08));
            listSymbol(painter, QStringLiteral("wifi"), tile.center(), 13, CorvaneTheme::ice());
            const qreal x = tile.right() + 11;
            const qreal nameHeight = listLineHeight(f.semibold11);
            const qreal top = cy - (nameHeight + 2 + listLineHeight(f.mono87)) / 2;
            listLine(painter, QRectF(x, top, right - 14 - x, nameHeight), entry.title, f.semibold11, text);
            listLine(painter, QRectF(x, top + nameHeight + 2, right - 14 - x, listLineHeight(f.mono87)), entry.detail, f.mono87,
                     muted);
            // Every network row draws its divider, including the last.
            listSeparator(painter, rect, 56, 0.04);
            break;
        }
    }
    // The focus ring is inset by 1.5, the pen width, so it stays inside the row. integrityItem and
    // categoryEmpty take no clicks and get none.
    if (focused && entry.kind != ProtectionListKind::integrityItem && entry.kind != ProtectionListKind::categoryEmpty) {
        painter.setPen(QPen(CorvaneTheme::accent(AppSection::protection, 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(painting::continuousRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 8));
    }
}

// ---- View ----

ProtectionListView::ProtectionListView(QWidget* parent) : QListView(parent), model_(new ProtectionListModel(this)) {
    // The model is parented to the view and the delegate is parented to the view, so both are
    // owned by it.
    setModel(model_);
    setItemDelegate(new ProtectionListDelegate(this));
    ApplicationIconCache::repaintOnLoad(this);
    // Qt selection is off. A row's selected look comes from entry.selected, and clicks are
    // resolved through hitTest into entryActivated.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel scrolling with a 24-pixel step, since rows differ in height.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; border: none; outline: none; }"
        "QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.16); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

void ProtectionListView::setEntries(std::vector<ProtectionListEntry> entries) {
    model_->setEntries(std::move(entries));
    // In fit mode the height is recomputed whenever the rows change, so the list never needs to
    // scroll.
    if (fitsContent_) fitHeight();
}

void ProtectionListView::setFitsContent(bool fits) {
    fitsContent_ = fits;
    // A list sized to all its rows never scrolls, so the scroll bar is hidden. Turning fit mode
    // off shows it as needed again.
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (fits) fitHeight();
}

// Sums the same per-entry heights that sizeHint gives each row. Example: two findings and one
// network give 62 + 62 + 50 = 174. Empty entries give height 0.
void ProtectionListView::fitHeight() {
    int total = 0;
    for (const auto& entry : model_->entries()) total += ProtectionListDelegate::height(entry);
    setFixedHeight(total);
}

QSize ProtectionListView::sizeHint() const {
    if (!fitsContent_) return QListView::sizeHint();
    // In fit mode the hint reports the fixed height fitHeight set, so layouts reserve the full
    // list.
    return QSize(QListView::sizeHint().width(), height());
}

QRect ProtectionListView::rowRect(int row) const { return visualRect(model_->index(row)); }

// Scans the row on a 4-pixel grid, 2 pixels in from its edges. It returns the first point hitTest
// maps to `target`, or a null point when the row isn't laid out or no grid point matches.
QPoint ProtectionListView::pointFor(int row, ProtectionListHit target) const {
    const QRect rect = rowRect(row);
    if (!rect.isValid()) return {};
    const ProtectionListEntry& entry = model_->entry(row);
    for (int y = rect.top() + 2; y < rect.bottom(); y += 4) {
        for (int x = rect.left() + 2; x < rect.right(); x += 4) {
            if (ProtectionListDelegate::hitTest(entry, rect, QPoint(x, y)) == target) return QPoint(x, y);
        }
    }
    return {};
}

void ProtectionListView::activate(int row, ProtectionListHit target) {
    // Out-of-range rows and none targets send nothing. This covers clicks that fell in gaps or on
    // inactive kinds.
    if (row < 0 || row >= model_->rowCount() || target == ProtectionListHit::none) return;
    emit entryActivated(row, target);
}

void ProtectionListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first; then only left-button releases on a row are mapped to a target.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    // The same rect and point that painting used go to hitTest, so the activated target is the
    // part drawn under the pointer.
    const ProtectionListHit hit =
        ProtectionListDelegate::hitTest(model_->entry(index.row()), visualRect(index), event->position().toPoint());
    activate(index.row(), hit);
}

void ProtectionListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Only Space, Return and Enter on a current row are handled here. Every other key goes to
    // QListView for navigation.
    if (current.isValid() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        const ProtectionListEntry& entry = model_->entry(current.row());
        // Space ticks a category's box; Return opens or closes it.
        if (entry.kind == ProtectionListKind::category) {
            activate(current.row(), event->key() == Qt::Key_Space ? ProtectionListHit::check : ProtectionListHit::expand);
        } else {
            // Every other kind activates as a whole row, whichever of the three keys was pressed.
            activate(current.row(), ProtectionListHit::row);
        }
        // Accepted and returned, so QListView does not also handle the key.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace corvane::ui
