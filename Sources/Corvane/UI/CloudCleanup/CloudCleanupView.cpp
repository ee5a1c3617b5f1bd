/*
 * Builds and drives the cloud-copies screen as a stack of pages (working spinner, intro,
 * nothing-listed card, results), and refreshNow picks the current page and fills its texts from
 * the AppModel through CloudCleanupPresenter. The nested Rows class paints and hit-tests each
 * listed CloudItem straight from model_.cloudItems(), so the list view must be reloaded whenever
 * that vector changes; the constructor wires cloudItemsChanged to do that. General model changes
 * reach the widgets through scheduleRefresh, which coalesces them into one refreshNow, while the
 * scan and toggle actions call refreshNow directly. The selected local byte total is cached in
 * selectedTotal_: selection, list and completeness signals clear it, and toggleItem adjusts it in
 * place.
 */
#include "Corvane/UI/CloudCleanup/CloudCleanupView.h"

#include <array>
#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/UI/Helper/PrivilegedHelperActivationDialog.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/BusySpinner.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Kit/SectionIntroFrame.h"
#include "Corvane/UI/Kit/SectionTitleBar.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Shell/FileReveal.h"
#include "Corvane/UI/Shell/FolderPicker.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Toolbox/ToolboxWidgets.h"

namespace corvane::ui {

namespace {

// Fixed height of every list row in pixels; rowHeight ignores both of its arguments and returns
// this value.
constexpr int kCloudRowHeight = 58;
// iCloud Drive's location relative to the home folder; scanICloudDrive resolves it through
// MacRoot::current().homePath.
constexpr const char* kICloudDrive = "Library/Mobile Documents/com~apple~CloudDocs";

// Every accent tint on this screen derives from the cloud section's theme accent; opacity scales
// it, and 1.0 is the full colour.
QColor cloudAccent(qreal opacity = 1.0) { return CorvaneTheme::accent(AppSection::cloudCleanup, opacity); }

// One source for the reveal label, used both to paint it and to measure revealBox, so the
// clickable box always matches the drawn text.
QString cloudRevealTitle() { return qtext(L10n::tr("Mostra")); }

}  // namespace

// Adapter that RowListView queries for row count, painting, hit testing and accessibility. It
// holds only a reference to the model, so every call reads the current cloudItems() and
// partial-scan flag. The model must outlive it, and row indices must lie within that vector.
class CloudCleanupView::Rows final : public RowSource {
public:
    explicit Rows(const AppModel& model) : model_(model) {}

    // The model's size_t count is narrowed to the int that RowSource uses.
    int rowCount() const override { return static_cast<int>(model_.cloudItems().size()); }
    int rowHeight(int, int) const override { return kCloudRowHeight; }

