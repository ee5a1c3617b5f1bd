// The files screen: construction, the refresh cycle, the title bar, the three phases (landing,
// progress, results), the large-file and download pages, the review boards or their empty
// states, the three confirmations and the actions of the controls.
#include "Corvane/UI/Clutter/ClutterView.h"

#include <chrono>

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/UI/Clutter/ClutterLanding.h"
#include "Corvane/UI/Clutter/ClutterLists.h"
#include "Corvane/UI/Clutter/ClutterWidgets.h"
#include "Corvane/UI/Clutter/DuplicateReviewBoard.h"
#include "Corvane/UI/Clutter/SimilarImageReviewBoard.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/Shell/FolderPicker.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

namespace {

using FileReviewFilters::AccessAge;
using FileReviewFilters::FileType;
using FileReviewFilters::Size;

// Converts the presenter's std::string texts into the QString the widgets take, reading the bytes
// as UTF-8 as QString::fromStdString does.
QString clutterText(const std::string& text) { return QString::fromStdString(text); }

// Shows `page` of a stack; the hidden pages stop counting in the stack's size.
void showClutterPage(QStackedWidget* stack, QWidget* page) {
    // Every page of the stack is visited, not only the newly shown one. A page shown before gets
    // its Ignored policy back, and only `page` keeps Preferred. A QStackedWidget otherwise sizes
    // to its largest child, so a tall results page would stretch the landing.
    for (int index = 0; index < stack->count(); ++index) {
        QWidget* candidate = stack->widget(index);
        const auto policy = candidate == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        candidate->setSizePolicy(policy, policy);
    }
    // The switch is made only when a different page is asked for, so the many refreshes that show
    // the same page leave the stack as it is.
    if (stack->currentWidget() != page) stack->setCurrentWidget(page);
    // The policies changed, so the stack's parent layout is asked to read the stack's size hint
    // again; that hint now follows the shown page.
    stack->updateGeometry();
}

// Builds one label per enum case, in the array's order. A picker's option index is therefore the
// position of its case in `cases`. The chosen-index lambdas depend on this when they map an index
// back through the same array with .at().
template <class Enum, std::size_t N, class Label>
std::vector<QString> clutterOptionLabels(const std::array<Enum, N>& cases, Label label) {
    std::vector<QString> labels;
    for (const Enum value : cases) labels.push_back(clutterText(label(value)));
    return labels;
}

}  // namespace

// An empty results page: the card that says why it is empty and, while its search never ran,
// the button that starts it.
class ClutterEmptyPage : public QWidget {
public:
    // The constructor is given the page the presenter builds for a search that never ran. The card
    // and the button start from that page's text, and shown_ stays empty until show() is first
    // called.
    ClutterEmptyPage(ClutterMode mode, const ClutterPresenter::EmptyPage& first, QWidget* parent)
        : QWidget(parent), mode_(mode) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 24);
        column->setSpacing(0);
        card_ = new EmptyModule(AppSection::clutter, clutterText(first.card.symbol), clutterText(first.card.title),
                                clutterText(first.card.detail), CorvaneTheme::coral(), this);
        // Without a searchTitle the button takes the card's title as its text. Whether the button
        // is visible is decided only by show().
        search_ = new PrimaryButton(clutterText(first.searchTitle.value_or(first.card.title)), QStringLiteral("magnifyingglass"),
                                    this);
        search_->setObjectName(QStringLiteral("emptyPageSearch"));
        column->addWidget(card_, 1);
        column->addWidget(search_, 0, Qt::AlignHCenter);
    }
    ClutterMode mode() const { return mode_; }
    void show(const ClutterPresenter::EmptyPage& page) {
        // When the presenter returns the same page as last time, the card is not set again. shown_
        // starts empty, so the first show() always draws.
        if (page == shown_) return;
        shown_ = page;
        card_->setContent(AppSection::clutter, clutterText(page.card.symbol), clutterText(page.card.title),
                          clutterText(page.card.detail), CorvaneTheme::coral());
        // The button appears only while the presenter gives it a title. Its text is updated only
        // then, so a hidden button keeps the last title it had.
        search_->setVisible(page.searchTitle.has_value());
        if (page.searchTitle) search_->setTitleKey(clutterText(*page.searchTitle));
    }
    EmptyModule* card() const { return card_; }
    PrimaryButton* search() const { return search_; }

private:
    ClutterMode mode_;
    EmptyModule* card_;
    PrimaryButton* search_;
    // This is the page last drawn, which show() compares against. It is empty until the first
    // show() call.
    std::optional<ClutterPresenter::EmptyPage> shown_;
};

// These are the screen's widgets, built by the build* methods. Each pointer stays null until its
// build step has run, so the order of those steps in the constructor matters: refreshEmptyPage and
// the refresh methods read several of them.
struct ClutterView::Widgets {
    // Title bar.
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QWidget* folderColumn = nullptr;
    QLabel* completed = nullptr;
    ClutterFolderLabel* titleFolder = nullptr;

    QStackedWidget* phases = nullptr;
    ClutterLanding* landing = nullptr;
    QWidget* progressPage = nullptr;
    QLabel* progressTitle = nullptr;
    QWidget* resultsPage = nullptr;

    // Results frame, notice, summary.
    ClutterModeSelector* selector = nullptr;
    ClutterFolderLabel* resultsFolder = nullptr;
    PlainButton* changeFolder = nullptr;
    ClutterResultsChrome* chrome = nullptr;
    QLabel* partialNotice = nullptr;
    // The pictures the similar-image search left out, behind a disclosure.
    PlainButton* skippedToggle = nullptr;
    QListView* skippedList = nullptr;
    QStringListModel* skippedRows = nullptr;
    // This is a copy of the skipped-picture list last written into skippedRows. refreshResults
    // compares it with the model's list and rebuilds the rows only when the two differ.
    std::vector<PersonalScanPlanner::Failure> shownSkipped;
    // There is one tile per figure of ClutterPresenter::summary. refreshResults writes figures_[i]
    // into metrics[i], so the summary may return at most four figures.
    std::array<ClutterMetricTile*, 4> metrics{};
    // Its pages are added as large files, duplicates, similar images and downloads. The refresh
    // methods pick them by pointer, never by index.
    QStackedWidget* content = nullptr;

