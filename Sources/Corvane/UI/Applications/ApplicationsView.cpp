// The applications screen's skeleton: construction, the refresh cycle, the title bar, the intro,
// the hero, the workspace with its rail and header, and the actions of its controls.
#include "Corvane/UI/Applications/ApplicationsView.h"

#include <array>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationRemovalView.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionIntroFrame.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionTitleBar.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

// Raw pointers to the screen's child widgets, all owned through Qt parents inside this view.
// buildSkeleton fills each of them once during construction, before any signal is connected or any
// refresh runs, and the refresh methods only read them afterwards.
struct ApplicationsView::Widgets {
    // Holds two pages: inventoryPage and the removal review. refreshNow makes the review current
    // whenever the presenter says it shows, and inventoryPage otherwise.
    QStackedLayout* layers = nullptr;  // the inventory, and the review over it
    QWidget* inventoryPage = nullptr;
    ApplicationRemovalView* review = nullptr;

    // Title bar and notice.
    SectionTitleBar* titleBar = nullptr;
    // Shown only while partialNotice returns text. refreshTitleBar toggles it on each refresh.
    QLabel* partialNotice = nullptr;

    // Holds introPage and mainPage. On each refresh refreshNow picks one of them through
    // showsIntro and fills only that one.
    QStackedWidget* body = nullptr;

    // Intro.
    QWidget* introPage = nullptr;
    // The intro's mascot. refreshIntro sets whether it is active and its phase on every refresh.
    CorvaneSectionMascotView* introMascot = nullptr;
    QLabel* introTitle = nullptr;
    QLabel* introDescription = nullptr;
    PrimaryButton* introButton = nullptr;

    // Hero.
    QWidget* mainPage = nullptr;
    // The hero's mascot, sized 126 by 126. refreshMain keeps it active exactly while the model
    // reports it is working.
    CorvaneSectionMascotView* heroMascot = nullptr;
    QLabel* heroSize = nullptr;
    QLabel* heroCounts = nullptr;
    QLabel* heroNote = nullptr;
    // The updates and installers readout values. applicationsReadout sets these two pointers;
    // their captions are fixed at build time.
    QLabel* updatesValue = nullptr;
    QLabel* installersValue = nullptr;

    // Workspace.
    std::array<ApplicationsModeCard*, 3> modeCards{};
    QLabel* headerTitle = nullptr;
    QLabel* headerSubtitle = nullptr;
    ApplicationsSearchField* search = nullptr;
    // A stack with the inventory, updates and installers panels, in that order. refreshMain shows
    // the one for the current mode and refreshes only that one.
    QStackedWidget* content = nullptr;
    ApplicationInventoryPanel* inventory = nullptr;
    UpdatesPanel* updates = nullptr;
    InstallersPanel* installers = nullptr;
};

namespace {

// Builds a readout 132 wide: a value label, left empty, over a looked-up caption. It hands the
// value label back through `value`, so buildMain can keep it in Widgets and refreshMain can
// rewrite its text later.
QWidget* applicationsReadout(QLabel*& value, const std::string& label, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(132);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    value = makeLabel(QString(), Fonts::system(22, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), box);
    column->addWidget(value);
    column->addWidget(makeLabel(qsApplications(label), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), box));
    return box;
}

// The hero band: at least 146 points, a faint line along its bottom edge.
class ApplicationsHeroBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints only the one-pixel bottom row, at 4.5% white. The rest of the band stays unpainted,
    // so the backdrop behind it shows through.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), CorvaneTheme::white(0.045));
    }
};

}  // namespace

// The factory used for the section. Passing true means that every programmatic show of the screen
// asks the model to load applications.
QWidget* ApplicationsView::create(AppModel& model, QWidget* parent) { return new ApplicationsView(model, true, parent); }

// Registers `create` as the screen for AppSection::applications.
CORVANE_SECTION_SCREEN(AppSection::applications, &ApplicationsView::create)

