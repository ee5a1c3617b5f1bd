// The toolbox screen: construction, the rail's cards, the landing, the progress panel, the tool
// detail with its result panels, the trash tool, the two confirmations and the actions.
#include "Corvane/UI/Toolbox/ToolboxView.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/BusySpinner.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/Shell/FolderPicker.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Toolbox/ToolboxPanels.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"
#include "Corvane/UI/Toolbox/TrashToolView.h"

namespace corvane::ui {

namespace {

// Every toolbox accent goes through here, so cards, spinners and the header symbol share the
// toolbox section's colour at the requested opacity.
QColor toolboxAccent(qreal opacity = 1.0) { return CorvaneTheme::accent(AppSection::toolbox, opacity); }

// A card of the rail: a symbol tile, a title over a one-line detail, and a chevron (or the
// progress indicator while its tool works). Painted; the whole rectangle is the button.
class RailCard : public QAbstractButton {
public:
    // Tool cards and section shortcuts share this class and differ by shortcut. Shortcuts keep
    // their own tint, are 2 points shorter and point outward with an up-right arrow. The spinner
    // is a child that resizeEvent positions; it stays hidden until setState reports the card's
    // tool as working.
    RailCard(QString symbol, QString title, QString detail, QColor tint, bool shortcut, QWidget* parent)
        : QAbstractButton(parent),
          symbol_(std::move(symbol)),
          title_(std::move(title)),
          detail_(std::move(detail)),
          tint_(std::move(tint)),
          shortcut_(shortcut),
          spinner_(new BusySpinner(14, toolboxAccent(), this)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title_);
        setMinimumHeight(shortcut ? 52 : 54);
        // The height is fixed so the rail's column stacks cards at their hint, while the width
        // follows the rail.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        spinner_->hide();
    }

