#pragma once
// The integrity screen's logic without widgets: the screen's own state, the routing between the
// intro, the summary and the three detail pages, the opening of the privacy hub, the five
// confirmations and what each hands to the model, and every text, tint, enabled flag and list
// of the summary, the findings, the application integrity page, the permission page, the privacy
// hub with its source rail, the browser data, the recent items and the Wi-Fi networks.
// Pure functions of the model's published state (ProtectionModelView) and the screen state; the
// widgets draw what these return.
//
// Selections are kept as the records' own fields (a record's text id joins fields that may hold
// ":" themselves, so two records could share one); every count, title and select-all state is
// computed from the keys that match entries of the current report, so keys of entries that have
// gone count nowhere.
//
// Texts come back looked up through L10n in the current language (counts built in plain digits
// first and looked up whole), except what is shown as it stands: names of applications,
// networks, files and browsers' records. PrimaryButton titles are keys (the button looks them
// up). Main thread only; nothing here touches the disk.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QString>
#include <QStringList>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Platform/SettingsPanes.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/CorvaneTheme.h"
#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// The section's accent, sRGB (0.43, 0.83, 0.79).
inline constexpr RGBColor kProtectionAccent{0.43, 0.83, 0.79};
// The platform's standard orange of a warning level.
inline constexpr RGBColor kWarningOrange{1.0, 0.584, 0.0};

enum class ProtectionDetail { applications, permissions, privacy };

struct PrivacyHubSource {
    enum class Kind { browser, recents, wifi };
    Kind kind = Kind::wifi;
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;  // for `browser` only

    static PrivacyHubSource ofBrowser(BrowserPrivacyBrowser browser) { return {Kind::browser, browser}; }
    static PrivacyHubSource recents() { return {Kind::recents, BrowserPrivacyBrowser::safari}; }
    static PrivacyHubSource wifi() { return {Kind::wifi, BrowserPrivacyBrowser::safari}; }
    bool operator==(const PrivacyHubSource& other) const {
        return kind == other.kind && (kind != Kind::browser || browser == other.browser);
    }
};

enum class PrivacySort { name, quantity };
std::string_view toString(PrivacySort sort) noexcept;
std::optional<PrivacySort> privacySortFromString(std::string_view raw) noexcept;

// Selection keys: the fields a record is identified by.
struct PermissionKey {
    std::string client;
    std::string service;
    auto operator<=>(const PermissionKey&) const = default;
};
using BrowserRecordKey = std::tuple<BrowserPrivacyBrowser, BrowserPrivacyRecordKind, std::string, std::string>;
using BrowserItemKey = std::tuple<BrowserPrivacyBrowser, std::string, std::string>;  // browser, category, path
// category, item number, whether the alias resolved, then its URL (or its name without one)
using RecentEntryKey = std::tuple<RecentItemCategory, std::uint32_t, bool, std::string>;
struct WiFiNetworkKey {
    std::string interface;
    std::string name;
    auto operator<=>(const WiFiNetworkKey&) const = default;
};
PermissionKey keyOf(const AppPermissionItem& item);
BrowserRecordKey keyOf(const BrowserPrivacyRecord& record);
BrowserItemKey keyOf(const BrowserPrivacyItem& item);
RecentEntryKey keyOf(const RecentItemEntry& entry);
WiFiNetworkKey keyOf(const WiFiPrivacyEntry& entry);

// The screen's own state; it starts afresh every time the section is shown.
struct ProtectionScreenState {
    bool pendingFindingRemoval = false;
    std::optional<ProtectionDetail> detail;
    std::string permissionService = "kTCCServiceMicrophone";
    std::set<PermissionKey> selectedPermissions;
    bool pendingPermissionRevocation = false;
    std::set<BrowserRecordKey> selectedBrowserRecords;
    std::set<BrowserItemKey> expandedBrowserCategories;
    std::optional<BrowserPrivacyBrowser> selectedBrowser;
    bool pendingBrowserRemoval = false;
    std::set<RecentEntryKey> selectedRecentItems;
    RecentItemCategory selectedRecentCategory = RecentItemCategory::applications;
    bool pendingRecentRemoval = false;
    std::optional<PrivacyHubSource> selectedPrivacySource;
    std::set<WiFiNetworkKey> selectedWiFiNetworks;
    bool pendingWiFiRemoval = false;
    std::string privacySearch;
    PrivacySort privacySort = PrivacySort::name;
};

