/*
 * Declares the pages of the integrity screen below its title bar and the interface they use to
 * reach that screen. ProtectionScreenContext is each page's only link to the rest of the screen.
 * On refresh() a page reads model(), state() and view() through it. A page changes the shared
 * ProtectionScreenState in place and then calls stateChanged(). Navigation, confirmations and
 * system settings panes also go through the context. The privacy hub owns the browser,
 * recent-items and Wi-Fi panes plus an unavailable pane, and shows one at a time in a stacked
 * widget; the accessors return child widgets so their shown state can be read.
 */
#pragma once
// The pages of the integrity screen below its title bar: the summary (hero, protections, audit
// links, findings), the application integrity page, the camera and microphone page and the
// privacy hub with its three detail pages. Each page draws from the screen's context on
// refresh() and changes the screen's state through it; none keeps a copy of the model's reports.
// Main thread only.

#include <array>
#include <memory>
#include <string>

#include <QWidget>

#include "Corvane/UI/Protection/ProtectionPresenter.h"

// Forward declarations are enough because every page holds these widgets only by pointer.
class QAbstractButton;
class QLabel;
class QMenu;
class QStackedWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class AuditLinkButton;
class BrowserIconView;
class CapsuleBadge;
class CorvaneSectionMascotView;
class EmptyModule;
class IntegrityReadout;
class PlainButton;
class PrimaryButton;
class PrivacyRailButton;
class PrivacySearchField;
class ProtectionCheckRowView;
class ProtectionListView;
class RecentCategoryButton;
class SymbolView;

// What a page needs of the screen.
class ProtectionScreenContext {
public:
    virtual ~ProtectionScreenContext() = default;
    // Although the call is const, it returns a mutable AppModel, so a page can act on the model
    // through it as well as read it.
    virtual AppModel& model() const = 0;
    // The state is shared by every page and changed in place, for example to select records or
    // switch tabs; call stateChanged() after a change so the screen draws it.
    virtual ProtectionScreenState& state() = 0;
    // The model as of the last drawing; a pending change of the model is drawn first.
    virtual const ProtectionModelView& view() = 0;
    // The screen's state changed: draw now.
    virtual void stateChanged() = 0;
    // The kind is one of ProtectionDialogs' kinds: findings, permissions, browser data, recent
    // items or Wi-Fi networks.
    virtual void requestConfirmation(ProtectionDialogs::Kind kind) = 0;
    // Switches the screen to one of the detail pages: applications, permissions or privacy.
    virtual void openDetail(ProtectionDetail detail) = 0;
    virtual void openPrivacyHub() = 0;
    // `service` is a privacy service identifier such as those in PermissionPage::tabs().
    virtual void openPrivacySettings(const std::string& service) = 0;
    virtual void openFullDiskAccessSettings() = 0;
    // The application bundle that shows a browser's icon: the installed application with its
    // bundle identifier, else the one the system knows; empty when there is none.
    virtual std::string browserApplicationPath(BrowserPrivacyBrowser browser) const = 0;
};

class ProtectionSummaryPage : public QWidget {
    Q_OBJECT
public:
    ProtectionSummaryPage(ProtectionScreenContext& context, QWidget* parent);
    // Rebuilds the hero, the protection rows, the audit links and the findings from the context's
    // current view and state.
    void refresh(bool compact);

    PrimaryButton* moveButton() const { return move_; }
    ProtectionListView* findingsList() const { return findings_; }
    PlainButton* repeatButton() const { return repeat_; }
    // Uses at(), so an index outside 0 to 2 throws std::out_of_range rather than reading past the
    // three links.
    AuditLinkButton* auditLink(int index) const { return links_.at(static_cast<std::size_t>(index)); }
    QLabel* heroTitle() const { return heroTitle_; }
    QLabel* protectionsLabel() const { return protections_; }
    QLabel* findingsFooter() const { return footer_; }
    QWidget* findingsEmptyState() const { return empty_; }
    QLabel* findingsEmptyTitle() const { return emptyTitle_; }
    QLabel* findingsEmptyDetail() const { return emptyDetail_; }
    QLabel* findingsUnreadNote() const { return unreadNote_; }

private:
    // The page keeps a reference to the context, so the context must outlive the page.
    ProtectionScreenContext& context_;
    QWidget* hero_ = nullptr;
    CorvaneSectionMascotView* mascot_ = nullptr;
    QLabel* heroTitle_ = nullptr;
    QLabel* heroDetail_ = nullptr;
    QLabel* protections_ = nullptr;
    IntegrityReadout* inspected_ = nullptr;
    IntegrityReadout* signatures_ = nullptr;
    PlainButton* repeat_ = nullptr;
    QWidget* checksColumn_ = nullptr;
    std::vector<ProtectionCheckRowView*> checks_;
    std::vector<QWidget*> checkDividers_;
    // One button for each of the three links that ProtectionSummary::auditLinks always returns:
    // signatures, permissions, then privacy data.
    std::array<AuditLinkButton*, 3> links_{};
    QWidget* empty_ = nullptr;
    SymbolView* emptySymbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDetail_ = nullptr;
    QWidget* findingsBox_ = nullptr;
    QLabel* unreadNote_ = nullptr;
    QLabel* countLine_ = nullptr;
    ProtectionListView* findings_ = nullptr;
    QLabel* footer_ = nullptr;
    PrimaryButton* move_ = nullptr;
};

