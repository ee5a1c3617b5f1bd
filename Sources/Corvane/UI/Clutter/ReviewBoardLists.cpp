/*
 * Implements the list widgets of the review boards. A model holds only a row count and an
 * accessible-text callback, and a shared QListView base sits under three views: the group rail,
 * the list of copies and a two-column contact sheet of image tiles. Each view's delegate paints
 * its rows straight from the view's row(index), so new data needs only setRowCount(), or
 * refreshRows() when the count stays the same. Thumbnails load through LocalImageCache with
 * per-row requesters. An arrival repaints just its row, and requests for rows out of sight are
 * dropped on scroll and resize. Outlines and tile marks are drawn once into QPixmapCache and then
 * reused.
 */
#include "Corvane/UI/Clutter/ReviewBoardLists.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QToolTip>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/LocalThumbnail.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

QString listText(const std::string& text) { return QString::fromStdString(text); }

// One line of text at `top`, cut to `width` as `elide` says; returns the line's height.
qreal drawReviewLine(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, qreal x, qreal top,
                     qreal width, Qt::TextElideMode elide = Qt::ElideRight) {
    // The width is clamped at zero, so a row too narrow for its text draws nothing instead of
    // using a negative rectangle. The full line height is returned even then, so callers keep
    // their vertical spacing.
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(x, top, std::max<qreal>(width, 0), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text, elide, std::max<qreal>(width, 0)));
    return metrics.height();
}

// A capsule badge ("Conserva") with its text inset `paddingX`, `height` high; returns its width.
qreal drawReviewBadge(QPainter& painter, const QString& text, const QFont& font, qreal x, qreal centreY, qreal paddingX,
                      qreal height) {
    const QFontMetricsF metrics(font);
    // Example: a text advance of 40 with paddingX 6 gives a badge 52 wide, centred vertically on
    // centreY.
    const qreal width = metrics.horizontalAdvance(text) + 2 * paddingX;
    const QRectF badge(x, centreY - height / 2, width, height);
    painter.fillPath(painting::capsule(badge), CorvaneTheme::mint());
    painter.setFont(font);
    painter.setPen(CorvaneTheme::ink());
    painter.drawText(badge, Qt::AlignCenter, text);
    return width;
}

// A picture of chrome that every row of a list shares (a row's outline, a tile's mark with its
// shadow), drawn once per look and kept in the pixmap cache under `look`, which names everything
// the picture depends on. Stroking a rounded outline or blurring a shadow anew for every row
// costs the raster engine more than the rest of the row put together.
template <std::size_t N, class Draw>
QPixmap reviewChrome(const std::array<double, N>& look, QSizeF size, qreal ratio, Draw draw) {
    // The key holds the look's bytes as they are: cheap to make, and equal only for equal looks.
    const QString key = QStringLiteral("reviewChrome:") +
                        QString::fromLatin1(reinterpret_cast<const char*>(look.data()), static_cast<qsizetype>(sizeof look));
    // On a miss the picture is drawn once and stored; a later call with the same look only copies
    // it out of the cache.
    QPixmap picture;
    if (QPixmapCache::find(key, &picture)) return picture;
    // The pixmap is sized in device pixels with the ratio set, so `draw` works in logical
    // coordinates: a 17 by 17 size at ratio 2 becomes a 34 by 34 pixmap.
    picture = QPixmap((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    // Transparent, so only what `draw` paints covers the row beneath.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    // If the cache refuses the picture, it is still returned and simply drawn again on the next
    // call.
    QPixmapCache::insert(key, picture);
    return picture;
}

// Falls back to 1 when the painter has no device.
qreal paintRatio(const QPainter& painter) { return painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0; }

// Strokes the continuous rounded rectangle `shape` (in the coordinates of `cell`) with `pen`.
void drawReviewOutline(QPainter& painter, const QRect& cell, const QRectF& shape, qreal radius, const QPen& pen) {
    const qreal ratio = paintRatio(painter);
    // The shape is moved into the cell's own coordinates, so cells of one size with the shape in
    // the same place share one picture wherever they sit in the list.
    const QRectF local = shape.translated(-QPointF(cell.topLeft()));
    // Every input of the drawing is in the look: cell size, local rectangle, radius, pen colour
    // and width, and pixel ratio. Changing any of them gives a new picture.
    const std::array<double, 10> look{static_cast<double>(cell.width()), static_cast<double>(cell.height()), local.x(),
                                      local.y(), local.width(), local.height(), radius,
                                      static_cast<double>(pen.color().rgba()), pen.widthF(), ratio};
    painter.drawPixmap(cell.topLeft(), reviewChrome(look, QSizeF(cell.size()), ratio, [&](QPainter& outline) {
                           outline.setPen(pen);
                           outline.drawPath(painting::continuousRoundedRect(local, radius));
                       }));
}

}  // namespace

// ---- Model ----

void ReviewRowsModel::setRowCount(int count, std::function<QString(int)> accessibleText) {
    beginResetModel();
    // A negative count becomes zero. The callback is swapped inside the reset, so attached views
    // never see the new count paired with the old texts.
    count_ = std::max(0, count);
    accessibleText_ = std::move(accessibleText);
    endResetModel();
}

// A flat list: only the invisible root has rows.
int ReviewRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

QVariant ReviewRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_) return {};
    // Display and accessible text come from the same callback. With no callback, or a row past the
    // count, the view gets an empty value.
    if ((role == Qt::AccessibleTextRole || role == Qt::DisplayRole) && accessibleText_) return accessibleText_(index.row());
    return {};
}