    // Large files.
    QWidget* largeFilesPage = nullptr;
    ClutterPicker* typePicker = nullptr;
    ClutterPicker* sizePicker = nullptr;
    ClutterPicker* agePicker = nullptr;
    ClutterPicker* scopePicker = nullptr;
    QLabel* excluded = nullptr;
    QLabel* countLine = nullptr;
    // This stack holds the large-file list at index 0 and the noMatches text at index 1.
    QStackedWidget* largeFileStack = nullptr;
    LargeFileListView* largeFileList = nullptr;
    QLabel* noMatches = nullptr;

    // Downloads.
    QStackedWidget* downloadsPage = nullptr;
    DownloadListView* downloadList = nullptr;
    ClutterEmptyPage* downloadsEmpty = nullptr;

    // Duplicates and similar images: the empty state, or the board.
    QStackedWidget* duplicatesPage = nullptr;
    ClutterEmptyPage* duplicatesEmpty = nullptr;
    DuplicateReviewBoard* duplicatesBoard = nullptr;
    QStackedWidget* similarPage = nullptr;
    ClutterEmptyPage* similarEmpty = nullptr;
    SimilarImageReviewBoard* similarBoard = nullptr;
};

// This is the factory named for AppSection::clutter. It builds a view with the default
// Environment.
QWidget* ClutterView::create(AppModel& model, QWidget* parent) { return new ClutterView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::clutter, &ClutterView::create)

ClutterView::ClutterView(AppModel& model, QWidget* parent) : ClutterView(model, Environment{}, parent) {}

// Environment lets a caller replace the clock, the folder picker and the reveal action. Each empty
// member falls back to the system clock, ui::chooseFolder and revealInFileManager.
ClutterView::ClutterView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("clutterView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 30, 34, 26);
    column->setSpacing(18);
    // The title bar must be built after the column is installed on this widget, because
    // buildTitleBar adds its bar through layout().
    buildTitleBar();
    // phases must exist before the three build steps, which parent their pages to it and add them
    // in the order landing, progress, results.
    widgets_->phases = new QStackedWidget(this);
    buildLanding();
    buildProgress();
    buildResults();
    column->addWidget(widgets_->phases, 1);

    // The lists follow their model lists in the same turn (the large-file list points into the
    // model's files); everything else is drawn once per turn.
    connect(&model_, &AppModel::largeFilesChanged, this, [this] { reloadLargeFiles(true); });
    // A new scan root is treated like new files: passing true drops every cached filter index
    // before the current scope's index is rebuilt.
    connect(&model_, &AppModel::clutterScanRootChanged, this, [this] { reloadLargeFiles(true); });
    // A scope change keeps the cached indexes. Passing false only selects the index kept for the
    // new scope, and builds it only when it no longer fits.
    connect(&model_, &AppModel::largeFileReviewScopeChanged, this, [this] { reloadLargeFiles(false); });
    connect(&model_, &AppModel::clutterDownloadsChanged, this, &ClutterView::reloadDownloads);
    connect(&model_, &AppModel::changed, this, &ClutterView::scheduleRefresh);
    // The first loads run before the first draw, so refreshNow already finds rows, byte totals and
    // downloads. They need largeFileList and downloadList, which buildResults made above.
    reloadLargeFiles(true);
    reloadDownloads();
    refreshNow();
}

ClutterView::~ClutterView() = default;

// ---- Refresh cycle ----

void ClutterView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

// The large-file age filter and the count of recent similar images read the time here. With a
// clock injected, both follow that clock instead of the system clock.
Date ClutterView::now() const { return environment_.now ? environment_.now() : std::chrono::system_clock::now(); }

// Redraws from the model: the phase comes from isWorking and didScanClutter, then the title bar is
// updated. Only the page of that phase is filled and shown.
void ClutterView::refreshNow() {
    // refresh_ is told first that the drawing is being done. Actions call this method directly,
    // while model changes reach it through scheduleRefresh.
    refresh_.done();
    Widgets& w = *widgets_;
    phase_ = ClutterPresenter::phase(model_.isWorking(), model_.didScanClutter());
    refreshTitleBar();
    switch (phase_) {
        case ClutterPhase::landing:
            // The landing shows the same mode as the results selector, because both read
            // state_.mode.
            w.landing->setMode(state_.mode);
            {
                // A run that failed or was stopped before any list brings the landing back: it
                // says so, never as if no search had been made.
                const AppModel::ClutterSearches none{};
                w.landing->setLastSearchNote(ClutterPresenter::landingNote(model_.failedClutterSearches() != none,
                                                                           model_.stoppedClutterSearches() != none,
                                                                           model_.clutterSearchFailure()));
            }
            // The landing gets only the folder's name. When folderName gives nothing for the
            // current root, the landing gets no selected folder.
            w.landing->setSelectedFolder(ClutterPresenter::folderName(model_.clutterScanRoot())
                                             ? std::optional(ClutterPresenter::folderName(model_.clutterScanRoot())->name)
                                             : std::nullopt);
            showClutterPage(w.phases, w.landing);
            break;
        case ClutterPhase::progress:
            // The progress title follows the mode in force, so the text names the search the
            // chosen mode starts.
            w.progressTitle->setText(clutterText(ClutterPresenter::progressTitle(state_.mode)));
            showClutterPage(w.phases, w.progressPage);
            break;
        case ClutterPhase::results:
            // The results are filled before their page is shown, so the page never appears with
            // the previous turn's figures.
            refreshResults();
            showClutterPage(w.phases, w.resultsPage);
            break;
    }
}

// One filter index is kept per review scope in filterIndexes_, indexed by the scope's enum value.
// newFiles clears them all, since indexes built over the old files no longer match.
void ClutterView::reloadLargeFiles(bool newFiles) {
    const std::vector<LargeFileItem>& reviewable = model_.reviewableLargeFiles();
    if (newFiles) filterIndexes_ = {};
    filterIndex_ = &filterIndexes_[static_cast<std::size_t>(model_.largeFileReviewScope())];
    // covers() is the index's own test against the current reviewable list. A cleared index, or
    // one built for another list, is replaced by one built from `reviewable`.
    if (!filterIndex_->covers(reviewable)) *filterIndex_ = LargeFileFilterIndex(reviewable);
    // The total of every reviewable file's size. The summary receives it as
    // reviewableLargeFileBytes, next to the filtered total.
    reviewableBytes_ = saturatingSum(reviewable, [](const LargeFileItem& file) { return file.size; });
    // The rows are refiltered only after filterIndex_ points at an index that covers the current
    // list.
    refilterLargeFiles();
}