class IntegrityDetailPage : public QWidget {
    Q_OBJECT
public:
    IntegrityDetailPage(ProtectionScreenContext& context, QWidget* parent);
    void refresh();
    ProtectionListView* list() const { return list_; }
    QLabel* header() const { return header_; }

private:
    ProtectionScreenContext& context_;
    QLabel* header_ = nullptr;
    ProtectionListView* list_ = nullptr;
};

class PermissionDetailPage : public QWidget {
    Q_OBJECT
public:
    PermissionDetailPage(ProtectionScreenContext& context, QWidget* parent);
    void refresh();
    // Uses at() over two tabs, one for each entry of PermissionPage::tabs() (microphone, then
    // camera); any other index throws.
    PlainButton* tab(int index) const { return tabs_.at(static_cast<std::size_t>(index)); }
    PlainButton* selectAllButton() const { return selectAll_; }
    PlainButton* settingsButton() const { return settings_; }
    ProtectionListView* list() const { return list_; }
    PrimaryButton* revokeButton() const { return revoke_; }
    QLabel* footerTitle() const { return footerTitle_; }
    bool showsAccessState() const;
    QLabel* accessTitle() const { return accessTitle_; }
    QLabel* accessDetail() const { return accessDetail_; }
    // Shown over an empty list: the database was read and holds no grant of the tab.
    QLabel* emptyText() const { return emptyText_; }

private:
    // `row` is an index into the entries of list_.
    void onActivated(int row);

    ProtectionScreenContext& context_;
    std::array<PlainButton*, 2> tabs_{};
    PlainButton* selectAll_ = nullptr;
    PlainButton* settings_ = nullptr;
    // Switches between listPage_, which holds the list of grants, and accessPage_, which holds the
    // title and detail saying why there is no list.
    QStackedWidget* body_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* accessPage_ = nullptr;
    QLabel* accessTitle_ = nullptr;
    QLabel* accessDetail_ = nullptr;
    QLabel* emptyText_ = nullptr;
    ProtectionListView* list_ = nullptr;
    QLabel* footerMark_ = nullptr;
    QLabel* footerTitle_ = nullptr;
    PrimaryButton* revoke_ = nullptr;
};

class BrowserDetailPane;
class RecentDetailPane;
class WiFiDetailPane;

class PrivacyHubPage : public QWidget {
    Q_OBJECT
public:
    PrivacyHubPage(ProtectionScreenContext& context, QWidget* parent);
    ~PrivacyHubPage() override;
    void refresh();

    PrivacySearchField* searchField() const { return search_; }
    PlainButton* sortButton() const { return sort_; }
    QMenu* sortMenu() const { return sortMenu_; }
    // One rail button per row of the hub's rail, in the order the rail builder gives.
    const std::vector<PrivacyRailButton*>& railButtons() const { return rail_; }
    BrowserDetailPane* browserPane() const { return browser_; }
    RecentDetailPane* recentPane() const { return recents_; }
    WiFiDetailPane* wifiPane() const { return wifi_; }
    // The pane shown now.
    QWidget* currentPane() const;
    // The pane of a browser row without a source, and its texts.
    QWidget* unavailablePane() const { return unavailable_; }
    QLabel* unavailableTitle() const { return unavailableTitle_; }
    QLabel* unavailableDetail() const { return unavailableDetail_; }

private:
    ProtectionScreenContext& context_;
    PrivacySearchField* search_ = nullptr;
    PlainButton* sort_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    QWidget* railBox_ = nullptr;
    std::vector<PrivacyRailButton*> rail_;
    // Holds the three source panes and the unavailable pane; currentPane() reports which one is on
    // top.
    QStackedWidget* detail_ = nullptr;
    BrowserDetailPane* browser_ = nullptr;
    RecentDetailPane* recents_ = nullptr;
    WiFiDetailPane* wifi_ = nullptr;
    QWidget* unavailable_ = nullptr;
    QLabel* unavailableTitle_ = nullptr;
    QLabel* unavailableDetail_ = nullptr;
};

class BrowserDetailPane : public QWidget {
    Q_OBJECT
public:
    BrowserDetailPane(ProtectionScreenContext& context, QWidget* parent);
    // Unlike the other panes, this one is handed the browser source to draw instead of finding it
    // through the context.
    void refresh(const BrowserPrivacySource& source);

