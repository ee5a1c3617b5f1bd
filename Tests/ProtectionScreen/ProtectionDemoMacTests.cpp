// The integrity screen through the main window on a small demo Mac with the real engines: the
// check, two Firefox history hosts removed (the database loses their visits and stays sound), a
// copy of `sleep` running as the demo's Firefox keeping its data out of reach, a microphone grant
// revoked through the demo's tccutil, one recent document leaving its list (every other list
// byte for byte as it was), and a suspicious agent stopped through launchctl before its property
// list goes to the Trash.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

#include <QLabel>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Protection/ProtectionList.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Protection/ProtectionWidgets.h"
#include "Support/DemoMacWindow.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"
#include "Support/TempDir.h"

// Declared here so that posix_spawn below hands the spawned copy of sleep this process's own
// environment.
extern char** environ;

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::DemoMacWindow;
using corvane::testing::runProgram;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

// Runs the sqlite3 command-line tool on one database; "-init /dev/null" keeps any user start-up
// file from adding output, a non-zero status fails the test without stopping it and shows the
// tool's error, and trailing newlines are stripped so a single count compares as plain "0" or "1".
std::string sqlite(const std::string& database, const std::string& sql) {
    const auto run = runProgram("/usr/bin/sqlite3", {"-init", "/dev/null", database, sql});
    EXPECT_EQ(run.status, 0) << run.error;
    std::string output = run.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// A picture of the screen for review, whose texts must all fit.
void saveScreenshot(QWidget& widget, const QString& name) {
    // Events are spun first so pending layout and painting reach the widget before it is grabbed;
    // then the picture is saved under screenshotPath, and expectNoCutText fails the test where any
    // drawn text does not fit.
    spinLoop();
    EXPECT_TRUE(widget.grab().toImage().save(corvane::testing::screenshotPath(name))) << name.toStdString();
    corvane::testing::expectNoCutText(widget, name);
}

// The integrity screen of the demo's window after a completed check.
struct CheckedScreen {
    // With the start-up readings, as the application starts (the check reads the startup items
    // they publish).
    explicit CheckedScreen(bool startupReadings = false)
        : reading_(startupReadings),
          window("corvane-protection-demo", [startupReadings](const std::string&, DiskScanner::Dependencies&,
                                                              AppModel::Dependencies& model) {
              // The model loads its initial state only when start-up readings are asked for; the
              // lambda holds its own copy of the flag rather than a reference to the constructor's
              // parameter.
              model.loadInitialState = startupReadings;
          }) {}

    // Kept for startupReadings(), which open() reads to decide whether to wait for the start-up
    // items.
    bool reading_;
    // The demo Mac's main window; made() is false when the demo could not be built, and each test
    // then skips with its error.
    DemoMacWindow window;
    // Collects the confirmation dialogs the screen raises; a test answers the last one by the text
    // of one of its buttons, and answer() returns whether that button was there.
    corvane::testing::ConfirmationAnswers answers;
    // Stays null until open() finds the integrity screen; the other helpers dereference it, so
    // they need a successful open() first.
    ProtectionView* view = nullptr;

    // Builds the checked state in a fixed order: start-up readings done, integrity section opened,
    // intro button clicked to start the check, model idle, view refreshed. Returns true only when
    // the screen then shows its summary.
    bool open() {
        if (!window.made()) return false;
        // The start-up readings (when asked for) end before the check, as a user's click would.
        EXPECT_TRUE(waitUntil([&] { return !window.model().startupItems().empty() || !startupReadings(); }, 30));
        view = window.open<ProtectionView>(AppSection::protection);
        EXPECT_NE(view, nullptr);
        if (view == nullptr) return false;
        QTest::mouseClick(view->introButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !window.model().isWorking(); }, 90));
        spinLoop();
        // The view is refreshed explicitly so what it shows matches the model after the check,
        // rather than waiting for its own update.
        view->refreshNow();
        return view->shownContent() == ProtectionShell::Content::summary;
    }
    bool startupReadings() const { return reading_; }
    // Waits for the model to finish the action just confirmed, then refreshes the view. Its ASSERT
    // only leaves this helper, but gtest still records the fatal failure.
    void idle() {
        ASSERT_TRUE(waitUntil([&] { return !window.model().isWorking(); }, 60));
        spinLoop();
        view->refreshNow();
    }
    // The row is scrolled into view first so pointFor can give a point inside the viewport; a null
    // point means the row or its hit area could not be found and stops the helper.
    void clickRow(ProtectionListView* list, int row, ProtectionListHit hit = ProtectionListHit::row) {
        list->scrollTo(list->model()->index(row, 0));
        spinLoop();
        const QPoint point = list->pointFor(row, hit);
        ASSERT_FALSE(point.isNull()) << "row " << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        spinLoop();
    }
    // The row of the category titled `title` in the browser pane.
    int categoryRow(const std::string& title) const {
        // Searches the browser pane's entries in order and returns the first category row with
        // that exact title, or -1 when there is none.
        const auto& entries = view->privacyHub()->browserPane()->list()->entries();
        for (std::size_t row = 0; row < entries.size(); ++row) {
            if (entries[row].kind == ProtectionListKind::category && entries[row].title.toStdString() == title) {
                return static_cast<int>(row);
            }
        }
        return -1;
    }
};

