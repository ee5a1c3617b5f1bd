/*
 * Builds the similar-image review board: a rail of groups, a contact sheet of the selected group's
 * images, a scrollable inspector for the focused image, and the shared action bar. The groups are
 * a copy of the model's, indexed once per reload. The selected group and focused image IDs live
 * behind the pointers in bindings_, and the marks live in the model. Every action changes those
 * IDs or the marks and then calls refresh. refresh reloads the groups if the model announced a
 * change, resets the tiles only when the shown group changes, and pushes new texts to the rail,
 * sheet, inspector and action bar.
 */
#include "Corvane/UI/Clutter/SimilarImageReviewBoard.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainToolTip.h"

namespace corvane::ui {

namespace {

QString similarText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SimilarImageReviewBoard::SimilarImageReviewBoard(AppModel& model, Bindings bindings, QWidget* parent)
    : ReviewBoard(model, ReviewBoardKind::similar, parent), bindings_(bindings) {
    setObjectName(QStringLiteral("similarReviewBoard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);

    // Panes run left to right: rail, divider, contact sheet with stretch 1, divider, inspector.
    // The rail and inspector get fixed widths from applyWidths, so the sheet takes what remains.
    railPane_ = new QWidget(this);
    buildRail();
    panes->addWidget(railPane_);
    panes->addWidget(new ReviewDivider(Qt::Vertical, 0.065, this));
    auto* sheetPane = new QWidget(this);
    buildSheet(sheetPane);
    panes->addWidget(sheetPane, 1);
    panes->addWidget(new ReviewDivider(Qt::Vertical, 0.065, this));

    inspectorScroll_ = new QScrollArea(this);
    inspectorScroll_->setObjectName(QStringLiteral("inspectorScroll"));
    inspectorScroll_->setFrameShape(QFrame::NoFrame);
    inspectorScroll_->setWidgetResizable(true);
    inspectorScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inspectorScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area, its viewport and the content are made transparent so the board's panel
    // shows through; the vertical bar is thin and its arrow buttons have no height.
    inspectorScroll_->setStyleSheet(QStringLiteral(
        "QScrollArea{background:transparent;border:none;}"
        "QWidget#qt_scrollarea_viewport,QWidget#inspectorContent{background:transparent;}"
        "QScrollBar:vertical{background:transparent;width:8px;margin:4px 0 4px 0;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,46);border-radius:3px;min-height:28px;}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"));
    inspectorScroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("inspectorContent"));
    content->setAutoFillBackground(false);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    // The inspector holds a square image preview; facts_ gets its rows here, and refresh later
    // fills them by index.
    contentColumn->addWidget(makeInspector(ReviewPreview::Kind::image, true, 2, makeFactRows(facts_, content), content));
    inspectorScroll_->setWidget(content);
    panes->addWidget(inspectorScroll_);

    column->addLayout(panes, 1);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.065, this));
    column->addWidget(makeActionBar());
    // Suggest-all in the action bar covers every group, while the pane header's button covers only
    // the selected one.
    connect(actionBar(), &ReviewActionBar::suggestAllRequested, this, &SimilarImageReviewBoard::suggestEverywhere);

    // A model change only flags the copy as stale; groups_ and the pointers into it stay as they
    // are until the next refresh reloads them.
    connect(&model_, &AppModel::similarImageGroupsChanged, this, [this] { groupsStale_ = true; });
    // Sizes the fixed panes once, before any resize event.
    applyWidths();
}

void SimilarImageReviewBoard::buildRail() {
    auto* column = new QVBoxLayout(railPane_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(15, 14, 15, 14);
    header->setSpacing(4);
    railTitle_ = makeLabel(QString(), Fonts::system(14, Fonts::bold), CorvaneTheme::text(), railPane_);
    railTitle_->setObjectName(QStringLiteral("railTitle"));
    railSubtitle_ = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), railPane_, true);
    railSubtitle_->setObjectName(QStringLiteral("railSubtitle"));
    header->addWidget(railTitle_);
    header->addWidget(railSubtitle_);
    column->addLayout(header);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.055, railPane_));
    // Rail rows are built by railRow on demand, and a click on a row picks that group.
    ReviewRailView* list = makeRail({.rowHeight = 62, .capsuleHeight = 30, .imageThumbnails = true}, railPane_);
    list->setRowSource([this](int row) { return railRow(row); });
    connect(list, &ReviewListView::rowClicked, this, &SimilarImageReviewBoard::chooseGroup);
    column->addWidget(list, 1);
}

