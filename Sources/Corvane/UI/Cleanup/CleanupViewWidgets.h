#pragma once
// The widgets of one CleanupView, shared by its three source files. Internal to the screen.

#include <array>

#include "Corvane/UI/Cleanup/CleanupView.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace corvane::ui {

class CleanupAreaButton;
class CleanupEmptyTile;
class NumericTextLabel;
class CleanupFilterButton;
class CleanupIntroAreaList;
class CorvaneSectionMascotView;
class PlainButton;
class PrimaryButton;
class SymbolView;

// The detail header's least height (44 for its texts, padded 6 above and below).
inline constexpr int kDetailHeaderMinimum = 44 + 12;

struct CleanupView::Widgets {
    // Skeleton and title bar.
    QStackedWidget* pages = nullptr;
    QWidget* introPage = nullptr;
    QWidget* resultsPage = nullptr;
    QVBoxLayout* titleBarLayout = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QWidget* readout = nullptr;
    QLabel* readoutState = nullptr;
    QLabel* readoutSize = nullptr;

    // Intro.
    CorvaneSectionMascotView* introMascot = nullptr;
    PrimaryButton* scanButton = nullptr;
    PlainButton* installerFolderButton = nullptr;
    PrivilegedHelperControls* introHelper = nullptr;

    // Summary band.
    QStackedWidget* summaryStack = nullptr;
    QWidget* cleanupSummary = nullptr;
    QWidget* estimateSummary = nullptr;
    NumericTextLabel* selectionSize = nullptr;
    QLabel* selectionCount = nullptr;
    QLabel* selectionHint = nullptr;
    QWidget* reportColumn = nullptr;
    QLabel* reportValue = nullptr;
    QWidget* reportReadout = nullptr;
    PlainButton* accessButton = nullptr;
    PlainButton* rescanButton = nullptr;
    QLabel* estimateValue = nullptr;
    QLabel* estimateLine = nullptr;
    QLabel* universalCount = nullptr;
    PlainButton* estimateRescanButton = nullptr;

    // Area panel: rail, line, detail.
    QHBoxLayout* panelRow = nullptr;

    // Rail.
    std::array<CleanupAreaButton*, 4> areaButtons{};
    PrivilegedHelperControls* railHelper = nullptr;
    PlainButton* protectedButton = nullptr;
    PlainButton* railNoteLabel = nullptr;
    QLabel* railNoteText = nullptr;

    // Area detail.
    SymbolView* detailSymbol = nullptr;
    QWidget* detailHeader = nullptr;
    QLabel* railHeading = nullptr;
    QVBoxLayout* railColumn = nullptr;
    QLabel* detailTitle = nullptr;
    QLabel* detailDetail = nullptr;
    QLabel* headerSummary = nullptr;
    PlainButton* selectAllButton = nullptr;
    QWidget* filterBar = nullptr;
    CleanupFilterButton* filterButton = nullptr;
    QMenu* filterMenu = nullptr;
    QLabel* filterSummary = nullptr;
    QLabel* filterNotice = nullptr;
    QWidget* applicationsNoticeBox = nullptr;
    QLabel* applicationsNotice = nullptr;
    QWidget* infoRow = nullptr;
    QLabel* allocatedLabel = nullptr;  // "Spazio allocato": left to the filter's summary in routine
    PlainButton* partialLabel = nullptr;
    QWidget* developerNoteBox = nullptr;
    QStackedWidget* content = nullptr;
    QWidget* emptyPage = nullptr;
    CleanupEmptyTile* emptyTile = nullptr;
    QLabel* emptyTitle = nullptr;
    QLabel* emptyDetail = nullptr;
    PlainButton* emptyButton = nullptr;
    CleanupListView* flatList = nullptr;
    CleanupListView* reportList = nullptr;
    QWidget* cachePage = nullptr;
    CleanupListView* cacheList = nullptr;

    // Footer.
    QLabel* footerApplicationsNote = nullptr;
    QLabel* footerNote = nullptr;
    PlainButton* installerButton = nullptr;
    PlainButton* deselectAllButton = nullptr;
    PrimaryButton* primaryAction = nullptr;
};

// A text with a leading symbol that does not take clicks (a tooltip may still show).
PlainButton* symbolLabel(const QString& text, const QString& symbol, const QFont& font, const QColor& colour,
                         QWidget* parent);

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// Shows `page` of a stack; the hidden pages stop counting in the stack's minimum size.
void showPage(QStackedWidget* stack, QWidget* page);

}  // namespace corvane::ui
