/*
 * Builds and drives the duplicate review board: a two-button scope picker, then three panes (the
 * rail of groups, the copies of the chosen group, the inspector) above an action bar. Each control
 * or model signal goes to a small action method. That method writes the bound scope, group or
 * focus, or the model's marks, through apply or setMarks, then calls refresh(). refresh() reloads
 * stale groups, repairs the choice once while visible and redraws every pane. The rail and copies
 * views pull their rows on demand through railRow and copyRow, which read the shownGroup_,
 * keeperID_ and focusedID_ that refresh sets before asking the views to redraw.
 */
#include "Corvane/UI/Clutter/DuplicateReviewBoard.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/UI/Clutter/ClutterPresenter.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainToolTip.h"

namespace corvane::ui {

namespace {

// The presenter's texts are std::string and are read as UTF-8.
QString duplicateText(const std::string& text) { return QString::fromStdString(text); }

// The font, the inset around the buttons, the button height and the gap between the two buttons
// are shared by sizeHint, buttonRect and painting, so they always agree.
QFont scopeFont() { return Fonts::system(9.5, Fonts::semibold); }
constexpr qreal kScopeInset = 3;
constexpr qreal kScopeHeight = 25;
constexpr qreal kScopeSpacing = 3;

}  // namespace

// ---- Scope picker ----

ReviewScopePicker::ReviewScopePicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scopePicker"));
    setCursor(Qt::PointingHandCursor);
    // Expanding horizontally: the two buttons split whatever width the layout gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReviewScopePicker::setScope(DuplicateReviewScope scope) {
    // An unchanged scope schedules no repaint.
    if (scope == scope_) return;
    scope_ = scope;
    update();
}

QSize ReviewScopePicker::sizeHint() const {
    const QFontMetricsF metrics(scopeFont());
    qreal widest = 0;
    for (const DuplicateReviewScope scope : kAllDuplicateReviewScopes) {
        widest = std::max(widest, metrics.horizontalAdvance(duplicateText(ReviewBoardPresenter::scopeLabel(scope))));
    }
    // Each button gets the widest label plus 20 of padding, so the width is 2 × (widest + 20) +
    // gap + both insets; for a widest label of 60 that is 2 × 80 + 3 + 6 = 169, and the height is
    // 25 + 6 = 31.
    return {static_cast<int>(std::ceil(2 * (widest + 20) + kScopeSpacing + 2 * kScopeInset)),
            static_cast<int>(kScopeHeight + 2 * kScopeInset)};
}

QSize ReviewScopePicker::minimumSizeHint() const { return sizeHint(); }

QRectF ReviewScopePicker::buttonRect(DuplicateReviewScope scope) const {
    // Two equal halves of the width left after the insets and the gap: recentPictures takes the
    // left one, any other scope the right. At width 169 each is (169 − 6 − 3) / 2 = 80, and the
    // right one starts at x = 3 + 80 + 3 = 86.
    const qreal width = (this->width() - 2 * kScopeInset - kScopeSpacing) / 2;
    const qreal x = kScopeInset + (scope == DuplicateReviewScope::recentPictures ? 0 : width + kScopeSpacing);
    return {x, kScopeInset, width, kScopeHeight};
}

void ReviewScopePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline lands on whole pixels.
    const QPainterPath plate = painting::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(plate, CorvaneTheme::black(0.22));
    painter.setPen(QPen(CorvaneTheme::white(0.055), 1));
    painter.drawPath(plate);
    painter.setFont(scopeFont());
    for (const DuplicateReviewScope scope : kAllDuplicateReviewScopes) {
        const QRectF button = buttonRect(scope);
        const bool current = scope == scope_;
        // Only the current button gets the light capsule, with dark ink on it; the other keeps
        // muted text on the plate.
        if (current) painter.fillPath(painting::capsule(button), CorvaneTheme::text());
        painter.setPen(current ? CorvaneTheme::ink() : CorvaneTheme::muted());
        const QString label = duplicateText(ReviewBoardPresenter::scopeLabel(scope));
        // A label wider than its button is cut at the right with an ellipsis.
        painter.drawText(button, Qt::AlignCenter, QFontMetricsF(scopeFont()).elidedText(label, Qt::ElideRight, button.width()));
    }
}

void ReviewScopePicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (const DuplicateReviewScope scope : kAllDuplicateReviewScopes) {
        // The hit test uses the capsule shape, so a click in a button's square corners misses. A
        // click on the current scope emits nothing.
        if (painting::capsule(buttonRect(scope)).contains(event->position()) && scope != scope_) {
            scope_ = scope;
            update();
            emit chosen(scope);
        }
    }
}

// ---- Board ----

DuplicateReviewBoard::DuplicateReviewBoard(AppModel& model, Bindings bindings, QWidget* parent)
    : ReviewBoard(model, ReviewBoardKind::duplicates, parent), bindings_(bindings) {
    // Panes from left to right: rail, divider, copies, divider, inspector. Only the inspector has
    // stretch; the rail and copies get fixed widths from applyWidths.
    setObjectName(QStringLiteral("duplicateReviewBoard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);

    railPane_ = new QWidget(this);
    buildRail(railPane_);
    panes->addWidget(railPane_);
    panes->addWidget(new ReviewDivider(Qt::Vertical, 0.065, this));
    copiesPane_ = new QWidget(this);
    buildCopies(copiesPane_);
    panes->addWidget(copiesPane_);
    panes->addWidget(new ReviewDivider(Qt::Vertical, 0.065, this));
    auto* inspectorPane = new QWidget(this);
    auto* inspectorColumn = new QVBoxLayout(inspectorPane);
    inspectorColumn->setContentsMargins(0, 0, 0, 0);
    // The inspector's fact rows are created into facts_, which refresh later fills by index.
    inspectorColumn->addWidget(makeInspector(ReviewPreview::Kind::file, false, 1, makeFactRows(facts_, this), inspectorPane));
    panes->addWidget(inspectorPane, 1);

    column->addLayout(panes, 1);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.065, this));
    column->addWidget(makeActionBar());
    connect(actionBar(), &ReviewActionBar::suggestAllRequested, this, &DuplicateReviewBoard::suggestEverywhere);

    // The signal only flags the groups stale; they are read again at the next refresh, not here.
    connect(&model_, &AppModel::duplicateGroupsChanged, this, [this] { groupsStale_ = true; });
    // Applied here with the width the board has at construction; each resize applies them again.
    applyWidths();
}

void DuplicateReviewBoard::applyWidths() {
    const double width = this->width();
    // Both widths are derived from the board's width by DuplicateBoardWidths and rounded to whole
    // pixels.
    railPane_->setFixedWidth(static_cast<int>(std::lround(DuplicateBoardWidths::rail(width))));
    copiesPane_->setFixedWidth(static_cast<int>(std::lround(DuplicateBoardWidths::copies(width))));
}

void DuplicateReviewBoard::resizeEvent(QResizeEvent* event) {
    // The fixed pane widths follow every new board width before the base class handles the resize.
    applyWidths();
    ReviewBoard::resizeEvent(event);
}

