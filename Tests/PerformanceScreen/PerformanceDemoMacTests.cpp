// The "Avvio e sistema" screen through the main window on a small demo Mac, with the real model,
// scanner and startup engines and the demo's stand-ins: Disk Gauge's updater switched off (its
// file in Corvane's store, launchctl's log with the bootout, the row "Disattivato") and on
// again, a user agent moved to ~/.Trash; the login items read behind the administrator prompt
// (a fake osascript) and one removed; "Svuota cache DNS" run through its confirmation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <QLabel>
#include <QTest>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Performance/StartupLists.h"
#include "Support/DemoMacWindow.h"
#include "Support/FakeOsascript.h"
#include "Support/TrustedToolFolders.h"
#include "Support/FakeTool.h"
#include "PerformanceScreen/StartupListRows.h"
#include "Support/RecordingConfirmationPresenter.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::DemoMacWindow;
using corvane::testing::RecordingConfirmationPresenter;
using corvane::testing::clickRow;
using corvane::testing::readFile;
using corvane::testing::rowLabelled;
using corvane::testing::rowNamed;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

// The demo Mac's user agent is found by this launchd label. The same label builds both the plist
// path under ~/Library/LaunchAgents and the path Corvane keeps it at while it is switched off.
constexpr const char* kUpdater = "com.gaugeworks.diskgauge.updater";

// Answers the one open confirmation with its first button and waits for the model.
void confirm(RecordingConfirmationPresenter& dialogs, DemoMacWindow& mac, const std::string& title) {
    // A fatal assertion inside a void helper ends only the helper, not the calling test. The
    // caller's following checks then report what went wrong if no confirmation, or more than one,
    // was open.
    ASSERT_EQ(dialogs.pending(), 1U);
    EXPECT_EQ(dialogs.presented.back().request.title, title);
    // Button 0 is the action and the cancel button comes second, as the presenter's dialogs build
    // them. Answering 0 therefore confirms.
    dialogs.answer(0);
    // The confirmed change runs while the model reports itself working. The checks wait for that
    // flag to clear, polling with a limit of 30, before looking at files or rows.
    ASSERT_TRUE(waitUntil([&] { return !mac.model().isWorking(); }, 30));
    // Lets the queued events run so the list views catch up with the model's new state before the
    // test reads their rows.
    spinLoop();
}

