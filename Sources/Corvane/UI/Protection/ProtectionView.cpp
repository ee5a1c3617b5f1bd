// The integrity screen's shell: construction, the refresh cycle, the title bar, the intro, the
// detail pages' header and routing, the confirmations and the actions they hand to the model.
#include "Corvane/UI/Protection/ProtectionView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Corvane/Applications/RunningBrowsers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionIntroFrame.h"
#include "Corvane/UI/Kit/SectionTitleBar.h"
#include "Corvane/UI/Protection/ProtectionWidgets.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

namespace {

// Looks up the localized string for a key through L10n and turns it into a QString for the shell's
// labels.
QString shellText(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

// Period of the running-browser check while the privacy hub is shown. At 2000 ms, a browser that
// starts or quits appears on the hub within about two seconds.
constexpr int kBrowserWatchMilliseconds = 2000;

}  // namespace

// Pointers to the widgets made by build(). Qt parenting owns the widgets; this struct only keeps
// the handles. It is defined only in this file and held through widgets_.
struct ProtectionView::Widgets {
    QVBoxLayout* outer = nullptr;
    SectionTitleBar* titleBar = nullptr;
    // The three pages are added in this order: introPage, summaryScroll, detailPage. refresh()
    // switches between them with setCurrentWidget.
    QStackedWidget* content = nullptr;

    // Intro.
    QWidget* introPage = nullptr;
    QHBoxLayout* introRow = nullptr;
    CorvaneSectionMascotView* introMascot = nullptr;
    QLabel* introTitle = nullptr;
    PrimaryButton* introButton = nullptr;

    // Summary.
    QScrollArea* summaryScroll = nullptr;
    ProtectionSummaryPage* summary = nullptr;

    // Detail.
    QWidget* detailPage = nullptr;
    PlainButton* back = nullptr;
    QLabel* detailTitle = nullptr;
    QLabel* detailSubtitle = nullptr;
    // Holds integrity, permissions and hub in that order. refreshDetail() picks one of them.
    QStackedWidget* pages = nullptr;
    QWidget* integrityPanel = nullptr;
    IntegrityDetailPage* integrity = nullptr;
    PermissionDetailPage* permissions = nullptr;
    PrivacyHubPage* hub = nullptr;
};

// The factory paired with AppSection::protection on the next line. The parent widget owns the
// returned view.
QWidget* ProtectionView::create(AppModel& model, QWidget* parent) { return new ProtectionView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::protection, &ProtectionView::create)

ProtectionView::ProtectionView(AppModel& model, QWidget* parent) : ProtectionView(model, Environment{}, parent) {}

// The order matters. build() must come before any refresh because refresh dereferences the widget
// pointers. browserWatch_ must exist before refreshNow() because refresh calls isActive() and
// stop() on it.
ProtectionView::ProtectionView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("protectionView"));
    // With no opener from the caller, the model's opener is used and the flag records it. view()
    // then keeps the model's own availability for that pane instead of marking it open.
    if (!environment_.openFullDiskAccessSettings) {
        environment_.openFullDiskAccessSettings = [this] { model_.openFullDiskAccessSettings(); };
        fullDiskAccessFromModel_ = true;
    }
    if (!environment_.openPrivacySettings) {
        environment_.openPrivacySettings = [this](const std::string& service) { model_.openPrivacySettings(service); };
        privacySettingsFromModel_ = true;
    }
    build();
    // Model changes only mark the view stale and schedule a redraw, so several changes in one turn
    // lead to a single refreshNow().
    connect(&model_, &AppModel::changed, this, &ProtectionView::scheduleRefresh);
    browserWatch_ = new QTimer(this);
    browserWatch_->setInterval(kBrowserWatchMilliseconds);
    connect(browserWatch_, &QTimer::timeout, this, &ProtectionView::watchRunningBrowsers);
    // Coming back to the front re-checks browsers immediately rather than waiting up to two
    // seconds. watchRunningBrowsers() itself ignores this unless the privacy hub is visible.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive) watchRunningBrowsers();
    });
    refreshNow();
}

ProtectionView::~ProtectionView() = default;

// view() may re-read the model and update the cached view_, so it is not const; hence the cast.
ProtectionShell::Content ProtectionView::shownContent() const {
    return ProtectionShell::content(const_cast<ProtectionView*>(this)->view(), state_);
}

