// The integrity screen offscreen over the real model on the fake scanner: the intro and the
// check, the compact switch, the summary with and without findings, the findings' selection in
// the model, the five confirmations (what each hands over and when the selection goes), the
// pages and the hub's rail, search and sort, and a picture of every page whose texts all fit.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/SettingsPanes.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Protection/ProtectionList.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Protection/ProtectionWidgets.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/Screenshots.h"
#include "Support/WindowFit.h"

namespace corvane::ui {
namespace {

using corvane::testing::Gate;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;
using B = BrowserPrivacyBrowser;

// Builds one history-host record for a category; the key is taken from the title, so two records
// with the same title share a key, and the source path is the same fixed profile file for every
// record.
BrowserPrivacyRecord viewRecord(B browser, std::string category, std::string title, int count, std::string subtitle = "") {
    BrowserPrivacyRecord made;
    made.browser = browser;
    made.kind = BrowserPrivacyRecordKind::historyHost;
    made.category = std::move(category);
    // The title is copied, not moved, because it is read again below for the key; moving it here
    // would leave the key empty.
    made.title = title;
    // An empty subtitle is replaced by a default sentence, so no record made here shows an empty
    // subtitle, even when "" is passed on purpose.
    made.subtitle = subtitle.empty() ? "Ultima visita di recente" : subtitle;
    made.itemCount = count;
    made.sourcePath = "/Users/anna/Library/Application Support/Firefox/Profiles/x/places.sqlite";
    made.key = title;
    return made;
}

// Builds a category item whose count is the sum of its records' counts and whose path is derived
// from the category name.
BrowserPrivacyItem viewCategory(B browser, std::string name, std::vector<BrowserPrivacyRecord> records, bool sensitive = false) {
    BrowserPrivacyItem made;
    made.browser = browser;
    made.category = std::move(name);
    // Reads the name from made.category, because the parameter was moved into it on the line above
    // and is no longer usable.
    made.path = "/Users/anna/Library/" + made.category;
    made.isSensitive = sensitive;
    // The sum must run before the records are moved into the item. With 42 and 26 it gives 68, the
    // figure the browser test expects once the category row is checked. With no records, as for
    // the cookie rows, it stays 0.
    for (const auto& each : records) made.itemCount += each.itemCount;
    made.records = std::move(records);
    return made;
}

// Builds an installed application with the identifier that the permission grants below refer to,
// so that grants can be matched to apps.
ApplicationItem viewApplication(std::string path, std::string name, std::string identifier) {
    ApplicationItem item;
    item.path = std::move(path);
    item.name = std::move(name);
    item.bundleIdentifier = std::move(identifier);
    return item;
}

// The screen over a model on the fake scanner, at the section's size in the default window.
struct Screen {
    // Declared first, so it is destroyed after the view. The view and its refreshes read the model
    // and the scanner that the harness owns.
    corvane::testing::ModelHarness harness;
    // Records each confirmation the view raises and answers it by the label of a button, so tests
    // can check a question's title or message and then accept it.
    corvane::testing::ConfirmationAnswers answers;
    std::unique_ptr<ProtectionView> view;
    // Collects what the view asked the environment to open: a privacy service name, or
    // "fullDiskAccess" for the disk access pane.
    std::vector<std::string> openedSettings;

    // Fills the scanner with the data every test starts from. The model only reads it when
    // harness.make() runs, so a test that edits the scanner must do so before show() or make(), or
    // before a new check.
    Screen() {
        // Two applications and a false flag: a complete list. The incomplete-check test passes
        // true for a list it calls partial.
        harness.operations.applicationScanOperation = corvane::testing::stoppableOperation<ApplicationInventoryReading>([] {
            return ApplicationInventoryReading{{viewApplication("/Applications/zoom.us.app", "zoom.us", "us.zoom.xos"),
                                                viewApplication("/Applications/Firefox.app", "Firefox", "org.mozilla.firefox")},
                                               false};
        });
        auto& scanner = *harness.scanner;
        // Four checks with exactly one warning, which is what drives the intro test's "one
        // protection needs checking" verdict and its title asking for a look.
        scanner.protection.checks = {
            {"gatekeeper", "Gatekeeper", "La verifica delle applicazioni è attiva.", ProtectionLevel::good, "checkmark.shield.fill"},
            {"xprotect", "XProtect", "Non è stato possibile leggere la versione installata.", ProtectionLevel::warning,
             "shield.lefthalf.filled"},
            {"signatures", "Integrità delle applicazioni", "Verificate 2 applicazioni: nessuna firma non valida.",
             ProtectionLevel::good, "signature"},
            {"persistence", "Elementi in background", "Nessun agente con eseguibile mancante.", ProtectionLevel::good, "switch.2"}};
        scanner.protection.inspectedApplications = 2;
        scanner.protection.elapsed = 12.34;
        // Three grants, two of them for the microphone, so the microphone tab lists two apps and
        // select all takes two.
        scanner.permissions = {{{"us.zoom.xos", "kTCCServiceMicrophone", 2, std::nullopt},
                                {"us.zoom.xos", "kTCCServiceCamera", 2, std::nullopt},
                                {"org.mozilla.firefox", "kTCCServiceMicrophone", 2, std::nullopt}},
                               true};
        // One browser read with two categories (history with 42 and 26, passwords with 2) and one
        // locked browser with no items, which gives the locked row and its button for the disk
        // access pane.
        scanner.browserSources = {
            {B::firefox, BrowserPrivacyScanState::ready, "1 profilo letto senza stime.",
             {viewCategory(B::firefox, "Cronologia browser",
                       {viewRecord(B::firefox, "Cronologia browser", "www.repubblica.it", 42),
                        viewRecord(B::firefox, "Cronologia browser", "github.com", 26)}),
              viewCategory(B::firefox, "Password salvate", {viewRecord(B::firefox, "Password salvate", "www.amazon.it", 2)}, true)}},
            {B::chrome, BrowserPrivacyScanState::accessRequired,
             "macOS protegge questi dati: abilita Accesso completo al disco e ripeti il controllo.", {}}};
        // Four recent items in three categories. The second document has no URL, and it becomes
        // the unresolved alias the hub test expects as the second row of the documents list.
        scanner.recentGroups = {
            {RecentItemCategory::applications, {{RecentItemCategory::applications, 1, "Pages", "file:///Applications/Pages.app/"}}},
            {RecentItemCategory::documents,
             {{RecentItemCategory::documents, 2, "Preventivo.pdf", "file:///Users/anna/Documents/Preventivo.pdf"},
              {RecentItemCategory::documents, 3, "Vecchio.pages", std::nullopt}}},
            {RecentItemCategory::servers, {{RecentItemCategory::servers, 4, "nas", "smb://nas.local"}}}};
        // Three networks, of which only the third holds "wifi" (in another case), so the hub's
        // search keeps one row.
        scanner.wifiNetworks = {{"Casa", "en0"}, {"Ufficio", "en0"}, {"Treno WiFi", "en0"}};
    }
    // Waits, within a bounded time, for any operation still running, then destroys the view before
    // the harness members. The final spin runs the events the view's deletion left queued.
    ~Screen() {
        if (harness.model) waitUntil([&] { return !harness.model->isWorking(); }, 10);
        view.reset();
        spinLoop();
    }

