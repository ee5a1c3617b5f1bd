/*
 * Shows application families as a two-level tree and lets the user remove an installation or open
 * its storage breakdown. The model exposes a shared snapshot's families through indices_, which
 * select and order them. A family with several installations is a group whose installations are
 * its children; a one-installation family is a single row standing for it. An index's internal id
 * is 0 at top level and the parent's row plus 1 for a child. The delegate and the view share
 * rowLayout and hit, so painting, tooltips, cursor and clicks agree on where each button is.
 */
#include "Corvane/UI/Applications/ApplicationInventoryList.h"

#include <algorithm>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Internal id of a top-level index. A child's id is its parent's row plus 1, so it is never 0.
constexpr quintptr kTopLevel = 0;

// The fonts every inventory row and family label is measured and painted with.
struct InventoryFonts {
    QFont name = Fonts::system(13, Fonts::semibold);
    QFont secondary = Fonts::system(10.5);
    QFont size = Fonts::system(12, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
    QFont caption = Fonts::system(11);
    QFont remove = Fonts::system(11.5, Fonts::semibold);
    QFont familyDetail = Fonts::system(11);
};

// One shared set, so painting, rowLayout and removeButtonWidth measure with the same fonts.
const InventoryFonts& inventoryFonts() {
    static FontCache<InventoryFonts> fonts;
    return fonts.get();
}

// A square box of the glyph size Symbols gives for points, centred on centre.
QRectF symbolBox(const QPointF& centre, qreal points) {
    const qreal side = Symbols::glyphSize(points);
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

// Width of the remove button's content ("trash" and "Rimuovi…") with its padding; measured
// again only when the title's text changes.
qreal removeButtonWidth() {
    // Kept across calls together with the title and font generation they were measured for, so a
    // change of language or of fonts forces a new measurement.
    static QString measuredTitle;
    static unsigned measuredGeneration = 0;
    static qreal width = 0;
    const QString title = qsApplications(L10n::tr("Rimuovi…"));
    if (title != measuredTitle || measuredGeneration != Fonts::generation()) {
        const QFontMetricsF metrics(inventoryFonts().remove);
        // Padding of 8, the trash glyph, a gap of 4, the title, then padding of 8.
        // paintApplicationRow draws at the same offsets.
        width = 8 + Symbols::glyphSize(11.5) + 4 + metrics.horizontalAdvance(title) + 8;
        measuredTitle = title;
        measuredGeneration = Fonts::generation();
    }
    return width;
}

void paintApplicationRow(QPainter& painter, const QRect& rect, const ApplicationItem& app,
                         const ApplicationRowPresentation& row, bool child, bool hovered) {
    const InventoryFonts& fonts = inventoryFonts();
    // The same layout that hit testing uses, so what is painted is what a click reaches.
    const auto layout = ApplicationInventoryDelegate::rowLayout(rect, child);
    if (hovered) painter.fillRect(rect, CorvaneTheme::white(0.025));

    ApplicationIcon::paint(painter, layout.icon, app.path, applicationsAccent());

    // Name, version and (inside a group) path.
    const QFontMetricsF nameMetrics(fonts.name);
    const QFontMetricsF secondaryMetrics(fonts.secondary);
    const int lines = row.path ? 3 : 2;
    const qreal blockHeight = nameMetrics.height() + (lines - 1) * (2 + secondaryMetrics.height());
    qreal top = rect.top() + (rect.height() - blockHeight) / 2;
    const qreal width = layout.text.width();
    painter.setFont(fonts.name);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(layout.text.left(), top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(qsApplications(row.name), Qt::ElideRight, width));
    top += nameMetrics.height() + 2;
    painter.setFont(fonts.secondary);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(layout.text.left(), top, width, secondaryMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     secondaryMetrics.elidedText(qsApplications(row.version), Qt::ElideRight, width));
    if (row.path) {
        top += secondaryMetrics.height() + 2;
        painter.drawText(QRectF(layout.text.left(), top, width, secondaryMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         secondaryMetrics.elidedText(qsApplications(*row.path), Qt::ElideMiddle, width));
    }

    // The size button: size and info mark, caption under them, aligned trailing.
    const QFontMetricsF sizeMetrics(fonts.size);
    const QFontMetricsF captionMetrics(fonts.caption);
    // The size text alone, or with a 3-pixel gap and a caption line under it, centred vertically
    // in the size button.
    const qreal sizeBlock = sizeMetrics.height() + (row.caption ? 3 + captionMetrics.height() : 0);
    qreal sizeTop = layout.sizeButton.top() + (layout.sizeButton.height() - sizeBlock) / 2;
    qreal right = layout.sizeButton.right();
    // A disabled size button is drawn slightly faded. The opacity goes back to 1 after the
    // caption.
    if (!row.sizeButtonEnabled) painter.setOpacity(0.9);
    // The info mark takes the right end, and the size text ends 5 pixels before it.
    if (row.showsInfoMark) {
        const qreal side = Symbols::glyphSize(11);
        Symbols::paint(painter, QStringLiteral("info.circle"),
                       QRectF(right - side, sizeTop + (sizeMetrics.height() - side) / 2, side, side),
                       CorvaneTheme::muted());
        right -= side + 5;
    }
    painter.setFont(fonts.size);
    painter.setPen(applicationsTintColour(row.sizeTint));
    painter.drawText(QRectF(layout.sizeButton.left(), sizeTop, right - layout.sizeButton.left(), sizeMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, qsApplications(row.sizeText));
    if (row.caption) {
        sizeTop += sizeMetrics.height() + 3;
        painter.setFont(fonts.caption);
        painter.setPen(CorvaneTheme::muted());
        painter.drawText(QRectF(layout.sizeButton.left(), sizeTop, layout.sizeButton.width(), captionMetrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter,
                         captionMetrics.elidedText(qsApplications(*row.caption), Qt::ElideLeft, layout.sizeButton.width()));
    }
    painter.setOpacity(1);

    // The remove button.
    const QRectF remove = layout.removeButton;
    const qreal symbolSide = Symbols::glyphSize(11.5);
    // The trash glyph sits 8 in from the button's left and the title 4 after it, matching
    // removeButtonWidth.
    Symbols::paint(painter, QStringLiteral("trash"),
                   QRectF(remove.left() + 8, remove.center().y() - symbolSide / 2, symbolSide, symbolSide),
                   CorvaneTheme::danger());
    painter.setFont(fonts.remove);
    painter.setPen(CorvaneTheme::danger());
    painter.drawText(QRectF(remove.left() + 8 + symbolSide + 4, remove.top(), remove.width(), remove.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, qsApplications(row.removeTitle));
}

void paintFamilyLabel(QPainter& painter, const QRect& rect, const ApplicationFamilyLabel& label, bool expanded,
                      bool hovered) {
    const InventoryFonts& fonts = inventoryFonts();
    if (hovered) painter.fillRect(rect, CorvaneTheme::white(0.025));
    const qreal centreY = rect.top() + rect.height() / 2.0;
    // The chevron shows whether the group is expanded; it is centred 7 in from the row's left.
    Symbols::paint(painter, expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                   symbolBox(QPointF(rect.left() + 7, centreY), 8), CorvaneTheme::mint());
    // A 34-wide frame 14 from the left, the same column as an installation's icon.
    const QRectF frame(rect.left() + 14, rect.top(), 34, rect.height());
    Symbols::paint(painter, QStringLiteral("square.stack.3d.up"), symbolBox(frame.center(), 20), CorvaneTheme::muted());

    const QFontMetricsF sizeMetrics(fonts.size);
    // The size is measured first, so the names get the width it leaves.
    const qreal sizeWidth = sizeMetrics.horizontalAdvance(qsApplications(label.sizeText));
    const qreal sizeRight = rect.right() - 14;
    painter.setFont(fonts.size);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(sizeRight - sizeWidth, rect.top(), sizeWidth, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                     qsApplications(label.sizeText));

    const qreal left = frame.right() + 12;
    // Clamped at 0 when the size text leaves no room.
    const qreal width = std::max<qreal>(0, sizeRight - sizeWidth - 12 - left);
    const QFontMetricsF nameMetrics(fonts.name);
    const QFontMetricsF detailMetrics(fonts.familyDetail);
    // Names over detail with a 3-pixel gap, centred vertically.
    const qreal block = nameMetrics.height() + 3 + detailMetrics.height();
    const qreal top = rect.top() + (rect.height() - block) / 2;
    painter.setFont(fonts.name);
    painter.setPen(CorvaneTheme::text());
    painter.drawText(QRectF(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(qsApplications(label.names), Qt::ElideRight, width));
    painter.setFont(fonts.familyDetail);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(left, top + nameMetrics.height() + 3, width, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(qsApplications(label.detail), Qt::ElideRight, width));
}

}  // namespace

// ---- Model ----

ApplicationInventoryModel::ApplicationInventoryModel(QObject* parent) : QAbstractItemModel(parent) {}

// Replaces the snapshot and the visible families in one model reset. Both caches are cleared
// because their keys are pointers into the old snapshot; the shared pointer keeps the new snapshot
// alive while the model holds it.
void ApplicationInventoryModel::setFamilies(std::shared_ptr<const ApplicationInventoryReview::Snapshot> snapshot,
                                            std::vector<std::size_t> indices) {
    beginResetModel();
    snapshot_ = std::move(snapshot);
    indices_ = std::move(indices);
    rows_.clear();
    labels_.clear();
    endResetModel();
}

const ApplicationInventoryModel::Family* ApplicationInventoryModel::family(const QModelIndex& index) const {
    if (!index.isValid() || !snapshot_) return nullptr;
    // A top-level index is its own family row, and a child's id minus 1 is its parent's row. The
    // row is then mapped through indices_ into the snapshot.
    const auto row = static_cast<std::size_t>(index.internalId() == kTopLevel ? index.row() : index.internalId() - 1);
    if (row >= indices_.size()) return nullptr;
    return &snapshot_->families[indices_[row]];
}

const ApplicationItem* ApplicationInventoryModel::installation(const QModelIndex& index) const {
    const Family* found = family(index);
    if (found == nullptr) return nullptr;
    // At top level only a one-installation family stands for an installation; a group gives none,
    // and so does a family with no installations.
    if (index.internalId() == kTopLevel) {
        return found->installations.size() == 1 ? &found->installations.front() : nullptr;
    }
    const auto row = static_cast<std::size_t>(index.row());
    // A child's row indexes its family's installations, with a bounds check.
    return row < found->installations.size() ? &found->installations[row] : nullptr;
}

bool ApplicationInventoryModel::isGroup(const QModelIndex& index) const {
    const Family* found = family(index);
    // Only top-level rows with more than one installation are groups.
    return found != nullptr && index.internalId() == kTopLevel && found->installations.size() > 1;
}

const ApplicationRowPresentation& ApplicationInventoryModel::rowPresentation(const QModelIndex& index) const {
    const ApplicationItem* item = installation(index);
    // Returned for an index without an installation, so callers always get a reference.
    static const ApplicationRowPresentation none;
    if (item == nullptr) return none;
    auto found = rows_.find(item);
    if (found == rows_.end()) {
        // Built once per item and reused until setFamilies clears the cache. The second argument
        // tells whether the row sits inside a group.
        found = rows_.emplace(item, ApplicationsPresenter::applicationRow(*item, index.parent().isValid())).first;
    }
    return found->second;
}

const ApplicationFamilyLabel& ApplicationInventoryModel::familyLabel(const QModelIndex& index) const {
    const Family* found = family(index);
    static const ApplicationFamilyLabel none;
    if (found == nullptr) return none;
    auto label = labels_.find(found);
    // Built once per family and reused, like the row presentations.
    if (label == labels_.end()) label = labels_.emplace(found, ApplicationsPresenter::familyLabel(*found)).first;
    return label->second;
}

// A linear search over the visible families by id. A family that indices_ does not include gives
// an invalid index.
QModelIndex ApplicationInventoryModel::familyIndex(const std::string& familyID) const {
    if (!snapshot_) return {};
    for (std::size_t row = 0; row < indices_.size(); ++row) {
        if (snapshot_->families[indices_[row]].id == familyID) return index(static_cast<int>(row), 0);
    }
    return {};
}

QModelIndex ApplicationInventoryModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= indices_.size()) return {};
        return createIndex(row, 0, kTopLevel);
    }
    // Only groups have children; asking under a plain row gives an invalid index.
    if (!isGroup(parent)) return {};
    if (static_cast<std::size_t>(row) >= family(parent)->installations.size()) return {};
    // The child's id carries its parent's row plus 1, which parent and family decode.
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex ApplicationInventoryModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kTopLevel) return {};
    // Rebuilds the parent from the child's id: the id minus 1 is the parent's top-level row.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int ApplicationInventoryModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(indices_.size());
    // Groups have one child per installation, and every other row has none.
    return isGroup(parent) ? static_cast<int>(family(parent)->installations.size()) : 0;
}

int ApplicationInventoryModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ApplicationInventoryModel::data(const QModelIndex& index, int role) const {
    // Display and accessible text only: the installation's name, or a group's family names.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (const ApplicationItem* item = installation(index)) return qsApplications(item->name);
    if (family(index) != nullptr) return qsApplications(familyLabel(index).names);
    return {};
}

// ---- Delegate ----

ApplicationInventoryDelegate::RowLayout ApplicationInventoryDelegate::rowLayout(const QRect& rect, bool child) {
    RowLayout layout;
    // Children are indented by childIndent. The icon is 34 square and centred vertically.
    const qreal left = rect.left() + 14 + (child ? childIndent : 0);
    const qreal centreY = rect.top() + rect.height() / 2.0;
    layout.icon = QRectF(left, centreY - 17, 34, 34);
    const qreal removeWidth = removeButtonWidth();
    const QFontMetricsF metrics(inventoryFonts().remove);
    const qreal removeHeight = metrics.height() + 12;
    // Example: in an 800-wide viewport rect.right() is 799. A 90-wide remove button starts at 799
    // − 14 − 90 = 695 and the size button at 695 − 13 − 114 = 568. Top-level text then runs from
    // 14 + 34 + 13 = 61 for 568 − 13 − 61 = 494 pixels.
    layout.removeButton = QRectF(rect.right() - 14 - removeWidth, centreY - removeHeight / 2, removeWidth, removeHeight);
    layout.sizeButton = QRectF(layout.removeButton.left() - 13 - 114, rect.top() + 6, 114, rect.height() - 12);
    const qreal textLeft = layout.icon.right() + 13;
    // Clamped at 0 when the buttons take the whole width.
    layout.text = QRectF(textLeft, rect.top(), std::max<qreal>(0, layout.sizeButton.left() - 13 - textLeft),
                         rect.height());
    return layout;
}

ApplicationRowHit ApplicationInventoryDelegate::hit(const QRect& rect, bool child, bool isGroup, const QPoint& point) {
    if (!rect.contains(point)) return ApplicationRowHit::none;
    // Groups have no buttons, so any point inside them hits the row. Remove is tested before size.
    if (isGroup) return ApplicationRowHit::row;
    const RowLayout layout = rowLayout(rect, child);
    if (layout.removeButton.contains(point)) return ApplicationRowHit::removeButton;
    if (layout.sizeButton.contains(point)) return ApplicationRowHit::sizeButton;
    return ApplicationRowHit::row;
}

QSize ApplicationInventoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row is rowHeight tall, which matches the view's uniform row heights.
    return {option.rect.width(), rowHeight};
}

void ApplicationInventoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    // Paints only for an ApplicationInventoryView, whose model and hover state it reads.
    const auto* view = qobject_cast<const ApplicationInventoryView*>(option.widget);
    if (view == nullptr) return;
    const ApplicationInventoryModel* model = view->inventoryModel();
    // The row spans the whole viewport, whatever the tree's indentation.
    const QRect rect(0, option.rect.top(), view->viewport()->width(), option.rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Clipped so that nothing drawn for this row spills into its neighbours.
    painter->setClipRect(rect);
    const bool hovered = view->hoveredIndex() == index;
    // A group paints its family label and an installation row its row. A family with no
    // installations paints nothing but a possible divider.
    if (model->isGroup(index)) {
        paintFamilyLabel(*painter, rect, model->familyLabel(index), view->isExpanded(index), hovered);
    } else if (const ApplicationItem* item = model->installation(index)) {
        paintApplicationRow(*painter, rect, *item, model->rowPresentation(index), index.parent().isValid(), hovered);
    }
    if (view->hasDividerBelow(index)) {
        painter->fillRect(QRectF(rect.left() + 54, rect.bottom(), rect.width() - 54, 1), CorvaneTheme::white(0.05));
    }
    painter->restore();
}

bool ApplicationInventoryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem&,
                                             const QModelIndex& index) {
    auto* inventory = qobject_cast<ApplicationInventoryView*>(view);
    // Only tooltip events are handled here; everything else goes back to the default handling.
    if (inventory == nullptr || event->type() != QEvent::ToolTip) return false;
    const ApplicationItem* item = inventory->inventoryModel()->installation(index);
    // Rows without an installation, such as groups, have no tooltip. The event is still consumed
    // after hiding any shown tip.
    if (item == nullptr) {
        QToolTip::hideText();
        return true;
    }
    const bool child = index.parent().isValid();
    // Built from the viewport width, like paint's rect, so the hit zones match the drawing.
    const QRect rect(0, view->visualRect(index).top(), view->viewport()->width(), rowHeight);
    const ApplicationRowPresentation& row = inventory->inventoryModel()->rowPresentation(index);
    const RowLayout layout = rowLayout(rect, child);
    QString tip;
    // Passes isGroup as false, since only installation rows reach this point.
    switch (hit(rect, child, false, event->pos())) {
        case ApplicationRowHit::sizeButton:
            tip = qsApplications(row.sizeTooltip);
            break;
        case ApplicationRowHit::removeButton:
            tip = qsApplications(row.removeTooltip);
            break;
        case ApplicationRowHit::row:
            // Zones in the text column by height: above nameBottom the name, below centre + 6 the
            // path when there is one, and the version between them. nameBottom sits 10 above the
            // centre for a child and 2 above it for a top-level row. Points left of the text give
            // no tip.
            if (event->pos().x() >= layout.text.left()) {
                const QFontMetricsF name(inventoryFonts().name);
                const qreal nameBottom = rect.top() + rect.height() / 2.0 - (child ? 10 : 2);
                if (event->pos().y() < nameBottom) {
                    tip = qsApplications(row.name);
                } else if (row.path && event->pos().y() > rect.top() + rect.height() / 2.0 + 6) {
                    tip = qsApplications(*row.path);
                } else {
                    tip = qsApplications(item->version);
                }
            }
            break;
        case ApplicationRowHit::none:
            break;
    }
    // An empty tip hides any tip already shown. The event is consumed either way, so the default
    // tooltip never appears.
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        showPlainToolTip(event->globalPos(), tip, view->viewport());
    }
    return true;
}