    // Lays the row out from left to right: the selection symbol, the availability symbol, the name
    // over the status, then the right-aligned size texts just before the reveal box at the far
    // right. For a row starting at x 0, body starts at 18 and the name column at 18 + 30 + 30 =
    // 78.
    void paintRow(QPainter& painter, const QRect& rect, int row, bool hovered) const override {
        const CloudItem& item = this->item(row);
        const bool partial = model_.hasPartialCloudScan();
        // Rows that cannot be evicted are drawn muted and get no hover tint, matching hitTest and
        // keyTarget, which give them no toggle target.
        const bool eligible = AppModel::canEvictCloudItem(item, partial);
        const QRect body = rect.adjusted(18, 0, -18, 0);
        if (hovered && eligible) painter.fillRect(rect, CorvaneTheme::white(0.02));
        qreal x = body.left();
        paintRowSymbol(painter, QRectF(x, body.top(), 18, body.height()),
                       qtext(CloudCleanupPresenter::rowSelectionSymbol(item, model_.selectedCloudIDs())), 14,
                       eligible ? cloudAccent() : CorvaneTheme::muted(0.55));
        x += 30;
        // Downloaded or current items draw their availability symbol at full accent; any other
        // availability draws it at 60 % opacity.
        const bool local = item.availability == CloudAvailability::downloaded || item.availability == CloudAvailability::current;
        paintRowSymbol(painter, QRectF(x, body.top(), 18, body.height()), qtext(CloudCleanupPresenter::rowAvailabilitySymbol(item)),
                       12, cloudAccent(local ? 1.0 : 0.6));
        x += 30;
        const QRect reveal = revealBox(body);
        // The size texts end 12 px before the reveal box and are 120 px wide; the name and status
        // take whatever width remains between x and 12 px before them.
        const qreal sizesRight = reveal.left() - 12;
        const qreal sizesWidth = 120;
        // Both text pairs straddle the vertical centre: the top line runs from 16 px above it, and
        // the bottom line starts 2 px below it and is 14 px tall.
        paintRowText(painter, QRectF(sizesRight - sizesWidth, body.center().y() - 16, sizesWidth, 16),
                     qtext(CloudCleanupPresenter::rowSizeText(item)),
                     Fonts::system(11, Fonts::semibold, 0, Fonts::Design::monospacedDigits), CorvaneTheme::text(),
                     Qt::AlignRight | Qt::AlignVCenter);
        paintRowText(painter, QRectF(sizesRight - sizesWidth, body.center().y() + 2, sizesWidth, 14),
                     qtext(CloudCleanupPresenter::rowLocalText(item)), Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted(),
                     Qt::AlignRight | Qt::AlignVCenter);
        // Example: for a 600 px row, body.right() is 581; an 80 px reveal box starts at 501, so
        // sizesRight is 489 and the name column is 489 − 120 − 12 − 78 = 279 px wide.
        const qreal textWidth = sizesRight - sizesWidth - 12 - x;
        paintRowText(painter, QRectF(x, body.center().y() - 16, textWidth, 16), qtext(PathUtilities::lastPathComponent(item.path)),
                     Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text());
        paintRowText(painter, QRectF(x, body.center().y() + 2, textWidth, 14), qtext(CloudCleanupPresenter::rowStatus(item, partial)),
                     Fonts::system(9.5, Fonts::medium), CorvaneTheme::muted());
        paintRowSymbol(painter, QRectF(reveal.left(), reveal.top(), 16, reveal.height()), QStringLiteral("folder"), 10.5,
                       CorvaneTheme::muted());
        // The label starts 18 px into the reveal box, past the 16 px folder symbol and a 2 px gap.
        paintRowText(painter, QRectF(reveal.left() + 18, reveal.top(), reveal.width() - 18, reveal.height()), cloudRevealTitle(),
                     Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted());
        // A 1 px separator under every row except the last, starting 54 px in so that it clears
        // the two symbols.
        if (row + 1 < rowCount()) painter.fillRect(QRect(rect.left() + 54, rect.bottom(), rect.width() - 54, 1), CorvaneTheme::white(0.05));
    }

    // Resolution order: the reveal box wins on any row; otherwise any point in an evictable row
    // toggles it, and 0 means no action.
    int hitTest(int row, const QRect& rect, const QPoint& point) const override {
        const QRect body = rect.adjusted(18, 0, -18, 0);
        if (revealBox(body).contains(point)) return revealTarget;
        // Only a copy that may be freed reacts to a click.
        return AppModel::canEvictCloudItem(item(row), model_.hasPartialCloudScan()) && rect.contains(point) ? toggleTarget : 0;
    }
    // Keyboard activation toggles only evictable rows; 0 makes the key do nothing on the others.
    int keyTarget(int row) const override {
        return AppModel::canEvictCloudItem(item(row), model_.hasPartialCloudScan()) ? toggleTarget : 0;
    }
    QString accessibleText(int row) const override {
        return qtext(PathUtilities::lastPathComponent(item(row).path) + ", " +
                     CloudCleanupPresenter::rowStatus(item(row), model_.hasPartialCloudScan()));
    }
    // The full path makes automation IDs as distinct as the listed paths are.
    QString automationID(int row) const override { return qtext("cloud-item:" + item(row).path); }
    QString toolTip(int row, const QRect&, const QPoint&) const override { return qtext(item(row).path); }