    // The default size is below the 1100-point threshold, so a view shown with defaults starts
    // compact. The model is made here, which is why scanner edits must come first.
    ProtectionView& show(int width = 1016, int height = 740) {
        AppModel& model = harness.make();
        ProtectionView::Environment environment;
        // The callbacks capture this Screen, which owns the view and so outlives it.
        environment.openPrivacySettings = [this](const std::string& service) { openedSettings.push_back(service); };
        environment.openFullDiskAccessSettings = [this] { openedSettings.push_back("fullDiskAccess"); };
        view = std::make_unique<ProtectionView>(model, environment);
        view->resize(width, height);
        view->show();
        // Lets the show and resize events run so that layout and visibility are settled before
        // tests query widgets.
        spinLoop();
        return *view;
    }
    AppModel& model() { return *harness.model; }
    void check() {
        model().scanProtection();
        idle();
    }
    // ASSERT_TRUE in a void helper returns only from the helper, so a timeout fails the test but
    // the caller goes on. refreshNow makes the view take up the model's latest state before the
    // caller checks it.
    void idle() {
        ASSERT_TRUE(waitUntil([&] { return !model().isWorking(); }));
        spinLoop();
        view->refreshNow();
    }
    // Refuses null or hidden widgets, so a click that would do nothing fails with the widget's
    // object name instead of passing silently.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
        spinLoop();
    }
    // Scrolls the row into view first, because pointFor gives a null point for a row or hit area
    // that is not shown. The click goes to the viewport, where the list takes its mouse input.
    void clickRow(ProtectionListView* list, int row, ProtectionListHit hit = ProtectionListHit::row) {
        list->scrollTo(list->model()->index(row, 0));
        spinLoop();
        const QPoint point = list->pointFor(row, hit);
        ASSERT_FALSE(point.isNull()) << "row " << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        spinLoop();
    }
    // The spin before the grab lets pending paints land. The cut-text check reuses the picture's
    // name so that failures say which picture they belong to.
    void save(const QString& name) {
        spinLoop();
        view->grab().save(corvane::testing::screenshotPath(name));
        corvane::testing::expectNoCutText(*view, name);
    }
};

TEST(ProtectionView, IntroStartsTheCheckAndTheSummaryFollows) {
    Screen screen;
    // A closed gate holds the scanner's integrity reading, so the test can see the model working
    // and the intro button disabled before any result arrives.
    Gate integrity;
    screen.harness.track(integrity);
    // Registered under the name the scanner waits on for its integrity inspection.
    screen.harness.scanner->gates["inspectProtection"] = &integrity;
    ProtectionView& view = screen.show();
    EXPECT_EQ(view.shownContent(), ProtectionShell::Content::intro);
    EXPECT_TRUE(view.isCompact());
    screen.click(view.introButton());
    EXPECT_TRUE(screen.model().isWorking());
    // Needed before the enabled check, since the view only takes up the model's busy state when it
    // refreshes.
    view.refreshNow();
    EXPECT_FALSE(view.introButton()->isEnabled());
    // Opening the gate lets the held reading finish; idle() then waits for the model and refreshes
    // the view.
    integrity.open();
    screen.idle();
    EXPECT_EQ(view.shownContent(), ProtectionShell::Content::summary);
    ProtectionSummaryPage* summary = view.summaryPage();
    // No finding, but XProtect could not be read: the verdict Stato del Mac gives, in its words.
    EXPECT_EQ(summary->heroTitle()->text().toStdString(), "C’è qualcosa da controllare");
    EXPECT_EQ(summary->protectionsLabel()->text().toStdString(), "Una protezione del sistema va controllata");
    EXPECT_TRUE(summary->findingsEmptyState()->isVisible());
    // "Dati di privacy": 70 browser items, 4 recent items, 3 networks.
    EXPECT_EQ(summary->auditLink(2)->link().value.toStdString(), "77 elementi");
    // Link 1 is the permissions link, which the permission test opens; link 0 opens the integrity
    // page and link 2 the privacy hub.
    EXPECT_EQ(summary->auditLink(1)->link().value.toStdString(), "2");
}

// 1099 points must be compact and 1100 wide, with the intro's mascot at 220 and 310 points
// respectively, so the threshold is checked on both sides of one point.
TEST(ProtectionView, CompactBelowElevenHundredPoints) {
    Screen screen;
    ProtectionView& view = screen.show(1099, 740);
    EXPECT_TRUE(view.isCompact());
    EXPECT_EQ(view.introPage()->findChild<QWidget*>(QStringLiteral("introMascot"))->width(), 220);
    view.resize(1100, 740);
    spinLoop();
    EXPECT_FALSE(view.isCompact());
    EXPECT_EQ(view.introPage()->findChild<QWidget*>(QStringLiteral("introMascot"))->width(), 310);
}

TEST(ProtectionView, FindingsAreSelectedInTheModelAndMovedAfterConfirmation) {
    Screen screen;
    // A critical and a warning finding; their IDs in the model are their file paths.
    screen.harness.scanner->protection.findings = {
        {"/Users/anna/Library/LaunchAgents/com.evil.plist", "Comando persistente sospetto · com.evil",
         "Il plist combina download, decodifica o esecuzione tramite shell. Verificalo prima di rimuoverlo.",
         ProtectionLevel::critical},
        {"/Users/anna/Library/LaunchAgents/com.old.plist", "Persistenza non valida · com.old",
         "L’agente è attivo ma l’eseguibile /Applications/Old.app/Contents/MacOS/old non esiste.", ProtectionLevel::warning}};
    ProtectionView& view = screen.show();
    screen.check();
    ProtectionSummaryPage* summary = view.summaryPage();
    EXPECT_EQ(summary->heroTitle()->text().toStdString(), "2 elementi richiedono attenzione");
    // With nothing selected, the move button starts disabled.
    EXPECT_FALSE(summary->moveButton()->isEnabled());
    // Row 1 is the warning finding, so exactly its path becomes the model's selection.
    screen.clickRow(summary->findingsList(), 1);
    view.refreshNow();
    EXPECT_EQ(screen.model().selectedSecurityFindingIDs(),
              std::set<std::string>{"/Users/anna/Library/LaunchAgents/com.old.plist"});
    EXPECT_EQ(summary->findingsFooter()->text().toStdString(), "1 elemento selezionato");
    EXPECT_TRUE(summary->moveButton()->isEnabled());
    screen.save(QStringLiteral("protection-summary-findings.png"));

    // The click only raises the confirmation; nothing is handed to the scanner until the
    // confirming label is answered.
    screen.click(summary->moveButton());
    ASSERT_TRUE(screen.answers.hasPending());
    EXPECT_EQ(screen.answers.last().title, "Spostare gli elementi selezionati nel Cestino?");
    EXPECT_TRUE(screen.answers.answer("Sposta nel Cestino"));
    screen.idle();
    // Only the selected path is sent to the trash, in a single request, and afterwards the hero
    // counts one finding fewer.
    EXPECT_EQ(screen.harness.scanner->trashRequests,
              (std::vector<std::vector<std::string>>{{"/Users/anna/Library/LaunchAgents/com.old.plist"}}));
    EXPECT_EQ(summary->heroTitle()->text().toStdString(), "1 elemento richiede attenzione");
}

TEST(ProtectionView, PermissionSelectionGoesEvenWhenTheModelRefuses) {
    Screen screen;
    ProtectionView& view = screen.show();
    screen.check();
    screen.click(view.summaryPage()->auditLink(1));
    PermissionDetailPage* page = view.permissionPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(view.detailTitle()->text().toStdString(), "Accessi a microfono e videocamera");
    // The first tab is the microphone: zoom.us and the second app hold that grant, while the
    // camera grant of zoom.us is listed only on the camera tab.
    ASSERT_EQ(page->list()->entries().size(), 2u);  // the microphone tab
    EXPECT_EQ(page->list()->entries()[0].title.toStdString(), "zoom.us");
    screen.click(page->selectAllButton());
    EXPECT_EQ(page->footerTitle()->text().toStdString(), "2 accessi selezionati");
    screen.save(QStringLiteral("protection-permissions.png"));

    // While another operation runs the model does nothing, yet the selection is gone.
    AppModelTesting::beginPlainTask(screen.model());
    view.requestConfirmation(ProtectionDialogs::Kind::permissions);
    EXPECT_EQ(screen.answers.last().title, "Revocare 2 accessi?");
    EXPECT_TRUE(screen.answers.answer("Revoca"));
    // The task ends before the checks. The selection is cleared on answering even though the model
    // did nothing, and no revocation reaches the scanner.
    AppModelTesting::endPlainTask(screen.model());
    EXPECT_TRUE(view.screenState().selectedPermissions.empty());
    EXPECT_TRUE(screen.harness.scanner->revocations.empty());

    // Switching to tab 1 sets the screen's service to the camera, and the settings button passes
    // that same service name to the environment.
    screen.click(page->tab(1));
    EXPECT_EQ(view.screenState().permissionService, "kTCCServiceCamera");
    screen.click(page->settingsButton());
    EXPECT_EQ(screen.openedSettings, std::vector<std::string>{"kTCCServiceCamera"});
    screen.click(view.backButton());
    EXPECT_EQ(view.shownContent(), ProtectionShell::Content::summary);
}

// A Linux host (no permission database) whose desktop has no settings panel for the microphone
// or the camera, on the screen's own defaults (the model's settings panes): "Gestisci in
// Impostazioni" is disabled with that pane's reason, on both tabs, and starts nothing; the
// summary's row and the access state say that there is no permission database, never the Full
// Disk Access sentence, and the row draws its words whole under every font family.
TEST(ProtectionView, OnAHostWithoutASettingsPanelThePermissionButtonIsDisabledWithItsReason) {
    Screen screen;
    std::vector<std::string> started;
    // The hook runs when the model is made. It gives the model settings panes whose lookup finds
    // every program under /usr/bin and whose launcher records what it starts and reports success,
    // so any start would show up in started.
    screen.harness.configure = [&started](AppModel::Dependencies& dependencies) {
        dependencies.settingsPanes = SettingsPanes::forDesktop(
            "", [](const std::string& name) { return std::optional<std::string>("/usr/bin/" + name); },
            [&started](const std::string& program, const std::vector<std::string>&) {
                started.push_back(program);
                return true;
            });
    };
    // As the reading reports a host without a permission database: nothing there to read.
    screen.harness.scanner->permissions = {{}, false, std::nullopt, true};
    AppModel& model = screen.harness.make();
    // The expected host sentences only hold when MacRoot::current() reports a host, so the test
    // stops here otherwise.
    ASSERT_TRUE(MacRoot::current().isHost());
    model.scanProtection();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    // Removes spaces and no-break spaces so the comparison ignores how the drawn runs are split
    // and spaced, and compares only their letters in order.
    const auto letters = [](const QString& text) {
        QString kept = text;
        return kept.remove(QLatin1Char(' ')).remove(QChar(0x00A0));
    };
    corvane::testing::forEachFontFamily([&](const std::string&) {
        // Built without an environment, so the settings button relies on the model's settings
        // panes set up by the hook above.
        screen.view = std::make_unique<ProtectionView>(model);
        ProtectionView& view = *screen.view;
        view.resize(1016, 740);
        view.show();
        spinLoop();
        view.refreshNow();
        AuditLinkButton* link = view.summaryPage()->auditLink(1);
        ASSERT_TRUE(link->isVisible());
        QString drawn;  // in the order it paints: the value, the title, the detail
        for (const auto& run : corvane::testing::drawnTexts(*link)) drawn += run.text;
        EXPECT_EQ(letters(drawn).toStdString(),
                  letters(QStringLiteral("Non disponibileMicrofono e videocameraQuesto sistema non ha un database dei permessi."))
                      .toStdString());
        screen.click(link);
        PermissionDetailPage* page = view.permissionPage();
        ASSERT_TRUE(page->isVisible());
        EXPECT_TRUE(page->showsAccessState());
        EXPECT_EQ(page->accessTitle()->text().toStdString(), "Questo sistema non ha un database dei permessi");
        EXPECT_EQ(page->accessDetail()->text().toStdString(),
                  "Microfono e videocamera non hanno qui permessi per applicazione da elencare o revocare.");
        // Both tabs must show the button disabled with the pane's translated reason as its
        // tooltip. The raw mouse click checks that a disabled button starts no program.
        for (int tab = 0; tab < 2; ++tab) {
            screen.click(page->tab(tab));
            PlainButton* settings = page->settingsButton();
            EXPECT_TRUE(settings->isVisible());
            EXPECT_FALSE(settings->isEnabled());
            EXPECT_EQ(settings->toolTip().toStdString(), L10n::tr(SettingsPanes::noPanelReason));
            QTest::mouseClick(settings, Qt::LeftButton);
            spinLoop();
        }
        EXPECT_TRUE(started.empty());
        corvane::testing::expectNoCutText(view, QStringLiteral("the permission page on a host"));
        // The file name does not include the font family, so each family overwrites it and the
        // last family's picture is the one that stays.
        view.grab().save(corvane::testing::screenshotPath("protection-permissions-host.png"));
        // Each family gets a fresh view, dropped here before the next one is built over the same
        // model.
        screen.view.reset();
        spinLoop();
    });
}

// A browser read in part: the pane names what was left out and why above the rows it read, the
// category left out shows no count, and the rail does not call it ready.
TEST(ProtectionView, ABrowserReadInPartNamesWhatItLeftOut) {
    Screen screen;
    // One unread cookie file with its reason and sizes; the same value is attached to the source
    // and to the cookie row, so the pane's label can name it.
    const BrowserUnreadFile cookies{"/Users/anna/Library/Application Support/Firefox/Profiles/a/cookies.sqlite",
                                    BrowserReadProblem::noRoom, false, 380 * 1000 * 1000, 100 * 1000 * 1000};
    BrowserPrivacySource& firefox = screen.harness.scanner->browserSources.front();
    firefox.state = BrowserPrivacyScanState::partlyRead;
    firefox.statusDetail = "Letto in parte: 1 file non è stato letto per intero.";
    firefox.unread = {cookies};
    BrowserPrivacyItem cookieRow = viewCategory(B::firefox, "Cookie", {});
    cookieRow.unread = {cookies};
    // Inserted at the front, so the cookie category is the first list entry. It has no records,
    // and its count shows as a dash instead of 0.
    firefox.items.insert(firefox.items.begin(), cookieRow);
    ProtectionView& view = screen.show();
    screen.check();
    screen.click(view.summaryPage()->auditLink(2));
    PrivacyHubPage* hub = view.privacyHub();
    ASSERT_EQ(hub->currentPane(), hub->browserPane());
    BrowserDetailPane* pane = hub->browserPane();
    ASSERT_TRUE(pane->unreadLabel()->isVisible());
    // The label's text must be exactly the page's own wording for that unread file.
    EXPECT_EQ(pane->unreadLabel()->text(), BrowserPage::unreadText(cookies));
    const auto& entries = pane->list()->entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].title.toStdString(), "Cookie");
    EXPECT_EQ(entries[0].trailing.toStdString(), "—");
    corvane::testing::expectNoCutText(view, QStringLiteral("a browser read in part"));
    screen.save(QStringLiteral("protection-browser-read-in-part.png"));

    // Read whole again: nothing named.
    firefox.state = BrowserPrivacyScanState::ready;
    firefox.unread.clear();
    firefox.items.erase(firefox.items.begin());
    screen.check();
    view.refreshNow();
    EXPECT_FALSE(pane->unreadLabel()->isVisible());
}