void SimilarImageReviewBoard::buildSheet(QWidget* pane) {
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makePaneHeader(pane));
    connect(paneHeader(), &ReviewPaneHeader::suggestRequested, this, &SimilarImageReviewBoard::suggestForSelectedGroup);
    column->addWidget(new ReviewDivider(Qt::Horizontal, 0.055, pane));
    sheet_ = new ReviewContactSheetView(pane);
    // Tiles are built by tileRow on demand, and a click on a tile goes to clickTile.
    sheet_->setRowSource([this](int row) { return tileRow(row); });
    connect(sheet_, &ReviewListView::rowClicked, this, &SimilarImageReviewBoard::clickTile);
    column->addWidget(sheet_, 1);
}

void SimilarImageReviewBoard::applyWidths() {
    const double width = this->width();
    // Both widths are derived from the board's current width and rounded to whole pixels.
    railPane_->setFixedWidth(static_cast<int>(std::lround(SimilarBoardWidths::rail(width))));
    inspectorScroll_->setFixedWidth(static_cast<int>(std::lround(SimilarBoardWidths::inspector(width))));
}

void SimilarImageReviewBoard::resizeEvent(QResizeEvent* event) {
    applyWidths();
    // The fixed widths are set before the base class handles the resize.
    ReviewBoard::resizeEvent(event);
}

// ---- Model and bindings ----

const std::set<std::string>& SimilarImageReviewBoard::marks() const { return model_.selectedSimilarImageIDs(); }

void SimilarImageReviewBoard::setMarks(std::set<std::string> marks) { model_.setSelectedSimilarImageIDs(std::move(marks)); }

std::optional<std::string> SimilarImageReviewBoard::focusedPath() const {
    const SimilarImage* image = focusedImage();
    return image ? std::optional(image->path) : std::nullopt;
}

const SimilarImageGroup* SimilarImageReviewBoard::selectedGroup() const {
    // The bindings' pointers are dereferenced on each call, so they must point to live values for
    // as long as the board exists.
    return SimilarBoardLogic::selectedGroup(groups_, *bindings_.selectedGroupID);
}

const SimilarImage* SimilarImageReviewBoard::focusedImage() const {
    return SimilarBoardLogic::focusedItem(selectedGroup(), *bindings_.focusedImageID);
}

SimilarBoardLogic::Selection SimilarImageReviewBoard::selection() const {
    // The selection covers the marks in all indexed groups, not only the shown one.
    return SimilarBoardLogic::selection(index_, marks());
}

void SimilarImageReviewBoard::reloadGroups() {
    // shownGroup_ is cleared and the sheet emptied because both refer into the replaced vector;
    // the next refresh sees null and sets them again. The index is rebuilt only after groups_ is
    // assigned.
    groupsStale_ = false;
    groups_ = model_.similarImageGroups();
    index_ = SimilarBoardLogic::Index(groups_);
    shownGroup_ = nullptr;
    sheet_->setRowCount(0);
    rail()->setRowCount(static_cast<int>(groups_.size()), [this](int row) { return similarText(railRow(row).texts.title); });
}

void SimilarImageReviewBoard::refresh() {
    // The reload comes first so everything below reads the current groups.
    if (groupsStale_) reloadGroups();
    const ReviewRailHeaderTexts header = ReviewBoardPresenter::similarRailHeader(groups_.size());
    railTitle_->setText(similarText(header.title));
    railSubtitle_->setText(similarText(header.subtitle));

    const SimilarImageGroup* shown = selectedGroup();
    // Only a change of group resets the tile count and scroll and reveals the rail row. The row is
    // the pointer's distance from the vector's start, so &groups_[3] gives row 3.
    if (shown != shownGroup_) {
        shownGroup_ = shown;
        sheet_->setRowCount(shown ? static_cast<int>(shown->images.size()) : 0,
                            [this](int row) { return similarText(tileRow(row).texts.accessibility); });
        sheet_->scrollToTop();
        if (shown) rail()->revealRow(static_cast<int>(shown - groups_.data()));
    }
    // The keeper and focused IDs are cached here because tileRow reads them once for every tile.
    keeperID_ = shown ? SimilarBoardLogic::keeperID(*shown) : std::nullopt;
    const SimilarImage* focused = focusedImage();
    focusedID_ = focused ? focused->path : std::string();
    paneHeader()->setSuggestVisible(shown != nullptr);
    rail()->refreshRows();
    sheet_->refreshRows();

    if (focused) {
        const ReviewInspectorTexts texts = ReviewBoardPresenter::similarInspector(*focused, marks().contains(focused->path));
        // Facts are paired by index, so the presenter's facts come in the order of the rows in
        // facts_.
        for (std::size_t index = 0; index < facts_.size(); ++index) facts_[index].show(texts.facts[index]);
        setPlainToolTip(inspectorName(), similarText(texts.name));
        showInspector(texts, focused->path);
    } else {
        // With no focused image the inspector is cleared.
        showInspector(std::nullopt, {});
    }
    const SimilarBoardLogic::Selection selected = selection();
    // The action bar gets the count and bytes of every marked image across all groups.
    showActionBar(selected.items.size(), selected.bytes);
}