// ---- Shared view ----

ReviewListView::ReviewListView(QWidget* parent) : QListView(parent), rows_(new ReviewRowsModel(this)) {
    setModel(rows_);
    setFrameShape(QFrame::NoFrame);
    // Uniform sizes let the view take one size hint for every row instead of asking per row.
    setUniformItemSizes(true);
    // No selection: focus, marks and the chosen group come from the row data that the delegates
    // paint.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar always shows, so the viewport's width does not change as rows are added or
    // removed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(listScrollStyleSheet());
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit rowClicked(index.row());
    });
    // Arrivals for other owners are ignored. For this view only the row's rectangle is repainted,
    // and a row no longer in range gives an empty rectangle, so nothing is repainted.
    connect(&LocalImageCache::shared(), &LocalImageCache::imageArrived, this, [this](QObject* owner, int row) {
        if (owner == this) viewport()->update(rowRect(row));
    });
}

void ReviewListView::setRowCount(int count, std::function<QString(int)> accessibleText) {
    // Pending requests refer to rows of the old data, so they are cancelled before the count
    // changes.
    LocalImageCache::shared().cancelRequests(this);
    rows_->setRowCount(count, std::move(accessibleText));
}

// Repaints without a model reset, so the scroll position and the current row stay as they are.
void ReviewListView::refreshRows() { viewport()->update(); }

QRect ReviewListView::rowRect(int row) const {
    // An out-of-range row gives an empty rectangle, which intersects nothing and repaints nothing.
    if (row < 0 || row >= rows_->rowCount()) return {};
    return visualRect(rows_->index(row, 0));
}

void ReviewListView::revealRow(int row) {
    // Rows out of range are ignored; EnsureVisible scrolls only as far as needed.
    if (row >= 0 && row < rows_->rowCount()) scrollTo(rows_->index(row, 0), QAbstractItemView::EnsureVisible);
}

void ReviewListView::dropHiddenRequests() {
    const QRect shown = viewport()->rect();
    // Keeps only the requests whose row still intersects the viewport; rows scrolled off or out of
    // range are dropped.
    LocalImageCache::shared().retainRequests(this, [this, shown](int row) { return rowRect(row).intersects(shown); });
}

void ReviewListView::scrollContentsBy(int dx, int dy) {
    // The base class moves the contents first, so the rectangles checked afterwards are the new
    // ones.
    QListView::scrollContentsBy(dx, dy);
    dropHiddenRequests();
}

void ReviewListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    dropHiddenRequests();
}

void ReviewListView::keyPressEvent(QKeyEvent* event) {
    // Space acts on the current row as a click does; the arrows move it.
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        emit rowClicked(currentIndex().row());
        return;
    }
    // Every other key, and Space with no current row, goes to the base class.
    QListView::keyPressEvent(event);
}

// ---- Rail ----