TEST(ProtectionDemoMac, TwoFirefoxHistoryHostsLeaveASoundDatabase) {
    CheckedScreen screen;
    if (!screen.window.made()) GTEST_SKIP() << screen.window.error();
    ASSERT_TRUE(screen.open());
    saveScreenshot(*screen.view, QStringLiteral("protection-demo-summary.png"));
    // The third audit link on the summary opens the privacy hub, which the next line expects to
    // land on Firefox's pane.
    QTest::mouseClick(screen.view->summaryPage()->auditLink(2), Qt::LeftButton);
    spinLoop();
    PrivacyHubPage* hub = screen.view->privacyHub();
    ASSERT_EQ(hub->currentPane(), hub->browserPane()) << "the hub opens on Firefox";
    EXPECT_EQ(screen.view->screenState().selectedBrowser, BrowserPrivacyBrowser::firefox);
    BrowserDetailPane* pane = hub->browserPane();
    const int history = screen.categoryRow("Cronologia browser");
    ASSERT_GE(history, 0);
    // The category is expanded only when it is collapsed, so that its first two records sit at
    // history + 1 and history + 2 for the clicks below.
    if (!pane->list()->entries()[static_cast<std::size_t>(history)].expanded) {
        screen.clickRow(pane->list(), history, ProtectionListHit::expand);
    }
    screen.clickRow(pane->list(), history + 1);
    screen.clickRow(pane->list(), history + 2);
    const auto& entries = pane->list()->entries();
    // Each record's key carries the database path in its third element and the host's rev_host
    // value in its fourth; both feed the SQL below.
    const auto first = std::get<BrowserRecordKey>(entries[static_cast<std::size_t>(history + 1)].key);
    const auto second = std::get<BrowserRecordKey>(entries[static_cast<std::size_t>(history + 2)].key);
    const std::string places = std::get<2>(first);
    ASSERT_TRUE(places.ends_with("/places.sqlite")) << places;
    const std::string visits = "SELECT count(*) FROM moz_historyvisits v JOIN moz_places p ON p.id = v.place_id "
                               "WHERE v.visit_type NOT IN (4,7,8,9) AND p.rev_host IN ('" +
                               std::get<3>(first) + "','" + std::get<3>(second) + "');";
    // The visits must exist before removal, so that the "0" after removal shows they were removed
    // rather than never there.
    ASSERT_NE(sqlite(places, visits), "0");
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    saveScreenshot(*screen.view, QStringLiteral("protection-demo-firefox.png"));

    // The remove click raises a confirmation; nothing is removed until it is answered with
    // "Rimuovi", after which idle() waits for the removal to finish.
    QTest::mouseClick(pane->removeButton(), Qt::LeftButton);
    spinLoop();
    ASSERT_TRUE(screen.answers.hasPending());
    EXPECT_NE(screen.answers.last().message.find("di Firefox."), std::string::npos) << screen.answers.last().message;
    ASSERT_TRUE(screen.answers.answer("Rimuovi"));
    screen.idle();

    EXPECT_EQ(sqlite(places, visits), "0");
    // integrity_check answers "ok" only when the database is sound after the rows were deleted.
    EXPECT_EQ(sqlite(places, "PRAGMA integrity_check;"), "ok");
    EXPECT_TRUE(screen.view->screenState().selectedBrowserRecords.empty());
    ASSERT_FALSE(screen.window.model().activities().empty());
    EXPECT_EQ(screen.window.model().activities()[0].title, "Privacy browser");
    ASSERT_TRUE(screen.window.model().statusMessage());
    EXPECT_TRUE(screen.window.model().statusMessage()->starts_with("Rimossi ")) << *screen.window.model().statusMessage();
}

