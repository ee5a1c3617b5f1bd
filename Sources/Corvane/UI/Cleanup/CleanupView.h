#pragma once
// The cleanup section's screen: start the junk scan, review what it found by area, category and
// application, narrow the routine items with filters, select and measure, and remove the
// selection after a confirmation that names what will happen to each kind of item.
//
// Data flow: everything listed, counted or measured comes from the one AppModel's published
// state; everything changed goes through model operations (the selection is assigned back to the
// model, which rebuilds the selected items and their measurement). The screen keeps only its own
// view state (CleanupScreenState), which starts fresh with every instance: the shell builds a new
// screen each time the section is shown. Model changes are collected and drawn once per event-loop
// turn (refreshNow() draws at once); the screen's own actions draw at once.
//
// Invariants: flat lists show at most `visibleRowLimit` rows, back to 250 on every change of area,
// routine filter or presentation revision; a new revision that leaves the shown area empty moves
// to the first area with items (never on the first show); the dialogs hold no copy of the
// selection, their texts are computed from the selected items when shown.
//
// Main thread only. The regions live in CleanupView.cpp (skeleton, title bar, intro, dialogs,
// actions), CleanupViewResults.cpp (summaries, rail, footer) and CleanupViewDetail.cpp (area
// detail, lists and reports).

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/Cleanup/CleanupList.h"
#include "Corvane/UI/Cleanup/CleanupPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QMenu;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PrivilegedHelperControls;

class CleanupView : public QWidget, private CleanupListContext {
    Q_OBJECT
public:
    // What the screen uses of its surroundings; every empty member has a default.
    struct Environment {
        // A modal folder chooser ("Analizza"); returns the folder or nothing when cancelled.
        // Default: the application's folder picker (chooseFolder()).
        std::function<std::optional<std::string>(QWidget* parent)> chooseFolder;
        // Default: the model's (the desktop's counterpart of the pane, when it has one; without
        // one the button is disabled and its tooltip says why).
        std::function<void()> openFullDiskAccessSettings;
        // Default: the model's.
        std::function<void()> openLoginItemsSettings;
        // The removal-details sheet of a row. Default: the shared sheet (RemovalDetailsView),
        // window-modal over the screen.
        std::function<void(const CleanupDetailsRequest&)> showRemovalDetails;
    };

    // The section this screen serves; CleanupView.cpp registers create() for it with the shell's
    // SectionScreenFactory.
    static constexpr AppSection section = AppSection::cleanup;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit CleanupView(AppModel& model, QWidget* parent = nullptr);
    CleanupView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~CleanupView() override;

    AppModel& model() const { return model_; }
    const CleanupScreenState& screenState() const override { return state_; }
    bool showsIntro() const;
    CleanupContent shownContent() const { return content_; }

    // ---- What the controls do ----
    void scan();
    void chooseInstallerFolder();
    void selectArea(CleanupArea area);
    void selectRoutineFilter(RoutineCleanupFilter filter);
    // The flat list's row toggle.
    void toggleItem(const std::string& id);
    // The toggle of a cache or log row: nothing for an item that cannot be removed.
    void toggleCacheItem(const CleanupItem& item);
    void toggleSelectAll();
    void deselectAll();
    void showMoreRows();
    void toggleReadOnlyLogs();
    // The footer's primary action: raises confirmCleanup and shows the removal confirmation.
    void requestRemoval();
    // The rail's protected-cache button: raises confirmProtectedMeasurement and asks.
    void requestProtectedMeasurement();
    void openFullDiskAccessSettings();
    void openApplications();

    // Draws the model's current state now instead of on the next event-loop turn.
    void refreshNow();

    // ---- Its widgets (tests and screenshots) ----
    CleanupListView* flatList() const;
    CleanupListView* reportList() const;
    CleanupListView* cacheList() const;
    QMenu* filterMenu() const;
    PrivilegedHelperControls* introHelperPanel() const;
    PrivilegedHelperControls* railHelperPanel() const;
    // The show-more button's texts of the list on screen, or nothing.
    std::optional<CleanupShowMore> shownShowMore() const;
    std::optional<CleanupDetailsRequest> lastDetailsRequest() const { return lastDetailsRequest_; }

    // How much the results give up to keep the list's rows and the helper panel in sight
    // (CleanupPresenter::kTightestFit); 0 with room to spare.
    int fitLevel() const { return fitLevel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Widgets;

    // Chooses the fit level for the current height and content (after the layouts settled).
    void scheduleFit();
    void fitToHeight();
    void applyFitLevel(int level);
    bool resultsFit(int rows) const;

    // CleanupListContext
    const std::set<std::string>& selectedIDs() const override;
    bool hasCurrentHelper() const override;

    CleanupModelView modelView() const;
    void showDetails(const CleanupDetailsRequest& request);
    void scheduleRefresh();
    void assignSelection(std::set<std::string> ids);
    // Adds (`selected`) or removes the ids in the model's selection, then draws.
    void assignSelection(std::span<const std::string_view> ids, bool selected);
    // Draws a model change that is still pending, before a change of the screen's own state.
    void catchUp();
    void onEntryActivated(CleanupListView* list, int row, CleanupHit hit);

    // CleanupView.cpp
    void buildSkeleton();
    void buildTitleBar();
    void buildIntro();
    void refreshTitleBar();
    void refreshIntro();
    // CleanupViewResults.cpp
    void buildResults();
    void buildSummary();
    void buildRail();
    void buildFooter();
    void refreshSummary();
    void refreshRail();
    void refreshFooter();
    // CleanupViewDetail.cpp
    void buildDetail();
    void refreshDetail();
    void rebuildEntries();
    void refreshFilterMenu();

    AppModel& model_;
    Environment environment_;
    CleanupScreenState state_;
    std::unique_ptr<Widgets> widgets_;

    // The snapshot the list entries point into (a shared copy of the model's).
    std::shared_ptr<const CleanupPresentationSnapshot> snapshot_;
    UUID seenRevision_;
    bool seenHelperCurrency_ = false;
    CleanupVisibleIndex visibleIndex_;
    // Of the model's selected items, gathered once per refresh.
    CleanupSelectionFacts selectionFacts_;
    // allAreaItemsSelected of the shown list, until the selection or the list changes.
    std::optional<bool> allSelected_;
    bool allAreaItemsSelected();
    bool listDirty_ = true;
    bool indexDirty_ = true;
    RefreshCoalescer refresh_{this};
    CleanupContent content_ = CleanupContent::emptyState;
    std::optional<CleanupDetailsRequest> lastDetailsRequest_;
    // The Full Disk Access button opens the model's pane (not one the surroundings gave).
    bool fullDiskAccessFromModel_ = false;
    int fitLevel_ = 0;
    bool fitScheduled_ = false;
    // What the level was chosen for: the screen's height and the area shown.
    std::optional<std::pair<int, CleanupArea>> fittedFor_;
};

}  // namespace corvane::ui