// ---- Context ----

const ProtectionModelView& ProtectionView::view() {
    // The model is re-read both when it is marked stale and while a scheduled refresh is still
    // pending. A read made between a model change and its redraw therefore already sees the new
    // state.
    if (viewStale_ || refresh_.pending()) {
        view_ = ProtectionModelView::of(model_);
        // An opener of the caller's always opens.
        if (!fullDiskAccessFromModel_) view_.fullDiskAccessPane = {true, {}};
        // The chained assignment marks both the microphone and the camera pane as openable with no
        // reason attached.
        if (!privacySettingsFromModel_) view_.microphonePane = view_.cameraPane = {true, {}};
        viewStale_ = false;
    }
    return view_;
}

void ProtectionView::openPrivacySettings(const std::string& service) {
    if (environment_.openPrivacySettings) environment_.openPrivacySettings(service);
}

void ProtectionView::openFullDiskAccessSettings() {
    if (environment_.openFullDiskAccessSettings) environment_.openFullDiskAccessSettings();
}

// The model's application list is searched first for the browser's bundle identifier. Failing
// that, RunningBrowsers is asked under the current MacRoot. An empty string means neither found
// it, and BrowserIconView::paint then draws the fallback tile.
std::string ProtectionView::browserApplicationPath(BrowserPrivacyBrowser browser) const {
    const std::string_view identifier = RunningBrowsers::bundleIdentifier(browser);
    for (const auto& application : model_.applications()) {
        if (application.bundleIdentifier && *application.bundleIdentifier == identifier) return application.path;
    }
    return RunningBrowsers::applicationPath(MacRoot::current(), browser).value_or(std::string());
}

// ---- Refresh cycle ----

void ProtectionView::scheduleRefresh() {
    // viewStale_ is set before scheduling so that any view() call made before the scheduled
    // refreshNow runs already re-reads the model.
    viewStale_ = true;
    refresh_.schedule([this] { refreshNow(); });
}

void ProtectionView::refreshNow() { refresh(true); }

// done() must follow view(), because view() uses refresh_.pending() to decide whether to re-read.
// Clearing it first would let a refresh(false) draw over a model change it never read.
void ProtectionView::refresh(bool freshModel) {
    if (freshModel) viewStale_ = true;
    const ProtectionModelView& current = view();  // reads the model when it is stale or changed
    refresh_.done();
    Widgets& w = *widgets_;
    // The readout shows only when completionDetail has a value. The bar's bottom padding is then 4
    // instead of 14 to make room for it.
    const auto completion = ProtectionSummary::completionDetail(current);
    w.titleBar->setReadout(completion.has_value(), ProtectionSummary::completionState(current).value_or(QString()),
                           completion.value_or(QString()));
    w.titleBar->setBottomPadding(completion ? 4 : 14);

    const ProtectionShell::Content content = ProtectionShell::content(current, state_);
    switch (content) {
        case ProtectionShell::Content::intro:
            refreshIntro();
            // The switch happens only when the page actually differs, so a redraw does not
            // re-select the page already shown.
            if (w.content->currentWidget() != w.introPage) w.content->setCurrentWidget(w.introPage);
            break;
        case ProtectionShell::Content::summary:
            w.summary->refresh(compact_);
            if (w.content->currentWidget() != w.summaryScroll) w.content->setCurrentWidget(w.summaryScroll);
            break;
        case ProtectionShell::Content::detail:
            refreshDetail();
            if (w.content->currentWidget() != w.detailPage) w.content->setCurrentWidget(w.detailPage);
            break;
    }
    // Only the privacy hub polls browsers. QTimer::start restarts a running timer, so it is called
    // only when the timer is idle to avoid pushing the next check back on every redraw.
    const bool watching = content == ProtectionShell::Content::detail && state_.detail == ProtectionDetail::privacy;
    if (watching && !browserWatch_->isActive()) browserWatch_->start();
    if (!watching) browserWatch_->stop();
}

void ProtectionView::watchRunningBrowsers() {
    // Timer ticks and activation signals can arrive while hidden or on another page; those are
    // ignored.
    if (!isVisible() || !state_.detail || *state_.detail != ProtectionDetail::privacy) return;
    // Compares the model's live list against the last read view and redraws with a fresh read only
    // when they differ, so an unchanged set costs no repaint.
    if (model_.runningBrowsers() != view().runningBrowsers) refresh(true);
}

void ProtectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The section paints its whole area, as every screen does over the window's backdrop.
    painter.fillRect(rect(), CorvaneTheme::ink());
    IntegrityBackdrop::paint(painter, QRectF(rect()));
}

// Work is done only when the width crosses ProtectionShell's compact threshold. The redraw then
// passes the new flag to the summary page.
void ProtectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = ProtectionShell::isCompact(width());
    if (compact == compact_) return;
    compact_ = compact;
    applyCompact();
    refreshNow();
}

void ProtectionView::applyCompact() {
    Widgets& w = *widgets_;
    // For example, compact margins are 24, 22, 24, 26 and wide ones are 34, 30, 34, 26. The bottom
    // margin stays 26 in both.
    w.outer->setContentsMargins(compact_ ? 24 : 34, compact_ ? 22 : 30, compact_ ? 24 : 34, 26);
    w.introRow->setSpacing(compact_ ? 28 : 52);
    // The mascot is square: 220 pixels when compact, 310 when wide.
    const int mascot = compact_ ? 220 : 310;
    w.introMascot->setFixedSize(mascot, mascot);
    w.introTitle->setFont(Fonts::system(compact_ ? 26 : 31, Fonts::semibold));
}

// ---- Skeleton ----

void ProtectionView::build() {
    Widgets& w = *widgets_;
    w.outer = new QVBoxLayout(this);
    w.outer->setSpacing(0);
    w.titleBar = new SectionTitleBar(shellText("Integrità"), this);
    w.titleBar->setSubtitle(shellText("Controlla firme, protezioni e accessi salvati sul Mac."));
    w.titleBar->setObjectName(QStringLiteral("protectionTitleBar"));
    w.outer->addWidget(w.titleBar);
    w.content = new QStackedWidget(this);
    w.outer->addWidget(w.content, 1);

    buildIntro();
    w.content->addWidget(w.introPage);

    w.summaryScroll = new QScrollArea(w.content);
    w.summaryScroll->setObjectName(QStringLiteral("summaryScroll"));
    w.summaryScroll->setWidgetResizable(true);
    w.summaryScroll->setFrameShape(QFrame::NoFrame);
    w.summaryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.summaryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // indicators hidden; the wheel scrolls
    w.summaryScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    w.summaryScroll->viewport()->setAutoFillBackground(false);
    w.summary = new ProtectionSummaryPage(*this, w.summaryScroll);
    w.summaryScroll->setWidget(w.summary);
    w.summary->setAutoFillBackground(false);  // setWidget turns it on: the screen's backdrop shows through
    w.content->addWidget(w.summaryScroll);

    buildDetail();
    w.content->addWidget(w.detailPage);
    // The flag is taken from the width at build time and applied once. Afterwards resizeEvent
    // keeps it current.
    compact_ = ProtectionShell::isCompact(width());
    applyCompact();
}

void ProtectionView::buildIntro() {
    Widgets& w = *widgets_;
    const SectionIntroFrame frame = makeSectionIntroFrame(AppSection::protection, 0, 52, w.content);
    w.introPage = frame.page;
    w.introPage->setObjectName(QStringLiteral("introPage"));
    // The cast relies on the intro frame's page having a QHBoxLayout. applyCompact later sets that
    // layout's spacing.
    w.introRow = static_cast<QHBoxLayout*>(frame.page->layout());
    w.introMascot = frame.mascot;
    QWidget* columnBox = frame.columnBox;
    frame.column->setSpacing(18);
    w.introTitle = makeLabel(shellText("Verifica ciò che protegge il Mac"), Fonts::system(31, Fonts::semibold),
                             CorvaneTheme::text(), columnBox, true);
    w.introTitle->setObjectName(QStringLiteral("introTitle"));
    frame.heading->addWidget(w.introTitle);
    auto* description =
        makeLabel(shellText("Corvane controlla le protezioni di macOS, le firme delle applicazioni e gli accessi a microfono "
                       "e videocamera. Ogni segnalazione include il motivo."),
                  Fonts::system(14), CorvaneTheme::muted(), columnBox, true);
    description->setObjectName(QStringLiteral("introDescription"));
    description->setMaximumWidth(540);
    frame.heading->addWidget(description);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    // The list of intro rows depends on whether the current MacRoot is the host.
    for (const ProtectionShell::IntroRow& row : ProtectionShell::introRows(MacRoot::current().isHost())) {
        rows->addWidget(new IntegrityIntroRow(row.symbol, row.title, row.detail, columnBox));
    }
    frame.column->addLayout(rows);
    w.introButton = new PrimaryButton(QStringLiteral("Avvia il controllo"), QStringLiteral("checkmark.shield"), columnBox);
    w.introButton->setObjectName(QStringLiteral("startCheckButton"));
    // The button only starts the model's protection scan. While the model works, refreshIntro
    // disables it.
    connect(w.introButton, &QAbstractButton::clicked, this, &ProtectionView::scan);
    frame.column->addWidget(w.introButton, 0, Qt::AlignLeft);
}