ApplicationsView::ApplicationsView(AppModel& model, bool automaticallyRefresh, QWidget* parent)
    : QWidget(parent), model_(model), automaticallyRefresh_(automaticallyRefresh), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("applicationsView"));
    // This must run before the connects and refreshNow: the snapshot lambda and every refresh
    // method dereference widgets that only buildSkeleton creates.
    buildSkeleton();
    // A general model change only schedules a refresh, so several changes in a row cost one
    // refreshNow.
    connect(&model_, &AppModel::changed, this, &ApplicationsView::scheduleRefresh);
    // A new snapshot drops the inventory panel's grouped families, so that they are rebuilt from
    // the new snapshot on its next refresh.
    connect(&model_, &AppModel::applicationReviewSnapshotChanged, this,
            [this] { widgets_->inventory->invalidateFamilies(); });
    connect(&model_, &AppModel::applicationReviewScopeChanged, this, &ApplicationsView::applyScopeChange);
    // Fills every region once from the model as it stands, so the screen never appears with empty
    // labels.
    refreshNow();
}

ApplicationsView::~ApplicationsView() = default;

// Builds a fresh model view on each call, because its references are only valid until the model
// publishes again.
bool ApplicationsView::showsIntro() const {
    return ApplicationsPresenter::showsIntro(ApplicationsPresenter::modelView(model_), state_.mode);
}

bool ApplicationsView::showsReview() const {
    return ApplicationsPresenter::showsReview(ApplicationsPresenter::modelView(model_), state_.mode);
}

// ---- Refresh cycle ----

void ApplicationsView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

// Runs a refresh that is still scheduled before an action changes the screen state, so the action
// starts from widgets that match the latest model.
void ApplicationsView::catchUp() {
    if (refresh_.pending()) refreshNow();
}

// Marks the scheduled refresh done first, so a pending one does not run again. It reads the model
// once and hands that same view to every region, so the regions cannot disagree about the
// published state.
void ApplicationsView::refreshNow() {
    refresh_.done();
    Widgets& w = *widgets_;
    const ApplicationsModelView view = ApplicationsPresenter::modelView(model_);
    const bool review = ApplicationsPresenter::showsReview(view, state_.mode);
    // The review is refreshed only while it is the visible layer. Otherwise it keeps its old
    // content until it is shown again.
    if (review) w.review->refresh();
    QWidget* layer = review ? static_cast<QWidget*>(w.review) : w.inventoryPage;
    // The current layer, and below it the current page, are switched only when they differ from
    // the one already shown.
    if (w.layers->currentWidget() != layer) w.layers->setCurrentWidget(layer);
    // The title bar and partial notice are refreshed even while the review covers them, so they
    // are current when the review closes.
    refreshTitleBar(view);
    const bool intro = ApplicationsPresenter::showsIntro(view, state_.mode);
    QWidget* page = intro ? w.introPage : w.mainPage;
    if (w.body->currentWidget() != page) w.body->setCurrentWidget(page);
    // Only the visible page gets new texts. The other one catches up on the refresh that switches
    // to it.
    if (intro) {
        refreshIntro(view);
    } else {
        refreshMain(view);
    }
}

// Paints the section's ambient backdrop in the applications accent behind all children.
void ApplicationsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SectionAmbientBackdrop::paint(painter, rect(), applicationsAccent());
}

void ApplicationsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as un-minimizing. Only shows made by the
    // application start a reading, and only when the view was built with automaticallyRefresh.
    if (!event->spontaneous() && automaticallyRefresh_) model_.loadApplications();
}

// ---- Skeleton ----

void ApplicationsView::buildSkeleton() {
    // Layout: a column with 34/30/34/26 margins holding a host widget. The host's stacked layout
    // puts inventoryPage, made of the title bar, partial notice and body, first, and the review
    // second.
    Widgets& w = *widgets_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 30, 34, 26);
    column->setSpacing(0);
    auto* host = new QWidget(this);
    w.layers = new QStackedLayout(host);
    w.layers->setContentsMargins(0, 0, 0, 0);

    w.inventoryPage = new QWidget(host);
    auto* page = new QVBoxLayout(w.inventoryPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // buildTitleBar sets w.titleBar, which the next line adds. buildIntro and buildMain below also
    // need w.body to exist first, because their pages are created inside it.
    buildTitleBar(w.inventoryPage);
    page->addWidget(w.titleBar);
    w.partialNotice = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), w.inventoryPage, true);
    w.partialNotice->setObjectName(QStringLiteral("partialNotice"));
    w.partialNotice->setContentsMargins(0, 8, 0, 8);
    page->addWidget(w.partialNotice);
    w.body = new QStackedWidget(w.inventoryPage);
    buildIntro();
    buildMain();
    w.body->addWidget(w.introPage);
    w.body->addWidget(w.mainPage);
    // Stretch 1: the body takes all the height that the title bar and notice leave.
    page->addWidget(w.body, 1);

    // The review gets the model's review home directory. It is added after inventoryPage, and the
    // first widget added to a QStackedLayout becomes its current one, so the screen opens on the
    // inventory.
    w.review = new ApplicationRemovalView(model_, model_.applicationReviewHomeDirectory(), host);
    w.layers->addWidget(w.inventoryPage);
    w.layers->addWidget(w.review);
    column->addWidget(host, 1);
}