    // The index is not range-checked; rows coming from RowListView are valid only until the
    // model's list changes and the list is reloaded.
    const CloudItem& item(int row) const { return model_.cloudItems()[static_cast<std::size_t>(row)]; }

private:
    // Right-aligned inside body and vertically centred, 24 px tall and 24 px wider than the
    // measured label, which leaves room for the 18 px symbol offset plus padding.
    static QRect revealBox(const QRect& body) {
        const int width = static_cast<int>(textWidth(cloudRevealTitle(), Fonts::system(10.5, Fonts::semibold))) + 24;
        return QRect(body.right() - width, body.center().y() - 12, width, 24);
    }

    // Held by reference: each call sees the model's current state, and the model must outlive this
    // object.
    const AppModel& model_;
};

// Non-owning pointers to the widgets that refreshNow updates; Qt parenting owns the widgets, and
// build() sets every pointer before the first refresh.
struct CloudCleanupView::Widgets {
    SectionTitleBar* titleBar = nullptr;
    QLabel* partialNote = nullptr;
    QStackedWidget* content = nullptr;
    QWidget* working = nullptr;
    QWidget* intro = nullptr;
    QWidget* nothingListed = nullptr;
    EmptyModule* nothingListedCard = nullptr;
    QWidget* results = nullptr;
    QLabel* caption = nullptr;
    QLabel* bigFigure = nullptr;
    QLabel* sizeValue = nullptr;
    QLabel* largeValue = nullptr;
    QLabel* selectedValue = nullptr;
    RowListView* list = nullptr;
    QLabel* footer = nullptr;
    PrimaryButton* free = nullptr;
};

// Returns the new view parented to parent.
QWidget* CloudCleanupView::create(AppModel& model, QWidget* parent) { return new CloudCleanupView(model, parent); }

CORVANE_SECTION_SCREEN(AppSection::cloudCleanup, &CloudCleanupView::create)

CloudCleanupView::CloudCleanupView(AppModel& model, QWidget* parent) : CloudCleanupView(model, Environment{}, parent) {}

// The Environment hooks replace the folder chooser and the reveal action; an empty hook falls back
// to the defaults in chooseFolderAndScan and onRowActivated.
CloudCleanupView::CloudCleanupView(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(model),
      environment_(std::move(environment)),
      rows_(std::make_unique<Rows>(model)),
      widgets_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("cloudCleanupView"));
    // Must precede the connections and refreshNow, because both dereference the widget pointers
    // that build() fills.
    build();
    // The rows read the model's list: they are laid out again as soon as it changes.
    connect(&model_, &AppModel::cloudItemsChanged, this, [this] {
        // A new list makes any cached total stale, and reload lets the list view pick up the new
        // row count from Rows.
        selectedTotal_.reset();
        widgets_->list->reload();
    });
    // Selection and completeness both change which bytes count, so either signal drops the cached
    // total; the next selectedLocalTotal() sums it again.
    for (auto signal : {&AppModel::selectedCloudIDsChanged, &AppModel::hasPartialCloudScanChanged}) {
        connect(&model_, signal, this, [this] { selectedTotal_.reset(); });
    }
    // General changes are coalesced, so several in one event-loop turn lead to a single
    // refreshNow.
    connect(&model_, &AppModel::changed, this, &CloudCleanupView::scheduleRefresh);
    // Draws the initial state at once, so a page is chosen before the view is first shown.
    refreshNow();
}

CloudCleanupView::~CloudCleanupView() = default;

