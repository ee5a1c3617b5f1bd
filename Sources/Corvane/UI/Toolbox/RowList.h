#pragma once
// A long list whose rows are painted by their screen: a QListView over a row source, with no
// widget per row (only the rows in view are painted), click targets inside a row, a light under
// the pointer, keyboard activation and an automation id per row (the accessibility identifiers
// of the trash tool, "trash-entry:<id>" …, are these ids). The toolbox panels, the trash tool,
// the iCloud list and the activity log use it. Main thread only.

#include <QListView>
#include <QStyledItemDelegate>

class QMenu;

namespace corvane::ui {

// What a screen tells the list about its rows. Targets are the screen's own numbers; 0 is none.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int rowCount() const = 0;
    // The row's height at a given width (a list of uniform rows asks for row 0 only).
    virtual int rowHeight(int row, int width) const = 0;
    virtual void paintRow(QPainter& painter, const QRect& rect, int row, bool hovered) const = 0;
    // What a point of the row (list coordinates; `rect` is the row) hits.
    virtual int hitTest(int /*row*/, const QRect& /*rect*/, const QPoint& /*point*/) const { return 0; }
    // What Space and Return do on the current row (0: nothing).
    virtual int keyTarget(int /*row*/) const { return 0; }
    virtual QString accessibleText(int /*row*/) const { return {}; }
    virtual QString automationID(int /*row*/) const { return {}; }
    virtual QString toolTip(int /*row*/, const QRect& /*rect*/, const QPoint& /*point*/) const { return {}; }
    // A text the row offers for copying (context menu, Ctrl+C); empty: none.
    virtual QString copyText(int /*row*/) const { return {}; }
};

class RowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int automationIDRole = Qt::UserRole + 1;

    explicit RowListModel(const RowSource* source, QObject* parent = nullptr) : QAbstractListModel(parent), source_(source) {}
    // The rows changed: count and content.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const RowSource* source_;
};

class RowListView : public QListView {
    Q_OBJECT
public:
    // `uniform`: every row has row 0's height (long lists scroll without measuring them all).
    RowListView(const RowSource* source, bool uniform, QWidget* parent = nullptr);

    RowListModel* listModel() const { return model_; }
    const RowSource* source() const { return source_; }
    // The rows changed (count or content), or only their painting.
    void reload();
    void repaintRows();

    // The row with an automation id, or -1.
    int rowOf(const QString& automationID) const;
    QRect rowRect(int row) const;
    // A point of the row (viewport coordinates) that hits `target`, or a null point.
    QPoint pointFor(int row, int target) const;
    int hoveredRow() const { return hovered_; }
    // Does what a click on `target` of `row` does (tests, keyboard).
    void activate(int row, int target);

signals:
    void activated(int row, int target);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int targetAt(const QPoint& point, int* row) const;

    const RowSource* source_;
    RowListModel* model_;
    int hovered_ = -1;
};

class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowDelegate(RowListView* view) : QStyledItemDelegate(view), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    RowListView* view_;
};

}  // namespace corvane::ui