// The title comes from the presenter once here. The subtitle, padding and the two readouts are set
// on every refresh by refreshTitleBar.
void ApplicationsView::buildTitleBar(QWidget* page) {
    Widgets& w = *widgets_;
    w.titleBar = new SectionTitleBar(qsApplications(ApplicationsPresenter::title()), page);
    w.titleBar->readoutFirst()->setObjectName(QStringLiteral("countText"));
    w.titleBar->readoutSecond()->setObjectName(QStringLiteral("installedSize"));
}

// The intro labels start empty and are filled by refreshIntro. The button starts with the
// presenter's plain key, and refreshIntro later replaces it with the key that fits the model.
void ApplicationsView::buildIntro() {
    Widgets& w = *widgets_;
    const SectionIntroFrame frame = makeSectionIntroFrame(AppSection::applications, 0.15, 54, w.body);
    w.introPage = frame.page;
    w.introMascot = frame.mascot;
    QWidget* columnBox = frame.columnBox;
    w.introTitle = makeLabel(QString(), Fonts::system(31, Fonts::semibold), CorvaneTheme::text(), columnBox, true);
    w.introTitle->setObjectName(QStringLiteral("introTitle"));
    frame.heading->addWidget(w.introTitle);
    w.introDescription = makeLabel(QString(), Fonts::system(14), CorvaneTheme::muted(), columnBox, true);
    w.introDescription->setObjectName(QStringLiteral("introDescription"));
    w.introDescription->setMaximumWidth(520);
    frame.heading->addWidget(w.introDescription);
    frame.column->addWidget(new ApplicationsIntroRows(columnBox));
    w.introButton = new PrimaryButton(qsApplications(ApplicationsPresenter::introButtonTitle()),
                                      QStringLiteral("square.grid.2x2"), columnBox);
    w.introButton->setObjectName(QStringLiteral("readApplicationsButton"));
    // Clicking the button asks the model to load applications, the same request a programmatic
    // show makes.
    connect(w.introButton, &QAbstractButton::clicked, this, &ApplicationsView::readApplications);
    frame.column->addWidget(w.introButton, 0, Qt::AlignLeft);
}