// The demo's Chrome keeps a second profile, "Lavoro", that Corvane does not read: the rail says
// Chrome is read in part and its pane names the profile with why.
TEST(ProtectionDemoMac, NothingWhereNothingWasReadChromeNamesTheProfileNotRead) {
    CheckedScreen screen;
    if (!screen.window.made()) GTEST_SKIP() << screen.window.error();
    ASSERT_TRUE(screen.open());
    QTest::mouseClick(screen.view->summaryPage()->auditLink(2), Qt::LeftButton);
    spinLoop();
    PrivacyHubPage* hub = screen.view->privacyHub();
    // The rail lists Firefox first, so index 1 is Chrome.
    QTest::mouseClick(hub->railButtons()[1], Qt::LeftButton);  // Firefox, then Chrome
    spinLoop();
    ASSERT_EQ(screen.view->screenState().selectedBrowser, BrowserPrivacyBrowser::chrome);
    const auto& privacy = screen.window.model().protectionPrivacyReport();
    ASSERT_TRUE(privacy);
    const BrowserPrivacySource* chrome = PrivacyHub::sourceFor(&*privacy, BrowserPrivacyBrowser::chrome);
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(PrivacyHub::stateWord(*chrome, false).toStdString(), "letto in parte");
    const QString unread = hub->browserPane()->unreadLabel()->text();
    EXPECT_TRUE(hub->browserPane()->unreadLabel()->isVisibleTo(hub));
    EXPECT_TRUE(unread.contains(QStringLiteral("Profilo «Lavoro» (Profile 1): non letto da Corvane"))) << unread.toStdString();
    bool statusShown = false;
    // Every label in the pane is searched for the status line, because the test reaches it through
    // no accessor of its own.
    for (const QLabel* label : hub->browserPane()->findChildren<QLabel*>()) {
        statusShown = statusShown || label->text() == QStringLiteral("Letto in parte: 1 profilo letto; non letti da Corvane: Lavoro.");
    }
    EXPECT_TRUE(statusShown);
    saveScreenshot(*screen.view, QStringLiteral("protection-demo-chrome.png"));
}

TEST(ProtectionDemoMac, AFirefoxThatRunsKeepsItsDataOutOfReach) {
    CheckedScreen screen;
    if (!screen.window.made()) GTEST_SKIP() << screen.window.error();
    ASSERT_TRUE(screen.open());
    // A copy of sleep runs as the demo's Firefox executable.
    const std::string executable = screen.window.root() + "/Applications/Firefox.app/Contents/MacOS/firefox";
    // The demo's Firefox executable is replaced with a copy of sleep, so a process runs from
    // Firefox's path and the model can report Firefox as running.
    fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
    pid_t pid = 0;
    // The "60" keeps the process alive long enough for the test; posix_spawn takes non-const
    // strings, hence the casts.
    char* arguments[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, arguments, environ), 0);
    // The destructor kills and reaps the spawned process on every way out of the test, including a
    // failed ASSERT.
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{pid};
    ASSERT_TRUE(waitUntil([&] { return screen.window.model().runningBrowsers().contains(BrowserPrivacyBrowser::firefox); }));

    screen.view->openPrivacyHub();
    BrowserDetailPane* pane = screen.view->privacyHub()->browserPane();
    // The recommended quick selection must pick some records, so that the disabled remove button
    // is due to the running browser and not to an empty selection.
    QTest::mouseClick(pane->quickButton(BrowserPage::QuickSelection::recommended), Qt::LeftButton);
    spinLoop();
    EXPECT_FALSE(screen.view->screenState().selectedBrowserRecords.empty());
    EXPECT_TRUE(pane->runningBadge()->isVisible());
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    EXPECT_EQ(pane->footerDetail()->text().toStdString(), "Chiudi il browser per rendere disponibile la rimozione.");
    // The rail's word for Firefox says so too.
    EXPECT_EQ(screen.view->privacyHub()->railButtons()[0]->row().detail.toStdString(), "aperto");
    // Asked anyway (the dialog was open when it started), the model refuses and keeps the selection.
    screen.view->requestConfirmation(ProtectionDialogs::Kind::browserData);
    ASSERT_TRUE(screen.answers.answer("Rimuovi"));
    EXPECT_EQ(screen.window.model().statusMessage(),
              "Chiudi Firefox prima di rimuovere cookie, cronologia o dati della sessione.");
    EXPECT_FALSE(screen.view->screenState().selectedBrowserRecords.empty());
    EXPECT_FALSE(screen.window.model().isWorking());
}

