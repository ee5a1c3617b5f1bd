#pragma once
// The space map section's screen: measure the startup volume, the home folder or a chosen
// folder, walk the map by bubble, row, breadcrumb, Back and Forward (Ctrl+[ and Ctrl+]), select
// files and folders, review the selection and move it to the Trash, and list what could not be
// moved.
//
// Data flow: the map, the navigation history, the children of the current folder, the selection
// and the removal failures live in the one AppModel; the screen reads them when the model
// announces a change (drawn once per event-loop turn; refreshNow() draws at once) and changes
// them only through model operations. It keeps only its own view state: whether the others are
// expanded and which sheet is open, fresh with every instance (the shell builds a new screen at
// every visit). A new map or another current folder collapses the others and scrolls the list
// to its top; neither happens when the screen first appears.
//
// While the model works the screen's controls are disabled; an open sheet is not. The review
// sheet closes before the removal is handed to the model, with the revision it was opened for.
// Main thread only. SpaceMapView.cpp holds the skeleton, title bar, introduction, navigation bar,
// sheets and actions; SpaceMapViewWorkspace.cpp the workspace, the list header and the footer.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QHBoxLayout;
class QToolButton;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class EmptyModule;
class PlainButton;
class PrimaryButton;
class SpaceBubbleMap;
class SpaceMapDetailsSheet;
class SpaceMapFailuresSheet;
class SpaceMapIconImages;
class SpaceMapItemIcon;
class SpaceMapListView;
class SpaceMapReviewSheet;
class CorvaneSectionMascotView;

class SpaceMapView : public QWidget {
    Q_OBJECT
public:
    // What the screen uses of its surroundings; every empty member has a default.
    struct Environment {
        // The folder picker; returns the folder or nothing when cancelled. Default: chooseFolder().
        std::function<std::optional<std::string>(QWidget* parent)> chooseFolder;
        // Shows a path in the file manager. Default: revealInFileManager().
        std::function<void(const std::string& path)> reveal;
        // The host paths of the Mac's "/" and of the home folder. Default: MacRoot::current().
        std::function<std::string()> systemVolume;
        std::function<std::string()> homeFolder;
    };

    static constexpr AppSection section = AppSection::spaceMap;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit SpaceMapView(AppModel& model, QWidget* parent = nullptr);
    SpaceMapView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~SpaceMapView() override;

    AppModel& model() const { return model_; }
    bool showsIntro() const;
    bool showingOthers() const { return showingOthers_; }
    // The current folder of the model's navigation (0 without a map).
    SpaceMap::NodeID currentFolder() const;
    // What the screen shows now (tests).
    const std::vector<SpaceCrumb>& shownCrumbs() const { return crumbs_; }
    const SpaceFolderSplit& shownSplit() const { return split_; }

    // ---- What the controls do ----
    void scanSystemVolume();
    void scanHomeFolder();
    void chooseFolderAndScan();
    void rescan();
    void startOver();
    void goBack();
    void goForward();
    void toggleOthers();
    // A click on a bubble or a row's main part: the others group, a folder or a file.
    void activate(std::optional<SpaceMap::NodeID> id);
    void inspect(SpaceMap::NodeID id);
    void reveal(SpaceMap::NodeID id);
    // "Controlla e rimuovi": opens the review when something can be removed.
    void requestReview();
    void showFailures();

    // Draws the model's current state now instead of on the next event-loop turn.
    void refreshNow();

    // ---- Its widgets (tests and screenshots) ----
    QWidget* content() const;
    SpaceBubbleMap* bubbleMap() const;
    SpaceMapListView* list() const;
    EmptyModule* emptyPane() const;
    QAbstractButton* backButton() const;
    QAbstractButton* forwardButton() const;
    QAbstractButton* crumbButton(SpaceMap::NodeID id) const;
    QScrollArea* breadcrumb() const;
    QToolButton* selectMenuButton() const;
    PrimaryButton* reviewButton() const;
    PrimaryButton* scanSystemButton() const;
    PlainButton* homeButton() const;
    PlainButton* failuresButton() const;
    QLabel* selectionLabel() const;
    QLabel* usageLabel() const;
    // The open sheets, or null.
    SpaceMapDetailsSheet* detailsSheet() const;
    SpaceMapReviewSheet* reviewSheet() const;
    SpaceMapFailuresSheet* failuresSheet() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Widgets;

    void scheduleRefresh();
    void scanFolder(const std::string& folder);
    // The change handlers: a new revision or another current folder.
    void noticeFolderChanges();

    // SpaceMapView.cpp
    void buildSkeleton();
    void buildTitleBar();
    void buildIntro();
    void buildNavigationBar();
    void refreshTitleBar();
    void refreshIntro();
    void refreshNavigationBar(const SpaceMap& map);
    // SpaceMapViewWorkspace.cpp
    void buildWorkspace();
    void buildFooter();
    void refreshWorkspace(const SpaceMap& map);
    void refreshListHeader(const SpaceMap& map, const SpaceMap::Entry& current);
    void refreshFooter(const SpaceMap& map);

    AppModel& model_;
    Environment environment_;
    std::unique_ptr<Widgets> widgets_;
    SpaceMapIconImages* icons_;

    bool showingOthers_ = false;
    QPointer<SpaceMapDetailsSheet> details_;
    QPointer<SpaceMapReviewSheet> review_;
    QPointer<SpaceMapFailuresSheet> failures_;

    // What the change handlers compare against; set at construction, so they do not run then.
    UUID seenRevision_;
    SpaceMap::NodeID seenFolder_ = 0;
    bool listDirty_ = true;
    RefreshCoalescer refresh_{this};
    std::vector<SpaceCrumb> crumbs_;
    SpaceFolderSplit split_;
    QPixmap backdrop_;  // the section backdrop at the screen's size
};

}  // namespace corvane::ui
