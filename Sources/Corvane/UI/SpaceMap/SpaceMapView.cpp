// The space map screen's skeleton: construction, the refresh cycle and its change handlers, the
// title bar, the introduction, the navigation bar with the breadcrumb, the sheets and the
// actions of the controls.
#include "Corvane/UI/SpaceMap/SpaceMapView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/Shell/FolderPicker.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/SpaceMap/SpaceBubbleMap.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"
#include "Corvane/UI/SpaceMap/SpaceMapList.h"
#include "Corvane/UI/SpaceMap/SpaceMapSheets.h"
#include "Corvane/UI/SpaceMap/SpaceMapViewWidgets.h"

namespace corvane::ui {

namespace {

// Passes the key to L10n::tr and turns the returned std::string into a QString; every caller here
// passes the displayed Italian text as the key.
QString spaceViewText(const char* key) { return QString::fromStdString(L10n::tr(key)); }

// A bordered button of the title and navigation bars: a symbol and an optional text.
PlainButton* spaceBorderedButton(const QString& text, const QString& symbol, QWidget* parent) {
    auto* button = new PlainButton(text, symbol, Fonts::system(12, Fonts::medium), CorvaneTheme::text(), parent);
    // Symbol-only buttons (Back and Forward pass an empty text) get 8 px sides instead of 11, so
    // they stay close to square.
    button->setPadding(text.isEmpty() ? QMargins(8, 5, 8, 5) : QMargins(11, 5, 11, 5));
    button->setFill(PlainButton::Fill::rounded, CorvaneTheme::white(0.08), 7);
    button->setContentAlignment(Qt::AlignCenter);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The crumb icon's side in pixels; it is also the text's left offset, so the name starts at 14 + 5
// = 19 px.
constexpr qreal kSpaceCrumbIcon = 14;
// Both the height of each crumb and the fixed height of the breadcrumb scroll area, so a crumb
// fills the bar's row exactly.
constexpr int kSpaceCrumbHeight = 30;

}  // namespace

// One crumb of the breadcrumb: the item icon and the folder's name, never truncated.
class SpaceCrumbButton : public QAbstractButton {
public:
    // NoFocus keeps crumbs out of the tab chain. The icon is a child of the button, so it moves
    // with it, and set() applies the crumb's colour, text, tooltip and font.
    SpaceCrumbButton(const SpaceCrumb& crumb, QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        icon_ = new SpaceMapItemIcon(QString::fromStdString(crumb.symbol), crumb.application, kSpaceCrumbIcon, this);
        set(crumb);
    }
    // Can restyle an existing button in place: the current crumb gets the text colour and
    // semibold, the others muted and medium. updateGeometry is needed because text and font change
    // the size hint.
    void set(const SpaceCrumb& crumb) {
        crumb_ = crumb;
        icon_->setItem(QString::fromStdString(crumb.symbol), crumb.application);
        const QColor colour = crumb.isCurrent ? CorvaneTheme::text() : CorvaneTheme::muted();
        icon_->setColor(colour);
        setText(QString::fromStdString(crumb.name));
        setAccessibleName(text());
        setPlainToolTip(this, QString::fromStdString(crumb.tooltip));
        setFont(Fonts::system(11.5, crumb.isCurrent ? Fonts::semibold : Fonts::medium));
        updateGeometry();
        update();
    }
    const SpaceCrumb& crumb() const { return crumb_; }
    // The width is icon plus 5 px gap plus the text's advance, rounded up, plus 2 px slack. For
    // example, an advance of 40.3 gives ceil(59.3) = 60, plus 2, for 62 × 30.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(kSpaceCrumbIcon + 5 + metrics.horizontalAdvance(text()))) + 2, kSpaceCrumbHeight};
    }
    // A minimum equal to the hint is what keeps a name from being truncated: the fixed-size crumb
    // row can only grow.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Centres the icon vertically at x = 0; with the 30 px height that is (30 − 14) / 2 = 8 px
    // down.
    void resizeEvent(QResizeEvent*) override { icon_->move(0, static_cast<int>((height() - kSpaceCrumbIcon) / 2)); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(crumb_.isCurrent ? CorvaneTheme::text() : CorvaneTheme::muted());
        // The text rect begins after icon and gap and is vertically centred. Its pen repeats the
        // colour rule set() gave the icon, so icon and name always match.
        painter.drawText(QRectF(kSpaceCrumbIcon + 5, 0, width() - kSpaceCrumbIcon - 5, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    // Kept so paintEvent can read isCurrent and callers can read the crumb's id through crumb().
    SpaceCrumb crumb_;
    SpaceMapItemIcon* icon_;
};

// The factory handed to the section macro below; each call builds a fresh screen with default
// surroundings.
QWidget* SpaceMapView::create(AppModel& model, QWidget* parent) { return new SpaceMapView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::spaceMap, &SpaceMapView::create)

SpaceMapView::SpaceMapView(AppModel& model, QWidget* parent) : SpaceMapView(model, Environment{}, parent) {}

// Every empty Environment member is filled before buildSkeleton and refreshNow can call it, so the
// rest of the class calls them without checks.
SpaceMapView::SpaceMapView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(model),
      environment_(std::move(environment)),
      widgets_(std::make_unique<Widgets>()),
      icons_(new SpaceMapIconImages(this)) {
    setObjectName(QStringLiteral("spaceMapView"));
    if (!environment_.chooseFolder) environment_.chooseFolder = [](QWidget* parent) { return chooseFolder(parent); };
    if (!environment_.reveal) environment_.reveal = [](const std::string& path) { revealInFileManager(path); };
    if (!environment_.systemVolume) environment_.systemVolume = [] { return MacRoot::current().path("/"); };
    if (!environment_.homeFolder) environment_.homeFolder = [] { return MacRoot::current().home(); };
    // The seen revision and folder are recorded before the first refreshNow. Its
    // noticeFolderChanges then finds nothing new, so the first appearance neither collapses the
    // others nor scrolls the list.
    seenRevision_ = model_.spaceMapRevision();
    seenFolder_ = currentFolder();
    buildSkeleton();
    // The general change signal only schedules; RefreshCoalescer is meant to fold several changes
    // into one refreshNow.
    connect(&model_, &AppModel::changed, this, &SpaceMapView::scheduleRefresh);
    // These four only mark the list for rebuilding through listDirty_; they do not schedule a
    // refresh themselves.
    for (auto signal : {&AppModel::spaceMapChanged, &AppModel::spaceChildIDsChanged, &AppModel::spaceMapRevisionChanged,
                        &AppModel::spaceNavigationChanged}) {
        connect(&model_, signal, this, [this] { listDirty_ = true; });
    }
    // A late-loading icon image only needs the bubbles repainted, and only once buildWorkspace has
    // created them.
    connect(icons_, &SpaceMapIconImages::imageLoaded, this, [this] {
        if (widgets_->bubbles != nullptr) widgets_->bubbles->update();
    });
    // Draws the first state at once instead of waiting for an event-loop turn.
    refreshNow();
}

// Defined here, where Widgets is a complete type, as std::unique_ptr<Widgets> requires for its
// deleter.
SpaceMapView::~SpaceMapView() = default;

// ---- Refresh cycle ----

bool SpaceMapView::showsIntro() const { return model_.spaceMap() == nullptr; }

SpaceMap::NodeID SpaceMapView::currentFolder() const {
    // Navigation is consulted only when a map exists; without one the answer is 0, matching
    // seenFolder_'s initial value.
    return model_.spaceMap() != nullptr ? model_.spaceNavigation().current() : 0;
}

// refreshNow starts by calling refresh_.done(), so a direct refreshNow also settles a pending
// scheduled one.
void SpaceMapView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

// Say the revision is unchanged but navigation moved from folder 5 to 9. Then the others collapse,
// the list is marked dirty and scrolled to row 0, and icons are kept. A new revision also clears
// the icon images.
void SpaceMapView::noticeFolderChanges() {
    const UUID revision = model_.spaceMapRevision();
    const SpaceMap::NodeID folder = currentFolder();
    const bool newMap = revision != seenRevision_;
    if (!newMap && folder == seenFolder_) return;
    seenRevision_ = revision;
    seenFolder_ = folder;
    showingOthers_ = false;
    listDirty_ = true;
    if (newMap) icons_->clear();  // images of the old revision are never shown again
    // The list may not exist yet, before buildWorkspace has run.
    if (widgets_->list != nullptr) widgets_->list->scrollToRow(0);
}

// noticeFolderChanges runs before the workspace refresh so that the reset showingOthers_ and
// listDirty_ are already in place when the workspace is drawn.
void SpaceMapView::refreshNow() {
    refresh_.done();
    noticeFolderChanges();
    // Sheets are separate windows parented to the view itself, not to content, so disabling
    // content while the model works leaves an open sheet usable.
    widgets_->content->setEnabled(!model_.isWorking());
    refreshTitleBar();
    const SpaceMap* map = model_.spaceMap();
    QWidget* page = map != nullptr ? widgets_->mapPage : widgets_->introPage;
    // Switches the stacked page only on an actual change.
    if (widgets_->pages->currentWidget() != page) widgets_->pages->setCurrentWidget(page);
    // The intro page has no navigation bar, workspace or footer, and those refreshers require a
    // map reference, so the cycle stops here.
    if (map == nullptr) {
        refreshIntro();
        return;
    }
    refreshNavigationBar(*map);
    refreshWorkspace(*map);
    refreshFooter(*map);
}

// The cache is keyed on the pixel size, so a change of device pixel ratio at the same logical size
// also re-renders the gradients.
void SpaceMapView::paintEvent(QPaintEvent* event) {
    // The backdrop's gradients are drawn once per size: the transparent list and bubbles above
    // it repaint often, and each repaint draws what lies under them.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (backdrop_.size() != pixels) {
        backdrop_ = QPixmap(pixels);
        backdrop_.setDevicePixelRatio(ratio);
        QPainter offscreen(&backdrop_);
        SectionAmbientBackdrop::paint(offscreen, QRectF(rect()), CorvaneTheme::violet());
    }
    QPainter painter(this);
    const QRect area = event->rect();
    // Only the damaged area is copied. The source rect is scaled to pixels: at ratio 2, area (10,
    // 20, 100 × 50) reads (20, 40, 200 × 100) from the pixmap.
    painter.drawPixmap(area, backdrop_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

// ---- Skeleton, title bar, introduction ----

void SpaceMapView::buildSkeleton() {
    auto* outer = new QVBoxLayout(this);
    // The margins around the whole screen; everything else sits inside content, which is what
    // refreshNow disables.
    outer->setContentsMargins(34, 30, 34, 26);
    outer->setSpacing(0);
    widgets_->content = new QWidget(this);
    widgets_->content->setObjectName(QStringLiteral("spaceContent"));
    outer->addWidget(widgets_->content);
    auto* column = new QVBoxLayout(widgets_->content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Builders append to the layouts made just before them: the title bar goes into content's
    // column, and the navigation bar, workspace and footer stack into mapPage's column in that
    // order.
    buildTitleBar();
    widgets_->pages = new QStackedWidget(widgets_->content);
    buildIntro();
    widgets_->mapPage = new QWidget(widgets_->pages);
    auto* mapColumn = new QVBoxLayout(widgets_->mapPage);
    mapColumn->setContentsMargins(0, 0, 0, 0);
    mapColumn->setSpacing(12);
    buildNavigationBar();
    buildWorkspace();
    buildFooter();
    // The page order fixes intro at index 0 and map at index 1; refreshNow selects pages by
    // widget, not index.
    widgets_->pages->addWidget(widgets_->introPage);
    widgets_->pages->addWidget(widgets_->mapPage);
    // Stretch 1 gives the pages all height left under the title bar.
    column->addWidget(widgets_->pages, 1);
}

void SpaceMapView::buildTitleBar() {
    Widgets& w = *widgets_;
    auto* bar = new QWidget(w.content);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 3);
    row->setSpacing(8);
    auto* title = makeLabel(spaceViewText("Mappa disco"), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(), bar);
    title->setObjectName(QStringLiteral("titleLabel"));
    row->addWidget(title);
    row->addStretch(1);
    w.rescan = spaceBorderedButton(spaceViewText("Aggiorna"), QStringLiteral("arrow.clockwise"), bar);
    w.rescan->setObjectName(QStringLiteral("rescanButton"));
    connect(w.rescan, &QAbstractButton::clicked, this, &SpaceMapView::rescan);
    row->addWidget(w.rescan);
    w.startOver = spaceBorderedButton(spaceViewText("Ricomincia"), QStringLiteral("arrow.uturn.backward"), bar);
    w.startOver->setObjectName(QStringLiteral("startOverButton"));
    connect(w.startOver, &QAbstractButton::clicked, this, &SpaceMapView::startOver);
    row->addWidget(w.startOver);
    // The cast relies on buildSkeleton having given content a QVBoxLayout before calling this.
    static_cast<QVBoxLayout*>(w.content->layout())->addWidget(bar);
}

// Rescan and start over act on a loaded map, so they are hidden on the intro.
void SpaceMapView::refreshTitleBar() {
    const bool loaded = model_.spaceMap() != nullptr;
    widgets_->rescan->setVisible(loaded);
    widgets_->startOver->setVisible(loaded);
}

void SpaceMapView::buildIntro() {
    Widgets& w = *widgets_;
    w.introPage = new QWidget(w.pages);
    // Equal stretches on both sides centre the mascot and text column horizontally; the stretches
    // inside the text column centre it vertically.
    auto* centre = new QHBoxLayout(w.introPage);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(46);
    centre->addStretch(1);
    w.mascot = new CorvaneSectionMascotView(AppSection::spaceMap, false, 0.16, w.introPage);
    w.mascot->setFixedSize(290, 290);
    centre->addWidget(w.mascot, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(18);
    texts->addStretch(1);
    auto* headline = makeLabel(spaceViewText("Segui lo spazio, cartella per cartella"), Fonts::system(30, Fonts::semibold),
                               CorvaneTheme::text(), w.introPage, true);
    headline->setObjectName(QStringLiteral("introHeadline"));
    headline->setMaximumWidth(520);
    texts->addWidget(headline);
    auto* body = makeLabel(spaceViewText("Apri una cartella e segui lo spazio fino ai file che lo occupano."),
                           Fonts::system(14), CorvaneTheme::muted(), w.introPage, true);
    body->setMaximumWidth(520);
    texts->addWidget(body);
    w.scanSystem = new PrimaryButton(QStringLiteral("Analizza Macintosh HD"), QStringLiteral("internaldrive"), w.introPage);
    w.scanSystem->setObjectName(QStringLiteral("scanSystemButton"));
    connect(w.scanSystem, &QAbstractButton::clicked, this, &SpaceMapView::scanSystemVolume);
    texts->addWidget(w.scanSystem, 0, Qt::AlignLeft);
    auto* secondary = new QHBoxLayout;
    secondary->setSpacing(15);
    // Captures w and secondary by reference; it is only called within this function, while both
    // are alive.
    const auto accentButton = [&](const char* text, const char* symbol, const char* name) {
        auto* button = new PlainButton(spaceViewText(text), QString::fromLatin1(symbol), Fonts::system(13, Fonts::medium),
                                       CorvaneTheme::violet(), w.introPage);
        button->setObjectName(QString::fromLatin1(name));
        button->setCursor(Qt::PointingHandCursor);
        secondary->addWidget(button);
        return button;
    };
    w.home = accentButton("Cartella Inizio", "house", "homeButton");
    connect(w.home, &QAbstractButton::clicked, this, &SpaceMapView::scanHomeFolder);
    w.otherFolder = accentButton("Scegli un’altra cartella", "folder", "otherFolderButton");
    connect(w.otherFolder, &QAbstractButton::clicked, this, &SpaceMapView::chooseFolderAndScan);
    secondary->addStretch(1);
    texts->addLayout(secondary);
    texts->addStretch(1);
    centre->addLayout(texts);
    centre->addStretch(1);
}

// The mascot animates, at a different phase, while the model works, and the scan button is
// disabled so a second scan can't be started from the intro.
void SpaceMapView::refreshIntro() {
    const bool working = model_.isWorking();
    widgets_->mascot->setActive(working);
    widgets_->mascot->setPhase(working ? 0.34 : 0.16);
    widgets_->scanSystem->setDisabled(working);
}

// ---- Navigation bar ----

void SpaceMapView::buildNavigationBar() {
    Widgets& w = *widgets_;
    auto* frame = new SectionWorkspaceBackground(12, w.mapPage);
    frame->setObjectName(QStringLiteral("navigationBar"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    frame->contentLayout()->addLayout(row);

    // Symbol-only, so the tooltip and accessible name carry the meaning.
    w.back = spaceBorderedButton(QString(), QStringLiteral("chevron.left"), frame);
    w.back->setObjectName(QStringLiteral("backButton"));
    setPlainToolTip(w.back, spaceViewText("Indietro"));
    w.back->setAccessibleName(spaceViewText("Indietro"));
    // Qt::CTRL maps to the Command key on macOS.
    w.back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    connect(w.back, &QAbstractButton::clicked, this, &SpaceMapView::goBack);
    row->addWidget(w.back);
    w.forward = spaceBorderedButton(QString(), QStringLiteral("chevron.right"), frame);
    w.forward->setObjectName(QStringLiteral("forwardButton"));
    setPlainToolTip(w.forward, spaceViewText("Avanti"));
    w.forward->setAccessibleName(spaceViewText("Avanti"));
    w.forward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    connect(w.forward, &QAbstractButton::clicked, this, &SpaceMapView::goForward);
    row->addWidget(w.forward);

    // Both scroll bars are off: the breadcrumb is scrolled only from code, to keep the current
    // crumb visible.
    w.breadcrumb = new QScrollArea(frame);
    w.breadcrumb->setObjectName(QStringLiteral("breadcrumb"));
    w.breadcrumb->setFrameShape(QFrame::NoFrame);
    w.breadcrumb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.breadcrumb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable, so crumbRow keeps its own width, wider than the viewport when the path is
    // long, which is what gives the scroll bar a range.
    w.breadcrumb->setWidgetResizable(false);
    w.breadcrumb->setFixedHeight(kSpaceCrumbHeight);
    // Nothing of the scroll area paints: the crumbs sit on the bar's own background.
    w.breadcrumb->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    w.breadcrumb->viewport()->setAutoFillBackground(false);
    w.breadcrumb->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    w.crumbRow = new QWidget;
    w.crumbRow->setObjectName(QStringLiteral("crumbRow"));
    w.crumbRow->setAutoFillBackground(false);
    w.crumbRow->setAttribute(Qt::WA_TranslucentBackground);
    w.crumbRow->setStyleSheet(QStringLiteral("#crumbRow { background: transparent; }"));
    w.crumbLayout = new QHBoxLayout(w.crumbRow);
    w.crumbLayout->setContentsMargins(5, 0, 5, 0);
    w.crumbLayout->setSpacing(6);
    // SetFixedSize pins crumbRow to its hint, so adding crumbs widens it and changes the scroll
    // range.
    w.crumbLayout->setSizeConstraint(QLayout::SetFixedSize);
    w.breadcrumb->setWidget(w.crumbRow);
    // The current folder's crumb stays in view at the trailing edge whenever the crumbs change.
    connect(w.breadcrumb->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (!widgets_->pinCrumbsToEnd) return;
        widgets_->breadcrumb->horizontalScrollBar()->setValue(maximum);
    });
    // Stretch 1 gives the breadcrumb all width left after the two arrow buttons.
    row->addWidget(w.breadcrumb, 1);
    static_cast<QVBoxLayout*>(w.mapPage->layout())->addWidget(frame);
}

void SpaceMapView::refreshNavigationBar(const SpaceMap& map) {
    Widgets& w = *widgets_;
    const SpaceMapNavigation& navigation = model_.spaceNavigation();
    w.back->setEnabled(SpaceMapPresenter::canGoBack(navigation));
    w.forward->setEnabled(SpaceMapPresenter::canGoForward(navigation));
    // The map root is translated to its Mac path when MacRoot can; otherwise the root is compared
    // as it is. Only "/" counts as the system volume.
    const bool systemVolume = MacRoot::current().macPath(map.root()).value_or(map.root()) == "/";
    std::vector<SpaceCrumb> crumbs =
        SpaceMapPresenter::crumbs(map, navigation.current(), systemVolume, model_.spaceMapRevision());
    // Back and Forward are updated above regardless. Identical crumbs skip the rebuild, keeping
    // the buttons and the scroll position.
    if (crumbs == crumbs_) return;
    crumbs_ = std::move(crumbs);
    // Each layout item is removed and deleted together with its widget, chevrons included, before
    // rebuilding from scratch.
    while (QLayoutItem* item = w.crumbLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    w.crumbButtons.clear();
    for (const SpaceCrumb& crumb : crumbs_) {
        if (crumb.leadingChevron) {
            w.crumbLayout->addWidget(new SymbolView(QStringLiteral("chevron.right"), 8, CorvaneTheme::muted(), w.crumbRow));
        }
        auto* button = new SpaceCrumbButton(crumb, w.crumbRow);
        const SpaceMap::NodeID id = crumb.id;
        // The id is captured by value. A click only navigates the model; unlike goBack, this
        // handler doesn't call refreshNow.
        connect(button, &QAbstractButton::clicked, this, [this, id] { model_.navigateSpace(id); });
        // Lets crumbButton() find the button for an id; cleared and refilled on every rebuild.
        w.crumbButtons[id] = button;
        w.crumbLayout->addWidget(button);
    }
    w.pinCrumbsToEnd = true;
    // adjustSize applies the new width now, so the immediate setValue below sees the updated
    // maximum.
    w.crumbRow->adjustSize();
    w.breadcrumb->horizontalScrollBar()->setValue(w.breadcrumb->horizontalScrollBar()->maximum());
}

// ---- Actions ----

void SpaceMapView::scanFolder(const std::string& folder) {
    // An empty folder starts no scan, for example when an Environment function returns an empty
    // path.
    if (folder.empty()) return;
    model_.scanSpace(folder);
    refreshNow();
}

void SpaceMapView::scanSystemVolume() { scanFolder(environment_.systemVolume()); }

void SpaceMapView::scanHomeFolder() { scanFolder(environment_.homeFolder()); }

void SpaceMapView::chooseFolderAndScan() {
    // A cancelled picker returns nullopt, and nothing is scanned.
    if (const std::optional<std::string> folder = environment_.chooseFolder(this)) scanFolder(*folder);
}

void SpaceMapView::rescan() {
    // Rescans the current map's root; without a map it does nothing.
    if (const SpaceMap* map = model_.spaceMap()) scanFolder(map->root());
}

void SpaceMapView::startOver() {
    // After the reset, spaceMap() is expected to be null, and refreshNow shows the intro page.
    model_.resetSpaceMap();
    refreshNow();
}

void SpaceMapView::goBack() {
    model_.navigateSpaceBack();
    refreshNow();
}

void SpaceMapView::goForward() {
    model_.navigateSpaceForward();
    refreshNow();
}

void SpaceMapView::toggleOthers() {
    // View-only state; the model isn't touched.
    showingOthers_ = !showingOthers_;
    refreshNow();
}

// The open and inspect cases dereference id, so they rely on the presenter choosing them only when
// id holds a value.
void SpaceMapView::activate(std::optional<SpaceMap::NodeID> id) {
    const SpaceMap* map = model_.spaceMap();
    if (map == nullptr) return;
    switch (SpaceMapPresenter::activation(id, *map)) {
        case SpaceActivation::toggleOthers: toggleOthers(); break;
        case SpaceActivation::open:
            model_.navigateSpace(*id);
            refreshNow();
            break;
        case SpaceActivation::inspect: inspect(*id); break;
    }
}

void SpaceMapView::inspect(SpaceMap::NodeID id) {
    const SpaceMap* map = model_.spaceMap();
    // Stale ids, for example from a rebuilt map, are ignored.
    if (map == nullptr || !map->contains(id)) return;
    // At most one details sheet: an open one is closed, and WA_DeleteOnClose then deletes it.
    if (details_) details_->close();
    auto* sheet = new SpaceMapDetailsSheet(map->entry(id), map, model_.spaceMapRevision(), environment_.reveal, this);
    // Deletion on close is what nulls the QPointer. Window modality blocks only this window, and
    // open() returns at once.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    details_ = sheet;
    sheet->open();
}

void SpaceMapView::reveal(SpaceMap::NodeID id) {
    const SpaceMap* map = model_.spaceMap();
    if (map == nullptr || !map->contains(id)) return;
    environment_.reveal(map->path(id, true));
}

void SpaceMapView::requestReview() {
    // Nothing removable opens no sheet.
    std::vector<SpaceMap::Removal> items = model_.spaceRemovalReview();
    if (items.empty()) return;
    if (review_) review_->close();
    // Captured at opening, so the removal is handed to the model for the revision the user
    // reviewed, even if the map changes while the sheet is open.
    const UUID revision = model_.spaceMapRevision();
    auto* sheet = new SpaceMapReviewSheet(std::move(items), revision, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &SpaceMapReviewSheet::confirmed, this, [this, sheet, revision](const std::set<SpaceMap::NodeID>& ids) {
        // The sheet closes first; only then does the model start moving.
        sheet->accept();
        review_.clear();
        model_.trashSpaceItems(ids, revision);
        refreshNow();
    });
    review_ = sheet;
    sheet->open();
}

void SpaceMapView::showFailures() {
    // At most one failures sheet: a second request brings the existing one to the front.
    if (failures_) {
        failures_->raise();
        return;
    }
    auto* sheet = new SpaceMapFailuresSheet(model_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    failures_ = sheet;
    sheet->open();
}

// ---- Its widgets ----

QWidget* SpaceMapView::content() const { return widgets_->content; }
SpaceBubbleMap* SpaceMapView::bubbleMap() const { return widgets_->bubbles; }
SpaceMapListView* SpaceMapView::list() const { return widgets_->list; }
EmptyModule* SpaceMapView::emptyPane() const { return widgets_->empty; }
QAbstractButton* SpaceMapView::backButton() const { return widgets_->back; }
QAbstractButton* SpaceMapView::forwardButton() const { return widgets_->forward; }
QScrollArea* SpaceMapView::breadcrumb() const { return widgets_->breadcrumb; }
QToolButton* SpaceMapView::selectMenuButton() const { return widgets_->selectMenu; }
PrimaryButton* SpaceMapView::reviewButton() const { return widgets_->review; }
PrimaryButton* SpaceMapView::scanSystemButton() const { return widgets_->scanSystem; }
PlainButton* SpaceMapView::homeButton() const { return widgets_->home; }
PlainButton* SpaceMapView::failuresButton() const { return widgets_->failures; }
QLabel* SpaceMapView::selectionLabel() const { return widgets_->selection; }
QLabel* SpaceMapView::usageLabel() const { return widgets_->usageText; }

// QPointer::data() yields null once the sheet has been deleted after closing.
SpaceMapDetailsSheet* SpaceMapView::detailsSheet() const { return details_.data(); }
SpaceMapReviewSheet* SpaceMapView::reviewSheet() const { return review_.data(); }
SpaceMapFailuresSheet* SpaceMapView::failuresSheet() const { return failures_.data(); }

// Null for any id that isn't among the current crumbs; the map is rebuilt only when the crumbs
// change.
QAbstractButton* SpaceMapView::crumbButton(SpaceMap::NodeID id) const {
    const auto found = widgets_->crumbButtons.find(id);
    return found != widgets_->crumbButtons.end() ? found->second : nullptr;
}

}  // namespace corvane::ui