// What the screen reads of the model (pointers into its published state, valid until it
// publishes again) and of the machine.
struct ProtectionModelView {
    const ProtectionReport* report = nullptr;
    const ProtectionPrivacyReport* privacy = nullptr;
    const std::vector<ApplicationItem>* applications = nullptr;
    const std::set<std::string>* selectedFindingIDs = nullptr;
    bool isWorking = false;
    std::set<BrowserPrivacyBrowser> runningBrowsers;
    bool forgettingWiFiDeletesPasswords = false;
    // Whether Full Disk Access can be granted here at all (a Linux host has no such setting).
    SettingsPanes::Availability fullDiskAccessPane{true, {}};
    // Whether the privacy settings of the microphone and of the camera open here.
    SettingsPanes::Availability microphonePane{true, {}};
    SettingsPanes::Availability cameraPane{true, {}};
    // The Mac is this computer itself, a Linux host: where its reading finds no permission
    // database, the texts say this system keeps none (rather than that this Mac recorded none).
    bool onLinuxHost = false;
    // The check behind the report went over a partial list of applications.
    bool reportOverPartialApplications = false;
    // The bundles that list lacked because their reading failed, with their errno.
    std::vector<ApplicationInventory::UnreadBundle> reportUnreadApplications;

    // The pane of a service's privacy settings ("kTCCServiceCamera"; any other: the microphone's).
    const SettingsPanes::Availability& privacyPane(const std::string& service) const {
        return service == "kTCCServiceCamera" ? cameraPane : microphonePane;
    }

    // The model's published state; `runningBrowsers` asked afresh.
    static ProtectionModelView of(const AppModel& model);
};

enum class ProtectionTint { text, muted, accent, mint, amber, ice, coral, violet, danger, orange };
RGBColor tintColour(ProtectionTint tint);

// ---- Shell ----

namespace ProtectionShell {
// Below 1100 points of section width the screen is compact (1100 itself is wide).
inline constexpr double compactWidthLimit = 1100;
bool isCompact(double width);

enum class Content { intro, summary, detail };
Content content(const ProtectionModelView& view, const ProtectionScreenState& state);

// The start page's rows (symbol, then title and detail looked up). On a Linux host Gatekeeper
// and XProtect are said up front as not part of the system.
struct IntroRow {
    QString symbol;
    QString title;
    QString detail;
    bool operator==(const IntroRow&) const = default;
};
std::vector<IntroRow> introRows(bool onLinuxHost);

struct DetailHeader {
    QString title;
    QString subtitle;
};
DetailHeader detailHeader(ProtectionDetail detail);

// The back button: empties the five selections and the search; keeps tab, browser, source,
// category and sort.
void back(ProtectionScreenState& state);
// The summary's "Dati di privacy": Firefox, Chrome, Safari, Zen first (the first of that
// browser's sources in report order); else, when the browser reading failed as a whole, the row
// that says why; else the recent items when the report holds groups; else the Wi-Fi networks. A
// chosen browser also opens its first category with records.
void openPrivacyHub(ProtectionScreenState& state, const ProtectionPrivacyReport* privacy);
}  // namespace ProtectionShell

// ---- The five confirmations ----

namespace ProtectionDialogs {
enum class Kind { findings, permissions, browserData, recentItems, wifiNetworks };
// The alert of a confirmation: the confirming button is index 0, "Annulla" index 1.
AlertRequest request(Kind kind, const ProtectionModelView& view, const ProtectionScreenState& state);

// What each confirmation hands to the model: the report's entries whose keys are selected, in
// report order.
std::vector<AppPermissionItem> selectedPermissions(const ProtectionModelView& view, const ProtectionScreenState& state);
std::vector<BrowserPrivacyRecord> selectedBrowserRecords(const ProtectionModelView& view,
                                                         const ProtectionScreenState& state);
std::vector<RecentItemEntry> selectedRecentItems(const ProtectionModelView& view, const ProtectionScreenState& state);
std::vector<WiFiPrivacyEntry> selectedWiFiNetworks(const ProtectionModelView& view, const ProtectionScreenState& state);
}  // namespace ProtectionDialogs

// ---- Title bar, intro, summary, findings, checks ----