// Stacks the title bar, the partial-scan note and the page stack vertically; the stack gets
// stretch 1 and takes the remaining height.
void CloudCleanupView::build() {
    Widgets& w = *widgets_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 30, 34, 26);
    column->setSpacing(0);
    w.titleBar = new SectionTitleBar(qtext(L10n::tr("Copie cloud")), this);
    w.titleBar->setSubtitle(qtext(L10n::tr("Libera sul Mac le copie già conservate online.")));
    column->addWidget(w.titleBar);
    w.partialNote = makeLabel(qtext(L10n::tr("Elenco parziale: alcune posizioni non sono state esaminate completamente.")),
                              Fonts::system(11), CorvaneTheme::muted(), this, true);
    w.partialNote->setObjectName(QStringLiteral("cloudPartialNote"));
    w.partialNote->setContentsMargins(0, 8, 0, 8);
    column->addWidget(w.partialNote);

    // refreshNow selects pages by widget rather than by index, so the order of addWidget calls
    // does not matter.
    w.content = new QStackedWidget(this);
    w.working = new QWidget(w.content);
    w.working->setObjectName(QStringLiteral("cloudWorking"));
    auto* working = new QVBoxLayout(w.working);
    working->setSpacing(12);
    working->addStretch(1);
    working->addWidget(new BusySpinner(34, cloudAccent(), w.working), 0, Qt::AlignHCenter);
    working->addWidget(makeLabel(qtext(L10n::tr("Confronto le copie online con quelle sul Mac")), Fonts::system(14, Fonts::semibold),
                                 CorvaneTheme::text(), w.working),
                       0, Qt::AlignHCenter);
    working->addWidget(makeLabel(qtext(L10n::tr("Nessun file viene caricato o modificato durante l’analisi.")),
                                 Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), w.working),
                       0, Qt::AlignHCenter);
    working->addStretch(1);
    w.content->addWidget(w.working);
    buildIntro();
    buildNothingListed();
    buildResults();
    column->addWidget(w.content, 1);
}

namespace {
// Offered where iCloud Drive is part of the system; elsewhere disabled, its reason on hover.
void offerICloudDrive(PrimaryButton& button, bool onLinuxHost) {
    // The enabled state and the tooltip come from the same presenter decision, so a disabled
    // button shows the presenter's reason on hover.
    const CloudICloudDriveAction action = CloudCleanupPresenter::iCloudDriveAction(onLinuxHost);
    button.setEnabled(action.enabled);
    button.setToolTip(qtext(action.reason));
}
}  // namespace

// Intro page: a heading, one icon-and-text row per presenter promise, then the iCloud Drive and
// folder-choice buttons.
void CloudCleanupView::buildIntro() {
    Widgets& w = *widgets_;
    SectionIntroFrame frame = makeSectionIntroFrame(AppSection::cloudCleanup, 0.16, 56, w.content);
    w.intro = frame.page;
    w.intro->setObjectName(QStringLiteral("cloudIntro"));
    frame.heading->addWidget(makeLabel(qtext(L10n::tr("Conserva online. Libera sul Mac.")), Fonts::system(31, Fonts::semibold),
                                       CorvaneTheme::text(), frame.columnBox, true));
    frame.heading->addWidget(makeLabel(qtext(L10n::tr("Corvane individua i file di iCloud che hanno anche una copia locale. Puoi "
                                                      "rimuovere solo il download dal Mac: l’originale resta online.")),
                                       Fonts::system(14), CorvaneTheme::muted(), frame.columnBox, true));
    auto* promises = new QVBoxLayout;
    promises->setSpacing(12);
    // Computed once and shared by the promise list and the iCloud Drive button, so both describe
    // the same host.
    const bool onLinuxHost = MacRoot::current().isHost();
    for (const CloudIntroPromise& promise : CloudCleanupPresenter::introPromises(onLinuxHost)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new SymbolView(qtext(promise.symbol), 14, cloudAccent(), frame.columnBox);
        icon->setFixedWidth(24);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(qtext(promise.title), Fonts::system(12.5, Fonts::semibold), CorvaneTheme::text(), frame.columnBox));
        texts->addWidget(makeLabel(qtext(promise.detail), Fonts::system(10.5), CorvaneTheme::muted(), frame.columnBox, true));
        row->addLayout(texts, 1);
        promises->addLayout(row);
    }
    frame.column->addLayout(promises);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* analyse = new PrimaryButton(QStringLiteral("Analizza iCloud Drive"), QStringLiteral("icloud"), frame.columnBox);
    analyse->setObjectName(QStringLiteral("cloudScanICloudDrive"));
    offerICloudDrive(*analyse, onLinuxHost);
    connect(analyse, &QAbstractButton::clicked, this, &CloudCleanupView::scanICloudDrive);
    auto* choose = new PlainButton(qtext(L10n::tr("Scegli una cartella sincronizzata")), QString(),
                                   Fonts::system(11.5, Fonts::semibold), cloudAccent(), frame.columnBox);
    choose->setObjectName(QStringLiteral("cloudChooseFolder"));
    connect(choose, &QAbstractButton::clicked, this, &CloudCleanupView::chooseFolderAndScan);
    buttons->addWidget(analyse);
    buttons->addWidget(choose);
    buttons->addStretch(1);
    frame.column->addLayout(buttons);
    w.content->addWidget(w.intro);
}