TEST(PerformanceDemoMac, AnUpdaterSwitchedOffAndOnAndAUserAgentMovedToTheTrash) {
    DemoMacWindow mac("corvane-performance-demo");
    // A demo Mac that could not be built skips the test and shows the window's own error, rather
    // than failing on a missing root.
    if (!mac.made()) GTEST_SKIP() << mac.error();
    RecordingConfirmationPresenter dialogs;
    auto* view = mac.open<PerformanceView>(AppSection::performance);
    ASSERT_NE(view, nullptr);
    // The background list starts empty. This click starts the reading of launch items, whose rows
    // arrive later, hence the wait for the updater's row.
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);  // "Rileggi elenco"
    StartupListView* list = view->backgroundPanel()->list();
    ASSERT_TRUE(waitUntil([&] { return rowLabelled(list, kUpdater) >= 0; }, 30));

    const std::string agent = mac.home() + "/Library/LaunchAgents/" + kUpdater + ".plist";
    const std::string stored =
        mac.home() + "/Library/Application Support/Corvane/DisabledLaunchAgents/" + kUpdater + ".plist";
    // The demo Mac's launchctl appends one tab-separated line per call: the verb, the domain, then
    // the plist path. The checks below search this log for those lines.
    const std::string log = mac.root() + "/private/var/db/com.apple.launchd.demo/launchctl.log";
    // launchctl names the user's login session as gui/<uid>, so the expected log lines carry the
    // running user's id.
    const std::string domain = "gui/" + std::to_string(::getuid());
    ASSERT_TRUE(fs::exists(agent));
    // The name comes from the listed item itself, so the dialog titles and the status message are
    // compared with whatever name the item presents.
    const std::string name = list->listModel()->startupItem(rowLabelled(list, kUpdater)).name();
    EXPECT_EQ(list->listModel()->row(rowLabelled(list, kUpdater)).trailing.text, "Disattiva");

    // Hitting the row's trailing control, not its tick box, asks to switch the item off and opens
    // a single confirmation.
    clickRow(list, rowLabelled(list, kUpdater), StartupRowHit::control);
    confirm(dialogs, mac, "Disattivare " + name + "?");
    EXPECT_EQ(mac.model().statusMessage(), std::optional<std::string>(name + " disattivato e conservato da Corvane."));
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_TRUE(fs::exists(stored));
    // Switching off must both move the plist into Corvane's store and unload the job: the bootout
    // line for this domain and this plist proves the second.
    EXPECT_NE(readFile(log).find("bootout\t" + domain + "\t" + agent), std::string::npos) << readFile(log);
    // The list is rebuilt after the change, so the row is looked up again by label instead of
    // reusing the old index.
    int row = rowLabelled(list, kUpdater);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list->listModel()->row(row).subtitle.starts_with("Disattivato")) << list->listModel()->row(row).subtitle;
    EXPECT_EQ(list->listModel()->row(row).trailing.text, "Riattiva");

    // The same control now reads "Riattiva". Confirming it puts the plist back and logs a
    // bootstrap for the same domain and path.
    clickRow(list, row, StartupRowHit::control);
    confirm(dialogs, mac, "Riattivare " + name + "?");
    EXPECT_TRUE(fs::exists(agent));
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_NE(readFile(log).find("bootstrap\t" + domain + "\t" + agent), std::string::npos) << readFile(log);
    row = rowLabelled(list, kUpdater);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list->listModel()->row(row).subtitle.starts_with("Utente"));
    // The model kept one activity for each confirmed change, so exactly the switch-off and the
    // switch-on are recorded.
    ASSERT_EQ(mac.model().activities().size(), 2U);
    EXPECT_EQ(mac.model().activities()[0].title, "Elemento in background");

    // The backup agent, ticked and confirmed, goes to the Trash; the row goes with it.
    const int backup = rowLabelled(list, "com.backup.agent");
    // A selection hit only ticks the row. The footer's count follows the tick, and nothing changes
    // until the removal button is confirmed.
    clickRow(list, backup, StartupRowHit::selection);
    EXPECT_EQ(view->footerCount()->text(), QStringLiteral("1 voce selezionata"));
    QTest::mouseClick(view->removalButton(), Qt::LeftButton);
    confirm(dialogs, mac, "Rimuovere l’elemento selezionato?");
    EXPECT_EQ(mac.model().statusMessage(), std::optional<std::string>("Elemento in background rimosso e spostato nel Cestino."));
    // A user agent removed from the background list goes to ~/.Trash under its own file name, and
    // its LaunchAgents copy is gone.
    EXPECT_TRUE(fs::exists(mac.home() + "/.Trash/com.backup.agent.plist"));
    EXPECT_FALSE(fs::exists(mac.home() + "/Library/LaunchAgents/com.backup.agent.plist"));
    EXPECT_EQ(rowLabelled(list, "com.backup.agent"), -1);
    // Only the removed row leaves the list. The updater, put back above, is still listed.
    EXPECT_GE(rowLabelled(list, kUpdater), 0);
}

