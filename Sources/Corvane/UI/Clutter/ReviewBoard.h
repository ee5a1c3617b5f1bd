#pragma once
// What the duplicate and the similar-image review boards share: the panel with a rail on the
// left, a middle pane with its header, an inspector, and the action bar along the bottom; the
// inspector's title, type, folder and buttons; and the actions on the marks that read the same
// on both boards. The marks belong to the model (each board says which set); the chosen group
// and the focused item belong to the screen and reach a board as bindings. A board owns no
// state of its own beyond what it shows.
//
// A board draws the model's state again when the screen calls refresh() (once per event-loop
// turn while it shows, and when it is shown). Its controls act at once and draw again; what they
// change in the model is announced by the model as usual. Main thread only.

#include <array>
#include <optional>
#include <set>
#include <string>

#include "Corvane/UI/Clutter/ReviewBoardLists.h"
#include "Corvane/UI/Clutter/ReviewBoardWidgets.h"

class QBoxLayout;
class QLabel;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class PlainButton;

// A fact of the inspector: a label and its value beside it, wrapped and aligned right.
struct ReviewFactWidgets {
    QLabel* label = nullptr;
    ReviewText* value = nullptr;

    // Adds a fact to `layout` as one row.
    static ReviewFactWidgets add(QBoxLayout* layout, QWidget* parent);
    void show(const ReviewFact& fact) const;
};

class ReviewBoard : public ReviewBoardPanel {
    Q_OBJECT
public:
    // Draws the model's current state.
    virtual void refresh() = 0;

    ReviewRailView* rail() const { return rail_; }
    ReviewPaneHeader* paneHeader() const { return paneHeader_; }
    ReviewActionBar* actionBar() const { return actionBar_; }
    ReviewPreview* preview() const { return preview_; }
    // The inspector's parts; the inspector is hidden while no item is focused.
    QWidget* inspector() const { return inspector_; }
    ReviewText* inspectorName() const { return name_; }
    QLabel* inspectorType() const { return type_; }
    ReviewText* inspectorFolder() const { return folder_; }
    PlainButton* markButton() const { return markButton_; }
    PlainButton* revealButton() const { return revealButton_; }

    // ---- What the controls do ----
    // The inspector's mark button: the focused item's mark flips; the focus stays.
    void toggleFocused();
    // "Deseleziona": every mark goes, in every group.
    void deselectAll();
    // "Mostra nel Finder" on the focused item.
    void revealFocused();

signals:
    // The Trash button: the screen asks for the confirmation.
    void removalRequested();
    void revealRequested(const std::string& path);

protected:
    ReviewBoard(AppModel& model, ReviewBoardKind kind, QWidget* parent);

    // The model's marks of this board, and their replacement (one change of the model).
    virtual const std::set<std::string>& marks() const = 0;
    virtual void setMarks(std::set<std::string> marks) = 0;
    // The path of the focused item; nullopt without one.
    virtual std::optional<std::string> focusedPath() const = 0;

    // Builds the parts, in the board's layout; `middle` is the middle pane's content.
    ReviewRailView* makeRail(ReviewRailView::Style style, QWidget* parent);
    ReviewPaneHeader* makePaneHeader(QWidget* parent);
    ReviewActionBar* makeActionBar();
    // The inspector's content column: preview, divider, details with the buttons stacked at full
    // width; `square` previews keep their side.
    QWidget* makeInspector(ReviewPreview::Kind kind, bool square, int titleLines, QWidget* facts, QWidget* parent);
    // The inspector's facts, one row each (label, then the value wrapping at the right).
    static QWidget* makeFactRows(std::array<ReviewFactWidgets, 3>& facts, QWidget* parent);
    // Fills the inspector's title, type, folder and mark button, or hides it without an item.
    void showInspector(const std::optional<ReviewInspectorTexts>& texts, const std::string& path);
    void showActionBar(std::size_t marked, std::int64_t bytes);

    AppModel& model_;
    ReviewBoardKind kind_;

private:
    ReviewRailView* rail_ = nullptr;
    ReviewPaneHeader* paneHeader_ = nullptr;
    ReviewActionBar* actionBar_ = nullptr;
    QWidget* inspector_ = nullptr;
    ReviewPreview* preview_ = nullptr;
    ReviewText* name_ = nullptr;
    QLabel* type_ = nullptr;
    ReviewText* folder_ = nullptr;
    PlainButton* markButton_ = nullptr;
    PlainButton* revealButton_ = nullptr;
};


}  // namespace corvane::ui