// Its content is set only when refreshNow shows the nothing-listed or not-measured page; before
// that the card is empty.
const EmptyModule* CloudCleanupView::nothingListedCard() const { return widgets_->nothingListedCard; }

void CloudCleanupView::buildNothingListed() {
    // A measurement that listed nothing says so, and why when part of the folder was not read;
    // the same two ways to measure again stay at hand.
    Widgets& w = *widgets_;
    w.nothingListed = new QWidget(w.content);
    w.nothingListed->setObjectName(QStringLiteral("cloudNothingListed"));
    auto* column = new QVBoxLayout(w.nothingListed);
    column->setSpacing(16);
    column->addStretch(1);
    // Created without content; refreshNow supplies the symbol, title, detail and tint for
    // whichever case is shown.
    w.nothingListedCard = new EmptyModule(std::nullopt, QStringLiteral("checkmark.circle.fill"), QString(), QString(),
                                          cloudAccent(), w.nothingListed);
    w.nothingListedCard->setObjectName(QStringLiteral("cloudNothingListedCard"));
    column->addWidget(w.nothingListedCard, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    auto* analyse = new PrimaryButton(QStringLiteral("Analizza iCloud Drive"), QStringLiteral("icloud"), w.nothingListed);
    // Uses the same host check as the intro, so both iCloud Drive buttons are enabled or disabled
    // alike.
    offerICloudDrive(*analyse, MacRoot::current().isHost());
    connect(analyse, &QAbstractButton::clicked, this, &CloudCleanupView::scanICloudDrive);
    auto* choose = new PlainButton(qtext(L10n::tr("Scegli una cartella sincronizzata")), QString(),
                                   Fonts::system(11.5, Fonts::semibold), cloudAccent(), w.nothingListed);
    connect(choose, &QAbstractButton::clicked, this, &CloudCleanupView::chooseFolderAndScan);
    buttons->addWidget(analyse);
    buttons->addWidget(choose);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    w.content->addWidget(w.nothingListed);
}

// Results page: a summary row holding the mascot, the big figure and three readouts, then a panel
// with a header, the row list and a footer holding the free button.
void CloudCleanupView::buildResults() {
    Widgets& w = *widgets_;
    w.results = new QWidget(w.content);
    w.results->setObjectName(QStringLiteral("cloudResults"));
    auto* column = new QVBoxLayout(w.results);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);

    auto* summary = new QWidget(w.results);
    summary->setMinimumHeight(146);
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(20);
    auto* mascot = new CorvaneSectionMascotView(AppSection::cloudCleanup, false, 0.18, summary);
    mascot->setFixedSize(96, 96);
    summaryRow->addWidget(mascot);
    auto* figure = new QVBoxLayout;
    figure->setSpacing(3);
    // Created visible; refreshNow shows this caption only for a partial scan.
    w.caption = makeLabel(qtext(L10n::tr("Misura parziale")), Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), summary);
    w.bigFigure = makeLabel({}, Fonts::system(32, Fonts::bold, -0.75, Fonts::Design::rounded), CorvaneTheme::text(), summary);
    w.bigFigure->setObjectName(QStringLiteral("cloudBigFigure"));
    figure->addStretch(1);
    figure->addWidget(w.caption);
    figure->addWidget(w.bigFigure);
    figure->addWidget(makeLabel(qtext(L10n::tr("copie presenti anche su questo Mac")), Fonts::system(12, Fonts::medium),
                                CorvaneTheme::muted(), summary));
    figure->addStretch(1);
    summaryRow->addLayout(figure, 1);
    // Adds one 110 px readout box to the summary row and returns its value label for refreshNow to
    // fill; label is a catalogue key passed through L10n::tr.
    const auto readout = [summary, summaryRow](const char* label) {
        auto* box = new QWidget(summary);
        box->setFixedWidth(110);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(3);
        QLabel* value = makeLabel({}, Fonts::system(18, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), box, true);
        boxColumn->addWidget(value);
        boxColumn->addWidget(makeLabel(qtext(L10n::tr(label)), Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), box));
        summaryRow->addWidget(box, 0, Qt::AlignVCenter);
        return value;
    };
    // Boxes appear left to right in call order.
    w.sizeValue = readout("Dimensione");
    w.largeValue = readout("file grandi");
    w.selectedValue = readout("selezionati");
    w.selectedValue->setObjectName(QStringLiteral("cloudSelectedReadout"));
    column->addWidget(summary);
    column->addWidget(new HairLine(Qt::Horizontal, 0.045, 0, w.results));

    auto* panel = new SectionWorkspaceBackground(17, w.results);
    auto* header = new QWidget(panel);
    header->setFixedHeight(64);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 0, 18, 0);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    headerTexts->addWidget(makeLabel(qtext(L10n::tr("Copie locali")), Fonts::system(16, Fonts::semibold), CorvaneTheme::text(), header));
    headerTexts->addWidget(makeLabel(qtext(L10n::tr("Sono selezionabili solo i download che macOS può rimuovere in sicurezza.")),
                                     Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), header));
    headerRow->addLayout(headerTexts, 1);
    auto* change = new PlainButton(qtext(L10n::tr("Cambia cartella")), QString(), Fonts::system(10.5, Fonts::semibold), cloudAccent(), header);
    change->setObjectName(QStringLiteral("cloudChangeFolder"));
    connect(change, &QAbstractButton::clicked, this, &CloudCleanupView::chooseFolderAndScan);
    headerRow->addWidget(change);
    panel->contentLayout()->addWidget(header);
    panel->contentLayout()->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, panel));
    w.list = new RowListView(rows_.get(), true, panel);
    w.list->setObjectName(QStringLiteral("cloudList"));
    // activated carries the row and the target that hitTest or keyTarget returned; onRowActivated
    // dispatches on that target.
    connect(w.list, &RowListView::activated, this, &CloudCleanupView::onRowActivated);
    panel->contentLayout()->addWidget(w.list, 1);
    panel->contentLayout()->addWidget(new HairLine(Qt::Horizontal, 0.05, 0, panel));
    auto* footer = new QWidget(panel);
    footer->setFixedHeight(66);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 0, 18, 0);
    w.footer = makeLabel({}, Fonts::system(10.5, Fonts::medium), CorvaneTheme::muted(), footer);
    w.footer->setObjectName(QStringLiteral("cloudFooter"));
    footerRow->addWidget(w.footer, 1);
    w.free = new PrimaryButton(QStringLiteral("Libera sul Mac"), QStringLiteral("icloud.and.arrow.up"), footer);
    w.free->setObjectName(QStringLiteral("cloudFree"));
    // The click only asks for confirmation; nothing is evicted until the user confirms.
    connect(w.free, &QAbstractButton::clicked, this, &CloudCleanupView::requestEviction);
    footerRow->addWidget(w.free);
    panel->contentLayout()->addWidget(footer);
    column->addWidget(panel, 1);
    w.content->addWidget(w.results);
}

