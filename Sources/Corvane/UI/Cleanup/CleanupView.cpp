// The cleanup screen's skeleton: construction, the refresh cycle, the title bar, the intro, the
// two confirmation dialogs and the actions of its controls.
#include "Corvane/UI/Cleanup/CleanupView.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupViewWidgets.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Helper/HelperPanel.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionIntroFrame.h"
#include "Corvane/UI/Shell/FolderPicker.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

// Drives the cleanup screen, a widget that shows either an intro page or a results page in a
// stacked widget, both fed from the model's cleanup presentation snapshot. A refresh pass copies a
// new snapshot only when its revision changes, rebuilds the visible index when it is marked dirty,
// then redraws the title bar and whichever page is shown. User actions first call catchUp so that
// a pending model refresh is drawn before them, then change the view state or the model and
// refresh at once. After a results refresh, a queued fit pass tightens the layout step by step
// until the list rows and helper panel fit the window height. symbolLabel builds a PlainButton
// that only displays text and a symbol, with an arrow cursor, no focus and no checked state.
PlainButton* symbolLabel(const QString& text, const QString& symbol, const QFont& font, const QColor& colour,
                         QWidget* parent) {
    auto* label = new PlainButton(text, symbol, font, colour, parent);
    label->setCursor(Qt::ArrowCursor);
    label->setFocusPolicy(Qt::NoFocus);
    label->setCheckable(false);
    return label;
}

