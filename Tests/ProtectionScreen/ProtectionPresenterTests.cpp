// The integrity screen's presenters as tables: the compact switch, the opening of the privacy hub,
// the confirmations and what they hand over, the hero and the audit links, the findings counted
// against the report, compact counts in two languages, the hub's source and rail, the browser
// data's quick selections, tri-state and order, the recent items' two select buttons with a
// search, and the Wi-Fi select-all over hidden networks.
#include <gtest/gtest.h>

#include <cerrno>

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/ProtectionVerdict.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Corvane/UI/Protection/PrivacyRules.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using Kind = ProtectionDialogs::Kind;

// Builds a browser history record with a fixed kind and category, and a source path made from the
// browser's text form. Callers vary only the browser, title, count, subtitle and key. The key
// falls back to the title, so two records of one browser with the same title get the same key
// unless one is given its own key. That matters because every selection in these tests is a set of
// keys.
BrowserPrivacyRecord record(BrowserPrivacyBrowser browser, std::string title, int itemCount = 1, std::string subtitle = "",
                            std::string key = "") {
    BrowserPrivacyRecord made;
    made.browser = browser;
    made.kind = BrowserPrivacyRecordKind::historyHost;
    made.category = "Cronologia browser";
    made.title = title;
    made.subtitle = std::move(subtitle);
    made.itemCount = itemCount;
    made.sourcePath = "/Users/anna/Library/" + std::string(toString(browser)) + "/History";
    // An empty key means the title is used. Two calls such as record(B::chrome, "a.example")
    // therefore give equal keys, which lets the dialog and quick-selection tests name a record by
    // building it again rather than keeping the first copy.
    made.key = key.empty() ? title : key;
    return made;
}

// Builds one category of a browser's data. Its path is made from the category name and its item
// count is the sum of its records' counts. item(..., {record(..., 40)}) counts 40, and an item
// with no records adds nothing to its count.
BrowserPrivacyItem item(BrowserPrivacyBrowser browser, std::string category, std::vector<BrowserPrivacyRecord> records,
                        bool sensitive = false) {
    BrowserPrivacyItem made;
    made.browser = browser;
    made.category = std::move(category);
    made.path = "/Users/anna/Library/" + made.category;
    made.isSensitive = sensitive;
    // The sum is taken before the records are moved into the item. Moving first would leave the
    // loop reading a moved-from vector, with nothing to add.
    for (const auto& each : records) made.itemCount += each.itemCount;
    made.records = std::move(records);
    return made;
}

// Wraps items in a source for one browser with a fixed status line. The state defaults to ready;
// tests pass accessRequired, profileMissing, partlyRead or notRead to see how the rail and the
// page word each one.
BrowserPrivacySource source(BrowserPrivacyBrowser browser, std::vector<BrowserPrivacyItem> items = {},
                            BrowserPrivacyScanState state = BrowserPrivacyScanState::ready) {
    return BrowserPrivacySource{browser, state, "1 profilo letto senza stime.", std::move(items)};
}

// A recent item in one category with an id and a name. Leaving the URL out gives the entry with no
// location, which the recent page test later finds through its notice rather than through a
// folder.
RecentItemEntry recent(RecentItemCategory category, std::uint32_t id, std::string name,
                       std::optional<std::string> url = std::nullopt) {
    return RecentItemEntry{category, id, std::move(name), std::move(url)};
}

// A permission grant for one client. The defaults give a microphone grant with authorization 2,
// the kind the permission tests expect to list. Passing 0 gives the grant those tests expect to be
// left off the list.
AppPermissionItem grant(std::string client, std::string service = "kTCCServiceMicrophone", int authorization = 2) {
    return AppPermissionItem{std::move(client), std::move(service), authorization, std::nullopt};
}

// A model view over a report and a privacy report the test owns.
struct Fixture {
    ProtectionReport report;
    ProtectionPrivacyReport privacy;
    std::vector<ApplicationItem> applications;
    std::set<std::string> selectedFindings;
    // These two flags decide whether view() hands out the report and the privacy report or null.
    // One fixture can then play a check not yet run, or one stopped before privacy was read,
    // without clearing its data.
    bool hasReport = true;
    bool hasPrivacy = true;
    bool working = false;
    std::set<BrowserPrivacyBrowser> running;
    // The Full Disk Access pane opens by default. Tests replace it with an unavailable pane and
    // its reason to play a system that has no such setting.
    SettingsPanes::Availability fullDiskAccessPane{true, {}};
    bool overPartialApplications = false;
    bool onLinuxHost = false;

    // Each call builds a new view whose pointers aim at this fixture's own members. A view must
    // not outlive its fixture. The tests call view() again after changing a flag so the new value
    // is picked up.
    ProtectionModelView view() const {
        ProtectionModelView made;
        made.report = hasReport ? &report : nullptr;
        made.privacy = hasPrivacy ? &privacy : nullptr;
        made.applications = &applications;
        made.selectedFindingIDs = &selectedFindings;
        made.isWorking = working;
        made.runningBrowsers = running;
        made.fullDiskAccessPane = fullDiskAccessPane;
        made.reportOverPartialApplications = overPartialApplications;
        made.onLinuxHost = onLinuxHost;
        return made;
    }
};

// Turns visible records into their titles in order, so sort and search expectations compare plain
// strings.
std::vector<std::string> titles(const std::vector<const BrowserPrivacyRecord*>& records) {
    std::vector<std::string> out;
    for (const auto* each : records) out.push_back(each->title);
    return out;
}

// The compact switch sits strictly below 1100 points: 1099.5 is compact and 1100 is not. The
// content is the intro whenever the view has no report, even with a detail chosen. With a report,
// a chosen detail wins over the summary, and clearing the detail brings the summary back.
TEST(ProtectionShell, CompactBelowElevenHundredPoints) {
    EXPECT_TRUE(ProtectionShell::isCompact(1099.5));
    EXPECT_FALSE(ProtectionShell::isCompact(1100));
    Fixture fixture;
    ProtectionScreenState state;
    fixture.hasReport = false;
    state.detail = ProtectionDetail::permissions;
    // The detail stays set while the report is absent; the intro must still win, so a detail page
    // is not shown before any check has run.
    EXPECT_EQ(ProtectionShell::content(fixture.view(), state), ProtectionShell::Content::intro);
    fixture.hasReport = true;
    EXPECT_EQ(ProtectionShell::content(fixture.view(), state), ProtectionShell::Content::detail);
    state.detail.reset();
    EXPECT_EQ(ProtectionShell::content(fixture.view(), state), ProtectionShell::Content::summary);
}

// With browsers present, the preferred browser opens whatever its place in the list: firefox is
// chosen over zen although it is listed second. With no browsers, recents open if the report holds
// any group, even an empty one, and Wi-Fi opens otherwise. Wi-Fi also opens when no privacy report
// is passed at all.
TEST(ProtectionShell, OpenPrivacyHubPicksFirefoxChromeSafariZenThenRecentsThenWiFi) {
    using B = BrowserPrivacyBrowser;
    const auto withRecords = item(B::chrome, "Cookie", {record(B::chrome, "a.example")});
    const auto empty = item(B::chrome, "Cronologia browser", {});
    const struct {
        std::vector<BrowserPrivacySource> browsers;
        bool recentGroups;
        bool privacy;
        PrivacyHubSource expected;
    } cases[] = {
        {{source(B::safari), source(B::chrome)}, false, true, PrivacyHubSource::ofBrowser(B::chrome)},
        {{source(B::safari)}, false, true, PrivacyHubSource::ofBrowser(B::safari)},
        {{source(B::zen), source(B::firefox)}, false, true, PrivacyHubSource::ofBrowser(B::firefox)},
        {{}, true, true, PrivacyHubSource::recents()},
        {{}, false, true, PrivacyHubSource::wifi()},
        {{}, false, false, PrivacyHubSource::wifi()},  // a check stopped after its integrity report
    };
    for (const auto& c : cases) {
        Fixture fixture;
        fixture.privacy.browsers = c.browsers;
        if (c.recentGroups) fixture.privacy.recentItems = {RecentItemGroup{RecentItemCategory::documents, {}}};
        ProtectionScreenState state;
        // Passing null plays a check that ended after its integrity report. The hub still opens on
        // the privacy detail with a source chosen, so the page has something to show.
        ProtectionShell::openPrivacyHub(state, c.privacy ? &fixture.privacy : nullptr);
        EXPECT_EQ(state.detail, ProtectionDetail::privacy);
        ASSERT_TRUE(state.selectedPrivacySource);
        EXPECT_EQ(*state.selectedPrivacySource, c.expected);
    }

    // The first category with records opens; without one the open categories stay as they were.
    Fixture fixture;
    // The empty category is listed first. This shows that the choice goes by records and not by
    // position, and that the earlier expansion set is replaced rather than added to.
    fixture.privacy.browsers = {source(B::chrome, {empty, withRecords})};
    ProtectionScreenState state;
    state.expandedBrowserCategories = {keyOf(empty)};
    ProtectionShell::openPrivacyHub(state, &fixture.privacy);
    EXPECT_EQ(state.expandedBrowserCategories, std::set<BrowserItemKey>{keyOf(withRecords)});
    EXPECT_EQ(state.selectedBrowser, B::chrome);
    // Reopening over a source whose only category is empty leaves the previous expansion in place,
    // even though that key names nothing in the current report.
    fixture.privacy.browsers = {source(B::chrome, {empty})};
    ProtectionShell::openPrivacyHub(state, &fixture.privacy);
    EXPECT_EQ(state.expandedBrowserCategories, std::set<BrowserItemKey>{keyOf(withRecords)});
}

// Going back clears what the user picked and typed, so no selection or query carries over into the
// next detail opened. The permissions tab, the sort, the recent category and the hub source are
// kept, so coming back lands in the same place.
TEST(ProtectionShell, BackEmptiesSelectionsAndSearchButKeepsPlaces) {
    ProtectionScreenState state;
    state.detail = ProtectionDetail::privacy;
    state.permissionService = "kTCCServiceCamera";
    state.selectedPermissions = {{"a.b", "kTCCServiceCamera"}};
    state.selectedRecentItems = {keyOf(recent(RecentItemCategory::documents, 1, "a"))};
    state.selectedWiFiNetworks = {{"en0", "Casa"}};
    state.privacySearch = "x";
    state.privacySort = PrivacySort::quantity;
    state.selectedRecentCategory = RecentItemCategory::servers;
    state.selectedPrivacySource = PrivacyHubSource::wifi();
    ProtectionShell::back(state);
    EXPECT_FALSE(state.detail);
    EXPECT_TRUE(state.selectedPermissions.empty());
    EXPECT_TRUE(state.selectedRecentItems.empty());
    EXPECT_TRUE(state.selectedWiFiNetworks.empty());
    EXPECT_TRUE(state.privacySearch.empty());
    EXPECT_EQ(state.permissionService, "kTCCServiceCamera");
    EXPECT_EQ(state.privacySort, PrivacySort::quantity);
    EXPECT_EQ(state.selectedRecentCategory, RecentItemCategory::servers);
    EXPECT_EQ(state.selectedPrivacySource, PrivacyHubSource::wifi());
}