// A column with 14 points of spacing: the hero band first, then the workspace, which takes the
// remaining height.
void ApplicationsView::buildMain() {
    Widgets& w = *widgets_;
    w.mainPage = new QWidget(w.body);
    auto* column = new QVBoxLayout(w.mainPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // The hero and the workspace take their natural heights: this window's section area is
    // shorter than the Mac's, and both fit in it at the minimum window size.
    auto* hero = new ApplicationsHeroBand(w.mainPage);
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(0, 0, 0, 10);
    heroRow->setSpacing(24);
    w.heroMascot = new CorvaneSectionMascotView(AppSection::applications, false, 0.18, hero);
    w.heroMascot->setFixedSize(126, 126);
    heroRow->addWidget(w.heroMascot, 0, Qt::AlignVCenter);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(3);
    w.heroSize = makeLabel(QString(), Fonts::system(38, Fonts::bold, -0.75, Fonts::Design::rounded), CorvaneTheme::text(), hero);
    w.heroSize->setObjectName(QStringLiteral("heroSize"));
    w.heroCounts = makeLabel(QString(), Fonts::system(12, Fonts::medium), CorvaneTheme::muted(), hero);
    w.heroCounts->setObjectName(QStringLiteral("heroCounts"));
    w.heroNote = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), hero, true);
    w.heroNote->setMaximumWidth(460);
    totals->addStretch(1);
    totals->addWidget(w.heroSize);
    totals->addWidget(w.heroCounts);
    totals->addWidget(w.heroNote);
    totals->addStretch(1);
    heroRow->addLayout(totals);
    heroRow->addStretch(1);
    // The readout captions are taken once from the hero texts of the model as it is at
    // construction. Later refreshes change only the values.
    const ApplicationsModelView initial = ApplicationsPresenter::modelView(model_);
    const ApplicationsHero heroTexts = ApplicationsPresenter::hero(initial);
    heroRow->addWidget(applicationsReadout(w.updatesValue, heroTexts.updatesLabel, hero), 0, Qt::AlignVCenter);
    heroRow->addWidget(applicationsReadout(w.installersValue, heroTexts.installersLabel, hero), 0, Qt::AlignVCenter);
    w.updatesValue->setObjectName(QStringLiteral("updatesReadout"));
    w.installersValue->setObjectName(QStringLiteral("installersReadout"));
    column->addWidget(hero);

    // The workspace is a row: the rail, a vertical hairline, then a right column. The right column
    // holds a 64-point header, a horizontal line and the content stack inset by 16.
    auto* workspace = new SectionWorkspaceBackground(17, w.mainPage);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail(workspace));
    row->addWidget(new HairLine(Qt::Vertical, 0.055, 0, workspace));

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* header = new QWidget(workspace);
    header->setFixedHeight(64);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(14);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    w.headerTitle = makeLabel(QString(), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), header);
    w.headerTitle->setObjectName(QStringLiteral("headerTitle"));
    w.headerSubtitle = makeLabel(QString(), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), header);
    headerTexts->addStretch(1);
    headerTexts->addWidget(w.headerTitle);
    headerTexts->addWidget(w.headerSubtitle);
    headerTexts->addStretch(1);
    headerRow->addLayout(headerTexts);
    headerRow->addStretch(1);
    w.search = new ApplicationsSearchField(header);
    w.search->setObjectName(QStringLiteral("searchField"));
    // Each edit goes through setQuery, which ignores text equal to the current query.
    connect(w.search, &ApplicationsSearchField::queryEdited, this,
            [this](const QString& text) { setQuery(text.toStdString()); });
    headerRow->addWidget(w.search, 0, Qt::AlignVCenter);
    right->addWidget(header);
    right->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, workspace));

    auto* contentBox = new QWidget(workspace);
    auto* contentInset = new QVBoxLayout(contentBox);
    contentInset->setContentsMargins(16, 16, 16, 16);
    w.content = new QStackedWidget(contentBox);
    contentInset->addWidget(w.content);
    // The inventory and installers panels hold state_ by reference and read the query, expanded
    // families and confirmation flag from it. The updates panel reads only the model.
    w.inventory = new ApplicationInventoryPanel(model_, state_, w.content);
    w.updates = new UpdatesPanel(model_, w.content);
    w.installers = new InstallersPanel(model_, state_, w.content);
    w.content->addWidget(w.inventory);
    w.content->addWidget(w.updates);
    w.content->addWidget(w.installers);
    // The installers panel's move request goes through requestInstallerRemoval, which checks and
    // confirms before the model trashes anything.
    connect(w.installers, &InstallersPanel::moveRequested, this, &ApplicationsView::requestInstallerRemoval);
    right->addWidget(contentBox, 1);
    row->addLayout(right, 1);
    workspace->contentLayout()->addLayout(row, 1);
    column->addWidget(workspace, 1);
}

// A rail 232 wide: a caption, one card per mode in kAllApplicationsModes order, a stretch, then a
// footer with a mint shield title and a muted text.
QWidget* ApplicationsView::buildRail(QWidget* parent) {
    Widgets& w = *widgets_;
    auto* rail = new QWidget(parent);
    rail->setFixedWidth(232);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* caption = makeLabel(qsApplications(ApplicationsPresenter::railCaption()), Fonts::system(10.5, Fonts::semibold),
                              CorvaneTheme::muted(), rail);
    caption->setContentsMargins(18, 18, 18, 10);
    column->addWidget(caption);
    for (const ApplicationsMode mode : kAllApplicationsModes) {
        auto* card = new ApplicationsModeCard(mode, rail);
        // The name carries the enum value. For example, the installers card is named "modeCard2".
        card->setObjectName(QStringLiteral("modeCard%1").arg(static_cast<int>(mode)));
        // `mode` is captured by value, so each card selects its own mode.
        connect(card, &QAbstractButton::clicked, this, [this, mode] { select(mode); });
        w.modeCards[static_cast<std::size_t>(mode)] = card;
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(12, 0, 12, 0);
        inset->addWidget(card);
        column->addLayout(inset);
    }
    column->addStretch(1);
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    footer->setSpacing(5);
    auto* footerTitle = new PlainButton(qsApplications(ApplicationsPresenter::railFooterTitle()),
                                        QStringLiteral("checkmark.shield.fill"), Fonts::system(10.5, Fonts::semibold),
                                        CorvaneTheme::mint(), rail);
    // The footer title is a button used only as an icon and label: it takes no focus and lets
    // mouse events pass through.
    footerTitle->setFocusPolicy(Qt::NoFocus);
    footerTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    footer->addWidget(footerTitle, 0, Qt::AlignLeft);
    footer->addWidget(makeLabel(qsApplications(ApplicationsPresenter::railFooterText()), Fonts::system(9.5, Fonts::medium),
                                CorvaneTheme::muted(), rail, true));
    column->addLayout(footer);
    return rail;
}