// Gives the stack the size of the shown page alone: the other pages are set to Ignored so their
// size hints stop counting, and updateGeometry makes the parent layout ask again.
void showPage(QStackedWidget* stack, QWidget* page) {
    for (int index = 0; index < stack->count(); ++index) {
        QWidget* candidate = stack->widget(index);
        candidate->setSizePolicy(candidate == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                 candidate == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    if (stack->currentWidget() != page) stack->setCurrentWidget(page);
    stack->updateGeometry();
}

namespace {

// A paragraph with extra space between its lines (points), as rich text.
QString spacedParagraph(const QString& text, int lineHeightPercent) {
    // The text is escaped, so markup characters show as typed; a value of 125 gives
    // line-height:125%, and margin:0 stops the paragraph from adding space around itself.
    return QStringLiteral("<p style=\"line-height:%1%;margin:0\">%2</p>").arg(lineHeightPercent).arg(text.toHtmlEscaped());
}

// Keeps the intro's column whole in a short window (a banner up, the smallest window): the gaps
// between its blocks give up height, as far as the column would otherwise not fit the page and
// have its wrapped area details cut. Worked out from the column at full spacing, so that a change
// it makes never calls for another; asked again, once per turn of the loop, when either resizes.
class IntroFitter final : public QObject {
public:
    // The floor for each gap: below this the column may still overflow, and the blocks are left to
    // be cut rather than touch.
    static constexpr int kLeastSpacing = 6;

    // Parented to the page, so it lives and dies with it; spacing_ keeps the column's spacing at
    // construction as the full spacing that fit() works from.
    IntroFitter(QWidget* page, QWidget* columnBox, QVBoxLayout* column)
        : QObject(page), page_(page), columnBox_(columnBox), column_(column), spacing_(column->spacing()) {
        page->installEventFilter(this);
        columnBox->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Any number of resizes or layout requests in one turn queue a single fit; the event is
        // always passed on unchanged.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && !queued_) {
            queued_ = true;
            QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    // Counts visible blocks minus one as the gaps, at least one, and adds back what the current
    // spacing took off to get the column's height at full spacing. For example, with 4 visible
    // blocks (3 gaps), spacing_ 24, current spacing 10 and a laid-out height of 500, full is 500 +
    // 3 * 14 = 542; on a 520-high page the deficit is 22, so each gap loses 8 and the spacing
    // becomes 16.
    void fit() {
        queued_ = false;
        int gaps = -1;
        for (int index = 0; index < column_->count(); ++index) {
            if (!column_->itemAt(index)->isEmpty()) ++gaps;
        }
        gaps = std::max(gaps, 1);
        const int full = column_->totalHeightForWidth(columnBox_->width()) + gaps * (spacing_ - column_->spacing());
        const int deficit = std::max(0, full - page_->height());
        // Ceiling division, so the gaps together give up at least the whole deficit.
        const int spacing = std::max(kLeastSpacing, spacing_ - (deficit + gaps - 1) / gaps);
        // Set only on a change, since setSpacing requests a layout and so queues another fit.
        if (column_->spacing() != spacing) column_->setSpacing(spacing);
    }

private:
    QWidget* page_;
    QWidget* columnBox_;
    QVBoxLayout* column_;
    int spacing_;  // where the page has the room
    bool queued_ = false;
};

}  // namespace

// The factory the next line hands over for AppSection::cleanup.
QWidget* CleanupView::create(AppModel& model, QWidget* parent) { return new CleanupView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::cleanup, &CleanupView::create)

CleanupView::CleanupView(AppModel& model, QWidget* parent) : CleanupView(model, Environment{}, parent) {}

// The Environment's hooks take precedence; the two settings hooks missing from it fall back to the
// model. The skeleton is built before the connections and the first refresh, since refreshNow
// reaches into the lists and pages. fullDiskAccessFromModel_ records that the full-disk-access
// hook is the model's own.
CleanupView::CleanupView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("cleanupView"));
    // The view state starts fresh; the model's current snapshot counts as already seen, so the
    // revision handler runs only on later changes.
    seenRevision_ = model_.cleanupPresentation().revision;
    snapshot_ = std::make_shared<const CleanupPresentationSnapshot>(model_.cleanupPresentation());
    seenHelperCurrency_ = model_.hasCurrentPrivilegedHelper();
    if (!environment_.openFullDiskAccessSettings) {
        environment_.openFullDiskAccessSettings = [this] { model_.openFullDiskAccessSettings(); };
        fullDiskAccessFromModel_ = true;
    }
    if (!environment_.openLoginItemsSettings) {
        environment_.openLoginItemsSettings = [this] { model_.openLoginItemsSettings(); };
    }
    buildSkeleton();
    // The cached "all listed items selected" answer is invalid as soon as the selection changes.
    connect(&model_, &AppModel::selectedCleanupIDsChanged, this, [this] { allSelected_.reset(); });
    // Model and helper changes are coalesced into one scheduled refresh instead of a redraw per
    // signal.
    connect(&model_, &AppModel::changed, this, &CleanupView::scheduleRefresh);
    connect(&model_, &AppModel::privilegedHelperChanged, this, &CleanupView::scheduleRefresh);
    refreshNow();
}

// Clears each list that was built, skipping null ones.
CleanupView::~CleanupView() {
    // The entries point into the snapshot, which goes before the child widgets do.
    for (CleanupListView* list : {widgets_->flatList, widgets_->reportList, widgets_->cacheList}) {
        if (list != nullptr) list->listModel()->setEntries({});
    }
}

// ---- Context, refresh cycle ----

const std::set<std::string>& CleanupView::selectedIDs() const { return model_.selectedCleanupIDs(); }
bool CleanupView::hasCurrentHelper() const { return model_.hasCurrentPrivilegedHelper(); }

CleanupModelView CleanupView::modelView() const { return CleanupModelView::of(model_); }

// Records the request before anything else, so it is kept even when the environment hook handles
// it. Without a hook it opens a window-modal details sheet that deletes itself on close.
void CleanupView::showDetails(const CleanupDetailsRequest& request) {
    lastDetailsRequest_ = request;
    if (environment_.showRemovalDetails) {
        environment_.showRemovalDetails(request);
        return;
    }
    auto* sheet = new RemovalDetailsView(RemovalDetails{request.title, request.path, request.guidance, request.removalKey,
                                                        request.attributionKey, request.selectionKey},
                                         this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// Only before an analysis: one that found nothing shows the results with their empty state, so
// that it says there is nothing to clean rather than invite the same analysis again.
bool CleanupView::showsIntro() const { return model_.cleanupItems().empty() && !model_.cleanupReport(); }

// Many changes in one turn lead to one refreshNow; refreshNow reports back through
// refresh_.done().
void CleanupView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

void CleanupView::catchUp() {
    // A model change still waiting to be drawn (a new list, say) is applied before the user's
    // own change, in the order they happened.
    if (refresh_.pending()) refreshNow();
}

void CleanupView::refreshNow() {
    // Reported first, so catchUp finds nothing pending once this pass has started.
    refresh_.done();
    const CleanupPresentationSnapshot& presentation = model_.cleanupPresentation();
    // The snapshot is copied only for a new revision. The old snapshot stays alive until the lists
    // and the visible index have let go of it.
    if (presentation.revision != seenRevision_) {
        seenRevision_ = presentation.revision;
        auto next = std::make_shared<const CleanupPresentationSnapshot>(presentation);
        // The entries point into the snapshot being replaced: drop them first.
        for (CleanupListView* list : {widgets_->flatList, widgets_->reportList, widgets_->cacheList}) {
            list->listModel()->setEntries({});
        }
        visibleIndex_ = CleanupVisibleIndex();
        snapshot_ = std::move(next);
        CleanupPresenter::applyRevisionChange(state_, *snapshot_);
        listDirty_ = true;
        indexDirty_ = true;
    }
    const bool currency = model_.hasCurrentPrivilegedHelper();
    // The index is built with helper currency, so a change in it rebuilds both the index and the
    // lists.
    if (currency != seenHelperCurrency_) {
        seenHelperCurrency_ = currency;
        listDirty_ = true;
        indexDirty_ = true;
    }
    if (indexDirty_) {
        // Rebuilt from the visible collection under the current state; allSelected_ is reset with
        // it because that answer depends on this index.
        visibleIndex_ =
            CleanupVisibleIndex(CleanupPresenter::visibleCollection(*snapshot_, state_).items, currency, state_);
        allSelected_.reset();
        indexDirty_ = false;
    }

    selectionFacts_ = CleanupSelectionFacts::of(model_.selectedCleanupRows());
    // The intro shows only while there are no items and no report. Only the page being shown is
    // refreshed, and the results page queues a fit afterwards.
    showPage(widgets_->pages, showsIntro() ? widgets_->introPage : widgets_->resultsPage);
    refreshTitleBar();
    if (showsIntro()) {
        refreshIntro();
    } else {
        refreshSummary();
        refreshRail();
        refreshDetail();
        refreshFooter();
        scheduleFit();
    }
}

void CleanupView::assignSelection(std::set<std::string> ids) {
    // Refreshes at once instead of waiting for the scheduled pass the model's signals ask for.
    model_.setSelectedCleanupIDs(std::move(ids));
    refreshNow();
}

void CleanupView::assignSelection(std::span<const std::string_view> ids, bool selected) {
    // Adds every given id when selected is true and removes them otherwise, then redraws at once.
    if (selected) {
        model_.selectAllCleanup(ids);
    } else {
        model_.deselectAllCleanup(ids);
    }
    refreshNow();
}

// The whole view is covered by the backdrop; the children paint on top of it.
void CleanupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CleanupBackdrop::paint(painter, rect());
}

void CleanupView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new height may need a different fit level.
    scheduleFit();
}

// ---- Fitting a short screen ----

void CleanupView::scheduleFit() {
    // At most one fit is queued at a time; fitToHeight clears the flag.
    if (fitScheduled_) return;
    fitScheduled_ = true;
    // After the layouts of this turn: the labels' heights follow their widths a turn late.
    QMetaObject::invokeMethod(this, [this] { fitToHeight(); }, Qt::QueuedConnection);
}

// Fits only the results page while visible, and only once per window height and selected area; any
// other change keeps the level already chosen. Levels run from loosest to tightest. After each
// level, posted layout requests are flushed and the layout activated, so the geometry checked is
// current, and the first level that fits stays. If none fits, the tightest level stays.
void CleanupView::fitToHeight() {
    fitScheduled_ = false;
    Widgets& w = *widgets_;
    if (w.pages->currentWidget() != w.resultsPage || !isVisible()) return;
    const std::pair<int, CleanupArea> key{height(), state_.selectedArea};
    if (fittedFor_ == key) return;
    fittedFor_ = key;
    // The number of rows the list must keep in sight at this height.
    const int rows = CleanupPresenter::rowsInSight(height());
    for (int level = 0; level <= CleanupPresenter::kTightestFit; ++level) {
        applyFitLevel(level);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layout()->activate();
        if (resultsFit(rows)) return;
    }
}

// Each level sets every value, not only its own, so going back to a lower level restores the rest.
// Level 1 hides the selection hint, 2 cuts the top margin from 30 to 16, 3 hides the detail text
// and its header's minimum height, and 4 tightens the rail heading (16 to 6) and the rail spacing
// (6 to 2).
void CleanupView::applyFitLevel(int level) {
    Widgets& w = *widgets_;
    fitLevel_ = level;
    w.selectionHint->setVisible(level < 1);
    // The bottom margin stays: the maker's signature sits in it.
    layout()->setContentsMargins(34, level < 2 ? 30 : 16, 34, 26);
    w.detailDetail->setVisible(level < 3);
    w.detailHeader->setMinimumHeight(level < 3 ? kDetailHeaderMinimum : 0);
    w.railHeading->setContentsMargins(16, level < 4 ? 16 : 6, 16, 0);
    w.railColumn->setSpacing(level < 4 ? 6 : 2);
}

// The last visible list is the one checked; its viewport must hold rows * kRowMinimumHeight, so 5
// rows need five minimum-height rows.
bool CleanupView::resultsFit(int rows) const {
    Widgets& w = *widgets_;
    const CleanupListView* shown = nullptr;
    for (const CleanupListView* list : {w.flatList, w.reportList, w.cacheList}) {
        if (list->isVisible()) shown = list;
    }
    if (shown != nullptr && shown->viewport()->height() < rows * CleanupListView::kRowMinimumHeight) return false;
    // The helper panel wholly in the rail's sight (the rail scrolls what does not fit).
    const QWidget* helper = w.railHelper;
    // Walks up from the helper to the first ancestor that is a scroll area's viewport and checks
    // that the panel's rectangle lies inside it. A hidden panel passes, and so does a panel with
    // no such ancestor.
    for (const QWidget* parent = helper->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent) {
            const QRect inRail(helper->mapTo(parent, QPoint(0, 0)), helper->size());
            return !helper->isVisible() || parent->rect().contains(inRail);
        }
    }
    return true;
}