    void setState(const ToolCardState& state) {
        // Equal states skip the repaint; refreshNow sets the state of every tool card on each
        // model change, so most calls change nothing.
        if (state == state_) return;
        state_ = state;
        spinner_->setVisible(state.working);
        update();
    }
    const ToolCardState& state() const { return state_; }
    QSize sizeHint() const override { return {280, shortcut_ ? 52 : 54}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        // Keeps the spinner 9 points from the right edge and centred vertically, where the chevron
        // sits when idle. The paint skips the chevron while working, so the two never overlap.
        spinner_->move(width() - 9 - spinner_->width(), (height() - spinner_->height()) / 2);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        const bool selected = state_.selected;
        // Selection paints a faint accent fill plus a 2-by-24 bar centred on the left edge; the
        // hover fill is painted only when the card is not selected.
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(toolboxAccent(0.095));
            painter.drawPath(painting::continuousRoundedRect(bounds, 9));
            painter.setBrush(toolboxAccent());
            painter.drawPath(painting::continuousRoundedRect(QRectF(0, bounds.center().y() - 12, 2, 24), 2));
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(CorvaneTheme::white(0.03));
            painter.drawPath(painting::continuousRoundedRect(bounds, 9));
        }
        // Shortcuts always keep their section colour; tool cards turn to the accent only when
        // selected.
        const QColor tint = shortcut_ ? tint_ : (selected ? toolboxAccent() : CorvaneTheme::muted());
        // The tile is 28 points square, 9 points from the left edge and centred vertically, so its
        // right edge is at x = 37.
        const QRectF tile(9, bounds.center().y() - 14, 28, 28);
        // Unselected tool cards draw their symbol with no tile behind it.
        if (shortcut_ || selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(shortcut_ ? CorvaneTheme::withOpacity(tint_, 0.10) : toolboxAccent(0.10));
            painter.drawPath(painting::continuousRoundedRect(tile, 7));
        }
        paintRowSymbol(painter, tile, symbol_, shortcut_ ? 13 : 14, tint);
        // Text starts 11 points past the tile (x = 48) and stops 27 points before the right edge,
        // leaving room for the 14-point chevron placed 9 points in.
        const qreal x = tile.right() + 11;
        const qreal right = bounds.right() - 9 - 18;
        // The title sits in the 16 points above the centre line and the detail in the 14 points
        // starting 2 points below it.
        paintRowText(painter, QRectF(x, bounds.center().y() - 16, right - x, 16), title_, Fonts::system(11.5, Fonts::semibold),
                     CorvaneTheme::text());
        paintRowText(painter, QRectF(x, bounds.center().y() + 2, right - x, 14), detail_, Fonts::system(9.2),
                     CorvaneTheme::muted());
        if (!state_.working) {
            const QColor chevron = shortcut_ ? CorvaneTheme::muted(0.55) : (selected ? toolboxAccent() : CorvaneTheme::muted(0.45));
            paintRowSymbol(painter, QRectF(bounds.right() - 9 - 14, bounds.top(), 14, bounds.height()),
                           shortcut_ ? QStringLiteral("arrow.up.right") : QStringLiteral("chevron.right"), 9, chevron);
        }
        // Keyboard focus gets an accent ring inset by one point, so the 1.5-point pen stays inside
        // the card's bounds.
        if (hasFocus()) {
            painter.setPen(QPen(toolboxAccent(0.7), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(painting::continuousRoundedRect(bounds.adjusted(1, 1, -1, -1), 9));
        }
    }

    // Repaints on enter and leave so the hover fill follows underMouse.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QString symbol_;
    QString title_;
    QString detail_;
    QColor tint_;
    bool shortcut_;
    BusySpinner* spinner_;
    // Starts unselected and idle; only setState changes it.
    ToolCardState state_;
};

}  // namespace

// The landing: the mascot beside (or above, below 640 points) the invitation.
class ToolboxView::Landing : public QWidget {
public:
    // Starts as a row. arrange, called at the end with the current width and again on every
    // resize, sets the direction, margins, spacing and mascot size from
    // ToolboxPresenter::landingLayout.
    explicit Landing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("toolboxLanding"));
        box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        mascot_ = new CorvaneSectionMascotView(AppSection::toolbox, false, 0.18, this);
        box_->addWidget(mascot_, 0, Qt::AlignCenter);
        auto* text = new QWidget(this);
        auto* column = new QVBoxLayout(text);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
        auto* heading = new QVBoxLayout;
        heading->setSpacing(7);
        heading->addWidget(makeLabel(qtext(L10n::tr("Scegli un intervento")), Fonts::system(29, Fonts::semibold),
                                     CorvaneTheme::text(), text, true));
        QLabel* lead = makeLabel(qtext(L10n::tr("Ogni strumento ha un compito preciso. Prima controlla, poi mostra cosa può "
                                                "essere modificato.")),
                                 Fonts::system(13.5), CorvaneTheme::muted(), text, true);
        // The lead wraps within 450 points instead of stretching across a wide detail area.
        lead->setMaximumWidth(450);
        heading->addWidget(lead);
        column->addLayout(heading);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(12);
        // Each pair is a symbol name and an untranslated label; the label is looked up when its
        // row is built.
        const std::pair<const char*, const char*> items[] = {
            {"scope", "Una scansione alla volta"},
            {"doc.text.magnifyingglass", "Percorsi e dimensioni sempre visibili"},
            {"checkmark.shield", "Conferma prima di rimuovere"},
        };
        for (const auto& [symbol, label] : items) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(new SymbolView(QString::fromLatin1(symbol), 11.5, CorvaneTheme::text(0.9), text));
            row->addWidget(makeLabel(qtext(L10n::tr(label)), Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text(0.9), text));
            row->addStretch(1);
            labels->addLayout(row);
        }
        column->addLayout(labels);
        box_->addWidget(text, 1, Qt::AlignVCenter);
        // Applies a layout once before any resize, so layout() and the mascot's size hold a chosen
        // arrangement from construction on.
        arrange(width());
    }

    const ToolboxLandingLayout& layout() const { return layout_; }
    // Reports the width the mascot was fixed to, which arrange keeps equal to the layout's mascot
    // value.
    int mascotSize() const { return mascot_->width(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange(event->size().width());
    }

private:
    // In the column the mascot is aligned left above the text; in the row it is centred beside it.
    // setFixedSize keeps the mascot a square of the layout's size.
    void arrange(int width) {
        layout_ = ToolboxPresenter::landingLayout(width);
        box_->setDirection(layout_.compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        box_->setContentsMargins(layout_.inset, layout_.inset, layout_.inset, layout_.inset);
        box_->setSpacing(layout_.spacing);
        mascot_->setFixedSize(layout_.mascot, layout_.mascot);
        box_->setAlignment(mascot_, layout_.compact ? Qt::AlignLeft : Qt::AlignCenter);
    }

    QBoxLayout* box_;
    CorvaneSectionMascotView* mascot_;
    ToolboxLandingLayout layout_;
};

// Holds plain pointers to widgets parented under the view, so Qt's parent ownership governs their
// lifetime. Only trash is a QPointer, because refreshNow deletes the trash tool and builds it
// again.
struct ToolboxView::Widgets {
    // Indexed in kAllToolKinds order, the order in which buildRail fills it.
    std::array<RailCard*, kAllToolKinds.size()> cards{};
    std::array<RailCard*, 5> shortcuts{};
    QStackedWidget* detail = nullptr;
    Landing* landing = nullptr;
    QWidget* progress = nullptr;
    QLabel* progressTitle = nullptr;
    QWidget* toolPage = nullptr;
    SymbolView* headerSymbol = nullptr;
    QLabel* headerTitle = nullptr;
    QLabel* headerDetail = nullptr;
    QStackedWidget* panels = nullptr;
    ScreenCleaningPanel* screenCleaning = nullptr;
    ToolItemsPanel* items = nullptr;
    SimilarImagesPanel* similar = nullptr;
    SnapshotsPanel* snapshots = nullptr;
    PermissionsPanel* permissions = nullptr;
    QPointer<TrashToolView> trash;
};

// Returns a new view parented to parent, which then owns it.
QWidget* ToolboxView::create(AppModel& model, QWidget* parent) { return new ToolboxView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::toolbox, &ToolboxView::create)

ToolboxView::ToolboxView(AppModel& model, QWidget* parent) : ToolboxView(model, Environment{}, parent) {}

// Builds every page first, then listens for model changes, then refreshes once at once so cards
// and detail match the model before the first paint. An Environment with empty functions falls
// back to the standard folder chooser and file reveal.
ToolboxView::ToolboxView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)), widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("toolboxView"));
    build();
    connect(&model_, &AppModel::changed, this, &ToolboxView::scheduleRefresh);
    refreshNow();
}

