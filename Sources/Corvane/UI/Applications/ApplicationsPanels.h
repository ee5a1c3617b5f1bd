#pragma once
// The three panels of the applications workspace: the inventory (scope picker and the family
// tree), the installers (kind picker, summary, selection buttons, iCloud notice, the list with its
// move button, or the scanning or empty state) and the updates (checking state, the list, or the
// empty card). Each draws the screen's presentation of the model and hands the user's actions to
// the model or, for confirmations, to the screen. Main thread only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include "Corvane/UI/Applications/ApplicationInventoryList.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"

class QLabel;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class ApplicationsEmptyCard;
class ApplicationsPicker;
class ApplicationsProgressColumn;
class PlainButton;
class PrimaryButton;

// ---- Inventory ----

class ApplicationInventoryPanel : public QWidget {
    Q_OBJECT
public:
    ApplicationInventoryPanel(AppModel& model, ApplicationsScreenState& state, QWidget* parent);

    // The snapshot or the search changed: the list is filtered again at the next refresh.
    void invalidateFamilies() { familiesDirty_ = true; }
    void invalidateFilter() { filterDirty_ = true; }
    void refresh(const ApplicationsModelView& view);
    // Collapses every family (a change of scope).
    void collapseAll();

    ApplicationInventoryView* list() const { return list_; }
    ApplicationsPicker* scopePicker() const { return scopePicker_; }
    QLabel* noResultsLabel() const { return noResults_; }
    // The popup opened last, while it is open.
    ApplicationStorageDetailPopup* storagePopup() const { return popup_; }

private:
    void applyExpansion();
    void showStorage(const ApplicationItem& installation, const QRect& globalAnchor);

    AppModel& model_;
    ApplicationsScreenState& state_;
    ApplicationsPicker* scopePicker_;
    ApplicationInventoryView* list_;
    QLabel* noResults_;
    QPointer<ApplicationStorageDetailPopup> popup_;
    std::shared_ptr<const ApplicationInventoryReview::Snapshot> snapshot_;
    ApplicationFamilyFilter filter_;
    bool familiesDirty_ = true;
    bool filterDirty_ = true;
    bool restoringExpansion_ = false;
};

// ---- Installers ----

class InstallerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<CleanupItem> rows, std::set<std::string> selected);
    const std::vector<CleanupItem>& rows() const { return rows_; }
    const std::set<std::string>& selected() const { return selected_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<CleanupItem> rows_;
    std::set<std::string> selected_;
};

class InstallerListDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 60;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class InstallerListView : public QListView {
    Q_OBJECT
public:
    explicit InstallerListView(QWidget* parent = nullptr);
    InstallerListModel* listModel() const { return model_; }
    QPoint pointFor(int row) const;

signals:
    void rowPressed(const CleanupItem& item);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    InstallerListModel* model_;
};

class InstallersPanel : public QWidget {
    Q_OBJECT
public:
    InstallersPanel(AppModel& model, ApplicationsScreenState& state, QWidget* parent);

    void refresh(const ApplicationsModelView& view);
    // The rows the panel lists now (kind filter and search).
    const std::vector<CleanupItem>& shownInstallers() const { return shown_; }
    InstallersContent shownContent() const { return content_; }

    ApplicationsPicker* scopePicker() const { return scopePicker_; }
    InstallerListView* list() const { return list_; }
    QLabel* countLine() const { return countLine_; }
    QLabel* sizeLine() const { return sizeLine_; }
    QLabel* cloudNotice() const { return cloudNotice_; }
    PlainButton* selectAllButton() const { return selectAll_; }
    PlainButton* deselectButton() const { return deselect_; }
    PrimaryButton* moveButton() const { return move_; }

signals:
    // The move button: the screen asks for a confirmation.
    void moveRequested();

private:
    AppModel& model_;
    ApplicationsScreenState& state_;
    std::vector<CleanupItem> shown_;
    InstallersContent content_ = InstallersContent::empty;
    ApplicationsPicker* scopePicker_;
    QLabel* countLine_;
    QLabel* sizeLine_;
    PlainButton* selectAll_;
    PlainButton* deselect_;
    QLabel* cloudNotice_;
    QStackedWidget* contentStack_;
    ApplicationsProgressColumn* scanning_;
    QWidget* listPage_;
    InstallerListView* list_;
    PrimaryButton* move_;
    ApplicationsEmptyCard* empty_;
};

// ---- Updates ----

class UpdateListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setUpdates(std::vector<ApplicationUpdate> updates);
    const std::vector<ApplicationUpdate>& updates() const { return updates_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ApplicationUpdate> updates_;
};

class UpdateListDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 64;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The "Apri aggiornamento" button of a row.
    static QRectF openButton(const QRect& rowRect);
};

class UpdateListView : public QListView {
    Q_OBJECT
public:
    explicit UpdateListView(QWidget* parent = nullptr);
    UpdateListModel* listModel() const { return model_; }
    // The centre of a row's open button, or a null point.
    QPoint openPointFor(int row) const;

signals:
    void openRequested(const ApplicationUpdate& update);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    UpdateListModel* model_;
};

class UpdatesPanel : public QWidget {
    Q_OBJECT
public:
    UpdatesPanel(AppModel& model, QWidget* parent);

    void refresh(const ApplicationsModelView& view);
    UpdatesContent shownContent() const { return content_; }
    UpdateListView* list() const { return list_; }
    ApplicationsEmptyCard* emptyCard() const { return empty_; }

private:
    AppModel& model_;
    UpdatesContent content_ = UpdatesContent::empty;
    QStackedWidget* stack_;
    ApplicationsProgressColumn* checking_;
    UpdateListView* list_;
    ApplicationsEmptyCard* empty_;
};

}  // namespace corvane::ui
