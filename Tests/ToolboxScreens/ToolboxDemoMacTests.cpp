// End to end on a generated demo Mac, through the main window with the real model, scanner and
// engines: Strumenti → Cestino → tick a file and a folder → delete them for good after the
// confirmation (both leave ~/.Trash, the receipt shows the bytes, the list asks for a new
// reading, the log holds "Cestino"); a file changed after the reading is not deleted and the
// status says why; an AI tool's cache goes to ~/.Trash; an iCloud copy freed on the Mac reads
// as only online; the activity log is cleared for good. Screenshots are written for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTest>

#include <sys/xattr.h>
#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/UI/Activity/ActivityView.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupPresenter.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupView.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Toolbox/ToolboxPanels.h"
#include "Corvane/UI/Toolbox/ToolboxView.h"
#include "Corvane/UI/Toolbox/TrashToolView.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/DemoMacWindow.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::waitUntil;

const std::string kDemoWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";

// Waits until the section's cross-fade and the finished operation's overlay are gone, so the
// screenshot shows the screen itself.
void shot(RootView& window, const char* name) {
    // The wait's result is ignored, so when the limit passes with a transition or an overlay still
    // present the screenshot is taken anyway and only the save is checked.
    waitUntil([&] { return !window.sectionSwitch()->isTransitioning() && window.findChildren<ScanOverlay*>().isEmpty(); }, 10);
    // One more turn of the event loop after the wait, so that work queued by the end of the
    // transition is handled before the window is grabbed.
    corvane::testing::spinLoop();
    // EXPECT rather than ASSERT: a screenshot that cannot be written is reported, but the test
    // goes on to its remaining checks.
    EXPECT_TRUE(window.grab().toImage().save(corvane::testing::screenshotPath(QString::fromLatin1(name))));
}

// The returned callback is handed to DemoMacWindow, which passes it the scanner's dependencies
// while building the demo Mac. It changes only the cloud worker executable and leaves the model's
// dependencies and the string argument untouched.
corvane::testing::DemoMacWindow::Adjust withCloudWorker() {
    return [](const std::string&, DiskScanner::Dependencies& scanner, AppModel::Dependencies&) {
        // Points the scanner's cloud reading at the worker inside the built application's
        // contents, named by kDemoWorker.
        scanner.cloud.workerExecutable = kDemoWorker;
    };
}

// The trash tool's row of the entry named `name`, showing more entries until it is listed.
int trashRow(TrashToolView& trash, AppModel& model, const std::string& name) {
    // The entry's id stays empty when no entry has this name. When several entries share the name,
    // the last one in the report wins.
    std::string id;
    // Dereferences the optional report without a check. Callers open the trash tool first, and the
    // first test asserts that the reading produced a report.
    for (const auto& entry : model.trashReport()->entries) {
        if (entry.name == name) id = entry.id;
    }
    // Returns -1 for a name the report lacks, without touching the view.
    if (id.empty()) return -1;
    // Each pass rebuilds the rows and looks for the automation id "trash-entry:<id>". When the
    // entry is not among them, the pass opens one more page through the first "more entries" row.
    // After 40 passes without the entry, the helper gives up.
    for (int page = 0; page < 40; ++page) {
        // Needed so that rows() and the list show the page opened in the previous pass.
        trash.refreshNow();
        const int row = trash.list()->rowOf(QString::fromStdString("trash-entry:" + id));
        if (row >= 0) return row;
        for (int other = 0; other < trash.list()->listModel()->rowCount(); ++other) {
            // Indexes rows() by list row, which relies on rows() and the list model keeping the
            // same order.
            if (trash.rows()[static_cast<std::size_t>(other)].kind == TrashRowKind::moreEntries) {
                trash.list()->activate(other, TrashToolView::moreEntries);
                // Opens only one page per pass; the next pass refreshes and looks again.
                break;
            }
        }
    }
    return -1;
}