// ---- Skeleton ----

void CleanupView::buildSkeleton() {
    // The column's margins equal those of fit level 0. The title bar layout is built first and
    // then given to a plain widget. Pages are added intro first, then results.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 30, 34, 26);
    column->setSpacing(0);
    buildTitleBar();
    auto* titleBar = new QWidget(this);
    titleBar->setLayout(widgets_->titleBarLayout);
    column->addWidget(titleBar);

    widgets_->pages = new QStackedWidget(this);
    buildIntro();
    buildResults();
    widgets_->pages->addWidget(widgets_->introPage);
    widgets_->pages->addWidget(widgets_->resultsPage);
    column->addWidget(widgets_->pages, 1);
}

// Title and subtitle take the row's stretch; the state and size readout sits right-aligned at the
// bottom of the row.
void CleanupView::buildTitleBar() {
    Widgets& w = *widgets_;
    w.titleBarLayout = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    w.title = makeLabel(qs(CleanupPresenter::title()), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(),
                        this);
    w.title->setObjectName(QStringLiteral("titleLabel"));
    w.subtitle = makeLabel(QString(), Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), this, true);
    w.subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    texts->addWidget(w.title);
    texts->addWidget(w.subtitle);
    row->addLayout(texts, 1);

    w.readout = new QWidget(this);
    auto* readout = new QVBoxLayout(w.readout);
    readout->setContentsMargins(0, 0, 0, 0);
    readout->setSpacing(3);
    w.readoutState = makeLabel(QString(), Fonts::system(11, Fonts::semibold), CorvaneTheme::text(0.82), w.readout);
    w.readoutState->setObjectName(QStringLiteral("readoutState"));
    w.readoutState->setAlignment(Qt::AlignRight);
    w.readoutSize = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), w.readout);
    w.readoutSize->setObjectName(QStringLiteral("readoutSize"));
    w.readoutSize->setAlignment(Qt::AlignRight);
    readout->addWidget(w.readoutState);
    readout->addWidget(w.readoutSize);
    row->addWidget(w.readout, 0, Qt::AlignBottom);
    w.titleBarLayout->addLayout(row);
}