// ---- Regions ----

void ApplicationsView::refreshTitleBar(const ApplicationsModelView& view) {
    Widgets& w = *widgets_;
    const ApplicationsTitleBar bar = ApplicationsPresenter::titleBar(view);
    w.titleBar->setSubtitle(qsApplications(bar.subtitle));
    w.titleBar->setBottomPadding(bar.bottomPadding);
    w.titleBar->setReadout(bar.showsCounts, qsApplications(bar.countText), qsApplications(bar.sizeText));
    const auto notice = ApplicationsPresenter::partialNotice(view);
    w.partialNotice->setVisible(notice.has_value());
    // When no notice is returned, the label is hidden and its old text is also cleared.
    w.partialNotice->setText(qsApplications(notice.value_or("")));
}

// The button key depends on the model: a first reading, or reading again after a reading found
// none. The button is hidden when the intro says so.
void ApplicationsView::refreshIntro(const ApplicationsModelView& view) {
    Widgets& w = *widgets_;
    const ApplicationsIntro intro = ApplicationsPresenter::intro(view);
    w.introButton->setTitleKey(qsApplications(ApplicationsPresenter::introButtonTitle(view)));
    w.introTitle->setText(qsApplications(intro.title));
    w.introDescription->setText(qsApplications(intro.description));
    w.introButton->setVisible(intro.showsButton);
    w.introMascot->setActive(intro.mascotActive);
    w.introMascot->setPhase(intro.mascotPhase);
}

// Fills the hero and every rail card, then the header for the current mode, then the panel for
// that mode.
void ApplicationsView::refreshMain(const ApplicationsModelView& view) {
    Widgets& w = *widgets_;
    const ApplicationsHero hero = ApplicationsPresenter::hero(view);
    w.heroMascot->setActive(view.isWorking);
    w.heroSize->setText(qsApplications(hero.sizeText));
    w.heroCounts->setText(qsApplications(hero.countsText));
    w.heroNote->setText(qsApplications(hero.note));
    w.updatesValue->setText(qsApplications(hero.updatesValue));
    w.installersValue->setText(qsApplications(hero.installersValue));

    for (const ApplicationsMode mode : kAllApplicationsModes) {
        ApplicationsModeCard* card = w.modeCards[static_cast<std::size_t>(mode)];
        // Every card is rewritten on each refresh: only the current mode's card is marked current,
        // and every card gets its value again.
        card->setCurrent(mode == state_.mode);
        card->setValue(qsApplications(ApplicationsPresenter::modeRailValue(mode, view)));
    }
    const ApplicationsModeTexts& texts = ApplicationsPresenter::mode(state_.mode);
    // Mode texts are Italian keys, so they are looked up here with L10n::tr, unlike the
    // presenter's other texts, which come back already translated.
    w.headerTitle->setText(qsApplications(L10n::tr(texts.title)));
    w.headerSubtitle->setText(qsApplications(L10n::tr(texts.subtitle)));
    // Modes without a prompt hide the search field. The field still gets the state's query, so
    // after `select` empties it the field shows nothing.
    w.search->setVisible(texts.searchPrompt != nullptr);
    if (texts.searchPrompt != nullptr) w.search->setPrompt(qsApplications(L10n::tr(texts.searchPrompt)));
    w.search->setQuery(qsApplications(state_.query));

    // Only the current mode's panel is refreshed. The others keep old content until their mode is
    // chosen.
    switch (state_.mode) {
        case ApplicationsMode::applications:
            w.content->setCurrentWidget(w.inventory);
            w.inventory->refresh(view);
            break;
        case ApplicationsMode::updates:
            w.content->setCurrentWidget(w.updates);
            w.updates->refresh(view);
            break;
        case ApplicationsMode::installers:
            w.content->setCurrentWidget(w.installers);
            w.installers->refresh(view);
            break;
    }
}

