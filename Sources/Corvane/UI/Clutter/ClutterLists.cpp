/*
 * Puts the files screen's two long lists on screen and turns clicks on their rows into requests.
 * Each model only adapts data to Qt rows: `setRows` or `setItems` resets it, and the view then
 * asks its delegate for the fixed row size and paints the rows on screen. Geometry comes from
 * `ClutterRowLayout`, which both the delegates and the views' `hitTest` use, so a button is
 * clicked exactly where it is drawn. Moving the pointer updates two eased hover levels that tint
 * the rows. Releasing the left button, or pressing Return, goes through `hitTest` and `activate`
 * and ends in a `revealRequested` or `trashRequested` signal.
 */
#include "Corvane/UI/Clutter/ClutterLists.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "Corvane/UI/Clutter/ClutterPresenter.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EasedLevel.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Large-file row geometry (points).
constexpr int kRowPaddingX = 13;
// The gap between a row's columns, and between its two buttons.
constexpr int kRowSpacing = 12;
constexpr int kFileSymbolWidth = 24;
// The fixed last-access and size columns; the name and path text gets whatever width is left.
constexpr int kAccessColumnWidth = 118;
constexpr int kSizeColumnWidth = 92;
constexpr int kRowButtonSide = 26;
// The 1-point separator at a row's bottom starts this far from the row's left edge.
constexpr int kSeparatorInset = 48;
constexpr qreal kRowButtonSymbolPoints = 13;
// The large files share one rounded clip around the whole stack; each download row gets its own
// rounded background.
constexpr qreal kStackRadius = 14;
constexpr qreal kDownloadRadius = 11;

QString qstr(const std::string& text) { return QString::fromStdString(text); }

QFont rowNameFont() { return Fonts::system(12.5, Fonts::semibold); }
QFont rowPathFont() { return Fonts::system(11); }
QFont rowAccessFont() { return Fonts::system(11, Fonts::regular, 0, Fonts::Design::monospacedDigits); }
QFont rowSizeFont() { return Fonts::system(11.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits); }
QFont downloadLineFont() { return Fonts::system(10); }
QFont downloadButtonFont() { return Fonts::system(11.5, Fonts::semibold); }

// The row's own rectangle: the list's item rectangle without the gap below it.
QRect rowBody(const QRect& item, int height) { return QRect(item.left(), item.top(), item.width(), height); }

// QRect::center() rounds down: a 26-point button at left L has centre L + 12, and the +0.5 moves
// the glyph to L + 12.5, the true middle of the 26 pixels.
void drawSymbolButton(QPainter& painter, const QRect& button, const QString& name, const QColor& colour) {
    const qreal side = Symbols::glyphSize(kRowButtonSymbolPoints);
    Symbols::paint(painter, name, QRectF(button.center().x() + 0.5 - side / 2, button.center().y() + 0.5 - side / 2, side, side),
                   colour);
}

// Both painting and `downloadRevealButton` measure this text, so the click area matches the drawn
// label.
QString downloadButtonText() { return qstr(ClutterPresenter::revealButton()); }

}  // namespace

// ---- Models ----

void LargeFileListModel::setRows(std::span<const LargeFileItem> files, std::vector<std::uint32_t> rows) {
    // Replacing the span and the rows between begin and end means no view reads a new span with
    // old rows, or the reverse.
    beginResetModel();
    files_ = files;
    rows_ = std::move(rows);
    endResetModel();
}

int LargeFileListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LargeFileListModel::data(const QModelIndex& index, int role) const {
    // Guards `file()`, whose `rows_.at` would throw for a row past the end.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LargeFileItem& item = file(index.row());
    if (role == Qt::DisplayRole) return qstr(item.path);
    // Screen readers get "name, size" from the presenter's row texts instead of the bare path.
    if (role == Qt::AccessibleTextRole) {
        const LargeFileRowTexts texts = ClutterPresenter::largeFileRow(item);
        return qstr(texts.name + ", " + texts.size);
    }
    return {};
}

// The model owns its items, so unlike the large-file list nothing outside has to stay alive.
void DownloadListModel::setItems(std::vector<ToolItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ToolItem& entry = item(index.row());
    if (role == Qt::DisplayRole) return qstr(entry.path);
    if (role == Qt::AccessibleTextRole) {
        const DownloadRowTexts texts = ClutterPresenter::downloadRow(entry);
        return qstr(texts.name + ", " + texts.size);
    }
    return {};
}

