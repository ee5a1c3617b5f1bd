// The space map screen's workspace (the bubble map beside the list column with its header) and
// its footer (the volume's usage, the failures button, the selection and "Controlla e rimuovi").
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/SpaceMap/SpaceBubbleMap.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"
#include "Corvane/UI/SpaceMap/SpaceMapList.h"
#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "Corvane/UI/SpaceMap/SpaceMapViewWidgets.h"

namespace corvane::ui {

namespace {

// The list column's fixed width. `refreshListHeader` also uses it to work out how wide the header
// name may be: 315 − 2×15 − 24 = 261 px.
constexpr int kSpaceListColumnWidth = 315;
// The same padding is applied on all four sides of the list header. It is subtracted twice from
// the column width when eliding the header name.
constexpr int kSpaceHeaderPadding = 15;
// The maximum width of the footer's usage block. `buildFooter` sets its minimum width to 200 px.
constexpr int kSpaceUsageWidth = 305;

// Looks the Italian source string up through `L10n::tr` and converts the result to a `QString`.
QString spaceWorkspaceText(const std::string& key) { return QString::fromStdString(L10n::tr(key)); }

// A hairline of white at an opacity.
QWidget* spaceHairline(QWidget* parent, qreal opacity, bool vertical) {
    // Only one dimension is fixed at 1 px; the layout sets the other, so the line runs the full
    // length of its row or column.
    auto* line = new QWidget(parent);
    if (vertical) {
        line->setFixedWidth(1);
    } else {
        line->setFixedHeight(1);
    }
    // Without auto-fill, the palette's Window colour would never be painted and the line would
    // stay invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::white(opacity));
    line->setPalette(palette);
    return line;
}

}  // namespace

// The volume's usage: a thin capsule filled to the used share in the accent.
class SpaceUsageBar : public QWidget {
public:
    // The height is fixed at 5 px and the width expands. Because of this, `paintEvent`'s minimum
    // fill width equals 5 px.
    explicit SpaceUsageBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Out-of-range input is clamped before it is stored. For example, 1.3 paints full and −0.2
    // paints only the track.
    void setFraction(double fraction) {
        fraction_ = std::clamp(fraction, 0.0, 1.0);
        update();
    }
    double fraction() const { return fraction_; }

protected:
    // Paints the whole track as a capsule in 10% white, then paints the used share over it as a
    // violet capsule anchored at the left.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(rect());
        painter.fillPath(painting::capsule(track), CorvaneTheme::white(0.1));
        // A zero fraction leaves only the track visible, with no violet dot.
        if (fraction_ <= 0) return;
        QRectF filled = track;
        // The fill is never narrower than it is tall, so a tiny share still draws a round dot. For
        // example, a 200 px track at 0.01 gives 2 px, which is raised to 5 px.
        filled.setWidth(std::max(track.width() * fraction_, track.height()));
        painter.fillPath(painting::capsule(filled), CorvaneTheme::violet());
    }

private:
    double fraction_ = 0;
};

// ---- Workspace ----