void DuplicateReviewBoard::buildRail(QWidget* pane) {
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(15, 14, 15, 10);
    header->setSpacing(4);
    railTitle_ = makeLabel(QString(), Fonts::system(14, Fonts::bold), CorvaneTheme::text(), pane);
    railTitle_->setObjectName(QStringLiteral("railTitle"));
    railSubtitle_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), pane, true);
    railSubtitle_->setObjectName(QStringLiteral("railSubtitle"));
    header->addWidget(railTitle_);
    header->addWidget(railSubtitle_);
    column->addLayout(header);
    scopePicker_ = new ReviewScopePicker(pane);
    connect(scopePicker_, &ReviewScopePicker::chosen, this, &DuplicateReviewBoard::setScope);
    auto* picker = new QHBoxLayout;
    picker->setContentsMargins(12, 0, 12, 11);
    picker->addWidget(scopePicker_);
    column->addLayout(picker);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.055, pane));

    railStack_ = new QStackedWidget(pane);
    // Rail rows are 66 high without image thumbnails; their content comes from railRow on demand.
    ReviewRailView* list = makeRail({.rowHeight = 66, .capsuleHeight = 32, .imageThumbnails = false}, railStack_);
    list->setRowSource([this](int row) { return railRow(row); });
    connect(list, &ReviewListView::rowClicked, this, &DuplicateReviewBoard::chooseGroup);
    // The stack holds the list and this empty state; refresh shows the empty state when the scope
    // has no groups.
    railEmpty_ = makeReviewEmptyState(QStringLiteral("checkmark.seal"), 26, CorvaneTheme::coral(),
                                      duplicateText(ReviewBoardPresenter::railEmptyTitle()), 11, CorvaneTheme::text(),
                                      duplicateText(ReviewBoardPresenter::railEmptyDetail()), railStack_);
    railEmpty_->setObjectName(QStringLiteral("railEmptyState"));
    railStack_->addWidget(list);
    railStack_->addWidget(railEmpty_);
    column->addWidget(railStack_, 1);
}

void DuplicateReviewBoard::buildCopies(QWidget* pane) {
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makePaneHeader(pane));
    // The header's suggest button works on the chosen group only; refresh hides it when no group
    // is shown.
    connect(paneHeader(), &ReviewPaneHeader::suggestRequested, this, &DuplicateReviewBoard::suggestForSelectedGroup);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.055, pane));
    copiesStack_ = new QStackedWidget(pane);
    copies_ = new ReviewCopiesView(copiesStack_);
    setPlainToolTip(copies_, QString::fromStdString(ClutterPresenter::fileSizeMeaning()));
    copies_->setRowSource([this](int row) { return copyRow(row); });
    connect(copies_, &ReviewListView::rowClicked, this, &DuplicateReviewBoard::clickCopy);
    copiesEmpty_ = makeReviewEmptyState(QStringLiteral("square.on.square.dashed"), 28, CorvaneTheme::muted(),
                                        duplicateText(ReviewBoardPresenter::copiesEmpty()), 11.5, CorvaneTheme::muted(),
                                        QString(), copiesStack_);
    copiesEmpty_->setObjectName(QStringLiteral("copiesEmptyState"));
    copiesStack_->addWidget(copies_);
    copiesStack_->addWidget(copiesEmpty_);
    column->addWidget(copiesStack_, 1);
}

// ---- Model and bindings ----

const std::set<std::string>& DuplicateReviewBoard::marks() const { return model_.selectedDuplicateFileIDs(); }

void DuplicateReviewBoard::setMarks(std::set<std::string> marks) { model_.setSelectedDuplicateFileIDs(std::move(marks)); }

std::optional<std::string> DuplicateReviewBoard::focusedPath() const {
    const LargeFileItem* file = focusedFile();
    // No focused copy gives nullopt.
    return file ? std::optional(file->path) : std::nullopt;
}

const DuplicateGroup* DuplicateReviewBoard::selectedGroup() const {
    // The binding pointers are dereferenced without a check, so each must point at live storage
    // before the board is used.
    return DuplicateBoardLogic::selectedGroup(groups_, *bindings_.selectedGroupID);
}

const LargeFileItem* DuplicateReviewBoard::focusedFile() const {
    return DuplicateBoardLogic::focusedItem(selectedGroup(), *bindings_.focusedFileID);
}

DuplicateBoardLogic::Selection DuplicateReviewBoard::selection() const {
    return DuplicateBoardLogic::selection(index_, marks());
}