// Applies the current filters through the scope's index and gets row numbers into `reviewable`. It
// sums the sizes of those rows and hands the list model both the files and the rows. For example,
// rows {0, 3} with sizes 2 GB and 500 MB give filteredBytes_ 2.5 GB.
void ClutterView::refilterLargeFiles() {
    const std::vector<LargeFileItem>& reviewable = model_.reviewableLargeFiles();
    // The filter is evaluated at now(), so the same filters can select different rows at a later
    // call when they include a last-access age.
    std::vector<std::uint32_t> rows = filterIndex_->filter(state_.largeFileFilters, now());
    filteredBytes_ = saturatingSum(rows, [&reviewable](std::uint32_t row) { return reviewable[row].size; });
    widgets_->largeFileList->listModel()->setRows(reviewable, std::move(rows));
    // Counts and tiles are not drawn here. They wait for the scheduled refresh, so several reloads
    // in one turn draw once.
    scheduleRefresh();
}

void ClutterView::reloadDownloads() {
    // The download list takes the model's downloads as they are, with no filter step. Whether the
    // list or the empty page shows is settled in refreshResults.
    widgets_->downloadList->listModel()->setItems(model_.clutterDownloads());
    scheduleRefresh();
}

// Copies the file of each row the list now shows, in row order, so the result matches the screen
// under the current filters and scope.
std::vector<LargeFileItem> ClutterView::filteredLargeFiles() const {
    const LargeFileListModel* list = widgets_->largeFileList->listModel();
    std::vector<LargeFileItem> files;
    files.reserve(list->rows().size());
    for (int row = 0; row < list->rowCount(); ++row) files.push_back(list->file(row));
    return files;
}

// ---- Title bar ----

void ClutterView::buildTitleBar() {
    Widgets& w = *widgets_;
    // The bar holds two columns: title and subtitle on the left with stretch 1, and the state and
    // folder on the right.
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    w.title = makeLabel(clutterText(ClutterPresenter::title()), Fonts::system(28, Fonts::semibold, -0.65),
                        CorvaneTheme::text(), bar);
    w.title->setObjectName(QStringLiteral("titleLabel"));
    w.subtitle = makeLabel(clutterText(ClutterPresenter::subtitle()), Fonts::system(12.5, Fonts::medium),
                           CorvaneTheme::muted(), bar);
    w.subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    texts->addWidget(w.title);
    texts->addWidget(w.subtitle);
    row->addLayout(texts, 1);

    // The folder column as a whole is shown or hidden by refreshTitleBar, depending on whether the
    // presenter gives a folder.
    w.folderColumn = new QWidget(bar);
    w.folderColumn->setObjectName(QStringLiteral("titleFolderColumn"));
    auto* folder = new QVBoxLayout(w.folderColumn);
    folder->setContentsMargins(0, 0, 0, 0);
    folder->setSpacing(3);
    w.completed = makeLabel(QString(), Fonts::system(11, Fonts::semibold),
                            CorvaneTheme::text(0.82), w.folderColumn);
    w.completed->setObjectName(QStringLiteral("titleState"));
    w.completed->setAlignment(Qt::AlignRight);
    w.titleFolder = new ClutterFolderLabel(Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), QString(), QColor(),
                                           180, w.folderColumn);
    w.titleFolder->setObjectName(QStringLiteral("titleFolder"));
    w.titleFolder->setAlignment(Qt::AlignRight);
    folder->addWidget(w.completed, 0, Qt::AlignRight);
    folder->addWidget(w.titleFolder, 0, Qt::AlignRight);
    // The right column sits at the bottom of the bar, so its two lines line up with the subtitle
    // rather than the title.
    row->addWidget(w.folderColumn, 0, Qt::AlignBottom);
    // layout() is the column the constructor installed, so the bar becomes the first row above
    // phases.
    layout()->addWidget(bar);
}

// Whether the folder shows at all is decided by titleBarFolder from didScanClutter and the root.
// The state line is built from three flags: any search failed, any stopped, any partial.
void ClutterView::refreshTitleBar() {
    Widgets& w = *widgets_;
    const auto folder = ClutterPresenter::titleBarFolder(model_.didScanClutter(), model_.clutterScanRoot());
    w.folderColumn->setVisible(folder.has_value());
    if (folder) w.titleFolder->setText(clutterText(folder->name), clutterText(folder->path));
    // The run's state as the model recorded it, never a fixed "completed" beside a failed search.
    const AppModel::ClutterSearches none{};
    w.completed->setText(clutterText(ClutterPresenter::titleBarState(
        model_.failedClutterSearches() != none, model_.stoppedClutterSearches() != none,
        model_.partialClutterSearches() != none || model_.hasPartialClutterScan())));
}

// ---- Landing and progress ----

void ClutterView::buildLanding() {
    Widgets& w = *widgets_;
    // The landing's three requests lead to setMode, scanHome and chooseAndScan. Both scan paths go
    // through scan(), which uses the mode in force.
    w.landing = new ClutterLanding(w.phases);
    connect(w.landing, &ClutterLanding::modeChosen, this, &ClutterView::setMode);
    connect(w.landing, &ClutterLanding::scanHomeRequested, this, &ClutterView::scanHome);
    connect(w.landing, &ClutterLanding::chooseFolderRequested, this, &ClutterView::chooseAndScan);
    w.phases->addWidget(w.landing);
}

void ClutterView::buildProgress() {
    Widgets& w = *widgets_;
    // The progress page centres a spinner, the mode's title and a fixed note between two equal
    // stretches.
    w.progressPage = new QWidget(w.phases);
    w.progressPage->setObjectName(QStringLiteral("clutterProgress"));
    auto* column = new QVBoxLayout(w.progressPage);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new ClutterSpinner(w.progressPage), 0, Qt::AlignHCenter);
    w.progressTitle = makeLabel(QString(), Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), w.progressPage);
    w.progressTitle->setObjectName(QStringLiteral("progressTitle"));
    column->addWidget(w.progressTitle, 0, Qt::AlignHCenter);
    auto* note = makeLabel(clutterText(ClutterPresenter::progressNote()), Fonts::system(10.5, Fonts::medium),
                           CorvaneTheme::muted(), w.progressPage);
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addStretch(1);
    w.phases->addWidget(w.progressPage);
}

