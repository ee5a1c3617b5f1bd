/*
 * Backs the space map's list column with a flat row model, a painting delegate and a QListView
 * that turns clicks into signals. SpaceMapListModel maps rows onto a shared vector of child ids:
 * the first topCount children, then one group row with no node, then the remaining children, but
 * only while the group is expanded. The delegate paints each row from the AppModel's SpaceMap. It
 * picks entry or group painting by whether nodeAt yields a node, and it answers hit tests that the
 * view reuses. The view remembers the pressed row. On a release over that same row it hit-tests
 * the point and routes the result through activate, which emits the request signals.
 */
#include "Corvane/UI/SpaceMap/SpaceMapList.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"
#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"

namespace corvane::ui {

namespace {

// Row geometry in pixels. selectionRect derives from these for painting, hit testing and pointFor
// alike, so the clickable check box always matches where its symbol is drawn.
constexpr int kSpaceRowPadding = 13;
constexpr int kSpaceGroupPadding = 14;
constexpr int kSpaceRowSpacing = 10;
constexpr int kSpaceSelectionWidth = 17;
constexpr int kSpaceSelectionHeight = 30;
constexpr int kSpaceMainSpacing = 9;
constexpr int kSpaceIconSide = 16;
constexpr int kSpaceDividerInset = 38;

// Presenter, L10n and ByteText results are std::string, which fromStdString reads as UTF-8.
QString spaceListText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Model ----

SpaceMapListModel::SpaceMapListModel(std::function<QString(SpaceMap::NodeID)> name, QObject* parent)
    : QAbstractListModel(parent), name_(std::move(name)) {}

// Replaces the whole row layout inside one model reset, so views drop every row and re-read
// rowCount.
void SpaceMapListModel::setFolder(std::shared_ptr<const std::vector<SpaceMap::NodeID>> children, std::size_t topCount,
                                  std::int64_t othersSize, bool expanded) {
    beginResetModel();
    children_ = std::move(children);
    // Clamping means a topCount at or above the folder's size lists every child with no group row.
    // A null vector gives zero rows.
    topCount_ = children_ ? std::min(topCount, children_->size()) : 0;
    othersSize_ = othersSize;
    // expanded_ is kept false whenever there is no group, which setExpanded and rowCount rely on.
    expanded_ = expanded && hasGroup();
    endResetModel();
}

// Example: with 10 children and topCount 7, the group sits at row 7 and the further three children
// at rows 8 to 10. So first is 8 and last is 10, which equals the vector's size because the group
// row pushes every later child down by one.
void SpaceMapListModel::setExpanded(bool expanded) {
    // Without a group there are no further rows, so any request becomes false and returns at the
    // next check because expanded_ is already false.
    if (!hasGroup()) expanded = false;
    if (expanded == expanded_) return;
    const int first = static_cast<int>(topCount_) + 1;
    const int last = static_cast<int>(children_->size());  // the group row takes one place
    // expanded_ flips between begin and end, so rowCount already gives the new count when the end
    // call notifies the views.
    if (expanded) {
        beginInsertRows({}, first, last);
        expanded_ = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, first, last);
        expanded_ = false;
        endRemoveRows();
    }
}

// Rows before the group index the vector directly, and rows after it are shifted back by one.
// Without a group, topCount_ equals the size, so every valid row takes the first branch. Example:
// topCount 7, expanded, row 9 gives children[8].
std::optional<SpaceMap::NodeID> SpaceMapListModel::nodeAt(int row) const {
    if (!children_ || row < 0 || row >= rowCount()) return std::nullopt;
    const auto index = static_cast<std::size_t>(row);
    if (index < topCount_) return (*children_)[index];
    if (index == topCount_) return std::nullopt;  // the group row
    return (*children_)[index - 1];
}

// Linear scan over the visible rows only, so a child hidden in a collapsed group gives -1.
int SpaceMapListModel::rowOf(SpaceMap::NodeID id) const {
    if (!children_) return -1;
    for (int row = 0; row < rowCount(); ++row) {
        // The group row's empty optional never equals an id.
        if (nodeAt(row) == id) return row;
    }
    return -1;
}

// The list is flat, so a valid parent has no rows. Example: 10 children with topCount 7 give 8
// rows collapsed (7 plus the group) and 11 rows expanded.
int SpaceMapListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !children_) return 0;
    if (!hasGroup()) return static_cast<int>(children_->size());
    return static_cast<int>(topCount_) + 1 + (expanded_ ? static_cast<int>(children_->size() - topCount_) : 0);
}