// ---- Geometry ----

QRect ClutterRowLayout::largeFileTrashButton(const QRect& row) {
    // QRect::right() is left + width − 1, hence the +1: the button's last column sits 13 points
    // inside the row. For a 60-point body at top T, the centre is T + 29, so the button spans T +
    // 16 to T + 41.
    return QRect(row.right() - kRowPaddingX - kRowButtonSide + 1, row.center().y() - kRowButtonSide / 2, kRowButtonSide,
                 kRowButtonSide);
}

QRect ClutterRowLayout::largeFileRevealButton(const QRect& row) {
    // The reveal button sits 26 + 12 = 38 points left of the trash button, so the two never
    // overlap.
    return largeFileTrashButton(row).translated(-(kRowButtonSide + kRowSpacing), 0);
}

QRect ClutterRowLayout::downloadRevealButton(const QRect& row) {
    // The label's width, rounded up, plus 12 points of room. It is measured on every paint and
    // every hit test. The height is fixed at 26 and centred like the large-file buttons.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(downloadButtonFont()).horizontalAdvance(downloadButtonText()))) + 12;
    return QRect(row.right() - kRowPaddingX - width + 1, row.center().y() - 13, width, 26);
}

// ---- Shared view ----

ClutterRowListView::ClutterRowListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    // Without mouse tracking, move events arrive only while a button is held, and hovering would
    // not light rows.
    setMouseTracking(true);
    // Every row has one size, as both delegates return a fixed hint, so the view can lay out long
    // lists from a single hint.
    setUniformItemSizes(true);
    // No row is ever highlighted as selected; the current index still moves with the keyboard for
    // Return.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Hover attributes give the viewport the HoverLeave events that `viewportEvent` uses to fade
    // the lit row.
    viewport()->setAttribute(Qt::WA_Hover);
    // With no auto-filled background, whatever lies behind the list shows between and around the
    // rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The scroll indicator stays visible, thin and light on the dark rows.
    setStyleSheet(listScrollStyleSheet());
    // Two levels, so the row being lit and the row fading out can ease at the same time. Each
    // change repaints the viewport.
    entering_.level = new EasedLevel(140, QEasingCurve::OutCubic, 0.0, this);
    leaving_.level = new EasedLevel(140, QEasingCurve::OutCubic, 0.0, this);
    for (EasedLevel* level : {entering_.level, leaving_.level}) {
        connect(level, &EasedLevel::changed, viewport(), [this] { viewport()->update(); });
    }
}

QRect ClutterRowListView::rowRect(int row) const {
    // With no model or an out-of-range row, the empty rectangle makes `pointFor` give up at once.
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) return {};
    return visualRect(model()->index(row, 0));
}

QPoint ClutterRowListView::pointFor(int row, ClutterRowHit target) const {
    const QRect rect = rowRect(row);
    if (rect.isEmpty()) return {};
    // Scans every second pixel, top to bottom and then left to right, so the first match lies near
    // the target's top-left. Only points inside the viewport count: a row scrolled partly out
    // still matches in its visible part, and a hidden row gives a null point.
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            if (hitTest(row, QPoint(x, y)) == target && viewport()->rect().contains(QPoint(x, y))) return {x, y};
        }
    }
    return {};
}

qreal ClutterRowListView::hoverLevel(int row) const {
    // -1 means no row; every row other than the two tracked ones is unlit.
    if (row < 0) return 0;
    if (row == entering_.row) return entering_.level->value();
    if (row == leaving_.row) return leaving_.level->value();
    return 0;
}

void ClutterRowListView::hoverRow(int row) {
    // Repeated moves within one row must not restart its easing.
    if (row == entering_.row) return;
    // The row that was lit hands over the level it had reached, then eases down to 0. Any row
    // still fading is dropped, as only one leaving row is kept.
    if (entering_.row >= 0) {
        leaving_.row = entering_.row;
        leaving_.level->setTarget(entering_.level->value(), false);
        leaving_.level->setTarget(0);
    }
    entering_.row = row;
    // A newly entered row always starts from 0, even one that was still fading out.
    entering_.level->setTarget(0, false);
    if (row >= 0) entering_.level->setTarget(1);
    viewport()->update();
}