// Clearing the flag first means refresh reloads only after the model announces new groups again.
void DuplicateReviewBoard::reloadGroups() {
    groupsStale_ = false;
    groups_ = *bindings_.scope == DuplicateReviewScope::all ? model_.duplicateGroups() : model_.recentPictureDuplicateGroups();
    index_ = DuplicateBoardLogic::Index(groups_);
    std::vector<std::string> ids;
    ids.reserve(groups_.size());
    for (const DuplicateGroup& group : groups_) ids.push_back(group.signature);
    // Only an added, removed or reordered group changes the ordered signatures and asks for
    // repair; edits inside a group do not.
    if (ids != groupIDs_) repairPending_ = true;
    groupIDs_ = std::move(ids);
    // Pointers into the old groups_ are no longer valid, so the shown group is forgotten and the
    // copies emptied; the next refresh sets them again.
    shownGroup_ = nullptr;
    copies_->setRowCount(0);
    rail()->setRowCount(static_cast<int>(groups_.size()), [this](int row) {
        return duplicateText(railRow(row).texts.title);
    });
}

void DuplicateReviewBoard::apply(const DuplicateBoardLogic::Change& change) {
    *bindings_.selectedGroupID = change.choice.groupID;
    *bindings_.focusedFileID = change.choice.focusedID;
    // The model is written only when the change carries marks that differ from the current ones.
    if (change.marks && *change.marks != marks()) setMarks(*change.marks);
}

void DuplicateReviewBoard::showEvent(QShowEvent* event) {
    ReviewBoard::showEvent(event);
    // Every show repairs the stored choice against the current groups.
    repairPending_ = true;
    refresh();
}

void DuplicateReviewBoard::refresh() {
    if (groupsStale_) reloadGroups();
    // A hidden board keeps repairPending_ set until it is visible, so the repair runs once, when
    // it can be seen.
    if (repairPending_ && isVisible()) {
        repairPending_ = false;
        apply(DuplicateBoardLogic::repairing(groups_, choice()));
    }
    scopePicker_->setScope(*bindings_.scope);
    const ReviewRailHeaderTexts header = ReviewBoardPresenter::duplicateRailHeader(groups_.size(), *bindings_.scope);
    railTitle_->setText(duplicateText(header.title));
    railSubtitle_->setText(duplicateText(header.subtitle));
    railStack_->setCurrentWidget(groups_.empty() ? railEmpty_ : static_cast<QWidget*>(rail()));

    // The chosen group's copies: new rows only when another group shows.
    const DuplicateGroup* shown = selectedGroup();
    // Rows are rebuilt only when the shown group changes. After reloadGroups shownGroup_ is null,
    // so a reload with a group chosen always rebuilds them.
    if (shown != shownGroup_) {
        shownGroup_ = shown;
        copies_->setRowCount(shown ? static_cast<int>(shown->files.size()) : 0,
                             [this](int row) { return duplicateText(copyRow(row).texts.accessibility); });
        copies_->scrollToTop();
        // The pointer's offset within groups_ is the rail row to scroll into view.
        if (shown) rail()->revealRow(static_cast<int>(shown - groups_.data()));
    }
    // The keeper and the focused path are cached here because copyRow reads them while the views
    // below redraw.
    keeperID_ = shown ? DuplicateBoardLogic::keeperID(*shown) : std::nullopt;
    const LargeFileItem* focused = focusedFile();
    focusedID_ = focused ? focused->path : std::string();
    copiesStack_->setCurrentWidget(shown ? static_cast<QWidget*>(copies_) : copiesEmpty_);
    paneHeader()->setSuggestVisible(shown != nullptr);
    rail()->refreshRows();
    copies_->refreshRows();

    if (focused) {
        const ReviewInspectorTexts texts = ReviewBoardPresenter::duplicateInspector(*focused, marks().contains(focused->path));
        // facts_ has three entries, filled in order from the presenter's fact texts.
        for (std::size_t index = 0; index < facts_.size(); ++index) facts_[index].show(texts.facts[index]);
        showInspector(texts, focused->path);
    } else {
        showInspector(std::nullopt, {});
    }
    const DuplicateBoardLogic::Selection selected = selection();
    // The action bar shows the count and the total bytes of the marked copies.
    showActionBar(selected.items.size(), selected.bytes);
}