// ---- View ----

ApplicationInventoryView::ApplicationInventoryView(QWidget* parent)
    : QTreeView(parent), model_(new ApplicationInventoryModel(this)) {
    setModel(model_);
    setItemDelegate(new ApplicationInventoryDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // No indentation and no root decoration, because rowLayout indents children itself.
    setIndentation(0);
    // Matches the fixed rowHeight that sizeHint returns.
    setUniformRowHeights(true);
    setItemsExpandable(true);
    // Expansion, selection and focus are taken over: activate handles clicks on release, and mouse
    // tracking drives the hover highlight and cursor.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    styleApplicationsScrollBar(this);
    ApplicationIconCache::repaintOnLoad(this);
}

// While working is set, the remove button does not emit removeRequested.
void ApplicationInventoryView::setWorking(bool working) { working_ = working; }

// Dividers fall only between families. None goes under the last family or under an expanded group,
// whose children follow it. A child gets one only as the last of its group, and only when that
// group is not the last family.
bool ApplicationInventoryView::hasDividerBelow(const QModelIndex& index) const {
    const int families = static_cast<int>(model_->familyCount());
    if (!index.parent().isValid()) {
        if (index.row() + 1 >= families) return false;
        return !(model_->isGroup(index) && isExpanded(index));
    }
    const QModelIndex group = index.parent();
    return index.row() + 1 == model_->rowCount(group) && group.row() + 1 < families;
}

// A point that lands on target, built from the same layout as painting. It is empty when
// visualRect gives no valid rect, or when a group is asked for a button.
QPoint ApplicationInventoryView::pointFor(const QModelIndex& index, ApplicationRowHit target) const {
    const QRect visual = visualRect(index);
    if (!visual.isValid()) return {};
    const QRect rect(0, visual.top(), viewport()->width(), visual.height());
    const bool child = index.parent().isValid();
    if (model_->isGroup(index)) return target == ApplicationRowHit::row ? rect.center() : QPoint();
    const auto layout = ApplicationInventoryDelegate::rowLayout(rect, child);
    switch (target) {
        case ApplicationRowHit::sizeButton:
            return layout.sizeButton.center().toPoint();
        case ApplicationRowHit::removeButton:
            return layout.removeButton.center().toPoint();
        case ApplicationRowHit::row:
            return layout.text.center().toPoint();
        case ApplicationRowHit::none:
            break;
    }
    return {};
}

void ApplicationInventoryView::activate(const QModelIndex& index, ApplicationRowHit target) {
    if (!index.isValid()) return;
    if (model_->isGroup(index)) {
        // A group only toggles its expansion, and only on a row click.
        if (target == ApplicationRowHit::row) setExpanded(index, !isExpanded(index));
        return;
    }
    const ApplicationItem* item = model_->installation(index);
    if (item == nullptr) return;
    if (target == ApplicationRowHit::removeButton) {
        // Remove emits nothing while the view is working.
        if (!working_) emit removeRequested(*item);
    } else if (target == ApplicationRowHit::sizeButton) {
        if (!item->storage) return;  // the button is disabled without a breakdown
        const QRect visual = visualRect(index);
        const QRect rect(0, visual.top(), viewport()->width(), visual.height());
        // The size button's box, mapped to global coordinates, is sent with the item as the anchor
        // for the storage detail.
        const QRect anchor =
            ApplicationInventoryDelegate::rowLayout(rect, index.parent().isValid()).sizeButton.toAlignedRect();
        emit storageRequested(*item, QRect(viewport()->mapToGlobal(anchor.topLeft()), anchor.size()));
    }
}

// Presses and double-clicks are swallowed so the tree's own selection and expansion never run; the
// action comes on release.
void ApplicationInventoryView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ApplicationInventoryView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void ApplicationInventoryView::mouseReleaseEvent(QMouseEvent* event) {
    // Left button only. It acts on the row and part under the point where the button is released.
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const QRect visual = visualRect(index);
    const QRect rect(0, visual.top(), viewport()->width(), visual.height());
    activate(index, ApplicationInventoryDelegate::hit(rect, index.parent().isValid(), model_->isGroup(index),
                                                      event->position().toPoint()));
}

void ApplicationInventoryView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Repaints only the old and the new hovered rows, each as a 61-pixel band across the viewport
    // from the row's top.
    if (index != hovered_) {
        const QModelIndex previous = hovered_;
        hovered_ = index;
        if (previous.isValid()) viewport()->update(QRect(0, visualRect(previous).top(), viewport()->width(), 61));
        if (index.isValid()) viewport()->update(QRect(0, visualRect(index).top(), viewport()->width(), 61));
    }
    bool pointing = false;
    if (index.isValid()) {
        const QRect visual = visualRect(index);
        const QRect rect(0, visual.top(), viewport()->width(), visual.height());
        const ApplicationRowHit target = ApplicationInventoryDelegate::hit(rect, index.parent().isValid(),
                                                                           model_->isGroup(index), event->position().toPoint());
        const ApplicationItem* item = model_->installation(index);
        // The pointing hand shows over what activate acts on: a group, the remove button, or the
        // size button of an item with storage.
        pointing = model_->isGroup(index) || target == ApplicationRowHit::removeButton ||
                   (target == ApplicationRowHit::sizeButton && item != nullptr && item->storage);
    }
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTreeView::mouseMoveEvent(event);
}

