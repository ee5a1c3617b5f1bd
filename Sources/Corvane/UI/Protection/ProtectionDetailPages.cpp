// The application integrity page and the camera and microphone page.
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/GlassPanel.h"
#include "Corvane/UI/Kit/MenuStyle.h"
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

// Uses the Italian source text as the L10n key and converts the translation to a QString.
QString pageText(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

// The application bundle of the first installed application with exactly this identifier.
std::string applicationPathFor(const std::vector<ApplicationItem>* applications, const std::string& identifier) {
    // Without an application list no icon path can be found, so the result is empty.
    if (applications == nullptr) return {};
    for (const auto& application : *applications) {
        // Applications without a bundle identifier are skipped, and the comparison is exact, so
        // the first exact match wins.
        if (application.bundleIdentifier && *application.bundleIdentifier == identifier) return application.path;
    }
    return {};
}

}  // namespace

// ---- Application integrity ----

IntegrityDetailPage::IntegrityDetailPage(ProtectionScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    // Zero margins let the glass panel fill the whole page.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(14, this);
    panel->contentLayout()->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    // Starts empty; refresh writes the header computed from the current items.
    header_ = makeLabel(QString(), Fonts::system(11.5, Fonts::semibold), CorvaneTheme::text(), panel);
    header_->setObjectName(QStringLiteral("integrityHeader"));
    header->addWidget(header_);
    header->addStretch(1);
    // Added after the stretch, so this note sits at the right of the header row.
    header->addWidget(makeLabel(pageText("Solo i casi marcati come minaccia hanno alta confidenza"), Fonts::system(10),
                                CorvaneTheme::muted(), panel));
    panel->contentLayout()->addLayout(header);
    list_ = new ProtectionListView(panel);
    list_->setObjectName(QStringLiteral("integrityList"));
    // A stretch factor of 1 gives the list all the height the header leaves free.
    panel->contentLayout()->addWidget(list_, 1);
    outer->addWidget(panel);
}

void IntegrityDetailPage::refresh() {
    const ProtectionModelView& view = context_.view();
    // The static empty vector keeps the reference valid when the view has no report, so the page
    // then shows an empty list and the header for no items.
    static const std::vector<ApplicationIntegrityItem> none;
    const auto& items = view.report != nullptr ? view.report->applicationIntegrityItems : none;
    header_->setText(IntegrityPage::header(items));
    std::vector<ProtectionListEntry> entries;
    for (const auto& item : items) {
        ProtectionListEntry entry;
        entry.kind = ProtectionListKind::integrityItem;
        // The bundle path serves as both the row key and the icon path.
        entry.key = item.path;
        // Shown as stored, while detail below goes through L10n because it holds a localisation
        // key.
        entry.title = QString::fromStdString(item.name);  // a name, as stored
        entry.extra = IntegrityPage::badge(item.kind);
        entry.tint = IntegrityPage::badgeTint(item);
        entry.highConfidence = item.isHighConfidence;
        entry.detail = pageText(item.detail);
        // An item without a team line gets an empty trailing text.
        entry.trailing = IntegrityPage::teamLine(item).value_or(QString());
        entry.iconPath = item.path;
        entry.symbol = QStringLiteral("app.dashed");
        entries.push_back(std::move(entry));
    }
    // Each refresh replaces the whole list with entries built fresh from the report.
    list_->setEntries(std::move(entries));
}

// ---- Camera and microphone ----