ToolboxView::~ToolboxView() = default;

// Stacks the title bar above a workspace that holds a fixed 304-point rail, a vertical hairline
// and the detail stack. buildDetail runs last because it adds its pages to widgets_->detail, which
// must exist first.
void ToolboxView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 38, 34, 26);
    column->setSpacing(14);

    auto* titleBar = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = makeLabel(qtext(ToolboxPresenter::title()), Fonts::system(28, Fonts::semibold, -0.65), CorvaneTheme::text(), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    titles->addWidget(title);
    titles->addWidget(makeLabel(qtext(ToolboxPresenter::subtitle()), Fonts::system(12.5, Fonts::medium), CorvaneTheme::muted(), this));
    titleBar->addLayout(titles, 1);
    // The tool count sits at the bottom of the title bar, level with the subtitle rather than the
    // large title.
    titleBar->addWidget(makeLabel(qtext(ToolboxPresenter::toolCountText()), Fonts::system(10.5, Fonts::semibold),
                                  CorvaneTheme::muted(0.82), this),
                        0, Qt::AlignBottom);
    column->addLayout(titleBar);

    auto* workspace = new SectionWorkspaceBackground(17, this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* rail = new QWidget(workspace);
    rail->setFixedWidth(304);
    buildRail(rail);
    row->addWidget(rail);
    row->addWidget(new HairLine(Qt::Vertical, 0.055, 0, workspace));
    widgets_->detail = new QStackedWidget(workspace);
    row->addWidget(widgets_->detail, 1);
    workspace->contentLayout()->addLayout(row);
    column->addWidget(workspace, 1);
    buildDetail();
}

// Fills the rail with a header, then a borderless scroll area holding the tool cards, a divider
// and the section shortcuts. Tool cards go into w.cards at their kAllToolKinds index and shortcuts
// into w.shortcuts at their table index, the same values the click lambdas capture.
void ToolboxView::buildRail(QWidget* rail) {
    Widgets& w = *widgets_;
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(rail);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->addWidget(makeLabel(qtext(L10n::tr("Interventi mirati")), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), header));
    headerRow->addStretch(1);
    headerRow->addWidget(makeLabel(qtext(L10n::format("{0}", kAllToolKinds.size())),
                                   Fonts::system(10, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::muted(), header));
    column->addWidget(header);
    column->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, rail));

    auto* scroll = new QScrollArea(rail);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Both scroll bars are hidden and the viewport drawn transparent, so the workspace background
    // shows behind the cards.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* cards = new QVBoxLayout(content);
    cards->setContentsMargins(8, 8, 8, 8);
    cards->setSpacing(2);
    for (std::size_t index = 0; index < kAllToolKinds.size(); ++index) {
        const ToolKind tool = kAllToolKinds[index];
        // The symbol comes with an explicit size and is converted using that length, without
        // relying on a terminator.
        auto* card = new RailCard(QString::fromUtf8(corvane::symbol(tool).data(), static_cast<int>(corvane::symbol(tool).size())),
                                  qtext(L10n::tr(title(tool))), qtext(ToolboxPresenter::railSubtitle(tool)), toolboxAccent(), false, content);
        // Each card's object name carries the tool's string form, giving it a stable name to be
        // found by.
        card->setObjectName(qtext("toolCard:" + std::string(toString(tool))));
        // Clicking a tool card runs that tool, which is captured by value.
        connect(card, &QAbstractButton::clicked, this, [this, tool] { run(tool); });
        cards->addWidget(card);
        w.cards[index] = card;
    }
    cards->addSpacing(10);
    cards->addWidget(new HairLine(Qt::Horizontal, 0.06, 0, content));
    cards->addSpacing(10);
    QLabel* open = makeLabel(qtext(L10n::tr("Apri una sezione")), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), content);
    open->setContentsMargins(10, 0, 10, 4);
    cards->addWidget(open);
    const auto& shortcuts = ToolboxPresenter::shortcuts();
    for (std::size_t index = 0; index < shortcuts.size(); ++index) {
        const ToolShortcut& shortcut = shortcuts[index];
        auto* card = new RailCard(QString::fromLatin1(shortcut.symbol), qtext(L10n::tr(shortcut.title)),
                                  qtext(L10n::tr(shortcut.detail)), CorvaneTheme::accent(shortcut.section), true, content);
        card->setObjectName(qtext("toolShortcut:" + std::string(toString(shortcut.section))));
        // Only the index is captured; openShortcut reads the shortcut table again with it.
        connect(card, &QAbstractButton::clicked, this, [this, index] { openShortcut(index); });
        cards->addWidget(card);
        w.shortcuts[index] = card;
    }
    // The stretch keeps the cards packed at the top when the rail is taller than its content.
    cards->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on: the rail's ink must show through
    column->addWidget(scroll, 1);
}

