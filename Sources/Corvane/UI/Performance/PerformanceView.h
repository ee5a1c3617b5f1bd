#pragma once
// The "Avvio e sistema" section's screen: a title bar, a hero with the login list's state and
// the two counts, and a panel with the category rail (login items, background items,
// maintenance) beside the chosen category: its header with the refresh control, its content (the
// login items, the launch agents and daemons, or the six maintenance tasks) and, for the two
// lists, the selection footer. Every change passes a confirmation (switching an item off or on,
// running a task, removing the selection) and then one model operation; a background item opens
// its sheet, whose action hands over to the switch's confirmation.
//
// Data flow: everything shown comes from the one AppModel's published state through the pure
// PerformancePresenter; the screen keeps only its own state (PerformanceScreenState), which
// starts afresh with every instance. Model changes are drawn once per event-loop turn
// (refreshNow() draws at once); the lists take the model's new records in the turn the model
// announces them. Dialogs go through the ConfirmationPresenter; the sheet is window-modal and
// opened without blocking. The layout turns compact below 1000 × 740 points. Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"
#include "Corvane/UI/Performance/PerformancePresenter.h"
#include "Corvane/UI/Performance/PerformanceWidgets.h"

class QLabel;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CorvaneSectionMascotView;
class MaintenanceRowButton;
class PlainButton;
class PrimaryButton;
class StartupItemDetailView;
class StartupListPanel;
class SymbolView;

class PerformanceView : public QWidget {
    Q_OBJECT
public:
    // What the screen uses of its surroundings; every empty member has a default.
    struct Environment {
        // Opens the system's login-items settings ("Apri impostazioni"). Default: nothing, as
        // this system has no such pane.
        std::function<void()> openLoginItemsSettings;
        // The icon of an existing path for the icon tiles. Default: LaunchItemIcons::workspaceIcon.
        LaunchItemIcons::Provider iconProvider;
    };

    // The section this screen serves; PerformanceView.cpp registers create() for it.
    static constexpr AppSection section = AppSection::performance;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit PerformanceView(AppModel& model, QWidget* parent = nullptr);
    PerformanceView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~PerformanceView() override;

    AppModel& model() const { return model_; }
    const PerformanceScreenState& screenState() const { return state_; }
    const PerformanceLayout& currentLayout() const { return layout_; }

    // ---- What the controls do ----
    // A rail entry: shows the category; both selections stay.
    void selectCategory(StartupCatalog catalog);
    // The header's refresh control.
    void refreshCurrentCatalog();
    // The hero's and the prompt's "Leggi …": the protected login list, with authorisation.
    void readLoginItems();
    void openLoginItemsSettings();
    // A row's selection button.
    void toggleSelection(StartupCatalog catalog, const std::string& id);
    // The current list's links.
    void selectAll();
    void deselectAll();
    // A background row's "Disattiva"/"Riattiva" (and the sheet's action): asks for confirmation.
    void requestStartupChange(const StartupItem& item);
    // A maintenance row: asks for confirmation.
    void requestMaintenance(MaintenanceTaskID task);
    // The footer's removal button: asks for confirmation of the current category's selection.
    void requestRemoval();
    // A background row's "Dettagli": opens the item's sheet.
    void inspect(const StartupItem& item);

    // Draws the model's current state now instead of on the next event-loop turn.
    void refreshNow();

    // ---- What is shown (tests, screenshots) ----
    QWidget* titleBar() const;
    QWidget* hero() const;
    CorvaneSectionMascotView* mascot() const;
    PlainButton* heroLoginButton() const;
    QLabel* heroStatusLabel() const;
    PerformanceReadout* readout(int index) const;
    StartupRailButton* railButton(StartupCatalog catalog) const;
    QLabel* headerTitle() const;
    QLabel* headerSubtitle() const;
    PlainButton* refreshButton() const;
    // The content page of the current category.
    QWidget* shownContent() const;
    QWidget* loginPrompt() const;
    PlainButton* promptReadButton() const;
    PlainButton* promptSettingsButton() const;
    StartupEmptyState* loginEmptyState() const;
    StartupEmptyState* backgroundEmptyState() const;
    StartupListPanel* loginPanel() const;
    StartupListPanel* backgroundPanel() const;
    MaintenanceRowButton* maintenanceRow(MaintenanceTaskID task) const;
    QWidget* footer() const;
    SymbolView* footerSymbol() const;
    QLabel* footerCount() const;
    QLabel* footerExplanation() const;
    PlainButton* footerSettingsButton() const;
    PrimaryButton* removalButton() const;
    // The open detail sheet, or null.
    StartupItemDetailView* detailSheet() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Widgets;

    void buildTitleBar(QWidget* parent);
    void buildHero(QWidget* parent);
    QWidget* buildManager(QWidget* parent);
    QWidget* buildRail(QWidget* parent);
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildLoginPage(QWidget* parent);
    QWidget* buildBackgroundPage(QWidget* parent);
    QWidget* buildMaintenancePage(QWidget* parent);
    QWidget* buildFooter(QWidget* parent);

    void scheduleRefresh();
    void applyLayout();
    void reloadLoginItems();
    void reloadStartupItems();
    // The dialogs of the pending values.
    void presentStartupChange();
    void presentMaintenance();
    void presentRemoval();

    AppModel& model_;
    Environment environment_;
    PerformanceScreenState state_;
    PerformanceLayout layout_;
    std::unique_ptr<Widgets> widgets_;
    QPointer<StartupItemDetailView> sheet_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