// ---- Results ----

void ClutterView::buildResults() {
    Widgets& w = *widgets_;
    w.resultsPage = new QWidget(w.phases);
    w.resultsPage->setObjectName(QStringLiteral("clutterResults"));
    auto* column = new QVBoxLayout(w.resultsPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The selector, folder label and change button are created without a parent here. They are
    // handed to ClutterResultsChrome with a rule between them.
    w.selector = new ClutterModeSelector;
    // Both the landing and this selector feed setMode, which writes the new mode back into both,
    // so they never disagree.
    connect(w.selector, &ClutterModeSelector::selectionChanged, this, &ClutterView::setMode);
    w.resultsFolder = new ClutterFolderLabel(Fonts::system(11.5, Fonts::semibold), CorvaneTheme::muted(),
                                             QStringLiteral("folder.fill"), CorvaneTheme::coral(), 10'000);
    w.resultsFolder->setObjectName(QStringLiteral("resultsFolder"));
    w.changeFolder = new PlainButton(clutterText(L10n::tr("Cambia cartella")), QStringLiteral("folder.badge.plus"),
                                     Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text());
    w.changeFolder->setObjectName(QStringLiteral("changeFolderButton"));
    w.changeFolder->setPadding(QMargins(13, 0, 13, 0));
    w.changeFolder->setMinimumContentHeight(34);
    w.changeFolder->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.065), 9);
    // Changing the folder starts a new scan right after the picker returns a folder, with the mode
    // in force.
    connect(w.changeFolder, &QAbstractButton::clicked, this, &ClutterView::chooseAndScan);
    w.chrome = new ClutterResultsChrome(w.selector, new ClutterRule(26, 0.08), w.resultsFolder, w.changeFolder,
                                        w.resultsPage);
    column->addWidget(w.chrome);

    // The notice is built once with fixed text. refreshResults only shows or hides it, following
    // hasPartialClutterScan.
    w.partialNotice = makeLabel(clutterText(ClutterPresenter::partialNotice()), Fonts::system(11, Fonts::medium),
                                CorvaneTheme::muted(), w.resultsPage, true);
    w.partialNotice->setObjectName(QStringLiteral("partialNotice"));
    column->addWidget(w.partialNotice);

    w.skippedToggle = new PlainButton(QString(), QStringLiteral("photo.on.rectangle.angled"), Fonts::system(11, Fonts::semibold),
                                      CorvaneTheme::muted(), w.resultsPage);
    w.skippedToggle->setObjectName(QStringLiteral("skippedImagesToggle"));
    // The button is checkable, so its checked state is the disclosure's open state. The toggled
    // handler below opens the list and turns the chevron.
    w.skippedToggle->setCheckable(true);
    w.skippedToggle->setTrailingSymbol(QStringLiteral("chevron.right"), 9);
    w.skippedToggle->setContentAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The button stays hidden until refreshResults finds skipped pictures.
    w.skippedToggle->setVisible(false);
    w.skippedList = new QListView(w.resultsPage);
    w.skippedList->setObjectName(QStringLiteral("skippedImagesList"));
    w.skippedRows = new QStringListModel(w.skippedList);
    w.skippedList->setModel(w.skippedRows);
    w.skippedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.skippedList->setSelectionMode(QAbstractItemView::NoSelection);
    w.skippedList->setUniformItemSizes(true);
    w.skippedList->setFont(Fonts::system(11, Fonts::regular));
    // At most five rows tall, so the boards keep their room in a 720-point window.
    w.skippedList->setMaximumHeight(QFontMetrics(w.skippedList->font()).height() * 5 + 14);
    w.skippedList->setFrameShape(QFrame::NoFrame);
    w.skippedList->setStyleSheet(QStringLiteral("QListView { background: transparent; color: %1; }")
                                     .arg(CorvaneTheme::muted().name(QColor::HexArgb)));
    w.skippedList->setVisible(false);
    connect(w.skippedToggle, &QAbstractButton::toggled, this, [this](bool open) {
        widgets_->skippedList->setVisible(open);
        widgets_->skippedToggle->setTrailingSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9);
    });
    column->addWidget(w.skippedToggle);
    column->addWidget(w.skippedList);

    auto* strip = new QHBoxLayout;
    strip->setSpacing(8);
    // Four tiles share the strip with equal stretch, one for each figure the summary gives.
    for (auto& tile : w.metrics) {
        tile = new ClutterMetricTile(w.resultsPage);
        strip->addWidget(tile, 1);
    }
    column->addLayout(strip);

    // The four mode pages are built into content here. The order of the build calls sets their
    // order in the stack.
    w.content = new QStackedWidget(w.resultsPage);
    buildLargeFilesPage();
    buildBoardPages();
    buildDownloadsPage();
    column->addWidget(w.content, 1);
    w.phases->addWidget(w.resultsPage);
}