QVariant SpaceMapListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::optional<SpaceMap::NodeID> node = nodeAt(index.row());
    // The group row gives a null QVariant for NodeRole.
    if (role == NodeRole) return node ? QVariant(*node) : QVariant();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        // The group row has no node, so it shows the same label that paintGroup draws.
        return node ? name_(*node) : spaceListText(L10n::tr("Altri elementi"));
    }
    return {};
}

// ---- Delegate ----

SpaceMapListDelegate::SpaceMapListDelegate(const AppModel& model, SpaceMapIconImages* icons, QListView* view)
    : QStyledItemDelegate(view), model_(model), icons_(icons), view_(view) {}

// Every row is the same height. This matches setUniformItemSizes in the view and the scroll bar's
// single step.
QSize SpaceMapListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {100, rowHeight}; }

// A 17 by 30 box that starts 13 px from the row's left edge and is centred vertically.
QRect SpaceMapListDelegate::selectionRect(const QRect& row) {
    return {row.left() + kSpaceRowPadding, row.center().y() - kSpaceSelectionHeight / 2, kSpaceSelectionWidth,
            kSpaceSelectionHeight};
}

// A group row is one target anywhere inside it. Other rows split into the selection box and
// everything else.
SpaceListHit SpaceMapListDelegate::hitTest(bool isGroup, const QRect& rect, const QPoint& point) const {
    if (!rect.contains(point)) return SpaceListHit::none;
    if (isGroup) return SpaceListHit::group;
    return selectionRect(rect).contains(point) ? SpaceListHit::selection : SpaceListHit::main;
}

// The cast requires the index to come from a SpaceMapListModel, which is the model that
// SpaceMapListView installs.
void SpaceMapListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SpaceMapListModel*>(index.model());
    const bool hovered = (option.state & QStyle::State_MouseOver) != 0;
    // The row painters change the font, pen and render hints. Saving and restoring the painter
    // keeps those changes from carrying over to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (const std::optional<SpaceMap::NodeID> node = model->nodeAt(index.row())) {
        paintEntry(*painter, option.rect, *node, hovered);
    } else {
        paintGroup(*painter, option.rect, *model, hovered);
    }
    painter->restore();
}