void CleanupView::refreshTitleBar() {
    Widgets& w = *widgets_;
    const bool empty = model_.cleanupItems().empty();
    w.subtitle->setText(qs(CleanupPresenter::subtitle(empty)));
    // Subtitle text and bottom padding both depend on whether any items exist.
    w.titleBarLayout->setContentsMargins(0, 8, 0, CleanupPresenter::titleBarBottomPadding(empty));
    // The readout is hidden when the presenter returns none. The scan stop is passed as two flags:
    // stopped before the list, or during helper reads.
    const auto readout =
        CleanupPresenter::readout(model_.cleanupReport(), model_.cleanupScanStop() == AppModel::CleanupScanStop::beforeList,
                                  model_.cleanupScanStop() == AppModel::CleanupScanStop::duringHelperReads,
                                  model_.cleanupHelperPartUnread());
    w.readout->setVisible(readout.has_value());
    if (readout) {
        w.readoutState->setText(qs(readout->state));
        w.readoutSize->setText(qs(readout->size));
    }
}

// ---- Intro ----

void CleanupView::buildIntro() {
    // Builds the intro's heading, lead paragraph, area list, scan and installer-folder actions and
    // helper panel in the shared section frame.
    Widgets& w = *widgets_;
    const SectionIntroFrame frame = makeSectionIntroFrame(AppSection::cleanup, 0.12, 52, this);
    w.introPage = frame.page;
    w.introMascot = frame.mascot;
    QWidget* columnBox = frame.columnBox;
    QVBoxLayout* column = frame.column;
    QVBoxLayout* heading = frame.heading;
    heading->addWidget(makeLabel(qs(L10n::tr("Decidi cosa liberare")), Fonts::system(31, Fonts::semibold),
                                 CorvaneTheme::text(), columnBox));
    auto* lead = makeLabel(QString(), Fonts::system(14), CorvaneTheme::muted(), columnBox, true);
    lead->setTextFormat(Qt::RichText);
    // The lead is set as rich text so spacedParagraph's line height applies.
    lead->setText(spacedParagraph(
        qs(L10n::tr("Corvane separa cache, file di sviluppo, installer e applicazioni. Prima misura tutto. Poi scegli "
                    "cosa rimuovere.")),
        125));
    lead->setMaximumWidth(510);
    heading->addWidget(lead);

    column->addWidget(new CleanupIntroAreaList(columnBox));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(16);
    w.scanButton = new PrimaryButton(QStringLiteral("Analizza lo spazio"), QStringLiteral("magnifyingglass"), columnBox);
    w.scanButton->setObjectName(QStringLiteral("scanButton"));
    connect(w.scanButton, &QAbstractButton::clicked, this, &CleanupView::scan);
    actions->addWidget(w.scanButton);
    w.installerFolderButton = new PlainButton(qs(L10n::tr("Scegli una cartella di installer")), QString(),
                                              Fonts::system(11.5, Fonts::semibold), CorvaneTheme::mint(), columnBox);
    w.installerFolderButton->setObjectName(QStringLiteral("installerFolderButton"));
    connect(w.installerFolderButton, &QAbstractButton::clicked, this, &CleanupView::chooseInstallerFolder);
    actions->addWidget(w.installerFolderButton);
    actions->addStretch(1);
    column->addLayout(actions);

    w.introHelper = new PrivilegedHelperControls(model_, columnBox);
    w.introHelper->setObjectName(QStringLiteral("introHelperPanel"));
    // The intro helper panel opens login-items settings through the same hook as the rest of the
    // view.
    if (environment_.openLoginItemsSettings) w.introHelper->setOpenLoginItemsSettings(environment_.openLoginItemsSettings);
    w.introHelper->layout()->setContentsMargins(0, 12, 16, 12);
    column->addWidget(w.introHelper);
    // Owned by the intro page through its QObject parent, so no pointer to it is kept.
    new IntroFitter(w.introPage, columnBox, column);
}

