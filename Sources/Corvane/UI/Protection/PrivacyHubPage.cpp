// The privacy hub: its top bar (search, sort, badge), the source rail and the detail of the
// source shown: a browser's data, the recent items or the remembered Wi-Fi networks.
#include <unordered_map>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/GlassPanel.h"
#include "Corvane/UI/Kit/MenuStyle.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/SymbolView.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Protection/ProtectionList.h"
#include "Corvane/UI/Protection/ProtectionPages.h"
#include "Corvane/UI/Protection/ProtectionWidgets.h"

namespace corvane::ui {

namespace {

// Looks the key up with L10n::tr and hands back a QString, so each visible hub string is written
// once, as its key, and reaches the labels already translated.
QString hubText(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

// A fill of black at an opacity behind its content (the rail, the browser footer).
class HubTintedBox : public QWidget {
public:
    // `opacity` is the alpha of the black fill. `radius` picks the shape in paintEvent: 0 gives a
    // square-cornered fill, as the rail uses (0.1, 0); any positive value gives a continuous
    // rounded one, as the browser footer uses (0.12, 11).
    HubTintedBox(qreal opacity, qreal radius, QWidget* parent) : QWidget(parent), opacity_(opacity), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A radius of zero or less skips building a path, so the fill covers the whole rect with
        // square corners.
        if (radius_ > 0) {
            painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), radius_), CorvaneTheme::black(opacity_));
        } else {
            painter.fillRect(rect(), CorvaneTheme::black(opacity_));
        }
    }

private:
    qreal opacity_;
    qreal radius_;
};

// A label on a rounded fill (a symbol's tile, the count disc).
class HubTileLabel : public QLabel {
public:
    // The text or pixmap is centred so it sits in the middle of the fill. The recent-items count
    // disc passes radius 15 on a fixed 30×30 size, so its fill is a full circle.
    HubTileLabel(const QColor& fill, qreal radius, QWidget* parent) : QLabel(parent), fill_(fill), radius_(radius) {
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The painter lives in its own inner scope, so it ends before QLabel::paintEvent opens
            // a second painter on the same widget. The label's text or pixmap is then drawn over
            // the fill and never under it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(painting::continuousRoundedRect(QRectF(rect()), radius_), fill_);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
    qreal radius_;
};

// A centred symbol over a title (the hub's empty states).
QWidget* hubEmptyState(const QString& title, const QString& symbol, QLabel** titleLabel, QWidget* parent) {
    // The column holds, in order, a stretch, the symbol, the title and a stretch, so index 3 is
    // the trailing stretch. Callers that need a second line insert it at 3, which puts it under
    // the title and keeps the pair centred between the two stretches.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new SymbolView(symbol, 34, CorvaneTheme::muted(), box), 0, Qt::AlignHCenter);
    auto* label = makeLabel(title, Fonts::system(13, Fonts::semibold), CorvaneTheme::text(), box);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    column->addStretch(1);
    // `titleLabel` may be null; the Wi-Fi no-match state passes nullptr because its title never
    // changes after construction.
    if (titleLabel != nullptr) *titleLabel = label;
    return box;
}

// The checked state draws a filled checkmark in `onColour`. The unchecked state draws an empty
// circle in the muted colour and ignores `onColour`. Size defaults to 15.
QPixmap hubMark(bool on, const QColor& onColour, qreal size = 15) {
    return Symbols::pixmap(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), size,
                           on ? onColour : CorvaneTheme::muted());
}

// Shared by the recent-items and Wi-Fi footers. It uses 14 px side padding and a 34 px minimum
// content height, and strong focus so the button can be reached from the keyboard.
PlainButton* hubFooterButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new PlainButton(title, symbol, Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), parent);
    button->setPadding(QMargins(14, 0, 14, 0));
    button->setMinimumContentHeight(34);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Changes only the look, not whether the button can be clicked; callers enable it separately. When
// active, the text colour is used and the fill is the tint at the given opacity (coral at 0.18 for
// recent items, ice at 0.15 for Wi-Fi). When inactive, text is muted over white at 0.04. Both
// fills use corner radius 9.
void hubPaintFooterButton(PlainButton* button, bool active, const QColor& tint, qreal opacity) {
    button->setColor(active ? CorvaneTheme::text() : CorvaneTheme::muted());
    button->setFill(PlainButton::Fill::rounded, active ? CorvaneTheme::withOpacity(tint, opacity) : CorvaneTheme::white(0.04), 9);
}

}  // namespace

// ==== Hub ====