// Adds the landing, progress and tool pages to the detail stack; the trash tool page is not built
// here but on demand in refreshNow. refreshNow fills the tool page's header for each tool. Below
// the header a stack holds the five result panels, each wired to the view's action slots.
void ToolboxView::buildDetail() {
    Widgets& w = *widgets_;
    w.landing = new Landing(w.detail);
    w.detail->addWidget(w.landing);

    w.progress = new QWidget(w.detail);
    w.progress->setObjectName(QStringLiteral("toolboxProgress"));
    auto* progress = new QVBoxLayout(w.progress);
    progress->setSpacing(14);
    progress->addStretch(1);
    progress->addWidget(new BusySpinner(28, toolboxAccent(), w.progress), 0, Qt::AlignHCenter);
    // Left empty here; refreshNow sets it from progressTitle whenever the progress page is shown.
    w.progressTitle = makeLabel({}, Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), w.progress);
    w.progressTitle->setObjectName(QStringLiteral("progressTitle"));
    progress->addWidget(w.progressTitle, 0, Qt::AlignHCenter);
    progress->addWidget(makeLabel(qtext(L10n::tr("I file restano al loro posto durante il controllo.")),
                                  Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), w.progress),
                        0, Qt::AlignHCenter);
    progress->addStretch(1);
    w.detail->addWidget(w.progress);

    w.toolPage = new QWidget(w.detail);
    w.toolPage->setObjectName(QStringLiteral("toolDetail"));
    auto* page = new QVBoxLayout(w.toolPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new QWidget(w.toolPage);
    header->setFixedHeight(74);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 0, 18, 0);
    headerRow->setSpacing(12);
    w.headerSymbol = new SymbolView(QString(), 20, toolboxAccent(), header);
    w.headerSymbol->setFixedSize(42, 42);
    headerRow->addWidget(w.headerSymbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    w.headerTitle = makeLabel({}, Fonts::system(17, Fonts::semibold), CorvaneTheme::text(), header);
    w.headerTitle->setObjectName(QStringLiteral("toolTitle"));
    // The tool's description takes a second line in a narrow window rather than losing words.
    w.headerDetail = makeLabel({}, Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), header, true);
    texts->addWidget(w.headerTitle);
    texts->addWidget(w.headerDetail);
    headerRow->addLayout(texts, 1);
    auto* again = new PlainButton(qtext(L10n::tr("Ripeti il controllo")), QString(), Fonts::system(10.5, Fonts::semibold),
                                  toolboxAccent(), header);
    again->setObjectName(QStringLiteral("toolRunAgain"));
    // Reruns whatever tool is active at click time through the same run path as the rail, so
    // folder tools ask for a folder again; with no active tool it does nothing.
    connect(again, &QAbstractButton::clicked, this, [this] {
        if (model_.activeTool()) run(*model_.activeTool());
    });
    headerRow->addWidget(again);
    page->addWidget(header);
    page->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, w.toolPage));

    w.panels = new QStackedWidget(w.toolPage);
    w.screenCleaning = new ScreenCleaningPanel(w.panels);
    connect(w.screenCleaning, &ScreenCleaningPanel::startRequested, this, &ToolboxView::startScreenCleaning);
    w.items = new ToolItemsPanel(model_, w.panels);
    connect(w.items, &ToolItemsPanel::removalRequested, this, &ToolboxView::requestRemoval);
    connect(w.items, &ToolItemsPanel::revealRequested, this, &ToolboxView::reveal);
    connect(w.items, &ToolItemsPanel::detailsRequested, this, &ToolboxView::showDetails);
    w.similar = new SimilarImagesPanel(model_, w.panels);
    connect(w.similar, &SimilarImagesPanel::removalRequested, this, &ToolboxView::requestRemoval);
    connect(w.similar, &SimilarImagesPanel::revealRequested, this, &ToolboxView::reveal);
    w.snapshots = new SnapshotsPanel(model_, w.panels);
    connect(w.snapshots, &SnapshotsPanel::deletionRequested, this, &ToolboxView::requestSnapshotDeletion);
    // The permissions panel requests no actions, so nothing is connected to it.
    w.permissions = new PermissionsPanel(model_, w.panels);
    // The stack's order has no meaning, because refreshNow picks panels with setCurrentWidget.
    for (QWidget* panel : std::initializer_list<QWidget*>{w.screenCleaning, w.items, w.similar, w.snapshots, w.permissions}) {
        w.panels->addWidget(panel);
    }
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(18, 18, 18, 18);
    inset->addWidget(w.panels);
    page->addLayout(inset, 1);
    w.detail->addWidget(w.toolPage);
}