void ClutterView::buildLargeFilesPage() {
    Widgets& w = *widgets_;
    w.largeFilesPage = new QWidget(w.content);
    w.largeFilesPage->setObjectName(QStringLiteral("largeFilesContent"));
    auto* column = new QVBoxLayout(w.largeFilesPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    // Option i of each picker is the case at position i of its kAll* array. The chosen index maps
    // back through the same array with .at(), which throws std::out_of_range on an index past the
    // end.
    w.typePicker = new ClutterPicker(clutterText(L10n::tr("Tipo")),
                                     clutterOptionLabels(FileReviewFilters::kAllFileTypes, ClutterPresenter::fileTypeLabel),
                                     w.largeFilesPage);
    w.typePicker->setObjectName(QStringLiteral("typePicker"));
    connect(w.typePicker, &ClutterPicker::chosen, this,
            [this](int index) { setLargeFileType(FileReviewFilters::kAllFileTypes.at(static_cast<std::size_t>(index))); });
    w.sizePicker = new ClutterPicker(clutterText(L10n::tr("Dimensione")),
                                     clutterOptionLabels(FileReviewFilters::kAllSizes, ClutterPresenter::sizeLabel),
                                     w.largeFilesPage);
    w.sizePicker->setObjectName(QStringLiteral("sizePicker"));
    connect(w.sizePicker, &ClutterPicker::chosen, this,
            [this](int index) { setLargeFileSize(FileReviewFilters::kAllSizes.at(static_cast<std::size_t>(index))); });
    w.agePicker = new ClutterPicker(clutterText(L10n::tr("Ultimo accesso")),
                                    clutterOptionLabels(FileReviewFilters::kAllAccessAges, ClutterPresenter::accessAgeLabel),
                                    w.largeFilesPage);
    w.agePicker->setObjectName(QStringLiteral("agePicker"));
    connect(w.agePicker, &ClutterPicker::chosen, this,
            [this](int index) { setLargeFileAge(FileReviewFilters::kAllAccessAges.at(static_cast<std::size_t>(index))); });
    filters->addWidget(w.typePicker);
    filters->addWidget(w.sizePicker);
    filters->addWidget(w.agePicker);
    filters->addStretch(1);
    column->addLayout(filters);

    auto* scope = new QHBoxLayout;
    scope->setSpacing(12);
    // The scope picker changes the model, not state_. Its list is rebuilt when the model announces
    // the new scope.
    w.scopePicker = new ClutterPicker(clutterText(L10n::tr("Ambito")),
                                      clutterOptionLabels(kAllPersonalFileReviewScopes, ClutterPresenter::scopeLabel),
                                      w.largeFilesPage);
    w.scopePicker->setObjectName(QStringLiteral("scopePicker"));
    setPlainToolTip(w.scopePicker, clutterText(ClutterPresenter::scopeTooltip()));
    connect(w.scopePicker, &ClutterPicker::chosen, this, [this](int index) {
        setReviewScope(kAllPersonalFileReviewScopes.at(static_cast<std::size_t>(index)));
    });
    scope->addWidget(w.scopePicker);
    // excluded shows only when the presenter gives it a text for the current scope. It is hidden
    // otherwise.
    w.excluded = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), w.largeFilesPage);
    w.excluded->setObjectName(QStringLiteral("excludedCount"));
    scope->addWidget(w.excluded);
    scope->addStretch(1);
    column->addLayout(scope);

    w.countLine = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), w.largeFilesPage);
    w.countLine->setObjectName(QStringLiteral("countLine"));
    column->addWidget(w.countLine);

    // This stack's pages are the list and the noMatches text. refreshLargeFilesPage chooses
    // between them by the number of rows shown.
    w.largeFileStack = new QStackedWidget(w.largeFilesPage);
    w.largeFileList = new LargeFileListView(w.largeFileStack);
    setPlainToolTip(w.largeFileList, QString::fromStdString(ClutterPresenter::fileSizeMeaning()));
    connect(w.largeFileList, &LargeFileListView::revealRequested, this, &ClutterView::reveal);
    // Trash requests from a row do not move the file at once. They open the confirmation of
    // requestLargeFileRemoval.
    connect(w.largeFileList, &LargeFileListView::trashRequested, this, &ClutterView::requestLargeFileRemoval);
    w.noMatches = makeLabel(clutterText(ClutterPresenter::noMatches()), Fonts::system(12), CorvaneTheme::muted(),
                            w.largeFileStack);
    w.noMatches->setObjectName(QStringLiteral("noMatches"));
    w.noMatches->setAlignment(Qt::AlignCenter);
    w.noMatches->setWordWrap(true);
    w.largeFileStack->addWidget(w.largeFileList);
    w.largeFileStack->addWidget(w.noMatches);
    column->addWidget(w.largeFileStack, 1);
    w.content->addWidget(w.largeFilesPage);
}

void ClutterView::buildDownloadsPage() {
    Widgets& w = *widgets_;
    w.downloadsPage = new QStackedWidget(w.content);
    w.downloadsPage->setObjectName(QStringLiteral("downloadsContent"));
    // Only revealRequested is connected for the download list; no removal action is wired to it
    // here.
    w.downloadList = new DownloadListView(w.downloadsPage);
    setPlainToolTip(w.downloadList, QString::fromStdString(ClutterPresenter::fileSizeMeaning()));
    connect(w.downloadList, &DownloadListView::revealRequested, this, &ClutterView::reveal);
    // The empty page sits behind the list in the downloads stack.
    w.downloadsEmpty = makeEmptyPage(ClutterMode::downloads, w.downloadsPage);
    w.downloadsPage->addWidget(w.downloadList);
    w.downloadsPage->addWidget(w.downloadsEmpty);
    w.content->addWidget(w.downloadsPage);
}

// The page starts with the presenter's never-searched text (not searched, not partial, no skipped
// pictures). It is then refreshed from the model at once, so it is right before its first show.
ClutterEmptyPage* ClutterView::makeEmptyPage(ClutterMode mode, QWidget* parent) {
    auto* page = new ClutterEmptyPage(mode, ClutterPresenter::emptyPage(mode, false, false, 0), parent);
    // The search of this page, over the folder the other searches read (the home folder when none).
    connect(page->search(), &QAbstractButton::clicked, this, [this] {
        // scan() chooses a duplicates-only scan or a full scan by state_.mode, not by this page's
        // own mode.
        scan(model_.clutterScanRoot().value_or(MacRoot::current().home()));
    });
    refreshEmptyPage(*page);
    return page;
}

// Feeds the presenter the flags of the page's own search only: searched, partial, stopped and
// failed. Only the similar page passes a nonzero count, the number of skipped pictures.
void ClutterView::refreshEmptyPage(ClutterEmptyPage& page) {
    const AppModel::ClutterSearches& searched = model_.clutterSearches();
    const AppModel::ClutterSearches& partial = model_.partialClutterSearches();
    const AppModel::ClutterSearches& stopped = model_.stoppedClutterSearches();
    const AppModel::ClutterSearches& failed = model_.failedClutterSearches();
    // The failure's reason for a page whose search failed, none otherwise.
    const auto failure = [this](bool pageFailed) {
        return pageFailed ? std::optional<std::string>(model_.clutterSearchFailure()) : std::nullopt;
    };
    switch (page.mode()) {
        case ClutterMode::duplicates:
            page.show(ClutterPresenter::emptyPage(page.mode(), searched.duplicates, partial.duplicates, 0,
                                                  stopped.duplicates, failure(failed.duplicates)));
            break;
        case ClutterMode::similar:
            page.show(ClutterPresenter::emptyPage(page.mode(), searched.similarImages, partial.similarImages,
                                                  model_.skippedSimilarImages().size(), stopped.similarImages,
                                                  failure(failed.similarImages)));
            break;
        case ClutterMode::downloads:
            page.show(ClutterPresenter::emptyPage(page.mode(), searched.downloads, partial.downloads, 0,
                                                  stopped.downloads, failure(failed.downloads)));
            break;
        // Large files have no ClutterEmptyPage. Their empty text is the noMatches label, filled by
        // refreshLargeFilesPage.
        case ClutterMode::largeFiles:
            break;
    }
}

