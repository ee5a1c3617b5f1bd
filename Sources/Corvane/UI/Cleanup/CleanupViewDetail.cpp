// The cleanup screen's area detail: header with select-all, the routine filter bar, notices, the
// measurement row, and the content (empty state, flat list or one of the reports), with what a
// click on any of their rows does.
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Cleanup/CleanupViewWidgets.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Turns the area's theme accent into a QColor for the Qt widgets; the list entries built below
// take the raw RGBColor instead.
QColor accentOf(CleanupArea area) { return CorvaneTheme::color(CleanupPresenter::area(area).accent); }

// A text-only entry with its own top and bottom padding. It carries no item or group pointer, so
// onEntryActivated ignores any click on it (caption, logCount).
CleanupListEntry captionEntry(CleanupListKind kind, std::string text, int top, int bottom) {
    CleanupListEntry entry;
    entry.kind = kind;
    entry.text = std::move(text);
    entry.paddingTop = top;
    entry.paddingBottom = bottom;
    return entry;
}

// The entry keeps the item's address, not a copy, so the item must outlive the entry; items come
// from snapshot_, which the screen holds for that reason. `toggle` decides what a row click does
// in onEntryActivated: flat calls toggleItem, cache calls toggleCacheItem, none does nothing.
// `indent` is 42 only for the items under an expanded cache group.
CleanupListEntry rowEntry(const CleanupItem& item, const RGBColor& accent, bool showsCategory,
                          bool showsApplicationName, CleanupRowToggle toggle, int indent = 0) {
    CleanupListEntry entry;
    entry.kind = CleanupListKind::cleanupRow;
    entry.item = &item;
    entry.accent = accent;
    entry.showsCategory = showsCategory;
    entry.showsApplicationName = showsApplicationName;
    entry.toggle = toggle;
    entry.indent = indent;
    return entry;
}

// Adds nothing when CleanupPresenter::showMore gives nothing for this limit and total. Otherwise
// the entry carries the limit to use next, which showMoreRows acts on when the button is hit.
void addShowMore(std::vector<CleanupListEntry>& entries, int limit, std::size_t total, const RGBColor& accent) {
    const auto more = CleanupPresenter::showMore(limit, total);
    if (!more) return;
    CleanupListEntry entry;
    entry.kind = CleanupListKind::showMore;
    entry.text = more->label;
    entry.hint = more->hint;
    entry.nextLimit = more->nextLimit;
    entry.accent = accent;
    entries.push_back(std::move(entry));
}

}  // namespace