TEST(PerformanceDemoMac, LoginItemsReadBehindThePromptAndOneRemoved) {
    // These are optionals so the callback can build them once the demo root is known. They are
    // declared before mac, so they are destroyed after it and outlive every use the window makes
    // of them.
    std::optional<corvane::testing::FakeOsascript> osascript;
    std::optional<corvane::testing::FakeTool> sfltool;
    std::optional<ScopedToolOverrides> overrides;
    std::optional<corvane::testing::TrustedToolFolders> trusted;
    // The callback runs while DemoMacWindow builds the Mac and receives its root. This is what
    // lets the tools point at files inside that root.
    DemoMacWindow mac("corvane-performance-login", [&](const std::string& root, DiskScanner::Dependencies&,
                                                        AppModel::Dependencies&) {
        // Without rights the records cannot be read; the prompt's sandbox has them. The fake
        // sfltool lies beside the demo Mac, in a folder taken as root's own.
        const std::string tools = root + "/../tools";
        // The tools folder sits beside the demo root and is registered as trusted, so the
        // overrides below may point into it.
        trusted.emplace(std::vector<std::string>{tools});
        osascript.emplace(tools + "/bin", tools + "/sandbox");
        // A file named granted exists only in the sandbox folder. The sfltool script fails with
        // "Operation not permitted" unless its current folder holds that file, so only the run
        // behind the prompt can read the records.
        corvane::testing::writeShellScript(tools + "/sandbox/granted", "");
        // When allowed, the script prints the demo root's dumpbtm.txt, which is where the login
        // items this test expects come from.
        sfltool.emplace(tools, "sfltool",
                        "[ -e granted ] || { echo 'Operation not permitted' >&2; exit 1; }\ncat " +
                            corvane::testing::shellQuoted(
                                root + "/private/var/db/com.apple.backgroundtaskmanagement/dumpbtm.txt") +
                            "\n");
        // Starts from osascript's own overrides and adds /usr/bin/sfltool. The ScopedToolOverrides
        // then keeps both in force for as long as the optional lives.
        auto tools_ = osascript->toolOverrides();
        tools_["/usr/bin/sfltool"] = sfltool->path();
        overrides.emplace(tools_);
    });
    if (!mac.made()) GTEST_SKIP() << mac.error();
    RecordingConfirmationPresenter dialogs;
    auto* view = mac.open<PerformanceView>(AppSection::performance);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->railButton(StartupCatalog::login), Qt::LeftButton);
    // Before the protected read, the login page shows the prompt widget in place of a list.
    EXPECT_EQ(view->shownContent()->findChild<QWidget*>(QStringLiteral("loginPrompt")), view->loginPrompt());
    QTest::mouseClick(view->promptReadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !mac.model().isWorking(); }, 30));
    spinLoop();
    // Exactly one script ran through osascript: the authorised read the prompt's button started.
    EXPECT_EQ(osascript->scripts().size(), 1U) << "the records were read behind the prompt";
    // sfltool's call count is pinned, so any change in how a reading reaches sfltool shows up
    // here.
    EXPECT_EQ(sfltool->calls().size(), 2U);
    ASSERT_TRUE(mac.model().hasReadProtectedLoginItems());
    StartupListView* list = view->loginPanel()->list();
    ASSERT_EQ(list->model()->rowCount(), 4);
    // The hero's first readout is the login count. After the protected read it agrees with the
    // list's four rows.
    EXPECT_EQ(view->readout(0)->valueLabel()->text(), QStringLiteral("4"));

    clickRow(list, rowNamed(list, "Studio Meter"), StartupRowHit::selection);
    QTest::mouseClick(view->removalButton(), Qt::LeftButton);
    confirm(dialogs, mac, "Rimuovere l’elemento selezionato?");
    EXPECT_EQ(mac.model().statusMessage(),
              std::optional<std::string>("Elemento di login rimosso. L’applicazione è rimasta installata."));
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(rowNamed(list, "Studio Meter"), -1);
    // Still one script: removing an entry from the login list did not go through osascript again.
    EXPECT_EQ(osascript->scripts().size(), 1U) << "a login-list entry needs no script";
    // The login list itself lost the entry: a read without authorisation finds only Harbor Mail.
    EXPECT_EQ(mac.model().scanner()->readLoginItems(false).items.size(), 1U);
}

TEST(PerformanceDemoMac, FlushingTheDnsCacheThroughItsConfirmation) {
    DemoMacWindow mac("corvane-performance-dns");
    if (!mac.made()) GTEST_SKIP() << mac.error();
    RecordingConfirmationPresenter dialogs;
    auto* view = mac.open<PerformanceView>(AppSection::performance);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->railButton(StartupCatalog::maintenance), Qt::LeftButton);
    // The maintenance rail shows one row per task. The DNS row is fetched by its task id so it can
    // be clicked like a button.
    MaintenanceRowButton* row = view->maintenanceRow(MaintenanceTaskID::dnsCache);
    ASSERT_TRUE(row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
    // A maintenance confirmation is titled with the task's own action name, which is why the title
    // matches the row's action.
    confirm(dialogs, mac, "Svuota cache DNS");
    // The row's presentation is rebuilt from the model's results only on refresh. Without this the
    // checks would read the row as it was before the run.
    view->refreshNow();
    // at() throws if the model stored no result for the task, failing the test when the run left
    // nothing behind.
    const auto& result = mac.model().maintenanceResults().at(MaintenanceTaskID::dnsCache);
    EXPECT_TRUE(result.succeeded) << result.message;
    EXPECT_EQ(row->presentation().status, MaintenanceRowStatus::done);
    EXPECT_EQ(row->presentation().statusSymbol, "checkmark.circle.fill");
    EXPECT_EQ(row->presentation().secondLine, result.message);
    // The rail counts completed tasks in the singular for one, as the RailValues table also pins.
    EXPECT_EQ(view->railButton(StartupCatalog::maintenance)->value(), QStringLiteral("1 completato"));
    ASSERT_FALSE(mac.model().activities().empty());
    EXPECT_EQ(mac.model().activities()[0].title, "Manutenzione");
}

}  // namespace
}  // namespace corvane::ui