// Each board gets pointers into state_ for its selection: scope, selected group and focused file
// for duplicates, group and focused picture for similar images. The board and the view therefore
// share that state.
void ClutterView::buildBoardPages() {
    Widgets& w = *widgets_;
    w.duplicatesPage = new QStackedWidget(w.content);
    w.duplicatesPage->setObjectName(QStringLiteral("duplicateContent"));
    w.duplicatesEmpty = makeEmptyPage(ClutterMode::duplicates, w.duplicatesPage);
    w.duplicatesBoard = new DuplicateReviewBoard(
        model_, {&state_.duplicateScope, &state_.selectedDuplicateGroupID, &state_.focusedDuplicateFileID}, w.duplicatesPage);
    // The boards' removal requests go through this view's confirmations before anything is moved.
    connect(w.duplicatesBoard, &ReviewBoard::removalRequested, this, &ClutterView::requestDuplicateRemoval);
    connect(w.duplicatesBoard, &ReviewBoard::revealRequested, this, &ClutterView::reveal);
    // The empty page goes in first and the board second. refreshBoardPages shows one of them by
    // pointer.
    w.duplicatesPage->addWidget(w.duplicatesEmpty);
    w.duplicatesPage->addWidget(w.duplicatesBoard);
    w.content->addWidget(w.duplicatesPage);

    w.similarPage = new QStackedWidget(w.content);
    w.similarPage->setObjectName(QStringLiteral("similarContent"));
    w.similarEmpty = makeEmptyPage(ClutterMode::similar, w.similarPage);
    w.similarBoard =
        new SimilarImageReviewBoard(model_, {&state_.selectedSimilarGroupID, &state_.focusedSimilarImageID}, w.similarPage);
    connect(w.similarBoard, &ReviewBoard::removalRequested, this, &ClutterView::requestSimilarRemoval);
    connect(w.similarBoard, &ReviewBoard::revealRequested, this, &ClutterView::reveal);
    w.similarPage->addWidget(w.similarEmpty);
    w.similarPage->addWidget(w.similarBoard);
    w.content->addWidget(w.similarPage);
}

// Fills the frame, the notice, the skipped list and the four tiles from the model. It then
// refreshes and shows only the page of the current mode.
void ClutterView::refreshResults() {
    Widgets& w = *widgets_;
    w.selector->setSelection(state_.mode);
    const auto folder = ClutterPresenter::folderName(model_.clutterScanRoot());
    w.resultsFolder->setVisible(folder.has_value());
    if (folder) w.resultsFolder->setText(clutterText(folder->name), clutterText(folder->path));
    // The chrome is laid out again after the folder label may have been shown or hidden above.
    w.chrome->relayout();
    w.partialNotice->setVisible(model_.hasPartialClutterScan());
    // The rows are rebuilt only when the skipped list differs from the copy last shown. An emptied
    // list also closes the disclosure, so a later non-empty list starts closed.
    if (model_.skippedSimilarImages() != w.shownSkipped) {
        w.shownSkipped = model_.skippedSimilarImages();
        QStringList rows;
        for (const auto& failure : w.shownSkipped) rows.append(clutterText(ClutterPresenter::skippedImageRow(failure)));
        w.skippedRows->setStringList(rows);
        w.skippedToggle->setLabel(clutterText(ClutterPresenter::skippedImagesTitle(w.shownSkipped.size())));
        if (w.shownSkipped.empty()) w.skippedToggle->setChecked(false);
    }
    // The toggle shows while any picture was skipped. The list shows only while the toggle is also
    // checked.
    w.skippedToggle->setVisible(!w.shownSkipped.empty());
    w.skippedList->setVisible(!w.shownSkipped.empty() && w.skippedToggle->isChecked());

    std::size_t duplicateFiles = 0;
    // Counts the files in every duplicate group. For example, groups of 3 and 2 files give 5.
    for (const auto& group : model_.duplicateGroups()) duplicateFiles += group.files.size();
    // The summary reads every search's searched, stopped and failed flags, not only those of the
    // current mode, together with the byte totals and counts worked out above.
    figures_ = ClutterPresenter::summary({
        .mode = state_.mode,
        .filteredLargeFileBytes = filteredBytes_,
        .reviewableLargeFileBytes = reviewableBytes_,
        .duplicateFiles = duplicateFiles,
        .recentSimilarImages = AppModel::recommendedRecentSimilarImageCount(model_.similarImageGroups(), now()),
        .downloads = model_.clutterDownloads().size(),
        .searchedLargeFiles = model_.clutterSearches().largeFiles,
        .searchedDuplicates = model_.clutterSearches().duplicates,
        .searchedSimilarImages = model_.clutterSearches().similarImages,
        .searchedDownloads = model_.clutterSearches().downloads,
        .stoppedLargeFiles = model_.stoppedClutterSearches().largeFiles,
        .stoppedDuplicates = model_.stoppedClutterSearches().duplicates,
        .stoppedSimilarImages = model_.stoppedClutterSearches().similarImages,
        .stoppedDownloads = model_.stoppedClutterSearches().downloads,
        .failedLargeFiles = model_.failedClutterSearches().largeFiles,
        .failedDuplicates = model_.failedClutterSearches().duplicates,
        .failedSimilarImages = model_.failedClutterSearches().similarImages,
        .failedDownloads = model_.failedClutterSearches().downloads,
    });
    for (std::size_t index = 0; index < figures_.size(); ++index) w.metrics[index]->setFigure(figures_[index]);

    // Only the page of the current mode is refreshed. The others are drawn when their mode is
    // chosen, since setMode calls refreshNow.
    switch (state_.mode) {
        case ClutterMode::largeFiles:
            refreshLargeFilesPage();
            showClutterPage(w.content, w.largeFilesPage);
            break;
        case ClutterMode::duplicates:
        case ClutterMode::similar:
            refreshBoardPages();
            showClutterPage(w.content, state_.mode == ClutterMode::duplicates ? static_cast<QWidget*>(w.duplicatesPage)
                                                                               : w.similarPage);
            break;
        case ClutterMode::downloads:
            refreshEmptyPage(*w.downloadsEmpty);
            // The downloads stack shows the empty page only when the model has no downloads. That
            // page's text was refreshed just above.
            showClutterPage(w.downloadsPage,
                            model_.clutterDownloads().empty() ? static_cast<QWidget*>(w.downloadsEmpty) : w.downloadList);
            showClutterPage(w.content, w.downloadsPage);
            break;
    }
}