// Model changes go through refresh_ instead of calling refreshNow directly; the scheduled callback
// then runs refreshNow.
void ToolboxView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

void ToolboxView::refreshNow() {
    refresh_.done();
    Widgets& w = *widgets_;
    const std::optional<ToolKind> active = model_.activeTool();
    const bool working = model_.isWorking();
    // Every tool card's state is recomputed from the active tool and the working flag.
    for (std::size_t index = 0; index < kAllToolKinds.size(); ++index) {
        w.cards[index]->setState(ToolboxPresenter::card(kAllToolKinds[index], active, working));
    }
    detail_ = ToolboxPresenter::detail(active, working);
    if (detail_ != ToolboxDetail::trashTool && w.trash) {
        // The trash tool's own state lasts only as long as it is shown.
        w.detail->removeWidget(w.trash);
        // deleteLater defers the deletion to the event loop, and clearing the pointer lets the
        // next trashTool detail build a fresh view.
        w.trash->deleteLater();
        w.trash = nullptr;
    }
    switch (detail_) {
        case ToolboxDetail::trashTool:
            // Created only the first time the trash tool is shown after being absent.
            if (!w.trash) {
                w.trash = new TrashToolView(model_, w.detail);
                w.detail->addWidget(w.trash);
            }
            w.detail->setCurrentWidget(w.trash);
            break;
        case ToolboxDetail::progress:
            // detail returns progress only when there is an active tool, so the dereference has a
            // value.
            w.progressTitle->setText(qtext(ToolboxPresenter::progressTitle(*active)));
            w.detail->setCurrentWidget(w.progress);
            break;
        case ToolboxDetail::toolDetail: {
            // As with progress, toolDetail is returned only when there is an active tool.
            const ToolKind tool = *active;
            w.headerSymbol->setSymbol(QString::fromUtf8(corvane::symbol(tool).data(), static_cast<int>(corvane::symbol(tool).size())));
            w.headerTitle->setText(qtext(L10n::tr(title(tool))));
            w.headerDetail->setText(qtext(ToolboxPresenter::toolDetail(tool)));
            // Only the panel being shown is refreshed from the model; the screen-cleaning panel is
            // shown without a refresh call.
            switch (ToolboxPresenter::panel(tool)) {
                case ToolPanel::screenCleaning: w.panels->setCurrentWidget(w.screenCleaning); break;
                case ToolPanel::items:
                    w.items->refresh();
                    w.panels->setCurrentWidget(w.items);
                    break;
                case ToolPanel::similarImages:
                    w.similar->refresh();
                    w.panels->setCurrentWidget(w.similar);
                    break;
                case ToolPanel::snapshots:
                    w.snapshots->refresh();
                    w.panels->setCurrentWidget(w.snapshots);
                    break;
                case ToolPanel::permissions:
                    w.permissions->refresh();
                    w.panels->setCurrentWidget(w.permissions);
                    break;
            }
            w.detail->setCurrentWidget(w.toolPage);
            break;
        }
        case ToolboxDetail::landing: w.detail->setCurrentWidget(w.landing); break;
    }
}

