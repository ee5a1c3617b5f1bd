#pragma once
// The "File e duplicati" section's screen: scan the home folder or a chosen folder (everything,
// or duplicates only), follow the scan, and review what it found in four modes: the large files
// with their type, size, last-access and scope filters, the duplicate and similar-image groups
// on their review boards (or their empty states), and the old downloads. A large file is
// revealed in the file manager or moved to the Trash after a confirmation; the boards' removals
// are confirmed here too.
//
// Data flow: every finding, mark, scan and removal lives in the AppModel; the screen owns only
// its view state (ClutterScreenState), which starts fresh with every instance. Model changes are
// drawn once per event-loop turn; the large-file and download lists are handed the model's new
// lists in the same turn as the model announces them (the large-file list points into the
// model's reviewable files), and the filtered large files are computed again only when those
// lists or a filter change, with the present moment taken once per pass — never while painting.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/UI/Clutter/ClutterPresenter.h"
#include "Corvane/UI/Kit/RefreshCoalescer.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class ClutterLanding;
class ClutterModeSelector;
class ClutterPicker;
class ClutterResultsChrome;
class DownloadListView;
class DuplicateReviewBoard;
class SimilarImageReviewBoard;
class EmptyModule;
class ClutterEmptyPage;
class PrimaryButton;
class LargeFileListView;

class ClutterView : public QWidget {
    Q_OBJECT
public:
    // What the screen uses of its surroundings; every empty member has a default.
    struct Environment {
        // A modal folder chooser ("Analizza"). Default: the application's folder picker.
        std::function<std::optional<std::string>(QWidget* parent)> chooseFolder;
        // Shows a file in the file manager. Default: revealInFileManager().
        std::function<void(const std::string& path)> reveal;
        // The present moment for the last-access filter and the recent similar images.
        // Default: the system clock.
        std::function<Date()> now;
    };

    // The section this screen serves; ClutterView.cpp registers create() for it.
    static constexpr AppSection section = AppSection::clutter;
    static QWidget* create(AppModel& model, QWidget* parent);

    explicit ClutterView(AppModel& model, QWidget* parent = nullptr);
    ClutterView(AppModel& model, Environment environment, QWidget* parent = nullptr);
    ~ClutterView() override;

    AppModel& model() const { return model_; }
    const ClutterScreenState& screenState() const { return state_; }
    ClutterPhase shownPhase() const { return phase_; }

    // ---- What the controls do ----
    // The scan that fits the current mode: duplicates only in the duplicate mode, else everything.
    void scan(const std::string& folder);
    // The folder panel, then a scan of the chosen folder; nothing when cancelled.
    void chooseAndScan();
    void scanHome();
    void setMode(ClutterMode mode);
    // All three filters at once (one pass over the list).
    void setLargeFileFilters(const LargeFileFilters& filters);
    void setLargeFileType(FileReviewFilters::FileType type);
    void setLargeFileSize(FileReviewFilters::Size size);
    void setLargeFileAge(FileReviewFilters::AccessAge age);
    void setReviewScope(PersonalFileReviewScope scope);
    void reveal(const std::string& path);
    // A row's trash button: asks "Spostare {0} nel Cestino?" and moves the file on "Sposta nel Cestino".
    void requestLargeFileRemoval(const LargeFileItem& file);
    // The review boards' requests: the confirmations of the marked copies and images.
    void requestDuplicateRemoval();
    void requestSimilarRemoval();

    // Draws the model's current state now instead of on the next event-loop turn.
    void refreshNow();

    // ---- What is shown (tests, screenshots) ----
    // The large files that pass the filters, in the model's order.
    std::vector<LargeFileItem> filteredLargeFiles() const;
    std::array<ClutterFigure, 4> summaryFigures() const { return figures_; }
    ClutterLanding* landing() const;
    LargeFileListView* largeFileList() const;
    DownloadListView* downloadList() const;
    ClutterModeSelector* resultsModeSelector() const;
    ClutterResultsChrome* resultsChrome() const;
    ClutterPicker* typePicker() const;
    ClutterPicker* sizePicker() const;
    ClutterPicker* agePicker() const;
    ClutterPicker* scopePicker() const;
    DuplicateReviewBoard* duplicateBoard() const;
    SimilarImageReviewBoard* similarBoard() const;
    // The content page of the current mode, and the empty card it shows (null when it shows none).
    QWidget* shownContent() const;
    EmptyModule* shownEmptyModule() const;
    // The shown empty page's search button while its search never ran, else null.
    PrimaryButton* shownEmptyPageSearch() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Widgets;

    void buildTitleBar();
    void buildLanding();
    void buildProgress();
    void buildResults();
    void buildLargeFilesPage();
    void buildDownloadsPage();
    void buildBoardPages();

    void scheduleRefresh();
    // The model's reviewable files handed to the list again (their positions filtered anew);
    // `newFiles`: the model's lists themselves changed, so what was read of them goes.
    void reloadLargeFiles(bool newFiles);
    void refilterLargeFiles();
    void reloadDownloads();
    void refreshTitleBar();
    void refreshResults();
    void refreshLargeFilesPage();
    void refreshBoardPages();
    ClutterEmptyPage* makeEmptyPage(ClutterMode mode, QWidget* parent);
    void refreshEmptyPage(ClutterEmptyPage& page);
    Date now() const;

    AppModel& model_;
    Environment environment_;
    ClutterScreenState state_;
    std::unique_ptr<Widgets> widgets_;
    ClutterPhase phase_ = ClutterPhase::landing;
    // One index per list the scope shows (all detected, standard), kept across scope changes
    // and dropped when the model announces new files or a new scan root.
    std::array<LargeFileFilterIndex, 2> filterIndexes_;
    LargeFileFilterIndex* filterIndex_ = &filterIndexes_[0];
    std::int64_t reviewableBytes_ = 0;
    std::int64_t filteredBytes_ = 0;
    std::array<ClutterFigure, 4> figures_;
    RefreshCoalescer refresh_{this};
};

}  // namespace corvane::ui