// Queues refreshNow through the coalescer; refreshNow calls done(), so a later change schedules a
// new refresh.
void CloudCleanupView::scheduleRefresh() { refresh_.schedule([this] { refreshNow(); }); }

// Rebuilds the by-path index only when it no longer covers the current list, so repeated lookups
// on one list cost a single build.
const CloudItemIndex& CloudCleanupView::index() const {
    if (!index_.covers(model_.cloudItems())) index_ = CloudItemIndex(model_.cloudItems());
    return index_;
}

// Lazily sums the eligible selected local sizes through the presenter and keeps the sum until a
// signal clears it or toggleItem adjusts it.
std::int64_t CloudCleanupView::selectedLocalTotal() const {
    if (!selectedTotal_) {
        selectedTotal_ = CloudCleanupPresenter::selectedLocalTotal(index(), model_.selectedCloudIDs(), model_.hasPartialCloudScan());
    }
    return *selectedTotal_;
}

// Re-reads everything from the model each time: the title readout, the partial note, then the page
// the presenter picks from working state, whether items exist and the measurement. Only the
// results branch touches the results widgets.
void CloudCleanupView::refreshNow() {
    // Marks any queued coalesced refresh as served, because this call draws the latest state.
    refresh_.done();
    Widgets& w = *widgets_;
    const bool partial = model_.hasPartialCloudScan();
    const bool hasItems = !model_.cloudItems().empty();
    const auto& result = model_.cloudScanResult();
    w.titleBar->setReadout(hasItems, qtext(CloudCleanupPresenter::itemCountText(model_.cloudItems().size())),
                           qtext(CloudCleanupPresenter::localOnMacText(result, partial)));
    // The title bar keeps 4 px below it when items are listed and 14 px when none are.
    w.titleBar->setBottomPadding(hasItems ? 4 : 14);
    w.partialNote->setVisible(partial);
    content_ = CloudCleanupPresenter::content(model_.isWorking(), hasItems, model_.cloudMeasurement());
    switch (content_) {
        case CloudContent::working: w.content->setCurrentWidget(w.working); break;
        case CloudContent::intro: w.content->setCurrentWidget(w.intro); break;
        case CloudContent::nothingListed:
        case CloudContent::notMeasured: {
            // The same page, with its two ways to measure again: a stop or a failure says so.
            const CloudNothingListed shown = content_ == CloudContent::notMeasured
                                                 ? CloudCleanupPresenter::notMeasured(model_.cloudMeasurement())
                                                 : CloudCleanupPresenter::nothingListed(partial);
            w.nothingListedCard->setContent(std::nullopt, QString::fromStdString(shown.symbol),
                                            QString::fromStdString(shown.title), QString::fromStdString(shown.detail),
                                            shown.attention ? CorvaneTheme::amber() : cloudAccent());
            w.content->setCurrentWidget(w.nothingListed);
            break;
        }
        case CloudContent::results: {
            w.caption->setVisible(partial);
            w.bigFigure->setText(qtext(CloudCleanupPresenter::bigFigure(result, partial)));
            w.sizeValue->setText(qtext(CloudCleanupPresenter::sizeReadout(result, partial)));
            w.largeValue->setText(qtext(CloudCleanupPresenter::largeFilesReadout(result, partial)));
            const std::int64_t selected = selectedLocalTotal();
            w.selectedValue->setText(qtext(ByteText::format(selected)));
            w.footer->setText(qtext(CloudCleanupPresenter::footerText(model_.selectedCloudIDs().size(), selected)));
            // The presenter enables the button from the selected bytes, the scan's completeness
            // and whether the model is busy.
            w.free->setEnabled(CloudCleanupPresenter::footerEnabled(selected, partial, model_.isWorking()));
            // A repaint is enough here, because reloads happen on cloudItemsChanged; marks and
            // statuses are redrawn from the model.
            w.list->repaintRows();
            w.content->setCurrentWidget(w.results);
            break;
        }
    }
}