PrivacyHubPage::PrivacyHubPage(ProtectionScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    // Builds the widgets only. No data shows until refresh() reads the context's view and state,
    // which fill the search field, sort label, rail rows and detail page.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(0, this);
    auto* column = panel->contentLayout();
    column->setSpacing(0);

    auto* top = new QWidget(panel);
    top->setFixedHeight(54);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(14, 0, 14, 0);
    topRow->setSpacing(12);
    search_ = new PrivacySearchField(top);
    search_->setObjectName(QStringLiteral("privacySearch"));
    search_->lineEdit()->setPlaceholderText(hubText("Cerca domini, elementi o reti"));
    search_->lineEdit()->setAccessibleName(hubText("Cerca domini, elementi o reti"));
    // Each edit writes the query into the shared screen state and calls stateChanged. The panes
    // read the query from state when they refresh, never from this field.
    connect(search_, &PrivacySearchField::edited, this, [this](const QString& query) {
        context_.state().privacySearch = query.toStdString();
        context_.stateChanged();
    });
    topRow->addWidget(search_);
    topRow->addStretch(1);
    // The sort button starts with an empty label; refresh() sets it from state.privacySort.
    sort_ = new PlainButton(QString(), QStringLiteral("arrow.up.arrow.down"), Fonts::system(9.5, Fonts::semibold),
                            CorvaneTheme::muted(), top);
    sort_->setObjectName(QStringLiteral("sortButton"));
    sort_->setFocusPolicy(Qt::StrongFocus);
    // The menu is emptied and rebuilt on every refresh(), so its checkmark follows the current
    // state.privacySort.
    sortMenu_ = new QMenu(this);
    styleMenu(sortMenu_);
    // The menu pops up 2 px below the button's bottom edge, in global coordinates.
    connect(sort_, &QAbstractButton::clicked, this,
            [this] { sortMenu_->popup(sort_->mapToGlobal(QPoint(0, sort_->height() + 2))); });
    topRow->addWidget(sort_);
    auto* local = new CapsuleBadge(hubText("Solo dati locali"), Fonts::system(9, Fonts::semibold), CorvaneTheme::mint(), 9, 25, top);
    topRow->addWidget(local);
    column->addWidget(top);
    column->addWidget(new HairLine(Qt::Horizontal, 0.06, 0, panel));

    auto* lower = new QHBoxLayout;
    lower->setSpacing(0);
    // The rail has a fixed width of 220 px, on a square black tint at 0.1.
    railBox_ = new HubTintedBox(0.1, 0, panel);
    railBox_->setFixedWidth(220);
    auto* rail = new QVBoxLayout(railBox_);
    rail->setContentsMargins(0, 0, 0, 0);
    rail->setSpacing(5);
    auto* heading = makeLabel(hubText("Sorgenti"), Fonts::system(9.5, Fonts::semibold), CorvaneTheme::muted(), railBox_);
    heading->setContentsMargins(14, 12, 14, 0);
    rail->addWidget(heading);
    // Six rail buttons are made once, here. refresh() gives the first rows.size() of them a row
    // and hides the rest, so the list of buttons never grows or shrinks.
    for (int index = 0; index < 6; ++index) {
        auto* button = new PrivacyRailButton(railBox_);
        button->setObjectName(QStringLiteral("railButton%1").arg(index));
        // The source is read from the button's row at click time, not from its index, so a click
        // follows whatever refresh() last assigned. A browser source also writes selectedBrowser,
        // which therefore keeps the last browser picked while the rail shows recents or Wi-Fi.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            ProtectionScreenState& state = context_.state();
            const PrivacyHubSource source = button->row().source;
            if (source.kind == PrivacyHubSource::Kind::browser) state.selectedBrowser = source.browser;
            state.selectedPrivacySource = source;
            context_.stateChanged();
        });
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(8, 0, 8, 0);
        padded->addWidget(button);
        rail->addLayout(padded);
        // rail_ keeps the buttons in layout order, which refresh() pairs index by index with the
        // rail rows.
        rail_.push_back(button);
    }
    rail->addStretch(1);
    auto* railFooter = new QHBoxLayout;
    railFooter->setContentsMargins(14, 14, 14, 14);
    railFooter->setSpacing(8);
    railFooter->addWidget(new SymbolView(QStringLiteral("shield.lefthalf.filled"), 10, CorvaneTheme::mint(), railBox_));
    railFooter->addWidget(makeLabel(hubText("Nessun dato lascia il Mac"), Fonts::system(8.8, Fonts::medium), CorvaneTheme::muted(), railBox_), 1);
    rail->addLayout(railFooter);
    lower->addWidget(railBox_);
    lower->addWidget(new HairLine(Qt::Vertical, 0.055, 0, panel));

    // The detail stack holds four pages: browser data, recent items, Wi-Fi and the
    // browser-unavailable state. refresh() makes one of them current according to the kind of
    // source shown.
    detail_ = new QStackedWidget(panel);
    browser_ = new BrowserDetailPane(context_, detail_);
    recents_ = new RecentDetailPane(context_, detail_);
    wifi_ = new WiFiDetailPane(context_, detail_);
    unavailable_ = hubEmptyState(hubText("Browser non disponibile"), QStringLiteral("globe.badge.chevron.backward"),
                                 &unavailableTitle_, detail_);
    unavailable_->setObjectName(QStringLiteral("browserUnavailable"));
    // The detail label goes into the empty state's column at index 3: under the title and above
    // the lower stretch (see hubEmptyState).
    unavailableDetail_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), unavailable_, true);
    unavailableDetail_->setObjectName(QStringLiteral("browserUnavailableDetail"));
    unavailableDetail_->setAlignment(Qt::AlignHCenter);
    // The cast relies on hubEmptyState having given the box a QVBoxLayout.
    static_cast<QVBoxLayout*>(unavailable_->layout())->insertWidget(3, unavailableDetail_);
    detail_->addWidget(browser_);
    detail_->addWidget(recents_);
    detail_->addWidget(wifi_);
    detail_->addWidget(unavailable_);
    lower->addWidget(detail_, 1);
    column->addLayout(lower, 1);
    outer->addWidget(panel);
}

PrivacyHubPage::~PrivacyHubPage() = default;

// Returns whichever of the four detail pages refresh() last made current.
QWidget* PrivacyHubPage::currentPane() const { return detail_->currentWidget(); }

// Rebuilds the whole hub from view and state on each call, in this order: search text, sort label
// and menu, rail rows, then only the detail page being shown.
void PrivacyHubPage::refresh() {
    const ProtectionModelView& view = context_.view();
    const ProtectionScreenState& state = context_.state();
    // The field is reset from state on each refresh, so state stays the one holder of the query.
    search_->setText(QString::fromStdString(state.privacySearch));
    sort_->setLabel(PrivacyHub::sortLabel(state.privacySort));
    // clear() deletes the actions the menu owns, and with them the connections made on the
    // previous refresh. Each refresh therefore leaves exactly two actions.
    sortMenu_->clear();
    for (const PrivacySort sort : {PrivacySort::name, PrivacySort::quantity}) {
        // The chosen order shows a checkmark in place of its own symbol. Otherwise name uses
        // textformat and quantity uses number.
        const bool chosen = sort == state.privacySort;
        QAction* action = sortMenu_->addAction(
            Symbols::icon(chosen ? QStringLiteral("checkmark")
                                 : (sort == PrivacySort::name ? QStringLiteral("textformat") : QStringLiteral("number")),
                          CorvaneTheme::text()),
            hubText(sort == PrivacySort::name ? "Nome" : "Quantità"));
        // `sort` is captured by value, so each action writes its own order into state.
        connect(action, &QAction::triggered, this, [this, sort] {
            context_.state().privacySort = sort;
            context_.stateChanged();
        });
    }

    // PrivacyHub::rail builds the rail rows from the model view and the screen state.
    const auto rows = PrivacyHub::rail(view, state);
    for (std::size_t index = 0; index < rail_.size(); ++index) {
        PrivacyRailButton* button = rail_[index];
        button->setVisible(index < rows.size());
        if (index < rows.size()) {
            const auto& row = rows[index];
            // Only browser rows get an application path, used for their icon. Recents and Wi-Fi
            // rows get an empty string.
            const std::string path = row.source.kind == PrivacyHubSource::Kind::browser
                                         ? context_.browserApplicationPath(row.source.browser)
                                         : std::string();
            button->setRow(row, path);
        }
    }

    // currentSource decides which source to show from the privacy data and the state. Each case
    // refreshes its pane before making it current, so the page appears already filled.
    const PrivacyHubSource current = PrivacyHub::currentSource(view.privacy, state);
    switch (current.kind) {
        case PrivacyHubSource::Kind::recents:
            recents_->refresh();
            detail_->setCurrentWidget(recents_);
            break;
        case PrivacyHubSource::Kind::wifi:
            wifi_->refresh();
            detail_->setCurrentWidget(wifi_);
            break;
        case PrivacyHubSource::Kind::browser:
            // sourceFor returns null when view.privacy holds no source for the chosen browser. The
            // unavailable page is then retitled from browserUnavailable instead.
            if (const BrowserPrivacySource* source = PrivacyHub::sourceFor(view.privacy, current.browser)) {
                browser_->refresh(*source);
                detail_->setCurrentWidget(browser_);
            } else {
                // Not read yet, not read and why, or not found: never a bare "unavailable".
                const auto texts = PrivacyHub::browserUnavailable(view);
                unavailableTitle_->setText(texts.title);
                unavailableDetail_->setText(texts.detail);
                detail_->setCurrentWidget(unavailable_);
            }
            break;
    }
}