namespace ProtectionSummary {
// "{0} app in {1} s" of the last report; none before the first.
std::optional<QString> completionDetail(const ProtectionModelView& view);
// The title bar's state of the last report, from its completeness: "Controllo non completo" when
// background places were left unread or the check went over a partial list of applications,
// else "Controllo completato"; none before the first.
std::optional<QString> completionState(const ProtectionModelView& view);

// A count for a narrow slot: below 10,000 the grouped integer, from 10,000 the locale's short
// compact notation with at most one fraction digit ("10K" in English, "1,2 Mln" in Italian).
QString compactCount(std::int64_t value, const std::string& language);
QString compactCount(std::int64_t value);

struct Hero {
    QString title;
    QString detail;
    QString protectionsText;
    QString protectionsSymbol;
    ProtectionTint protectionsTint = ProtectionTint::mint;
    ProtectionTint accent = ProtectionTint::mint;  // the repeat button
    QString inspectedValue;
    QString signatureValue;
    QString signatureLabel;
    bool repeatEnabled = true;
};
// Decided from the findings, the protections and how much was read together: over places of
// persistence left unread or a partial list of applications the title says the check is not
// complete (amber), and over no application checked it says so; only a whole reading that
// checked some application and found nothing is "Nessun problema urgente" (mint). The
// protections line shows its green tick only over a Gatekeeper and XProtect read as good; where
// they are not part of the system it says so, without a tick.
Hero hero(const ProtectionReport& report, bool isWorking, bool overPartialApplications);

// The checks of the left column: every check but "signatures", in report order.
std::vector<ProtectionCheck> protectionRows(const ProtectionReport& report);
bool protectionsHealthy(const ProtectionReport& report);

struct CheckRow {
    QString title;
    QString detail;
    QString symbol;
    QString status;
    QString statusSymbol;
    ProtectionTint tint = ProtectionTint::mint;
};
CheckRow checkRow(const ProtectionCheck& check);
ProtectionTint levelTint(ProtectionLevel level);

struct AuditLink {
    QString title;
    QString value;
    QString detail;
    QString symbol;
    ProtectionTint accent = ProtectionTint::mint;
    ProtectionDetail opens = ProtectionDetail::applications;
};
// The three links of the right column, in order.
std::vector<AuditLink> auditLinks(const ProtectionModelView& view, const ProtectionReport& report);
std::int64_t privacyTotal(const ProtectionPrivacyReport* privacy);

struct Findings {
    bool empty = true;
    // The empty state: an all-clear only when every place of persistence and the whole list of
    // applications were read and some application was checked; otherwise the places not read are
    // named, with why, the partial list is said, or that no application was checked.
    QString emptyTitle;
    QString emptyDetail;
    QString emptySymbol;
    ProtectionTint emptyTint = ProtectionTint::mint;
    // Over a list of findings: the places and applications not read, with why; empty when every
    // one was read.
    QString unreadNote;
    QString countLine;
    QString footer;
    bool moveEnabled = false;
    int matchedSelection = 0;  // selected ids that name a finding of the report
};
Findings findings(const ProtectionModelView& view, const ProtectionReport& report);
// "Posizioni non lette: …" naming each place of persistence the check could not read and why;
// empty when it read them all.
QString unreadPlacesText(const ProtectionReport& report);
// "Applicazione non letta: … (…)." for each bundle the check's list lacked because its reading
// failed; empty when it lacked none.
QString unreadApplicationsText(const ProtectionModelView& view);
bool isFindingSelected(const ProtectionModelView& view, const SecurityFinding& finding);
}  // namespace ProtectionSummary

// ---- Application integrity ----

namespace IntegrityPage {
QString header(const std::vector<ApplicationIntegrityItem>& items);
QString badge(ApplicationIntegrityKind kind);
ProtectionTint badgeTint(const ApplicationIntegrityItem& item);
// "Team {0}", or nothing without a team.
std::optional<QString> teamLine(const ApplicationIntegrityItem& item);
}  // namespace IntegrityPage

// ---- Camera and microphone ----

