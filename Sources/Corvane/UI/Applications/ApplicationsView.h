#pragma once
// The applications section's screen: reads the installed applications when shown, introduces the
// section while none is known, and otherwise shows a hero with the totals above a workspace with
// a mode rail (installed applications, updates, installers), a header with the search field and
// the panel of the current mode. Asking to uninstall an application shows the uninstall review
// in place of the whole inventory, which stays alive underneath (its scroll positions and the
// screen's state survive the review).
//
// Data flow: everything shown comes from the one AppModel's published state through the pure
// ApplicationsPresenter; every action is a model operation (the model checks its working flag).
// The screen keeps only its own view state (ApplicationsScreenState), which starts afresh with
// every instance: the shell builds a new screen each time the section is shown. Model changes are
// drawn once per event-loop turn (refreshNow() draws at once); the screen's own actions draw at
// once. Main thread only.

#include <memory>
#include <string>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class ApplicationInventoryPanel;
class ApplicationRemovalView;
class ApplicationsModeCard;
class ApplicationsSearchField;
class InstallersPanel;
class PrimaryButton;
class SectionTitleBar;
class UpdatesPanel;

class ApplicationsView : public QWidget {
    Q_OBJECT
public:
    // The section this screen serves; ApplicationsView.cpp registers create() for it.
    static constexpr AppSection section = AppSection::applications;
    static QWidget* create(AppModel& model, QWidget* parent);

    // With `automaticallyRefresh`, showing the screen asks the model to read the applications
    // (the model does nothing when some are known or while it works).
    ApplicationsView(AppModel& model, bool automaticallyRefresh, QWidget* parent = nullptr);
    ~ApplicationsView() override;

    AppModel& model() const { return model_; }
    const ApplicationsScreenState& screenState() const { return state_; }
    bool showsIntro() const;
    bool showsReview() const;

    // ---- What the controls do ----
    // A mode card: clears the search, shows the mode and asks for its scan (installers, updates).
    void select(ApplicationsMode mode);
    // The search field's text.
    void setQuery(const std::string& query);
    // The intro's button.
    void readApplications();
    // The installers panel's move button: raises confirmInstallerRemoval and asks.
    void requestInstallerRemoval();

    // Draws the model's current state now instead of on the next event-loop turn.
    void refreshNow();

    // ---- Its widgets (tests and screenshots) ----
    ApplicationsModeCard* modeCard(ApplicationsMode mode) const;
    ApplicationsSearchField* searchField() const;
    PrimaryButton* introButton() const;
    ApplicationInventoryPanel* inventoryPanel() const;
    InstallersPanel* installersPanel() const;
    UpdatesPanel* updatesPanel() const;
    ApplicationRemovalView* removalView() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Widgets;

    void buildSkeleton();
    void buildTitleBar(QWidget* page);
    void buildIntro();
    void buildMain();
    QWidget* buildRail(QWidget* parent);
    void refreshTitleBar(const ApplicationsModelView& view);
    void refreshIntro(const ApplicationsModelView& view);
    void refreshMain(const ApplicationsModelView& view);
    void scheduleRefresh();
    void catchUp();
    void applyScopeChange();

    AppModel& model_;
    bool automaticallyRefresh_;
    ApplicationsScreenState state_;
    std::unique_ptr<Widgets> widgets_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