// Paints only the ambient backdrop; child widgets draw over it.
void CloudCleanupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SectionAmbientBackdrop::paint(painter, QRectF(rect()), cloudAccent());
}

// A reveal uses the injected hook when one is set and the file manager otherwise. A toggle is
// accepted only while the model still allows evicting the item.
void CloudCleanupView::onRowActivated(int row, int target) {
    const CloudItem& item = rows_->item(row);
    if (target == revealTarget) {
        if (environment_.reveal) {
            environment_.reveal(item.path);
        } else {
            revealInFileManager(item.path);
        }
    } else if (target == toggleTarget && model_.canEvictCloudItem(item)) {
        toggleItem(item.path);
    }
}

// ---- Actions ----

void CloudCleanupView::scanICloudDrive() {
    // Scans iCloud Drive under the current home folder and redraws at once instead of waiting for
    // a coalesced refresh.
    model_.scanCloud(MacRoot::current().homePath(kICloudDrive));
    refreshNow();
}

void CloudCleanupView::chooseFolderAndScan() {
    // A cancelled chooser yields no folder, and the model is left untouched.
    const std::optional<std::string> folder = environment_.chooseFolder ? environment_.chooseFolder(this) : ui::chooseFolder(this);
    if (!folder) return;
    model_.scanCloud(*folder);
    refreshNow();
}