void ProtectionView::buildDetail() {
    Widgets& w = *widgets_;
    w.detailPage = new QWidget(w.content);
    auto* column = new QVBoxLayout(w.detailPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The header band is 58 pixels high: back button, a 24-pixel vertical divider, then title over
    // subtitle. Stretches above and below keep that pair centred. refreshDetail fills in the
    // texts.
    auto* header = new BottomRuleBand(w.detailPage);
    header->setFixedHeight(58);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(12);
    w.back = new PlainButton(shellText("Torna a Integrità"), QStringLiteral("chevron.left"), Fonts::system(12, Fonts::medium),
                             CorvaneTheme::accent(AppSection::protection), header);
    w.back->setObjectName(QStringLiteral("backButton"));
    w.back->setFocusPolicy(Qt::StrongFocus);
    connect(w.back, &QAbstractButton::clicked, this, &ProtectionView::back);
    row->addWidget(w.back);
    auto* divider = new HairLine(Qt::Vertical, 0.08, 0, header);
    divider->setFixedHeight(24);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    w.detailTitle = makeLabel(QString(), Fonts::system(19, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), header);
    w.detailTitle->setObjectName(QStringLiteral("detailTitle"));
    w.detailSubtitle = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), header);
    texts->addStretch(1);
    texts->addWidget(w.detailTitle);
    texts->addWidget(w.detailSubtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addWidget(header);

    // The three detail pages share one stack, and each receives this view as its
    // ProtectionScreenContext.
    w.pages = new QStackedWidget(w.detailPage);
    w.integrity = new IntegrityDetailPage(*this, w.pages);
    w.permissions = new PermissionDetailPage(*this, w.pages);
    w.hub = new PrivacyHubPage(*this, w.pages);
    w.pages->addWidget(w.integrity);
    w.pages->addWidget(w.permissions);
    w.pages->addWidget(w.hub);
    column->addWidget(w.pages, 1);
}

void ProtectionView::refreshIntro() {
    Widgets& w = *widgets_;
    // While the model works, the mascot animates from phase 0.3 and the start button is disabled,
    // so a second scan cannot be started from the intro.
    const bool working = model_.isWorking();
    w.introMascot->setActive(working);
    w.introMascot->setPhase(working ? 0.3 : 0);
    w.introButton->setDisabled(working);
}

void ProtectionView::refreshDetail() {
    Widgets& w = *widgets_;
    // refresh() calls this only for Content::detail, where state_.detail is expected to hold a
    // value; the dereference depends on that.
    const ProtectionDetail detail = *state_.detail;
    const auto header = ProtectionShell::detailHeader(detail);
    w.detailTitle->setText(header.title);
    w.detailSubtitle->setText(header.subtitle);
    // Only the page being shown is refreshed; the two hidden ones keep their last contents.
    switch (detail) {
        case ProtectionDetail::applications:
            w.integrity->refresh();
            w.pages->setCurrentWidget(w.integrity);
            break;
        case ProtectionDetail::permissions:
            w.permissions->refresh();
            w.pages->setCurrentWidget(w.permissions);
            break;
        case ProtectionDetail::privacy:
            w.hub->refresh();
            w.pages->setCurrentWidget(w.hub);
            break;
    }
}

// ---- Actions ----

void ProtectionView::scan() { model_.scanProtection(); }