    // Three buttons, one for each quick selection that BrowserPage::quickSelect understands.
    PlainButton* quickButton(BrowserPage::QuickSelection selection) const;
    ProtectionListView* list() const { return list_; }
    QLabel* unreadLabel() const { return unread_; }
    PrimaryButton* removeButton() const { return remove_; }
    QLabel* footerTitle() const { return footerTitle_; }
    QLabel* footerDetail() const { return footerDetail_; }
    CapsuleBadge* runningBadge() const { return running_; }
    BrowserIconView* icon() const { return icon_; }

private:
    void onActivated(int row, int target);

    ProtectionScreenContext& context_;
    // Holds safari until the first refresh sets it.
    BrowserPrivacyBrowser browser_ = BrowserPrivacyBrowser::safari;
    BrowserIconView* icon_ = nullptr;
    QLabel* name_ = nullptr;
    CapsuleBadge* running_ = nullptr;
    QLabel* status_ = nullptr;
    std::array<PlainButton*, 3> quick_{};
    // Switches between the access-required, profile-missing and ready pages of the source.
    QStackedWidget* body_ = nullptr;
    QWidget* accessPage_ = nullptr;
    QLabel* accessDetail_ = nullptr;
    QAbstractButton* openSettings_ = nullptr;
    QWidget* missingPage_ = nullptr;
    QLabel* missingDetail_ = nullptr;
    QWidget* readyPage_ = nullptr;
    QLabel* unread_ = nullptr;
    ProtectionListView* list_ = nullptr;
    QLabel* footerMark_ = nullptr;
    QLabel* footerTitle_ = nullptr;
    QLabel* footerDetail_ = nullptr;
    PrimaryButton* remove_ = nullptr;
};

class RecentDetailPane : public QWidget {
    Q_OBJECT
public:
    RecentDetailPane(ProtectionScreenContext& context, QWidget* parent);
    void refresh();

    PlainButton* selectAllButton() const { return selectAll_; }
    PlainButton* categorySelectButton() const { return categorySelect_; }
    // Three buttons, matching the three categories that RecentPage::facts describes.
    RecentCategoryButton* categoryButton(RecentItemCategory category) const;
    ProtectionListView* list() const { return list_; }
    PlainButton* removeButton() const { return remove_; }
    QLabel* headerTitle() const { return header_; }
    QLabel* headerSubtitle() const { return subtitle_; }
    QLabel* footerTitle() const { return footerTitle_; }
    // What shows when there is nothing to list: without groups, and for the current list.
    QWidget* noGroupsPage() const { return noGroups_; }
    QLabel* noGroupsText() const { return noGroupsText_; }
    QWidget* emptyPage() const { return emptyPage_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyDetail() const { return emptyDetail_; }

private:
    ProtectionScreenContext& context_;
    QLabel* header_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* noGroupsText_ = nullptr;
    QLabel* emptyDetail_ = nullptr;
    PlainButton* selectAll_ = nullptr;
    std::array<RecentCategoryButton*, 3> categories_{};
    // pane_ chooses between noGroups_ and listPage_; inside the list page, listBody_ chooses
    // between the list and emptyPage_.
    QStackedWidget* pane_ = nullptr;
    QWidget* noGroups_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* listSymbol_ = nullptr;
    QLabel* listTitle_ = nullptr;
    QLabel* listSubtitle_ = nullptr;
    PlainButton* categorySelect_ = nullptr;
    QStackedWidget* listBody_ = nullptr;
    ProtectionListView* list_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* footerCount_ = nullptr;
    QLabel* footerTitle_ = nullptr;
    PlainButton* remove_ = nullptr;
};

class WiFiDetailPane : public QWidget {
    Q_OBJECT
public:
    WiFiDetailPane(ProtectionScreenContext& context, QWidget* parent);
    void refresh();

    PlainButton* selectAllButton() const { return selectAll_; }
    ProtectionListView* list() const { return list_; }
    PlainButton* forgetButton() const { return forget_; }
    QLabel* footerTitle() const { return footerTitle_; }
    // The WiFiPage::Content applied by the last refresh; it holds noNetworks before any refresh.
    WiFiPage::Content shownContent() const { return content_; }
    // The card shown when the list was not read (yet, or for a reason it names).
    EmptyModule* notReadModule() const { return notRead_; }
    QWidget* currentBody() const;

private:
    ProtectionScreenContext& context_;
    PlainButton* selectAll_ = nullptr;
    // Holds one body per WiFiPage::Content value: the list, the no-match view, the no-networks
    // card and the not-read card.
    QStackedWidget* body_ = nullptr;
    EmptyModule* noNetworks_ = nullptr;
    EmptyModule* notRead_ = nullptr;
    QWidget* noMatch_ = nullptr;
    ProtectionListView* list_ = nullptr;
    QLabel* footerMark_ = nullptr;
    QLabel* footerTitle_ = nullptr;
    PlainButton* forget_ = nullptr;
    WiFiPage::Content content_ = WiFiPage::Content::noNetworks;
};

}  // namespace corvane::ui