void CloudCleanupView::toggleItem(const std::string& path) {
    // The total before the toggle, adjusted by this one item; summed again when it was unknown or
    // saturated (a saturated sum cannot be taken back).
    const std::optional<std::int64_t> before = selectedTotal_;
    // Read before the model flips the mark, because it decides whether to add or subtract below.
    const bool marking = !model_.selectedCloudIDs().contains(path);
    model_.toggleCloudItemSelection(path);
    // Looked up after the toggle; index() rebuilds only if the list itself changed.
    const CloudItem* item = index().find(path);
    // This assignment comes after the toggle, so it replaces whatever the selection signal left.
    // As in the full sum, only an eligible item's local size counts. Example: a cached 500 plus an
    // eligible 200-byte item gives 700 when marked and 500 again when unmarked. With no cached
    // total, or one at the int64 maximum, the next read sums afresh.
    if (before && *before != std::numeric_limits<std::int64_t>::max()) {
        std::int64_t bytes = 0;
        if (item != nullptr && AppModel::canEvictCloudItem(*item, model_.hasPartialCloudScan())) bytes = item->localSize;
        selectedTotal_ = marking ? saturatingAdd(*before, bytes) : *before - bytes;
    }
    refreshNow();
}

// pendingEviction_ stays true until the dialog's completion callback clears it. That callback
// checks the QPointer because the view may be gone by then. The confirm action captures only the
// model, so eviction does not depend on the view surviving.
void CloudCleanupView::requestEviction() {
    pendingEviction_ = true;
    QPointer<CloudCleanupView> self(this);
    AppModel* model = &model_;
    presentConfirmation(this, L10n::tr("Rimuovere le copie locali selezionate?"),
                        L10n::tr("I documenti resteranno su iCloud e potranno essere scaricati di nuovo."),
                        {{{L10n::tr("Libera spazio locale"), AlertButton::Role::normal}, [model] { model->evictSelectedCloudItems(); }},
                         {{L10n::tr("Annulla"), AlertButton::Role::cancel}, {}}},
                        [self] {
                            if (self) self->pendingEviction_ = false;
                        });
}

// ---- Its widgets ----

RowListView* CloudCleanupView::list() const { return widgets_->list; }
// Each accessor returns a pointer that build() filled in.
PrimaryButton* CloudCleanupView::freeButton() const { return widgets_->free; }
QLabel* CloudCleanupView::footerLabel() const { return widgets_->footer; }
QLabel* CloudCleanupView::bigFigureLabel() const { return widgets_->bigFigure; }
QLabel* CloudCleanupView::partialNote() const { return widgets_->partialNote; }
QWidget* CloudCleanupView::titleReadout() const { return widgets_->titleBar->readout(); }

}  // namespace corvane::ui