void ApplicationInventoryView::leaveEvent(QEvent* event) {
    // Leaving the view clears the hover and repaints the whole viewport.
    if (hovered_.isValid()) {
        hovered_ = QModelIndex();
        viewport()->update();
    }
    QTreeView::leaveEvent(event);
}

// ---- Storage detail ----

ApplicationStorageDetailPopup::ApplicationStorageDetailPopup(const StorageDetailPresentation& detail, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), detail_(detail) {
    // A frameless popup that deletes itself when closed. The translucent background lets
    // paintEvent draw the rounded shape.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("storageDetail"));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* name = makeLabel(qsApplications(detail.name), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), this);
    name->setObjectName(QStringLiteral("storageName"));
    // 420 is the fixed width of 460 less the 20-pixel margins on both sides; the name is elided to
    // fit it.
    name->setMaximumWidth(420);
    name->setText(name->fontMetrics().elidedText(name->text(), Qt::ElideRight, 420));
    column->addWidget(name);

    auto* summary = new QVBoxLayout;
    summary->setSpacing(9);
    // One row per summary line, with the title at the left and the value at the right.
    for (const auto& line : detail.summary) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(makeLabel(qsApplications(line.title), Fonts::system(12), CorvaneTheme::text(), this));
        row->addStretch(1);
        auto* value = makeLabel(qsApplications(line.value),
                                Fonts::system(12, Fonts::semibold, 0, Fonts::Design::monospacedDigits),
                                CorvaneTheme::text(), this);
        value->setObjectName(QStringLiteral("summaryValue"));
        row->addWidget(value);
        summary->addLayout(row);
    }
    column->addLayout(summary);
    column->addWidget(makeLabel(qsApplications(detail.note), Fonts::system(11), CorvaneTheme::muted(), this, true));
    if (detail.partialNote) {
        auto* partial = makeLabel(qsApplications(*detail.partialNote), Fonts::system(11), CorvaneTheme::muted(), this, true);
        partial->setObjectName(QStringLiteral("partialNote"));
        column->addWidget(partial);
    }
    if (!detail.components.empty()) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("componentList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The list is as tall as the presentation says and scrolls beyond that.
        scroll->setFixedHeight(detail.listHeight);
        scroll->viewport()->setAutoFillBackground(false);
        styleApplicationsScrollBar(scroll);
        auto* list = new QWidget(scroll);
        list->setAttribute(Qt::WA_TranslucentBackground);
        auto* blocks = new QVBoxLayout(list);
        blocks->setContentsMargins(0, 0, 6, 0);
        blocks->setSpacing(12);
        for (const auto& component : detail.components) {
            auto* block = new QVBoxLayout;
            block->setSpacing(3);
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(makeLabel(qsApplications(component.title), Fonts::system(11, Fonts::semibold),
                                      CorvaneTheme::text(), list));
            line->addStretch(1);
            line->addWidget(makeLabel(qsApplications(component.value),
                                      Fonts::system(11, Fonts::regular, 0, Fonts::Design::monospacedDigits),
                                      CorvaneTheme::text(), list));
            block->addLayout(line);
            auto* location = makeLabel(qsApplications(component.location), Fonts::system(11), CorvaneTheme::muted(), list, true);
            // The location text can be selected, and its tooltip gives the full path.
            location->setTextInteractionFlags(Qt::TextSelectableByMouse);
            setPlainToolTip(location, qsApplications(component.path));
            block->addWidget(location);
            blocks->addLayout(block);
        }
        blocks->addStretch(1);
        scroll->setWidget(list);
        list->setAutoFillBackground(false);  // setWidget turns it on
        column->addWidget(scroll);
    }
}

