#pragma once
// The uninstall review: the application's bundle and the leftovers found in the user's Library,
// grouped by advice, each with a checkbox, its size and its details; the total and count of the
// choice, and "Sposta nel Cestino" after a confirmation. It reads the model's review, writes the
// user's choices back into it and calls the model's operations; it measures and moves nothing
// itself. The choices are frozen while the model works (a running move would not see them), and
// the back button (or Escape) closes the review only while the model is idle.
//
// Data flow: refresh() redraws from the model's review each time the applications screen draws.
// The leftover rows are painted by one delegate (built only as they scroll into view). Main thread
// only.

#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include "Corvane/UI/Applications/ApplicationRemovalPresenter.h"

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class ApplicationIconView;
class ApplicationsProgressColumn;
class PlainButton;
class PrimaryButton;
class RemovalDetailsView;

// The bundle's row: checkbox, name, path and size, or "App spostata nel Cestino".
class RemovalApplicationRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RemovalApplicationRowButton(QWidget* parent);
    void setRow(const RemovalApplicationRow& row);
    const RemovalApplicationRow& row() const { return row_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemovalApplicationRow row_;
};

// One line of the leftover list: a group title or a leftover.
struct RemovalListEntry {
    std::optional<std::string> groupTitle;
    bool firstGroup = false;
    AppResidual residual;
    RemovalResidualRow row;
};

class RemovalResidualListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setEntries(std::vector<RemovalListEntry> entries, bool enabled);
    const std::vector<RemovalListEntry>& entries() const { return entries_; }
    bool isEnabled() const { return enabled_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<RemovalListEntry> entries_;
    bool enabled_ = true;
};

enum class RemovalRowHit { none, toggle, details };

class RemovalResidualDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static int height(const RemovalListEntry& entry);
    static QRectF detailsButton(const QRect& rect);
};

// The leftover list: as tall as its rows (the review's scroll area scrolls it).
class RemovalResidualListView : public QListView {
    Q_OBJECT
public:
    explicit RemovalResidualListView(QWidget* parent = nullptr);
    RemovalResidualListModel* listModel() const { return model_; }
    // The row of a leftover's path, or -1.
    int rowOf(const std::string& path) const;
    QPoint pointFor(int row, RemovalRowHit target) const;
    QSize sizeHint() const override;
    void updateHeight();

signals:
    void toggleRequested(const AppResidual& residual, bool checked);
    void detailsRequested(const AppResidual& residual);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RemovalResidualListModel* model_;
};

class ApplicationRemovalView : public QWidget {
    Q_OBJECT
public:
    // `home` is the user's home folder, written "~" in the paths shown.
    ApplicationRemovalView(AppModel& model, std::string home, QWidget* parent = nullptr);

    void refresh();
    RemovalReviewSituation shownSituation() const { return situation_; }

    // ---- What the controls do ----
    void back();
    void retry();
    void setBundleIncluded(bool included);
    void setResidualChosen(const std::string& path, bool chosen);
    void requestMove();

    // ---- Its widgets (tests and screenshots) ----
    PlainButton* backButton() const { return back_; }
    RemovalApplicationRowButton* applicationRow() const { return appRow_; }
    RemovalResidualListView* residualList() const { return residuals_; }
    PlainButton* warningLabel() const { return warning_; }
    QLabel* statusLabel() const { return statusText_; }
    PlainButton* retryButton() const { return retry_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* countLabel() const { return count_; }
    PrimaryButton* moveButton() const { return move_; }
    bool isConfirming() const { return confirming_; }
    RemovalDetailsView* lastDetailsSheet() const;

protected:
    // Escape leaves the review like the back button (also without a shortcut-capable window).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showDetails(const AppResidual& residual);

    AppModel& model_;
    std::string home_;
    RemovalReviewSituation situation_ = RemovalReviewSituation::searching;
    bool confirming_ = false;
    PlainButton* back_;
    ApplicationIconView* icon_;
    QLabel* name_;
    RemovalApplicationRowButton* appRow_;
    PlainButton* warning_;
    QStackedWidget* files_;
    QWidget* searchingPage_;
    QWidget* retryPage_;
    QLabel* statusText_;
    PlainButton* retry_;
    QLabel* noLeftovers_;
    RemovalResidualListView* residuals_;
    QLabel* total_;
    QLabel* count_;
    PrimaryButton* move_;
    QPointer<RemovalDetailsView> detailsSheet_;
};

}  // namespace corvane::ui