PermissionDetailPage::PermissionDetailPage(ProtectionScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(14, this);
    panel->contentLayout()->setSpacing(12);

    auto* tabBar = new QHBoxLayout;
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(4);
    // tabs_ must have a slot for each entry of PermissionPage::tabs(); refresh walks both with the
    // same index.
    const auto& tabs = PermissionPage::tabs();
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        auto* tab = new PlainButton(pageText(tabs[index].title), QString::fromLatin1(tabs[index].symbol),
                                    Fonts::system(10.5, Fonts::semibold), CorvaneTheme::muted(), panel);
        tab->setObjectName(QStringLiteral("permissionTab%1").arg(index));
        tab->setPadding(QMargins(12, 7, 12, 7));
        tab->setFocusPolicy(Qt::StrongFocus);
        // Copied into the lambda, so the handler needs nothing from the tabs table at click time.
        const std::string service = tabs[index].service;
        connect(tab, &QAbstractButton::clicked, this, [this, service] {
            // A click only changes the shared state and tells the context; the widgets change when
            // refresh runs again.
            PermissionPage::chooseTab(context_.state(), service);
            context_.stateChanged();
        });
        tabRow->addWidget(tab);
        tabs_[index] = tab;
    }
    tabBar->addLayout(tabRow);
    tabBar->addStretch(1);
    const QColor accent = protectionColour(ProtectionTint::accent);
    // Has no label until refresh sets one, and refresh hides it when the page offers no select-all
    // text.
    selectAll_ = new PlainButton(QString(), QString(), Fonts::system(12), accent, panel);
    selectAll_->setObjectName(QStringLiteral("permissionSelectAll"));
    selectAll_->setFocusPolicy(Qt::StrongFocus);
    connect(selectAll_, &QAbstractButton::clicked, this, [this] {
        PermissionPage::toggleSelectAll(context_.view(), context_.state());
        context_.stateChanged();
    });
    tabBar->addWidget(selectAll_);
    settings_ = new PlainButton(pageText("Gestisci in Impostazioni"), QString(), Fonts::system(12), accent, panel);
    settings_->setObjectName(QStringLiteral("permissionSettings"));
    settings_->setFocusPolicy(Qt::StrongFocus);
    connect(settings_, &QAbstractButton::clicked, this,
            [this] { context_.openPrivacySettings(context_.state().permissionService); });
    tabBar->addWidget(settings_);
    panel->contentLayout()->addLayout(tabBar);

    // Holds the list page and the access page; refresh picks one from page.showsList.
    body_ = new QStackedWidget(panel);
    listPage_ = new QWidget(body_);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);
    list_ = new ProtectionListView(listPage_);
    list_->setObjectName(QStringLiteral("permissionList"));
    // Which part of the row was hit is ignored; every activation goes to onActivated with the row
    // index.
    connect(list_, &ProtectionListView::entryActivated, this, [this](int row, ProtectionListHit) { onActivated(row); });
    emptyText_ = makeLabel(QString(), Fonts::system(11), CorvaneTheme::muted(), listPage_, true);
    emptyText_->setObjectName(QStringLiteral("permissionEmpty"));
    // Sits above the list, and refresh hides it whenever the empty text is blank.
    emptyText_->setAlignment(Qt::AlignCenter);
    listColumn->addWidget(emptyText_);
    listColumn->addWidget(list_, 1);
    auto* footer = new GlassPanel(0, listPage_);
    footer->setObjectName(QStringLiteral("permissionFooter"));
    footer->setFixedHeight(54);
    footerMark_ = new QLabel(footer);
    // The label is a literal, not passed through pageText like the other texts on this page.
    revoke_ = new PrimaryButton(QStringLiteral("Revoca"), QStringLiteral("hand.raised.fill"), footer);
    revoke_->setTone(PrimaryButton::Tone::danger);
    revoke_->setObjectName(QStringLiteral("revokeButton"));
    connect(revoke_, &QAbstractButton::clicked, this,
            [this] { context_.requestConfirmation(ProtectionDialogs::Kind::permissions); });
    const SelectionFooterTexts footerTexts = selectionFooterRow(
        footer, footerMark_, revoke_, pageText("La revoca farà comparire una nuova richiesta al prossimo utilizzo."), {});
    footer->contentLayout()->addLayout(footerTexts.row);
    footerTitle_ = footerTexts.title;
    footerTitle_->setObjectName(QStringLiteral("permissionFooterTitle"));
    listColumn->addWidget(footer);
    body_->addWidget(listPage_);

    accessPage_ = new QWidget(body_);
    accessPage_->setObjectName(QStringLiteral("permissionAccessState"));
    auto* access = new QVBoxLayout(accessPage_);
    access->setSpacing(10);
    access->addStretch(1);
    access->addWidget(new SymbolView(QStringLiteral("lock.slash"), 30, CorvaneTheme::amber(), accessPage_), 0, Qt::AlignHCenter);
    accessTitle_ = makeLabel(QString(), Fonts::system(14, Fonts::semibold), CorvaneTheme::text(), accessPage_, true);
    accessTitle_->setAlignment(Qt::AlignHCenter);
    access->addWidget(accessTitle_);
    accessDetail_ = makeLabel(QString(), Fonts::system(10.5), CorvaneTheme::muted(), accessPage_, true);
    accessDetail_->setAlignment(Qt::AlignHCenter);
    access->addWidget(accessDetail_);
    access->addStretch(1);
    body_->addWidget(accessPage_);
    panel->contentLayout()->addWidget(body_, 1);
    outer->addWidget(panel);
}