// The ambient backdrop is painted across the whole view in the toolbox accent.
void ToolboxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SectionAmbientBackdrop::paint(painter, QRectF(rect()), toolboxAccent());
}

// ---- Actions ----

void ToolboxView::run(ToolKind tool) {
    // A cancelled folder chooser returns before refreshNow. Every other path refreshes at once, so
    // cards and detail reflect the model's new state without waiting for the scheduled refresh.
    switch (ToolboxPresenter::run(tool)) {
        case ToolRun::chooseFolderThenScan: {
            // The chooser opens even while the model works; the model then ignores the run.
            const std::optional<std::string> folder =
                environment_.chooseFolder ? environment_.chooseFolder(this) : ui::chooseFolder(this);
            if (!folder) return;
            model_.scanTool(tool, folder);
            break;
        }
        case ToolRun::chooseScreenCleaning: model_.chooseScreenCleaningTool(); break;
        case ToolRun::scan: model_.scanTool(tool); break;
    }
    refreshNow();
}

void ToolboxView::openShortcut(std::size_t index) {
    // at throws for an index past the end of the shortcut table.
    const ToolShortcut& shortcut = ToolboxPresenter::shortcuts().at(index);
    model_.setSection(shortcut.section);
    // The applications shortcut also asks the model to load the application list.
    if (shortcut.section == AppSection::applications) model_.loadApplications();
}

// pendingRemoval_ stays true from the dialog's presentation until its completion callback runs.
// The confirm action decides at answer time what to trash: the similar-images selection when
// similar images is the active tool, otherwise the listed items' selection.
void ToolboxView::requestRemoval() {
    pendingRemoval_ = true;
    QPointer<ToolboxView> self(this);
    // The actions capture a plain pointer to the model rather than this, so they do not go through
    // the view; the completion checks the QPointer before touching the flag.
    AppModel* model = &model_;
    presentConfirmation(
        this, L10n::tr("Spostare gli elementi selezionati nel Cestino?"), ToolboxPresenter::moveToTrashMessage(model_.activeTool()),
        {{{L10n::tr("Sposta nel Cestino"), AlertButton::Role::destructive},
          [model] {
              if (model->activeTool() == ToolKind::similarImages) {
                  model->trashSelectedSimilarImages();
              } else {
                  model->trashSelectedToolItems();
              }
          }},
         {{L10n::tr("Annulla"), AlertButton::Role::cancel}, {}}},
        [self] {
            if (self) self->pendingRemoval_ = false;
        });
}