// Ticks a row the way a user would, by clicking the entry's toggle in the list's viewport.
void tick(TrashToolView& trash, int row) {
    RowListView* list = trash.list();
    // The click is sent to viewport coordinates, so the row is scrolled into sight first and the
    // loop is spun so the scroll takes effect.
    list->scrollTo(list->listModel()->index(row));
    corvane::testing::spinLoop();
    const QPoint point = list->pointFor(row, TrashToolView::entryToggle);
    // A null point means the row has no toggle, as for an entry that cannot be emptied. Being an
    // ASSERT inside a helper, a failure here returns from tick only; the fatal failure is recorded
    // and the caller's later checks still run.
    ASSERT_FALSE(point.isNull()) << "the entry can be ticked";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

// Returns nullptr when the toolbox screen cannot be opened or the reading does not finish within
// the wait. Otherwise it returns the toolbox's trash view after a refresh has built it.
TrashToolView* openTrashTool(corvane::testing::DemoMacWindow& demo) {
    auto* toolbox = demo.open<ToolboxView>(AppSection::toolbox);
    if (toolbox == nullptr) return nullptr;
    // Clicking the trash card starts the trash reading; the model stays busy until the reading
    // ends.
    QTest::mouseClick(toolbox->card(ToolKind::trash), Qt::LeftButton);
    if (!waitUntil([&] { return !demo.model().isWorking(); }, 60)) return nullptr;
    toolbox->refreshNow();
    return toolbox->trashTool();
}

TEST(ToolboxDemoMac, EmptyATickedFileAndFolderFromTheTrash) {
    corvane::testing::DemoMacWindow demo("corvane-toolbox-trash");
    // DemoMacWindow builds the fake home with python3. When that fails, the test is skipped, not
    // failed, and the builder's error is reported.
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    // Constructed before any click, so that the confirmations the screens ask for are recorded
    // here instead of being shown. answer(0) chooses the first button, which is the confirming
    // one.
    corvane::testing::RecordingConfirmationPresenter confirmations;
    AppModel& model = demo.model();
    TrashToolView* trash = openTrashTool(demo);
    ASSERT_NE(trash, nullptr);
    ASSERT_TRUE(model.trashReport().has_value()) << model.statusMessage().value_or("");
    // More than 3'000 entries, so the named entries may lie past the first page and trashRow has
    // to page to reach them.
    EXPECT_GT(model.trashReport()->entries.size(), 3'000U);
    EXPECT_EQ(model.statusMessage(), "Cestini letti. Nessun elemento è selezionato automaticamente.");
    shot(demo.window(), "demo-trash-report.png");

    const std::string trashFolder = demo.home() + "/.Trash";
    // trashRow pages through the list until the named entry's row appears, then returns that row.
    const int file = trashRow(*trash, model, "bozza relazione.pdf");
    ASSERT_GE(file, 0);
    tick(*trash, file);
    const int folder = trashRow(*trash, model, "Cartella senza titolo");
    ASSERT_GE(folder, 0);
    tick(*trash, folder);
    // tick toggles the selection, so exactly two entries here also proves that neither click
    // landed on a row that was already ticked.
    ASSERT_EQ(model.selectedTrashEntries().size(), 2U);
    // Read before the deletion, so that the receipt and the activity log can be compared with what
    // was selected.
    const std::int64_t selectedBytes = model.selectedTrashBytes();
    EXPECT_GT(selectedBytes, 300 * 1024);
    // Refreshed so that the delete button reflects the two ticks before it is clicked.
    trash->refreshNow();
    QTest::mouseClick(trash->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.presented.size(), 1U);
    // The message opens with the count of selected entries.
    EXPECT_TRUE(confirmations.presented.back().request.message.starts_with("2 elementi selezionati, "));
    // Confirms the deletion. The deletion then runs asynchronously, hence the wait on isWorking.
    confirmations.answer(0);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    trash->refreshNow();

    EXPECT_FALSE(fs::exists(trashFolder + "/bozza relazione.pdf"));
    EXPECT_FALSE(fs::exists(trashFolder + "/Cartella senza titolo"));
    // An entry that was not ticked stays in the trash.
    EXPECT_TRUE(fs::exists(trashFolder + "/Installer vecchio.dmg"));
    EXPECT_EQ(model.statusMessage(), "2 elementi eliminati definitivamente dal Cestino.");
    EXPECT_EQ(model.trashLastRemovedBytes(), selectedBytes);
    // After a deletion the report is out of date: the model asks for a new reading, and the list
    // opens with the notice saying so.
    EXPECT_TRUE(model.trashNeedsRescan());
    EXPECT_EQ(trash->rows().front().kind, TrashRowKind::rescanNotice);
    // A receipt row with the size is present somewhere in the list.
    EXPECT_NE(std::find_if(trash->rows().begin(), trash->rows().end(),
                           [](const TrashRow& row) { return row.kind == TrashRowKind::receiptSize; }),
              trash->rows().end());
    ASSERT_FALSE(model.activities().empty());
    // The front activity is the one this deletion recorded, titled after the trash tool and
    // carrying the same bytes.
    EXPECT_EQ(model.activities().front().title, "Cestino");
    EXPECT_EQ(model.activities().front().reclaimedBytes, selectedBytes);
    trash->list()->scrollToBottom();  // the receipt closes the list
    shot(demo.window(), "demo-trash-receipt.png");
}

TEST(ToolboxDemoMac, AFileChangedAfterTheReadingStays) {
    corvane::testing::DemoMacWindow demo("corvane-toolbox-trash-changed");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    corvane::testing::RecordingConfirmationPresenter confirmations;
    AppModel& model = demo.model();
    TrashToolView* trash = openTrashTool(demo);
    ASSERT_NE(trash, nullptr);
    const std::string path = demo.home() + "/.Trash/appunti.txt";
    const int row = trashRow(*trash, model, "appunti.txt");
    ASSERT_GE(row, 0);
    tick(*trash, row);
    // Written to after the reading, before the confirmation.
    std::ofstream(path, std::ios::app) << "una riga aggiunta dopo la lettura\n";
    // Confirms through the model directly, using the selection it would hand to a dialog, so no
    // presenter answer is involved. The append above makes the file differ from what the reading
    // recorded.
    model.emptySelectedTrash(*model.trashConfirmationSelection());
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    // The changed file is kept.
    EXPECT_TRUE(fs::exists(path));
    const std::string status = model.statusMessage().value_or("");
    // Either status passes: a line that names the entry with the reason, or the operation's
    // overall failure that gives the same reason.
    EXPECT_TRUE(status.find("appunti.txt: Un elemento è cambiato dopo la lettura.") != std::string::npos ||
                status == "Impossibile eliminare gli elementi del Cestino: Un elemento è cambiato dopo la lettura.")
        << status;
    trash->refreshNow();
    shot(demo.window(), "demo-trash-changed.png");
}

TEST(ToolboxDemoMac, AnAIToolsCacheGoesToTheTrash) {
    corvane::testing::DemoMacWindow demo("corvane-toolbox-ai");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    corvane::testing::RecordingConfirmationPresenter confirmations;
    AppModel& model = demo.model();
    auto* toolbox = demo.open<ToolboxView>(AppSection::toolbox);
    ASSERT_NE(toolbox, nullptr);
    // Clicking the AI-tool card starts its reading; the test waits until the model is idle.
    QTest::mouseClick(toolbox->card(ToolKind::aiClutter), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    toolbox->refreshNow();
    ToolItemsPanel* panel = toolbox->itemsPanel();
    ASSERT_FALSE(model.toolItems().empty()) << model.statusMessage().value_or("");
    shot(demo.window(), "demo-toolbox-ai.png");
    // The Codex cache, ticked on its row.
    int row = -1;
    // Finds the cache row by its path suffix, taking the last match if there are several; the row
    // index is the item's index in the model.
    for (std::size_t index = 0; index < model.toolItems().size(); ++index) {
        if (model.toolItems()[index].path.ends_with("Library/Caches/com.openai.codex")) row = static_cast<int>(index);
    }
    ASSERT_GE(row, 0);
    const std::string cache = model.toolItems()[static_cast<std::size_t>(row)].path;
    // Ticks the row through the list's toggle target instead of a mouse click.
    panel->list()->activate(row, ToolItemsPanel::toggle);
    QTest::mouseClick(panel->moveButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.presented.size(), 1U);
    confirmations.answer(0);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    EXPECT_FALSE(fs::exists(cache));
    // The cache keeps its folder name inside ~/.Trash.
    EXPECT_TRUE(fs::exists(demo.home() + "/.Trash/com.openai.codex"));
    EXPECT_EQ(model.statusMessage(), "1 elemento spostato nel Cestino.");
    EXPECT_EQ(model.activities().front().title, "Disordine IA");
    // The activity records the reclaimed bytes of the moved cache.
    EXPECT_GT(model.activities().front().reclaimedBytes, 0);
}

TEST(ToolboxDemoMac, AFreedICloudCopyReadsOnlyOnline) {
    // Built with the real cloud worker, so that the iCloud reading runs through the scanner's
    // worker process.
    corvane::testing::DemoMacWindow demo("corvane-toolbox-cloud", withCloudWorker());
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    const std::string drive = demo.home() + "/Library/Mobile Documents/com~apple~CloudDocs";
    // getxattr with a null buffer and size 0 returns the attribute's size, or -1 when it cannot be
    // read. In that case the demo files carry no ubiquity state and the test is skipped.
    if (::getxattr((drive + "/Foto vacanze 2023.zip").c_str(), CloudUbiquityState::attributeName, nullptr, 0) < 0) {
        GTEST_SKIP() << "the demo Mac was made without user extended attributes";
    }
    corvane::testing::RecordingConfirmationPresenter confirmations;
    AppModel& model = demo.model();
    auto* view = demo.open<CloudCleanupView>(AppSection::cloudCleanup);
    ASSERT_NE(view, nullptr);
    shot(demo.window(), "demo-cloud-intro.png");
    // Scans the demo's iCloud Drive folder directly, with no folder chooser; the wait allows up to
    // 90.
    view->scanICloudDrive();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 90));
    view->refreshNow();
    // On failure, the model's status message explains why the screen shows something other than
    // results.
    ASSERT_EQ(view->shownContent(), CloudContent::results) << model.statusMessage().value_or("");
    int row = -1;
    for (std::size_t index = 0; index < model.cloudItems().size(); ++index) {
        if (model.cloudItems()[index].path.ends_with("/Contratto affitto firmato.pdf")) row = static_cast<int>(index);
    }
    ASSERT_GE(row, 0);
    const std::string path = model.cloudItems()[static_cast<std::size_t>(row)].path;
    // Precondition: the chosen file has a local copy that the model allows to be freed.
    ASSERT_TRUE(model.canEvictCloudItem(model.cloudItems()[static_cast<std::size_t>(row)]));
    // The file shared with Documents says why it stays.
    for (const auto& item : model.cloudItems()) {
        if (item.path.ends_with("/Progetto condiviso.bin")) {
            EXPECT_EQ(CloudCleanupPresenter::rowStatus(item, false),
                      "Il file ha altri nomi sul disco: liberarne la copia locale li svuoterebbe tutti.");
        }
    }
    // Ticks the row, then refreshes so that the free button reflects the selection.
    view->list()->activate(row, CloudCleanupView::toggleTarget);
    view->refreshNow();
    ASSERT_TRUE(view->freeButton()->isEnabled());
    shot(demo.window(), "demo-cloud-results.png");
    QTest::mouseClick(view->freeButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.presented.size(), 1U);
    confirmations.answer(0);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 90));
    // The status says that one local copy was removed and that the file stays on iCloud.
    EXPECT_EQ(model.statusMessage(), "Rimossa 1 copia locale; il file resta su iCloud.");
    bool found = false;
    // Looks the file up again in the items listed after the eviction; found guards against the
    // file having vanished from the list.
    for (const auto& item : model.cloudItems()) {
        if (item.path != path) continue;
        found = true;
        EXPECT_EQ(item.availability, CloudAvailability::onlineOnly);
        EXPECT_EQ(CloudCleanupPresenter::rowStatus(item, model.hasPartialCloudScan()), "Disponibile solo online");
    }
    EXPECT_TRUE(found);
    // The eviction clears the selection.
    EXPECT_TRUE(model.selectedCloudIDs().empty());
}