// Sources that could not be read show why on screen, in the rail and in each pane's empty state:
// never an empty list, "nothing remembered" or "pronto".
TEST(ProtectionView, SourcesThatCannotBeReadShowWhyOnScreen) {
    Screen screen;
    auto& scanner = *screen.harness.scanner;
    // A failure named after the browser sources reading makes it fail with this error, whose
    // message then ends the unavailable pane's detail.
    scanner.readingFailures["browserPrivacySources"] = Error("Corvane.Test", 5, "Il lettore si è fermato.").clone();
    // Index 1 is the documents group; it is replaced with no items and a denied gap naming the
    // list file.
    scanner.recentGroups[1] = {RecentItemCategory::documents, {},
                               PrivacyReadGap{PrivacyReadProblem::denied, "/Users/anna/Library/RecentDocuments.sfl2", {}}};
    scanner.wifiNetworks.clear();
    // With no networks and a failed gap, the Wi-Fi row and pane must explain the failure instead
    // of showing an empty list.
    scanner.wifiUnread = PrivacyReadGap{PrivacyReadProblem::failed, "/usr/sbin/networksetup", "Codice di errore: 10."};
    ProtectionView& view = screen.show();
    screen.check();
    screen.click(view.summaryPage()->auditLink(2));
    PrivacyHubPage* hub = view.privacyHub();
    ASSERT_EQ(hub->currentPane(), hub->unavailablePane()) << "the failed browser reading is shown first";
    EXPECT_EQ(hub->unavailableTitle()->text().toStdString(), "Browser non letti");
    EXPECT_EQ(hub->unavailableDetail()->text().toStdString(), "Non letto, perché la lettura non è riuscita. Il lettore si è fermato.");
    // Finds a rail button by its title among visible buttons only, and returns null when none
    // matches.
    const auto railButton = [&](const char* title) -> PrivacyRailButton* {
        for (PrivacyRailButton* button : hub->railButtons()) {
            if (button->isVisible() && button->row().title.toStdString() == title) return button;
        }
        return nullptr;
    };
    // No visible rail row may read as ready while its source could not be read.
    for (PrivacyRailButton* button : hub->railButtons()) {
        if (button->isVisible()) {
            EXPECT_NE(button->row().detail.toStdString(), "pronto") << button->row().title.toStdString();
        }
    }

    screen.click(railButton("Elementi recenti"));
    ASSERT_EQ(hub->currentPane(), hub->recentPane());
    RecentDetailPane* recents = hub->recentPane();
    EXPECT_EQ(recents->headerSubtitle()->text().toStdString(), "Liste non lette: Documenti: il sistema non ne consente la lettura.");
    // The documents category shows the empty page with the list file's name and the reason,
    // instead of an empty list.
    screen.click(recents->categoryButton(RecentItemCategory::documents));
    ASSERT_TRUE(recents->emptyPage()->isVisible());
    EXPECT_EQ(recents->emptyTitle()->text().toStdString(), "Lista non letta");
    EXPECT_EQ(recents->emptyDetail()->text().toStdString(),
              "RecentDocuments.sfl2: non letto, perché il sistema non ne consente la lettura.");

    PrivacyRailButton* wifiRow = railButton("Network Wi-Fi");
    ASSERT_NE(wifiRow, nullptr);
    EXPECT_EQ(wifiRow->row().detail.toStdString(), "non letto");
    // A row that was not read carries no count at all, rather than a zero.
    EXPECT_FALSE(wifiRow->row().count);
    screen.click(wifiRow);
    ASSERT_EQ(hub->currentPane(), hub->wifiPane());
    EXPECT_EQ(hub->wifiPane()->currentBody(), static_cast<QWidget*>(hub->wifiPane()->notReadModule()));
    EXPECT_EQ(hub->wifiPane()->notReadModule()->shownTitle().toStdString(), "Reti non lette");
    EXPECT_EQ(hub->wifiPane()->notReadModule()->shownDetail().toStdString(),
              "networksetup: non letto, perché la lettura non è riuscita. Codice di errore: 10.");
    // With nothing read there is nothing to select, so select all is disabled.
    EXPECT_FALSE(hub->wifiPane()->selectAllButton()->isEnabled());
    screen.save(QStringLiteral("protection-wifi-not-read.png"));
}