// ==== Browser data ====

BrowserDetailPane::BrowserDetailPane(ProtectionScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    // The layout is a header (icon, name, running badge, status and three quick-selection buttons)
    // above a stack of three bodies: access required, no profile, and the ready list with its
    // footer.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The accent colour is shared by the browser name and the recommended and all buttons.
    const QColor accent = protectionColour(ProtectionTint::accent);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 0);
    header->setSpacing(12);
    icon_ = new BrowserIconView(42, this);
    header->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(7);
    name_ = makeLabel(QString(), Fonts::system(14, Fonts::semibold), accent, this);
    name_->setObjectName(QStringLiteral("browserName"));
    nameRow->addWidget(name_);
    // The "in use" badge stays until refresh() hides or shows it from detail.running.
    running_ = new CapsuleBadge(hubText("In uso"), Fonts::system(8, Fonts::medium), CorvaneTheme::amber(), 6, 18, this);
    running_->setObjectName(QStringLiteral("runningBadge"));
    nameRow->addWidget(running_);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    status_ = makeLabel(QString(), Fonts::system(9.5), CorvaneTheme::muted(), this);
    status_->setObjectName(QStringLiteral("browserStatus"));
    texts->addWidget(status_);
    header->addLayout(texts, 1);
    // The buttons are stored in quick_ in this order. quickButton() indexes quick_ by the
    // selection's integer value, so this order is what ties each QuickSelection to its button.
    const std::array<std::pair<const char*, BrowserPage::QuickSelection>, 3> quick{
        {{"Consigliati", BrowserPage::QuickSelection::recommended},
         {"Tutti", BrowserPage::QuickSelection::all},
         {"Azzera", BrowserPage::QuickSelection::none}}};
    for (std::size_t index = 0; index < quick.size(); ++index) {
        const auto selection = quick[index].second;
        auto* button = new PlainButton(hubText(quick[index].first), QString(), Fonts::system(11.5, Fonts::medium),
                                       selection == BrowserPage::QuickSelection::none ? CorvaneTheme::muted() : accent, this);
        button->setObjectName(QStringLiteral("quickSelection%1").arg(index));
        button->setFocusPolicy(Qt::StrongFocus);
        // The click looks up the source for browser_, the browser last passed to refresh(). If the
        // view no longer holds that source, the click changes nothing and no stateChanged is sent.
        connect(button, &QAbstractButton::clicked, this, [this, selection] {
            const ProtectionModelView& view = context_.view();
            if (const BrowserPrivacySource* source = PrivacyHub::sourceFor(view.privacy, browser_)) {
                BrowserPage::quickSelect(context_.state(), *source, selection);
                context_.stateChanged();
            }
        });
        header->addWidget(button);
        quick_[index] = button;
    }
    column->addLayout(header);

    // body_ switches among the three bodies according to the source's scan state.
    body_ = new QStackedWidget(this);
    accessPage_ = new QWidget(body_);
    auto* access = new QVBoxLayout(accessPage_);
    access->setSpacing(12);
    access->addStretch(1);
    access->addWidget(new SymbolView(QStringLiteral("lock.slash"), 30, CorvaneTheme::amber(), accessPage_), 0, Qt::AlignHCenter);
    auto* accessTitle = makeLabel(hubText("Archivio protetto da macOS"), Fonts::system(16, Fonts::semibold, 0, Fonts::Design::rounded),
                                  CorvaneTheme::text(), accessPage_);
    accessTitle->setAlignment(Qt::AlignHCenter);
    access->addWidget(accessTitle);
    // The detail text is wrapped and capped at 390 px. It sits between two stretches weighted
    // 1:4:1, so it stays centred on wide panes.
    accessDetail_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), accessPage_, true);
    accessDetail_->setAlignment(Qt::AlignHCenter);
    accessDetail_->setMaximumWidth(390);
    auto* accessDetailRow = new QHBoxLayout;
    accessDetailRow->addStretch(1);
    accessDetailRow->addWidget(accessDetail_, 4);
    accessDetailRow->addStretch(1);
    access->addLayout(accessDetailRow);
    auto* openSettings = new PrimaryButton(QStringLiteral("Apri Privacy e sicurezza"), QStringLiteral("lock.shield"), accessPage_);
    openSettings->setObjectName(QStringLiteral("openFullDiskAccess"));
    // Enabled state and tooltip are set on each refresh() from view.fullDiskAccessPane.
    connect(openSettings, &QAbstractButton::clicked, this, [this] { context_.openFullDiskAccessSettings(); });
    access->addWidget(openSettings, 0, Qt::AlignHCenter);
    // The button is kept so refresh() can disable it where the system lacks the settings pane.
    openSettings_ = openSettings;
    access->addStretch(1);
    body_->addWidget(accessPage_);

    // hubEmptyState writes its title label here. Nothing else uses it, because the title never
    // changes.
    QLabel* missingTitle = nullptr;
    missingPage_ = hubEmptyState(hubText("Nessun profilo locale"), QStringLiteral("person.crop.circle.badge.questionmark"),
                              &missingTitle, body_);
    missingDetail_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), missingPage_, true);
    missingDetail_->setAlignment(Qt::AlignHCenter);
    // Inserted at index 3, under the title and above the trailing stretch, as in the hub's
    // unavailable state.
    static_cast<QVBoxLayout*>(missingPage_->layout())->insertWidget(3, missingDetail_);
    body_->addWidget(missingPage_);

    readyPage_ = new QWidget(body_);
    auto* ready = new QVBoxLayout(readyPage_);
    ready->setContentsMargins(0, 0, 0, 0);
    ready->setSpacing(0);
    // The unread note stays hidden until refresh() finds at least one unread line.
    unread_ = makeLabel(QString(), Fonts::system(10), CorvaneTheme::amber(), readyPage_, true);
    unread_->setObjectName(QStringLiteral("browserUnread"));
    unread_->setContentsMargins(14, 4, 14, 8);
    unread_->setVisible(false);
    ready->addWidget(unread_);
    list_ = new ProtectionListView(readyPage_);
    list_->setObjectName(QStringLiteral("browserCategories"));
    list_->setContentsMargins(14, 0, 14, 0);
    // entryActivated reports the row and which part of it was hit. The hit is passed on as an int
    // and cast back in onActivated.
    connect(list_, &ProtectionListView::entryActivated, this,
            [this](int row, ProtectionListHit hit) { onActivated(row, static_cast<int>(hit)); });
    ready->addWidget(list_, 1);
    // The footer has a fixed height of 54 px, on a rounded black tint at 0.12 with radius 11.
    auto* footer = new HubTintedBox(0.12, 11, readyPage_);
    footer->setFixedHeight(54);
    footerMark_ = new QLabel(footer);
    remove_ = new PrimaryButton(QStringLiteral("Rimuovi"), QStringLiteral("trash"), footer);
    remove_->setTone(PrimaryButton::Tone::danger);
    remove_->setObjectName(QStringLiteral("removeBrowserData"));
    // Removal goes through a confirmation request of kind browserData rather than acting directly.
    connect(remove_, &QAbstractButton::clicked, this,
            [this] { context_.requestConfirmation(ProtectionDialogs::Kind::browserData); });
    // selectionFooterRow lays out the mark, a title, a second line and the button. This footer
    // passes an empty fixed line, so the line's text comes only from refresh().
    const SelectionFooterTexts footerTexts = selectionFooterRow(footer, footerMark_, remove_, QString(), {});
    footer->setLayout(footerTexts.row);
    footerTitle_ = footerTexts.title;
    footerTitle_->setObjectName(QStringLiteral("browserFooterTitle"));
    footerDetail_ = footerTexts.line;
    footerDetail_->setObjectName(QStringLiteral("browserFooterDetail"));
    // The footer is inset 14 px on the sides and bottom, with no top inset, so it hangs under the
    // list.
    auto* footerInset = new QHBoxLayout;
    footerInset->setContentsMargins(14, 0, 14, 14);
    footerInset->addWidget(footer);
    ready->addLayout(footerInset);
    body_->addWidget(readyPage_);
    column->addWidget(body_, 1);
}