void SpaceMapView::buildWorkspace() {
    // This method relies on `widgets_` already existing and on `mapPage`'s layout being a
    // `QVBoxLayout`, because the last line casts to that type.
    Widgets& w = *widgets_;
    // The framed background whose content layout holds one row: the map pane, a hairline, and the
    // fixed-width list column.
    auto* frame = new SectionWorkspaceBackground(17, w.mapPage);
    frame->setObjectName(QStringLiteral("workspace"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    frame->contentLayout()->addLayout(row);

    // The map pane: the bubbles, or the empty state.
    w.mapPane = new QStackedWidget(frame);
    w.bubblesPage = new QWidget(w.mapPane);
    auto* padded = new QVBoxLayout(w.bubblesPage);
    padded->setContentsMargins(12, 12, 12, 12);
    // The bubble map shares `icons_` with the list, so both draw the same application icons.
    w.bubbles = new SpaceBubbleMap(icons_, w.bubblesPage);
    padded->addWidget(w.bubbles);
    // Activation may carry no id. The optional is passed through unchanged, and `activate` decides
    // what an empty activation means.
    connect(w.bubbles, &SpaceBubbleMap::activated, this, [this](std::optional<SpaceMap::NodeID> id) { activate(id); });
    connect(w.bubbles, &SpaceBubbleMap::inspectRequested, this, &SpaceMapView::inspect);
    connect(w.bubbles, &SpaceBubbleMap::revealRequested, this, &SpaceMapView::reveal);
    // The selection lives in the model. After toggling it there, `refreshNow` makes the bubbles,
    // list and footer show the new state.
    connect(w.bubbles, &SpaceBubbleMap::toggleSelectionRequested, this, [this](SpaceMap::NodeID id) {
        model_.toggleSpaceSelection(id);
        refreshNow();
    });
    // A placeholder until the first refresh. `refreshWorkspace` replaces this content with the
    // presenter's text whenever the empty page is shown.
    w.empty = new EmptyModule({std::nullopt, QStringLiteral("folder"), QStringLiteral("Cartella vuota"), QString(),
                               CorvaneTheme::violet()},
                              w.mapPane);
    w.empty->setObjectName(QStringLiteral("emptyPane"));
    w.mapPane->addWidget(w.bubblesPage);
    w.mapPane->addWidget(w.empty);
    // Stretch 1 gives the map pane all the width the fixed list column leaves over.
    row->addWidget(w.mapPane, 1);
    row->addWidget(spaceHairline(frame, 0.06, true));

    // The list column: header, divider, list.
    auto* column = new QWidget(frame);
    column->setFixedWidth(kSpaceListColumnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QWidget(column);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(kSpaceHeaderPadding, kSpaceHeaderPadding, kSpaceHeaderPadding, kSpaceHeaderPadding);
    headerColumn->setSpacing(8);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    // An 18 px icon. With the 6 px row spacing it accounts for the 24 px that `refreshListHeader`
    // subtracts from the name width.
    w.headerIcon = new SpaceMapItemIcon(QStringLiteral("folder.fill"), std::nullopt, 18, header);
    w.headerIcon->setColor(CorvaneTheme::violet());
    nameRow->addWidget(w.headerIcon);
    w.headerName = makeLabel(QString(), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), header);
    w.headerName->setObjectName(QStringLiteral("headerName"));
    // Plain text, so a folder name containing markup characters is shown literally rather than
    // interpreted.
    w.headerName->setTextFormat(Qt::PlainText);
    nameRow->addWidget(w.headerName, 1);
    headerColumn->addLayout(nameRow);
    w.headerSummary = makeLabel(QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::muted(), header);
    w.headerSummary->setObjectName(QStringLiteral("headerSummary"));
    headerColumn->addWidget(w.headerSummary);
    // An amber warning row. `refreshListHeader` shows it only when the current entry's
    // `isIncomplete` flag is set.
    w.headerIncomplete = new QWidget(header);
    auto* incompleteRow = new QHBoxLayout(w.headerIncomplete);
    incompleteRow->setContentsMargins(0, 0, 0, 0);
    incompleteRow->setSpacing(5);
    incompleteRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.circle"), 11, CorvaneTheme::amber(), w.headerIncomplete));
    incompleteRow->addWidget(makeLabel(spaceWorkspaceText("Accesso incompleto"), Fonts::system(11), CorvaneTheme::amber(),
                                       w.headerIncomplete));
    incompleteRow->addStretch(1);
    headerColumn->addWidget(w.headerIncomplete);
    w.selectMenu = new QToolButton(header);
    w.selectMenu->setObjectName(QStringLiteral("selectMenu"));
    w.selectMenu->setText(spaceWorkspaceText("Seleziona"));
    w.selectMenu->setIcon(Symbols::icon(QStringLiteral("checklist"), CorvaneTheme::violet()));
    w.selectMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click opens the menu directly. The style sheet hides the dropdown arrow so the button
    // looks like a link.
    w.selectMenu->setPopupMode(QToolButton::InstantPopup);
    w.selectMenu->setAutoRaise(true);
    w.selectMenu->setCursor(Qt::PointingHandCursor);
    w.selectMenu->setFont(Fonts::system(11.5, Fonts::medium));
    w.selectMenu->setStyleSheet(QStringLiteral(
        "QToolButton { color: %1; border: none; padding: 0; }"
        "QToolButton::menu-indicator { image: none; width: 0; }").arg(CorvaneTheme::violet().name()));
    auto* menu = new QMenu(w.selectMenu);
    styleMenu(menu);
    // Both actions apply to the contents of the current folder through the model, then refresh so
    // the checkmarks and footer totals follow.
    connect(menu->addAction(actionText(spaceWorkspaceText("Seleziona tutto"))), &QAction::triggered, this, [this] {
        model_.selectSpaceFolderContents(true);
        refreshNow();
    });
    connect(menu->addAction(actionText(spaceWorkspaceText("Deseleziona tutto"))), &QAction::triggered, this, [this] {
        model_.selectSpaceFolderContents(false);
        refreshNow();
    });
    w.selectMenu->setMenu(menu);
    headerColumn->addWidget(w.selectMenu, 0, Qt::AlignLeft);
    stack->addWidget(header);
    stack->addWidget(spaceHairline(column, 0.08, false));

    // The list reads the same model and icon set as the bubbles, so a selection toggled in either
    // view shows in both.
    w.list = new SpaceMapListView(model_, icons_, column);
    setPlainToolTip(w.list, QString::fromStdString(SpaceMapPresenter::sizeMeaning()));
    // This must run after `setPlainToolTip` on the list: it copies whatever tooltip that call set,
    // so the summary shows the same size explanation.
    w.headerSummary->setToolTip(w.list->toolTip());  // the list's, already plain
    connect(w.list, &SpaceMapListView::toggleSelectionRequested, this, [this](SpaceMap::NodeID id) {
        model_.toggleSpaceSelection(id);
        refreshNow();
    });
    connect(w.list, &SpaceMapListView::inspectRequested, this, &SpaceMapView::inspect);
    connect(w.list, &SpaceMapListView::revealRequested, this, &SpaceMapView::reveal);
    connect(w.list, &SpaceMapListView::openRequested, this, [this](SpaceMap::NodeID id) { activate(id); });
    // The list can expand or collapse the "others" group. `toggleOthers` updates `showingOthers_`,
    // which `refreshWorkspace` applies to the bubbles and the list.
    connect(w.list, &SpaceMapListView::othersToggled, this, &SpaceMapView::toggleOthers);
    stack->addWidget(w.list, 1);
    row->addWidget(column);
    // The workspace takes stretch 1 in the map page's vertical layout. Whichever of
    // `buildWorkspace` and `buildFooter` runs first sits above the other.
    static_cast<QVBoxLayout*>(w.mapPage->layout())->addWidget(frame, 1);
}

// Splits the current folder's children into the top group shown as bubbles and the remaining
// "others". The split is stored in `split_` because `refreshListHeader` reads it, so it has to be
// computed before that call at the end.
void SpaceMapView::refreshWorkspace(const SpaceMap& map) {
    Widgets& w = *widgets_;
    const SpaceMap::NodeID current = model_.spaceNavigation().current();
    const SpaceMap::Entry entry = map.entry(current);
    split_ = SpaceMapPresenter::split(map, current, model_.spaceChildIDs());

    // The map pane.
    if (const std::optional<std::string> text = SpaceMapPresenter::emptyPaneText(entry, !split_.top.empty())) {
        const bool incomplete = entry.isIncomplete;
        EmptyModule::Content content{std::nullopt,
                                     incomplete ? QStringLiteral("exclamationmark.circle") : QStringLiteral("folder"),
                                     QString::fromStdString(*text), QString(),
                                     incomplete ? CorvaneTheme::amber() : CorvaneTheme::violet()};
        // The content is replaced only when it differs, so repeated refreshes of the same folder
        // leave the empty module untouched.
        if (!(w.empty->content() == content)) w.empty->setContent(std::move(content));
        w.mapPane->setCurrentWidget(w.empty);
        // Clears the hidden bubble map so it keeps no children of a folder that is no longer
        // shown.
        w.bubbles->setBubbles({});
    } else {
        std::vector<SpaceBubble> bubbles;
        // Reserves one extra slot for the possible "others" bubble. For example, 12 top children
        // reserve 13 slots.
        bubbles.reserve(split_.top.size() + 1);
        const UUID& revision = model_.spaceMapRevision();
        for (const SpaceMap::NodeID id : split_.top) {
            const SpaceMap::Entry child = map.entry(id);
            bubbles.push_back(SpaceMapPresenter::bubble(child, model_.spaceSelectionState(id),
                                                        SpaceMapPresenter::applicationIcon(child, map, revision)));
        }
        // When further children exist beyond the top group, one bubble stands for all of them with
        // their combined `othersSize`. `showingOthers_` tells it whether the group is currently
        // expanded.
        if (split_.hasFurther()) bubbles.push_back(SpaceMapPresenter::otherBubble(split_.othersSize, showingOthers_));
        w.bubbles->setBubbles(std::move(bubbles));
        w.mapPane->setCurrentWidget(w.bubblesPage);
    }

    // The list.
    SpaceMapListModel* listModel = w.list->listModel();
    // When the folder changed (`listDirty_`), the list model gets a fresh shared snapshot of the
    // child ids along with the split sizes. Otherwise only the expansion state is brought in line
    // with `showingOthers_`.
    if (listDirty_) {
        listDirty_ = false;
        listModel->setFolder(std::make_shared<const std::vector<SpaceMap::NodeID>>(model_.spaceChildIDs()),
                             split_.top.size(), split_.othersSize, showingOthers_);
    } else if (listModel->isExpanded() != showingOthers_) {
        listModel->setExpanded(showingOthers_);
        // Expanding scrolls to the group's row so the newly shown children come into view;
        // collapsing leaves the scroll position as it is.
        if (showingOthers_) w.list->scrollToRow(listModel->groupRow());  // collapsing does not scroll
    }
    // Selection marks can change without any model reset, so the visible rows are repainted on
    // every refresh.
    w.list->viewport()->update();
    refreshListHeader(map, entry);
}

void SpaceMapView::refreshListHeader(const SpaceMap& map, const SpaceMap::Entry& current) {
    Widgets& w = *widgets_;
    w.headerIcon->setItem(QStringLiteral("folder.fill"),
                          SpaceMapPresenter::applicationIcon(current, map, model_.spaceMapRevision()));
    const QString name = QString::fromStdString(current.name);
    // With the column at 315 px and 15 px padding, this gives 315 − 30 − 24 = 261 px for the name.
    const int nameWidth = kSpaceListColumnWidth - 2 * kSpaceHeaderPadding - 24;
    // Middle elision keeps both the start and the end of a long name. The tooltip on the next line
    // carries the full text.
    w.headerName->setText(QFontMetricsF(w.headerName->font()).elidedText(name, Qt::ElideMiddle, nameWidth));
    setPlainToolTip(w.headerName, name);
    w.headerSummary->setText(QString::fromStdString(SpaceMapPresenter::itemSummary(current.count, current.size)));
    w.headerIncomplete->setVisible(current.isIncomplete);
    // Select-all and deselect-all have nothing to act on when there are no top children, so the
    // menu is hidden then.
    w.selectMenu->setVisible(!split_.top.empty());
}

// ---- Footer ----

void SpaceMapView::buildFooter() {
    // Lays out the footer's single row: the usage block, a stretch, the failures button, the
    // selection text and the review button.
    Widgets& w = *widgets_;
    auto* footer = new QWidget(w.mapPage);
    footer->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);

    w.usage = new QWidget(footer);
    // The usage block stays between 200 and 305 px wide. The stretch after it pushes the remaining
    // controls to the right edge.
    w.usage->setMaximumWidth(kSpaceUsageWidth);
    w.usage->setMinimumWidth(200);
    auto* usage = new QVBoxLayout(w.usage);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    w.volumeName = makeLabel(QString(), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::text(), w.usage);
    w.volumeName->setObjectName(QStringLiteral("volumeName"));
    line->addWidget(w.volumeName);
    line->addStretch(1);
    w.usageText = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), w.usage);
    w.usageText->setObjectName(QStringLiteral("usageText"));
    line->addWidget(w.usageText);
    usage->addLayout(line);
    w.usageBar = new SpaceUsageBar(w.usage);
    usage->addWidget(w.usageBar);
    row->addWidget(w.usage);
    row->addStretch(1);

    w.failures = new PlainButton(spaceWorkspaceText("Elementi non spostati"), QStringLiteral("exclamationmark.triangle"),
                                 Fonts::system(11.5, Fonts::medium), CorvaneTheme::amber(), footer);
    w.failures->setObjectName(QStringLiteral("failuresButton"));
    w.failures->setCursor(Qt::PointingHandCursor);
    // `refreshFooter` shows this button only while the model reports removal failures.
    connect(w.failures, &QAbstractButton::clicked, this, &SpaceMapView::showFailures);
    row->addWidget(w.failures);
    w.selection = makeLabel(QString(), Fonts::system(11, Fonts::medium), CorvaneTheme::muted(), footer);
    w.selection->setObjectName(QStringLiteral("selectionText"));
    row->addWidget(w.selection);
    // `refreshFooter` disables this button while nothing is selected.
    w.review = new PrimaryButton(QStringLiteral("Controlla e rimuovi"), QStringLiteral("trash"), footer);
    w.review->setObjectName(QStringLiteral("reviewButton"));
    connect(w.review, &QAbstractButton::clicked, this, &SpaceMapView::requestReview);
    row->addWidget(w.review);
    static_cast<QVBoxLayout*>(w.mapPage->layout())->addWidget(footer);
}

void SpaceMapView::refreshFooter(const SpaceMap& map) {
    Widgets& w = *widgets_;
    // The presenter may find no usage for the scanned volume. The whole block is then hidden, and
    // its labels keep whatever text they last held.
    const std::optional<SpaceVolumeUsage> usage = SpaceMapPresenter::volumeUsage(map.volume());
    w.usage->setVisible(usage.has_value());
    if (usage) {
        w.volumeName->setText(QString::fromStdString(usage->name));
        w.usageText->setText(QString::fromStdString(usage->usedText));
        w.usageBar->setFraction(usage->fraction);
    }
    w.failures->setVisible(!model_.spaceRemovalFailures().empty());
    const AppModel::SpaceSelectionTotals totals = model_.spaceSelectionTotals();
    w.selection->setText(QString::fromStdString(SpaceMapPresenter::selectionText(totals.count, totals.bytes)));
    // The review button is enabled only when at least one item is selected, judged by the
    // selection count rather than the byte total.
    w.review->setDisabled(totals.count == 0);
}

}  // namespace corvane::ui