void SpaceMapListDelegate::paintEntry(QPainter& painter, const QRect& rect, SpaceMap::NodeID id, bool hovered) const {
    const SpaceMap* map = model_.spaceMap();
    // A node that is not in the current map draws nothing at all, not even the hover fill or the
    // divider.
    if (map == nullptr || !map->contains(id)) return;
    const SpaceMap::Entry entry = map->entry(id);
    const QColor accent = CorvaneTheme::violet();
    if (hovered) {
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect).adjusted(4, 2, -4, -2), 8), CorvaneTheme::white(0.035));
    }

    // The check box, or the lock of a protected item.
    const QRect control = selectionRect(rect);
    const qreal symbolBox = Symbols::glyphSize(13);
    const QRectF symbolRect(control.center().x() - symbolBox / 2 + 0.5, control.center().y() - symbolBox / 2 + 0.5,
                            symbolBox, symbolBox);
    // Removable rows show their selection state, with the accent colour when the presenter asks
    // for it. Protected rows always show the muted lock.
    if (entry.isRemovable) {
        const SpaceSelectionSymbol symbol = SpaceMapPresenter::selectionSymbol(model_.spaceSelectionState(id));
        Symbols::paint(painter, QString::fromLatin1(symbol.symbol), symbolRect,
                       symbol.accent ? accent : CorvaneTheme::muted());
    } else {
        Symbols::paint(painter, QStringLiteral("lock.circle"), symbolRect, CorvaneTheme::muted());
    }

    // The main part: icon, name, size, and a chevron for a folder.
    qreal x = control.right() + 1 + kSpaceRowSpacing;
    // QRect::right() is left + width - 1, hence the + 1 before the padding is taken off.
    const qreal right = rect.right() + 1 - kSpaceRowPadding;
    const qreal centreY = rect.center().y() + 0.5;
    const QRectF iconRect(x, centreY - kSpaceIconSide / 2.0, kSpaceIconSide, kSpaceIconSide);
    const std::optional<SpaceMapIconRequest> request =
        SpaceMapPresenter::applicationIcon(entry, *map, model_.spaceMapRevision());
    // A real image is used only when the entry is an application bundle and the icon cache already
    // holds it. Otherwise image stays null.
    const QImage* image = request && icons_ != nullptr ? icons_->image(*request) : nullptr;
    const QColor iconColour = CorvaneTheme::withOpacity(accent, entry.isHidden ? 0.55 : 1.0);
    const qreal glyph = Symbols::glyphSize(kSpaceIconSide * 0.8);
    // A loaded image fills the whole 16 px square. A glyph gets a smaller square of
    // glyphSize(12.8), centred on the same point.
    paintSpaceItemIcon(painter,
                       image != nullptr ? iconRect
                                        : QRectF(iconRect.center().x() - glyph / 2, iconRect.center().y() - glyph / 2, glyph, glyph),
                       QString::fromLatin1(entry.isDirectory ? "folder.fill" : "doc.fill"), image, iconColour);
    x += kSpaceIconSide + kSpaceMainSpacing;

    // The right side is laid out leftwards from the edge: first the chevron for folders, then the
    // size. The name gets whatever width is left between x and trailing.
    qreal trailing = right;
    if (entry.isDirectory) {
        const qreal chevron = Symbols::glyphSize(8);
        Symbols::paint(painter, QStringLiteral("chevron.right"),
                       QRectF(trailing - chevron, centreY - chevron / 2, chevron, chevron), CorvaneTheme::muted());
        trailing -= chevron + kSpaceMainSpacing;
    }
    const QFont font = Fonts::system(11, Fonts::medium, 0, Fonts::Design::monospacedDigits);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QString size = spaceListText(ByteText::format(entry.size));
    const qreal sizeWidth = metrics.horizontalAdvance(size);
    painter.setPen(CorvaneTheme::muted());
    painter.drawText(QRectF(trailing - sizeWidth, rect.top(), sizeWidth + 1, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                     size);
    // The extra 2 px plus the spacing separate the size from the name. The max with zero stops a
    // narrow row from giving the name a negative width.
    trailing -= sizeWidth + 2 + kSpaceMainSpacing;
    const qreal nameWidth = std::max<qreal>(trailing - x, 0);
    painter.setPen(entry.isHidden ? CorvaneTheme::muted() : CorvaneTheme::text());
    // Middle elision keeps both the start of the name and its extension visible.
    painter.drawText(QRectF(x, rect.top(), nameWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(spaceListText(entry.name), Qt::ElideMiddle, nameWidth));

    // The divider over the bottom edge, inset from the leading edge.
    painter.setPen(QPen(CorvaneTheme::white(0.1 * 0.45), 1));
    // The 38 px inset starts the line past the check box, which ends at 30 px.
    painter.drawLine(QPointF(rect.left() + kSpaceDividerInset, rect.bottom() + 0.5), QPointF(rect.right(), rect.bottom() + 0.5));
}

// Draws the group row: a chevron that points down while expanded, the group label, and the
// right-aligned total size of the further children.
void SpaceMapListDelegate::paintGroup(QPainter& painter, const QRect& rect, const SpaceMapListModel& model,
                                      bool hovered) const {
    if (hovered) {
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect).adjusted(4, 2, -4, -2), 8), CorvaneTheme::white(0.035));
    }
    const QFont font = Fonts::system(11, Fonts::semibold, 0, Fonts::Design::monospacedDigits);
    const QFontMetricsF metrics(font);
    const qreal centreY = rect.center().y() + 0.5;
    const qreal chevron = Symbols::glyphSize(11);
    qreal x = rect.left() + kSpaceGroupPadding;
    Symbols::paint(painter, model.isExpanded() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                   QRectF(x, centreY - chevron / 2, chevron, chevron), CorvaneTheme::text());
    x += chevron + 8;
    painter.setFont(font);
    painter.setPen(CorvaneTheme::text());
    const QString size = spaceListText(ByteText::format(model.othersSize()));
    const qreal sizeWidth = metrics.horizontalAdvance(size);
    const qreal right = rect.right() + 1 - kSpaceGroupPadding;
    // The label's width leaves room for the size plus an 8 px gap, and clamps at zero.
    painter.drawText(QRectF(x, rect.top(), std::max<qreal>(right - sizeWidth - 8 - x, 0), rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, spaceListText(L10n::tr("Altri elementi")));
    painter.drawText(QRectF(right - sizeWidth, rect.top(), sizeWidth + 1, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                     size);
}

// Returning false for events other than tool tips lets the base handling see them. A group row, or
// a node missing from the map, also hides any shown tip.
bool SpaceMapListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    const auto* model = static_cast<const SpaceMapListModel*>(index.model());
    const std::optional<SpaceMap::NodeID> node = model->nodeAt(index.row());
    const SpaceMap* map = model_.spaceMap();
    if (event->type() != QEvent::ToolTip || !node || map == nullptr || !map->contains(*node)) {
        QToolTip::hideText();
        return false;
    }
    QString text;
    // Group rows have already returned, so the row is tested as an entry. Over the check box, only
    // a protected row gets a tip. A removable row leaves text empty, so the tip is hidden.
    if (hitTest(false, option.rect, event->pos()) == SpaceListHit::selection) {
        if (!map->entry(*node).isRemovable) text = spaceListText(L10n::tr("Elemento protetto"));
    } else {
        text = spaceListText(map->path(*node, false));
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    showPlainToolTip(event->globalPos(), text, view);
    return true;
}

// ---- View ----

SpaceMapListView::SpaceMapListView(const AppModel& model, SpaceMapIconImages* icons, QWidget* parent)
    : QListView(parent),
      appModel_(model),
      model_(new SpaceMapListModel(
          [&model](SpaceMap::NodeID id) {
              // The lambda keeps a reference to the AppModel, so that model must outlive the list
              // model. Ids missing from the map give an empty name.
              const SpaceMap* map = model.spaceMap();
              return map != nullptr && map->contains(id) ? spaceListText(std::string(map->name(id))) : QString();
          },
          this)),
      delegate_(new SpaceMapListDelegate(model, icons, this)) {
    setObjectName(QStringLiteral("spaceList"));
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    // Laying out rows costs Qt a little per row: an expanded group of many thousands is laid out
    // in batches over the next event-loop turns, so the expansion itself stays within a frame.
    setLayoutMode(QListView::Batched);
    setBatchSize(4000);
    // Qt's selection model stays unused. Selection is read from the AppModel and drawn as symbols
    // by the delegate.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse tracking and WA_Hover let State_MouseOver reach paint, and let mouseMoveEvent update
    // the cursor without a button held.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // With per-pixel scrolling, this makes one wheel or arrow step move exactly one row.
    verticalScrollBar()->setSingleStep(SpaceMapListDelegate::rowHeight);
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; border: none; outline: none; }"
        "QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.16); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.26); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // Repainting the viewport after each image arrives lets rows that drew a fallback glyph pick
    // up the real icon.
    connect(icons, &SpaceMapIconImages::imageLoaded, viewport(), [this] { viewport()->update(); });
}

