/*
 * Implements the row list. `RowListModel` exposes only a row count plus accessible text and
 * automation ids taken from the `RowSource`. `RowDelegate` asks the source to paint and size each
 * row, so no widget exists per row. `RowListView` turns pointer and key input into `activated(row,
 * target)` through the source's `hitTest` and `keyTarget`, tracks the hovered row for painting,
 * and offers copying and tooltips from the source. Callers use `reload` when the row count or
 * content changes, and `repaintRows` when only the painting does.
 */
#include "Corvane/UI/Toolbox/RowList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainToolTip.h"

namespace corvane::ui {

// The model stores no data of its own. An empty reset makes the view query the count, sizes and
// paint again from the source.
void RowListModel::reload() {
    beginResetModel();
    endResetModel();
}

// A flat list: a valid parent has no children, and the root has the source's current row count.
int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : source_->rowCount(); }

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes, and rows at or past the source's current count, return an empty `QVariant`.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Screen readers and the display role share the same text.
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return source_->accessibleText(index.row());
    // Exposes each row's automation id under a custom role, so the id can be read from the model
    // without asking the source directly.
    if (role == automationIDRole) return source_->automationID(index.row());
    return {};
}

RowListView::RowListView(const RowSource* source, bool uniform, QWidget* parent)
    : QListView(parent), source_(source), model_(new RowListModel(source, this)) {
    setModel(model_);
    setItemDelegate(new RowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // With uniform sizes, the view may measure a single row and apply its height to all of them.
    setUniformItemSizes(uniform);
    // There is no item selection. The current index is still set by clicks and is what the
    // keyboard acts on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    setStyleSheet(listScrollStyleSheet());
}

void RowListView::reload() {
    // Cleared before the reset because the hovered row may not exist once the rows change.
    hovered_ = -1;
    model_->reload();
}

void RowListView::repaintRows() { viewport()->update(); }

// A linear scan over every row, comparing automation ids. It returns −1 when no row matches.
int RowListView::rowOf(const QString& automationID) const {
    for (int row = 0; row < source_->rowCount(); ++row) {
        if (source_->automationID(row) == automationID) return row;
    }
    return -1;
}

QRect RowListView::rowRect(int row) const {
    // Returns an empty rectangle for out-of-range rows, which `pointFor` treats as no point.
    if (row < 0 || row >= model_->rowCount()) return {};
    return visualRect(model_->index(row));
}

// Scans the row on a 3 px grid starting just inside its edges and returns the first point whose
// `hitTest` equals `target`. For a 36 px row at y 0, y runs 1, 4, … 34. If nothing matches, it
// returns a null point.
QPoint RowListView::pointFor(int row, int target) const {
    const QRect rect = rowRect(row);
    if (rect.isEmpty()) return {};
    for (int y = rect.top() + 1; y < rect.bottom(); y += 3) {
        for (int x = rect.left() + 1; x < rect.right(); x += 3) {
            if (source_->hitTest(row, rect, QPoint(x, y)) == target) return {x, y};
        }
    }
    return {};
}

void RowListView::activate(int row, int target) {
    // Target 0 means nothing was hit, so no signal is emitted for it or for rows out of range.
    if (row < 0 || row >= model_->rowCount() || target == 0) return;
    emit activated(row, target);
}

// Writes −1 to `row` and returns 0 when the point is outside every row. Otherwise it asks the
// source what the point hits.
int RowListView::targetAt(const QPoint& point, int* row) const {
    const QModelIndex index = indexAt(point);
    *row = index.isValid() ? index.row() : -1;
    if (!index.isValid()) return 0;
    return source_->hitTest(index.row(), visualRect(index), point);
}

void RowListView::mouseMoveEvent(QMouseEvent* event) {
    int row = -1;
    const int target = targetAt(event->position().toPoint(), &row);
    // The pointing-hand cursor appears only over a clickable target, not over the whole row.
    viewport()->setCursor(target != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The viewport is repainted only when the hovered row changes, not on every mouse move.
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void RowListView::leaveEvent(QEvent* event) {
    hovered_ = -1;
    viewport()->update();
    QListView::leaveEvent(event);
}

void RowListView::mouseReleaseEvent(QMouseEvent* event) {
    // Activation happens on release of the left button. The event is accepted even over empty
    // space, so the base class never handles left-button releases.
    if (event->button() == Qt::LeftButton) {
        int row = -1;
        const int target = targetAt(event->position().toPoint(), &row);
        // Moving the current index here makes a later Space or Return act on the clicked row.
        if (row >= 0) setCurrentIndex(model_->index(row));
        activate(row, target);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void RowListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Space, Return and Enter do whatever the source's `keyTarget` says for the current row.
        // The key is consumed even when no row is current.
        if (row >= 0) activate(row, source_->keyTarget(row));
        event->accept();
        return;
    }
    // Copy is handled only when the current row offers non-empty text. Otherwise the key falls
    // through to `QListView`.
    if (event->matches(QKeySequence::Copy) && row >= 0 && !source_->copyText(row).isEmpty()) {
        QApplication::clipboard()->setText(source_->copyText(row));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void RowListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // Empty space, and rows without copy text, get no menu at all.
    if (!index.isValid()) return;
    const QString text = source_->copyText(index.row());
    if (text.isEmpty()) return;
    QMenu menu(this);
    styleMenu(&menu);
    // The text is captured by value, so the action still works after this handler returns.
    menu.addAction(QString::fromStdString(L10n::tr("Copia")), [text] { QApplication::clipboard()->setText(text); });
    menu.exec(event->globalPos());
}

bool RowListView::viewportEvent(QEvent* event) {
    // Tooltips are answered here, and returning true stops the default handling. An empty tip
    // hides any tooltip already showing.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() ? source_->toolTip(index.row(), visualRect(index), help->pos()) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            showPlainToolTip(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Saves and restores around the source's painting, so render hints or pens it changes do not
    // leak into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    view_->source()->paintRow(*painter, option.rect, index.row(), index.row() == view_->hoveredRow());
    painter->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Uses the viewport's width. Before the viewport has a width, it falls back to the option's
    // rectangle so the source still gets a usable value.
    const int width = view_->viewport()->width() > 0 ? view_->viewport()->width() : option.rect.width();
    return {width, view_->source()->rowHeight(index.row(), width)};
}

}  // namespace corvane::ui