// Indexes quick_ by the selection's integer value, which matches the order in which the
// constructor stored the buttons.
PlainButton* BrowserDetailPane::quickButton(BrowserPage::QuickSelection selection) const {
    return quick_.at(static_cast<std::size_t>(selection));
}

// browser_ is stored first, so later quick-button clicks and list activations look up this same
// browser. The header is updated for every scan state. The access-required and profile-missing
// states return early, which leaves the list, the unread note and the footer as the last ready
// refresh left them.
void BrowserDetailPane::refresh(const BrowserPrivacySource& source) {
    browser_ = source.browser;
    const ProtectionModelView& view = context_.view();
    const ProtectionScreenState& state = context_.state();
    // BrowserPage::detail derives from view, state and source every flag and text used below:
    // running, quick buttons, unread lines, footer and remove.
    const auto detail = BrowserPage::detail(view, state, source);
    icon_->setBrowser(source.browser, context_.browserApplicationPath(source.browser));
    name_->setText(PrivacyHub::browserName(source.browser));
    running_->setVisible(detail.running);
    status_->setText(PrivacyHub::statusLine(source));
    // The three quick buttons are shown or hidden together.
    for (PlainButton* button : quick_) button->setVisible(detail.showsQuickSelections);
    switch (source.state) {
        case BrowserPrivacyScanState::accessRequired:
            accessDetail_->setText(hubText(source.statusDetail));
            // A system without the setting: the button stays, disabled, and says why.
            openSettings_->setEnabled(view.fullDiskAccessPane.canOpen);
            // An empty tooltip clears any reason left over from an earlier refresh when the pane
            // can be opened.
            setPlainToolTip(openSettings_,
                            view.fullDiskAccessPane.canOpen ? QString() : hubText(view.fullDiskAccessPane.reasonKey));
            body_->setCurrentWidget(accessPage_);
            return;
        case BrowserPrivacyScanState::profileMissing:
            missingDetail_->setText(detail.profileMissingDetail);
            body_->setCurrentWidget(missingPage_);
            return;
        case BrowserPrivacyScanState::ready:
        case BrowserPrivacyScanState::partlyRead:
        case BrowserPrivacyScanState::notRead:
            // Ready, partly-read and not-read sources all use the list page; the difference shows
            // only in the unread lines and rows below.
            body_->setCurrentWidget(readyPage_);
            break;
    }
    // What was left out, and why, above the rows that were read.
    unread_->setText(detail.unreadLines.join(QLatin1Char('\n')));
    // The note shows only with at least one line. For example, two unread lines are joined into
    // one two-line text.
    unread_->setVisible(!detail.unreadLines.isEmpty());

    std::vector<ProtectionListEntry> entries;
    // The language is read once and reused by recordCount for every record in this pass.
    const std::string language = L10n::language();
    // Subtitles repeat across records: each distinct one is looked up once.
    std::unordered_map<std::string, QString> subtitles;
    // Each item yields a category header entry. When expanded, it also yields either one
    // categoryEmpty entry or one entry per visible record. For example, an expanded category with
    // three visible records gives four entries.
    for (const auto& item : source.items) {
        const auto row = BrowserPage::categoryRow(item, state);
        ProtectionListEntry header;
        header.kind = ProtectionListKind::category;
        header.key = keyOf(item);
        header.title = hubText(item.category);
        header.detail = row.description;
        header.toolTip = row.toolTip;
        header.trailing = row.count;
        header.symbol = row.symbol;
        header.extra = row.checkSymbol;
        header.check = row.check;
        header.checkEnabled = row.checkEnabled;
        header.sensitive = item.isSensitive;
        header.expanded = row.expanded;
        // Tinted when any visible record of the category is selected. The same flag goes on the
        // header and on its children, so the whole group shades as one.
        header.tinted = row.selectedVisible > 0;
        // A collapsed category ends its group at the header. An expanded one leaves that to its
        // last child: the empty line or the last record.
        header.lastInGroup = !row.expanded;
        entries.push_back(std::move(header));
        // Collapsed categories add no children, so their records stay out of the list even when
        // selected.
        if (!row.expanded) continue;
        if (row.visible.empty()) {
            ProtectionListEntry empty;
            empty.kind = ProtectionListKind::categoryEmpty;
            empty.key = keyOf(item);
            empty.title = row.emptyText;
            empty.tinted = row.selectedVisible > 0;
            empty.lastInGroup = true;
            entries.push_back(std::move(empty));
            continue;
        }
        // row.visible holds pointers into the source's records; they are dereferenced here while
        // the source is still alive.
        for (std::size_t index = 0; index < row.visible.size(); ++index) {
            const BrowserPrivacyRecord& record = *row.visible[index];
            ProtectionListEntry entry;
            entry.kind = ProtectionListKind::record;
            entry.key = keyOf(record);
            entry.title = QString::fromStdString(record.title);  // a site or a file, as read
            // Finds the subtitle or inserts its translation. emplace returns the new element's
            // iterator, so a hit and a miss end alike. For example, 100 records sharing two
            // subtitles cost two translations.
            auto subtitle = subtitles.find(record.subtitle);
            if (subtitle == subtitles.end()) subtitle = subtitles.emplace(record.subtitle, hubText(record.subtitle)).first;
            entry.detail = subtitle->second;
            entry.trailing = BrowserPage::recordCount(record, language);
            // Selection is looked up by the record's key in state, so it survives rebuilding the
            // entries.
            entry.selected = state.selectedBrowserRecords.contains(keyOf(record));
            entry.tinted = row.selectedVisible > 0;
            // Worked example: with three visible records, only index 2 sets lastInGroup, because 2
            // + 1 == 3.
            entry.lastInGroup = index + 1 == row.visible.size();
            entries.push_back(std::move(entry));
        }
    }
    // The entries are moved into the list view, which owns them from here on. onActivated later
    // reads them back by row.
    list_->setEntries(std::move(entries));
    // The footer mark is a violet checkmark when anything is selected and a muted circle
    // otherwise.
    footerMark_->setPixmap(hubMark(detail.anySelected, CorvaneTheme::violet()));
    footerTitle_->setText(detail.footerTitle);
    footerDetail_->setText(detail.footerDetail);
    remove_->setDisabled(!detail.removeEnabled);
}