void ApplicationStorageDetailPopup::showBelow(const QRect& globalAnchor) {
    // Sized first, so width and height are known before placing.
    adjustSize();
    // Centred under the anchor, 6 pixels below it.
    QPoint origin(globalAnchor.center().x() - width() / 2, globalAnchor.bottom() + 6);
    if (const QScreen* screen = QGuiApplication::screenAt(globalAnchor.center())) {
        const QRect available = screen->availableGeometry();
        // The max keeps the upper bound at least the lower one, so a popup wider than the screen
        // sits at the screen's left edge. Without a screen at the anchor the origin is used as it
        // is.
        origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width())));
        // Flips above the anchor when the popup would run past the bottom, then is never placed
        // above the screen's top.
        if (origin.y() + height() > available.bottom()) origin.setY(globalAnchor.top() - 6 - height());
        origin.setY(std::max(origin.y(), available.top()));
    }
    move(origin);
    show();
}

void ApplicationStorageDetailPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border falls on whole pixels.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = painting::continuousRoundedRect(bounds, 12);
    // Filled with the raised colour and outlined in 8% white.
    painter.fillPath(shape, CorvaneTheme::raised());
    painter.setPen(QPen(CorvaneTheme::white(0.08), 1));
    painter.drawPath(shape);
}

}  // namespace corvane::ui