namespace PermissionPage {
struct Tab {
    const char* title;  // key
    const char* service;
    const char* symbol;
};
const std::vector<Tab>& tabs();

struct Row {
    AppPermissionItem item;
    QString name;    // shown as it stands
    bool revocable = false;
    bool selected = false;
    QString state;
    ProtectionTint stateTint = ProtectionTint::mint;
};
struct Page {
    bool showsList = false;  // false: the access state
    std::vector<Row> rows;
    // With the list shown: no grant of the tab (the database was read and lists none), and a
    // reading without the database's last changes naming why; empty otherwise.
    QString emptyText;
    std::optional<QString> selectAll;  // "Seleziona tutte" / "Deseleziona"; none without revocable grants
    int selectedCount = 0;
    QString footerTitle;
    bool revokeEnabled = false;
    // "Gestisci in Impostazioni": disabled where the tab's settings pane does not open, with why.
    bool settingsEnabled = true;
    QString settingsReason;
    // The access state's texts: not read yet; no database there (nothing recorded); refused by
    // the system; or not read and why.
    QString accessTitle;
    QString accessDetail;
};
Page page(const AppModel& model, const ProtectionModelView& view, const ProtectionScreenState& state);
// The select-all button: adds or removes the keys of the tab's revocable grants.
void toggleSelectAll(const ProtectionModelView& view, ProtectionScreenState& state);
void chooseTab(ProtectionScreenState& state, const std::string& service);
}  // namespace PermissionPage

// ---- Privacy hub and its rail ----

namespace PrivacyHub {
// The source shown: the chosen one; else the first browser of the report; else, when the browser
// reading failed as a whole, its row; else the recent items when the report holds groups; else
// the Wi-Fi networks.
PrivacyHubSource currentSource(const ProtectionPrivacyReport* privacy, const ProtectionScreenState& state);
const BrowserPrivacySource* sourceFor(const ProtectionPrivacyReport* privacy, BrowserPrivacyBrowser browser);

struct RailRow {
    PrivacyHubSource source;
    const BrowserPrivacySource* browserSource = nullptr;  // browser rows
    QString title;       // a browser's display name, or the looked-up title
    QString detail;      // the state word or the looked-up detail
    QString symbol;      // system rows, and the row of browsers not read
    ProtectionTint accent = ProtectionTint::violet;
    std::optional<QString> count;  // the trailing count
    bool locked = false;           // the trailing lock
    bool selected = false;
};
// Firefox, Chrome, recent items, Wi-Fi, Safari, Zen (browsers only where the report has one);
// when the browser reading failed as a whole, first one "Browser" row (standing as Firefox's
// source) that leads to why. Counts only for what was read.
std::vector<RailRow> rail(const ProtectionModelView& view, const ProtectionScreenState& state);
QString sortLabel(PrivacySort sort);

// The total of a source: the sum of the counts of the categories that were read.
std::int64_t sourceTotal(const BrowserPrivacySource& source);
// Why a list or source was not read, lower case, no full stop, in the current language.
QString gapReason(const PrivacyReadGap& gap);
// "<file>: non letto, perché <why>." (or without a file "Non letto, perché <why>."), then the
// error's own words when it has them.
QString gapText(const PrivacyReadGap& gap);
// The pane shown for a browser row without a source: the browsers not read yet, or not read
// and why.
struct BrowserUnavailable {
    QString title;
    QString detail;
};
BrowserUnavailable browserUnavailable(const ProtectionModelView& view);
QString stateWord(const BrowserPrivacySource& source, bool running);
// The source's status line in the current language: built from its data when some profile was
// not read (its names are no catalogue key), else its line looked up.
QString statusLine(const BrowserPrivacySource& source);
QString browserName(BrowserPrivacyBrowser browser);
QString fallbackSymbol(BrowserPrivacyBrowser browser);
// The fallback tile of a browser without an application: symbol size and corner radius.
double fallbackSymbolSize(double size);
double fallbackCornerRadius(double size);
}  // namespace PrivacyHub

// ---- Browser data ----