ReviewRailRow SimilarImageReviewBoard::railRow(int row) const {
    ReviewRailRow shown;
    // A row outside the groups gives an empty row.
    if (row < 0 || static_cast<std::size_t>(row) >= groups_.size()) return shown;
    const SimilarImageGroup& group = groups_[static_cast<std::size_t>(row)];
    // The thumbnail is the representative's path; a group without one has no thumbnail.
    if (const SimilarImage* representative = SimilarBoardLogic::representative(group)) {
        shown.thumbnailPath = representative->path;
    }
    shown.texts = ReviewBoardPresenter::similarRailRow(group.images.size(), SimilarBoardLogic::totalBytes(group),
                                                       SimilarBoardLogic::reclaimableBytes(group),
                                                       SimilarBoardLogic::takesEveryItem(group, marks()));
    // The selected row is found by address in groups_, matching the pointer refresh stored.
    shown.selected = &group == shownGroup_;
    return shown;
}

ReviewItemRow SimilarImageReviewBoard::tileRow(int row) const {
    ReviewItemRow shown;
    if (shownGroup_ == nullptr || row < 0 || static_cast<std::size_t>(row) >= shownGroup_->images.size()) return shown;
    const SimilarImage& image = shownGroup_->images[static_cast<std::size_t>(row)];
    shown.path = image.path;
    // A tile is the keeper only when the group has a keeper ID and it equals this image's path.
    shown.keeper = keeperID_ && *keeperID_ == image.path;
    shown.marked = marks().contains(image.path);
    shown.focused = image.path == focusedID_;
    shown.texts = ReviewBoardPresenter::item(ReviewBoardKind::similar, image.path, image.size, shown.keeper, shown.marked);
    return shown;
}

// ---- Actions ----

void SimilarImageReviewBoard::chooseGroup(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= groups_.size()) return;
    // Both bindings are set from the group's choice; refresh then sees a different selected group
    // and resets the sheet.
    const SimilarBoardLogic::Choice chosen = SimilarBoardLogic::choosing(groups_[static_cast<std::size_t>(row)]);
    *bindings_.selectedGroupID = chosen.groupID;
    *bindings_.focusedImageID = chosen.focusedID;
    refresh();
}

void SimilarImageReviewBoard::clickTile(int row) {
    const SimilarImageGroup* shown = selectedGroup();
    if (shown == nullptr || row < 0 || static_cast<std::size_t>(row) >= shown->images.size()) return;
    const std::string path = shown->images[static_cast<std::size_t>(row)].path;
    *bindings_.focusedImageID = path;
    setMarks(SimilarBoardLogic::toggled(marks(), path));
    refresh();
}

void SimilarImageReviewBoard::suggestForSelectedGroup() {
    const SimilarImageGroup* shown = selectedGroup();
    if (shown == nullptr) return;
    // The suggestion for the shown group starts from the current choice and marks; its focus and
    // marks are applied before redrawing.
    const SimilarBoardLogic::Change change = SimilarBoardLogic::suggesting(*shown, choice(), marks());
    *bindings_.focusedImageID = change.choice.focusedID;
    setMarks(*change.marks);
    refresh();
}

void SimilarImageReviewBoard::suggestEverywhere() {
    // Reads the groups fresh from the model instead of the copy, so a pending change is already
    // included; refresh then reloads the copy if it was flagged stale.
    setMarks(SimilarBoardLogic::allSuggestions(model_.similarImageGroups()));
    refresh();
}

}  // namespace corvane::ui