TEST(ProtectionView, BrowserRemovalKeepsTheSelectionWhileTheBrowserRuns) {
    Screen screen;
    ProtectionView& view = screen.show();
    screen.check();
    screen.click(view.summaryPage()->auditLink(2));
    PrivacyHubPage* hub = view.privacyHub();
    ASSERT_EQ(hub->currentPane(), hub->browserPane());  // Firefox first, its history open
    BrowserDetailPane* pane = hub->browserPane();
    const auto& entries = pane->list()->entries();
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, ProtectionListKind::category);
    EXPECT_TRUE(entries[0].expanded);
    // The default sort is by name, so github.com comes before the host with 42 visits.
    EXPECT_EQ(entries[1].title.toStdString(), "github.com");  // by name
    // Checking the category checks both of its records: 42 + 26 = 68 items, as the footer says.
    screen.clickRow(pane->list(), 0, ProtectionListHit::check);
    EXPECT_EQ(pane->footerTitle()->text().toStdString(), "68 elementi selezionati");
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    screen.save(QStringLiteral("protection-browser-data.png"));

    // Firefox starts: "In uso", and the model refuses; the selection stays.
    screen.harness.scanner->running = {B::firefox};
    view.refreshNow();
    EXPECT_TRUE(pane->runningBadge()->isVisible());
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    view.requestConfirmation(ProtectionDialogs::Kind::browserData);
    EXPECT_TRUE(screen.answers.last().message.starts_with("Verranno rimossi 68 elementi locali di Firefox."));
    EXPECT_TRUE(screen.answers.answer("Rimuovi"));
    EXPECT_EQ(screen.model().statusMessage(),
              "Chiudi Firefox prima di rimuovere cookie, cronologia o dati della sessione.");
    // After the refusal, the two selected records are still selected, so the user need not pick
    // them again.
    EXPECT_EQ(view.screenState().selectedBrowserRecords.size(), 2u);
    screen.harness.scanner->running.clear();
    view.refreshNow();
    // With the browser closed, the same selection is removed in one request of two records and the
    // selection empties.
    screen.click(pane->removeButton());
    EXPECT_TRUE(screen.answers.answer("Rimuovi"));
    screen.idle();
    EXPECT_TRUE(view.screenState().selectedBrowserRecords.empty());
    ASSERT_EQ(screen.harness.scanner->browserRemovals.size(), 1u);
    EXPECT_EQ(screen.harness.scanner->browserRemovals[0].size(), 2u);

    // The locked Chrome row: its detail explains and offers the settings pane.
    screen.click(hub->railButtons()[1]);
    EXPECT_EQ(view.screenState().selectedBrowser, B::chrome);
    screen.save(QStringLiteral("protection-browser-locked.png"));
    QWidget* open = pane->findChild<QWidget*>(QStringLiteral("openFullDiskAccess"));
    screen.click(open);
    EXPECT_EQ(screen.openedSettings, std::vector<std::string>{"fullDiskAccess"});
}