// Builds the detail's widgets once, stores them in Widgets and wires their signals. Texts,
// colours, visibility and the shown page are left to refreshDetail. The detail is added to
// w.panelRow at the end, so panelRow must already exist when this runs.
void CleanupView::buildDetail() {
    Widgets& w = *widgets_;
    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("areaDetail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header. Compact (at least 44 high, padded 6) so the list keeps its rows in a short window;
    // a detail that wraps makes it taller.
    auto* header = new QWidget(detail);
    header->setObjectName(QStringLiteral("detailHeader"));
    header->setMinimumHeight(kDetailHeaderMinimum);
    w.detailHeader = header;
    // A Maximum vertical policy keeps the header from growing past its size hint, so extra height
    // goes to the content stack, which is added with stretch 1.
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 6, 18, 6);
    headerRow->setSpacing(14);
    auto* titleBox = new QWidget(header);
    titleBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* titleBlock = new QVBoxLayout(titleBox);
    titleBlock->setContentsMargins(0, 0, 0, 0);
    titleBlock->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // The sparkles symbol in mint is only a start value; refreshDetail replaces it with the area's
    // own symbol and accent.
    w.detailSymbol = new SymbolView(QStringLiteral("sparkles"), 12, CorvaneTheme::mint(), titleBox);
    titleLine->addWidget(w.detailSymbol, 0, Qt::AlignVCenter);
    w.detailTitle = makeLabel(QString(), Fonts::system(17, Fonts::semibold, 0, Fonts::Design::rounded),
                              CorvaneTheme::text(), titleBox);
    w.detailTitle->setObjectName(QStringLiteral("detailTitle"));
    titleLine->addWidget(w.detailTitle);
    titleLine->addStretch(1);
    titleBlock->addLayout(titleLine);
    w.detailDetail = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), titleBox, true);
    w.detailDetail->setObjectName(QStringLiteral("detailDetail"));
    titleBlock->addWidget(w.detailDetail);
    headerRow->addWidget(titleBox, 1, Qt::AlignVCenter);
    w.headerSummary = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), header);
    w.headerSummary->setObjectName(QStringLiteral("headerSummary"));
    headerRow->addWidget(w.headerSummary);
    w.selectAllButton = new PlainButton(QString(), QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::mint(),
                                        header);
    w.selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    // The button's label depends on whether everything is already selected. refreshDetail shows it
    // only when the area has removable items.
    connect(w.selectAllButton, &QAbstractButton::clicked, this, &CleanupView::toggleSelectAll);
    headerRow->addWidget(w.selectAllButton);
    column->addWidget(header);
    column->addWidget(new HairLine(Qt::Horizontal, 0.055, 0, detail));

    // Routine filter: its menu button and summary share the measurement row below (one row
    // instead of two keeps the list's height); the bar holds the notice of rows selected
    // elsewhere.
    w.filterBar = new QWidget(detail);
    w.filterBar->setObjectName(QStringLiteral("filterBar"));
    auto* filterColumn = new QVBoxLayout(w.filterBar);
    filterColumn->setContentsMargins(18, 0, 18, 8);
    filterColumn->setSpacing(0);
    // Created under `detail` and moved into infoRow further down. The menu is parented to the
    // button, so it is destroyed with the button.
    w.filterButton = new CleanupFilterButton(detail);
    w.filterMenu = new QMenu(w.filterButton);
    w.filterMenu->setObjectName(QStringLiteral("filterMenu"));
    styleMenu(w.filterMenu);
    // The menu is rebuilt on every click, so its checkmark and texts follow the current filter and
    // snapshot. It opens 4 pixels below the button's bottom-left corner.
    connect(w.filterButton, &QAbstractButton::clicked, this, [this] {
        refreshFilterMenu();
        widgets_->filterMenu->popup(widgets_->filterButton->mapToGlobal(QPoint(0, widgets_->filterButton->height() + 4)));
    });
    w.filterSummary = makeLabel(QString(), Fonts::system(10.5, Fonts::medium, 0, Fonts::Design::monospacedDigits),
                                CorvaneTheme::muted(), detail);
    w.filterSummary->setObjectName(QStringLiteral("filterSummary"));
    // The notice of rows selected outside the filter. It is the only content of filterBar, which
    // is shown only in the routine area when there is a notice.
    w.filterNotice = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::amber(), w.filterBar, true);
    w.filterNotice->setObjectName(QStringLiteral("filterNotice"));
    filterColumn->addWidget(w.filterNotice);

    // Notice of the applications area.
    w.applicationsNoticeBox = new QWidget(detail);
    auto* noticeLayout = new QVBoxLayout(w.applicationsNoticeBox);
    noticeLayout->setContentsMargins(18, 8, 18, 8);
    w.applicationsNotice = makeLabel(QString(), Fonts::system(10, Fonts::semibold), CorvaneTheme::amber(),
                                     w.applicationsNoticeBox, true);
    w.applicationsNotice->setObjectName(QStringLiteral("applicationsNotice"));
    noticeLayout->addWidget(w.applicationsNotice);
    column->addWidget(w.applicationsNoticeBox);

    // Measurement row, with the routine filter in front and its summary at the end.
    w.infoRow = new QWidget(detail);
    w.infoRow->setObjectName(QStringLiteral("infoRow"));
    auto* infoLayout = new QHBoxLayout(w.infoRow);
    infoLayout->setContentsMargins(18, 8, 18, 8);
    infoLayout->setSpacing(8);
    // Reparenting moves the button and its child menu into the measurement row, beside the
    // allocated-space readout.
    w.filterButton->setParent(w.infoRow);
    infoLayout->addWidget(w.filterButton);
    infoLayout->addSpacing(6);
    // Hidden in the routine area, where filterSummary states the allocated space instead.
    w.allocatedLabel = makeLabel(qs(CleanupPresenter::readoutLabel()), Fonts::system(11, Fonts::medium),
                                 CorvaneTheme::muted(), w.infoRow);
    infoLayout->addWidget(w.allocatedLabel);
    // The tooltip holds the hard-link note. It is copied into the accessible name because the
    // symbol has no text of its own. The same note is shown in full in developerNoteBox, for the
    // developer area only.
    auto* info = new SymbolView(QStringLiteral("info.circle"), 11, CorvaneTheme::muted(), w.infoRow);
    setPlainToolTip(info, qs(L10n::tr(CleanupPresenter::hardLinkNote)));
    info->setAccessibleName(info->toolTip());
    infoLayout->addWidget(info, 0, Qt::AlignVCenter);
    infoLayout->addStretch(1);
    // Shown only outside the applications area, and only when visibleIndex_ reports an incomplete
    // measurement.
    w.partialLabel = symbolLabel(qs(L10n::tr("Misura parziale")), QStringLiteral("exclamationmark.circle"),
                                 Fonts::system(11, Fonts::medium), CorvaneTheme::amber(), w.infoRow);
    w.partialLabel->setObjectName(QStringLiteral("partialLabel"));
    infoLayout->addWidget(w.partialLabel);
    w.filterSummary->setParent(w.infoRow);
    infoLayout->addSpacing(6);
    infoLayout->addWidget(w.filterSummary);
    column->addWidget(w.infoRow);
    // Added after infoRow, so the outside-filter notice sits below the filter button and the
    // measurement.
    column->addWidget(w.filterBar);
    w.developerNoteBox = new QWidget(detail);
    auto* developerLayout = new QVBoxLayout(w.developerNoteBox);
    developerLayout->setContentsMargins(18, 0, 18, 10);
    developerLayout->addWidget(makeLabel(qs(L10n::tr(CleanupPresenter::hardLinkNote)), Fonts::system(11),
                                         CorvaneTheme::muted(), w.developerNoteBox, true));
    column->addWidget(w.developerNoteBox);

    // Content.
    w.content = new QStackedWidget(detail);
    w.emptyPage = new QWidget(w.content);
    w.emptyPage->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(w.emptyPage);
    empty->setSpacing(13);
    empty->addStretch(1);
    w.emptyTile = new CleanupEmptyTile(w.emptyPage);
    empty->addWidget(w.emptyTile, 0, Qt::AlignHCenter);
    w.emptyTitle = makeLabel(QString(), Fonts::system(18, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(),
                             w.emptyPage);
    w.emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    w.emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(w.emptyTitle, 0, Qt::AlignHCenter);
    w.emptyDetail = makeLabel(QString(), Fonts::system(11.5), CorvaneTheme::muted(), w.emptyPage, true);
    w.emptyDetail->setObjectName(QStringLiteral("emptyDetail"));
    w.emptyDetail->setAlignment(Qt::AlignCenter);
    w.emptyDetail->setMaximumWidth(390);
    // Centred by stretches, not by an alignment flag, so that the wrapped text gets its height.
    auto* detailRow = new QHBoxLayout;
    detailRow->addStretch(1);
    detailRow->addWidget(w.emptyDetail, 100);
    detailRow->addStretch(1);
    empty->addLayout(detailRow);
    w.emptyButton = new PlainButton(QString(), QString(), Fonts::system(11.5, Fonts::semibold), CorvaneTheme::amber(),
                                    w.emptyPage);
    w.emptyButton->setObjectName(QStringLiteral("emptyStateButton"));
    // The button's action is worked out again from the current area and filter at click time, so
    // it always matches what refreshDetail last showed. For Button::none nothing runs, and the
    // button is hidden anyway.
    connect(w.emptyButton, &QAbstractButton::clicked, this, [this] {
        const auto button = CleanupPresenter::emptyState(state_.selectedArea, state_.routineFilter).button;
        if (button == CleanupEmptyState::Button::chooseInstallerFolder) chooseInstallerFolder();
        if (button == CleanupEmptyState::Button::openApplications) openApplications();
    });
    empty->addWidget(w.emptyButton, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    w.content->addWidget(w.emptyPage);

    // Each list view gets the screen as its CleanupListContext (a private base), through which it
    // reads the model's selected ids and the helper state while painting.
    w.flatList = new CleanupListView(*this, w.content);
    w.flatList->setObjectName(QStringLiteral("flatList"));
    w.content->addWidget(w.flatList);
    w.reportList = new CleanupListView(*this, w.content);
    w.reportList->setObjectName(QStringLiteral("reportList"));
    w.content->addWidget(w.reportList);
    // The cache list sits under a fixed caption on its own page, so it is the one list not placed
    // on the stack directly.
    w.cachePage = new QWidget(w.content);
    auto* cacheColumn = new QVBoxLayout(w.cachePage);
    cacheColumn->setContentsMargins(0, 0, 0, 0);
    cacheColumn->setSpacing(0);
    auto* cacheCaption = makeLabel(qs(CleanupPresenter::userCacheCaption()), Fonts::system(11), CorvaneTheme::muted(),
                                   w.cachePage, true);
    cacheCaption->setContentsMargins(18, 0, 18, 10);
    cacheColumn->addWidget(cacheCaption);
    w.cacheList = new CleanupListView(*this, w.cachePage);
    w.cacheList->setObjectName(QStringLiteral("cacheList"));
    cacheColumn->addWidget(w.cacheList, 1);
    w.content->addWidget(w.cachePage);
    column->addWidget(w.content, 1);

    // The activating list is passed along so the row index is looked up in that list's own
    // entries; the three lists hold different entries.
    for (CleanupListView* list : {w.flatList, w.reportList, w.cacheList}) {
        connect(list, &CleanupListView::entryActivated, this,
                [this, list](int row, CleanupHit hit) { onEntryActivated(list, row, hit); });
    }

    // The detail takes all remaining width and height of the area panel.
    w.panelRow->addWidget(detail, 1);
}

// Clears the menu and refills it from the presenter for the current filter, the snapshot and
// whether a report exists. Actions are not checkable: the current filter is marked with a
// checkmark icon instead. Each action captures its filter by value, so a later rebuild does not
// change what an earlier action selects.
void CleanupView::refreshFilterMenu() {
    Widgets& w = *widgets_;
    w.filterMenu->clear();
    const auto entries =
        CleanupPresenter::filterMenu(state_.routineFilter, *snapshot_, model_.cleanupReport().has_value());
    for (const auto& entry : entries) {
        QAction* action = w.filterMenu->addAction(actionText(qs(entry.text)));
        // toString gives a string_view, whose data need not end in a null, so the size is passed
        // explicitly.
        action->setObjectName(QString::fromLatin1(toString(entry.filter).data(),
                                                  static_cast<int>(toString(entry.filter).size())));
        action->setCheckable(false);
        if (entry.checked) action->setIcon(Symbols::icon(QStringLiteral("checkmark"), CorvaneTheme::mint()));
        const RoutineCleanupFilter filter = entry.filter;
        connect(action, &QAction::triggered, this, [this, filter] { selectRoutineFilter(filter); });
    }
}

// Brings the header, the notices, the measurement row and the shown page in line with state_,
// snapshot_ and visibleIndex_. List entries are rebuilt only when listDirty_ is set; otherwise
// only the selection marks are repainted. content_ is set here before rebuildEntries, which
// switches on it.
void CleanupView::refreshDetail() {
    Widgets& w = *widgets_;
    const CleanupArea area = state_.selectedArea;
    const QColor accent = accentOf(area);
    const bool hasReport = model_.cleanupReport().has_value();
    const CleanupRowList& visible = CleanupPresenter::visibleCollection(*snapshot_, state_).items;

    w.detailSymbol->setSymbol(QString::fromLatin1(CleanupPresenter::area(area).symbol));
    w.detailSymbol->setColor(accent);
    w.detailTitle->setText(qs(CleanupPresenter::areaTitle(area)));
    w.detailDetail->setText(qs(CleanupPresenter::areaDetail(area)));
    const auto summary = CleanupPresenter::headerSummary(area, *snapshot_, hasReport);
    w.headerSummary->setVisible(summary.has_value());
    if (summary) w.headerSummary->setText(qs(*summary));
    // Select-all appears only when the area has removable items. allAreaItemsSelected reads the
    // cached allSelected_ until the selection or the list changes.
    const bool showsSelectAll = !visibleIndex_.areaRemovableItems().empty();
    w.selectAllButton->setVisible(showsSelectAll);
    if (showsSelectAll) {
        const bool all = allAreaItemsSelected();
        w.selectAllButton->setLabel(qs(CleanupPresenter::selectAllTitle(area, state_.routineFilter, all)));
        w.selectAllButton->setColor(accent);
    }

    const bool routine = area == CleanupArea::routine;
    const bool applications = area == CleanupArea::applications;
    // The count of selected rows outside the current filter is computed only in the routine and
    // applications areas and is 0 everywhere else. The one notice text then goes to filterBar in
    // routine and to applicationsNoticeBox in applications.
    const int outside = routine || applications ? visibleIndex_.selectedOutsideFilter(model_.selectedCleanupRows()) : 0;
    const auto notice = CleanupPresenter::outsideFilterNotice(outside);
    w.filterBar->setVisible(routine && notice.has_value());
    w.filterButton->setVisible(routine);
    w.filterSummary->setVisible(routine);
    // In routine the filter's summary states the allocated space; the row has room for one.
    w.allocatedLabel->setVisible(!routine);
    if (routine) {
        w.filterButton->setText(qs(CleanupPresenter::filterTitle(state_.routineFilter)));
        // The title's width can change with the filter, so the layout is asked to re-measure the
        // button and the button is repainted.
        w.filterButton->updateGeometry();
        w.filterButton->update();
        w.filterSummary->setText(qs(CleanupPresenter::filterSummary(state_.routineFilter, *snapshot_, hasReport)));
        if (notice) w.filterNotice->setText(qs(*notice));
    }
    w.applicationsNoticeBox->setVisible(applications && notice.has_value());
    if (applications && notice) w.applicationsNotice->setText(qs(*notice));
    // Hiding infoRow in the applications area hides the filter button, the readout and the
    // partial-measurement label together.
    w.infoRow->setVisible(!applications);
    w.partialLabel->setVisible(!applications && visibleIndex_.hasIncompleteMeasurement());
    w.developerNoteBox->setVisible(area == CleanupArea::developer);

    // Must come before the rebuild below, because rebuildEntries decides which list to fill from
    // content_.
    content_ = CleanupPresenter::content(state_, visible);
    switch (content_) {
        case CleanupContent::emptyState: {
            showPage(w.content, w.emptyPage);
            const CleanupEmptyState empty = CleanupPresenter::emptyState(area, state_.routineFilter);
            w.emptyTile->setArea(area);
            w.emptyTitle->setText(qs(empty.title));
            w.emptyDetail->setText(qs(empty.detail));
            // The label and colour are set even when the button is hidden, so they are already
            // current if a later state shows it.
            w.emptyButton->setVisible(empty.button != CleanupEmptyState::Button::none);
            w.emptyButton->setLabel(qs(empty.buttonTitle));
            w.emptyButton->setColor(accent);
            break;
        }
        case CleanupContent::flatList: showPage(w.content, w.flatList); break;
        case CleanupContent::userCacheReport: showPage(w.content, w.cachePage); break;
        case CleanupContent::applicationEstimateReport:
        case CleanupContent::languageFileReport:
        case CleanupContent::systemLogReport: showPage(w.content, w.reportList); break;
    }
    // The flag is cleared only after a rebuild, so a change that marks the list dirty while
    // another page is shown still rebuilds on the next refresh.
    if (listDirty_) {
        rebuildEntries();
        listDirty_ = false;
    }
    // Selection marks are read while painting.
    w.flatList->viewport()->update();
    w.reportList->viewport()->update();
    w.cacheList->viewport()->update();
}

// Fills all three lists on every call. Lists the current content does not use get empty vectors,
// so no entry from an earlier area or snapshot is left pointing at items. Colours are RGBColor
// values, not QColor, and most rows in the reports use mint instead of the area accent.
void CleanupView::rebuildEntries() {
    Widgets& w = *widgets_;
    const CleanupArea area = state_.selectedArea;
    const RGBColor accent = CleanupPresenter::area(area).accent;
    const RGBColor mint = corvane::CorvaneTheme::mint;
    const CleanupRowList& visible = CleanupPresenter::visibleCollection(*snapshot_, state_).items;
    std::vector<CleanupListEntry> flat;
    std::vector<CleanupListEntry> report;
    std::vector<CleanupListEntry> caches;

    switch (content_) {
        case CleanupContent::emptyState: break;
        case CleanupContent::flatList: {
            // Only the first `shown` rows of the visible collection are built: with the limit at
            // 250 and 600 items, at most 250 rows and then the show-more entry. That entry is why
            // one extra slot is reserved.
            const std::size_t shown = CleanupPresenter::visibleRowCount(state_.visibleRowLimit, visible.size());
            flat.reserve(shown + 1);
            for (std::size_t index = 0; index < shown; ++index) {
                flat.push_back(rowEntry(visible[index], accent, true, true, CleanupRowToggle::flat));
            }
            addShowMore(flat, state_.visibleRowLimit, visible.size(), accent);
            break;
        }
        case CleanupContent::systemLogReport: {
            // Removable logs are all listed without a limit. Only the read-only ones, once
            // revealed, are cut at visibleRowLimit.
            const CleanupRowList& removable = snapshot_->removableSystemLogs.items;
            const CleanupRowList& readOnly = snapshot_->readOnlySystemLogs.items;
            report.push_back(captionEntry(CleanupListKind::logCount, CleanupPresenter::systemLogCount(removable.size()), 10, 0));
            report.push_back(captionEntry(CleanupListKind::caption, CleanupPresenter::systemLogExplanation(), 8, 8));
            // Whether the hint appears depends on the removable count and on whether the model
            // holds privileged log records.
            if (const auto hint = CleanupPresenter::systemLogHint(removable.size(), !model_.privilegedLogRecords().empty())) {
                report.push_back(captionEntry(CleanupListKind::caption, *hint, 12, 12));
            }
            for (const CleanupItem& item : removable) {
                // Removable logs use the cache toggle, so a click goes through toggleCacheItem;
                // the category is hidden, the application name is shown.
                report.push_back(rowEntry(item, mint, false, true, CleanupRowToggle::cache));
            }
            if (const auto toggle = CleanupPresenter::readOnlyLogsToggle(readOnly.size(), state_.showsReadOnlyLogs)) {
                CleanupListEntry entry;
                entry.kind = CleanupListKind::readOnlyToggle;
                entry.text = toggle->label;
                entry.hint = toggle->accessibleValue;
                report.push_back(std::move(entry));
                if (state_.showsReadOnlyLogs) {
                    const std::size_t shown = CleanupPresenter::visibleRowCount(state_.visibleRowLimit, readOnly.size());
                    for (std::size_t index = 0; index < shown; ++index) {
                        // Read-only rows get no toggle and are marked never selected, so a row
                        // click on them does nothing and they never show as selected.
                        auto row = rowEntry(readOnly[index], mint, true, true, CleanupRowToggle::none);
                        row.neverSelected = true;
                        report.push_back(std::move(row));
                    }
                    // Read-only logs beyond the limit stay reachable: the list grows like the others.
                    addShowMore(report, state_.visibleRowLimit, readOnly.size(), mint);
                }
            }
            break;
        }
        // Here the limit counts groups, not rows: 300 groups with a limit of 250 build 250 groups,
        // each with all its items if expanded, and the show-more entry counts groups too. A group
        // with an application path gets a header, and its items indented 42 when its id is in
        // expandedCacheAppIDs.
        case CleanupContent::userCacheReport: {
            const auto& groups = snapshot_->cacheGroups;
            const std::size_t shown = CleanupPresenter::visibleRowCount(state_.visibleRowLimit, groups.size());
            for (std::size_t index = 0; index < shown; ++index) {
                const CleanupCacheGroup& group = groups[index];
                if (group.applicationPath) {
                    CleanupListEntry entry;
                    entry.kind = CleanupListKind::cacheGroup;
                    entry.cacheGroup = &group;
                    entry.accent = mint;
                    caches.push_back(std::move(entry));
                    if (state_.expandedCacheAppIDs.contains(group.id)) {
                        for (const CleanupItem& item : group.items) {
                            caches.push_back(rowEntry(item, mint, false, false, CleanupRowToggle::cache, 42));
                        }
                    }
                } else if (!group.items.empty()) {
                    caches.push_back(rowEntry(group.items.front(), mint, true, true, CleanupRowToggle::cache));
                }
            }
            addShowMore(caches, state_.visibleRowLimit, groups.size(), mint);
            break;
        }
        // Three levels with no row limit: language groups, then the applications of expanded
        // groups, then the resources of expanded applications. Resource entries set no toggle;
        // onEntryActivated handles them by kind.
        case CleanupContent::languageFileReport: {
            report.push_back(captionEntry(CleanupListKind::caption, CleanupPresenter::languageCaption(), 0, 12));
            for (const CleanupLanguageGroup& group : snapshot_->languageGroups) {
                CleanupListEntry entry;
                entry.kind = CleanupListKind::languageGroup;
                entry.languageGroup = &group;
                entry.accent = mint;
                report.push_back(std::move(entry));
                if (!state_.expandedLanguageIDs.contains(group.id)) continue;
                for (const CleanupLanguageApplicationGroup& application : group.applications) {
                    CleanupListEntry app;
                    app.kind = CleanupListKind::languageApplication;
                    app.languageApplication = &application;
                    app.accent = mint;
                    report.push_back(std::move(app));
                    if (!state_.expandedLanguageAppIDs.contains(application.id)) continue;
                    for (const CleanupItem& item : application.items) {
                        CleanupListEntry resource;
                        resource.kind = CleanupListKind::languageResource;
                        resource.item = &item;
                        resource.accent = mint;
                        report.push_back(std::move(resource));
                    }
                }
            }
            break;
        }
        // The header's text depends on whether the current privileged helper is present. Every
        // item of the area follows in violet, with no row limit and no show-more entry.
        case CleanupContent::applicationEstimateReport: {
            CleanupListEntry header;
            header.kind = CleanupListKind::estimateHeader;
            header.text = CleanupPresenter::estimateHeader(model_.hasCurrentPrivilegedHelper()).text;
            report.push_back(std::move(header));
            for (const CleanupItem& item : snapshot_->area(area).items) {
                CleanupListEntry entry;
                entry.kind = CleanupListKind::estimateRow;
                entry.item = &item;
                entry.accent = corvane::CorvaneTheme::violet;
                report.push_back(std::move(entry));
            }
            break;
        }
    }
    // Each list takes over its new vector. Entries built before this point are replaced as a
    // whole, never merged.
    w.flatList->listModel()->updateEntries(std::move(flat));
    w.reportList->listModel()->updateEntries(std::move(report));
    w.cacheList->listModel()->updateEntries(std::move(caches));
}

// Returns the first show-more entry found, searching the flat list, then the report list, then the
// cache list.
std::optional<CleanupShowMore> CleanupView::shownShowMore() const {
    for (CleanupListView* list : {widgets_->flatList, widgets_->reportList, widgets_->cacheList}) {
        // The cache list is searched even when hidden inside its page. Its entries are empty
        // unless the cache report was the content at the last rebuild.
        if (!list->isVisibleTo(this) && list != widgets_->cacheList) continue;
        for (const auto& entry : list->listModel()->entries()) {
            if (entry.kind == CleanupListKind::showMore) return CleanupShowMore{entry.text, entry.hint, entry.nextLimit};
        }
    }
    return std::nullopt;
}

// Dispatches on the entry's kind and the part of the row that was hit; any other combination is
// ignored. The selection is read once, before any change, so an all-selected test sees the state
// the user clicked on.
void CleanupView::onEntryActivated(CleanupListView* list, int row, CleanupHit hit) {
    const CleanupListEntry& entry = list->listModel()->entry(row);
    const auto& selection = model_.selectedCleanupIDs();
    const auto details = [this](const CleanupDetailsRequest& request) { showDetails(request); };
    switch (entry.kind) {
        case CleanupListKind::cleanupRow:
            // Only the `.details` part of the presented row is used, to open the removal-details
            // sheet.
            if (hit == CleanupHit::details) {
                details(CleanupPresenter::row(*entry.item, false, entry.accent, entry.showsCategory,
                                              entry.showsApplicationName)
                            .details);
            } else if (hit == CleanupHit::row && entry.item->isRemovable) {
                if (entry.toggle == CleanupRowToggle::flat) toggleItem(entry.item->id());
                if (entry.toggle == CleanupRowToggle::cache) toggleCacheItem(*entry.item);
            }
            return;
        case CleanupListKind::showMore:
            if (hit == CleanupHit::showMore) showMoreRows();
            return;
        case CleanupListKind::readOnlyToggle:
            if (hit == CleanupHit::readOnlyToggle) toggleReadOnlyLogs();
            return;
        case CleanupListKind::cacheGroup: {
            const CleanupCacheGroup& group = *entry.cacheGroup;
            const bool expanded = state_.expandedCacheAppIDs.contains(group.id);
            if (hit == CleanupHit::details) {
                details(CleanupPresenter::cacheGroupRow(group, selection, expanded).details);
            } else if (hit == CleanupHit::selection && !group.removableIDs.empty()) {
                const bool all = CleanupPresenter::allSelected(group.removableIDs, selection);
                assignSelection({group.removableIDs.begin(), group.removableIDs.end()}, !all);
            } else if (hit == CleanupHit::expansion) {
                // Only the screen's expansion state changes. The list is marked dirty and drawn at
                // once, so the children appear or disappear without waiting for the event loop.
                if (expanded) {
                    state_.expandedCacheAppIDs.erase(group.id);
                } else {
                    state_.expandedCacheAppIDs.insert(group.id);
                }
                listDirty_ = true;
                refreshNow();
            }
            return;
        }
        case CleanupListKind::languageGroup: {
            const CleanupLanguageGroup& group = *entry.languageGroup;
            if (hit == CleanupHit::selection && !group.removableIDs.empty()) {
                const bool shown = CleanupPresenter::allSelected(group.removableIDs, selection);
                assignSelection({group.removableIDs.begin(), group.removableIDs.end()}, !shown);
            } else if (hit == CleanupHit::expansion) {
                // erase returns 0 when the id was absent; in that case it is inserted, so this one
                // line toggles the expansion.
                if (!state_.expandedLanguageIDs.erase(group.id)) state_.expandedLanguageIDs.insert(group.id);
                listDirty_ = true;
                refreshNow();
            }
            return;
        }
        case CleanupListKind::languageApplication: {
            const CleanupLanguageApplicationGroup& application = *entry.languageApplication;
            if (hit == CleanupHit::details) {
                details(CleanupPresenter::languageApplicationRow(application, selection, false).details);
            } else if (hit == CleanupHit::selection && !application.removableItems.empty()) {
                // The application holds items rather than ids, so the ids are gathered as views
                // into those items. They stay valid for the call because the snapshot keeps the
                // items alive.
                std::vector<std::string_view> ids;
                for (const CleanupItem& item : application.removableItems) ids.push_back(item.id());
                const bool shown = CleanupPresenter::allSelected(ids, selection);
                assignSelection(ids, !shown);
            } else if (hit == CleanupHit::expansion) {
                if (!state_.expandedLanguageAppIDs.erase(application.id)) {
                    state_.expandedLanguageAppIDs.insert(application.id);
                }
                listDirty_ = true;
                refreshNow();
            }
            return;
        }
        case CleanupListKind::languageResource:
            if (hit == CleanupHit::details) {
                details(CleanupPresenter::languageResourceRow(*entry.item, false).details);
            } else if (hit == CleanupHit::row && entry.item->isRemovable) {
                toggleItem(entry.item->id());
            }
            return;
        case CleanupListKind::estimateRow:
            if (hit == CleanupHit::details) {
                details(CleanupPresenter::estimateRow(*entry.item, false, model_.hasCurrentPrivilegedHelper()).details);
            } else if (hit == CleanupHit::selection && entry.item->isRemovable && model_.hasCurrentPrivilegedHelper()) {
                toggleItem(entry.item->id());
            }
            return;
        // Text-only entries do nothing when clicked.
        case CleanupListKind::caption:
        case CleanupListKind::logCount:
        case CleanupListKind::estimateHeader: return;
    }
}

}  // namespace corvane::ui