void CleanupView::refreshIntro() {
    Widgets& w = *widgets_;
    const bool working = model_.isWorking();
    // While the model works, scanning is disabled and the mascot is active in its working phase.
    w.scanButton->setDisabled(working);
    w.introMascot->setActive(working);
    w.introMascot->setPhase(CleanupPresenter::introMascotPhase(working));
}

// ---- Actions ----

void CleanupView::scan() {
    // Checked again here, so a click arriving before the button is disabled does not start a
    // second scan.
    if (model_.isWorking()) return;
    model_.scanCleanup();
}

void CleanupView::chooseInstallerFolder() {
    // The environment's picker is used when present; a cancelled choice (no folder) starts
    // nothing.
    const std::optional<std::string> folder =
        environment_.chooseFolder ? environment_.chooseFolder(this) : ui::chooseFolder(this);
    if (folder) model_.scanInstallers(*folder);
}

void CleanupView::selectArea(CleanupArea area) {
    // Pending model changes are drawn first. The list change is applied only for a new area, yet
    // both index and list are rebuilt either way.
    catchUp();
    const bool changed = area != state_.selectedArea;
    state_.selectedArea = area;
    if (changed) CleanupPresenter::applyListChange(state_);
    listDirty_ = true;
    indexDirty_ = true;
    refreshNow();
}