TEST(ProtectionDemoMac, AGrantIsRevokedThroughTheDemosTccutil) {
    CheckedScreen screen;
    if (!screen.window.made()) GTEST_SKIP() << screen.window.error();
    ASSERT_TRUE(screen.open());
    // The second audit link opens the permissions page.
    QTest::mouseClick(screen.view->summaryPage()->auditLink(1), Qt::LeftButton);
    spinLoop();
    PermissionDetailPage* page = screen.view->permissionPage();
    ASSERT_FALSE(page->showsAccessState());
    const auto& entries = page->list()->entries();
    int firefox = -1;
    // Every row is scanned and the last whose detail is Firefox's bundle identifier is kept.
    for (std::size_t row = 0; row < entries.size(); ++row) {
        if (entries[row].detail.toStdString() == "org.mozilla.firefox") firefox = static_cast<int>(row);
    }
    ASSERT_GE(firefox, 0);
    EXPECT_EQ(entries[static_cast<std::size_t>(firefox)].title.toStdString(), "Firefox");
    EXPECT_FALSE(entries[static_cast<std::size_t>(firefox)].iconPath.empty()) << "the installed application's icon";
    screen.clickRow(page->list(), firefox);
    EXPECT_EQ(page->footerTitle()->text().toStdString(), "1 accesso selezionato");
    QTest::mouseClick(page->revokeButton(), Qt::LeftButton);
    spinLoop();
    EXPECT_EQ(screen.answers.last().title, "Revocare l’accesso selezionato?");
    ASSERT_TRUE(screen.answers.answer("Revoca"));
    screen.idle();

    const std::string database = screen.window.home() + "/Library/Application Support/com.apple.TCC/TCC.db";
    // After the revoke, only the microphone grant is gone from the demo's TCC database; the camera
    // grant, counted next, must still be there.
    EXPECT_EQ(sqlite(database, "SELECT count(*) FROM access WHERE client='org.mozilla.firefox' AND "
                               "service='kTCCServiceMicrophone';"),
              "0");
    EXPECT_EQ(sqlite(database, "SELECT count(*) FROM access WHERE client='org.mozilla.firefox' AND "
                               "service='kTCCServiceCamera';"),
              "1");
    EXPECT_EQ(screen.window.model().statusMessage(), "Accesso revocato. L’app dovrà chiedere nuovamente il permesso.");
    for (const auto& entry : page->list()->entries()) EXPECT_NE(entry.detail.toStdString(), "org.mozilla.firefox");
}