// Maps the activated row back to the model by key. A category entry toggles its check or its
// expansion; a record entry toggles that record. The kind test comes before each std::get, so the
// variant is read only as the type that kind implies.
void BrowserDetailPane::onActivated(int row, int target) {
    const auto& entry = list_->entries().at(static_cast<std::size_t>(row));
    const ProtectionModelView& view = context_.view();
    ProtectionScreenState& state = context_.state();
    const BrowserPrivacySource* source = PrivacyHub::sourceFor(view.privacy, browser_);
    // If the browser's source is gone since the last refresh(), the activation is ignored.
    if (source == nullptr) return;
    for (const auto& item : source->items) {
        if (entry.kind == ProtectionListKind::category && keyOf(item) == std::get<BrowserItemKey>(entry.key)) {
            // Only a hit on the check toggles the category's records. Any other hit on a category
            // row toggles its expansion.
            if (static_cast<ProtectionListHit>(target) == ProtectionListHit::check) {
                BrowserPage::toggleCategory(state, item);
            } else {
                BrowserPage::toggleExpanded(state, item);
            }
            context_.stateChanged();
            return;
        }
        // categoryEmpty entries match neither test and fall through for every item, so activating
        // the empty line changes nothing.
        if (entry.kind != ProtectionListKind::record) continue;
        for (const auto& record : item.records) {
            // Records are searched item by item. The first match is toggled and the search stops,
            // so stateChanged is sent once.
            if (keyOf(record) == std::get<BrowserRecordKey>(entry.key)) {
                BrowserPage::toggleRecord(state, record);
                context_.stateChanged();
                return;
            }
        }
    }
}

// ==== Recent items ====