// Each filter enum is cast to int and used as the picker's index. This matches the picker's
// options only while every kAll* array lists its cases in enum order.
void ClutterView::refreshLargeFilesPage() {
    Widgets& w = *widgets_;
    const LargeFileFilters& filters = state_.largeFileFilters;
    w.typePicker->setCurrentIndex(static_cast<int>(filters.type));
    w.sizePicker->setCurrentIndex(static_cast<int>(filters.size));
    w.agePicker->setCurrentIndex(static_cast<int>(filters.age));
    w.scopePicker->setCurrentIndex(static_cast<int>(model_.largeFileReviewScope()));
    // The presenter gets the scope, the count of all found files and the count of reviewable ones.
    // A nullopt hides the label.
    const auto excluded = ClutterPresenter::excludedText(model_.largeFileReviewScope(), model_.largeFiles().size(),
                                                         model_.reviewableLargeFiles().size());
    w.excluded->setVisible(excluded.has_value());
    if (excluded) w.excluded->setText(clutterText(*excluded));
    // The shown count is the list model's row count after filtering, not the number of reviewable
    // files.
    const std::size_t shown = w.largeFileList->listModel()->rows().size();
    w.countLine->setText(clutterText(ClutterPresenter::countLine(shown, filteredBytes_)));
    if (shown == 0) {
        // The empty text says why there is no row: failed and why, stopped, not searched, none
        // found in what was read, or hidden by the filters.
        w.noMatches->setText(clutterText(ClutterPresenter::largeFilesEmpty({
            .searched = model_.clutterSearches().largeFiles,
            .stopped = model_.stoppedClutterSearches().largeFiles,
            .failure = model_.failedClutterSearches().largeFiles
                           ? std::optional<std::string>(model_.clutterSearchFailure())
                           : std::nullopt,
            .partial = model_.partialClutterSearches().largeFiles,
            .foundFiles = !model_.largeFiles().empty(),
        })));
    }
    // With no row, the page shows the explaining text in place of an empty list.
    showClutterPage(w.largeFileStack, shown == 0 ? static_cast<QWidget*>(w.noMatches) : w.largeFileList);
}

// The board is refreshed only when it has groups to show. The empty page is refreshed either way,
// so its text stays current for when the groups run out.
void ClutterView::refreshBoardPages() {
    Widgets& w = *widgets_;
    // The board shows while the model has groups, even when its scope holds none.
    if (state_.mode == ClutterMode::duplicates) {
        const bool groups = !model_.duplicateGroups().empty();
        if (groups) w.duplicatesBoard->refresh();
        refreshEmptyPage(*w.duplicatesEmpty);
        showClutterPage(w.duplicatesPage, groups ? static_cast<QWidget*>(w.duplicatesBoard) : w.duplicatesEmpty);
    } else {
        const bool groups = !model_.similarImageGroups().empty();
        if (groups) w.similarBoard->refresh();
        refreshEmptyPage(*w.similarEmpty);
        showClutterPage(w.similarPage, groups ? static_cast<QWidget*>(w.similarBoard) : w.similarEmpty);
    }
}

void ClutterView::paintEvent(QPaintEvent*) {
    // The backdrop fills the whole view in the section's coral, beneath every child.
    QPainter painter(this);
    SectionAmbientBackdrop::paint(painter, QRectF(rect()), CorvaneTheme::coral());
}

// ---- Actions ----

void ClutterView::scan(const std::string& folder) {
    // The mode in force decides; the model ignores the request while it works.
    if (ClutterPresenter::scanKind(state_.mode) == ClutterScanKind::duplicatesOnly) {
        // A duplicates-only mode asks the model for duplicates alone. Every other mode asks for
        // the full clutter scan.
        model_.scanDuplicates(folder);
    } else {
        model_.scanClutter(folder);
    }
    // The redraw happens at once, so the progress phase appears without waiting for a model
    // signal.
    refreshNow();
}

void ClutterView::chooseAndScan() {
    // An injected picker replaces ui::chooseFolder. An empty optional from either starts no scan.
    const std::optional<std::string> folder =
        environment_.chooseFolder ? environment_.chooseFolder(this) : ui::chooseFolder(this);
    if (folder) scan(*folder);
}

// Scans the home folder of MacRoot::current() with the mode in force.
void ClutterView::scanHome() { scan(MacRoot::current().home()); }

// The landing and the selector are both set, whichever of them emitted, before the immediate
// redraw.
void ClutterView::setMode(ClutterMode mode) {
    state_.mode = mode;
    widgets_->landing->setMode(mode);
    widgets_->selector->setSelection(mode);
    refreshNow();
}

// Refiltering comes first, so the rows and filteredBytes_ are current. refreshNow then draws at
// once rather than waiting for the refresh that refilterLargeFiles scheduled.
void ClutterView::setLargeFileFilters(const LargeFileFilters& filters) {
    state_.largeFileFilters = filters;
    refilterLargeFiles();
    refreshNow();
}

// The three single-filter setters copy the current filters, change one field and apply the whole
// set, so the other two filters are kept.
void ClutterView::setLargeFileType(FileType type) {
    LargeFileFilters filters = state_.largeFileFilters;
    filters.type = type;
    setLargeFileFilters(filters);
}

void ClutterView::setLargeFileSize(Size size) {
    LargeFileFilters filters = state_.largeFileFilters;
    filters.size = size;
    setLargeFileFilters(filters);
}

void ClutterView::setLargeFileAge(AccessAge age) {
    LargeFileFilters filters = state_.largeFileFilters;
    filters.age = age;
    setLargeFileFilters(filters);
}