// A selected key counts only where it names a grant in the report. In the last case three keys
// come down to one grant, because gone.one is absent and a.one holds no camera grant, so the title
// is singular. Zero keys still ask, with a plural "0". The opening of the message follows the same
// number.
TEST(ProtectionDialogs, TitlesCountOnlyWhatTheReportStillHolds) {
    Fixture fixture;
    fixture.privacy.permissions = {grant("a.one"), grant("b.two"), grant("c.three")};
    fixture.privacy.wifiNetworks = {{"Casa", "en0"}};
    ProtectionScreenState state;
    const struct {
        std::set<PermissionKey> selected;
        const char* title;
        const char* messageStart;  // one grant or several, as the title says
    } cases[] = {
        {{}, "Revocare 0 accessi?", "macOS azzererà questi consensi"},
        {{{"a.one", "kTCCServiceMicrophone"}}, "Revocare l’accesso selezionato?", "macOS azzererà questo consenso"},
        {{{"a.one", "kTCCServiceMicrophone"}, {"b.two", "kTCCServiceMicrophone"}, {"c.three", "kTCCServiceMicrophone"}},
         "Revocare 3 accessi?", "macOS azzererà questi consensi"},
        // Three keys, of which two name nothing in the report.
        {{{"a.one", "kTCCServiceMicrophone"}, {"gone.one", "kTCCServiceMicrophone"}, {"a.one", "kTCCServiceCamera"}},
         "Revocare l’accesso selezionato?", "macOS azzererà questo consenso"},
    };
    for (const auto& c : cases) {
        state.selectedPermissions = c.selected;
        // Each permissions request must carry exactly two buttons, the revoke action first and the
        // cancel role second, whatever the number selected.
        const AlertRequest request = ProtectionDialogs::request(Kind::permissions, fixture.view(), state);
        EXPECT_EQ(request.title, c.title);
        EXPECT_TRUE(request.message.starts_with(c.messageStart)) << request.message;
        ASSERT_EQ(request.buttons.size(), 2u);
        EXPECT_EQ(request.buttons[0].title, "Revoca");
        EXPECT_EQ(request.buttons[1].role, AlertButton::Role::cancel);
    }
    // Keys are written interface first, then name, while report entries are written name first,
    // then interface. Only Casa on en0 exists in the report, so two selected keys give one
    // network, a singular title and one network handed over.
    state.selectedWiFiNetworks = {{"en0", "Casa"}, {"en1", "Casa"}};
    EXPECT_EQ(ProtectionDialogs::request(Kind::wifiNetworks, fixture.view(), state).title, "Dimenticare la rete selezionata?");
    EXPECT_EQ(ProtectionDialogs::selectedWiFiNetworks(fixture.view(), state).size(), 1u);
}

// The browser-data confirmation adds up the item counts of the selected records it finds in any
// browser, 40 + 17 = 57, and drops the key for a record no browser holds. The two browser names
// appear in an order other than the report's, while the records handed over keep the report's
// order.
TEST(ProtectionDialogs, BrowserDataNamesWhatGoesFromEveryBrowser) {
    using B = BrowserPrivacyBrowser;
    Fixture fixture;
    const auto chrome = record(B::chrome, "a.example", 40);
    const auto firefox = record(B::firefox, "b.example", 17);
    fixture.privacy.browsers = {source(B::chrome, {item(B::chrome, "Cookie", {chrome})}),
                                source(B::firefox, {item(B::firefox, "Cronologia browser", {firefox})})};
    ProtectionScreenState state;
    state.selectedBrowserRecords = {keyOf(chrome), keyOf(firefox), keyOf(record(B::safari, "gone"))};
    const AlertRequest request = ProtectionDialogs::request(Kind::browserData, fixture.view(), state);
    EXPECT_EQ(request.title, "Rimuovere gli elementi selezionati dal browser?");
    EXPECT_TRUE(request.message.starts_with("Verranno rimossi 57 elementi locali di Firefox, Google Chrome. "))
        << request.message;
    EXPECT_EQ(ProtectionDialogs::selectedBrowserRecords(fixture.view(), state),
              (std::vector<BrowserPrivacyRecord>{chrome, firefox}));
}

// The default view leaves forgettingWiFiDeletesPasswords false, so the message says the keychain
// entries stay. Setting the flag on the same view switches the message to say the saved password
// goes too. No network is selected here; only the wording is checked.
TEST(ProtectionDialogs, TheWiFiMessageSaysWhenThePasswordGoesToo) {
    Fixture fixture;
    ProtectionScreenState state;
    auto view = fixture.view();
    EXPECT_NE(ProtectionDialogs::request(Kind::wifiNetworks, view, state).message.find("Portachiavi non vengono eliminate"),
              std::string::npos);
    view.forgettingWiFiDeletesPasswords = true;
    EXPECT_NE(ProtectionDialogs::request(Kind::wifiNetworks, view, state).message.find(
                  "anche la password salvata viene eliminata"),
              std::string::npos);
}

