// The "Avvio e sistema" screen: construction, the refresh cycle, the compact layout, the
// actions of its controls and its three confirmations and sheet.
#include "Corvane/UI/Performance/PerformanceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Performance/StartupItemDetailView.h"
#include "Corvane/UI/Performance/StartupLists.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"

namespace corvane::ui {

namespace {

// Turns text coming from the presenter and the model into a QString. Qt reads the std::string as
// UTF-8.
QString qsPerformance(const std::string& text) { return QString::fromStdString(text); }
// Passes every fixed caption built on this screen through L10n::tr before converting it.
QString trPerformance(const char* key) { return QString::fromStdString(L10n::tr(key)); }

// Maps the presenter's accent name for a catalog to a theme colour. refreshNow uses it to tint the
// header's refresh button for the selected category.
QColor performanceAccent(StartupCatalog catalog) {
    return CorvaneTheme::color(PerformancePresenter::catalogTexts(catalog).accent);
}

// A plain widget that paints a hairline along its bottom edge (the hero band, the header row).
class PerformanceBand : public QWidget {
public:
    // opacity_ is the alpha of the white hairline. The hero passes 0.045 and the detail header
    // passes 0.05.
    PerformanceBand(qreal opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Fills a one-pixel strip at y = height() - 1, so a 66-pixel-tall header draws its line on
        // its last row, inside its own bounds. Child widgets paint over it.
        painter.fillRect(QRect(0, height() - 1, width(), 1), CorvaneTheme::white(opacity_));
    }

private:
    qreal opacity_;
};

// The rail's note card: black at 10 % behind, corners of 12.
class PerformanceNoteCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Antialiasing keeps the curved corners of the rounded path smooth instead of
        // stair-stepped.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), 12), CorvaneTheme::black(0.10));
    }
};

// A symbol and a text on one row (the hero's status label, the note card's label).
QWidget* performanceSymbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& colour,
                                QWidget* parent, QLabel** label = nullptr) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The symbol takes the font's point size when the font has one. A font set in pixels reports a
    // point size of -1, so its pixel size is used instead. A 10.5-point font gives a symbol of
    // size 10.5.
    row->addWidget(new SymbolView(symbol, font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize(), colour, box));
    auto* text_ = makeLabel(text, font, colour, box);
    row->addWidget(text_);
    row->addStretch(1);
    // Hands the text label back through the optional out-parameter so that a caller such as the
    // hero can change its text and colour later. Callers put the returned box into their layouts.
    if (label != nullptr) *label = text_;
    return box;
}

}  // namespace

// Holds non-owning pointers to the parts that the refresh cycle and the layout changes touch. Each
// widget is owned by its Qt parent and dies with the view's widget tree, so nothing here deletes
// anything.
struct PerformanceView::Widgets {
    // The view's own outer column. applyLayout resets its margins whenever the layout class
    // changes.
    QVBoxLayout* column = nullptr;

    // Title bar.
    QWidget* titleBar = nullptr;

    // Hero.
    PerformanceBand* hero = nullptr;
    // Its spacing is set by applyLayout, not by buildHero.
    QHBoxLayout* heroRow = nullptr;
    CorvaneSectionMascotView* mascot = nullptr;
    QLabel* heroHeading = nullptr;
    // Holds two pages in a fixed order: the status label box at index 0 and the login button box
    // at index 1. refreshNow selects the button page by index 1, so the addWidget order in
    // buildHero must stay as it is.
    QStackedWidget* heroStatus = nullptr;
    QWidget* heroLabelBox = nullptr;
    QLabel* heroStatusLabel = nullptr;
    PlainButton* heroLoginButton = nullptr;
    QHBoxLayout* readoutRow = nullptr;
    // Two readouts, filled from hero.readouts by the same index on each refresh. readout() reaches
    // them through the bounds-checked at().
    std::array<PerformanceReadout*, 2> readouts{};

    // Manager.
    QScrollArea* railScroll = nullptr;
    // Indexed by the StartupCatalog value cast to size_t, both when buildRail fills it and when
    // refreshNow and selectCategory read it. So the three catalog values must be 0, 1 and 2.
    std::array<StartupRailButton*, 3> rail{};
    QLabel* headerTitle = nullptr;
    QLabel* headerSubtitle = nullptr;
    PlainButton* refresh = nullptr;
    // Holds the login container, the background container and the maintenance scroll area.
    // refreshNow picks among them with setCurrentWidget, so their order does not matter.
    QStackedWidget* content = nullptr;
    // Login.
    QWidget* loginContainer = nullptr;  // the note over the page
    QLabel* loginNote = nullptr;
    // The prompt page is at index 0, which refreshNow selects by that number. The empty state and
    // the list panel follow it.
    QStackedWidget* loginPage = nullptr;
    QWidget* loginPrompt = nullptr;
    PlainButton* promptRead = nullptr;
    PlainButton* promptSettings = nullptr;
    StartupEmptyState* loginEmpty = nullptr;
    StartupListPanel* loginList = nullptr;
    // Background.
    QStackedWidget* backgroundPage = nullptr;
    QWidget* backgroundContainer = nullptr;  // the note over the page
    QLabel* backgroundNote = nullptr;
    StartupEmptyState* backgroundEmpty = nullptr;
    StartupListPanel* backgroundList = nullptr;
    // Maintenance.
    QScrollArea* maintenancePage = nullptr;
    // Filled by position in kAllMaintenanceTaskIDs but read back by each task's enum value, so
    // that list's order must match the enum values.
    std::array<MaintenanceRowButton*, 6> maintenance{};
    // Footer.
    QWidget* footerLine = nullptr;
    QWidget* footer = nullptr;
    SymbolView* footerSymbol = nullptr;
    QLabel* footerCount = nullptr;
    QLabel* footerExplanation = nullptr;
    PlainButton* footerSettings = nullptr;
    // A danger-toned button. Its title and its enabled state come from the presenter's footer on
    // each refresh.
    PrimaryButton* removal = nullptr;
};

// The factory behind the section registration below. It builds the view with a default
// Environment, so every hook falls back to the model.
QWidget* PerformanceView::create(AppModel& model, QWidget* parent) { return new PerformanceView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::performance, &PerformanceView::create)

PerformanceView::PerformanceView(AppModel& model, QWidget* parent) : PerformanceView(model, Environment{}, parent) {}