void ClutterRowListView::mouseMoveEvent(QMouseEvent* event) {
    // The base handling runs first; hover and cursor are extra.
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    hoverRow(index.isValid() ? index.row() : -1);
    const ClutterRowHit hit = index.isValid() ? hitTest(index.row(), event->position().toPoint()) : ClutterRowHit::none;
    // The pointing hand shows only over the buttons, since clicking the rest of a row does
    // nothing.
    viewport()->setCursor(hit == ClutterRowHit::reveal || hit == ClutterRowHit::trash ? Qt::PointingHandCursor
                                                                                     : Qt::ArrowCursor);
}

// Actions happen on release and use the release point; only the left button counts, and a plain
// `row` hit is ignored.
void ClutterRowListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const ClutterRowHit hit = hitTest(index.row(), event->position().toPoint());
    if (hit == ClutterRowHit::reveal || hit == ClutterRowHit::trash) activate(index.row(), hit);
}

bool ClutterRowListView::viewportEvent(QEvent* event) {
    // Either kind of leave event clears the hover, so the lit row fades once the pointer exits the
    // viewport.
    if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) hoverRow(-1);
    return QListView::viewportEvent(event);
}

void ClutterRowListView::keyPressEvent(QKeyEvent* event) {
    // Return reveals the current row; the destructive action stays a pointer action.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        // Both Return and the keypad's Enter key go here; every other key still moves the current
        // row through QListView.
        activate(currentIndex().row(), ClutterRowHit::reveal);
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- Large files ----

LargeFileListView::LargeFileListView(QWidget* parent) : ClutterRowListView(parent), model_(new LargeFileListModel(this)) {
    setObjectName(QStringLiteral("largeFileList"));
    // The model and the delegate are both children of the view, so they live exactly as long as it
    // does.
    setModel(model_);
    setItemDelegate(new LargeFileRowDelegate(this));
}

ClutterRowHit LargeFileListView::hitTest(int row, const QPoint& point) const {
    const QRect item = rowRect(row);
    // A point outside this row's item gives `none`; the 1-point gap below the body still counts as
    // `row`.
    if (!item.contains(point)) return ClutterRowHit::none;
    // The buttons are placed on the 60-point body, just as the delegate places them, not on the
    // 61-point item.
    const QRect body = rowBody(item, rowHeight);
    if (ClutterRowLayout::largeFileRevealButton(body).contains(point)) return ClutterRowHit::reveal;
    if (ClutterRowLayout::largeFileTrashButton(body).contains(point)) return ClutterRowHit::trash;
    return ClutterRowHit::row;
}

void LargeFileListView::activate(int row, ClutterRowHit target) {
    if (row < 0 || row >= model_->rowCount()) return;
    // A copy, so the emitted path and item do not depend on the list staying as it was while slots
    // run.
    const LargeFileItem file = model_->file(row);
    if (target == ClutterRowHit::reveal) emit revealRequested(file.path);
    if (target == ClutterRowHit::trash) emit trashRequested(file);
}

LargeFileRowDelegate::LargeFileRowDelegate(LargeFileListView* view) : QStyledItemDelegate(view), view_(view) {}

QSize LargeFileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // 60 + 1: the extra point is the gap below each row's body.
    return {200, LargeFileListView::rowHeight + LargeFileListView::rowSpacing};
}

void LargeFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LargeFileItem& file = view_->listModel()->file(index.row());
    const LargeFileRowTexts texts = ClutterPresenter::largeFileRow(file);
    const QRect row = rowBody(option.rect, LargeFileListView::rowHeight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The whole stack of rows is clipped to one rounded rectangle.
    const int rows = view_->listModel()->rowCount();
    // Three rows give 3 × 61 − 1 = 182 points: the last row's gap is left out, so the bottom
    // corners round the last body.
    const int stackHeight = rows * (LargeFileListView::rowHeight + LargeFileListView::rowSpacing) - LargeFileListView::rowSpacing;
    // The stack starts at minus the scroll offset, so it moves with the content. Intersecting the
    // clip rounds only the first row's top and the last row's bottom.
    const QRectF stack(0, -view_->verticalScrollBar()->value(), view_->viewport()->width(), stackHeight);
    painter->setClipPath(painting::continuousRoundedRect(stack, kStackRadius), Qt::IntersectClip);

    const qreal hover = view_->hoverLevel(index.row());
    // The background's strength goes from 0.38 for an unlit row to 0.72 for a fully lit one.
    painter->fillRect(row, CorvaneTheme::deep(EasedLevel::mix(0.38, 0.72, hover)));
    // The separator takes the body's bottom pixel row, from the inset to the right edge.
    painter->fillRect(QRect(row.left() + kSeparatorInset, row.bottom(), row.width() - kSeparatorInset, 1),
                      CorvaneTheme::white(0.045));

    int x = row.left() + kRowPaddingX;
    const qreal symbolSide = Symbols::glyphSize(14);
    // The glyph is centred in the 24-point symbol column.
    Symbols::paint(*painter, QStringLiteral("doc.fill"),
                   QRectF(x + (kFileSymbolWidth - symbolSide) / 2, row.center().y() + 0.5 - symbolSide / 2, symbolSide, symbolSide),
                   CorvaneTheme::coral());
    x += kFileSymbolWidth + kRowSpacing;

    const QRect reveal = ClutterRowLayout::largeFileRevealButton(row);
    // Columns are laid out right to left from the reveal button. For a row 600 wide at x 0: the
    // reveal button's left is 523, size covers 419 to 510, access 289 to 406, and the text runs
    // from 49 over 228 points.
    const int sizeRight = reveal.left() - kRowSpacing;
    const QRect sizeBox(sizeRight - kSizeColumnWidth, row.top(), kSizeColumnWidth, row.height());
    const QRect accessBox(sizeBox.left() - kRowSpacing - kAccessColumnWidth, row.top(), kAccessColumnWidth, row.height());
    const int textWidth = std::max(0, accessBox.left() - kRowSpacing - x);

    const QFontMetricsF nameMetrics(rowNameFont());
    const QFontMetricsF pathMetrics(rowPathFont());
    // The name and path lines, with 2 points between them, are centred together in the row.
    const qreal textHeight = nameMetrics.height() + 2 + pathMetrics.height();
    const qreal top = row.top() + (row.height() - textHeight) / 2;
    painter->setFont(rowNameFont());
    painter->setPen(CorvaneTheme::text());
    painter->drawText(QRectF(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(qstr(texts.name), Qt::ElideRight, textWidth));
    painter->setFont(rowPathFont());
    painter->setPen(CorvaneTheme::muted());
    // The path is elided in the middle, so both its start and the file's end stay readable.
    painter->drawText(QRectF(x, top + nameMetrics.height() + 2, textWidth, pathMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, pathMetrics.elidedText(qstr(texts.path), Qt::ElideMiddle, textWidth));

    const QFontMetricsF accessMetrics(rowAccessFont());
    // The access caption and its value form a two-line block, centred in the row and aligned
    // right.
    const qreal accessTop = row.top() + (row.height() - accessMetrics.height() * 2) / 2;
    painter->setFont(rowAccessFont());
    painter->setPen(CorvaneTheme::muted());
    painter->drawText(QRectF(accessBox.left(), accessTop, accessBox.width(), accessMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      accessMetrics.elidedText(qstr(texts.accessCaption), Qt::ElideRight, accessBox.width()));
    painter->setPen(CorvaneTheme::text());
    painter->drawText(QRectF(accessBox.left(), accessTop + accessMetrics.height(), accessBox.width(), accessMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      accessMetrics.elidedText(qstr(texts.accessValue), Qt::ElideRight, accessBox.width()));

    painter->setFont(rowSizeFont());
    painter->setPen(CorvaneTheme::text());
    // The size is the only text drawn without elision.
    painter->drawText(sizeBox, Qt::AlignRight | Qt::AlignVCenter, qstr(texts.size));

    drawSymbolButton(*painter, reveal, QStringLiteral("folder"), CorvaneTheme::muted());
    // Both buttons use the same rectangles as `hitTest`.
    drawSymbolButton(*painter, ClutterRowLayout::largeFileTrashButton(row), QStringLiteral("trash"), CorvaneTheme::danger());
    painter->restore();
}

bool LargeFileRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        // The event's position is in viewport coordinates, as `hitTest` expects.
        const ClutterRowHit hit = view_->hitTest(index.row(), event->pos());
        if (hit == ClutterRowHit::reveal || hit == ClutterRowHit::trash) {
            showPlainToolTip(event->globalPos(),
                               qstr(hit == ClutterRowHit::reveal ? ClutterPresenter::revealTooltip()
                                                                 : ClutterPresenter::trashTooltip()),
                               view);
            return true;
        }
        // Over the rest of the row, a tooltip still showing from a button is hidden, and returning
        // true keeps the base delegate from showing one of its own.
        QToolTip::hideText();
        return true;
    }
    // Help events other than tooltips get the default handling.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- Downloads ----

DownloadListView::DownloadListView(QWidget* parent) : ClutterRowListView(parent), model_(new DownloadListModel(this)) {
    setObjectName(QStringLiteral("downloadList"));
    setModel(model_);
    setItemDelegate(new DownloadRowDelegate(this));
}

ClutterRowHit DownloadListView::hitTest(int row, const QPoint& point) const {
    const QRect item = rowRect(row);
    if (!item.contains(point)) return ClutterRowHit::none;
    // Download rows have no trash target; everything outside the button is `row`.
    if (ClutterRowLayout::downloadRevealButton(rowBody(item, rowHeight)).contains(point)) return ClutterRowHit::reveal;
    return ClutterRowHit::row;
}

void DownloadListView::activate(int row, ClutterRowHit target) {
    // Only `reveal` does anything here; `trash` and `row` are ignored.
    if (row < 0 || row >= model_->rowCount() || target != ClutterRowHit::reveal) return;
    emit revealRequested(model_->item(row).path);
}

DownloadRowDelegate::DownloadRowDelegate(DownloadListView* view) : QStyledItemDelegate(view), view_(view) {}

QSize DownloadRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // 52 + 1, with the extra point as the gap below each row.
    return {200, DownloadListView::rowHeight + DownloadListView::rowSpacing};
}

void DownloadRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const DownloadRowTexts texts = ClutterPresenter::downloadRow(view_->listModel()->item(index.row()));
    const QRect row = rowBody(option.rect, DownloadListView::rowHeight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Each download row is rounded on its own and has no hover tint: the hover level is never read
    // here.
    painter->fillPath(painting::continuousRoundedRect(QRectF(row), kDownloadRadius), CorvaneTheme::white(0.03));

    int x = row.left() + kRowPaddingX;
    const qreal symbolSide = Symbols::glyphSize(14);
    Symbols::paint(*painter, QStringLiteral("arrow.down.doc.fill"),
                   QRectF(x, row.center().y() + 0.5 - symbolSide / 2, symbolSide, symbolSide), CorvaneTheme::coral());
    // The text starts after the glyph's rounded-up width and one gap, not after a fixed column as
    // in the large files.
    x += static_cast<int>(std::ceil(symbolSide)) + kRowSpacing;

    const QRect button = ClutterRowLayout::downloadRevealButton(row);
    const QFontMetricsF sizeMetrics(rowSizeFont());
    const int sizeWidth = static_cast<int>(std::ceil(sizeMetrics.horizontalAdvance(qstr(texts.size))));
    // The size column is exactly as wide as its text, and sits one gap left of the button.
    const QRect sizeBox(button.left() - kRowSpacing - sizeWidth, row.top(), sizeWidth, row.height());
    const int textWidth = std::max(0, sizeBox.left() - kRowSpacing - x);

    const QFontMetricsF nameMetrics(rowNameFont());
    const QFontMetricsF lineMetrics(downloadLineFont());
    const qreal textHeight = nameMetrics.height() + 2 + lineMetrics.height();
    const qreal top = row.top() + (row.height() - textHeight) / 2;
    painter->setFont(rowNameFont());
    painter->setPen(CorvaneTheme::text());
    painter->drawText(QRectF(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(qstr(texts.name), Qt::ElideRight, textWidth));
    painter->setFont(downloadLineFont());
    painter->setPen(CorvaneTheme::muted());
    painter->drawText(QRectF(x, top + nameMetrics.height() + 2, textWidth, lineMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, lineMetrics.elidedText(qstr(texts.line), Qt::ElideMiddle, textWidth));

    painter->setFont(rowSizeFont());
    painter->setPen(CorvaneTheme::text());
    painter->drawText(sizeBox, Qt::AlignRight | Qt::AlignVCenter, qstr(texts.size));

    painter->setFont(downloadButtonFont());
    painter->setPen(CorvaneTheme::coral());
    // The label is drawn centred in the rectangle `hitTest` uses, with no background of its own.
    painter->drawText(button, Qt::AlignCenter, downloadButtonText());
    painter->restore();
}

}  // namespace corvane::ui