// The snapshot is stored as pending before asking. The confirm action takes it and clears it, the
// cancel action only clears it, and both do nothing if the view is gone. This deletion is marked
// deletesForGood, unlike the move to the Trash.
void ToolboxView::requestSnapshotDeletion(const TimeMachineSnapshot& snapshot) {
    pendingSnapshot_ = snapshot;
    QPointer<ToolboxView> self(this);
    AppModel* model = &model_;
    presentConfirmation(
        this, L10n::tr("Eliminare questa istantanea locale di Time Machine?"),
        L10n::tr("Il backup remoto non viene eliminato. L’istantanea locale non sarà recuperabile dal Cestino."),
        {{{L10n::tr("Elimina istantanea"), AlertButton::Role::deletesForGood},
          [self, model] {
              if (!self) return;
              // Read when answered: a snapshot no longer pending is not deleted.
              const auto pending = std::exchange(self->pendingSnapshot_, std::nullopt);
              if (pending) model->deleteSnapshot(*pending);
          }},
         {{L10n::tr("Annulla"), AlertButton::Role::cancel},
          [self] {
              if (self) self->pendingSnapshot_.reset();
          }}});
}

void ToolboxView::startScreenCleaning() { model_.startScreenCleaning(); }

void ToolboxView::reveal(const std::string& path) {
    // An injected reveal function replaces the file manager call.
    if (environment_.reveal) {
        environment_.reveal(path);
    } else {
        revealInFileManager(path);
    }
}

void ToolboxView::showDetails(const ToolItem& item) {
    // The name is the path's last component; the guidance comes from itemGuidance, so the item's
    // residual kind decides it; the two fixed texts are passed as given.
    RemovalDetails details{PathUtilities::lastPathComponent(item.path),
                           item.path,
                           ToolboxPresenter::itemGuidance(item),
                           "Spostamento nel Cestino. Puoi ripristinare i file finché non lo svuoti.",
                           "L’app di origine non risulta nell’inventario. Potrebbe trovarsi in una posizione non esaminata o "
                           "condividere questi dati con altre app.",
                           std::nullopt};
    auto* sheet = new RemovalDetailsView(std::move(details), this);
    // The sheet is deleted when closed and is modal to this window only; open returns at once
    // instead of running a nested event loop.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// ---- Its widgets ----

QAbstractButton* ToolboxView::card(ToolKind tool) const { return widgets_->cards[static_cast<std::size_t>(tool)]; }
// at throws for an index past the shortcut cards.
QAbstractButton* ToolboxView::shortcutCard(std::size_t index) const { return widgets_->shortcuts.at(index); }
QWidget* ToolboxView::landing() const { return widgets_->landing; }
// Read from the landing's last arranged layout.
bool ToolboxView::landingIsCompact() const { return widgets_->landing->layout().compact; }
int ToolboxView::landingMascotSize() const { return widgets_->landing->mascotSize(); }
QString ToolboxView::progressText() const { return widgets_->progressTitle->text(); }
// Null while the trash tool is not the shown detail.
TrashToolView* ToolboxView::trashTool() const { return widgets_->trash; }
ToolItemsPanel* ToolboxView::itemsPanel() const { return widgets_->items; }
SimilarImagesPanel* ToolboxView::similarImagesPanel() const { return widgets_->similar; }
SnapshotsPanel* ToolboxView::snapshotsPanel() const { return widgets_->snapshots; }
PermissionsPanel* ToolboxView::permissionsPanel() const { return widgets_->permissions; }
ScreenCleaningPanel* ToolboxView::screenCleaningPanel() const { return widgets_->screenCleaning; }
// The panel stack's current widget, even when the tool page itself is not the shown detail.
QWidget* ToolboxView::shownPanel() const { return widgets_->panels->currentWidget(); }

}  // namespace corvane::ui