void CleanupView::selectRoutineFilter(RoutineCleanupFilter filter) {
    // The same order as selectArea: pending changes first, the list change only for a new filter,
    // then a full rebuild.
    catchUp();
    const bool changed = filter != state_.routineFilter;
    state_.routineFilter = filter;
    if (changed) CleanupPresenter::applyListChange(state_);
    listDirty_ = true;
    indexDirty_ = true;
    refreshNow();
}

void CleanupView::toggleItem(const std::string& id) {
    model_.toggleCleanupSelection(id);
    refreshNow();
}

void CleanupView::toggleCacheItem(const CleanupItem& item) {
    // Items that cannot be removed are ignored rather than toggled.
    if (!item.isRemovable) return;
    toggleItem(item.id());
}

void CleanupView::toggleSelectAll() {
    catchUp();
    // An area with nothing removable has nothing to toggle. Only the flat and cache lists begin a
    // selection transition.
    if (visibleIndex_.areaRemovableItems().empty()) return;
    for (CleanupListView* list : {widgets_->flatList, widgets_->cacheList}) list->beginSelectionTransition();
    // Listed ids in byte order: the model adds or removes them in one walk, without a copy of the set.
    const bool select = !allAreaItemsSelected();
    if (select) {
        model_.selectAllCleanup(visibleIndex_.sortedAreaIDs());
    } else {
        model_.deselectAllCleanup(visibleIndex_.sortedAreaIDs());
    }
    // Set after the model calls, so a selection-changed signal sent during them does not clear it.
    allSelected_ = select;  // every listed id is in the selection now, or none is
    refreshNow();
}

bool CleanupView::allAreaItemsSelected() {
    // Worked out from the index only when no answer is cached.
    if (!allSelected_) allSelected_ = visibleIndex_.allAreaItemsSelected(model_.selectedCleanupIDs());
    return *allSelected_;
}

// An empty set clears the whole selection.
void CleanupView::deselectAll() { assignSelection({}); }