QRect SpaceMapListView::rowRect(int row) const { return visualRect(model_->index(row)); }

// Gives a null point for a row that is not laid out or is off screen, and for a target that does
// not exist on that kind of row: selection and main on the group row, group on an entry.
QPoint SpaceMapListView::pointFor(int row, SpaceListHit target) const {
    const QRect rect = rowRect(row);
    if (!rect.isValid() || !viewport()->rect().intersects(rect)) return {};
    const bool isGroup = !model_->nodeAt(row).has_value();
    switch (target) {
        case SpaceListHit::selection:
            return isGroup ? QPoint() : SpaceMapListDelegate::selectionRect(rect).center();
        case SpaceListHit::main:
            return isGroup ? QPoint() : QPoint(rect.center().x(), rect.center().y());
        case SpaceListHit::group:
            return isGroup ? rect.center() : QPoint();
        case SpaceListHit::none:
            break;
    }
    return {};
}

void SpaceMapListView::activate(int row, SpaceListHit target) {
    const std::optional<SpaceMap::NodeID> node = model_->nodeAt(row);
    const SpaceMap* map = appModel_.spaceMap();
    // A group target does something only on the group row itself. Entries ignore it.
    if (target == SpaceListHit::group) {
        if (!node && row == model_->groupRow()) emit othersToggled();
        return;
    }
    // Any other target needs a node that is still in the map.
    if (!node || map == nullptr || !map->contains(*node)) return;
    const SpaceMap::NodeID id = *node;
    if (target == SpaceListHit::selection) {
        if (map->entry(id).isRemovable) {
            emit toggleSelectionRequested(id);
        } else {
            emit inspectRequested(id);  // the lock opens the details
        }
        return;
    }
    if (target != SpaceListHit::main) return;
    // The presenter opens folders and inspects everything else.
    if (SpaceMapPresenter::activation(id, *map) == SpaceActivation::open) {
        emit openRequested(id);
    } else {
        emit inspectRequested(id);
    }
}