TEST(ProtectionView, HubRailSearchAndSort) {
    Screen screen;
    ProtectionView& view = screen.show();
    screen.check();
    view.openPrivacyHub();
    PrivacyHubPage* hub = view.privacyHub();
    std::vector<std::string> rail;
    for (PrivacyRailButton* button : hub->railButtons()) {
        if (button->isVisible()) rail.push_back(button->row().title.toStdString());
    }
    // The rail lists the browsers first, then recent items, then networks, and the indices 0 to 3
    // used below rely on this order.
    EXPECT_EQ(rail, (std::vector<std::string>{"Firefox", "Google Chrome", "Elementi recenti", "Network Wi-Fi"}));

    // Wi-Fi: a search that hides networks; select all still takes them all.
    screen.click(hub->railButtons()[3]);
    ASSERT_EQ(hub->currentPane(), hub->wifiPane());
    // The search text has spaces around it and differs in case from the network's name, yet one
    // network is kept, so the filter matches past both.
    QTest::keyClicks(hub->searchField()->lineEdit(), QStringLiteral("  wifi "));
    spinLoop();
    EXPECT_TRUE(hub->searchField()->clearButton()->isVisible());
    EXPECT_EQ(hub->wifiPane()->list()->entries().size(), 1u);
    // Select all acts on every network, including the two hidden by the search: the footer counts
    // 3 while one row is shown.
    screen.click(hub->wifiPane()->selectAllButton());
    EXPECT_EQ(hub->wifiPane()->footerTitle()->text().toStdString(), "3 reti selezionate");
    screen.save(QStringLiteral("protection-wifi.png"));
    screen.click(hub->searchField()->clearButton());
    EXPECT_TRUE(view.screenState().privacySearch.empty());
    EXPECT_EQ(hub->wifiPane()->list()->entries().size(), 3u);
    // After the search is cleared, all three networks are forgotten in one removal request, and
    // the selection empties.
    screen.click(hub->wifiPane()->forgetButton());
    EXPECT_EQ(screen.answers.last().title, "Dimenticare 3 reti?");
    EXPECT_TRUE(screen.answers.answer("Dimentica"));
    screen.idle();
    EXPECT_TRUE(view.screenState().selectedWiFiNetworks.empty());
    EXPECT_EQ(screen.harness.scanner->wifiRemovals.size(), 1u);

    // Recent items: the category buttons and the unresolved alias.
    screen.click(hub->railButtons()[2]);
    ASSERT_EQ(hub->currentPane(), hub->recentPane());
    RecentDetailPane* recents = hub->recentPane();
    EXPECT_EQ(recents->headerTitle()->text().toStdString(), "4 collegamenti recenti");
    screen.click(recents->categoryButton(RecentItemCategory::documents));
    ASSERT_EQ(recents->list()->entries().size(), 2u);
    // The second document is the one without a URL, and it is still selectable.
    EXPECT_TRUE(recents->list()->entries()[1].unresolved);
    screen.clickRow(recents->list(), 1);
    EXPECT_EQ(recents->footerTitle()->text().toStdString(), "1 collegamento selezionato");
    screen.save(QStringLiteral("protection-recent-items.png"));

    // The sort menu shows its choice and changes only the browser records' order.
    hub->sortMenu()->actions().at(1)->trigger();
    spinLoop();
    EXPECT_EQ(view.screenState().privacySort, PrivacySort::quantity);
    EXPECT_EQ(hub->sortButton()->text().toStdString(), "Ordina: Quantità");
    screen.click(hub->railButtons()[0]);
    EXPECT_EQ(hub->browserPane()->list()->entries()[1].title.toStdString(), "www.repubblica.it");

    // Back empties the search and the selections, and keeps the source and the sort.
    screen.click(view.backButton());
    EXPECT_TRUE(view.screenState().selectedRecentItems.empty());
    EXPECT_EQ(view.screenState().privacySort, PrivacySort::quantity);
    EXPECT_EQ(view.screenState().selectedPrivacySource, PrivacyHubSource::ofBrowser(B::firefox));
}

