/*
 * Holds pointers to the space map screen's widgets, grouped by area of the screen. The build
 * methods create and store these widgets, and the refresh methods later read them through
 * `widgets_`. The breadcrumb buttons are kept in a map keyed by node id.
 */
#pragma once
// The space map screen's widgets, shared by its two source files. Internal to the screen.

#include <map>

#include <QPointer>

#include "Corvane/UI/SpaceMap/SpaceMapView.h"

class QProgressBar;
class QVBoxLayout;

namespace corvane::ui {

class SpaceCrumbButton;
class SpaceUsageBar;

// Every pointer starts null and stays null until the build step for its area runs. A refresh
// method that runs before its build method would therefore find nullptr here.
struct SpaceMapView::Widgets {
    QWidget* content = nullptr;
    QStackedWidget* pages = nullptr;
    QWidget* introPage = nullptr;
    QWidget* mapPage = nullptr;

    // Title bar.
    PlainButton* rescan = nullptr;
    PlainButton* startOver = nullptr;

    // Introduction.
    CorvaneSectionMascotView* mascot = nullptr;
    PrimaryButton* scanSystem = nullptr;
    PlainButton* home = nullptr;
    PlainButton* otherFolder = nullptr;

    // Navigation bar.
    PlainButton* back = nullptr;
    PlainButton* forward = nullptr;
    QScrollArea* breadcrumb = nullptr;
    QWidget* crumbRow = nullptr;
    QHBoxLayout* crumbLayout = nullptr;
    // Keyed by `SpaceMap::NodeID`, so each node has at most one breadcrumb button.
    std::map<SpaceMap::NodeID, SpaceCrumbButton*> crumbButtons;
    bool pinCrumbsToEnd = false;

    // Workspace.
    QStackedWidget* mapPane = nullptr;
    SpaceBubbleMap* bubbles = nullptr;
    QWidget* bubblesPage = nullptr;
    EmptyModule* empty = nullptr;
    SpaceMapItemIcon* headerIcon = nullptr;
    QLabel* headerName = nullptr;
    QLabel* headerSummary = nullptr;
    QWidget* headerIncomplete = nullptr;
    QToolButton* selectMenu = nullptr;
    SpaceMapListView* list = nullptr;

    // Footer.
    QWidget* usage = nullptr;
    QLabel* volumeName = nullptr;
    QLabel* usageText = nullptr;
    SpaceUsageBar* usageBar = nullptr;
    PlainButton* failures = nullptr;
    QLabel* selection = nullptr;
    PrimaryButton* review = nullptr;
};

}  // namespace corvane::ui
