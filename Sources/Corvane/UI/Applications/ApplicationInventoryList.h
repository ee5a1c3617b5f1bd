#pragma once
// The inventory list of the applications screen: a tree of the families shown (a family of one
// installation is one application row; a family of several is a group whose children are its
// installations, each with its path), painted by one delegate, with the storage detail popup of
// a row. Rows are painted only as they scroll into view and their icons load in the background.
// Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "Corvane/UI/Applications/ApplicationsPresenter.h"

namespace corvane::ui {

// What a point of a row is over.
enum class ApplicationRowHit { none, row, sizeButton, removeButton };

class ApplicationInventoryModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using Family = ApplicationInventoryReview::ApplicationFamily;

    explicit ApplicationInventoryModel(QObject* parent = nullptr);

    // The families listed: `indices` into the snapshot's families, in order.
    void setFamilies(std::shared_ptr<const ApplicationInventoryReview::Snapshot> snapshot,
                     std::vector<std::size_t> indices);
    std::size_t familyCount() const { return indices_.size(); }
    const Family* family(const QModelIndex& index) const;
    // The installation of an application row; null for a group's label.
    const ApplicationItem* installation(const QModelIndex& index) const;
    // A group row (a family of several installations).
    bool isGroup(const QModelIndex& index) const;
    // The presentations of a row, made on its first paint and kept until the families change.
    const ApplicationRowPresentation& rowPresentation(const QModelIndex& index) const;
    const ApplicationFamilyLabel& familyLabel(const QModelIndex& index) const;
    QModelIndex familyIndex(const std::string& familyID) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const ApplicationInventoryReview::Snapshot> snapshot_;
    std::vector<std::size_t> indices_;
    mutable std::unordered_map<const ApplicationItem*, ApplicationRowPresentation> rows_;
    mutable std::unordered_map<const Family*, ApplicationFamilyLabel> labels_;
};

class ApplicationInventoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;
    static constexpr int childIndent = 18;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The parts of an application row inside `rect` (viewport coordinates).
    struct RowLayout {
        QRectF icon;
        QRectF text;
        QRectF sizeButton;
        QRectF removeButton;
    };
    static RowLayout rowLayout(const QRect& rect, bool child);
    static ApplicationRowHit hit(const QRect& rect, bool child, bool isGroup, const QPoint& point);
};

class ApplicationInventoryView : public QTreeView {
    Q_OBJECT
public:
    explicit ApplicationInventoryView(QWidget* parent = nullptr);

    ApplicationInventoryModel* inventoryModel() const { return model_; }
    // The point of `index`'s row that hits `target` (viewport coordinates), or a null point.
    QPoint pointFor(const QModelIndex& index, ApplicationRowHit target) const;
    // Does what a click on `target` of `index` would do (tests, keyboard).
    void activate(const QModelIndex& index, ApplicationRowHit target);
    QModelIndex hoveredIndex() const { return hovered_; }
    // The divider after an entry: after every family but the last, after the whole group when
    // it is expanded.
    bool hasDividerBelow(const QModelIndex& index) const;
    // Working: the rows' buttons do nothing (the model would refuse).
    void setWorking(bool working);

signals:
    void removeRequested(const ApplicationItem& installation);
    void storageRequested(const ApplicationItem& installation, const QRect& globalAnchor);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ApplicationInventoryModel* model_;
    QPersistentModelIndex hovered_;
    bool working_ = false;
};

// The breakdown of one application's footprint, in a popup anchored under its size button.
class ApplicationStorageDetailPopup : public QFrame {
    Q_OBJECT
public:
    ApplicationStorageDetailPopup(const StorageDetailPresentation& detail, QWidget* parent);

    const StorageDetailPresentation& detail() const { return detail_; }
    // Shows the popup under `globalAnchor`, kept on the anchor's screen.
    void showBelow(const QRect& globalAnchor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StorageDetailPresentation detail_;
};

}  // namespace corvane::ui