// Safari's rows that no reader of Corvane fills read on screen as "—" and "non letti da Corvane"
// (never "0"), with why as the row's tooltip, and its rail row never says "pronto": in both
// languages, under every font family, in the smallest window.
TEST(NothingWhereNothingWasRead, SafariPaneShowsRowsNoReaderFillsAsNotRead) {
    Screen screen;
    // Makes an empty category marked as not read by the program, with the reason its tooltip
    // explains.
    const auto notRead = [](const char* category, BrowserNotReadReason reason) {
        BrowserPrivacyItem item = viewCategory(B::safari, category, {});
        item.state = BrowserCategoryState::notReadByCorvane;
        item.notReadReason = reason;
        return item;
    };
    // A partly read browser source is appended with four categories, three of them not read; only
    // history has a record, with a count of 3.
    screen.harness.scanner->browserSources.push_back(
        {B::safari, BrowserPrivacyScanState::partlyRead, "Letto in parte: 3 categorie non sono lette da Corvane.",
         {notRead("Archivio locale HTML5", BrowserNotReadReason::safariLocalStorage),
          notRead("Cookie", BrowserNotReadReason::safariCookies),
          viewCategory(B::safari, "Cronologia browser", {viewRecord(B::safari, "Cronologia browser", "www.apple.com", 3)}),
          notRead("Riempimento automatico", BrowserNotReadReason::safariFormValues)}});
    // The model is scanned once, and each language and font family then gets a new view over the
    // same result.
    AppModel& model = screen.harness.make();
    model.scanProtection();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    for (const char* language : {"it", "en"}) {
        const corvane::testing::ScopedLanguage scoped(language);
        corvane::testing::forEachFontFamily([&](const std::string& family) {
            screen.view = std::make_unique<ProtectionView>(model);
            ProtectionView& view = *screen.view;
            // The section's width in the smallest window, once the sidebar is taken off.
            view.resize(1080 - 224, 720);
            view.show();
            spinLoop();
            view.refreshNow();
            view.openPrivacyHub();
            spinLoop();
            PrivacyHubPage* hub = view.privacyHub();
            // Takes the last visible rail button titled with this browser's name, or stays null so
            // the assertion below fails.
            PrivacyRailButton* safariRow = nullptr;
            for (PrivacyRailButton* button : hub->railButtons()) {
                if (button->isVisible() && button->row().title.toStdString() == "Safari") safariRow = button;
            }
            ASSERT_NE(safariRow, nullptr);
            EXPECT_EQ(safariRow->row().detail.toStdString(), L10n::tr("letto in parte"));
            screen.click(safariRow);
            BrowserDetailPane* pane = hub->browserPane();
            ASSERT_EQ(hub->currentPane(), pane);
            const QString where = QStringLiteral("Safari's rows not read, %1, %2").arg(QString::fromLatin1(language),
                                                                                  QString::fromStdString(family));
            int notReadRows = 0;
            const auto& entries = pane->list()->entries();
            for (std::size_t row = 0; row < entries.size(); ++row) {
                const ProtectionListEntry& entry = entries[row];
                if (entry.kind != ProtectionListKind::category) continue;
                // The index is built from the entry's position, which relies on the list model's
                // rows following the entries' order.
                const QModelIndex index = pane->list()->listModel()->index(static_cast<int>(row));
                const QString tip = index.data(Qt::ToolTipRole).toString();
                // The read history row must show its real count and no tooltip. Every other
                // category row counts toward the three that were not read.
                if (entry.title.toStdString() == L10n::tr("Cronologia browser")) {
                    EXPECT_EQ(entry.trailing.toStdString(), "3");
                    EXPECT_TRUE(tip.isEmpty());
                    continue;
                }
                ++notReadRows;
                EXPECT_EQ(entry.trailing.toStdString(), "—") << entry.title.toStdString();
                EXPECT_EQ(entry.detail.toStdString(), L10n::tr("non letti da Corvane")) << entry.title.toStdString();
                EXPECT_TRUE(tip.contains(QStringLiteral("Corvane"))) << entry.title.toStdString();
            }
            EXPECT_EQ(notReadRows, 3);
            // The not-read phrase must be shown whole in the list under the current language and
            // font family, not only present in the data.
            corvane::testing::expectShownWhole(*pane->list(), {QString::fromStdString(L10n::tr("non letti da Corvane"))},
                                               where);
            corvane::testing::expectNoCutText(view, where);
            screen.view.reset();
            spinLoop();
        });
    }
}