// One network or several: the title and the message speak of the same number, in both
// languages and whichever store keeps the passwords.
TEST(ProtectionDialogs, TheWiFiTitleAndMessageAgreeInNumber) {
    // Two remembered networks on one interface. The cases select one or both and cross that with
    // the password flag and two languages, eight combinations in all.
    Fixture fixture;
    fixture.privacy.wifiNetworks = {{"Casa", "en0"}, {"Ufficio", "en0"}};
    struct Case {
        std::set<WiFiNetworkKey> selected;
        bool deletesPasswords;
        const char* language;
        const char* title;
        const char* messageStart;
    };
    const WiFiNetworkKey casa{"en0", "Casa"};
    const WiFiNetworkKey ufficio{"en0", "Ufficio"};
    const Case cases[] = {
        {{casa}, false, "it", "Dimenticare la rete selezionata?", "macOS rimuoverà questa rete dall’elenco preferito"},
        {{casa, ufficio}, false, "it", "Dimenticare 2 reti?", "macOS rimuoverà queste reti dall’elenco preferito"},
        {{casa}, true, "it", "Dimenticare la rete selezionata?", "Questa rete verrà rimossa dalle connessioni salvate"},
        {{casa, ufficio}, true, "it", "Dimenticare 2 reti?", "Queste reti verranno rimosse dalle connessioni salvate"},
        {{casa}, false, "en", "Forget the selected network?", "macOS will remove this network from the preferred list"},
        {{casa, ufficio}, false, "en", "Forget 2 networks?", "macOS will remove these networks from the preferred list"},
        {{casa}, true, "en", "Forget the selected network?", "This network will be removed from the saved connections"},
        {{casa, ufficio}, true, "en", "Forget 2 networks?", "These networks will be removed from the saved connections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.title + (c.deletesPasswords ? ", passwords go" : ""));
        // The language override is process-wide, so each case sets its own. The test puts Italian
        // back at the end, because the tests that follow expect Italian text.
        L10n::setPreferredLanguagesOverride({c.language});
        ProtectionScreenState state;
        state.selectedWiFiNetworks = c.selected;
        auto view = fixture.view();
        view.forgettingWiFiDeletesPasswords = c.deletesPasswords;
        const AlertRequest request = ProtectionDialogs::request(Kind::wifiNetworks, view, state);
        EXPECT_EQ(request.title, c.title);
        EXPECT_TRUE(request.message.starts_with(c.messageStart)) << request.message;
    }
    // Restores Italian. The last case is English, and without this it would carry over into the
    // tests that follow.
    L10n::setPreferredLanguagesOverride({"it"});
}

// The recent items' confirmation speaks of links ("collegamenti"), the screen's word, and its
// title and message speak of the same number, in both languages; thousands are grouped.
// On a Mac: the Recent Items menu of macOS (a host's recent files list: HostWordingTests).
TEST(ProtectionDialogs, TheRecentItemsTitleAndMessageSayLinksAndAgreeInNumber) {
    using C = RecentItemCategory;
    // The temporary folder serves as a Mac root while the test runs. This is what makes the
    // messages name the Recent Items menu of macOS.
    const corvane::testing::TempDir mac("corvane-recent-dialog");
    const corvane::testing::ScopedMacRoot root(mac.path());
    Fixture fixture;
    std::vector<RecentItemEntry> documents;
    // 1200 entries are needed to reach a count that shows the thousands separator: 1200 selected
    // reads "1.200" in Italian.
    for (std::uint32_t index = 0; index < 1200; ++index) {
        documents.push_back(recent(C::documents, index, "f" + std::to_string(index) + ".pdf"));
    }
    fixture.privacy.recentItems = {{C::documents, documents}};
    struct Case {
        std::size_t selected;
        const char* language;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {1, "it", "Rimuovere il collegamento selezionato?",
         "Corvane rimuove soltanto il collegamento dal menu Elementi recenti di macOS. L’app, il documento o il server "
         "originale non viene eliminato."},
        {3, "it", "Rimuovere 3 collegamenti?",
         "Corvane rimuove soltanto i 3 collegamenti dal menu Elementi recenti di macOS. App, documenti e server originali "
         "non vengono eliminati."},
        {1200, "it", "Rimuovere 1.200 collegamenti?",
         "Corvane rimuove soltanto i 1.200 collegamenti dal menu Elementi recenti di macOS. App, documenti e server "
         "originali non vengono eliminati."},
        {1, "en", "Remove the selected link?",
         "Corvane only removes the link from the Recent Items menu of macOS. The original app, document or server is not "
         "deleted."},
        {3, "en", "Remove 3 links?",
         "Corvane only removes the 3 links from the Recent Items menu of macOS. The original apps, documents and servers "
         "are not deleted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.title);
        L10n::setPreferredLanguagesOverride({c.language});
        ProtectionScreenState state;
        // The first n entries are selected by their keys, so every selected key names an entry in
        // the report and the counts match the case.
        for (std::size_t index = 0; index < c.selected; ++index) state.selectedRecentItems.insert(keyOf(documents[index]));
        const AlertRequest request = ProtectionDialogs::request(Kind::recentItems, fixture.view(), state);
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.message, c.message);
        // In both languages the message speaks of links and must not mention an alias anywhere.
        EXPECT_EQ(request.message.find("alias"), std::string::npos);
    }
    L10n::setPreferredLanguagesOverride({"it"});
}

// The hero title counts findings in singular and plural and groups thousands: 1234 findings read
// "1.234". The accent turns amber with any finding and is mint with none.
TEST(ProtectionSummary, HeroTitlesProtectionsAndCounters) {
    ProtectionReport report;
    report.checks = {{"gatekeeper", "Gatekeeper", "", ProtectionLevel::good, "checkmark.shield.fill"},
                     {"signatures", "Integrità delle applicazioni", "", ProtectionLevel::warning, "signature"}};
    report.inspectedApplications = 37;
    const struct {
        std::size_t findings;
        const char* title;
    } titles[] = {{0, "Nessun problema urgente"}, {1, "1 elemento richiede attenzione"},
                  {2, "2 elementi richiedono attenzione"}, {1234, "1.234 elementi richiedono attenzione"}};
    for (const auto& c : titles) {
        // Each pass replaces the findings with that many copies of one warning; only their number
        // matters to the hero here.
        report.findings.assign(c.findings, SecurityFinding{"/x", "t", "d", ProtectionLevel::warning});
        const auto hero = ProtectionSummary::hero(report, false, false);
        EXPECT_EQ(hero.title.toStdString(), c.title);
        EXPECT_EQ(hero.accent, c.findings > 0 ? ProtectionTint::amber : ProtectionTint::mint);
    }
    // Only the signatures check is not good: the protections count as active.
    auto hero = ProtectionSummary::hero(report, true, false);
    EXPECT_EQ(hero.protectionsText.toStdString(), "Le protezioni del sistema risultano attive");  // on this host
    EXPECT_FALSE(hero.repeatEnabled);
    EXPECT_EQ(hero.inspectedValue.toStdString(), "37");
    // The label is plural while there are no integrity items, and it turns singular once
    // applicationIntegrityItems holds exactly one.
    EXPECT_EQ(hero.signatureLabel.toStdString(), "firme da esaminare");
    report.applicationIntegrityItems.resize(1);
    EXPECT_EQ(ProtectionSummary::hero(report, false, false).signatureLabel.toStdString(), "firma da esaminare");
    // Making Gatekeeper critical switches the protections line to "one protection to check" and
    // its tint to amber. Of the two checks in the report, protectionRows must return one row.
    report.checks[0].level = ProtectionLevel::critical;
    hero = ProtectionSummary::hero(report, false, false);
    EXPECT_EQ(hero.protectionsText.toStdString(), "Una protezione del sistema va controllata");
    EXPECT_EQ(hero.protectionsTint, ProtectionTint::amber);
    EXPECT_EQ(ProtectionSummary::protectionRows(report).size(), 1u);
}

// The hero's protections line tells an incomplete reading from a protection to check: places
// left unread say the check is incomplete; Gatekeeper or XProtect not good still says a
// protection needs checking, unread places or not.
TEST(ProtectionSummary, AnIncompleteCheckIsNotAProtectionToCheck) {
    // Holds Mac wording for the whole test, so the protections text names macOS whatever host runs
    // the test.
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    const struct Case {
        const char* what;
        ProtectionLevel gatekeeper;
        bool unread;
        ProtectionLevel persistence;
        const char* text;
        ProtectionTint tint;
    } cases[] = {
        {"all read, all good", ProtectionLevel::good, false, ProtectionLevel::good, "Le protezioni di macOS risultano attive",
         ProtectionTint::mint},
        {"places unread", ProtectionLevel::good, true, ProtectionLevel::warning,
         "Controllo non completo: alcuni elementi in background non sono stati letti", ProtectionTint::amber},
        {"Gatekeeper off and places unread", ProtectionLevel::critical, true, ProtectionLevel::warning,
         "Una protezione di macOS va controllata", ProtectionTint::amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProtectionReport report;
        report.checks = {{"gatekeeper", "Gatekeeper", "", c.gatekeeper, "checkmark.shield.fill"},
                         {"xprotect", "XProtect", "", ProtectionLevel::good, "shield.lefthalf.filled"},
                         {"persistence", "Elementi in background", "", c.persistence, "switch.2"}};
        // An unread LaunchDaemons folder with EACCES marks the background reading as incomplete.
        // In the second case that alone gives the incomplete wording. In the third case a critical
        // Gatekeeper takes precedence and the line asks for a protection to be checked.
        if (c.unread) report.unreadPersistencePlaces = {{"/Library/LaunchDaemons", EACCES}};
        const auto hero = ProtectionSummary::hero(report, false, false);
        EXPECT_EQ(hero.protectionsText.toStdString(), c.text);
        EXPECT_EQ(hero.protectionsTint, c.tint);
    }
}

// The title bar's state says the check was complete only when it read every background place
// over the whole list of applications; before any report it shows nothing.
TEST(ProtectionSummary, TheTitleBarStateFollowsTheReportsCompleteness) {
    // The cases cross the report's presence with unread places and a partial list of applications.
    // No report gives no state at all, and either gap alone is enough for "Controllo non
    // completo".
    const struct Case {
        const char* what;
        bool hasReport;
        bool unread;
        bool partialApplications;
        std::optional<std::string> state;
    } cases[] = {
        {"no report", false, false, false, std::nullopt},
        {"all read", true, false, false, "Controllo completato"},
        {"places unread", true, true, false, "Controllo non completo"},
        {"partial applications", true, false, true, "Controllo non completo"},
        {"both", true, true, true, "Controllo non completo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        fixture.hasReport = c.hasReport;
        if (c.unread) fixture.report.unreadPersistencePlaces = {{"/Library/LaunchAgents", EACCES}};
        fixture.overPartialApplications = c.partialApplications;
        const auto state = ProtectionSummary::completionState(fixture.view());
        // The state is compared as an optional string, so that no state and a state with some text
        // are told apart.
        EXPECT_EQ(state ? std::optional<std::string>(state->toStdString()) : std::nullopt, c.state);
        // The state and its detail must come and go together: when there is a state line there is
        // a detail for it, and when there is none there is neither.
        EXPECT_EQ(state.has_value(), ProtectionSummary::completionDetail(fixture.view()).has_value());
    }
}

// Integrità's hero and Stato del Mac give one verdict: a red Gatekeeper is no "Nessun problema
// urgente" there while Stato del Mac says the Mac needs attention, whatever the findings.
TEST(ProtectionSummary, TheHeroGivesTheVerdictStatoDelMacGives) {
    // The same inputs feed the hero and the device status presenter, so a disagreement between the
    // two screens fails here. A critical Gatekeeper with nothing found gives "Il Mac richiede
    // attenzione" with the danger accent. With findings the count takes the title but the danger
    // accent stays.
    const testing::ScopedMacWording macWording;  // a Mac's protections, worded as on a Mac
    const struct {
        const char* what;
        bool gatekeeper;
        bool definitions;
        std::size_t findings;
        const char* title;
        ProtectionTint accent;
    } cases[] = {
        {"all well", true, true, 0, "Nessun problema urgente", ProtectionTint::mint},
        {"Gatekeeper off", false, true, 0, "Il Mac richiede attenzione", ProtectionTint::danger},
        {"no definitions", true, false, 0, "C’è qualcosa da controllare", ProtectionTint::amber},
        {"a finding", true, true, 1, "1 elemento richiede attenzione", ProtectionTint::amber},
        {"a finding and Gatekeeper off", false, true, 2, "2 elementi richiedono attenzione", ProtectionTint::danger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProtectionReport report;
        report.checks = {{"gatekeeper", "Gatekeeper", "", c.gatekeeper ? ProtectionLevel::good : ProtectionLevel::critical,
                          "checkmark.shield.fill"},
                         {"xprotect", "XProtect", "", c.definitions ? ProtectionLevel::good : ProtectionLevel::warning,
                          "shield.lefthalf.filled"}};
        report.findings.assign(c.findings, SecurityFinding{"/x", "t", "d", ProtectionLevel::warning});
        // The DeviceIntegrityCheck below is built with 12 inspected applications, so the report
        // carries the same number and the two readings stay comparable.
        report.inspectedApplications = 12;  // the applications the dashboard's check below counts
        const auto hero = ProtectionSummary::hero(report, false, false);
        EXPECT_EQ(hero.title.toStdString(), c.title);
        EXPECT_EQ(hero.accent, c.accent);

        DeviceProtectionStatus status;
        status.gatekeeperEnabled = c.gatekeeper;
        if (c.definitions) status.xProtectVersion = "5290";
        // Carries the inspected count, the case's findings and a third value set to true, all
        // built from the same case values as the report.
        const DeviceIntegrityCheck check{12, c.findings, true};
        const DeviceHealthLevel dashboard = DeviceStatusPresenter::protectionVerdict(status, check);
        // The verdict from the device status and the verdict computed from the report must be the
        // same level.
        EXPECT_EQ(dashboard, ProtectionVerdict::level(report));
        // Comparing two booleans checks both directions: "Nessun problema urgente" appears exactly
        // when the status presenter calls the device protected and there are no findings.
        EXPECT_EQ(DeviceStatusPresenter::protection(status, check, "it").isProtected && c.findings == 0,
                  hero.title.toStdString() == "Nessun problema urgente");
        // With no findings and a level other than good, the hero's title must be word for word the
        // dashboard's headline for that level.
        if (c.findings == 0 && dashboard != DeviceHealthLevel::good) {
            EXPECT_EQ(hero.title.toStdString(), DeviceStatusPresenter::headline(dashboard, "it"));
        }
    }
}

// The audit links are read by index: 0 for signatures, 1 for camera and microphone, 2 for privacy
// data. Without a privacy report the second link shows a dash and says the analysis is not yet
// available. The third link counts zero items.
TEST(ProtectionSummary, CameraAndMicrophoneLinkByPrivacyReport) {
    ProtectionReport report;
    Fixture fixture;
    fixture.hasPrivacy = false;
    auto links = ProtectionSummary::auditLinks(fixture.view(), report);
    EXPECT_EQ(links[1].value.toStdString(), "—");
    EXPECT_EQ(links[1].detail.toStdString(), "Analisi non ancora disponibile.");
    EXPECT_EQ(links[2].value.toStdString(), "0 elementi");
    fixture.hasPrivacy = true;
    fixture.privacy.permissionDatabaseReadable = true;
    // Three grants, one of them with authorization 0, must give the second link the value "1".
    fixture.privacy.permissions = {grant("a.one"), grant("a.one", "kTCCServiceCamera"), grant("b.two", "kTCCServiceCamera", 0)};
    links = ProtectionSummary::auditLinks(fixture.view(), report);
    EXPECT_EQ(links[1].value.toStdString(), "1");
    // Refused by the system: access is asked for, because the reading said so.
    fixture.privacy.permissionDatabaseReadable = false;
    // The database is unread because the system denied it, and the Full Disk Access pane is
    // available. The link then asks for that access instead of showing a count.
    fixture.privacy.permissionDatabaseUnread = BrowserUnreadFile{"/x/TCC.db", BrowserReadProblem::denied, false, 0, 0};
    links = ProtectionSummary::auditLinks(fixture.view(), report);
    EXPECT_EQ(links[1].value.toStdString(), "Accesso richiesto");
    EXPECT_EQ(links[1].detail.toStdString(), "Concedi Accesso completo al disco per leggere i permessi reali.");
    // A system without that setting (a Linux host) asks for nothing it cannot grant: it says why
    // the database was not read.
    fixture.fullDiskAccessPane = {false, SettingsPanes::fullDiskAccessReason};
    links = ProtectionSummary::auditLinks(fixture.view(), report);
    EXPECT_EQ(links[1].value.toStdString(), "Non letto");
    EXPECT_EQ(links[1].detail.toStdString(), "TCC.db: non letto, perché il sistema non ne consente la lettura.");
    fixture.fullDiskAccessPane = {true, {}};
    // Two integrity items make the first link read "2 da esaminare" in amber.
    report.applicationIntegrityItems.resize(2);
    links = ProtectionSummary::auditLinks(fixture.view(), report);
    EXPECT_EQ(links[0].value.toStdString(), "2 da esaminare");
    EXPECT_EQ(links[0].accent, ProtectionTint::amber);
}

// The signatures' row gives an all-clear only when applications were checked: with none checked
// (a host without applications) it says so instead.
TEST(ProtectionSummary, TheSignaturesRowGivesNoAllClearWhenNothingWasChecked) {
    // Only the fixture's defaults are used for the view. Each case builds its own report, so the
    // row depends on inspectedApplications and the integrity items alone. With nothing inspected
    // the row reads "Nessuna app" in the muted tint instead of an all-clear. Twelve inspected with
    // none flagged give mint, and two flagged give amber.
    Fixture fixture;
    const struct {
        int inspected;
        std::size_t items;
        const char* value;
        const char* detail;
        ProtectionTint tint;
    } cases[] = {
        {0, 0, "Nessuna app", "Nessuna applicazione è stata controllata.", ProtectionTint::muted},
        {12, 0, "Tutto regolare", "Le app hanno superato la verifica della firma.", ProtectionTint::mint},
        {12, 2, "2 da esaminare", "Controlla il motivo e i dettagli prima di intervenire.", ProtectionTint::amber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ProtectionReport report;
        report.inspectedApplications = c.inspected;
        report.applicationIntegrityItems.resize(c.items);
        const auto links = ProtectionSummary::auditLinks(fixture.view(), report);
        EXPECT_EQ(links[0].value.toStdString(), c.value);
        EXPECT_EQ(links[0].detail.toStdString(), c.detail);
        EXPECT_EQ(links[0].accent, c.tint);
    }
}

// Italian keeps whole numbers with a dot separator at both 9.999 and 10.000 and switches to
// millions by 1,250,000. English keeps 9,999 but writes 10,000 as 10K and 12,345 as 12.3K, so the
// two languages abbreviate from different sizes.
TEST(ProtectionSummary, CompactCountsInItalianAndEnglish) {
    EXPECT_EQ(ProtectionSummary::compactCount(9'999, "it").toStdString(), "9.999");
    EXPECT_EQ(ProtectionSummary::compactCount(10'000, "it").toStdString(), "10.000");
    // 1,250,000 must read "1,2" with a comma decimal, and the unit is joined to it by a no-break
    // space, U+00A0.
    EXPECT_EQ(ProtectionSummary::compactCount(1'250'000, "it").toStdString(), "1,2\u00a0Mln");
    EXPECT_EQ(ProtectionSummary::compactCount(9'999, "en").toStdString(), "9,999");
    EXPECT_EQ(ProtectionSummary::compactCount(10'000, "en").toStdString(), "10K");
    EXPECT_EQ(ProtectionSummary::compactCount(12'345, "en").toStdString(), "12.3K");
}

// The count line counts every finding in the report, while the selection counts only selected
// paths that the report holds. "/a" matches and the two gone paths do not, so one item is selected
// and moving is enabled.
TEST(ProtectionSummary, FindingsCountOnlySelectedPathsOfTheReport) {
    Fixture fixture;
    fixture.report.findings = {{"/a", "A", "d", ProtectionLevel::critical}, {"/b", "B", "d", ProtectionLevel::warning}};
    fixture.selectedFindings = {"/a", "/gone", "/also-gone"};
    auto findings = ProtectionSummary::findings(fixture.view(), fixture.report);
    EXPECT_EQ(findings.countLine.toStdString(), "2 elementi da verificare");
    EXPECT_EQ(findings.matchedSelection, 1);
    EXPECT_EQ(findings.footer.toStdString(), "1 elemento selezionato");
    EXPECT_TRUE(findings.moveEnabled);
    // A selection made only of gone paths counts as none: the footer falls back to its advice and
    // moving is disabled.
    fixture.selectedFindings = {"/gone"};
    findings = ProtectionSummary::findings(fixture.view(), fixture.report);
    EXPECT_EQ(findings.footer.toStdString(), "Seleziona un elemento solo dopo averne controllato il motivo.");
    EXPECT_FALSE(findings.moveEnabled);
    fixture.selectedFindings = {"/a", "/b"};
    // While work is running, both findings are selected and counted, yet moving stays disabled.
    fixture.working = true;
    findings = ProtectionSummary::findings(fixture.view(), fixture.report);
    EXPECT_EQ(findings.footer.toStdString(), "2 elementi selezionati");
    EXPECT_FALSE(findings.moveEnabled);
    // Shrinking the report to one finding makes the count line singular; the selection is left as
    // it was.
    fixture.report.findings.resize(1);
    EXPECT_EQ(ProtectionSummary::findings(fixture.view(), fixture.report).countLine.toStdString(), "1 elemento da verificare");
}

TEST(ProtectionSummary, CheckRowsByLevel) {
    // A check that found nothing in what it read but left places unread is "not complete", never
    // "to check" as if something had been found.
    const struct {
        ProtectionLevel level;
        bool incomplete;
        const char* status;
        const char* symbol;
        ProtectionTint tint;
    } cases[] = {{ProtectionLevel::good, false, "Attivo", "checkmark.circle.fill", ProtectionTint::mint},
                 {ProtectionLevel::warning, false, "Da controllare", "exclamationmark.triangle.fill", ProtectionTint::orange},
                 {ProtectionLevel::warning, true, "Non completo", "exclamationmark.triangle.fill", ProtectionTint::amber},
                 {ProtectionLevel::critical, false, "Problema", "exclamationmark.triangle.fill", ProtectionTint::danger}};
    for (const auto& c : cases) {
        // The sixth field marks a check as incomplete. An incomplete warning reads "Non completo"
        // in amber rather than "Da controllare" in orange, with the same triangle symbol.
        const auto row = ProtectionSummary::checkRow({"x", "XProtect", "d", c.level, "shield.lefthalf.filled", c.incomplete});
        EXPECT_EQ(row.status.toStdString(), c.status);
        EXPECT_EQ(row.statusSymbol.toStdString(), c.symbol);
        EXPECT_EQ(row.tint, c.tint);
    }
}

// Of seven grants, the microphone tab leaves off the one with authorization 0 and the camera
// grant, so five rows remain in report order. Only plain identifiers are revocable. A path, an
// identifier with a space and one starting with a dash are listed but not revocable.
TEST(PermissionPage, SelectsOnlyRevocableGrantsOfTheTab) {
    Fixture fixture;
    fixture.privacy.permissionDatabaseReadable = true;
    fixture.privacy.permissions = {grant("us.zoom.xos"), grant("/opt/bin/ffmpeg"), grant("com.bad client"),
                                   grant("-dash.start"), grant("com.teams"), grant("com.denied", "kTCCServiceMicrophone", 0),
                                   grant("com.camera", "kTCCServiceCamera")};
    testing::ModelHarness harness;
    AppModel& model = harness.make();
    ProtectionScreenState state;
    auto page = PermissionPage::page(model, fixture.view(), state);
    ASSERT_EQ(page.rows.size(), 5u);  // the denied grant and the camera grant are not listed
    std::vector<bool> revocable;
    for (const auto& row : page.rows) revocable.push_back(row.revocable);
    EXPECT_EQ(revocable, (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(page.rows[1].state.toStdString(), "Apri Impostazioni");
    // A path client is shown by its last component, and its state offers to open Settings instead
    // of a revoke.
    EXPECT_EQ(page.rows[1].name.toStdString(), "ffmpeg");
    EXPECT_EQ(page.selectAll->toStdString(), "Seleziona tutte");
    EXPECT_EQ(page.footerTitle.toStdString(), "Nessun accesso selezionato");
    EXPECT_FALSE(page.revokeEnabled);

    // Select all takes only the revocable rows, two of five, and the button turns to
    // "Deseleziona". A second toggle empties the selection.
    PermissionPage::toggleSelectAll(fixture.view(), state);
    EXPECT_EQ(state.selectedPermissions.size(), 2u);
    page = PermissionPage::page(model, fixture.view(), state);
    EXPECT_EQ(page.selectAll->toStdString(), "Deseleziona");
    EXPECT_EQ(page.footerTitle.toStdString(), "2 accessi selezionati");
    EXPECT_TRUE(page.revokeEnabled);
    PermissionPage::toggleSelectAll(fixture.view(), state);
    EXPECT_TRUE(state.selectedPermissions.empty());

    state.selectedPermissions = {{"us.zoom.xos", "kTCCServiceMicrophone"}};
    // Changing tab clears the selection, so a microphone grant does not stay selected under the
    // camera tab.
    PermissionPage::chooseTab(state, "kTCCServiceCamera");
    EXPECT_TRUE(state.selectedPermissions.empty());
    // With the database unreadable the page shows no list at all, rather than an empty one.
    fixture.privacy.permissionDatabaseReadable = false;
    EXPECT_FALSE(PermissionPage::page(model, fixture.view(), state).showsList);
}

// Where the tab's settings pane does not open, "Gestisci in Impostazioni" is disabled with the
// pane's own reason (tab by tab); the access state and the summary's row say why the list is
// empty from what the reading reported: no permission database there (this Linux host keeps
// none; a Mac's folder recorded nothing), one the system refused (asking for Full Disk Access
// only where it exists), one not read for another reason, or a reading that said nothing, which
// is never taken for a refusal.
TEST(PermissionPage, TheSettingsButtonAndTheAccessStateSayWhyWhereNothingOpens) {
    // One availability that opens and two that do not, each carrying its own reason. The settings
    // button must show that reason unchanged.
    const SettingsPanes::Availability opens{true, {}};
    const SettingsPanes::Availability noPanel{false, SettingsPanes::noPanelReason};
    const SettingsPanes::Availability noFullDiskAccess{false, SettingsPanes::fullDiskAccessReason};
    const std::string database = "/Users/anna/Library/Application Support/com.apple.TCC/TCC.db";
    struct Case {
        const char* name;
        bool onLinuxHost;
        bool absent;
        std::optional<BrowserReadProblem> unread;
        SettingsPanes::Availability microphone;
        SettingsPanes::Availability camera;
        SettingsPanes::Availability fullDiskAccess;
        const char* service;
        bool settingsEnabled;
        std::string settingsReason;
        const char* accessTitle;
        std::string accessDetail;
        const char* linkValue;
        std::string linkDetail;
    };
    const std::string ownReason = "Questo sistema non ha un database dei permessi.";
    const std::string hostDetail = "Microfono e videocamera non hanno qui permessi per applicazione da elencare o revocare.";
    const std::string deniedText = "TCC.db: non letto, perché il sistema non ne consente la lettura.";
    const std::string loopText = "TCC.db: non letto, perché non è un file ordinario del suo proprietario.";
    const std::string saidNothing = "Il database dei permessi non è stato letto.";
    // Each case sets the host kind, whether the database is absent, the read problem if any, and
    // the three panes. It lists the expected settings button, access state and summary link. On a
    // host the wording says the system has no database. In a Mac's folder it says nothing is
    // recorded. A denied reading asks for Full Disk Access only where that pane opens.
    const Case cases[] = {
        {"a host without a panel", true, true, std::nullopt, noPanel, noPanel, noFullDiskAccess, "kTCCServiceMicrophone",
         false, SettingsPanes::noPanelReason, "Questo sistema non ha un database dei permessi", hostDetail,
         "Non disponibile", ownReason},
        {"a host with a camera panel only, camera tab", true, true, std::nullopt, noPanel, opens, noFullDiskAccess,
         "kTCCServiceCamera", true, "", "Questo sistema non ha un database dei permessi", hostDetail, "Non disponibile",
         ownReason},
        {"a host with a camera panel only, microphone tab", true, true, std::nullopt, noPanel, opens, noFullDiskAccess,
         "kTCCServiceMicrophone", false, SettingsPanes::noPanelReason, "Questo sistema non ha un database dei permessi",
         hostDetail, "Non disponibile", ownReason},
        {"a Mac's folder on Linux without a permission database", false, true, std::nullopt, noPanel, noPanel,
         noFullDiskAccess, "kTCCServiceCamera", false, SettingsPanes::noPanelReason, "Nessun permesso registrato",
         "Su questo Mac non c’è un database dei permessi: non ci sono permessi di microfono o videocamera da elencare o "
         "revocare.",
         "Nessuno registrato", "Su questo Mac non c’è un database dei permessi: nessun permesso è registrato."},
        {"a Mac without a permission database", false, true, std::nullopt, opens, opens, opens, "kTCCServiceMicrophone",
         true, "", "Nessun permesso registrato",
         "Su questo Mac non c’è un database dei permessi: non ci sono permessi di microfono o videocamera da elencare o "
         "revocare.",
         "Nessuno registrato", "Su questo Mac non c’è un database dei permessi: nessun permesso è registrato."},
        {"a Mac's folder on Linux whose database the system refuses", false, false, BrowserReadProblem::denied, noPanel,
         noPanel, noFullDiskAccess, "kTCCServiceCamera", false, SettingsPanes::noPanelReason,
         "Corvane non può leggere il database dei permessi", deniedText + " " + SettingsPanes::fullDiskAccessReason,
         "Non letto", deniedText},
        {"a Mac whose database the system refuses", false, false, BrowserReadProblem::denied, opens, opens, opens,
         "kTCCServiceMicrophone", true, "", "Corvane non può leggere il database dei permessi",
         "Concedi Accesso completo al disco, poi ripeti il controllo. Il conteggio non viene stimato.", "Accesso richiesto",
         "Concedi Accesso completo al disco per leggere i permessi reali."},
        {"a Mac whose database is a link loop", false, false, BrowserReadProblem::refused, opens, opens, opens,
         "kTCCServiceMicrophone", true, "", "Corvane non ha letto il database dei permessi", loopText, "Non letto",
         loopText},
        {"a Mac whose reading said nothing", false, false, std::nullopt, opens, opens, opens, "kTCCServiceMicrophone", true,
         "", "Corvane non ha letto il database dei permessi", saidNothing, "Non letto", saidNothing},
    };
    testing::ModelHarness harness;
    AppModel& model = harness.make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        // Every case starts from an unreadable database, so the page must explain why rather than
        // list.
        fixture.privacy.permissionDatabaseReadable = false;
        fixture.privacy.permissionDatabaseAbsent = c.absent;
        if (c.unread) fixture.privacy.permissionDatabaseUnread = BrowserUnreadFile{database, *c.unread, false, 0, 0};
        fixture.fullDiskAccessPane = c.fullDiskAccess;
        ProtectionModelView view = fixture.view();
        // The host flag and the two tab panes are set on the built view; the fixture carries no
        // microphone or camera pane of its own.
        view.onLinuxHost = c.onLinuxHost;
        view.microphonePane = c.microphone;
        view.cameraPane = c.camera;
        ProtectionScreenState state;
        PermissionPage::chooseTab(state, c.service);
        const auto page = PermissionPage::page(model, view, state);
        EXPECT_FALSE(page.showsList);
        EXPECT_EQ(page.settingsEnabled, c.settingsEnabled);
        EXPECT_EQ(page.settingsReason.toStdString(), c.settingsReason);
        EXPECT_EQ(page.accessTitle.toStdString(), c.accessTitle);
        EXPECT_EQ(page.accessDetail.toStdString(), c.accessDetail);
        // The link is computed over an empty integrity report, so only the privacy side shapes it.
        const auto links = ProtectionSummary::auditLinks(view, ProtectionReport{});
        EXPECT_EQ(links[1].value.toStdString(), c.linkValue);
        EXPECT_EQ(links[1].detail.toStdString(), c.linkDetail);
    }
}

// A database read without its log lists what it read and says, under the list and in the
// summary's row, which file was read without its last changes and why.
TEST(PermissionPage, ADatabaseReadWithoutItsLogSaysSoBesideTheList) {
    L10n::setPreferredLanguagesOverride({"it"});
    testing::ModelHarness harness;
    AppModel& model = harness.make();
    Fixture fixture;
    fixture.privacy.permissionDatabaseReadable = true;
    fixture.privacy.permissions = {grant("us.zoom.xos")};
    // The text names the file and says it was read without its last changes. On the microphone
    // tab, which has a grant, it stands alone under the list. On the camera tab, which has none,
    // it follows the sentence saying the database was read and gives no camera access.
    const std::string withoutLog = "TCC.db: letto senza le ultime modifiche, perché supera quanto una lettura può copiare.";
    const struct {
        const char* service;
        bool partly;
        std::string empty;
        std::string linkDetail;
    } cases[] = {
        {"kTCCServiceMicrophone", true, withoutLog, withoutLog},
        {"kTCCServiceCamera", true,
         "Il database dei permessi è stato letto: nessuna app ha accesso alla videocamera. " + withoutLog, withoutLog},
        {"kTCCServiceMicrophone", false, "", "Apri l’elenco delle app che possono usare sensori audio e video."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + (c.partly ? " read in part" : " read whole"));
        // The shared fixture is cleared first, so the whole-read case does not inherit the
        // previous case's unread file.
        fixture.privacy.permissionDatabaseUnread = std::nullopt;
        if (c.partly) {
            fixture.privacy.permissionDatabaseUnread =
                BrowserUnreadFile{"/Users/anna/Library/Application Support/com.apple.TCC/TCC.db", BrowserReadProblem::limit,
                                  true, 0, 0};
        }
        ProtectionScreenState state;
        PermissionPage::chooseTab(state, c.service);
        const auto page = PermissionPage::page(model, fixture.view(), state);
        EXPECT_TRUE(page.showsList);
        EXPECT_EQ(page.emptyText.toStdString(), c.empty);
        const auto links = ProtectionSummary::auditLinks(fixture.view(), ProtectionReport{});
        // The link keeps the count "1" in every case: a database read without its log still lists
        // what it read.
        EXPECT_EQ(links[1].value.toStdString(), "1");
        EXPECT_EQ(links[1].detail.toStdString(), c.linkDetail);
    }
}

// On a Linux host the Mac-only parts are said up front as not part of the system: the start
// page's first row names Gatekeeper and XProtect as such, and the Recent Items row does not
// read as the Apple menu, whatever its reading left; in a Mac root both read as before.
TEST(ProtectionShell, MacOnlyPartsAreSaidNotPartOfAHost) {
    struct Case {
        const char* language;
        bool onLinuxHost;
        const char* protectionsTitle;
        const char* protectionsDetail;
        const char* recentsDetail;
    };
    const Case cases[] = {
        {"it", true, "Processi in background", "Gatekeeper e XProtect non fanno parte di questo sistema",
         "non fa parte di questo sistema"},
        {"en", true, "Background processes", "Gatekeeper and XProtect are not part of this system",
         "not part of this system"},
        {"it", false, "Protezioni di macOS", "Gatekeeper, XProtect e processi in background", "Menu Apple"},
        {"en", false, "macOS protections", "Gatekeeper, XProtect and background processes", "Apple menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.onLinuxHost ? " host" : " Mac root"));
        // The language is scoped to one case, so the next case starts from its own language.
        const corvane::testing::ScopedLanguage language(c.language);
        // A Mac root's texts speak of macOS, wherever the test itself runs.
        std::optional<corvane::testing::ScopedMacWording> macWording;
        // Mac wording is held only for the Mac-root cases. The optional ends it with the
        // iteration, so the host cases that follow never see it.
        if (!c.onLinuxHost) macWording.emplace();
        const std::vector<ProtectionShell::IntroRow> rows = ProtectionShell::introRows(c.onLinuxHost);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().title.toStdString(), c.protectionsTitle);
        EXPECT_EQ(rows.front().detail.toStdString(), c.protectionsDetail);

        Fixture fixture;
        fixture.onLinuxHost = c.onLinuxHost;
        // An empty documents group is enough for a recents row in the rail, which the loop below
        // must find.
        fixture.privacy.recentItems = {{RecentItemCategory::documents, {}}};
        ProtectionScreenState state;
        bool seen = false;
        for (const auto& row : PrivacyHub::rail(fixture.view(), state)) {
            if (row.source != PrivacyHubSource::recents()) continue;
            seen = true;
            EXPECT_EQ(row.detail.toStdString(), c.recentsDetail);
        }
        EXPECT_TRUE(seen);
    }
}

// Without a privacy report the current source falls back to Wi-Fi. With one, it is the report's
// first browser. The rail instead puts the running browser first, then recents and Wi-Fi, and the
// ready browser last.
TEST(PrivacyHub, CurrentSourceRailOrderAndStateWords) {
    using B = BrowserPrivacyBrowser;
    Fixture fixture;
    ProtectionScreenState state;
    fixture.hasPrivacy = false;
    EXPECT_EQ(PrivacyHub::currentSource(nullptr, state), PrivacyHubSource::wifi());
    fixture.hasPrivacy = true;
    fixture.privacy.recentItems = {{RecentItemCategory::applications, {}}, {RecentItemCategory::documents, {}},
                                   {RecentItemCategory::servers, {}}};
    fixture.privacy.browsers = {source(B::safari, {item(B::safari, "Cronologia browser", {record(B::safari, "a", 3)})}),
                                source(B::chrome, {}, BrowserPrivacyScanState::accessRequired)};
    // Nothing chosen: the report's first browser, whatever the rail's order.
    EXPECT_EQ(PrivacyHub::currentSource(&fixture.privacy, state), PrivacyHubSource::ofBrowser(B::safari));
    fixture.running = {B::chrome};
    const auto rows = PrivacyHub::rail(fixture.view(), state);
    std::vector<std::string> order;
    for (const auto& row : rows) order.push_back(row.title.toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"Google Chrome", "Elementi recenti", "Network Wi-Fi", "Safari"}));
    EXPECT_EQ(rows[0].detail.toStdString(), "aperto");  // running wins over the locked state
    EXPECT_TRUE(rows[0].locked);
    // The access-required source gets no count, while the empty recents groups show "0" because
    // they were read.
    EXPECT_FALSE(rows[0].count);
    EXPECT_EQ(rows[1].count->toStdString(), "0");
    // The ready browser's row is selected because it is the current source, even though nothing
    // was chosen.
    EXPECT_EQ(rows[3].detail.toStdString(), "pronto");
    EXPECT_TRUE(rows[3].selected);

    const struct {
        BrowserPrivacySource source;
        const char* word;
    } words[] = {{source(B::zen, {}, BrowserPrivacyScanState::profileMissing), "nessun profilo"},
                 {source(B::zen, {}, BrowserPrivacyScanState::accessRequired), "accesso richiesto"},
                 {source(B::zen, {item(B::zen, "Cookie", {})}), "nessuna traccia"},
                 {source(B::zen), "nessuna traccia"}};
    // A missing profile and a refused access each have their own word. A ready source whose
    // category has no records and a ready source with no categories both read "nessuna traccia".
    for (const auto& c : words) EXPECT_EQ(PrivacyHub::stateWord(c.source, false).toStdString(), c.word);

    // A chosen browser that the report no longer holds stays chosen; no row is highlighted.
    state.selectedPrivacySource = PrivacyHubSource::ofBrowser(B::zen);
    for (const auto& row : PrivacyHub::rail(fixture.view(), state)) EXPECT_FALSE(row.selected);
    // The chosen browser has no source in the report, so sourceFor returns null for it.
    EXPECT_EQ(PrivacyHub::sourceFor(&fixture.privacy, B::zen), nullptr);

    // The fallback icon scales with the row size: the symbol is 0.48 of it and the corner radius
    // 0.25. So 29 gives 13.92 and 7.25, and 42 gives 20.16 and 10.5.
    EXPECT_DOUBLE_EQ(PrivacyHub::fallbackSymbolSize(29), 13.92);
    EXPECT_DOUBLE_EQ(PrivacyHub::fallbackCornerRadius(29), 7.25);
    EXPECT_DOUBLE_EQ(PrivacyHub::fallbackSymbolSize(42), 20.16);
    EXPECT_DOUBLE_EQ(PrivacyHub::fallbackCornerRadius(42), 10.5);
}

// Recent items and Wi-Fi show a count, "nothing remembered" or "nothing recorded" only for what
// was read: a list not read yet, or not read for a reason, says so and why, in the rail, the
// page, its empty state and the summary's link.
TEST(PrivacyHub, SourcesNotReadSayWhyAndNeverShowEmptyOrACount) {
    L10n::setPreferredLanguagesOverride({"it"});
    using R = RecentItemCategory;
    // Two gaps: a denied list file with no further text, and a failed tool with its own message,
    // which the Wi-Fi card adds after the reason.
    const PrivacyReadGap denied{PrivacyReadProblem::denied, "/Users/anna/Library/RecentDocuments.sfl2", {}};
    const PrivacyReadGap toolFailed{PrivacyReadProblem::failed, "/usr/sbin/networksetup",
                                    "networksetup non ha elencato le reti. Codice di errore: 10."};
    struct Case {
        const char* name;
        bool hasPrivacy;
        std::vector<RecentItemGroup> groups;
        std::optional<PrivacyReadGap> wifiUnread;
        std::vector<WiFiPrivacyEntry> networks;
        const char* recentRail;
        std::optional<std::string> recentCount;
        const char* wifiRail;
        std::optional<std::string> wifiCount;
        WiFiPage::Content wifiContent;
        const char* wifiDetail;          // the not-read card's detail, or ""
        const char* documentsEmpty;      // the documents list's empty title
        const char* documentsDetail;     // and its detail
        const char* linkDetail;          // the summary's "Dati di privacy"
    };
    // All three groups read and empty. This is the baseline where zero counts may show.
    const std::vector<RecentItemGroup> readEmpty = {{R::applications, {}}, {R::documents, {}}, {R::servers, {}}};
    // Four cases. The first has no privacy report. In the second everything was read and found
    // empty. In the third one list was denied and the Wi-Fi tool failed. In the fourth no list was
    // read and there is no Wi-Fi interface. Counts appear only for what was read. A partly read
    // recents row still counts its one entry. The missing interface gives its own rail word but is
    // not named among the unread sources in the link.
    const Case cases[] = {
        {"not read yet", false, {}, std::nullopt, {}, "non ancora letto", std::nullopt, "non ancora letto", std::nullopt,
         WiFiPage::Content::notRead, "Avvia il controllo per leggere le reti Wi-Fi ricordate.", "Nessun elemento in questa lista",
         "macOS non registra al momento collegamenti recenti di questo tipo.",
         "Browser, elementi recenti e reti Wi-Fi salvati sul Mac."},
        {"read, nothing there", true, readEmpty, std::nullopt, {}, "Menu Apple", "0", "Reti ricordate", "0",
         WiFiPage::Content::noNetworks, "", "Nessun elemento in questa lista",
         "macOS non registra al momento collegamenti recenti di questo tipo.",
         "Browser, elementi recenti e reti Wi-Fi salvati sul Mac."},
        {"one list denied, the tool failed", true,
         {{R::applications, {recent(R::applications, 1, "Lumen")}}, {R::documents, {}, denied}, {R::servers, {}}}, toolFailed, {},
         "letto in parte", "1", "non letto", std::nullopt, WiFiPage::Content::notRead,
         "networksetup: non letto, perché la lettura non è riuscita. networksetup non ha elencato le reti. Codice di errore: 10.",
         "Lista non letta", "RecentDocuments.sfl2: non letto, perché il sistema non ne consente la lettura.",
         "Non letti: elementi recenti, reti Wi-Fi. L’elenco dice perché."},
        {"no list read at all, no Wi-Fi interface", true,
         {{R::applications, {}, PrivacyReadGap{PrivacyReadProblem::notKept, {}, {}}}, {R::documents, {}, denied},
          {R::servers, {}, denied}},
         PrivacyReadGap{PrivacyReadProblem::noDevice, "/usr/sbin/networksetup", {}}, {}, "non letto", std::nullopt,
         "nessuna interfaccia", std::nullopt, WiFiPage::Content::notRead,
         "networksetup: non letto, perché questo computer non ha un’interfaccia Wi-Fi.", "Lista non letta",
         "RecentDocuments.sfl2: non letto, perché il sistema non ne consente la lettura.",
         "Non letti: elementi recenti. L’elenco dice perché."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.hasPrivacy = c.hasPrivacy;
        fixture.privacy.recentItems = c.groups;
        fixture.privacy.wifiUnread = c.wifiUnread;
        fixture.privacy.wifiNetworks = c.networks;
        ProtectionScreenState state;
        const auto rows = PrivacyHub::rail(fixture.view(), state);
        // The report holds no browsers, so the rail has just the recents row and the Wi-Fi row, in
        // that order.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].detail.toStdString(), c.recentRail);
        EXPECT_EQ(rows[0].count ? std::optional(rows[0].count->toStdString()) : std::nullopt, c.recentCount);
        EXPECT_EQ(rows[1].detail.toStdString(), c.wifiRail);
        EXPECT_EQ(rows[1].count ? std::optional(rows[1].count->toStdString()) : std::nullopt, c.wifiCount);

        const auto wifi = WiFiPage::page(fixture.view(), state);
        EXPECT_EQ(wifi.content, c.wifiContent);
        EXPECT_EQ(wifi.notReadDetail.toStdString(), c.wifiDetail);

        state.selectedRecentCategory = R::documents;
        const auto recents = RecentPage::page(fixture.view(), state);
        if (c.hasPrivacy) {
            EXPECT_EQ(recents.emptyTitle.toStdString(), c.documentsEmpty);
            // The expected detail goes through L10n::tr as well, so it follows a host's own
            // wording where there is one.
            EXPECT_EQ(recents.emptyDetail.toStdString(), L10n::tr(c.documentsDetail));  // a host's own words where it has them
            ASSERT_EQ(recents.categories.size(), 3u);
            // The documents category shows "non letto" when its group carries a gap and "0
            // elementi" otherwise, and the subtitle warns exactly when that gap exists.
            EXPECT_EQ(recents.categories[1].count.toStdString(), c.groups[1].unread ? "non letto" : "0 elementi");
            EXPECT_EQ(recents.subtitleWarns, c.groups[1].unread.has_value());
        } else {
            EXPECT_FALSE(recents.hasGroups);
            EXPECT_EQ(recents.noGroupsText.toStdString(), "Elementi recenti non ancora letti: avvia il controllo per leggerli.");
        }
        const auto links = ProtectionSummary::auditLinks(fixture.view(), ProtectionReport{});
        EXPECT_EQ(links[2].detail.toStdString(), L10n::tr(c.linkDetail));
    }
}

// A tab without grants says the database was read and holds none; a database not read shows its
// access state instead, never an empty list.
TEST(PermissionPage, AnEmptyTabSaysTheDatabaseWasReadAndHoldsNone) {
    L10n::setPreferredLanguagesOverride({"it"});
    testing::ModelHarness harness;
    AppModel& model = harness.make();
    Fixture fixture;
    // One microphone grant and nothing for the camera. The read camera tab shows a list with no
    // rows and the read-but-empty text. The read microphone tab shows its row and no empty text.
    // An unreadable database shows neither.
    fixture.privacy.permissions = {grant("us.zoom.xos")};
    const struct {
        bool readable;
        const char* service;
        bool showsList;
        std::size_t rows;
        const char* empty;
    } cases[] = {
        {true, "kTCCServiceCamera", true, 0, "Il database dei permessi è stato letto: nessuna app ha accesso alla videocamera."},
        {true, "kTCCServiceMicrophone", true, 1, ""},
        {false, "kTCCServiceCamera", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        fixture.privacy.permissionDatabaseReadable = c.readable;
        ProtectionScreenState state;
        state.permissionService = c.service;
        const auto page = PermissionPage::page(model, fixture.view(), state);
        EXPECT_EQ(page.showsList, c.showsList);
        EXPECT_EQ(page.rows.size(), c.rows);
        EXPECT_EQ(page.emptyText.toStdString(), c.empty);
    }
}

// A browser reading that failed as a whole is a row of the rail that leads to why, shown first;
// the permission reading that failed says why instead of asking for access.
TEST(PrivacyHub, ReadingsThatFailedAsAWholeLeadToWhy) {
    L10n::setPreferredLanguagesOverride({"it"});
    Fixture fixture;
    // The browsers were not read because the reading was stopped, and the permissions were not
    // read because it failed with the reader's own message.
    fixture.privacy.browsersUnread = PrivacyReadGap{PrivacyReadProblem::stopped, {}, {}};
    fixture.privacy.permissionsUnread = PrivacyReadGap{PrivacyReadProblem::failed, {}, "Il lettore si è fermato."};
    ProtectionScreenState state;
    const auto rows = PrivacyHub::rail(fixture.view(), state);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].title.toStdString(), "Browser");
    EXPECT_EQ(rows[0].detail.toStdString(), "non letti");
    EXPECT_FALSE(rows[0].count);
    EXPECT_TRUE(rows[0].selected);
    // The current source is of browser kind even though no browser source exists, which is what
    // leads the page to the unread-browsers card.
    const PrivacyHubSource current = PrivacyHub::currentSource(&fixture.privacy, state);
    ASSERT_EQ(current.kind, PrivacyHubSource::Kind::browser);
    EXPECT_EQ(PrivacyHub::sourceFor(&fixture.privacy, current.browser), nullptr);
    const auto unavailable = PrivacyHub::browserUnavailable(fixture.view());
    EXPECT_EQ(unavailable.title.toStdString(), "Browser non letti");
    EXPECT_EQ(unavailable.detail.toStdString(), "Non letto, perché la lettura è stata interrotta.");
    // Opening the hub keeps that same source rather than moving on to recents or Wi-Fi.
    ProtectionShell::openPrivacyHub(state, &fixture.privacy);
    EXPECT_EQ(state.selectedPrivacySource, current);

    const auto links = ProtectionSummary::auditLinks(fixture.view(), ProtectionReport{});
    EXPECT_EQ(links[1].value.toStdString(), "Non letto");
    EXPECT_EQ(links[1].detail.toStdString(), "Non letto, perché la lettura non è riuscita. Il lettore si è fermato.");
    // The privacy link names the browsers as the unread source.
    EXPECT_EQ(links[2].detail.toStdString(), "Non letti: browser. L’elenco dice perché.");
    testing::ModelHarness harness;
    AppModel& model = harness.make();
    const auto permissions = PermissionPage::page(model, fixture.view(), state);
    EXPECT_FALSE(permissions.showsList);
    // The permission page says the database was not read and gives the reader's message, instead
    // of asking for access.
    EXPECT_EQ(permissions.accessTitle.toStdString(), "Corvane non ha letto il database dei permessi");
    EXPECT_EQ(permissions.accessDetail.toStdString(), "Non letto, perché la lettura non è riuscita. Il lettore si è fermato.");
}

// A source shows "pronto" and counts only for what it read; what it left out is named, with why,
// in its header and in the categories it would have fed, never as "nothing recorded".
TEST(BrowserPage, WhatWasNotReadIsNamedWithWhy) {
    using B = BrowserPrivacyBrowser;
    using State = BrowserPrivacyScanState;
    L10n::setPreferredLanguagesOverride({"it"});
    // The cookies file was not copied for lack of room. Its two byte figures reach the text
    // through ByteText::format, checked below.
    const BrowserUnreadFile noRoom{"/p/Cookies", BrowserReadProblem::noRoom, false, 400 * 1000 * 1000, 100 * 1000 * 1000};
    // The history file was read with its limit problem and the flag set, so it counts as read
    // without its last changes.
    const BrowserUnreadFile withoutLog{"/p/History", BrowserReadProblem::limit, true, 0, 0};
    BrowserPrivacyItem cookies = item(B::chrome, "Cookie", {});
    cookies.unread = {noRoom};
    BrowserPrivacyItem history = item(B::chrome, "Cronologia browser", {record(B::chrome, "a.example", 3)});
    history.unread = {withoutLog};
    // A partly read source: cookies not read at all, history read with its three items.
    BrowserPrivacySource partly = source(B::chrome, {cookies, history}, State::partlyRead);
    partly.unread = {noRoom, withoutLog};
    BrowserPrivacySource none = source(B::chrome, {cookies}, State::notRead);
    none.unread = {noRoom};

    struct Case {
        const char* name;
        BrowserPrivacySource source;
        const char* word;
        std::optional<std::string> railCount;
        bool quickSelections;
    };
    // A fully read source counts its 2 items. The partly read one counts 3, all from history,
    // because the cookies contributed nothing. The unread one has no count and no quick
    // selections.
    const Case cases[] = {
        {"read", source(B::chrome, {item(B::chrome, "Cookie", {record(B::chrome, "a", 2)})}), "pronto", "2", true},
        {"partly read", partly, "letto in parte", "3", true},
        {"not read", none, "non letto", std::nullopt, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Fixture fixture;
        fixture.privacy.browsers = {each.source};
        ProtectionScreenState state;
        EXPECT_EQ(PrivacyHub::stateWord(each.source, false).toStdString(), each.word);
        const auto rows = PrivacyHub::rail(fixture.view(), state);
        // The browser's rail row is found by its non-null source pointer, since the rail also
        // holds the recents and Wi-Fi rows.
        const auto chrome = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.browserSource != nullptr; });
        ASSERT_NE(chrome, rows.end());
        EXPECT_EQ(chrome->count ? std::optional(chrome->count->toStdString()) : std::nullopt, each.railCount);
        const auto detail = BrowserPage::detail(fixture.view(), state, each.source);
        EXPECT_EQ(detail.showsQuickSelections, each.quickSelections);
        // The page must show one unread line per unread file of the source, and none for the fully
        // read one.
        EXPECT_EQ(static_cast<std::size_t>(detail.unreadLines.size()), each.source.unread.size());
    }

    EXPECT_EQ(BrowserPage::unreadText(noRoom).toStdString(),
              "Cookies: non letto, perché il disco della cartella temporanea non ha spazio per copiarlo (liberi " +
                  ByteText::format(noRoom.roomFree) + ", ne servono " + ByteText::format(noRoom.roomNeeded) + ").");
    EXPECT_EQ(BrowserPage::unreadText(withoutLog).toStdString(),
              "History: letto senza le ultime modifiche, perché supera quanto una lettura può copiare.");

    // The category left out whole: no count, and its empty text says why.
    ProtectionScreenState state;
    // Cookies are expanded so that their empty text is the one in use.
    state.expandedBrowserCategories.insert(keyOf(cookies));
    const auto leftOut = BrowserPage::categoryRow(cookies, state);
    EXPECT_EQ(leftOut.count.toStdString(), "—");
    EXPECT_EQ(leftOut.emptyText, BrowserPage::unreadText(noRoom));
    // Read without its log: its rows and count stay, the description says what is missing.
    const auto partial = BrowserPage::categoryRow(history, state);
    EXPECT_EQ(partial.count.toStdString(), "3");
    EXPECT_EQ(partial.description, BrowserPage::unreadText(withoutLog));
    // Clears the override rather than setting Italian again, leaving the following tests on the
    // process's own preferences.
    L10n::clearPreferredLanguagesOverride();
}

TEST(BrowserPage, QuickSelectionsReplaceTheWholeSelection) {
    using B = BrowserPrivacyBrowser;
    const auto cookie = record(B::firefox, "a.example", 2);
    const auto password = record(B::firefox, "login.example", 1);
    const auto other = record(B::chrome, "c.example");
    const auto firefox = source(B::firefox, {item(B::firefox, "Cookie", {cookie}),
                                             item(B::firefox, "Password salvate", {password}, true)});
    ProtectionScreenState state;
    state.selectedBrowserRecords = {keyOf(other)};
    // The recommended selection leaves out the category marked sensitive, the saved passwords. It
    // also drops the other browser's record that was selected, because a quick selection replaces
    // the whole set.
    BrowserPage::quickSelect(state, firefox, BrowserPage::QuickSelection::recommended);
    EXPECT_EQ(state.selectedBrowserRecords, std::set<BrowserRecordKey>{keyOf(cookie)});
    BrowserPage::quickSelect(state, firefox, BrowserPage::QuickSelection::all);
    EXPECT_EQ(state.selectedBrowserRecords, (std::set<BrowserRecordKey>{keyOf(cookie), keyOf(password)}));
    BrowserPage::quickSelect(state, firefox, BrowserPage::QuickSelection::none);
    EXPECT_TRUE(state.selectedBrowserRecords.empty());

    // Records of another browser selected: the footer counts 0 of this one, yet removal is offered.
    Fixture fixture;
    fixture.privacy.browsers = {firefox, source(B::chrome, {item(B::chrome, "Cookie", {other})})};
    // Only the other browser's record is selected: it exists in the report, so removal is offered
    // though this page counts zero of its own.
    state.selectedBrowserRecords = {keyOf(other)};
    auto detail = BrowserPage::detail(fixture.view(), state, firefox);
    EXPECT_EQ(detail.footerTitle.toStdString(), "0 elementi selezionati");
    EXPECT_TRUE(detail.removeEnabled);
    // A running browser disables removal, and the footer says to close it first.
    fixture.running = {B::firefox};
    detail = BrowserPage::detail(fixture.view(), state, firefox);
    EXPECT_FALSE(detail.removeEnabled);
    EXPECT_EQ(detail.footerDetail.toStdString(), "Chiudi il browser per rendere disponibile la rimozione.");
    // Keys that name nothing any more count nowhere.
    state.selectedBrowserRecords = {keyOf(record(B::safari, "gone"))};
    detail = BrowserPage::detail(fixture.view(), state, firefox);
    EXPECT_EQ(detail.footerTitle.toStdString(), "Nessun elemento selezionato");
    EXPECT_FALSE(detail.removeEnabled);
    state.selectedBrowserRecords = {keyOf(cookie)};
    fixture.running.clear();
    // selectedItemCount adds the item counts of the selected records, so the one cookie record
    // counts 2.
    EXPECT_EQ(BrowserPage::detail(fixture.view(), state, firefox).selectedItemCount, 2);
    // A missing profile gets a detail telling the user to open that browser once and check again.
    EXPECT_EQ(BrowserPage::detail(fixture.view(), state, source(B::zen, {}, BrowserPrivacyScanState::profileMissing))
                  .profileMissingDetail.toStdString(),
              "Apri Zen almeno una volta, poi ripeti il controllo.");
}

TEST(BrowserPage, TriStateAndOrderFollowTheVisibleRecords) {
    using B = BrowserPrivacyBrowser;
    std::vector<BrowserPrivacyRecord> records{record(B::chrome, "beta", 5), record(B::chrome, "Alpha", 5),
                                              record(B::chrome, "gamma", 9), record(B::chrome, "delta.example", 1, "ricerca"),
                                              record(B::chrome, "epsilon", 12)};
    const auto category = item(B::chrome, "Cookie", records);
    ProtectionScreenState state;
    // Title order ignores case: "Alpha" sorts before "beta" although a byte comparison would put
    // the capital first.
    EXPECT_EQ(titles(BrowserPage::visibleRecords(category, state)),
              (std::vector<std::string>{"Alpha", "beta", "delta.example", "epsilon", "gamma"}));
    state.privacySort = PrivacySort::quantity;
    // Quantity order is by count, highest first: 12, 9, 5, 5, 1. The two fives fall back to title
    // order, Alpha before beta.
    EXPECT_EQ(titles(BrowserPage::visibleRecords(category, state)),
              (std::vector<std::string>{"epsilon", "gamma", "Alpha", "beta", "delta.example"}));

    // Two of five visible selected: partial; the box selects the other three.
    state.selectedBrowserRecords = {keyOf(records[0]), keyOf(records[1])};
    auto row = BrowserPage::categoryRow(category, state);
    EXPECT_EQ(row.check, BrowserPage::CheckState::partial);
    EXPECT_EQ(row.checkSymbol.toStdString(), "minus.circle.fill");
    // Two of five selected is partial. The box adds the other three, making five and all.
    BrowserPage::toggleCategory(state, category);
    EXPECT_EQ(state.selectedBrowserRecords.size(), 5u);
    EXPECT_EQ(BrowserPage::categoryRow(category, state).check, BrowserPage::CheckState::all);

    // A search hides some: the box works on the visible ones and keeps the hidden ones.
    state.privacySearch = "  ALP  ";
    row = BrowserPage::categoryRow(category, state);
    ASSERT_EQ(row.visible.size(), 1u);
    EXPECT_EQ(row.check, BrowserPage::CheckState::all);
    // The search " ALP " is trimmed and case-folded, so only Alpha is visible and already
    // selected. The box deselects just that one and keeps the four hidden ones.
    BrowserPage::toggleCategory(state, category);
    EXPECT_EQ(state.selectedBrowserRecords.size(), 4u);
    EXPECT_FALSE(state.selectedBrowserRecords.contains(keyOf(records[1])));
    // The subtitle is searched too; a query that matches nothing disables the box.
    state.privacySearch = "ricerca";
    EXPECT_EQ(titles(BrowserPage::visibleRecords(category, state)), std::vector<std::string>{"delta.example"});
    state.privacySearch = "nothing";
    row = BrowserPage::categoryRow(category, state);
    EXPECT_FALSE(row.checkEnabled);
    EXPECT_EQ(row.checkSymbol.toStdString(), "circle");
    EXPECT_EQ(row.emptyText.toStdString(), "Nessun risultato in questa categoria.");
    // The count stays the whole category's, 5 + 5 + 9 + 1 + 12 = 32, even when the search leaves
    // nothing visible.
    EXPECT_EQ(row.count.toStdString(), "32");  // the whole category's count
    // A query made only of spaces counts as no query, so all five records show again.
    state.privacySearch = "   ";
    EXPECT_EQ(BrowserPage::categoryRow(category, state).visible.size(), 5u);
    // One item reads singular and five plural.
    EXPECT_EQ(BrowserPage::recordCount(records[3]).toStdString(), "1 elemento");
    EXPECT_EQ(BrowserPage::recordCount(records[0]).toStdString(), "5 elementi");
}

// Category names match without regard to case, so "cookie" gets the cookie symbol. An unknown name
// falls back to the history symbol and a generic description.
TEST(BrowserPage, CategorySymbolsAndDescriptions) {
    const struct {
        const char* category;
        const char* symbol;
        const char* description;
    } cases[] = {
        {"Cronologia browser", "clock.arrow.circlepath", "Domini visitati e aperture registrate dal browser"},
        {"Cronologia download", "arrow.down.circle", "Origini dei file scaricati"},
        {"Pannelli dell’ultima sessione", "rectangle.stack", "Schede conservate per il ripristino"},
        {"Archivio locale HTML5", "externaldrive.fill", "Dati dei siti conservati nello spazio locale di Safari"},
        {"cookie", "birthday.cake", "Dati locali registrati dal browser"},
        {"Altro", "clock.arrow.circlepath", "Dati locali registrati dal browser"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserPage::categorySymbol(c.category).toStdString(), c.symbol) << c.category;
        EXPECT_EQ(BrowserPage::categoryDescription(c.category).toStdString(), c.description) << c.category;
    }
}

TEST(RecentPage, GlobalAndCategorySelectionWithASearch) {
    using C = RecentItemCategory;
    Fixture fixture;
    // Six entries: one application, four documents with one of them lacking a URL, and one server.
    fixture.privacy.recentItems = {
        {C::applications, {recent(C::applications, 1, "Pages", "file:///Applications/Pages.app/")}},
        {C::documents,
         {recent(C::documents, 2, "beta.pdf", "file:///Users/anna/Documenti/beta.pdf"),
          recent(C::documents, 3, "Alpha.pdf", "file:///Users/anna/Lavoro/Alpha.pdf"),
          recent(C::documents, 4, "alpha.pdf", "file:///Users/anna/Documenti/alpha.pdf"), recent(C::documents, 5, "perso")}},
        {C::servers, {recent(C::servers, 6, "nas", "smb://nas.local")}}};
    ProtectionScreenState state;
    state.selectedRecentCategory = C::documents;
    auto page = RecentPage::page(fixture.view(), state);
    std::vector<std::string> names;
    for (const auto* entry : page.visible) names.push_back(entry->name);
    // Names sort without regard to case, so "Alpha.pdf" and "alpha.pdf" come before "beta.pdf",
    // and the entry with no URL sorts by its name like the others.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha.pdf", "alpha.pdf", "beta.pdf", "perso"}));
    // The header counts the links of every category, 1 + 4 + 1 = 6, not just the documents shown.
    EXPECT_EQ(page.header.toStdString(), "6 collegamenti recenti");
    EXPECT_EQ(page.selectAll.toStdString(), "Seleziona tutti");

    // The location is searched as written: the parent folder, and the untranslated alias notice.
    state.privacySearch = "lavoro";
    // "lavoro" matches the Lavoro folder in the location without regard to case, so only Alpha.pdf
    // remains.
    page = RecentPage::page(fixture.view(), state);
    ASSERT_EQ(page.visible.size(), 1u);
    EXPECT_EQ(page.visible[0]->name, "Alpha.pdf");
    // The category toggle selects only the one visible entry, and the button turns to deselecting
    // the category.
    RecentPage::toggleCategory(fixture.view(), state);
    page = RecentPage::page(fixture.view(), state);
    EXPECT_EQ(page.categoryButton.toStdString(), "Deseleziona categoria");
    EXPECT_EQ(page.footerTitle.toStdString(), "1 collegamento selezionato");
    state.privacySearch = "alias";
    page = RecentPage::page(fixture.view(), state);
    ASSERT_EQ(page.visible.size(), 1u);
    EXPECT_EQ(page.visible[0]->name, "perso");
    // The entry found through the alias notice has no URL, and hasValidURL says so.
    EXPECT_FALSE(RecentPage::hasValidURL(*page.visible[0]));

    // Select all takes every entry, the hidden ones too; then it reads "Deseleziona" and empties.
    RecentPage::toggleSelectAll(fixture.view(), state);
    page = RecentPage::page(fixture.view(), state);
    // Select all takes all six links, including those hidden by the search; the documents category
    // counts four of them.
    EXPECT_EQ(page.selectedTotal, 6);
    EXPECT_EQ(page.selectAll.toStdString(), "Deseleziona");
    EXPECT_EQ(page.categories[1].selected, 4);
    // A gone key is added on top of a full selection. The next toggle must still empty everything,
    // that key included.
    state.selectedRecentItems.insert(keyOf(recent(C::documents, 99, "gone")));
    RecentPage::toggleSelectAll(fixture.view(), state);
    EXPECT_TRUE(state.selectedRecentItems.empty());

    state.privacySearch = "   ";
    page = RecentPage::page(fixture.view(), state);
    EXPECT_EQ(page.emptyTitle.toStdString(), "Nessun elemento in questa lista");
    EXPECT_EQ(page.footerTitle.toStdString(), "0 collegamenti selezionati");
    EXPECT_FALSE(page.removeEnabled);
    EXPECT_EQ(page.categories[0].count.toStdString(), "1 elemento");
    // filePath turns a file URL into its path and gives nothing for the server's smb URL.
    EXPECT_EQ(RecentPage::filePath(fixture.privacy.recentItems[1].items[0]), "/Users/anna/Documenti/beta.pdf");
    EXPECT_FALSE(RecentPage::filePath(fixture.privacy.recentItems[2].items[0]));
}

TEST(WiFiPage, SelectAllTakesHiddenNetworksAndSearchIsNamesOnly) {
    Fixture fixture;
    // Two networks are named Casa, on different interfaces, and one name contains "WiFi".
    fixture.privacy.wifiNetworks = {{"Ufficio", "en0"}, {"CasaWiFi", "en0"}, {"Casa", "en1"}, {"Casa", "en0"}};
    ProtectionScreenState state;
    state.privacySearch = " wifi ";
    auto page = WiFiPage::page(fixture.view(), state);
    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0]->name, "CasaWiFi");
    // Select all takes all four networks, including the three hidden by the search.
    WiFiPage::toggleSelectAll(fixture.view(), state);
    page = WiFiPage::page(fixture.view(), state);
    EXPECT_EQ(page.selectedCount, 4);
    EXPECT_EQ(page.selectAll.toStdString(), "Deseleziona");
    EXPECT_EQ(page.footerTitle.toStdString(), "4 reti selezionate");

    // The interface is not searched, so "en1" matches no name and the page reports no match rather
    // than an empty list.
    state.privacySearch = "en1";  // the interface is not searched
    EXPECT_EQ(WiFiPage::page(fixture.view(), state).content, WiFiPage::Content::noMatch);
    state.privacySearch.clear();
    page = WiFiPage::page(fixture.view(), state);
    std::vector<std::string> order;
    for (const auto* network : page.shown) order.push_back(network->name + "@" + network->interface);
    // Networks sort by name. The two Casa entries keep the report's order, en1 before en0.
    EXPECT_EQ(order, (std::vector<std::string>{"Casa@en1", "Casa@en0", "CasaWiFi@en0", "Ufficio@en0"}));
    WiFiPage::toggleSelectAll(fixture.view(), state);
    EXPECT_TRUE(state.selectedWiFiNetworks.empty());
    // Without a privacy report the list counts as not read yet, select all is disabled and the
    // footer counts zero.
    fixture.hasPrivacy = false;
    page = WiFiPage::page(fixture.view(), state);
    EXPECT_EQ(page.content, WiFiPage::Content::notRead) << "before any reading the list is not read yet, not empty";
    EXPECT_FALSE(page.selectAllEnabled);
    EXPECT_EQ(page.footerTitle.toStdString(), "0 reti selezionate");
}

TEST(PrivacyRules, TrimmedCaseInsensitiveContainmentKeepsAccents) {
    // Tabs, spaces and newlines at both ends are trimmed from the query.
    EXPECT_EQ(PrivacyRules::query(std::string("\t wifi \n")), "wifi");
    const struct {
        const char* text;
        const char* search;
        bool matches;
    } cases[] = {
        {"Città di Torino", " città ", true},  {"CITTÀ", "città", true},     {"Citta", "città", false},
        {"Ufficio-5G", "o-5g", true},           {"x", "", true},
        {"Straße", "STRASSE", true},            {"ｗｉｆｉ casa", "WiFi", true},  // folded as a collated search would
        {"Caffè", "CAFFÈ", true},               {"Caffe\u0300", "caffè", true},  // canonically equal
    };
    for (const auto& c : cases) {
        const PrivacyRules::Matcher matcher(PrivacyRules::query(QString::fromUtf8(c.search)));
        EXPECT_EQ(matcher.matches(QString::fromUtf8(c.text)), c.matches) << c.text << " / " << c.search;
    }
}

// Applications whose signature was not judged (codesign did not answer) leave the check
// incomplete: no "Nessun problema urgente", no mint accent, no "Controllo completato", even with
// every protection good and nothing found in the applications that were checked.
TEST(NothingWhereNothingWasRead, IntegrityHeroOverSignaturesNotJudged) {
    // The same report is checked with every application judged and with one not judged, so the
    // only difference between the passes is that gap.
    for (const bool notJudged : {false, true}) {
        SCOPED_TRACE(notJudged ? "one application not judged" : "every application judged");
        Fixture fixture;
        fixture.report.checks = {{"gatekeeper", "Gatekeeper", "", ProtectionLevel::good, "checkmark.shield.fill"},
                                 {"xprotect", "XProtect", "", ProtectionLevel::good, "shield.lefthalf.filled"}};
        fixture.report.inspectedApplications = 2;
        if (notJudged) {
            // One application whose signature check timed out turns the hero, the title bar's
            // state and the findings' empty title to "Controllo non completo" in amber, although
            // every protection is good and nothing was found.
            fixture.report.unassessedApplications = {
                {"/Applications/Lenta.app", "Lenta", SignatureCheckGap::timedOut, 0}};
        }
        const auto hero = ProtectionSummary::hero(fixture.report, false, false);
        EXPECT_EQ(hero.title.toStdString(), notJudged ? "Controllo non completo" : "Nessun problema urgente");
        EXPECT_EQ(hero.accent, notJudged ? ProtectionTint::amber : ProtectionTint::mint);
        const auto state = ProtectionSummary::completionState(fixture.view());
        ASSERT_TRUE(state);
        EXPECT_EQ(state->toStdString(), notJudged ? "Controllo non completo" : "Controllo completato");
        const ProtectionSummary::Findings findings = ProtectionSummary::findings(fixture.view(), fixture.report);
        EXPECT_EQ(findings.emptyTitle.toStdString(), notJudged ? "Controllo non completo" : "Nessun intervento richiesto");
        EXPECT_EQ(findings.emptyTint, notJudged ? ProtectionTint::amber : ProtectionTint::mint);
    }
}

}  // namespace
}  // namespace corvane::ui