bool PermissionDetailPage::showsAccessState() const { return body_->currentWidget() == accessPage_; }

void PermissionDetailPage::refresh() {
    const ProtectionModelView& view = context_.view();
    const ProtectionScreenState& state = context_.state();
    // Every decision about texts, rows and enabled states comes from this page value; the rest of
    // refresh only copies it into the widgets.
    const auto page = PermissionPage::page(context_.model(), view, state);
    const auto& tabs = PermissionPage::tabs();
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        const bool chosen = state.permissionService == tabs[index].service;
        // The chosen tab gets ink text on a nearly opaque white capsule; the others get muted text
        // on a faint one.
        tabs_[index]->setColor(chosen ? CorvaneTheme::ink() : CorvaneTheme::muted());
        tabs_[index]->setFill(PlainButton::Fill::capsule, CorvaneTheme::white(chosen ? 0.92 : 0.04));
        tabs_[index]->setAccessibleDescription(chosen ? pageText("selezionato") : QString());
    }
    selectAll_->setVisible(page.selectAll.has_value());
    selectAll_->setLabel(page.selectAll.value_or(QString()));
    // Where the tab's settings pane does not open, the button stays, disabled, and says why.
    settings_->setEnabled(page.settingsEnabled);
    setPlainToolTip(settings_, page.settingsReason);
    settings_->setAccessibleDescription(page.settingsReason);
    // When the list cannot be shown, the access page with its lock symbol takes its place.
    body_->setCurrentWidget(page.showsList ? listPage_ : accessPage_);
    accessTitle_->setText(page.accessTitle);
    accessDetail_->setText(page.accessDetail);
    emptyText_->setText(page.emptyText);
    emptyText_->setVisible(!page.emptyText.isEmpty());

    // Any service other than the microphone gets the video symbol.
    const bool microphone = state.permissionService == "kTCCServiceMicrophone";
    std::vector<ProtectionListEntry> entries;
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        const auto& row = page.rows[index];
        ProtectionListEntry entry;
        entry.kind = ProtectionListKind::permission;
        // For permission rows the key must hold a PermissionKey, because onActivated reads it back
        // with std::get.
        entry.key = keyOf(row.item);
        entry.title = row.name;
        entry.detail = QString::fromStdString(row.item.client);  // the client as stored
        entry.trailing = row.state;
        entry.revocable = row.revocable;
        entry.selected = row.selected;
        // Looks up the application bundle whose identifier equals the stored client; rows with no
        // match get an empty path.
        entry.iconPath = applicationPathFor(view.applications, row.item.client);
        entry.symbol = microphone ? QStringLiteral("mic.fill") : QStringLiteral("video.fill");
        // Only the final row is marked as the last of its group.
        entry.lastInGroup = index + 1 == page.rows.size();
        entries.push_back(std::move(entry));
    }
    list_->setEntries(std::move(entries));
    // Any selection turns the footer mark into a red filled check; with none selected it is a
    // muted circle.
    const bool any = page.selectedCount > 0;
    const qreal side = 15;
    footerMark_->setPixmap(Symbols::pixmap(any ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), side,
                                           any ? CorvaneTheme::danger() : CorvaneTheme::muted()));
    footerTitle_->setText(page.footerTitle);
    // Revoking sends a confirmation request of the permissions kind; whether revoking is possible
    // is decided by the page, not here.
    revoke_->setDisabled(!page.revokeEnabled);
}

void PermissionDetailPage::onActivated(int row) {
    // at() throws if the row is outside the current entries, which were set by the last refresh.
    const auto& entry = list_->entries().at(static_cast<std::size_t>(row));
    if (!entry.revocable) {
        // A row that cannot be revoked opens the privacy settings instead, but only while the
        // settings button is enabled, so both follow the same rule.
        if (settings_->isEnabled()) context_.openPrivacySettings(context_.state().permissionService);
        return;
    }
    auto& selected = context_.state().selectedPermissions;
    const auto& key = std::get<PermissionKey>(entry.key);
    // erase returns the number of keys removed; zero means the key was not selected, so it is
    // added, and a second activation removes it again.
    if (!selected.erase(key)) selected.insert(key);
    context_.stateChanged();
}

}  // namespace corvane::ui