// In the smallest window (1080 x 720: the section beside the 224-point sidebar) the recent items'
// rows are read whole, in both languages and under every font family: an unresolved alias says
// so in a sentence that wraps, never cut in its middle.
TEST(ProtectionView, TheRecentItemsAreReadWholeInTheSmallestWindow) {
    Screen screen;
    AppModel& model = screen.harness.make();
    model.scanProtection();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    for (const char* language : {"it", "en"}) {
        const corvane::testing::ScopedLanguage scoped(language);
        corvane::testing::forEachFontFamily([&](const std::string& family) {
            screen.view = std::make_unique<ProtectionView>(model);
            ProtectionView& view = *screen.view;
            view.resize(1080 - 224, 720);
            view.show();
            spinLoop();
            view.refreshNow();
            view.openPrivacyHub();
            spinLoop();
            PrivacyHubPage* hub = view.privacyHub();
            // Rail button 2 is the recent items, whose documents list holds the unresolved alias.
            screen.click(hub->railButtons()[2]);
            RecentDetailPane* recents = hub->recentPane();
            screen.click(recents->categoryButton(RecentItemCategory::documents));
            const QString where = QStringLiteral("recent documents, %1, %2").arg(QString::fromLatin1(language),
                                                                                 QString::fromStdString(family));
            // Both file names and the alias sentence must be shown whole, so the sentence has to
            // wrap instead of being cut.
            corvane::testing::expectShownWhole(
                *recents->list(),
                {QStringLiteral("Preventivo.pdf"), QStringLiteral("Vecchio.pages"),
                 QString::fromStdString(L10n::tr("Alias non risolto: può comunque essere rimosso dalla lista"))},
                where);
            corvane::testing::expectNoCutText(view, where);
            screen.view.reset();
            spinLoop();
        });
    }
}

TEST(ProtectionView, PicturesOfTheIntroAndThePages) {
    Screen screen;
    ProtectionView& view = screen.show(1016, 740);
    // The default size is compact; the resize to 1300 × 800 gives the wide picture of the same
    // intro.
    screen.save(QStringLiteral("protection-intro-compact.png"));
    view.resize(1300, 800);
    screen.save(QStringLiteral("protection-intro-wide.png"));
    view.resize(1016, 740);
    screen.check();
    screen.save(QStringLiteral("protection-summary.png"));
    // Two applications failing the strict check: one altered with a team and an identifier, and
    // one unsigned with neither. A new check is needed so that the summary and the page take them
    // up.
    screen.harness.scanner->protection.applicationIntegrityItems = {
        {"/Applications/Pixel Forge.app", "Pixel Forge", ApplicationIntegrityKind::altered,
         "Il contenuto dell’app non corrisponde alla sua firma.", std::string("ABCDE12345"), std::string("io.pixelforge.app"), true},
        {"/Applications/Orphaned Tool.app", "Orphaned Tool", ApplicationIntegrityKind::unsigned_, "L’app non è firmata.",
         std::nullopt, std::nullopt, false}};
    screen.check();
    screen.click(view.summaryPage()->auditLink(0));
    EXPECT_EQ(view.integrityPage()->header()->text().toStdString(), "2 app non hanno superato la verifica stretta");
    ASSERT_EQ(view.integrityPage()->list()->entries().size(), 2u);
    // The first entry's trailing text is the team identifier with a prefix; the unsigned app has
    // no team to show.
    EXPECT_EQ(view.integrityPage()->list()->entries()[0].trailing.toStdString(), "Team ABCDE12345");
    screen.save(QStringLiteral("protection-applications.png"));
    screen.click(view.backButton());
    view.resize(1300, 800);
    screen.save(QStringLiteral("protection-summary-wide.png"));
}