ReviewRailRow DuplicateReviewBoard::railRow(int row) const {
    ReviewRailRow shown;
    // A row outside the groups gives an empty default row.
    if (row < 0 || static_cast<std::size_t>(row) >= groups_.size()) return shown;
    const DuplicateGroup& group = groups_[static_cast<std::size_t>(row)];
    const LargeFileItem* representative = DuplicateBoardLogic::representative(group);
    if (representative) shown.thumbnailPath = representative->path;
    // The title comes from the representative copy's file name, or an empty name when there is
    // none. takesEveryItem is true when every copy of the group is marked, which drives the rail's
    // warning.
    shown.texts = ReviewBoardPresenter::duplicateRailRow(
        representative ? PathUtilities::lastPathComponent(representative->path) : std::string(), group.files.size(),
        DuplicateBoardLogic::totalBytes(group), DuplicateBoardLogic::reclaimableBytes(group),
        DuplicateBoardLogic::takesEveryItem(group, marks()));
    // Selection is decided by identity with the shown group, not by signature.
    shown.selected = &group == shownGroup_;
    return shown;
}

ReviewItemRow DuplicateReviewBoard::copyRow(int row) const {
    ReviewItemRow shown;
    // Without a shown group, or for a row outside its copies, an empty default row is returned.
    if (shownGroup_ == nullptr || row < 0 || static_cast<std::size_t>(row) >= shownGroup_->files.size()) return shown;
    const LargeFileItem& file = shownGroup_->files[static_cast<std::size_t>(row)];
    shown.path = file.path;
    // A copy is the keeper only when a keeper exists and its path matches.
    shown.keeper = keeperID_ && *keeperID_ == file.path;
    shown.marked = marks().contains(file.path);
    shown.focused = file.path == focusedID_;
    shown.texts = ReviewBoardPresenter::item(ReviewBoardKind::duplicates, file.path, file.size, shown.keeper, shown.marked);
    return shown;
}

// ---- Actions ----

void DuplicateReviewBoard::setScope(DuplicateReviewScope scope) {
    // Picking the current scope again changes nothing.
    if (scope == *bindings_.scope) return;
    *bindings_.scope = scope;
    reloadGroups();
    // reloadGroups may have asked for repair, but changingScope already sets the choice, so
    // refresh must not repair it again.
    repairPending_ = false;  // the change of scope decides: no marks, the first group, its keeper
    apply(DuplicateBoardLogic::changingScope(groups_));
    refresh();
}

void DuplicateReviewBoard::chooseGroup(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= groups_.size()) return;
    // Choosing a group carries no marks, so the marks stay as they are.
    apply({DuplicateBoardLogic::choosing(groups_[static_cast<std::size_t>(row)]), std::nullopt});
    refresh();
}

void DuplicateReviewBoard::clickCopy(int row) {
    const DuplicateGroup* shown = selectedGroup();
    if (shown == nullptr || row < 0 || static_cast<std::size_t>(row) >= shown->files.size()) return;
    // Copied by value before the marks change and refresh rebuilds the rows.
    const std::string path = shown->files[static_cast<std::size_t>(row)].path;
    *bindings_.focusedFileID = path;
    // toggled adds the path when absent and removes it when present.
    setMarks(DuplicateBoardLogic::toggled(marks(), path));
    refresh();
}

void DuplicateReviewBoard::suggestForSelectedGroup() {
    const DuplicateGroup* shown = selectedGroup();
    if (shown == nullptr) return;
    // The suggestion for the chosen group may change both the choice and the marks; apply writes
    // only what differs.
    apply(DuplicateBoardLogic::suggesting(*shown, choice(), marks()));
    refresh();
}

void DuplicateReviewBoard::suggestEverywhere() {
    // The marks become the suggestions of every group in the index; the chosen group and the focus
    // stay as they were.
    setMarks(DuplicateBoardLogic::allSuggestions(index_));
    refresh();
}

}  // namespace corvane::ui
