#pragma once
// The result panels of the toolbox's tools: the listed items (AI clutter, browser caches, Mail
// attachments, leftovers of removed applications, old downloads), the similar images, the local
// snapshots, the privacy permissions, and the screen-cleaning panel. Each draws from the model
// on refresh(); a panel never removes anything itself: it writes the model's selection and asks
// the screen (through its signals) for the confirmations. Main thread only.

#include <memory>
#include <string>

#include <QWidget>

#include "Corvane/Shared/ToolItem.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Toolbox/ToolboxPresenter.h"

class QLabel;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;
class PrimaryButton;
class SymbolView;

// A result panel's empty page: a symbol, a title and why the panel is empty.
class ToolEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit ToolEmptyState(QWidget* parent = nullptr);
    void setTexts(const ToolEmptyTexts& texts);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }

private:
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* detail_;
};

class ToolItemsPanel : public QWidget {
    Q_OBJECT
public:
    enum Target { toggle = 1, reveal, details };

    explicit ToolItemsPanel(AppModel& model, QWidget* parent = nullptr);
    ~ToolItemsPanel() override;
    void refresh();

    RowListView* list() const { return list_; }
    PlainButton* selectAllButton() const { return selectAll_; }
    PlainButton* deselectButton() const { return deselect_; }
    PrimaryButton* moveButton() const { return move_; }
    QLabel* orphanNote() const { return note_; }
    QLabel* countLabel() const { return count_; }
    // The places a partial search left out, with why, above the rows it did list.
    QLabel* partlyReadNote() const { return partlyRead_; }
    ToolEmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

signals:
    void removalRequested();
    void revealRequested(const std::string& path);
    void detailsRequested(const corvane::ToolItem& item);

private:
    class Rows;
    void onActivated(int row, int target);

    AppModel& model_;
    std::unique_ptr<Rows> rows_;
    QLabel* note_;
    QLabel* partlyRead_;
    QLabel* count_;
    PlainButton* selectAll_;
    PlainButton* deselect_;
    QStackedWidget* stack_;
    ToolEmptyState* empty_;
    QWidget* listPage_;
    RowListView* list_;
    PrimaryButton* move_;
};

class SimilarImagesPanel : public QWidget {
    Q_OBJECT
public:
    enum Target { toggle = 1, reveal };

    explicit SimilarImagesPanel(AppModel& model, QWidget* parent = nullptr);
    ~SimilarImagesPanel() override;
    void refresh();

    RowListView* list() const { return list_; }
    PlainButton* selectCopiesButton() const { return selectCopies_; }
    PrimaryButton* moveButton() const { return move_; }
    QLabel* countLabel() const { return count_; }
    ToolEmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

signals:
    void removalRequested();
    void revealRequested(const std::string& path);

private:
    class Rows;
    void onActivated(int row, int target);

    AppModel& model_;
    std::unique_ptr<Rows> rows_;
    QLabel* count_;
    PlainButton* selectCopies_;
    QStackedWidget* stack_;
    ToolEmptyState* empty_;
    QWidget* listPage_;
    RowListView* list_;
    PrimaryButton* move_;
};

class SnapshotsPanel : public QWidget {
    Q_OBJECT
public:
    enum Target { remove = 1 };

    explicit SnapshotsPanel(AppModel& model, QWidget* parent = nullptr);
    ~SnapshotsPanel() override;
    void refresh();

    RowListView* list() const { return list_; }
    ToolEmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

signals:
    void deletionRequested(const corvane::TimeMachineSnapshot& snapshot);

private:
    class Rows;

    AppModel& model_;
    std::unique_ptr<Rows> rows_;
    QStackedWidget* stack_;
    ToolEmptyState* empty_;
    RowListView* list_;
};

class PermissionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsPanel(AppModel& model, QWidget* parent = nullptr);
    ~PermissionsPanel() override;
    void refresh();

    RowListView* list() const { return list_; }
    PlainButton* emptyStateButton() const { return openFromEmpty_; }
    PlainButton* headerButton() const { return openFromHeader_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyDetail() const { return emptyDetail_; }
    bool showsEmptyState() const;

private:
    class Rows;
    void openSettings();

    AppModel& model_;
    std::unique_ptr<Rows> rows_;
    QStackedWidget* stack_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptyDetail_;
    PlainButton* openFromEmpty_;
    QWidget* listPage_;
    PlainButton* openFromHeader_;
    RowListView* list_;
};

class ScreenCleaningPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScreenCleaningPanel(QWidget* parent = nullptr);
    PrimaryButton* startButton() const { return start_; }

signals:
    void startRequested();

private:
    PrimaryButton* start_;
};

}  // namespace corvane::ui
