/*
 * Builds and fills the parts that every review board shares. Each make* method creates one widget,
 * keeps it in a member pointer and returns it for the subclass to place. The show* methods and the
 * control slots later use those pointers directly, so the matching make* call must come before
 * them. Texts arrive ready-made from ReviewBoardPresenter. The mark actions go through the
 * subclass's marks(), setMarks() and focusedPath(), then redraw at once with refresh().
 */
#include "Corvane/UI/Clutter/ReviewBoard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/UI/Clutter/ReviewBoardLogic.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"

namespace corvane::ui {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString boardText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Only a reference to the model is kept, so the model has to outlive the board.
ReviewBoard::ReviewBoard(AppModel& model, ReviewBoardKind kind, QWidget* parent)
    : ReviewBoardPanel(parent), model_(model), kind_(kind) {}

ReviewRailView* ReviewBoard::makeRail(ReviewRailView::Style style, QWidget* parent) {
    // Stored so that rail() returns the same view the caller placed.
    rail_ = new ReviewRailView(style, parent);
    return rail_;
}

ReviewPaneHeader* ReviewBoard::makePaneHeader(QWidget* parent) {
    paneHeader_ = new ReviewPaneHeader(parent);
    // The header's texts depend only on the board kind, so they are filled once, here.
    paneHeader_->setTexts(ReviewBoardPresenter::paneHeader(kind_));
    return paneHeader_;
}

ReviewActionBar* ReviewBoard::makeActionBar() {
    actionBar_ = new ReviewActionBar(this);
    connect(actionBar_, &ReviewActionBar::deselectRequested, this, &ReviewBoard::deselectAll);
    // A signal-to-signal connection: the Trash click is forwarded as removalRequested, and the
    // confirmation and the removal are left to the screen.
    connect(actionBar_, &ReviewActionBar::trashRequested, this, &ReviewBoard::removalRequested);
    return actionBar_;
}

// Both texts start empty; show() fills them later through the returned pointers.
ReviewFactWidgets ReviewFactWidgets::add(QBoxLayout* layout, QWidget* parent) {
    ReviewFactWidgets fact;
    fact.label = makeLabel(QString(), Fonts::system(10, Fonts::medium), CorvaneTheme::muted(), parent);
    fact.value = new ReviewText(Fonts::system(10.5, Fonts::semibold, 0, Fonts::Design::monospacedDigits), CorvaneTheme::text(),
                                0, Qt::ElideRight, parent);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // A fixed label width lets the value, with stretch 1, absorb every change in the row's width,
    // so a long value elides instead of squeezing the label.
    fact.label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fact.value->setAlignment(Qt::AlignRight);
    row->addWidget(fact.label, 0, Qt::AlignTop);
    row->addWidget(fact.value, 1);
    layout->addLayout(row);
    return fact;
}

// Fills the caller's array in place, in array order from top to bottom, so the caller can later
// call show() on each entry.
QWidget* ReviewBoard::makeFactRows(std::array<ReviewFactWidgets, 3>& facts, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (ReviewFactWidgets& fact : facts) fact = ReviewFactWidgets::add(rows, box);
    return box;
}

void ReviewFactWidgets::show(const ReviewFact& fact) const {
    label->setText(boardText(fact.label));
    value->setText(boardText(fact.value));
}

QWidget* ReviewBoard::makeInspector(ReviewPreview::Kind kind, bool square, int titleLines, QWidget* facts,
                                    QWidget* parent) {
    inspector_ = new QWidget(parent);
    inspector_->setObjectName(QStringLiteral("inspector"));
    auto* column = new QVBoxLayout(inspector_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    preview_ = new ReviewPreview(kind, square, inspector_);
    preview_->setObjectName(QStringLiteral("preview"));
    // A non-square preview gets stretch 1 and takes the spare height. A square one gets 0, and the
    // stretch added at the end takes the spare height instead, so the preview keeps its own size.
    column->addWidget(preview_, square ? 0 : 1);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.055, inspector_));

    auto* details = new QVBoxLayout;
    details->setContentsMargins(15, 15, 15, 15);
    details->setSpacing(11);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    name_ = new ReviewText(Fonts::system(15, Fonts::bold), CorvaneTheme::text(), titleLines, Qt::ElideMiddle, inspector_);
    name_->setObjectName(QStringLiteral("inspectorName"));
    type_ = makeLabel(QString(), Fonts::system(9, Fonts::bold), CorvaneTheme::muted(), inspector_);
    type_->setObjectName(QStringLiteral("inspectorType"));
    title->addWidget(name_, 1);
    title->addWidget(type_, 0, Qt::AlignTop);
    details->addLayout(title);
    folder_ = new ReviewText(Fonts::system(10, Fonts::medium), CorvaneTheme::muted(), 2, Qt::ElideMiddle, inspector_);
    folder_->setObjectName(QStringLiteral("inspectorFolder"));
    details->addWidget(folder_);
    details->addWidget(facts);

    // Both buttons start blank; showInspector() sets their texts, symbols and colours.
    markButton_ = makeReviewInspectorButton(inspector_);
    markButton_->setObjectName(QStringLiteral("markButton"));
    revealButton_ = makeReviewInspectorButton(inspector_);
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    connect(markButton_, &QAbstractButton::clicked, this, &ReviewBoard::toggleFocused);
    connect(revealButton_, &QAbstractButton::clicked, this, &ReviewBoard::revealFocused);
    // Stacked at full width: side by side they were cut in a narrow inspector.
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    for (PlainButton* button : {markButton_, revealButton_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    details->addLayout(buttons);
    column->addLayout(details);
    if (square) column->addStretch(1);
    return inspector_;
}

void ReviewBoard::showInspector(const std::optional<ReviewInspectorTexts>& texts, const std::string& path) {
    // Without texts the inspector is hidden and the preview gets an empty path. The function then
    // returns before touching the labels, so they keep their last texts while hidden.
    inspector_->setVisible(texts.has_value());
    preview_->setPath(texts ? path : std::string());
    if (!texts) return;
    name_->setText(boardText(texts->name));
    type_->setText(boardText(texts->type));
    folder_->setText(boardText(texts->folder));
    // The mark button is tinted coral while the item is unmarked, and takes the plain text colour
    // once it is marked.
    setReviewInspectorButton(markButton_, boardText(texts->markButton), boardText(texts->markSymbol),
                             texts->marked ? CorvaneTheme::text() : CorvaneTheme::coral());
    setReviewInspectorButton(revealButton_, boardText(texts->reveal), QStringLiteral("folder"), CorvaneTheme::text());
}

void ReviewBoard::showActionBar(std::size_t marked, std::int64_t bytes) {
    // The presenter turns the count and the byte total into texts; the count and the model's
    // working flag also go to the bar unchanged.
    actionBar_->setState(ReviewBoardPresenter::actionBar(kind_, marked, bytes), marked, model_.isWorking());
}

void ReviewBoard::toggleFocused() {
    // Without a focused item nothing changes. Otherwise the whole set is replaced by a toggled
    // copy in one setMarks() call, so the model sees a single change. refresh() then redraws at
    // once rather than on the next turn.
    const std::optional<std::string> path = focusedPath();
    if (!path) return;
    setMarks(toggledReviewMark(marks(), *path));
    refresh();
}

void ReviewBoard::deselectAll() {
    // An empty set clears the marks of every group in one change.
    setMarks({});
    refresh();
}

void ReviewBoard::revealFocused() {
    // Only emits the signal, and the screen does the revealing. With no focused item nothing is
    // emitted.
    if (const std::optional<std::string> path = focusedPath()) emit revealRequested(*path);
}

}  // namespace corvane::ui
