#pragma once
// The space map's list column: the current folder's children as rows of one QListView over node
// ids (uniform row heights, one delegate, no widget per row), the first seven each on their own,
// then the "Altri elementi" group row and, while it is expanded, every further child. A folder of
// 100,000 children costs only the rows on screen: the rows are index arithmetic over a shared
// copy of the model's child ids, and each painted row asks the model for one selection state.
//
// Clicks: a removable row's check box toggles its selection, a protected row's lock opens its
// details, the rest of a row opens a folder or inspects a file, the group row expands or
// collapses the others; a row's context menu offers "Dettagli" and "Mostra nel Finder".
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>

#include "Corvane/Files/SpaceMap.h"


namespace corvane {
class AppModel;
}

namespace corvane::ui {

class SpaceMapIconImages;

// What a click inside a row hits.
enum class SpaceListHit { none, selection, main, group };

class SpaceMapListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NodeRole = Qt::UserRole + 1 };

    // `name` gives a node's name for the display and accessibility roles.
    explicit SpaceMapListModel(std::function<QString(SpaceMap::NodeID)> name, QObject* parent = nullptr);

    // A new folder (a reset): its children, how many are listed on their own, the group's size.
    void setFolder(std::shared_ptr<const std::vector<SpaceMap::NodeID>> children, std::size_t topCount,
                   std::int64_t othersSize, bool expanded);
    // Shows or hides the further children below the group row (rows inserted or removed, so the
    // rows above keep their place).
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    bool hasGroup() const { return children_ && children_->size() > topCount_; }
    std::int64_t othersSize() const { return othersSize_; }
    // The row of the group, or -1.
    int groupRow() const { return hasGroup() ? static_cast<int>(topCount_) : -1; }
    // The node of a row, or none for the group row.
    std::optional<SpaceMap::NodeID> nodeAt(int row) const;
    // The row of a node, or -1.
    int rowOf(SpaceMap::NodeID id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::function<QString(SpaceMap::NodeID)> name_;
    std::shared_ptr<const std::vector<SpaceMap::NodeID>> children_;
    std::size_t topCount_ = 0;
    std::int64_t othersSize_ = 0;
    bool expanded_ = false;
};

class SpaceMapListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;

    SpaceMapListDelegate(const AppModel& model, SpaceMapIconImages* icons, QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // What `point` (viewport coordinates) hits inside the row `rect`.
    SpaceListHit hitTest(bool isGroup, const QRect& rect, const QPoint& point) const;
    // The check box (or lock) of a row.
    static QRect selectionRect(const QRect& row);

private:
    void paintEntry(QPainter& painter, const QRect& rect, SpaceMap::NodeID id, bool hovered) const;
    void paintGroup(QPainter& painter, const QRect& rect, const SpaceMapListModel& model, bool hovered) const;

    const AppModel& model_;
    SpaceMapIconImages* icons_;
    QListView* view_;
};

class SpaceMapListView : public QListView {
    Q_OBJECT
public:
    SpaceMapListView(const AppModel& model, SpaceMapIconImages* icons, QWidget* parent = nullptr);

    SpaceMapListModel* listModel() const { return model_; }
    SpaceMapListDelegate* listDelegate() const { return delegate_; }
    QRect rowRect(int row) const;
    // A point inside `row` that hits `target`, or a null point.
    QPoint pointFor(int row, SpaceListHit target) const;
    // Does what a click on `target` of `row` does (tests, keyboard).
    void activate(int row, SpaceListHit target);
    // The context menu of a row (null for the group row), owned by the caller.
    QMenu* makeMenu(int row);
    QMenu* openMenu() const { return openMenu_.data(); }
    void scrollToRow(int row);

signals:
    void toggleSelectionRequested(SpaceMap::NodeID id);
    void inspectRequested(SpaceMap::NodeID id);
    void openRequested(SpaceMap::NodeID id);
    void revealRequested(SpaceMap::NodeID id);
    void othersToggled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const AppModel& appModel_;
    SpaceMapListModel* model_;
    SpaceMapListDelegate* delegate_;
    int pressedRow_ = -1;
    QPointer<QMenu> openMenu_;
};

}  // namespace corvane::ui