namespace BrowserPage {
struct Detail {
    bool running = false;
    bool showsQuickSelections = false;
    int selectedItemCount = 0;  // Σ itemCount of this source's selected records
    bool anySelected = false;   // a selected key names a record of the report
    QString footerTitle;
    QString footerDetail;
    bool removeEnabled = false;
    QString profileMissingDetail;  // "Apri {0} almeno una volta…"
    // One line per profile found and not read, then per file the reading left out or read
    // without its log: which, and why; empty when it read everything.
    QStringList unreadLines;
};
Detail detail(const ProtectionModelView& view, const ProtectionScreenState& state, const BrowserPrivacySource& source);

enum class QuickSelection { recommended, all, none };
void quickSelect(ProtectionScreenState& state, const BrowserPrivacySource& source, QuickSelection selection);

// The records of a category the search lets through, in the chosen order.
std::vector<const BrowserPrivacyRecord*> visibleRecords(const BrowserPrivacyItem& item, const ProtectionScreenState& state);

enum class CheckState { none, partial, all };
struct CategoryRow {
    std::vector<const BrowserPrivacyRecord*> visible;
    int selectedVisible = 0;
    CheckState check = CheckState::none;
    QString checkSymbol;
    bool checkEnabled = false;
    bool expanded = false;
    QString symbol;
    QString description;
    QString count;
    QString emptyText;  // when expanded with nothing visible
    // A category Corvane does not read: why, shown as the row's tooltip (empty otherwise).
    QString toolTip;
};
// A category Corvane does not read shows "—" and "non letti da Corvane", never a count of 0.
CategoryRow categoryRow(const BrowserPrivacyItem& item, const ProtectionScreenState& state);
// The category's check box: deselects the visible records when all are selected, else selects them.
void toggleCategory(ProtectionScreenState& state, const BrowserPrivacyItem& item);
void toggleExpanded(ProtectionScreenState& state, const BrowserPrivacyItem& item);
void toggleRecord(ProtectionScreenState& state, const BrowserPrivacyRecord& record);
// "{0} {1}": the record's count and "elemento" or "elementi".
QString recordCount(const BrowserPrivacyRecord& record);
QString recordCount(const BrowserPrivacyRecord& record, const std::string& language);

// "<file>: non letto, <why>." (or read without its latest changes, and why), in the current
// language.
QString unreadText(const BrowserUnreadFile& file);
// Why a file was left out, lower case, no full stop (the room it needs where room was lacking).
QString unreadReason(const BrowserUnreadFile& file);

QString categorySymbol(const std::string& category);
QString categoryDescription(const std::string& category);  // a key
}  // namespace BrowserPage

// ---- Recent items ----

namespace RecentPage {
struct CategoryFacts {
    const char* title;
    const char* columnSymbol;
    const char* rowSymbol;
    const char* listTitle;
    const char* listSubtitle;
};
const CategoryFacts& facts(RecentItemCategory category);

struct CategoryButton {
    RecentItemCategory category;
    QString title;
    QString count;
    int selected = 0;
    bool current = false;
};
struct Page {
    bool hasGroups = false;
    QString noGroupsText;     // without groups: the lists are not read yet
    QString header;           // "{0} collegamenti recenti"
    QString subtitle;         // where the lists come from, or which were not read and why
    bool subtitleWarns = false;
    QString selectAll;        // "Seleziona tutti" / "Deseleziona"
    bool selectAllEnabled = false;
    std::vector<CategoryButton> categories;
    std::optional<RecentItemCategory> current;
    std::vector<const RecentItemEntry*> visible;
    QString categoryButton;   // "Seleziona categoria" / "Deseleziona categoria"
    bool categoryButtonEnabled = false;
    QString emptyTitle;
    QString emptyDetail;      // why the current list shows nothing: nothing recorded, no match, or not read
    int selectedTotal = 0;
    QString footerTitle;
    bool removeEnabled = false;
};
Page page(const ProtectionModelView& view, const ProtectionScreenState& state);
void toggleSelectAll(const ProtectionModelView& view, ProtectionScreenState& state);
void toggleCategory(const ProtectionModelView& view, ProtectionScreenState& state);
void toggleEntry(ProtectionScreenState& state, const RecentItemEntry& entry);
// Whether the URL reads as a valid URL (else the row shows "non risolto"), and a file URL's path.
bool hasValidURL(const RecentItemEntry& entry);
std::optional<std::string> filePath(const RecentItemEntry& entry);
}  // namespace RecentPage

// ---- Wi-Fi networks ----

namespace WiFiPage {
// noNetworks: read, nothing remembered; notRead: not read yet or not read (why in the texts).
enum class Content { noNetworks, noMatch, list, notRead };
struct Page {
    Content content = Content::noNetworks;
    QString notReadTitle;
    QString notReadDetail;
    std::vector<const WiFiPrivacyEntry*> shown;
    QString selectAll;
    bool selectAllEnabled = false;
    int selectedCount = 0;
    QString footerTitle;
    bool forgetEnabled = false;
};
Page page(const ProtectionModelView& view, const ProtectionScreenState& state);
// "Seleziona tutte" replaces the selection with every network (also those the search hides);
// "Deseleziona" empties it.
void toggleSelectAll(const ProtectionModelView& view, ProtectionScreenState& state);
void toggleNetwork(ProtectionScreenState& state, const WiFiPrivacyEntry& entry);
}  // namespace WiFiPage

}  // namespace corvane::ui
