#pragma once
// The duplicate review board of the files screen's "Duplicati" mode: the rail of the scope's
// groups (recent pictures or every kind) with its scope picker, the copies of the chosen group,
// the inspector of the focused copy and the action bar. The marks are the model's
// selectedDuplicateFileIDs; the scope, the chosen group and the focused copy are the screen's,
// bound here. Each time the board is shown and whenever the ordered ids of its groups change it
// repairs the stored choice; a change of scope empties the marks and chooses the first group.
// A group whose every copy is marked shows a warning in the rail (the screen's confirmation
// says so too). Main thread only.

#include <vector>

#include "Corvane/UI/Clutter/ReviewBoard.h"
#include "Corvane/UI/Clutter/ReviewBoardLogic.h"

class QStackedWidget;

namespace corvane::ui {

// The scope picker: one capsule button per scope, the current one on a light capsule.
class ReviewScopePicker : public QWidget {
    Q_OBJECT
public:
    explicit ReviewScopePicker(QWidget* parent = nullptr);
    void setScope(DuplicateReviewScope scope);
    DuplicateReviewScope scope() const { return scope_; }
    QRectF buttonRect(DuplicateReviewScope scope) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(DuplicateReviewScope scope);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DuplicateReviewScope scope_ = DuplicateReviewScope::recentPictures;
};

class DuplicateReviewBoard : public ReviewBoard {
    Q_OBJECT
public:

    // The screen's view state the board reads and writes.
    struct Bindings {
        DuplicateReviewScope* scope = nullptr;
        std::optional<std::string>* selectedGroupID = nullptr;
        std::optional<std::string>* focusedFileID = nullptr;
    };

    DuplicateReviewBoard(AppModel& model, Bindings bindings, QWidget* parent = nullptr);

    void refresh() override;

    // ---- What it shows ----
    const std::vector<DuplicateGroup>& groups() const { return groups_; }
    const DuplicateGroup* selectedGroup() const;
    const LargeFileItem* focusedFile() const;
    DuplicateBoardLogic::Selection selection() const;
    ReviewScopePicker* scopePicker() const { return scopePicker_; }
    ReviewCopiesView* copiesList() const { return copies_; }
    QWidget* railEmptyState() const { return railEmpty_; }
    QWidget* copiesEmptyState() const { return copiesEmpty_; }
    QLabel* railTitle() const { return railTitle_; }
    QLabel* railSubtitle() const { return railSubtitle_; }

    // ---- What the controls do ----
    void setScope(DuplicateReviewScope scope);
    void chooseGroup(int row);
    // A copy row: focus it, then flip its mark.
    void clickCopy(int row);
    // The header's "Suggerite" for the chosen group.
    void suggestForSelectedGroup();
    // "Seleziona copie suggerite" over every group of the scope.
    void suggestEverywhere();

protected:
    const std::set<std::string>& marks() const override;
    void setMarks(std::set<std::string> marks) override;
    std::optional<std::string> focusedPath() const override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The rail's and the copies' widths for the board's width (DuplicateBoardWidths).
    void applyWidths();
    void buildRail(QWidget* pane);
    void buildCopies(QWidget* pane);
    // The scope's groups read again from the model; a change of their ordered ids asks for repair.
    void reloadGroups();
    void apply(const DuplicateBoardLogic::Change& change);
    DuplicateBoardLogic::Choice choice() const { return {*bindings_.selectedGroupID, *bindings_.focusedFileID}; }
    ReviewRailRow railRow(int row) const;
    ReviewItemRow copyRow(int row) const;

    Bindings bindings_;
    std::vector<DuplicateGroup> groups_;
    DuplicateBoardLogic::Index index_;  // of groups_, made again with them
    std::vector<std::string> groupIDs_;
    bool groupsStale_ = true;
    bool repairPending_ = true;
    // Drawn state, computed by refresh().
    const DuplicateGroup* shownGroup_ = nullptr;
    std::optional<std::string> keeperID_;
    std::string focusedID_;

    QLabel* railTitle_ = nullptr;
    QLabel* railSubtitle_ = nullptr;
    ReviewScopePicker* scopePicker_ = nullptr;
    QStackedWidget* railStack_ = nullptr;
    QWidget* railEmpty_ = nullptr;
    QStackedWidget* copiesStack_ = nullptr;
    ReviewCopiesView* copies_ = nullptr;
    QWidget* copiesEmpty_ = nullptr;
    std::array<ReviewFactWidgets, 3> facts_{};
    QWidget* railPane_ = nullptr;
    QWidget* copiesPane_ = nullptr;
};

}  // namespace corvane::ui
