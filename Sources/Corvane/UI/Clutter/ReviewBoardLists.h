#pragma once
// The review boards' three lists, each a QListView with a delegate that paints its rows (no
// widget per row): the group rail (both boards), the duplicate board's copies and the similar
// board's contact sheet (icon mode, two columns whose width follows the view's).
//
// The lists own no data: the board hands each the number of rows and a function that describes
// a row when it is painted, and tells the list when the rows or their looks change. A click on a
// row is announced as rowClicked. Thumbnails come from LocalImageCache::shared() with the list as
// the requester and the row as the tag: a decode that ends repaints that row only, and the
// requests of rows that scroll out of sight are dropped. Main thread only.

#include <functional>
#include <string>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "Corvane/UI/Clutter/ReviewBoardPresenter.h"
#include "Corvane/UI/Kit/LocalImageCache.h"

namespace corvane::ui {

// A rail row: the group's representative thumbnail, its texts, whether it is chosen.
struct ReviewRailRow {
    std::string thumbnailPath;
    ReviewRailRowTexts texts;
    bool selected = false;
};

// A copy row or a tile.
struct ReviewItemRow {
    std::string path;
    ReviewItemTexts texts;
    bool keeper = false;
    bool marked = false;
    bool focused = false;
};

// Rows as numbers; what they show comes from the board when painted.
class ReviewRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRowCount(int count, std::function<QString(int row)> accessibleText);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    int count_ = 0;
    std::function<QString(int)> accessibleText_;
};

class ReviewListView : public QListView {
    Q_OBJECT
public:
    explicit ReviewListView(QWidget* parent = nullptr);

    int rowCount() const { return rows_->rowCount(); }
    // New rows: the thumbnails asked for by the old ones are no longer wanted.
    void setRowCount(int count, std::function<QString(int row)> accessibleText = {});
    // The rows' looks changed (marks, focus, choice): the visible ones are painted again.
    void refreshRows();
    QRect rowRect(int row) const;
    // Scrolls so the row is in sight.
    void revealRow(int row);
    // The requester a row's thumbnail is asked with.
    LocalImageCache::Requester requester(int row) { return {this, row}; }

signals:
    void rowClicked(int row);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Drops the thumbnail requests of rows out of sight.
    void dropHiddenRequests();

    ReviewRowsModel* rows_;
};

// ---- Rail ----

class ReviewRailView : public ReviewListView {
    Q_OBJECT
public:
    struct Style {
        int rowHeight = 66;
        int capsuleHeight = 32;
        bool imageThumbnails = false;  // LocalImageThumbnail, else LocalFileThumbnail
    };
    static constexpr int rowGap = 2;
    static constexpr int thumbnailPixels = 110;

    ReviewRailView(Style style, QWidget* parent = nullptr);
    const Style& style() const { return style_; }
    void setRowSource(std::function<ReviewRailRow(int row)> source) { source_ = std::move(source); }
    ReviewRailRow row(int index) const { return source_ ? source_(index) : ReviewRailRow{}; }

private:
    Style style_;
    std::function<ReviewRailRow(int)> source_;
};

class ReviewRailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ReviewRailDelegate(ReviewRailView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where a row's warning symbol is drawn (an empty rectangle when it has none).
    static QRect warningRect(const QRect& row, const ReviewRailView::Style& style);

private:
    ReviewRailView* view_;
};

// ---- Copies ----

class ReviewCopiesView : public ReviewListView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 62;
    static constexpr int rowGap = 3;
    static constexpr int thumbnailPixels = 96;

    explicit ReviewCopiesView(QWidget* parent = nullptr);
    void setRowSource(std::function<ReviewItemRow(int row)> source) { source_ = std::move(source); }
    ReviewItemRow row(int index) const { return source_ ? source_(index) : ReviewItemRow{}; }

private:
    std::function<ReviewItemRow(int)> source_;
};

class ReviewCopyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ReviewCopyDelegate(ReviewCopiesView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ReviewCopiesView* view_;
};

// ---- Contact sheet ----

class ReviewContactSheetView : public ReviewListView {
    Q_OBJECT
public:
    static constexpr int tileHeight = 112;
    static constexpr int spacing = 8;
    static constexpr int inset = 10;
    static constexpr int thumbnailPixels = 260;

    explicit ReviewContactSheetView(QWidget* parent = nullptr);
    void setRowSource(std::function<ReviewItemRow(int row)> source) { source_ = std::move(source); }
    ReviewItemRow row(int index) const { return source_ ? source_(index) : ReviewItemRow{}; }
    // The tiles' width: two columns in the view's width.
    int tileWidth() const { return tileWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTileWidth();

    std::function<ReviewItemRow(int)> source_;
    int tileWidth_ = 120;
};

class ReviewTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ReviewTileDelegate(ReviewContactSheetView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ReviewContactSheetView* view_;
};

}  // namespace corvane::ui
