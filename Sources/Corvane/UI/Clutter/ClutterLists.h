#pragma once
// The files screen's two long lists, each a list model, a delegate that paints its rows and
// knows their click targets, and a list view that turns clicks into requests: the large files
// (name and path, last access, size, "Mostra nel Finder", "Sposta nel Cestino"; the row under
// the pointer lit) and the old downloads (name, detail and path, size, "Mostra"). No widget per
// row: only the rows on screen are painted.
//
// The large-file model points into a list it does not own (the model's reviewable files) and
// holds the positions that pass the filters; the screen hands it a new list in the same turn as
// the model announces one, before anything can be painted. Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/ToolItem.h"

namespace corvane::ui {

class EasedLevel;

// What a point of a row hits.
enum class ClutterRowHit { none, row, reveal, trash };

class LargeFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The rows: `files[rows[i]]` for each i. `files` must stay unchanged while it is shown.
    void setRows(std::span<const LargeFileItem> files, std::vector<std::uint32_t> rows);
    const LargeFileItem& file(int row) const { return files_[rows_.at(static_cast<std::size_t>(row))]; }
    const std::vector<std::uint32_t>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::span<const LargeFileItem> files_;
    std::vector<std::uint32_t> rows_;
};

class DownloadListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<ToolItem> items);
    const ToolItem& item(int row) const { return items_.at(static_cast<std::size_t>(row)); }
    const std::vector<ToolItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ToolItem> items_;
};

// Shared by both lists: hover tracking, click targets and the rounded clip of the whole stack.
class ClutterRowListView : public QListView {
    Q_OBJECT
public:
    explicit ClutterRowListView(QWidget* parent = nullptr);

    QRect rowRect(int row) const;
    // The point of `row` (viewport coordinates) that hits `target`, or a null point.
    QPoint pointFor(int row, ClutterRowHit target) const;
    // What a point (viewport coordinates) of `row` hits.
    virtual ClutterRowHit hitTest(int row, const QPoint& point) const = 0;
    // How lit a row is, 0 … 1 (eases over 0.14 s as the pointer comes and goes).
    qreal hoverLevel(int row) const;
    // Does what a click on `target` of `row` does (tests, keyboard).
    virtual void activate(int row, ClutterRowHit target) = 0;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void hoverRow(int row);

    struct Hover {
        int row = -1;
        EasedLevel* level = nullptr;
    };
    Hover entering_;
    Hover leaving_;
};

class LargeFileListView : public ClutterRowListView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;
    static constexpr int rowSpacing = 1;

    explicit LargeFileListView(QWidget* parent = nullptr);

    LargeFileListModel* listModel() const { return model_; }
    ClutterRowHit hitTest(int row, const QPoint& point) const override;
    void activate(int row, ClutterRowHit target) override;

signals:
    void revealRequested(const std::string& path);
    void trashRequested(const corvane::LargeFileItem& file);

private:
    LargeFileListModel* model_;
};

class DownloadListView : public ClutterRowListView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;
    static constexpr int rowSpacing = 1;

    explicit DownloadListView(QWidget* parent = nullptr);

    DownloadListModel* listModel() const { return model_; }
    ClutterRowHit hitTest(int row, const QPoint& point) const override;
    void activate(int row, ClutterRowHit target) override;

signals:
    void revealRequested(const std::string& path);

private:
    DownloadListModel* model_;
};

// Row geometry shared by the delegates and the views' hit tests.
struct ClutterRowLayout {
    // The large-file row's two buttons, inside the row's rectangle (the separator excluded).
    static QRect largeFileRevealButton(const QRect& row);
    static QRect largeFileTrashButton(const QRect& row);
    static QRect downloadRevealButton(const QRect& row);
};

class LargeFileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LargeFileRowDelegate(LargeFileListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    LargeFileListView* view_;
};

class DownloadRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DownloadRowDelegate(DownloadListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    DownloadListView* view_;
};

}  // namespace corvane::ui
