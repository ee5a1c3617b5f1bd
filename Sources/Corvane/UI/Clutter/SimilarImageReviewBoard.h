#pragma once
// The similar-image review board of the files screen's "Immagini simili" mode: the rail of every
// series the last scan found, the contact sheet of the chosen series (two columns of tiles), the
// inspector of the focused picture in a scroll area, and the action bar. The marks are the
// model's selectedSimilarImageIDs; the chosen series and the focused picture are the screen's,
// bound here, and never repaired: stale ids fall back to the first series and its keeper when
// read. The rail and the inspector take a share of the board's width within their bounds
// (SimilarBoardWidths). A series whose every picture is marked shows a warning in the rail.
// Main thread only.

#include <vector>

#include "Corvane/UI/Clutter/ReviewBoard.h"
#include "Corvane/UI/Clutter/ReviewBoardLogic.h"

class QScrollArea;

namespace corvane::ui {

class SimilarImageReviewBoard : public ReviewBoard {
    Q_OBJECT
public:
    struct Bindings {
        std::optional<std::string>* selectedGroupID = nullptr;
        std::optional<std::string>* focusedImageID = nullptr;
    };

    SimilarImageReviewBoard(AppModel& model, Bindings bindings, QWidget* parent = nullptr);

    void refresh() override;

    // ---- What it shows ----
    const std::vector<SimilarImageGroup>& groups() const { return groups_; }
    const SimilarImageGroup* selectedGroup() const;
    const SimilarImage* focusedImage() const;
    SimilarBoardLogic::Selection selection() const;
    ReviewContactSheetView* contactSheet() const { return sheet_; }
    QScrollArea* inspectorScroll() const { return inspectorScroll_; }
    QWidget* railPane() const { return railPane_; }
    QLabel* railTitle() const { return railTitle_; }
    QLabel* railSubtitle() const { return railSubtitle_; }
    ReviewFactWidgets fact(std::size_t index) const { return facts_.at(index); }

    // ---- What the controls do ----
    void chooseGroup(int row);
    // A tile: focus it, then flip its mark (decided from the marks as they are now).
    void clickTile(int row);
    void suggestForSelectedGroup();
    // "Seleziona copie suggerite" over every series of the model.
    void suggestEverywhere();

protected:
    const std::set<std::string>& marks() const override;
    void setMarks(std::set<std::string> marks) override;
    std::optional<std::string> focusedPath() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildRail();
    void buildSheet(QWidget* pane);
    void reloadGroups();
    void applyWidths();
    SimilarBoardLogic::Choice choice() const { return {*bindings_.selectedGroupID, *bindings_.focusedImageID}; }
    ReviewRailRow railRow(int row) const;
    ReviewItemRow tileRow(int row) const;

    Bindings bindings_;
    std::vector<SimilarImageGroup> groups_;
    SimilarBoardLogic::Index index_;  // of groups_, made again with them
    bool groupsStale_ = true;
    const SimilarImageGroup* shownGroup_ = nullptr;
    std::optional<std::string> keeperID_;
    std::string focusedID_;

    QWidget* railPane_ = nullptr;
    QLabel* railTitle_ = nullptr;
    QLabel* railSubtitle_ = nullptr;
    ReviewContactSheetView* sheet_ = nullptr;
    QScrollArea* inspectorScroll_ = nullptr;
    std::array<ReviewFactWidgets, 3> facts_{};
};

}  // namespace corvane::ui