namespace {

// Rail geometry in pixels; the chevron size is in points and goes through Symbols::glyphSize.
constexpr int kRailPadding = 9;
constexpr int kRailThumbnail = 46;
constexpr int kRailSpacing = 10;
constexpr qreal kChevronPoints = 8;

}  // namespace

ReviewRailView::ReviewRailView(Style style, QWidget* parent) : ReviewListView(parent), style_(style) {
    setObjectName(QStringLiteral("groupRail"));
    setViewportMargins(7, 7, 7, 5);
    setItemDelegate(new ReviewRailDelegate(this));
}

ReviewRailDelegate::ReviewRailDelegate(ReviewRailView* view) : QStyledItemDelegate(view), view_(view) {}

QSize ReviewRailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The gap is added below the painted body, which paint() keeps at style.rowHeight.
    return {160, view_->style().rowHeight + ReviewRailView::rowGap};
}

QRect ReviewRailDelegate::warningRect(const QRect& row, const ReviewRailView::Style& style) {
    // Sizes are rounded up to whole pixels, so paint() and helpEvent() get the same integer
    // rectangle.
    const int side = static_cast<int>(std::ceil(Symbols::glyphSize(10)));
    const int chevron = static_cast<int>(std::ceil(Symbols::glyphSize(kChevronPoints)));
    // Placed 4 pixels left of the chevron. With row.right() 199, padding 9, a chevron of 10 and a
    // side of 12, the box spans x 165 to 176, the gap 177 to 180, and the chevron starts at 181.
    return QRect(row.right() - kRailPadding - chevron - 4 - side + 1, row.top() + (style.rowHeight - side) / 2, side, side);
}

void ReviewRailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ReviewRailView::Style& style = view_->style();
    const ReviewRailRow row = view_->row(index.row());
    // The row's gap below the body is left unpainted.
    const QRect body(option.rect.left(), option.rect.top(), option.rect.width(), style.rowHeight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.selected) {
        // A selected row gets a tinted background and a 3-pixel coral capsule at its left edge,
        // centred vertically.
        painter->fillRect(body, CorvaneTheme::coral(0.105));
        const QRectF bar(body.left(), body.center().y() + 0.5 - style.capsuleHeight / 2.0, 3, style.capsuleHeight);
        painter->fillPath(painting::capsule(bar), CorvaneTheme::coral());
    }

    // Thumbnail.
    const QRectF thumbnail(body.left() + kRailPadding, body.top() + (style.rowHeight - kRailThumbnail) / 2.0, kRailThumbnail,
                           kRailThumbnail);
    // The rounded clip is saved and restored around the thumbnail alone, so the texts are not cut
    // by it.
    painter->save();
    painter->setClipPath(painting::continuousRoundedRect(thumbnail, 8));
    const LocalImageCache::Requester requester = view_->requester(index.row());
    // The style decides whether the path is loaded as an image or shown as a file's thumbnail.
    if (style.imageThumbnails) {
        LocalImageThumbnail::paint(*painter, thumbnail, row.thumbnailPath, ReviewRailView::thumbnailPixels,
                                   ThumbnailContentMode::fill, requester);
    } else {
        LocalFileThumbnail::paint(*painter, thumbnail, row.thumbnailPath, ReviewRailView::thumbnailPixels,
                                  ThumbnailContentMode::fill, requester);
    }
    painter->restore();

    // Chevron, and the warning of a group whose every item is marked.
    const qreal chevron = Symbols::glyphSize(kChevronPoints);
    const QRectF chevronRect(body.right() + 1 - kRailPadding - chevron, body.center().y() + 0.5 - chevron / 2, chevron, chevron);
    Symbols::paint(*painter, QStringLiteral("chevron.right"), chevronRect,
                   row.selected ? CorvaneTheme::coral() : CorvaneTheme::white(0.16));
    // Texts end 2 pixels before the chevron, or 4 pixels before the warning when one is shown.
    qreal textRight = chevronRect.left() - 2;
    if (!row.texts.warning.empty()) {
        const QRect warning = warningRect(body, style);
        Symbols::paint(*painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(warning), CorvaneTheme::amber());
        textRight = warning.left() - 4;
    }

    // Texts.
    const qreal x = thumbnail.right() + kRailSpacing;
    const qreal width = textRight - x;
    const QFont titleFont = Fonts::system(11.5, Fonts::semibold);
    const QFont lineFont = Fonts::system(9.5, Fonts::medium);
    const QColor accent = row.selected ? CorvaneTheme::coral() : CorvaneTheme::muted();
    // A non-empty accent line makes three lines with 2-pixel gaps; otherwise there are two lines
    // with 3-pixel gaps. The block's total height is centred in the row.
    const bool threeLines = !row.texts.accentLine.empty();
    const QFont accentFont = Fonts::system(9, Fonts::semibold);
    const qreal spacing = threeLines ? 2 : 3;
    qreal height = QFontMetricsF(titleFont).height() + spacing + QFontMetricsF(lineFont).height();
    if (threeLines) height += spacing + QFontMetricsF(accentFont).height();
    qreal y = body.top() + (style.rowHeight - height) / 2;
    y += drawReviewLine(*painter, listText(row.texts.title), titleFont, CorvaneTheme::text(), x, y, width, Qt::ElideMiddle) +
         spacing;
    // The second line carries the accent colour only when there is no third line to carry it.
    y += drawReviewLine(*painter, listText(row.texts.line), lineFont, threeLines ? CorvaneTheme::muted() : accent, x, y, width) +
         spacing;
    if (threeLines) drawReviewLine(*painter, listText(row.texts.accentLine), accentFont, accent, x, y, width);
    painter->restore();
}

