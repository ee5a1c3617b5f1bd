#pragma once
// The trash tool: the toolbox's detail while its active tool is the trash. It shows the model's
// last reading of every Trash (each Trash with its paged entries), the selection, the receipt of
// the last emptying, Mail's note and the footer whose button asks to delete the selection for
// good; the confirmation hands the model the snapshot taken when it opened, unchanged.
//
// Data flow: everything shown comes from the AppModel (TrashToolPresenter turns it into texts
// and rows); the screen keeps only TrashToolViewState. Model changes are drawn once per event
// loop turn; a new report revision resets the pages at once (and, while the model is idle,
// closes the dialog and drops its snapshot). Controls carry the automation ids "trash-rescan",
// "trash-select-all", "trash-empty-selection" as object names; Trash rows and entry rows carry
// "trash-source:<id>" and "trash-entry:<id>" as their list rows' automation ids.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "Corvane/UI/Kit/RefreshCoalescer.h"
#include "Corvane/UI/Toolbox/TrashToolPresenter.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;
class PrimaryButton;
class RowListView;

class TrashToolView : public QWidget {
    Q_OBJECT
public:
    // Row targets of the list.
    enum Target { entryToggle = 1, sourceToggle, moreEntries, fullDiskAccess, moreFailures, moreRecoveryPaths };

    explicit TrashToolView(AppModel& model, QWidget* parent = nullptr);
    ~TrashToolView() override;

    const TrashToolViewState& viewState() const { return state_; }
    const std::vector<TrashRow>& rows() const { return rows_; }
    bool showsReadingPlaceholder() const;

    // ---- What the controls do ----
    void rescan();
    void selectAll();
    void deselectAll();
    void toggleMeasurementInfo();
    // The footer's button: takes the model's snapshot and opens the confirmation with it.
    void requestDeletion();
    void openMail();

    void refreshNow();

    // ---- Its widgets (tests, screenshots) ----
    RowListView* list() const;
    PlainButton* rescanButton() const;
    PlainButton* selectAllButton() const;
    PlainButton* deselectButton() const;
    PrimaryButton* deleteButton() const;
    QWidget* measurementPopover() const;
    QString selectedCountText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Widgets;
    class Rows;

    void build();
    void scheduleRefresh();
    void syncRows();
    void onRevisionChanged();
    void onRowActivated(int row, int target);

    AppModel& model_;
    TrashToolViewState state_;
    std::vector<TrashRow> rows_;
    UUID shownRevision_;  // the report revision the list was last laid out for
    std::unique_ptr<Rows> source_;
    std::unique_ptr<Widgets> widgets_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
