#pragma once
// The two lists of the "Avvio e sistema" screen: the login items and the background items
// (launch agents and daemons). One list model holds either list's records with the presentation
// of each row, made on its first paint; one delegate paints a row (selection button, icon tile,
// name and subtitle, the trailing state or control, "Dettagli" for background items) and knows
// its click targets; the view turns clicks and keys into requests. Only the rows on screen are
// painted, and each icon is looked up once per list revision (a new list is a new revision).
//
// The selection belongs to the screen; the view reads it at paint time through `selection`.
// Keys: Space ticks the current row, Return opens the current background item's sheet.
// Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include "Corvane/UI/Performance/PerformancePresenter.h"
#include "Corvane/UI/Performance/PerformanceWidgets.h"

namespace corvane::ui {

class PlainButton;

enum class StartupListKind { login, background };

// What a point of a row is over.
enum class StartupRowHit { none, row, selection, control, details };

// One painted row.
struct StartupListRow {
    std::string id;
    std::string name;
    std::string subtitle;
    std::optional<std::string> iconPath;  // a host path
    BackgroundControl trailing;           // the state of a login item, the control of a background item
    bool hasDetails = false;
};

class StartupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    StartupListModel(StartupListKind kind, QObject* parent = nullptr);

    StartupListKind kind() const { return kind_; }
    // Replace the records (a reset and a new revision): rows made afresh, icons looked up again.
    void setLoginItems(std::vector<LoginItem> items);
    void setStartupItems(std::vector<StartupItem> items);
    std::size_t size() const;
    const LoginItem& loginItem(int row) const { return login_.at(static_cast<std::size_t>(row)); }
    const StartupItem& startupItem(int row) const { return startup_.at(static_cast<std::size_t>(row)); }
    // The row's presentation, made on first use.
    const StartupListRow& row(int row) const;
    std::uint64_t revision() const { return revision_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    StartupListKind kind_;
    std::vector<LoginItem> login_;
    std::vector<StartupItem> startup_;
    mutable std::vector<std::optional<StartupListRow>> rows_;
    std::uint64_t revision_ = 0;
};

class StartupListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 58;

    StartupListDelegate(std::function<const std::set<std::string>&()> selection, LaunchItemIcons& icons,
                        QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The parts of a row inside `rect`.
    struct Layout {
        QRectF selection;
        QRectF icon;
        QRectF name;
        QRectF subtitle;
        QRectF control;
        QRectF details;
    };
    static Layout layout(const QRect& rect, const StartupListRow& row);
    static StartupRowHit hit(const QRect& rect, const StartupListRow& row, const QPoint& point);

private:
    std::function<const std::set<std::string>&()> selection_;
    LaunchItemIcons& icons_;
};

class StartupListView : public QListView {
    Q_OBJECT
public:
    StartupListView(StartupListKind kind, std::function<const std::set<std::string>&()> selection,
                    LaunchItemIcons::Provider iconProvider = {}, QWidget* parent = nullptr);

    StartupListModel* listModel() const { return model_; }
    LaunchItemIcons& icons() { return icons_; }
    // The point of `row` that hits `target` (viewport coordinates), or a null point.
    QPoint pointFor(int row, StartupRowHit target) const;
    // Does what a click on `target` of `row` would do (tests, keyboard).
    void activate(int row, StartupRowHit target);
    // Whether a divider is drawn below the row (every row but the last).
    bool hasDividerBelow(int row) const;

signals:
    void selectionToggled(const QString& id);
    void changeRequested(int row);
    void detailsRequested(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    StartupListModel* model_;
    LaunchItemIcons icons_;
    StartupListDelegate* delegate_;
};

// A list with its header row: the title and the links "Seleziona tutto" and "Deseleziona".
class StartupListPanel : public QWidget {
    Q_OBJECT
public:
    StartupListPanel(StartupListKind kind, std::function<const std::set<std::string>&()> selection,
                     LaunchItemIcons::Provider iconProvider = {}, QWidget* parent = nullptr);

    StartupListView* list() const { return list_; }
    PlainButton* selectAllButton() const { return selectAll_; }
    PlainButton* deselectButton() const { return deselect_; }
    void setLinks(const SelectionLinks& links);

signals:
    void selectAllRequested();
    void deselectAllRequested();

private:
    StartupListView* list_;
    PlainButton* selectAll_;
    PlainButton* deselect_;
};

}  // namespace corvane::ui