// environment_ lets a caller supply its own settings opener and icon provider. Any hook left empty
// is filled with a default just below.
PerformanceView::PerformanceView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("performanceView"));
    // With no opener injected, the action goes to the model, and loginSettingsFromModel_ makes
    // refreshNow ask the model whether the pane can open. An injected opener is always treated as
    // available.
    if (!environment_.openLoginItemsSettings) {
        environment_.openLoginItemsSettings = [this] { model_.openLoginItemsSettings(); };
        loginSettingsFromModel_ = true;
    }
    // The list panels and the detail sheet receive environment_.iconProvider as it stands when
    // they are built, so the default must be set before buildManager runs.
    if (!environment_.iconProvider) environment_.iconProvider = &LaunchItemIcons::workspaceIcon;

    Widgets& w = *widgets_;
    w.column = new QVBoxLayout(this);
    w.column->setSpacing(0);
    // The widgets are built top to bottom: title bar, hero, then the manager, which takes all
    // remaining height through its stretch factor of 1.
    buildTitleBar(this);
    w.column->addWidget(w.titleBar);
    buildHero(this);
    w.column->addWidget(w.hero);
    w.column->addWidget(buildManager(this), 1);

    // A general model change only schedules a refresh. The two item signals first push the new
    // items into their list models and then schedule one as well.
    connect(&model_, &AppModel::changed, this, &PerformanceView::scheduleRefresh);
    connect(&model_, &AppModel::loginItemsChanged, this, &PerformanceView::reloadLoginItems);
    connect(&model_, &AppModel::startupItemsChanged, this, &PerformanceView::reloadStartupItems);
    // Fills both list models once, because the signals only report later changes.
    reloadLoginItems();
    reloadStartupItems();
    // The layout class is chosen from the size at construction. After that, resizeEvent re-applies
    // it only when a new size maps to a different PerformanceLayout.
    layout_ = PerformancePresenter::layout(width(), height());
    applyLayout();
    // This direct call fills every label and page right away instead of waiting for the refresh
    // that the reloads scheduled.
    refreshNow();
}

PerformanceView::~PerformanceView() {
    // The sheet is a child of this view, so QWidget's destructor deletes it only after this body
    // has run. Disconnecting first keeps its finished and toggleRequested handlers from reaching
    // state_ while the view is being torn down.
    if (sheet_) sheet_->disconnect(this);
}

// ---- Building ----

void PerformanceView::buildTitleBar(QWidget* parent) {
    Widgets& w = *widgets_;
    w.titleBar = new QWidget(parent);
    w.titleBar->setObjectName(QStringLiteral("titleBar"));
    auto* row = new QHBoxLayout(w.titleBar);
    // Sets 8 above and 4 below. The horizontal padding comes from the outer column's margins,
    // which applyLayout sets.
    row->setContentsMargins(0, 8, 0, 4);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = makeLabel(trPerformance("Avvio e sistema"), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(),
                            w.titleBar);
    title->setObjectName(QStringLiteral("titleLabel"));
    texts->addWidget(title);
    auto* subtitle = wrappingLabel(trPerformance("Controlla cosa si apre con il Mac e usa la manutenzione quando serve."),
                               Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), w.titleBar);
    subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* local = makeLabel(trPerformance("Gestione locale"), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(0.78),
                            w.titleBar);
    local->setObjectName(QStringLiteral("localLabel"));
    // Pinned to the top so it lines up with the title instead of centring against the two-line
    // text block.
    row->addWidget(local, 0, Qt::AlignTop);
}

void PerformanceView::buildHero(QWidget* parent) {
    Widgets& w = *widgets_;
    w.hero = new PerformanceBand(0.045, parent);
    w.hero->setObjectName(QStringLiteral("hero"));
    w.heroRow = new QHBoxLayout(w.hero);
    w.heroRow->setContentsMargins(0, 12, 0, 12);

    w.mascot = new CorvaneSectionMascotView(AppSection::performance, false, 0.18, w.hero);
    w.heroRow->addWidget(w.mascot, 0, Qt::AlignVCenter);

    auto* texts = new QWidget(w.hero);
    // The Ignored horizontal policy lets the text column shrink below its labels' preferred width.
    // A narrow window then squeezes the texts instead of pushing the divider and the readouts out
    // of the band.
    texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->setMinimumWidth(0);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    w.heroHeading = makeLabel(trPerformance("Cosa parte con il Mac"), Fonts::system(30, Fonts::semibold, -0.55, Fonts::Design::rounded),
                              CorvaneTheme::text(), texts);
    w.heroHeading->setObjectName(QStringLiteral("heroHeading"));
    column->addWidget(w.heroHeading);
    auto* description = wrappingLabel(trPerformance("Controlla app e servizi configurati per l’avvio. Rimuovere una voce non "
                                                "disinstalla l’applicazione."),
                                  Fonts::system(11.5, Fonts::medium), CorvaneTheme::muted(), texts);
    description->setObjectName(QStringLiteral("heroDescription"));
    // Caps the wrapped description at 470 wide, however wide the hero grows.
    description->setMaximumWidth(470);
    column->addWidget(description);
    column->addSpacing(4);  // 9 points above the status line with the column's spacing
    w.heroStatus = new QStackedWidget(texts);
    // Starts with empty text and a mint checkmark. refreshNow replaces the text, the symbol and
    // the tint whenever the protected label is shown.
    w.heroLabelBox = performanceSymbolLabel(QStringLiteral("checkmark.circle.fill"), QString(),
                                            Fonts::system(10.5, Fonts::semibold), CorvaneTheme::mint(), w.heroStatus,
                                            &w.heroStatusLabel);
    w.heroStatusLabel->setObjectName(QStringLiteral("heroStatusLabel"));
    w.heroLoginButton = new PlainButton(QString(), QStringLiteral("lock.open"), Fonts::system(10.5, Fonts::semibold),
                                        CorvaneTheme::ice(), w.heroStatus);
    w.heroLoginButton->setObjectName(QStringLiteral("heroLoginButton"));
    w.heroLoginButton->setCursor(Qt::PointingHandCursor);
    w.heroLoginButton->setFocusPolicy(Qt::StrongFocus);
    // The prompt's read button leads to the same readLoginItems, so both entry points behave the
    // same.
    connect(w.heroLoginButton, &QAbstractButton::clicked, this, &PerformanceView::readLoginItems);
    auto* buttonBox = new QWidget(w.heroStatus);
    auto* buttonRow = new QHBoxLayout(buttonBox);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(w.heroLoginButton);
    buttonRow->addStretch(1);
    w.heroStatus->addWidget(w.heroLabelBox);
    w.heroStatus->addWidget(buttonBox);
    // The vertical policy is Fixed because refreshNow sets the height each time to the shown
    // page's hint. A QStackedWidget would otherwise size to the taller of its two pages.
    w.heroStatus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(w.heroStatus);
    w.heroRow->addWidget(texts, 1, Qt::AlignVCenter);

    // A 78-high vertical hairline, centred between the texts and the readouts.
    auto* divider = new HairLine(Qt::Vertical, 0.055, 0, w.hero);
    divider->setFixedHeight(78);
    w.heroRow->addWidget(divider, 0, Qt::AlignVCenter);

    w.readoutRow = new QHBoxLayout;
    for (std::size_t i = 0; i < w.readouts.size(); ++i) {
        w.readouts[i] = new PerformanceReadout(105, w.hero);
        // The object names come out as readout0 and readout1, following the array index.
        w.readouts[i]->setObjectName(QStringLiteral("readout%1").arg(i));
        w.readoutRow->addWidget(w.readouts[i], 0, Qt::AlignTop);
    }
    w.heroRow->addLayout(w.readoutRow);
}