// A check that could not read every place of the background items, and a browser read in part,
// in the default and the smallest window, in both languages under every font family: the hero
// tells the check is not complete (not "no urgent problem"), the pane names the file left out,
// and no text is cut.
TEST(ProtectionView, AnIncompleteCheckAndAPartlyReadBrowserFitEveryWindow) {
    Screen screen;
    auto& scanner = *screen.harness.scanner;
    // Every check is set to good, so only the unreadable persistence places can keep the hero from
    // saying the check is complete.
    for (auto& check : scanner.protection.checks) check.level = ProtectionLevel::good;
    // Two places that could not be read, each with its errno value.
    scanner.protection.unreadPersistencePlaces = {{"/Users/anna/Library/LaunchAgents", EACCES},
                                                  {"/Library/LaunchDaemons", EIO}};
    const BrowserUnreadFile cookies{"/Users/anna/Library/Application Support/Firefox/Profiles/a/cookies.sqlite",
                                    BrowserReadProblem::noRoom, false, 380 * 1000 * 1000, 100 * 1000 * 1000};
    BrowserPrivacySource& firefox = scanner.browserSources.front();
    firefox.state = BrowserPrivacyScanState::partlyRead;
    firefox.statusDetail = "Letto in parte: 1 file non è stato letto per intero.";
    firefox.unread = {cookies};
    BrowserPrivacyItem cookieRow = viewCategory(B::firefox, "Cookie", {});
    cookieRow.unread = {cookies};
    firefox.items.insert(firefox.items.begin(), cookieRow);
    // Over a partial list of applications too: the hero and the empty findings say both.
    screen.harness.operations.applicationScanOperation = corvane::testing::stoppableOperation<ApplicationInventoryReading>(
        [] { return ApplicationInventoryReading{{viewApplication("/Applications/zoom.us.app", "zoom.us", "us.zoom.xos")}, true}; });
    AppModel& model = screen.harness.make();
    model.scanProtection();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    // What is measured is the settled window: no section cross-fade or banner slide half way.
    MotionSettings::instance().setReduceMotion(true);
    // Restores motion at the end of the test's scope, even when a fatal assertion leaves it early.
    const auto restoreMotion = qScopeGuard([] { MotionSettings::instance().setReduceMotion(false); });
    for (const char* language : {"it", "en"}) {
        const corvane::testing::ScopedLanguage scoped(language);
        corvane::testing::forEachFontFamily([&](const std::string& family) {
            // Every language, font family and size gets its own root window, destroyed at the end
            // of each pass.
            for (const QSize& size : {QSize(1240, 790), QSize(1080, 720)}) {
                const QString where = QStringLiteral("%1, %2 x %3, %4")
                                          .arg(QString::fromLatin1(language))
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(QString::fromStdString(family));
                SCOPED_TRACE(where.toStdString());
                RootView::Environment shell;
                // The window uses the harness's defaults, and a sound callback that does nothing.
                shell.defaults = screen.harness.defaults;
                shell.playSound = [](OperationSound) {};
                model.setSection(AppSection::protection);  // opened on it: no change of section to wait for
                RootView window(model, shell);
                window.resize(size);
                window.show();
                spinLoop();
                // The section switch must hold the protection screen, because the model was put on
                // that section before the window was built.
                auto* view = qobject_cast<ProtectionView*>(window.sectionSwitch()->currentScreen());
                // A fatal failure here returns only from the font family's lambda, so the other
                // families and languages still run.
                ASSERT_NE(view, nullptr);
                view->refreshNow();
                spinLoop();
                // The picture names hold the language and the width but not the family, so each
                // family overwrites the pictures of the same language and width.
                const QString at = QStringLiteral("%1-%2").arg(QString::fromLatin1(language)).arg(size.width());
                corvane::testing::expectShownWhole(
                    window, {QString::fromStdString(L10n::tr("Controllo non completo"))}, where + QStringLiteral(", summary"));
                corvane::testing::expectWindowFits(window, where + QStringLiteral(", summary"));
                window.grab().save(corvane::testing::screenshotPath(QStringLiteral("protection-incomplete-%1.png").arg(at)));
                // Link 2 opens the hub on the first browser, the one read in part, so its unread
                // label must be visible and shown whole.
                screen.click(view->summaryPage()->auditLink(2));
                BrowserDetailPane* pane = view->privacyHub()->browserPane();
                ASSERT_EQ(view->privacyHub()->currentPane(), pane);
                ASSERT_TRUE(pane->unreadLabel()->isVisible());
                corvane::testing::expectShownWhole(window, {pane->unreadLabel()->text()}, where + QStringLiteral(", browser"));
                corvane::testing::expectWindowFits(window, where + QStringLiteral(", browser"));
                window.grab().save(corvane::testing::screenshotPath(QStringLiteral("protection-browser-partly-%1.png").arg(at)));
                // Back returns the screen to the summary. The window is destroyed anyway at the
                // end of the pass, when the next size begins.
                screen.click(view->backButton());
            }
        });
    }
}

}  // namespace
}  // namespace corvane::ui