bool ReviewRailDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // Tooltips show only over the warning icon, grown by 4 pixels on each side; anywhere else an
    // open tooltip is hidden. Returning true keeps the base class from showing a tooltip of its
    // own.
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const ReviewRailRow row = view_->row(index.row());
        const QRect body(option.rect.left(), option.rect.top(), option.rect.width(), view_->style().rowHeight);
        if (!row.texts.warning.empty() && warningRect(body, view_->style()).adjusted(-4, -4, 4, 4).contains(event->pos())) {
            showPlainToolTip(event->globalPos(), listText(row.texts.warning), view);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- Copies ----

namespace {

// Copy-row geometry in pixels; the mark size is in points.
constexpr int kCopyPadding = 9;
constexpr int kCopyThumbnail = 42;
constexpr int kCopySpacing = 10;
constexpr qreal kMarkPoints = 17;

}  // namespace

ReviewCopiesView::ReviewCopiesView(QWidget* parent) : ReviewListView(parent) {
    setObjectName(QStringLiteral("copiesList"));
    setViewportMargins(8, 8, 8, 5);
    setItemDelegate(new ReviewCopyDelegate(this));
}

ReviewCopyDelegate::ReviewCopyDelegate(ReviewCopiesView* view) : QStyledItemDelegate(view), view_(view) {}

QSize ReviewCopyDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Row height plus the gap; the painted body uses only rowHeight.
    return {200, ReviewCopiesView::rowHeight + ReviewCopiesView::rowGap};
}

void ReviewCopyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ReviewItemRow row = view_->row(index.row());
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres; the gap below stays
    // unpainted.
    const QRectF body(option.rect.left() + 0.5, option.rect.top() + 0.5, option.rect.width() - 1, ReviewCopiesView::rowHeight - 1);
    const QPainterPath shape = painting::continuousRoundedRect(body, 10);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Everything in the row is clipped to its rounded shape, including the focus fill.
    painter->setClipPath(shape);
    if (row.focused) painter->fillPath(shape, CorvaneTheme::white(0.055));

    const QRectF thumbnail(body.left() + kCopyPadding, body.center().y() - kCopyThumbnail / 2.0, kCopyThumbnail, kCopyThumbnail);
    painter->save();
    // IntersectClip narrows the row's clip to the thumbnail's corners instead of replacing it.
    painter->setClipPath(painting::continuousRoundedRect(thumbnail, 8), Qt::IntersectClip);
    LocalFileThumbnail::paint(*painter, thumbnail, row.path, ReviewCopiesView::thumbnailPixels, ThumbnailContentMode::fill,
                              view_->requester(index.row()));
    painter->restore();

    const qreal mark = Symbols::glyphSize(kMarkPoints);
    const QRectF markRect(body.right() - kCopyPadding - mark, body.center().y() - mark / 2, mark, mark);
    Symbols::paint(*painter, row.marked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), markRect,
                   row.marked ? CorvaneTheme::coral() : CorvaneTheme::white(0.44));

    const qreal x = thumbnail.right() + kCopySpacing;
    // The text column runs from the thumbnail to 2 pixels before the mark.
    const qreal width = markRect.left() - 2 - x;
    const QFont nameFont = Fonts::system(11, Fonts::semibold);
    const QFont folderFont = Fonts::system(9, Fonts::medium);
    const QFont sizeFont = Fonts::system(8.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
    const QFont badgeFont = Fonts::system(7.5, Fonts::bold);
    const QFontMetricsF nameMetrics(nameFont);
    // Three lines with 3-pixel gaps, with the block centred vertically on the body.
    const qreal height = nameMetrics.height() + 3 + QFontMetricsF(folderFont).height() + 3 + QFontMetricsF(sizeFont).height();
    qreal y = body.center().y() - height / 2;
    // The name, and the keeper's badge after it (the name gives way first).
    const QString badge = listText(row.texts.badge);
    // The badge takes its text advance, twice the padding of 6 and a 6-pixel gap, and the name is
    // elided first to what is left. With a width of 200 and a badge text of 30, the name gets 152.
    const qreal badgeWidth = badge.isEmpty() ? 0 : QFontMetricsF(badgeFont).horizontalAdvance(badge) + 12 + 6;
    const QString name = nameMetrics.elidedText(listText(row.texts.name), Qt::ElideMiddle, std::max<qreal>(width - badgeWidth, 0));
    // The name is already elided to this width, so the second elision inside drawReviewLine
    // changes nothing.
    drawReviewLine(*painter, name, nameFont, CorvaneTheme::text(), x, y, width - badgeWidth);
    if (!badge.isEmpty()) {
        // The badge follows the name's drawn width rather than a fixed column, and is centred on
        // the name line.
        drawReviewBadge(*painter, badge, badgeFont, x + nameMetrics.horizontalAdvance(name) + 6, y + nameMetrics.height() / 2, 6, 17);
    }
    y += nameMetrics.height() + 3;
    y += drawReviewLine(*painter, listText(row.texts.folder), folderFont, CorvaneTheme::muted(), x, y, width, Qt::ElideMiddle) + 3;
    drawReviewLine(*painter, listText(row.texts.size), sizeFont, CorvaneTheme::muted(), x, y, width);
    // The clip is dropped before the outline, so the stroke is not cut by the shape it follows.
    painter->restore();

    drawReviewOutline(*painter, option.rect, body, 10, QPen(row.marked ? CorvaneTheme::coral(0.8) : CorvaneTheme::white(0.045), 1));
}

// ---- Contact sheet ----

ReviewContactSheetView::ReviewContactSheetView(QWidget* parent) : ReviewListView(parent) {
    setObjectName(QStringLiteral("contactSheet"));
    // Icon mode with wrapping, left-to-right flow and static movement lays the tiles out as a grid
    // that reflows on resize.
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setDragEnabled(false);
    setSpacing(spacing);
    // The list puts `spacing` before the first tile and between tiles: the margins add what
    // the inset needs beyond it.
    setViewportMargins(inset - spacing, inset - spacing, inset - spacing, 0);
    setItemDelegate(new ReviewTileDelegate(this));
    // The first width comes from the viewport's size at construction; resizeEvent keeps it
    // current.
    updateTileWidth();
}

void ReviewContactSheetView::updateTileWidth() {
    // Two tiles and three gaps fill the width; one pixel less keeps the second on the row.
    const int width = std::max(10, (viewport()->width() - 3 * spacing - 1) / 2);
    if (width == tileWidth_) return;
    tileWidth_ = width;
    // Only a real change triggers a relayout; the delayed layout asks the delegate for its size
    // hint again.
    scheduleDelayedItemsLayout();
}

void ReviewContactSheetView::resizeEvent(QResizeEvent* event) {
    // The width is recomputed before the base handler, which also drops image requests for tiles
    // now out of sight.
    updateTileWidth();
    ReviewListView::resizeEvent(event);
}

ReviewTileDelegate::ReviewTileDelegate(ReviewContactSheetView* view) : QStyledItemDelegate(view), view_(view) {}

QSize ReviewTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every tile shares the current width and a fixed height.
    return {view_->tileWidth(), ReviewContactSheetView::tileHeight};
}

void ReviewTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ReviewItemRow row = view_->row(index.row());
    // Half-pixel inset so 1-pixel outlines land on pixel centres.
    const QRectF tile = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = painting::continuousRoundedRect(tile, 10);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(shape);
    LocalImageThumbnail::paint(*painter, tile, row.path, ReviewContactSheetView::thumbnailPixels, ThumbnailContentMode::fill,
                               view_->requester(index.row()));
    // The shade runs from the tile's middle down to its bottom, from clear to black at 0.82,
    // beneath the white name and size.
    QLinearGradient shade(tile.center(), QPointF(tile.center().x(), tile.bottom()));
    shade.setStops(painting::evenStops({painting::clear(), CorvaneTheme::black(0.82)}));
    painter->fillRect(tile, shade);

    // The badge, the mark and the texts sit inside an 8-pixel inset.
    const QRectF overlay = tile.adjusted(8, 8, -8, -8);
    // Top row: the keeper's badge and the mark.
    const qreal mark = Symbols::glyphSize(kMarkPoints);
    const QRectF markRect(overlay.right() - mark, overlay.top(), mark, mark);
    // The badge is centred vertically on the mark.
    if (!row.texts.badge.empty()) {
        drawReviewBadge(*painter, listText(row.texts.badge), Fonts::system(8.5, Fonts::bold), overlay.left(),
                        markRect.center().y(), 7, 20);
    }
    // The mark over its shadow (radius 4), with room for the blur around it.
    constexpr qreal shadowRoom = 8;
    const qreal ratio = paintRatio(*painter);
    // The picture depends only on the mark's size, whether it is marked and the pixel ratio, so
    // all tiles share two pictures for each size and ratio.
    const std::array<double, 3> look{mark, row.marked ? 1.0 : 0.0, ratio};
    // Drawn shadowRoom up and to the left, so the glyph itself lands exactly on markRect.
    painter->drawPixmap(markRect.topLeft() - QPointF(shadowRoom, shadowRoom),
                        reviewChrome(look, QSizeF(mark + 2 * shadowRoom, mark + 2 * shadowRoom), ratio, [&](QPainter& chrome) {
                            chrome.translate(shadowRoom, shadowRoom);
                            QPainterPath disc;
                            // The shadow's disc sits 1 pixel inside the glyph's box on every side.
                            disc.addEllipse(QRectF(1, 1, mark - 2, mark - 2));
                            painting::drawShadow(chrome, disc, CorvaneTheme::black(0.7), 4);
                            Symbols::paint(chrome, row.marked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                           QRectF(0, 0, mark, mark), row.marked ? CorvaneTheme::coral() : CorvaneTheme::white(0.84));
                        }));

    // Bottom: the name over the size.
    const QFont nameFont = Fonts::system(9.5, Fonts::semibold);
    const QFont sizeFont = Fonts::system(8.5, Fonts::bold, 0, Fonts::Design::monospacedDigits);
    const qreal sizeHeight = QFontMetricsF(sizeFont).height();
    const qreal nameHeight = QFontMetricsF(nameFont).height();
    // Bottom-aligned: the size sits on the overlay's bottom edge and the name 3 pixels above it.
    const qreal sizeTop = overlay.bottom() - sizeHeight;
    drawReviewLine(*painter, listText(row.texts.name), nameFont, Qt::white, overlay.left(), sizeTop - 3 - nameHeight,
                   overlay.width(), Qt::ElideMiddle);
    drawReviewLine(*painter, listText(row.texts.size), sizeFont, CorvaneTheme::white(0.78), overlay.left(), sizeTop,
                   overlay.width());
    painter->restore();

    if (row.marked) {
        // A marked tile gets a 2-pixel coral outline, inset another half pixel so the wider stroke
        // stays inside the cell. Otherwise it gets a 1-pixel white outline, stronger when the tile
        // is focused.
        drawReviewOutline(*painter, option.rect, tile.adjusted(0.5, 0.5, -0.5, -0.5), 10, QPen(CorvaneTheme::coral(), 2));
    } else {
        drawReviewOutline(*painter, option.rect, tile, 10, QPen(CorvaneTheme::white(row.focused ? 0.45 : 0.07), 1));
    }
}

}  // namespace corvane::ui