QWidget* PerformanceView::buildManager(QWidget* parent) {
    Widgets& w = *widgets_;
    auto* panel = new SectionWorkspaceBackground(17, parent);
    panel->setObjectName(QStringLiteral("startupManager"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panel->contentLayout()->addLayout(row, 1);

    w.railScroll = new QScrollArea(panel);
    w.railScroll->setObjectName(QStringLiteral("railScroll"));
    // widgetResizable makes the rail content track the scroll area's width. The horizontal bar
    // stays off because applyLayout fixes the rail's width.
    w.railScroll->setWidgetResizable(true);
    w.railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleApplicationsScrollBar(w.railScroll);
    w.railScroll->setWidget(buildRail(w.railScroll));
    w.railScroll->widget()->setAutoFillBackground(false);  // setWidget() turned it on
    row->addWidget(w.railScroll);
    row->addWidget(new HairLine(Qt::Vertical, 0.055, 0, panel));

    auto* detail = new QWidget(panel);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    detailColumn->addWidget(buildHeader(detail));
    // The three category pages are added in the order login, background, maintenance. refreshNow
    // still selects each one by widget.
    w.content = new QStackedWidget(detail);
    w.content->setObjectName(QStringLiteral("categoryContent"));
    w.content->addWidget(buildLoginPage(w.content));
    w.content->addWidget(buildBackgroundPage(w.content));
    w.content->addWidget(buildMaintenancePage(w.content));
    detailColumn->addWidget(w.content, 1);
    // This line is shown and hidden together with the footer, so no stray hairline stays when the
    // footer is gone.
    w.footerLine = new HairLine(Qt::Horizontal, 0.05, 0, detail);
    detailColumn->addWidget(w.footerLine);
    detailColumn->addWidget(buildFooter(detail));
    row->addWidget(detail, 1);
    return panel;
}

QWidget* PerformanceView::buildRail(QWidget* parent) {
    Widgets& w = *widgets_;
    auto* rail = new QWidget(parent);
    rail->setObjectName(QStringLiteral("startupRail"));
    rail->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QFont headingFont = Fonts::system(9.5, Fonts::bold, 1.3);
    // The style hint only steers font matching when the requested family is not available.
    headingFont.setStyleHint(QFont::Monospace);
    auto* heading = makeLabel(trPerformance("GESTISCI"), headingFont, CorvaneTheme::muted(0.72), rail);
    heading->setContentsMargins(18, 18, 18, 10);
    column->addWidget(heading);
    for (const StartupCatalog catalog : kAllStartupCatalogs) {
        auto* button = new StartupRailButton(catalog, rail);
        // The lambda captures the catalog by value, so each rail button selects its own category.
        connect(button, &QAbstractButton::clicked, this, [this, catalog] { selectCategory(catalog); });
        w.rail[static_cast<std::size_t>(catalog)] = button;
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(9, 0, 9, 0);
        holder->addWidget(button);
        column->addLayout(holder);
    }
    // The stretch pushes the note card to the bottom of the rail, and the fixed 18 keeps a gap
    // above it when the rail is short.
    column->addStretch(1);
    column->addSpacing(18);

    auto* card = new PerformanceNoteCard(rail);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(15, 15, 15, 15);
    cardColumn->setSpacing(7);
    cardColumn->addWidget(performanceSymbolLabel(QStringLiteral("arrow.uturn.backward.circle.fill"),
                                                 trPerformance("Modifiche reversibili"), Fonts::system(10.5, Fonts::semibold),
                                                 CorvaneTheme::mint(), card));
    cardColumn->addWidget(wrappingLabel(trPerformance("Disattivare una voce non rimuove l’app. Prima di eliminare un file, "
                                                  "Corvane chiede conferma."),
                                    Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(), card));
    auto* cardHolder = new QHBoxLayout;
    cardHolder->setContentsMargins(14, 14, 14, 14);
    cardHolder->addWidget(card);
    column->addLayout(cardHolder);
    return rail;
}

QWidget* PerformanceView::buildHeader(QWidget* parent) {
    Widgets& w = *widgets_;
    auto* header = new PerformanceBand(0.05, parent);
    header->setObjectName(QStringLiteral("detailHeader"));
    // With 14 above and 14 below, 66 leaves 38 for the title and subtitle lines.
    header->setMinimumHeight(66);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    auto* texts = new QWidget(header);
    texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    w.headerTitle = makeLabel(QString(), Fonts::system(15, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), texts);
    w.headerTitle->setObjectName(QStringLiteral("headerTitle"));
    w.headerSubtitle = wrappingLabel(QString(), Fonts::system(9.8, Fonts::medium), CorvaneTheme::muted(), texts);
    w.headerSubtitle->setObjectName(QStringLiteral("headerSubtitle"));
    column->addWidget(w.headerTitle);
    column->addWidget(w.headerSubtitle);
    row->addWidget(texts, 1);
    // These are starting values only. refreshNow replaces the label, symbol, colour, fill and
    // enabled state whenever the refresh button is shown.
    w.refresh = new PlainButton(QString(), QStringLiteral("arrow.clockwise"), Fonts::system(10.5, Fonts::semibold),
                                CorvaneTheme::amber(), header);
    w.refresh->setObjectName(QStringLiteral("refreshButton"));
    w.refresh->setPadding(QMargins(11, 0, 11, 0));
    w.refresh->setMinimumContentHeight(30);
    // Fixes the height at 30, matching the minimum content height, so the capsule keeps one height
    // whatever its label.
    w.refresh->setFixedHeight(30);
    w.refresh->setContentAlignment(Qt::AlignCenter);
    w.refresh->setCursor(Qt::PointingHandCursor);
    w.refresh->setFocusPolicy(Qt::StrongFocus);
    connect(w.refresh, &QAbstractButton::clicked, this, &PerformanceView::refreshCurrentCatalog);
    row->addWidget(w.refresh, 0, Qt::AlignVCenter);
    return header;
}

QWidget* PerformanceView::buildLoginPage(QWidget* parent) {
    Widgets& w = *widgets_;
    w.loginContainer = new QWidget(parent);
    auto* column = new QVBoxLayout(w.loginContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Folders of entries the reading could not list are named above whatever it did list.
    w.loginNote = makeLabel({}, Fonts::system(11), CorvaneTheme::amber(), w.loginContainer, true);
    w.loginNote->setObjectName(QStringLiteral("loginUnreadNote"));
    // Stays hidden until a refresh returns a non-empty unread note while the list or the prompt is
    // shown.
    w.loginNote->setVisible(false);
    column->addWidget(w.loginNote);
    w.loginPage = new QStackedWidget(w.loginContainer);
    w.loginPage->setObjectName(QStringLiteral("loginPage"));
    column->addWidget(w.loginPage, 1);

    // The authorisation prompt, at the top of the column.
    auto* promptPage = new QWidget(w.loginPage);
    auto* promptColumn = new QVBoxLayout(promptPage);
    promptColumn->setContentsMargins(0, 0, 0, 0);
    w.loginPrompt = new QWidget(promptPage);
    w.loginPrompt->setObjectName(QStringLiteral("loginPrompt"));
    // At least 104 tall, so the 52-point tile has room around it.
    w.loginPrompt->setMinimumHeight(104);
    auto* prompt = new QHBoxLayout(w.loginPrompt);
    prompt->setContentsMargins(22, 0, 22, 0);
    prompt->setSpacing(18);
    auto* tile = new QLabel(w.loginPrompt);
    tile->setFixedSize(52, 52);
    {
        // Drawn at twice the tile's size with a device pixel ratio of 2. The 104 by 104 pixmap is
        // shown as 52 by 52 and stays sharp on high-density screens.
        QPixmap picture(52 * 2, 52 * 2);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(QRectF(0, 0, 52, 52), 13), CorvaneTheme::ice(0.09));
        // Centres the glyph box on the tile's middle, (26, 26): for a side s, the box starts at 26
        // − s/2 on both axes.
        const qreal side = Symbols::glyphSize(22);
        Symbols::paint(painter, QStringLiteral("power"), QRectF(26 - side / 2, 26 - side / 2, side, side), CorvaneTheme::ice());
        // Ends painting before the pixmap is handed to the label.
        painter.end();
        tile->setPixmap(picture);
    }
    prompt->addWidget(tile);
    auto* texts = new QWidget(w.loginPrompt);
    texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(5);
    textColumn->addWidget(makeLabel(trPerformance("App aperte automaticamente"), Fonts::system(14, Fonts::semibold),
                                    CorvaneTheme::text(), texts));
    textColumn->addWidget(wrappingLabel(trPerformance("macOS protegge questo elenco. L’autorizzazione serve solo a leggerlo: "
                                                  "Corvane non modifica nulla."),
                                    Fonts::system(10.5), CorvaneTheme::muted(), texts));
    prompt->addWidget(texts, 1);
    w.promptRead = new PlainButton(trPerformance("Leggi elenco"), QString(), Fonts::system(12, Fonts::semibold),
                                   CorvaneTheme::ink(), w.loginPrompt);
    w.promptRead->setObjectName(QStringLiteral("promptRead"));
    w.promptRead->setPadding(QMargins(14, 7, 14, 7));
    // Gives the read button a rounded ice fill with corner radius 7, set apart from the plain
    // settings button beside it.
    w.promptRead->setFill(PlainButton::Fill::rounded, CorvaneTheme::ice(), 7);
    w.promptRead->setContentAlignment(Qt::AlignCenter);
    w.promptRead->setCursor(Qt::PointingHandCursor);
    w.promptRead->setFocusPolicy(Qt::StrongFocus);
    connect(w.promptRead, &QAbstractButton::clicked, this, &PerformanceView::readLoginItems);
    prompt->addWidget(w.promptRead);
    w.promptSettings = new PlainButton(trPerformance("Apri impostazioni"), QString(), Fonts::system(12, Fonts::medium),
                                       CorvaneTheme::ice(), w.loginPrompt);
    w.promptSettings->setObjectName(QStringLiteral("promptSettings"));
    w.promptSettings->setCursor(Qt::PointingHandCursor);
    w.promptSettings->setFocusPolicy(Qt::StrongFocus);
    connect(w.promptSettings, &QAbstractButton::clicked, this, &PerformanceView::openLoginItemsSettings);
    prompt->addWidget(w.promptSettings);
    promptColumn->addWidget(w.loginPrompt);
    promptColumn->addStretch(1);

    // The captions given here are replaced by the presenter's empty texts on every refresh of the
    // login category.
    w.loginEmpty = new StartupEmptyState(QStringLiteral("power"), QStringLiteral("Nessuna app si apre al login"),
                                         QStringLiteral("L’elenco protetto di macOS non contiene elementi attivi."),
                                         CorvaneTheme::ice(), w.loginPage);
    w.loginEmpty->setObjectName(QStringLiteral("loginEmpty"));
    // The panel reads the selection through this getter, which returns a reference into state_, so
    // it sees the current set each time it looks. After a selection change, refreshNow only has to
    // repaint the viewport.
    w.loginList = new StartupListPanel(StartupListKind::login, [this]() -> const std::set<std::string>& {
        return state_.selectedLoginItemIDs;
    }, environment_.iconProvider, w.loginPage);
    w.loginList->setObjectName(QStringLiteral("loginPanel"));
    // The login list reports only selection toggles. Change and detail requests are wired for the
    // background list alone.
    connect(w.loginList->list(), &StartupListView::selectionToggled, this,
            [this](const QString& id) { toggleSelection(StartupCatalog::login, id.toStdString()); });
    connect(w.loginList, &StartupListPanel::selectAllRequested, this, &PerformanceView::selectAll);
    connect(w.loginList, &StartupListPanel::deselectAllRequested, this, &PerformanceView::deselectAll);

    // This order puts the prompt page at index 0, which refreshNow relies on.
    w.loginPage->addWidget(promptPage);
    w.loginPage->addWidget(w.loginEmpty);
    w.loginPage->addWidget(w.loginList);
    return w.loginContainer;
}

QWidget* PerformanceView::buildBackgroundPage(QWidget* parent) {
    Widgets& w = *widgets_;
    w.backgroundContainer = new QWidget(parent);
    auto* column = new QVBoxLayout(w.backgroundContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Folders the reading could not read are named above whatever it did list.
    w.backgroundNote = makeLabel({}, Fonts::system(11), CorvaneTheme::amber(), w.backgroundContainer, true);
    w.backgroundNote->setObjectName(QStringLiteral("backgroundUnreadNote"));
    w.backgroundNote->setVisible(false);
    column->addWidget(w.backgroundNote);
    w.backgroundPage = new QStackedWidget(w.backgroundContainer);
    w.backgroundPage->setObjectName(QStringLiteral("backgroundPage"));
    column->addWidget(w.backgroundPage, 1);
    w.backgroundEmpty = new StartupEmptyState(
        QStringLiteral("switch.2"), QStringLiteral("Nessun processo in background"),
        QStringLiteral("Non sono visibili LaunchAgent o LaunchDaemon installati da applicazioni."), CorvaneTheme::amber(),
        w.backgroundPage);
    w.backgroundEmpty->setObjectName(QStringLiteral("backgroundEmpty"));
    w.backgroundList = new StartupListPanel(StartupListKind::background, [this]() -> const std::set<std::string>& {
        return state_.selectedStartupItemIDs;
    }, environment_.iconProvider, w.backgroundPage);
    w.backgroundList->setObjectName(QStringLiteral("backgroundPanel"));
    // The lambdas below capture this list pointer to turn a row number into an item.
    StartupListView* list = w.backgroundList->list();
    connect(list, &StartupListView::selectionToggled, this,
            [this](const QString& id) { toggleSelection(StartupCatalog::background, id.toStdString()); });
    // The row is looked up in the list model when the signal arrives. requestStartupChange then
    // keeps its own copy in state_.pendingStartupChange, so later list updates do not alter the
    // item being confirmed.
    connect(list, &StartupListView::changeRequested, this,
            [this, list](int row) { requestStartupChange(list->listModel()->startupItem(row)); });
    // Opens the detail sheet for the item at that row. inspect ignores the request while a sheet
    // is already held.
    connect(list, &StartupListView::detailsRequested, this,
            [this, list](int row) { inspect(list->listModel()->startupItem(row)); });
    connect(w.backgroundList, &StartupListPanel::selectAllRequested, this, &PerformanceView::selectAll);
    connect(w.backgroundList, &StartupListPanel::deselectAllRequested, this, &PerformanceView::deselectAll);
    // The empty page comes first and the list second. refreshNow chooses between them by widget,
    // depending on whether the model has startup items.
    w.backgroundPage->addWidget(w.backgroundEmpty);
    w.backgroundPage->addWidget(w.backgroundList);
    return w.backgroundContainer;
}

QWidget* PerformanceView::buildMaintenancePage(QWidget* parent) {
    Widgets& w = *widgets_;
    w.maintenancePage = new QScrollArea(parent);
    w.maintenancePage->setObjectName(QStringLiteral("maintenancePage"));
    w.maintenancePage->setWidgetResizable(true);
    w.maintenancePage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleApplicationsScrollBar(w.maintenancePage);
    auto* body = new QWidget(w.maintenancePage);
    body->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Builds one column of three task rows, starting at position first in kAllMaintenanceTaskIDs.
    // column(0) takes tasks 0 to 2 and column(3) takes tasks 3 to 5, which fills all six slots of
    // w.maintenance.
    const auto column = [&](std::size_t first) {
        auto* box = new QWidget(body);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = first; i < first + 3; ++i) {
            const MaintenanceTaskID task = kAllMaintenanceTaskIDs[i];
            auto* button = new MaintenanceRowButton(task, box);
            // The task is captured by value, so each row asks to confirm its own task.
            connect(button, &QAbstractButton::clicked, this, [this, task] { requestMaintenance(task); });
            w.maintenance[i] = button;
            rows->addWidget(button);
            // Hairlines go only between rows. With first = 3, lines follow rows 3 and 4 and none
            // follows row 5.
            if (i + 1 < first + 3) rows->addWidget(new HairLine(Qt::Horizontal, 0.045, 66, box));
        }
        rows->addStretch(1);
        return box;
    };
    row->addWidget(column(0), 1);
    row->addWidget(new HairLine(Qt::Vertical, 0.05, 0, body));
    row->addWidget(column(3), 1);
    w.maintenancePage->setWidget(body);
    // Set again after setWidget, which turns auto-fill on for the widget it receives, as with the
    // rail.
    body->setAutoFillBackground(false);
    return w.maintenancePage;
}

QWidget* PerformanceView::buildFooter(QWidget* parent) {
    Widgets& w = *widgets_;
    w.footer = new QWidget(parent);
    w.footer->setObjectName(QStringLiteral("selectionFooter"));
    w.footer->setFixedHeight(62);
    auto* row = new QHBoxLayout(w.footer);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    // Starts as a muted circle, which the footer data replaces. The 34-square box gives the
    // 20-point glyph some space around it.
    w.footerSymbol = new SymbolView(QStringLiteral("circle"), 20, CorvaneTheme::muted(), w.footer);
    w.footerSymbol->setFixedSize(34, 34);
    row->addWidget(w.footerSymbol);
    auto* texts = new QWidget(w.footer);
    texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The stretches above and below centre the count and the explanation vertically in the 62-high
    // footer.
    column->addStretch(1);
    w.footerCount = makeLabel(QString(), Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text(), texts);
    w.footerCount->setObjectName(QStringLiteral("footerCount"));
    // Wraps onto a second line where the footer is narrow.
    w.footerExplanation = wrappingLabel(QString(), Fonts::system(9.5), CorvaneTheme::muted(), texts);
    w.footerExplanation->setObjectName(QStringLiteral("footerExplanation"));
    column->addWidget(w.footerCount);
    column->addWidget(w.footerExplanation);
    column->addStretch(1);
    row->addWidget(texts, 1);
    w.footerSettings = new PlainButton(trPerformance("Apri impostazioni"), QString(), Fonts::system(12, Fonts::medium),
                                       CorvaneTheme::ice(), w.footer);
    w.footerSettings->setObjectName(QStringLiteral("footerSettings"));
    w.footerSettings->setCursor(Qt::PointingHandCursor);
    w.footerSettings->setFocusPolicy(Qt::StrongFocus);
    // Uses the same handler as the prompt's settings button. refreshNow enables both buttons and
    // sets their tooltips together.
    connect(w.footerSettings, &QAbstractButton::clicked, this, &PerformanceView::openLoginItemsSettings);
    row->addWidget(w.footerSettings);
    w.removal = new PrimaryButton(QString(), QString(), w.footer);
    w.removal->setObjectName(QStringLiteral("removalButton"));
    w.removal->setTone(PrimaryButton::Tone::danger);
    // requestRemoval checks the selection again before asking, so a click is ignored when the
    // presenter no longer allows removal.
    connect(w.removal, &QAbstractButton::clicked, this, &PerformanceView::requestRemoval);
    row->addWidget(w.removal);
    return w.footer;
}

// ---- Refresh cycle ----

void PerformanceView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

// Copies the model's login items into the login list model. The rest of the screen waits for the
// scheduled refresh.
void PerformanceView::reloadLoginItems() {
    widgets_->loginList->list()->listModel()->setLoginItems(model_.loginItems());
    scheduleRefresh();
}

void PerformanceView::reloadStartupItems() {
    widgets_->backgroundList->list()->listModel()->setStartupItems(model_.startupItems());
    scheduleRefresh();
}

// Rewrites the hero, the rail values, the header, the current category page, both lists' links,
// the maintenance rows, the footer and the settings buttons. It takes everything from state_ and
// one presenter snapshot of the model. Actions call it straight after changing state_.
void PerformanceView::refreshNow() {
    refresh_.done();
    Widgets& w = *widgets_;
    // One snapshot serves every presenter call below, so all parts of the screen reflect the same
    // model state.
    const PerformanceModelView view = PerformancePresenter::modelView(model_);

    const PerformanceHero hero = PerformancePresenter::hero(view);
    w.mascot->setActive(hero.mascotActive);
    w.mascot->setPhase(hero.mascotPhase);
    if (hero.showsProtectedLabel) {
        w.heroStatusLabel->setText(qsPerformance(hero.statusText));
        const QColor tint = CorvaneTheme::color(hero.statusTint);
        setLabelColour(w.heroStatusLabel, tint);
        // This is the SymbolView that performanceSymbolLabel put in the box. The symbol takes the
        // same tint as the text.
        if (auto* symbol = w.heroLabelBox->findChild<SymbolView*>()) {
            symbol->setSymbol(qsPerformance(hero.statusSymbol));
            symbol->setColor(tint);
        }
        w.heroStatus->setCurrentWidget(w.heroLabelBox);
    } else {
        w.heroLoginButton->setLabel(qsPerformance(hero.statusText));
        w.heroLoginButton->setEnabled(hero.loginButtonEnabled);
        // Index 1 is the button box added second in buildHero.
        w.heroStatus->setCurrentIndex(1);
    }
    // Sizes the stack to the page now shown. For example, switching from the label to a taller
    // button page grows the status row to the button's hint height.
    w.heroStatus->setFixedHeight(w.heroStatus->currentWidget()->sizeHint().height());
    for (std::size_t i = 0; i < w.readouts.size(); ++i) w.readouts[i]->setTexts(hero.readouts[i]);

    for (const StartupCatalog catalog : kAllStartupCatalogs) {
        StartupRailButton* button = w.rail[static_cast<std::size_t>(catalog)];
        button->setValue(qsPerformance(PerformancePresenter::categoryRailValue(catalog, view)));
        // setChosen is called only where a button disagrees with state_.startupCategory, so
        // buttons that are already right are left alone.
        if (button->isChosen() != (catalog == state_.startupCategory)) button->setChosen(catalog == state_.startupCategory, false);
    }

    const PerformanceHeader header = PerformancePresenter::header(state_.startupCategory, view);
    w.headerTitle->setText(qsPerformance(header.title));
    w.headerSubtitle->setText(qsPerformance(header.subtitle));
    w.refresh->setVisible(header.showsRefresh);
    // The button takes the category's accent for its text and symbol, plus an 8 % capsule fill of
    // the same colour.
    if (header.showsRefresh) {
        const QColor accent = performanceAccent(state_.startupCategory);
        w.refresh->setLabel(qsPerformance(header.refreshTitle));
        w.refresh->setSymbol(qsPerformance(header.refreshSymbol));
        w.refresh->setColor(accent);
        w.refresh->setFill(PlainButton::Fill::capsule, CorvaneTheme::withOpacity(accent, 0.08));
        w.refresh->setEnabled(header.refreshEnabled);
    }

    switch (state_.startupCategory) {
        case StartupCatalog::login: {
            w.content->setCurrentWidget(w.loginContainer);
            const StartupEmptyTexts empty = PerformancePresenter::loginEmpty(view);
            w.loginEmpty->titleLabel()->setText(qsPerformance(empty.title));
            w.loginEmpty->detailLabel()->setText(qsPerformance(empty.detail));
            const LoginListContent content = PerformancePresenter::loginListContent(view);
            switch (content) {
                // The prompt is selected by index 0 because the prompt page has no stored pointer.
                case LoginListContent::authorizationPrompt: w.loginPage->setCurrentIndex(0); break;
                case LoginListContent::empty: w.loginPage->setCurrentWidget(w.loginEmpty); break;
                case LoginListContent::list: w.loginPage->setCurrentWidget(w.loginList); break;
            }
            // On the empty page the note is its text already.
            const std::string note = PerformancePresenter::loginUnreadNote(view);
            w.loginNote->setText(qsPerformance(note));
            // For example, with a non-empty note the label shows over the list or the prompt, but
            // it hides when the empty page is chosen.
            w.loginNote->setVisible(!note.empty() && content != LoginListContent::empty);
            break;
        }
        case StartupCatalog::background:
            w.content->setCurrentWidget(w.backgroundContainer);
            {
                const StartupEmptyTexts empty = PerformancePresenter::backgroundEmpty(view);
                w.backgroundEmpty->titleLabel()->setText(qsPerformance(empty.title));
                w.backgroundEmpty->detailLabel()->setText(qsPerformance(empty.detail));
                const std::string note = PerformancePresenter::backgroundUnreadNote(view);
                // On the empty page the note is its text already.
                w.backgroundNote->setText(qsPerformance(note));
                // Uses the same emptiness test as the page choice below, so the note never shows
                // above the empty state.
                w.backgroundNote->setVisible(!note.empty() && !view.startupItems.empty());
            }
            // The cast gives both branches of the conditional the same pointer type.
            w.backgroundPage->setCurrentWidget(view.startupItems.empty() ? static_cast<QWidget*>(w.backgroundEmpty)
                                                                         : w.backgroundList);
            break;
        case StartupCatalog::maintenance: w.content->setCurrentWidget(w.maintenancePage); break;
    }
    // Both panels get fresh links and a repaint on every refresh, whichever category is shown. The
    // repaint redraws the selection marks that the panels read through their getters.
    w.loginList->setLinks(PerformancePresenter::selectionLinks(StartupCatalog::login, state_, view));
    w.backgroundList->setLinks(PerformancePresenter::selectionLinks(StartupCatalog::background, state_, view));
    w.loginList->list()->viewport()->update();
    w.backgroundList->list()->viewport()->update();

    for (const MaintenanceTaskID task : kAllMaintenanceTaskIDs) {
        // Each row is looked up by its task's enum value, which must match the order used in
        // buildMaintenancePage.
        w.maintenance[static_cast<std::size_t>(task)]->setPresentation(PerformancePresenter::maintenanceRow(task, view));
    }

    // The footer and its hairline appear only where the presenter allows selecting items in the
    // current category.
    const bool footerShown = PerformancePresenter::canSelectStartupItems(state_.startupCategory, view);
    w.footerLine->setVisible(footerShown);
    w.footer->setVisible(footerShown);
    if (footerShown) {
        const SelectionFooter footer = PerformancePresenter::footer(state_, view);
        w.footerSymbol->setSymbol(qsPerformance(footer.symbol));
        w.footerSymbol->setColor(CorvaneTheme::color(footer.symbolTint));
        w.footerCount->setText(qsPerformance(footer.countText));
        w.footerExplanation->setText(qsPerformance(footer.explanation));
        w.footerSettings->setVisible(footer.showsOpenSettings);
        w.removal->setTitleText(qsPerformance(footer.removalTitle));
        w.removal->setDisabled(!footer.removalEnabled);
    }
    // An injected opener counts as always able to open, with no reason. Otherwise the model
    // decides, and its reasonKey is translated into the tooltip.
    const SettingsPanes::Availability pane =
        loginSettingsFromModel_ ? model_.loginItemsSettingsAvailability() : SettingsPanes::Availability{true, {}};
    for (PlainButton* button : {w.promptSettings, w.footerSettings}) {
        button->setEnabled(pane.canOpen);
        // Clears the tooltip whenever the pane can open, so a stale reason does not linger.
        setPlainToolTip(button, pane.canOpen ? QString() : qsPerformance(L10n::tr(pane.reasonKey)));
    }
}

void PerformanceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The section backdrop is painted first and the performance backdrop on top of it.
    SectionAmbientBackdrop::paint(painter, QRectF(rect()), CorvaneTheme::accent(AppSection::performance));
    PerformanceBackdrop::paint(painter, QRectF(rect()));
}

void PerformanceView::resizeEvent(QResizeEvent* event) {
    // Calls the base handler first, then compares layout classes. Only a size that maps to a
    // different PerformanceLayout reaches applyLayout.
    QWidget::resizeEvent(event);
    const PerformanceLayout next = PerformancePresenter::layout(event->size().width(), event->size().height());
    // Comparing with the current layout avoids resetting fonts and fixed sizes on every pixel of a
    // drag.
    if (next == layout_) return;
    layout_ = next;
    applyLayout();
}

// Applies every size-dependent value of layout_: outer margins, hero spacing, mascot side, heading
// size, readout spacing and width, hero height and rail width.
void PerformanceView::applyLayout() {
    Widgets& w = *widgets_;
    w.column->setContentsMargins(layout_.horizontalPadding, layout_.topPadding, layout_.horizontalPadding,
                                 layout_.bottomPadding);
    w.heroRow->setSpacing(layout_.heroSpacing);
    w.mascot->setFixedSize(layout_.mascotSide, layout_.mascotSide);
    w.heroHeading->setFont(Fonts::system(layout_.heroHeadingSize, Fonts::semibold, -0.55, Fonts::Design::rounded));
    w.readoutRow->setSpacing(layout_.readoutSpacing);
    for (PerformanceReadout* readout : w.readouts) readout->setReadoutWidth(layout_.readoutWidth);
    w.hero->setMinimumHeight(layout_.heroMinimumHeight);
    w.railScroll->setFixedWidth(layout_.railWidth);
}

// ---- Actions ----

void PerformanceView::selectCategory(StartupCatalog catalog) {
    // Choosing the category already shown does nothing, not even a refresh.
    if (catalog == state_.startupCategory) return;
    state_.startupCategory = catalog;
    for (const StartupCatalog each : kAllStartupCatalogs) {
        // Each rail button is updated, and only the chosen one ends up on. The second argument is
        // true here, while refreshNow's corrections pass false.
        widgets_->rail[static_cast<std::size_t>(each)]->setChosen(each == catalog, true);
    }
    refreshNow();
}

void PerformanceView::refreshCurrentCatalog() {
    // The presenter decides from state_ which list, if any, to reload. Maintenance gets none.
    switch (PerformancePresenter::refreshCurrentCatalog(state_)) {
        case StartupRefresh::loginItems: model_.refreshLoginItems(true); break;
        case StartupRefresh::startupItems: model_.refreshStartupItems(); break;
        case StartupRefresh::none: break;
    }
    // Refreshes right away instead of waiting for the model's signals to schedule a refresh.
    refreshNow();
}

void PerformanceView::readLoginItems() { model_.refreshLoginItems(true); }

// Calls whichever opener the constructor settled on, the injected one or the model's.
void PerformanceView::openLoginItemsSettings() { environment_.openLoginItemsSettings(); }

void PerformanceView::toggleSelection(StartupCatalog catalog, const std::string& id) {
    std::set<std::string>& selection =
        catalog == StartupCatalog::login ? state_.selectedLoginItemIDs : state_.selectedStartupItemIDs;
    // erase returns 0 when the id is absent, and only then is it inserted. So an id already in the
    // set is removed, and any other id is added.
    if (!selection.erase(id)) selection.insert(id);
    refreshNow();
}

void PerformanceView::selectAll() {
    // Maintenance has no selection, so select-all is ignored there.
    if (state_.startupCategory == StartupCatalog::maintenance) return;
    const PerformanceModelView view = PerformancePresenter::modelView(model_);
    std::set<std::string>& selection = state_.startupCategory == StartupCatalog::login ? state_.selectedLoginItemIDs
                                                                                        : state_.selectedStartupItemIDs;
    // Replaces the current category's selection with the presenter's full id set. The other
    // category's selection is left as it is.
    selection = PerformancePresenter::selectAllIDs(state_.startupCategory, view);
    refreshNow();
}

void PerformanceView::deselectAll() {
    // Clears only the current category's selection. On maintenance nothing is cleared, but the
    // screen still refreshes.
    if (state_.startupCategory == StartupCatalog::login) state_.selectedLoginItemIDs.clear();
    if (state_.startupCategory == StartupCatalog::background) state_.selectedStartupItemIDs.clear();
    refreshNow();
}

void PerformanceView::requestStartupChange(const StartupItem& item) {
    if (state_.pendingStartupChange) return;  // its dialog is open already
    state_.pendingStartupChange = item;
    presentStartupChange();
}

void PerformanceView::requestMaintenance(MaintenanceTaskID task) {
    // Only one maintenance confirmation at a time: a second click while one is open does nothing.
    if (state_.pendingMaintenance) return;
    state_.pendingMaintenance = task;
    presentMaintenance();
}

void PerformanceView::requestRemoval() {
    if (state_.pendingRemovalCategory) return;
    const PerformanceModelView view = PerformancePresenter::modelView(model_);
    // Rechecks against a fresh snapshot, so a click that arrives after the selection stopped
    // allowing removal is dropped.
    if (!PerformancePresenter::footer(state_, view).removalEnabled) return;
    // Records the category at request time. The flag also blocks a second removal dialog until the
    // answer resets it.
    state_.pendingRemovalCategory = state_.startupCategory;
    presentRemoval();
}

void PerformanceView::inspect(const StartupItem& item) {
    // Only one detail sheet is held at a time.
    if (sheet_) return;
    state_.inspectedStartupItem = item;
    // The sheet shows a toggle only where the presenter offers one for this item.
    auto* sheet = new StartupItemDetailView(item, PerformancePresenter::sheetOffersToggle(item), environment_.iconProvider, this);
    // Deleted when closed. The view keeps no other reference to it except sheet_.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal, so the sheet blocks only this window. open() returns at once rather than
    // running a nested loop.
    sheet->setWindowModality(Qt::WindowModal);
    // Clears the inspected item however the sheet ends.
    connect(sheet, &QDialog::finished, this, [this] { state_.inspectedStartupItem.reset(); });
    connect(sheet, &StartupItemDetailView::toggleRequested, this,
            [this](const StartupItem& shown) { requestStartupChange(shown); });
    sheet_ = sheet;
    sheet->open();
}

// ---- Dialogs ----

void PerformanceView::presentStartupChange() {
    ConfirmationPresenter::current().present(this, PerformancePresenter::startupChangeDialog(state_),
                                             [self = QPointer<PerformanceView>(this)](int index) {
                                                 // QPointer goes null if the view was destroyed
                                                 // before the answer came, and then nothing is
                                                 // touched.
                                                 if (!self) return;
                                                 const std::optional<StartupItem> item = self->state_.pendingStartupChange;
                                                 // Index 0 confirms. The item's enabled flag is
                                                 // inverted, so an enabled item is disabled and a
                                                 // disabled one is enabled.
                                                 if (index == 0 && item) self->model_.setStartupItem(*item, !item->isEnabled);
                                                 // Reset whatever the answer, so a later request can
                                                 // open a new dialog.
                                                 self->state_.pendingStartupChange.reset();
                                                 self->refreshNow();
                                             });
}

void PerformanceView::presentMaintenance() {
    ConfirmationPresenter::current().present(this, PerformancePresenter::maintenanceDialog(state_),
                                             [self = QPointer<PerformanceView>(this)](int index) {
                                                 if (!self) return;
                                                 const auto task = self->state_.pendingMaintenance;
                                                 // Runs the task only when the first button was
                                                 // chosen and a task is still pending.
                                                 if (index == 0 && task) self->model_.runMaintenance(*task);
                                                 self->state_.pendingMaintenance.reset();
                                                 self->refreshNow();
                                             });
}

void PerformanceView::presentRemoval() {
    // The dialog text is built from the model as it is when the dialog opens.
    const PerformanceModelView view = PerformancePresenter::modelView(model_);
    ConfirmationPresenter::current().present(
        this, PerformancePresenter::removalDialog(state_, view), [self = QPointer<PerformanceView>(this)](int index) {
            if (!self) return;
            if (index == 0) {
                const StartupRemovalCall call =
                    PerformancePresenter::performSelectedRemoval(self->state_, PerformancePresenter::modelView(self->model_));
                // The call's category decides which model method runs. A category of neither login
                // nor background removes nothing.
                if (call.category == StartupCatalog::background) self->model_.removeStartupItems(call.startupItems);
                if (call.category == StartupCatalog::login) self->model_.removeLoginItems(call.loginItems);
            }
            // Cleared after any answer, so the removal button can ask again.
            self->state_.pendingRemovalCategory.reset();
            self->refreshNow();
        });
}

// ---- Widgets ----

QWidget* PerformanceView::titleBar() const { return widgets_->titleBar; }
QWidget* PerformanceView::hero() const { return widgets_->hero; }
CorvaneSectionMascotView* PerformanceView::mascot() const { return widgets_->mascot; }
PlainButton* PerformanceView::heroLoginButton() const { return widgets_->heroLoginButton; }
QLabel* PerformanceView::heroStatusLabel() const { return widgets_->heroStatusLabel; }
// at() throws std::out_of_range outside 0 and 1. A negative index turns into a huge size_t and
// throws as well.
PerformanceReadout* PerformanceView::readout(int index) const { return widgets_->readouts.at(static_cast<std::size_t>(index)); }
StartupRailButton* PerformanceView::railButton(StartupCatalog catalog) const {
    // Uses the same catalog-value indexing that buildRail used to fill the array.
    return widgets_->rail[static_cast<std::size_t>(catalog)];
}
QLabel* PerformanceView::headerTitle() const { return widgets_->headerTitle; }
QLabel* PerformanceView::headerSubtitle() const { return widgets_->headerSubtitle; }
PlainButton* PerformanceView::refreshButton() const { return widgets_->refresh; }
QWidget* PerformanceView::shownContent() const {
    QWidget* page = widgets_->content->currentWidget();
    // The lists sit under their note: what shows is the page of the stack below it.
    if (page == widgets_->loginContainer) return widgets_->loginPage->currentWidget();
    if (auto* stack = qobject_cast<QStackedWidget*>(page)) return stack->currentWidget();
    return page;
}
QWidget* PerformanceView::loginPrompt() const { return widgets_->loginPrompt; }
PlainButton* PerformanceView::promptReadButton() const { return widgets_->promptRead; }
PlainButton* PerformanceView::promptSettingsButton() const { return widgets_->promptSettings; }
StartupEmptyState* PerformanceView::loginEmptyState() const { return widgets_->loginEmpty; }
StartupEmptyState* PerformanceView::backgroundEmptyState() const { return widgets_->backgroundEmpty; }
StartupListPanel* PerformanceView::loginPanel() const { return widgets_->loginList; }
StartupListPanel* PerformanceView::backgroundPanel() const { return widgets_->backgroundList; }
MaintenanceRowButton* PerformanceView::maintenanceRow(MaintenanceTaskID task) const {
    // Indexed by the task's enum value, matching how refreshNow updates the rows.
    return widgets_->maintenance[static_cast<std::size_t>(task)];
}
QWidget* PerformanceView::footer() const { return widgets_->footer; }
SymbolView* PerformanceView::footerSymbol() const { return widgets_->footerSymbol; }
QLabel* PerformanceView::footerCount() const { return widgets_->footerCount; }
QLabel* PerformanceView::footerExplanation() const { return widgets_->footerExplanation; }
PlainButton* PerformanceView::footerSettingsButton() const { return widgets_->footerSettings; }
PrimaryButton* PerformanceView::removalButton() const { return widgets_->removal; }
// Returns null when no detail sheet is held.
StartupItemDetailView* PerformanceView::detailSheet() const { return sheet_.data(); }

}  // namespace corvane::ui