void ClutterView::setReviewScope(PersonalFileReviewScope scope) {
    model_.setLargeFileReviewScope(scope);  // the list follows the model's announcement
    // The redraw shows the picker at the new scope. The rows come from reloadLargeFiles(false)
    // when the model signals the change.
    refreshNow();
}

// An injected reveal replaces revealInFileManager; the rows and boards all reach it through the
// same slot.
void ClutterView::reveal(const std::string& path) {
    if (environment_.reveal) {
        environment_.reveal(path);
    } else {
        revealInFileManager(path);
    }
}

// The file is stored in state_.pendingTrash before the dialog opens. The dialog's texts are built
// from that stored value.
void ClutterView::requestLargeFileRemoval(const LargeFileItem& file) {
    state_.pendingTrash = file;
    const ClutterDialogTexts texts = ClutterPresenter::largeFileConfirmation(state_.pendingTrash);
    // The QPointer becomes null if the view is destroyed before an answer, and the callbacks then
    // return without touching it. The model is captured by raw pointer.
    QPointer<ClutterView> self(this);
    AppModel* model = &model_;
    // The confirmation reads the pending file when it is answered: a file no longer pending is
    // not moved. Either answer, and a dismissal, clears it.
    presentConfirmation(this, texts.title, texts.message,
                        {{{texts.confirmTitle, AlertButton::Role::destructive},
                          [self, model] {
                              if (!self) return;
                              // std::exchange takes the file and clears pendingTrash in one step,
                              // so a second answer finds nothing to move.
                              const std::optional<LargeFileItem> pending = std::exchange(self->state_.pendingTrash, std::nullopt);
                              if (pending) model->trashLargeFile(*pending);
                              // The view redraws after the model has moved the file.
                              self->refreshNow();
                          }},
                         {{texts.cancelTitle, AlertButton::Role::cancel}, [self] {
                              // Cancelling clears the pending file without moving it.
                              if (self) self->state_.pendingTrash.reset();
                          }}});
}

void ClutterView::requestDuplicateRemoval() {
    // The flag stays raised while the dialog is open. The trailing callback lowers it, because the
    // cancel button carries no action of its own.
    state_.pendingDuplicateRemoval = true;
    // Only the marks inside the current groups are moved, so only they are counted.
    const ClutterDialogTexts texts = ClutterPresenter::duplicateConfirmation(model_.selectedDuplicateFiles().size(),
                                                                             model_.selectionTakesEveryDuplicateCopy());
    QPointer<ClutterView> self(this);
    AppModel* model = &model_;
    presentConfirmation(
        this, texts.title, texts.message,
        {{{texts.confirmTitle, AlertButton::Role::destructive}, [model] { model->trashSelectedDuplicateFiles(); }},
         {{texts.cancelTitle, AlertButton::Role::cancel}, {}}},
        [self] {
            if (self) self->state_.pendingDuplicateRemoval = false;
        });
}

void ClutterView::requestSimilarRemoval() {
    state_.pendingSimilarRemoval = true;
    // The similar-image flag is worked out here from the groups and the marked IDs. For
    // duplicates, the model gives it.
    const ClutterDialogTexts texts = ClutterPresenter::similarConfirmation(
        model_.selectedSimilarImages().size(),
        SimilarBoardLogic::anyGroupTakesEveryItem(model_.similarImageGroups(), model_.selectedSimilarImageIDs()));
    QPointer<ClutterView> self(this);
    AppModel* model = &model_;
    presentConfirmation(
        this, texts.title, texts.message,
        {{{texts.confirmTitle, AlertButton::Role::destructive}, [model] { model->trashSelectedSimilarImages(); }},
         {{texts.cancelTitle, AlertButton::Role::cancel}, {}}},
        [self] {
            if (self) self->state_.pendingSimilarRemoval = false;
        });
}

// ---- Its widgets ----

ClutterLanding* ClutterView::landing() const { return widgets_->landing; }
// These accessors return the widgets built in the constructor. None is null once construction has
// finished.
LargeFileListView* ClutterView::largeFileList() const { return widgets_->largeFileList; }
DownloadListView* ClutterView::downloadList() const { return widgets_->downloadList; }
ClutterModeSelector* ClutterView::resultsModeSelector() const { return widgets_->selector; }
ClutterResultsChrome* ClutterView::resultsChrome() const { return widgets_->chrome; }
ClutterPicker* ClutterView::typePicker() const { return widgets_->typePicker; }
ClutterPicker* ClutterView::sizePicker() const { return widgets_->sizePicker; }
ClutterPicker* ClutterView::agePicker() const { return widgets_->agePicker; }
ClutterPicker* ClutterView::scopePicker() const { return widgets_->scopePicker; }

DuplicateReviewBoard* ClutterView::duplicateBoard() const { return widgets_->duplicatesBoard; }
SimilarImageReviewBoard* ClutterView::similarBoard() const { return widgets_->similarBoard; }

// Returns the current mode page of content: the large-file page, or one of the three stacks.
QWidget* ClutterView::shownContent() const { return widgets_->content->currentWidget(); }

// Looks one level down into the current mode page. Only the downloads, duplicates and similar
// pages are stacks, so on the large-file page the result is nullptr.
EmptyModule* ClutterView::shownEmptyModule() const {
    const Widgets& w = *widgets_;
    if (auto* stack = qobject_cast<QStackedWidget*>(w.content->currentWidget())) {
        // dynamic_cast is used because ClutterEmptyPage declares no Q_OBJECT, so qobject_cast
        // cannot recognise it.
        if (auto* page = dynamic_cast<ClutterEmptyPage*>(stack->currentWidget())) return page->card();
        // When the stack shows a board or a list, this cast fails and nullptr is returned.
        return qobject_cast<EmptyModule*>(stack->currentWidget());
    }
    return nullptr;
}

PrimaryButton* ClutterView::shownEmptyPageSearch() const {
    const Widgets& w = *widgets_;
    if (auto* stack = qobject_cast<QStackedWidget*>(w.content->currentWidget())) {
        if (auto* page = dynamic_cast<ClutterEmptyPage*>(stack->currentWidget())) {
            // isVisibleTo(page) checks the button's own hidden state relative to its page. The
            // answer therefore does not depend on whether the window is on screen.
            return page->search()->isVisibleTo(page) ? page->search() : nullptr;
        }
    }
    return nullptr;
}

}  // namespace corvane::ui