RecentDetailPane::RecentDetailPane(ProtectionScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(0, this);
    auto* column = panel->contentLayout();
    column->setSpacing(0);

    auto* header = new QWidget(panel);
    header->setFixedHeight(58);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(12);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    // The header text is empty here; refresh() sets it from page.header.
    header_ = makeLabel(QString(), Fonts::system(13, Fonts::semibold, 0, Fonts::Design::rounded), CorvaneTheme::text(), header);
    header_->setObjectName(QStringLiteral("recentHeader"));
    headerTexts->addStretch(1);
    headerTexts->addWidget(header_);
    subtitle_ = makeLabel(hubText("Letti direttamente dalle liste condivise di macOS"), Fonts::system(9.5),
                          CorvaneTheme::muted(), header);
    subtitle_->setObjectName(QStringLiteral("recentSubtitle"));
    headerTexts->addWidget(subtitle_);
    headerTexts->addStretch(1);
    headerRow->addLayout(headerTexts, 1);
    auto* untouched = new QHBoxLayout;
    untouched->setSpacing(4);
    untouched->addWidget(new SymbolView(QStringLiteral("checkmark.shield"), 9.5, CorvaneTheme::mint(), header));
    untouched->addWidget(makeLabel(hubText("Gli originali non vengono toccati"), Fonts::system(9.5, Fonts::medium), CorvaneTheme::mint(), header));
    headerRow->addLayout(untouched);
    // The label and enabled state come from each refresh(); the click toggles selection over the
    // whole view through RecentPage.
    selectAll_ = new PlainButton(QString(), QString(), Fonts::system(12), protectionColour(ProtectionTint::accent), header);
    selectAll_->setObjectName(QStringLiteral("recentSelectAll"));
    selectAll_->setFocusPolicy(Qt::StrongFocus);
    connect(selectAll_, &QAbstractButton::clicked, this, [this] {
        RecentPage::toggleSelectAll(context_.view(), context_.state());
        context_.stateChanged();
    });
    headerRow->addWidget(selectAll_);
    column->addWidget(header);
    column->addWidget(new HairLine(Qt::Horizontal, 0.07, 0, panel));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* categories = new QWidget(panel);
    categories->setFixedWidth(205);
    auto* categoryColumn = new QVBoxLayout(categories);
    categoryColumn->setContentsMargins(10, 10, 10, 10);
    categoryColumn->setSpacing(4);
    // One category button is made per fixed slot. refresh() shows as many as page.categories has
    // and hides the rest.
    for (std::size_t index = 0; index < categories_.size(); ++index) {
        auto* button = new RecentCategoryButton(categories);
        button->setObjectName(QStringLiteral("recentCategory%1").arg(index));
        // The category is read from the button's current content, which refresh() may have
        // reassigned since construction.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            context_.state().selectedRecentCategory = button->button().category;
            context_.stateChanged();
        });
        categoryColumn->addWidget(button);
        categories_[index] = button;
    }
    categoryColumn->addStretch(1);
    body->addWidget(categories);
    body->addWidget(new HairLine(Qt::Vertical, 0.07, 0, panel));

    // pane_ switches between the no-groups text and the list page. Inside the list page, listBody_
    // switches between the list and its empty state.
    pane_ = new QStackedWidget(panel);
    noGroups_ = new QWidget(pane_);
    auto* noGroups = new QVBoxLayout(noGroups_);
    noGroupsText_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), noGroups_);
    noGroupsText_->setObjectName(QStringLiteral("recentNoGroups"));
    noGroupsText_->setAlignment(Qt::AlignCenter);
    noGroups->addWidget(noGroupsText_);
    pane_->addWidget(noGroups_);
    listPage_ = new QWidget(pane_);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* listHeader = new QWidget(listPage_);
    listHeader->setFixedHeight(56);
    auto* listHeaderRow = new QHBoxLayout(listHeader);
    listHeaderRow->setContentsMargins(14, 0, 14, 0);
    listHeaderRow->setSpacing(10);
    listSymbol_ = new QLabel(listHeader);
    listHeaderRow->addWidget(listSymbol_);
    auto* listTexts = new QVBoxLayout;
    listTexts->setSpacing(2);
    listTitle_ = makeLabel(QString(), Fonts::system(12.5, Fonts::semibold), CorvaneTheme::text(), listHeader);
    listSubtitle_ = makeLabel(QString(), Fonts::system(9.2), CorvaneTheme::muted(), listHeader);
    listTexts->addStretch(1);
    listTexts->addWidget(listTitle_);
    listTexts->addWidget(listSubtitle_);
    listTexts->addStretch(1);
    listHeaderRow->addLayout(listTexts, 1);
    categorySelect_ = new PlainButton(QString(), QString(), Fonts::system(9.5, Fonts::medium), CorvaneTheme::coral(), listHeader);
    categorySelect_->setObjectName(QStringLiteral("recentCategorySelect"));
    categorySelect_->setFocusPolicy(Qt::StrongFocus);
    // Toggles selection for the current category only, through RecentPage; the label and enabled
    // state come from refresh().
    connect(categorySelect_, &QAbstractButton::clicked, this, [this] {
        RecentPage::toggleCategory(context_.view(), context_.state());
        context_.stateChanged();
    });
    listHeaderRow->addWidget(categorySelect_);
    listColumn->addWidget(listHeader);
    listColumn->addWidget(new HairLine(Qt::Horizontal, 0.055, 0, listPage_));
    listBody_ = new QStackedWidget(listPage_);
    list_ = new ProtectionListView(listBody_);
    list_->setObjectName(QStringLiteral("recentList"));
    // The hit is ignored, so a click on any part of the row toggles it. erase returns 0 when the
    // key was absent, and only then is it inserted. For example, the first click selects the item
    // and the second removes it.
    connect(list_, &ProtectionListView::entryActivated, this, [this](int row, ProtectionListHit) {
        const auto& key = std::get<RecentEntryKey>(list_->entries().at(static_cast<std::size_t>(row)).key);
        auto& selected = context_.state().selectedRecentItems;
        if (!selected.erase(key)) selected.insert(key);
        context_.stateChanged();
    });
    listBody_->addWidget(list_);
    emptyPage_ = new QWidget(listBody_);
    auto* empty = new QVBoxLayout(emptyPage_);
    empty->setSpacing(10);
    empty->addStretch(1);
    auto* emptySymbol = new QLabel(emptyPage_);
    // The object name lets refresh() find this label with findChild, since no member keeps it.
    emptySymbol->setObjectName(QStringLiteral("emptySymbol"));
    emptySymbol->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptySymbol);
    emptyTitle_ = makeLabel(QString(), Fonts::system(13, Fonts::medium, 0, Fonts::Design::rounded), CorvaneTheme::text(), emptyPage_);
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyTitle_);
    emptyDetail_ = makeLabel(QString(), Fonts::system(10), CorvaneTheme::muted(), emptyPage_, true);
    emptyDetail_->setObjectName(QStringLiteral("recentEmptyDetail"));
    emptyDetail_->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyDetail_);
    empty->addStretch(1);
    listBody_->addWidget(emptyPage_);
    listColumn->addWidget(listBody_, 1);
    pane_->addWidget(listPage_);
    body->addWidget(pane_, 1);
    column->addLayout(body, 1);
    column->addWidget(new HairLine(Qt::Horizontal, 0.07, 0, panel));

    auto* footer = new QWidget(panel);
    footer->setFixedHeight(58);
    // The disc is 30×30 with radius 15, so it draws as a circle: coral at 0.13 behind coral text.
    footerCount_ = new HubTileLabel(CorvaneTheme::coral(0.13), 15, footer);
    footerCount_->setObjectName(QStringLiteral("recentCountDisc"));
    footerCount_->setFixedSize(30, 30);
    footerCount_->setFont(Fonts::system(10, Fonts::bold, 0, Fonts::Design::rounded));
    setLabelColour(footerCount_, CorvaneTheme::coral());
    remove_ = hubFooterButton(hubText("Rimuovi dalla lista"), QStringLiteral("rectangle.stack.badge.minus"), footer);
    remove_->setObjectName(QStringLiteral("removeRecentItems"));
    // Removal goes through a confirmation request of kind recentItems.
    connect(remove_, &QAbstractButton::clicked, this,
            [this] { context_.requestConfirmation(ProtectionDialogs::Kind::recentItems); });
    const SelectionFooterTexts footerTexts =
        selectionFooterRow(footer, footerCount_, remove_, hubText("La rimozione pulisce il menu, non i contenuti originali"),
                           {14, 12, 1, 10.5, 8.8});
    footer->setLayout(footerTexts.row);
    footerTitle_ = footerTexts.title;
    footerTitle_->setObjectName(QStringLiteral("recentFooterTitle"));
    column->addWidget(footer);
    outer->addWidget(panel);
}