void ProtectionView::openDetail(ProtectionDetail detail) {
    // The privacy hub is routed through openPrivacyHub so ProtectionShell can set up the hub state
    // from the current privacy data.
    if (detail == ProtectionDetail::privacy) {
        openPrivacyHub();
        return;
    }
    state_.detail = detail;
    // Switching pages does not re-read the model; it draws over the last read view.
    refresh(false);
}

void ProtectionView::openPrivacyHub() {
    ProtectionShell::openPrivacyHub(state_, view().privacy);
    // Unlike openDetail, this re-reads the model, so the hub opens with current data such as the
    // running browsers.
    refreshNow();
}

void ProtectionView::back() {
    ProtectionShell::back(state_);
    refresh(false);
}

void ProtectionView::requestConfirmation(ProtectionDialogs::Kind kind) {
    using Kind = ProtectionDialogs::Kind;
    // The dialog's flag: set while it is shown, cleared when it closes.
    bool* pending = nullptr;
    // Each kind has its own flag in state_. A second request for a kind whose dialog is still open
    // returns at the check below, so no duplicate dialog appears.
    switch (kind) {
        case Kind::findings: pending = &state_.pendingFindingRemoval; break;
        case Kind::permissions: pending = &state_.pendingPermissionRevocation; break;
        case Kind::browserData: pending = &state_.pendingBrowserRemoval; break;
        case Kind::recentItems: pending = &state_.pendingRecentRemoval; break;
        case Kind::wifiNetworks: pending = &state_.pendingWiFiRemoval; break;
    }
    if (*pending) return;
    *pending = true;
    const AlertRequest request = ProtectionDialogs::request(kind, view(), state_);
    QPointer<ProtectionView> self(this);
    // pending points into this view's state_, so the callback touches it only after the QPointer
    // shows the view still exists. Index 0 runs the removal; any other index only clears the flag
    // and redraws.
    ConfirmationPresenter::current().present(this, request, [self, kind, pending](int index) {
        if (!self) return;
        *pending = false;
        if (index == 0) self->confirm(kind);
        self->refreshNow();
    });
}

void ProtectionView::confirm(ProtectionDialogs::Kind kind) {
    using Kind = ProtectionDialogs::Kind;
    // The selected records are taken from the last read view, which is the same data the dialog
    // was built from.
    const ProtectionModelView& current = view();
    switch (kind) {
        case Kind::findings:
            model_.trashSelectedSecurityFindings();
            break;
        case Kind::permissions: {
            auto items = ProtectionDialogs::selectedPermissions(current, state_);
            // The permission selection is cleared whatever the revocation returns. The other kinds
            // clear their selection only when the model reports success, so a refused removal
            // keeps the user's choice.
            state_.selectedPermissions.clear();  // always, before the call
            model_.revokeAppPermissions(std::move(items));
            break;
        }
        case Kind::browserData:
            if (model_.removeBrowserPrivacyRecords(ProtectionDialogs::selectedBrowserRecords(current, state_))) {
                state_.selectedBrowserRecords.clear();
            }
            break;
        case Kind::recentItems:
            if (model_.removeRecentItems(ProtectionDialogs::selectedRecentItems(current, state_))) {
                state_.selectedRecentItems.clear();
            }
            break;
        case Kind::wifiNetworks:
            if (model_.forgetWiFiNetworks(ProtectionDialogs::selectedWiFiNetworks(current, state_))) {
                state_.selectedWiFiNetworks.clear();
            }
            break;
    }
}

// ---- Widgets ----

PrimaryButton* ProtectionView::introButton() const { return widgets_->introButton; }
QWidget* ProtectionView::introPage() const { return widgets_->introPage; }
ProtectionSummaryPage* ProtectionView::summaryPage() const { return widgets_->summary; }
IntegrityDetailPage* ProtectionView::integrityPage() const { return widgets_->integrity; }
PermissionDetailPage* ProtectionView::permissionPage() const { return widgets_->permissions; }
PrivacyHubPage* ProtectionView::privacyHub() const { return widgets_->hub; }
PlainButton* ProtectionView::backButton() const { return widgets_->back; }
QLabel* ProtectionView::detailTitle() const { return widgets_->detailTitle; }
QWidget* ProtectionView::titleBar() const { return widgets_->titleBar; }

}  // namespace corvane::ui