void CleanupView::showMoreRows() {
    // The total depends on the content shown: cache groups, read-only system logs, or the visible
    // collection. When the presenter has no further limit, nothing changes. Only the list is
    // rebuilt, not the index.
    catchUp();
    std::size_t total = 0;
    if (content_ == CleanupContent::userCacheReport) {
        total = snapshot_->cacheGroups.size();
    } else if (content_ == CleanupContent::systemLogReport) {
        total = snapshot_->readOnlySystemLogs.items.size();
    } else {
        total = CleanupPresenter::visibleCollection(*snapshot_, state_).items.size();
    }
    const auto more = CleanupPresenter::showMore(state_.visibleRowLimit, total);
    if (!more) return;
    state_.visibleRowLimit = more->nextLimit;
    listDirty_ = true;
    refreshNow();
}

void CleanupView::toggleReadOnlyLogs() {
    catchUp();
    // Only the list is rebuilt; the index is untouched.
    state_.showsReadOnlyLogs = !state_.showsReadOnlyLogs;
    listDirty_ = true;
    refreshNow();
}

void CleanupView::requestRemoval() {
    // Worked out from the selected items now, not from selectionFacts_, so a stale refresh cannot
    // let a removal through. confirmCleanup is true while the dialog is up. The completion clears
    // it only if the view still exists, which the QPointer tracks. The confirm button moves the
    // selected items to the trash through the model.
    const auto action = CleanupPresenter::primaryAction(CleanupSelectionFacts::of(model_.selectedCleanupItems()),
                                                        model_.isWorking(), model_.hasCurrentPrivilegedHelper());
    if (action.disabled) return;
    state_.confirmCleanup = true;
    const CleanupDialogTexts texts = CleanupPresenter::removalConfirmation(model_.selectedCleanupItems());
    QPointer<CleanupView> self(this);
    AppModel* model = &model_;
    presentConfirmation(this, texts.title, texts.message,
                        {{{texts.confirmTitle, texts.confirmRole}, [model] { model->trashSelectedCleanup(); }},
                         {{texts.cancelTitle, AlertButton::Role::cancel}, {}}},
                        [self] {
                            if (self) self->state_.confirmCleanup = false;
                        });
}

void CleanupView::requestProtectedMeasurement() {
    // Does nothing while working or when the protected-cache button is not offered. Otherwise it
    // follows the same dialog pattern as requestRemoval, with confirmProtectedMeasurement as the
    // flag.
    if (model_.isWorking() || !CleanupPresenter::showsProtectedCacheButton(modelView())) return;
    state_.confirmProtectedMeasurement = true;
    const CleanupDialogTexts texts = CleanupPresenter::protectedMeasurementConfirmation();
    QPointer<CleanupView> self(this);
    AppModel* model = &model_;
    presentConfirmation(this, texts.title, texts.message,
                        {{{texts.confirmTitle, texts.confirmRole}, [model] { model->measureProtectedCleanupCaches(); }},
                         {{texts.cancelTitle, AlertButton::Role::cancel}, {}}},
                        [self] {
                            if (self) self->state_.confirmProtectedMeasurement = false;
                        });
}

void CleanupView::openFullDiskAccessSettings() {
    // Does nothing when no hook is set.
    if (environment_.openFullDiskAccessSettings) environment_.openFullDiskAccessSettings();
}

// Leaves this screen by switching the model's section to applications.
void CleanupView::openApplications() { model_.setSection(AppSection::applications); }

// ---- Its widgets ----

CleanupListView* CleanupView::flatList() const { return widgets_->flatList; }
CleanupListView* CleanupView::reportList() const { return widgets_->reportList; }
CleanupListView* CleanupView::cacheList() const { return widgets_->cacheList; }
QMenu* CleanupView::filterMenu() const { return widgets_->filterMenu; }
PrivilegedHelperControls* CleanupView::introHelperPanel() const { return widgets_->introHelper; }
PrivilegedHelperControls* CleanupView::railHelperPanel() const { return widgets_->railHelper; }

}  // namespace corvane::ui