// Only visible buttons match. Hidden slots keep whatever content an earlier refresh gave them, and
// this check keeps them from being returned. Returns null when no visible button shows the
// category.
RecentCategoryButton* RecentDetailPane::categoryButton(RecentItemCategory category) const {
    for (RecentCategoryButton* button : categories_) {
        if (button->isVisible() && button->button().category == category) return button;
    }
    return nullptr;
}

void RecentDetailPane::refresh() {
    const ProtectionModelView& view = context_.view();
    const ProtectionScreenState& state = context_.state();
    // RecentPage::page derives every text, flag and visible entry from view and state. The rest of
    // this method only copies them onto widgets.
    const auto page = RecentPage::page(view, state);
    header_->setText(page.header);
    subtitle_->setText(page.subtitle);
    // The subtitle turns amber when page.subtitleWarns is set and is muted otherwise.
    setLabelColour(subtitle_, page.subtitleWarns ? CorvaneTheme::amber() : CorvaneTheme::muted());
    noGroupsText_->setText(page.noGroupsText);
    selectAll_->setLabel(page.selectAll);
    selectAll_->setEnabled(page.selectAllEnabled);
    for (std::size_t index = 0; index < categories_.size(); ++index) {
        categories_[index]->setVisible(index < page.categories.size());
        if (index < page.categories.size()) categories_[index]->setButton(page.categories[index]);
    }
    // Without groups the whole right side shows the no-groups text, whatever the list would hold.
    pane_->setCurrentWidget(page.hasGroups ? listPage_ : noGroups_);
    // page.current may be empty. The list symbol, titles and empty-state symbol then keep what an
    // earlier refresh set.
    if (page.current) {
        const auto& facts = RecentPage::facts(*page.current);
        // The same column symbol is drawn at 19 in coral in the list header and at 41 in muted 0.7
        // on the empty page.
        listSymbol_->setPixmap(Symbols::pixmap(QString::fromLatin1(facts.columnSymbol), 19, CorvaneTheme::coral()));
        listTitle_->setText(hubText(facts.listTitle));
        listSubtitle_->setText(hubText(facts.listSubtitle));
        if (auto* symbol = emptyPage_->findChild<QLabel*>(QStringLiteral("emptySymbol"))) {
            symbol->setPixmap(Symbols::pixmap(QString::fromLatin1(facts.columnSymbol), 41, CorvaneTheme::muted(0.7)));
        }
    }
    categorySelect_->setLabel(page.categoryButton);
    categorySelect_->setEnabled(page.categoryButtonEnabled);
    emptyTitle_->setText(page.emptyTitle);
    emptyDetail_->setText(page.emptyDetail);
    // With no visible entries the empty page is shown. The list is still rebuilt below, so it is
    // already current when entries come back.
    listBody_->setCurrentWidget(page.visible.empty() ? emptyPage_ : static_cast<QWidget*>(list_));

    std::vector<ProtectionListEntry> entries;
    for (std::size_t index = 0; index < page.visible.size(); ++index) {
        const RecentItemEntry& item = *page.visible[index];
        ProtectionListEntry entry;
        entry.kind = ProtectionListKind::recentEntry;
        entry.key = keyOf(item);
        entry.title = QString::fromStdString(item.name);  // as the list names it
        entry.detail = hubText(item.locationText());
        entry.selected = state.selectedRecentItems.contains(keyOf(item));
        // An item without a valid URL is marked unresolved.
        entry.unresolved = !RecentPage::hasValidURL(item);
        entry.extra = hubText("non risolto");
        // An item without a file path gets an empty icon path.
        entry.iconPath = RecentPage::filePath(item).value_or(std::string());
        entry.symbol = QString::fromLatin1(RecentPage::facts(item.category).rowSymbol);
        // All visible items form one group, closed by the last entry.
        entry.lastInGroup = index + 1 == page.visible.size();
        entries.push_back(std::move(entry));
    }
    list_->setEntries(std::move(entries));
    // The disc shows the selected total as a bare number; 0 when nothing is selected.
    footerCount_->setText(QString::number(page.selectedTotal));
    footerTitle_->setText(page.footerTitle);
    // The look follows selectedTotal, while whether the button can be clicked follows
    // page.removeEnabled; the two are set from separate page fields.
    hubPaintFooterButton(remove_, page.selectedTotal > 0, CorvaneTheme::coral(), 0.18);
    remove_->setEnabled(page.removeEnabled);
}

// ==== Wi-Fi networks ====