// The menu is parented to the view. The group row has no node, so it gets null. Each id is
// captured by value, so the actions keep pointing at the clicked node.
QMenu* SpaceMapListView::makeMenu(int row) {
    const std::optional<SpaceMap::NodeID> node = model_->nodeAt(row);
    if (!node) return nullptr;
    const SpaceMap::NodeID id = *node;
    auto* menu = new QMenu(this);
    styleMenu(menu);
    for (const SpaceMenuEntry& entry : SpaceMapPresenter::rowMenu()) {
        QAction* action = menu->addAction(actionText(spaceListText(entry.title)));
        if (entry.action == SpaceMenuAction::inspect) {
            connect(action, &QAction::triggered, this, [this, id] { emit inspectRequested(id); });
        } else {
            // Every entry that is not inspect is wired to reveal.
            connect(action, &QAction::triggered, this, [this, id] { emit revealRequested(id); });
        }
    }
    return menu;
}

void SpaceMapListView::scrollToRow(int row) {
    // An out-of-range row, including -1 from rowOf, scrolls back to the top instead.
    if (row < 0 || row >= model_->rowCount()) {
        verticalScrollBar()->setValue(0);
        return;
    }
    scrollTo(model_->index(row), QAbstractItemView::PositionAtTop);
}

// The event is accepted without calling the base class, so Qt's own press handling never runs. A
// press with any other button clears pressedRow_ to -1, so the release that follows cannot
// activate.
void SpaceMapListView::mousePressEvent(QMouseEvent* event) {
    pressedRow_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void SpaceMapListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int row = indexAt(point).row();
    const int pressed = pressedRow_;
    // pressedRow_ is reset before the checks, so every early return still leaves no stale press
    // behind.
    pressedRow_ = -1;
    // A click counts only if the left button is released over the same row it was pressed on.
    // Dragging off a row cancels it.
    if (event->button() != Qt::LeftButton || row < 0 || row != pressed) return;
    const SpaceListHit hit = delegate_->hitTest(!model_->nodeAt(row).has_value(), rowRect(row), point);
    activate(row, hit);
}

void SpaceMapListView::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void SpaceMapListView::leaveEvent(QEvent* event) {
    viewport()->unsetCursor();
    QListView::leaveEvent(event);
}

void SpaceMapListView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = indexAt(event->pos()).row();
    QMenu* menu = row >= 0 ? makeMenu(row) : nullptr;
    if (menu == nullptr) return;
    // The menu deletes itself when closed. openMenu_ is a QPointer, so it then reads null. popup
    // does not block, so the event handler returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    openMenu_ = menu;
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace corvane::ui