// ---- Actions ----

void ApplicationsView::select(ApplicationsMode mode) {
    // Brings a scheduled refresh up to date before the presenter empties the query and sets the
    // mode.
    catchUp();
    const bool scans = ApplicationsPresenter::select(state_, mode);
    // The query may have just been emptied, so the inventory panel must recompute which families
    // match.
    widgets_->inventory->invalidateFilter();
    // The presenter returns true for installers and updates on every selection, so each visit to
    // those modes starts a new scan.
    if (scans) {
        if (mode == ApplicationsMode::installers) model_.scanApplicationInstallers();
        if (mode == ApplicationsMode::updates) model_.scanApplicationUpdates();
    }
    // Refreshes at once rather than scheduling, so the chosen card and panel show without waiting.
    refreshNow();
}

void ApplicationsView::setQuery(const std::string& query) {
    catchUp();
    // An unchanged query returns before invalidating anything, so re-emitted text does not
    // refilter the inventory.
    if (query == state_.query) return;
    state_.query = query;
    // The inventory's filter depends on the query, so it is recomputed on the refresh that
    // follows.
    widgets_->inventory->invalidateFilter();
    refreshNow();
}

// Starts a reading. The screen updates when the model publishes and emits `changed`.
void ApplicationsView::readApplications() { model_.loadApplications(); }

void ApplicationsView::requestInstallerRemoval() {
    // Returns without a dialog while the presenter says moving is disabled for the current model.
    if (ApplicationsPresenter::installerMoveDisabled(ApplicationsPresenter::modelView(model_))) return;
    // The flag stays true while the confirmation is open, and the completion callback clears it.
    state_.confirmInstallerRemoval = true;
    // The message counts the selected removable installers against the rows the panel shows, so it
    // can say how many the search hides.
    const AlertRequest request = ApplicationsPresenter::installerConfirmation(
        model_.selectedRemovableApplicationInstallers(), widgets_->installers->shownInstallers());
    // The completion may run after this view is gone, so it checks `self` before touching state_.
    // The second button has no action and only closes the dialog.
    QPointer<ApplicationsView> self(this);
    AppModel* model = &model_;
    presentConfirmation(this, request.title, request.message,
                        {{request.buttons[0], [model] { model->trashSelectedApplicationInstallers(); }},
                         {request.buttons[1], {}}},
                        [self] {
                            if (self) self->state_.confirmInstallerRemoval = false;
                        });
}

void ApplicationsView::applyScopeChange() {
    // A review belongs to the scope it was opened in; the families fold up.
    model_.closeApplicationRemovalReview();
    ApplicationsPresenter::applyScopeChange(state_);
    // The presenter clears the expanded family IDs, and the panel folds its own rows to match. The
    // refresh is scheduled rather than run at once.
    widgets_->inventory->collapseAll();
    scheduleRefresh();
}

// ---- Its widgets ----

ApplicationsModeCard* ApplicationsView::modeCard(ApplicationsMode mode) const {
    // Indexed by the enum's integer value, as in buildRail.
    return widgets_->modeCards[static_cast<std::size_t>(mode)];
}
// These accessors return pointers set in buildSkeleton, so they are not null once construction has
// finished.
ApplicationsSearchField* ApplicationsView::searchField() const { return widgets_->search; }
PrimaryButton* ApplicationsView::introButton() const { return widgets_->introButton; }
ApplicationInventoryPanel* ApplicationsView::inventoryPanel() const { return widgets_->inventory; }
InstallersPanel* ApplicationsView::installersPanel() const { return widgets_->installers; }
UpdatesPanel* ApplicationsView::updatesPanel() const { return widgets_->updates; }
ApplicationRemovalView* ApplicationsView::removalView() const { return widgets_->review; }

}  // namespace corvane::ui