TEST(ProtectionDemoMac, ARecentDocumentLeavesItsListAndNothingElseChanges) {
    CheckedScreen screen;
    if (!screen.window.made()) GTEST_SKIP() << screen.window.error();
    ASSERT_TRUE(screen.open());
    const std::string folder = screen.window.home() + "/Library/Application Support/com.apple.sharedfilelist/";
    const std::string documents = folder + "com.apple.LSSharedFileList.RecentDocuments.sfl2";
    // The other two recent lists are read before the action, so they can be compared byte for byte
    // afterwards.
    const std::string applications = corvane::testing::readFile(folder + "com.apple.LSSharedFileList.RecentApplications.sfl2");
    const std::string servers = corvane::testing::readFile(folder + "com.apple.LSSharedFileList.RecentServers.sfl2");
    const std::string before = corvane::testing::readFile(documents);

    screen.view->openPrivacyHub();
    PrivacyHubPage* hub = screen.view->privacyHub();
    QTest::mouseClick(hub->railButtons()[2], Qt::LeftButton);  // Firefox, Chrome, then the recent items
    spinLoop();
    ASSERT_EQ(hub->currentPane(), hub->recentPane());
    RecentDetailPane* recents = hub->recentPane();
    QTest::mouseClick(recents->categoryButton(RecentItemCategory::documents), Qt::LeftButton);
    spinLoop();
    const auto& entries = recents->list()->entries();
    ASSERT_GE(entries.size(), 2u);
    const auto chosen = std::get<RecentEntryKey>(entries[0].key);
    // Group 1 of the recent items is taken here as the documents group, matching groups[1] in the
    // fresh scan below.
    const std::size_t documentsBefore = screen.window.model().protectionPrivacyReport()->recentItems[1].items.size();
    screen.clickRow(recents->list(), 0);
    QTest::mouseClick(recents->removeButton(), Qt::LeftButton);
    spinLoop();
    EXPECT_EQ(screen.answers.last().title, "Rimuovere il collegamento selezionato?");
    ASSERT_TRUE(screen.answers.answer("Rimuovi dagli Elementi recenti"));
    screen.idle();

    EXPECT_NE(corvane::testing::readFile(documents), before);
    EXPECT_EQ(corvane::testing::readFile(folder + "com.apple.LSSharedFileList.RecentApplications.sfl2"), applications);
    EXPECT_EQ(corvane::testing::readFile(folder + "com.apple.LSSharedFileList.RecentServers.sfl2"), servers);
    // The list read again: every other document still there, the chosen one gone.
    DiskScanner scanner;
    const auto groups = scanner.recentItemGroups();
    ASSERT_EQ(groups.size(), 3u);
    std::set<RecentEntryKey> left;
    for (const auto& entry : groups[1].items) left.insert(keyOf(entry));
    EXPECT_FALSE(left.contains(chosen));
    // Exactly one document left the list: the ones still there, plus the chosen one, equal the
    // count before.
    EXPECT_EQ(left.size() + 1, documentsBefore);
    EXPECT_EQ(screen.window.model().protectionPrivacyReport()->recentItems[1].items.size() + 1, documentsBefore);
    EXPECT_EQ(screen.window.model().statusMessage(),
              "Collegamento rimosso dagli Elementi recenti. L’originale è rimasto al suo posto.");
}

TEST(ProtectionDemoMac, ASuspiciousAgentIsStoppedBeforeItsFileGoesToTheTrash) {
    // Start-up readings are asked for, so the check has the startup items in which it finds the
    // invalid agent.
    CheckedScreen screen(true);
    if (!screen.window.made()) GTEST_SKIP() << screen.window.error();
    ASSERT_TRUE(screen.open());
    const std::string log = screen.window.root() + "/private/var/db/com.apple.launchd.demo/launchctl.log";
    // The launchctl log is removed first, so what is read from it afterwards holds only the calls
    // made during this test.
    fs::remove(log);
    const auto& report = *screen.window.model().protectionReport();
    std::string agent;
    // The agent's path is taken from the finding with that exact title; the last match wins, and
    // an empty path stops the test.
    for (const auto& finding : report.findings) {
        if (finding.title == "Persistenza non valida · com.lumenapps.editor.helper.plist") agent = finding.path;
    }
    ASSERT_FALSE(agent.empty());
    ProtectionListView* list = screen.view->summaryPage()->findingsList();
    int row = -1;
    for (std::size_t index = 0; index < list->entries().size(); ++index) {
        // Finding rows are keyed by the finding's path, which is how the agent's row is located in
        // the list.
        if (std::get<std::string>(list->entries()[index].key) == agent) row = static_cast<int>(index);
    }
    ASSERT_GE(row, 0);
    screen.clickRow(list, row);
    EXPECT_EQ(screen.window.model().selectedSecurityFindingIDs(), std::set<std::string>{agent});
    QTest::mouseClick(screen.view->summaryPage()->moveButton(), Qt::LeftButton);
    spinLoop();
    ASSERT_TRUE(screen.answers.answer("Sposta nel Cestino"));
    screen.idle();

    EXPECT_EQ(screen.window.model().statusMessage(), "1 elemento sospetto spostato nel Cestino.");
    EXPECT_FALSE(fs::exists(agent));
    const std::string calls = corvane::testing::readFile(log);
    // The log must hold a bootout call, showing the agent was stopped through the demo's launchctl
    // and not only moved to the Trash.
    EXPECT_NE(calls.find("bootout"), std::string::npos) << calls;
    // The trashed agent must no longer appear among the report's findings.
    for (const auto& finding : screen.window.model().protectionReport()->findings) EXPECT_NE(finding.path, agent);
}

}  // namespace
}  // namespace corvane::ui