WiFiDetailPane::WiFiDetailPane(ProtectionScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(62);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(12);
    // The icon tile is 36×36 with radius 10: ice at 0.11 behind a 20-point ice wifi symbol.
    auto* tile = new HubTileLabel(CorvaneTheme::ice(0.11), 10, header);
    tile->setFixedSize(36, 36);
    tile->setPixmap(Symbols::pixmap(QStringLiteral("wifi"), 20, CorvaneTheme::ice()));
    headerRow->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(makeLabel(hubText("Network Wi-Fi"), Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), header));
    texts->addWidget(makeLabel(hubText("Reti alle quali macOS può ricollegarsi automaticamente"), Fonts::system(9.5),
                               CorvaneTheme::muted(), header));
    texts->addStretch(1);
    headerRow->addLayout(texts, 1);
    selectAll_ = new PlainButton(QString(), QString(), Fonts::system(12), CorvaneTheme::ice(), header);
    selectAll_->setObjectName(QStringLiteral("wifiSelectAll"));
    selectAll_->setFocusPolicy(Qt::StrongFocus);
    connect(selectAll_, &QAbstractButton::clicked, this, [this] {
        // Toggles selection over all networks the page covers, through WiFiPage; the label and
        // enabled state come from refresh().
        WiFiPage::toggleSelectAll(context_.view(), context_.state());
        context_.stateChanged();
    });
    headerRow->addWidget(selectAll_);
    column->addWidget(header);
    column->addWidget(new HairLine(Qt::Horizontal, 0.06, 0, this));

    // body_ holds four pages: no networks, not read, no search match and the list. Only the
    // not-read page gets new texts at refresh.
    body_ = new QStackedWidget(this);
    noNetworks_ = new EmptyModule(std::nullopt, QStringLiteral("wifi.slash"), QStringLiteral("Nessuna rete ricordata"),
                                  QStringLiteral("macOS non ha restituito reti Wi-Fi preferite per questa interfaccia."),
                                  CorvaneTheme::ice(), body_);
    noNetworks_->setObjectName(QStringLiteral("wifiEmpty"));
    body_->addWidget(noNetworks_);
    notRead_ = new EmptyModule(std::nullopt, QStringLiteral("wifi.exclamationmark"), QString(), QString(), CorvaneTheme::amber(), body_);
    notRead_->setObjectName(QStringLiteral("wifiNotRead"));
    body_->addWidget(notRead_);
    noMatch_ = hubEmptyState(hubText("Nessuna rete corrisponde alla ricerca"), QStringLiteral("magnifyingglass"), nullptr, body_);
    noMatch_->setObjectName(QStringLiteral("wifiNoMatch"));
    body_->addWidget(noMatch_);
    list_ = new ProtectionListView(body_);
    list_->setObjectName(QStringLiteral("wifiList"));
    // As in the recent-items list: the hit is ignored, and a key is inserted only when erase found
    // nothing to remove.
    connect(list_, &ProtectionListView::entryActivated, this, [this](int row, ProtectionListHit) {
        const auto& key = std::get<WiFiNetworkKey>(list_->entries().at(static_cast<std::size_t>(row)).key);
        auto& selected = context_.state().selectedWiFiNetworks;
        if (!selected.erase(key)) selected.insert(key);
        context_.stateChanged();
    });
    body_->addWidget(list_);
    column->addWidget(body_, 1);
    column->addWidget(new HairLine(Qt::Horizontal, 0.07, 0, this));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(58);
    footerMark_ = new QLabel(footer);
    forget_ = hubFooterButton(hubText("Dimentica"), QStringLiteral("wifi.exclamationmark"), footer);
    forget_->setObjectName(QStringLiteral("forgetNetworks"));
    // Forgetting goes through a confirmation request of kind wifiNetworks.
    connect(forget_, &QAbstractButton::clicked, this,
            [this] { context_.requestConfirmation(ProtectionDialogs::Kind::wifiNetworks); });
    const SelectionFooterTexts footerTexts =
        selectionFooterRow(footer, footerMark_, forget_, hubText("Dimenticare una rete disattiva la riconnessione automatica"),
                           {14, 11, 1, 10.5, 8.8});
    footer->setLayout(footerTexts.row);
    footerTitle_ = footerTexts.title;
    footerTitle_->setObjectName(QStringLiteral("wifiFooterTitle"));
    column->addWidget(footer);
}

// Returns whichever of the four bodies refresh() last made current.
QWidget* WiFiDetailPane::currentBody() const { return body_->currentWidget(); }

void WiFiDetailPane::refresh() {
    const ProtectionModelView& view = context_.view();
    const ProtectionScreenState& state = context_.state();
    const auto page = WiFiPage::page(view, state);
    // content_ keeps the page kind chosen by this refresh.
    content_ = page.content;
    selectAll_->setLabel(page.selectAll);
    selectAll_->setEnabled(page.selectAllEnabled);
    switch (page.content) {
        case WiFiPage::Content::noNetworks: body_->setCurrentWidget(noNetworks_); break;
        case WiFiPage::Content::noMatch: body_->setCurrentWidget(noMatch_); break;
        case WiFiPage::Content::list: body_->setCurrentWidget(list_); break;
        case WiFiPage::Content::notRead:
            // The not-read titles and details vary per refresh, so the module's content is set
            // again each time before it is shown.
            notRead_->setContent(std::nullopt, QStringLiteral("wifi.exclamationmark"), page.notReadTitle, page.notReadDetail,
                                 CorvaneTheme::amber());
            body_->setCurrentWidget(notRead_);
            break;
    }
    // The entries are rebuilt from page.shown whatever page is shown. When page.shown is empty,
    // the list is simply cleared.
    std::vector<ProtectionListEntry> entries;
    for (std::size_t index = 0; index < page.shown.size(); ++index) {
        const WiFiPrivacyEntry& network = *page.shown[index];
        ProtectionListEntry entry;
        entry.kind = ProtectionListKind::wifiNetwork;
        entry.key = keyOf(network);
        entry.title = QString::fromStdString(network.name);  // as stored
        // Puts the interface name into the translated template at {0}.
        entry.detail = QString::fromStdString(L10n::format("Rete preferita · {0}", network.interface));
        entry.selected = state.selectedWiFiNetworks.contains(keyOf(network));
        entry.lastInGroup = index + 1 == page.shown.size();
        entries.push_back(std::move(entry));
    }
    list_->setEntries(std::move(entries));
    // The mark is an ice checkmark once one network or more is selected, and a muted circle at
    // zero.
    footerMark_->setPixmap(hubMark(page.selectedCount > 0, CorvaneTheme::ice()));
    footerTitle_->setText(page.footerTitle);
    hubPaintFooterButton(forget_, page.selectedCount > 0, CorvaneTheme::ice(), 0.15);
    // Whether Forget can be clicked comes from page.forgetEnabled. The look set just above comes
    // from selectedCount.
    forget_->setEnabled(page.forgetEnabled);
}

}  // namespace corvane::ui