TEST(ToolboxDemoMac, TheActivityLogIsClearedForGood) {
    corvane::testing::DemoMacWindow demo("corvane-toolbox-activity");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    corvane::testing::RecordingConfirmationPresenter confirmations;
    AppModel& model = demo.model();
    // Something to log: a reading of the snapshots through the demo's tmutil.
    auto* toolbox = demo.open<ToolboxView>(AppSection::toolbox);
    ASSERT_NE(toolbox, nullptr);
    QTest::mouseClick(toolbox->card(ToolKind::timeMachine), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    EXPECT_FALSE(model.timeMachineSnapshots().empty()) << model.statusMessage().value_or("");
    toolbox->refreshNow();
    shot(demo.window(), "demo-toolbox-snapshots.png");
    // The snapshot reading recorded an activity, so the log has something to clear.
    ASSERT_FALSE(model.activities().empty());

    auto* view = demo.open<ActivityView>(AppSection::activity);
    ASSERT_NE(view, nullptr);
    shot(demo.window(), "demo-activity.png");
    // The clear button asks for confirmation first; answer(0) confirms.
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.presented.size(), 1U);
    confirmations.answer(0);
    view->refreshNow();
    EXPECT_TRUE(model.activities().empty());
    EXPECT_TRUE(view->showsEmptyTimeline());
    // A later start reads an empty log.
    UserDefaults reread(demo.defaultsPath());
    // The activity key is gone from the stored defaults, not merely emptied in memory.
    EXPECT_FALSE(reread.value(AppModel::activityDefaultsKey).has_value());
}

}  // namespace
}  // namespace corvane::ui
