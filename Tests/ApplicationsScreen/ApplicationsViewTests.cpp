// The applications screen offscreen over the real model on stub engines: the intro and the hero,
// the modes and the search, the inventory's families (search, expansion, scope), the storage
// detail, the installers' selection and confirmation, the updates list, and the uninstall
// review's situations (searching, "Riprova", frozen choices during a move, a partial failure).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/UI/Applications/ApplicationRemovalView.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Support/ApplicationStubEngines.h"

namespace corvane::ui {
namespace {

using corvane::testing::Gate;
using corvane::testing::spinLoop;
using corvane::testing::stubApplication;
using corvane::testing::stubInstaller;
using corvane::testing::stubResidual;
using corvane::testing::waitUntil;

// The screen over a model on stub engines, at the main window's size.
struct Screen : corvane::testing::ApplicationStubEngines {
    // Supplies the operations, defaults, scanner and helper that show() passes to the model; tests
    // also register their gates with it through track().
    corvane::testing::ModelHarness harness;
    // Every address the model asks to open is recorded here in order; nothing is opened, so the
    // updates test can compare the list.
    std::vector<std::string> opened;
    std::unique_ptr<AppModel> model;
    // Declared after model so it is destroyed first; the view is built over *model and must not
    // outlive it.
    std::unique_ptr<ApplicationsView> view;

    // The harness's operations go to the stub engines' install() at construction, before show()
    // hands those operations to any model.
    Screen() { install(harness.operations); }
    // Teardown order matters: release every held engine, let the model finish, then drop the view
    // and run the queued events it leaves behind.
    ~Screen() {
        // A null pointer means that engine was never held; any gate still closed would keep the
        // model working and make the wait below time out.
        for (Gate* gate : {scanGate, residualGate, updateGate, installerGate, trashGate}) {
            if (gate != nullptr) gate->open();
        }
        // Only when show() built a model; a test that never showed the screen has nothing to wait
        // for.
        if (model) waitUntil([&] { return !model->isWorking(); }, 10);
        view.reset();
        spinLoop();
    }

    // Each call builds a fresh model and view, replacing any earlier pair; with
    // automaticallyRefresh true, showing the view starts reading the applications, as the first
    // test checks.
    ApplicationsView& show(bool automaticallyRefresh = true) {
        AppModel::Dependencies dependencies;
        // No stored state is loaded, so every test starts from what the stub engines return.
        dependencies.loadInitialState = false;
        dependencies.defaults = harness.defaults;
        // The user's home for the review scope: bundles under /Users/u count as user applications
        // and review paths under it are shown with "~".
        dependencies.applicationReviewHomeDirectory = "/Users/u";
        dependencies.scannerCalls = harness.scanner;
        dependencies.privilegedHelperController = harness.helper;
        dependencies.operations = harness.operations;
        dependencies.openURL = [this](const std::string& url) { opened.push_back(url); };
        model = std::make_unique<AppModel>(std::move(dependencies));
        view = std::make_unique<ApplicationsView>(*model, automaticallyRefresh);
        view->resize(1016, 760);
        view->show();
        // Runs the events queued by show() so the first layout and the automatic read have started
        // before the test looks.
        spinLoop();
        return *view;
    }
    // A timeout fails the test here, but ASSERT only returns from idle(), so the calling test
    // keeps running.
    void idle() {
        ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }));
        spinLoop();
        // Forces the view to redraw from the model's final state instead of waiting for its own
        // refresh.
        view->refreshNow();
    }
};

// Two copies of Editor (one family), Alpha alone, and an application outside the user's folders.
std::vector<ApplicationItem> sampleApplications() {
    // First in the list on purpose: tests open the review with reading.applications[0], which is
    // Alpha.
    ApplicationItem alpha = stubApplication("/Applications/Alpha.app", "Alpha", 9'000'000, "com.example.alpha");
    // Alpha alone carries a storage breakdown: 8'000'000 for the bundle and one confirmed
    // 1'000'000 cache, shown as "8 MB" and "1 MB" in the storage detail; the other bundles have
    // none, so their size buttons open nothing.
    alpha.storage = ApplicationItem::Storage{8'000'000, false, {{"/Users/u/Library/Caches/com.example.alpha",
                                                                 ApplicationItem::Storage::Association::confirmed,
                                                                 1'000'000, false}},
                                             0, false};
    // Editor and Editor Beta share com.example.editor and form the family
    // "bundle:com.example.editor"; Notes lies outside /Users/u, so the user scope shows 2 families
    // of 4 bundles and allDetected shows 3.
    return {alpha, stubApplication("/Applications/Editor.app", "Editor", 2'000'000, "com.example.editor"),
            stubApplication("/Users/u/Applications/Editor Beta.app", "Editor Beta", 1'000'000, "com.example.editor"),
            stubApplication("/System/Applications/Notes.app", "Notes", 40'000'000, "com.apple.Notes")};
}

// Gives an invalid index when a search hides the family; tests look the row up again after each
// click or search instead of keeping an old index.
QModelIndex familyRow(ApplicationInventoryView* list, const std::string& id) {
    return list->inventoryModel()->familyIndex(id);
}

void clickInventory(ApplicationInventoryView* list, const QModelIndex& index, ApplicationRowHit target) {
    // A null point means the requested part of the row is not on screen, so the test stops instead
    // of clicking empty space.
    const QPoint point = list->pointFor(index, target);
    ASSERT_FALSE(point.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    // Lets the click's effects on the model and the view settle before the caller checks them.
    spinLoop();
}

// The scan gate holds the reading open, so the intro can be seen in its reading state before the
// hero takes over.
TEST(ApplicationsView, TheIntroShowsWhileReadingThenTheHeroReplacesIt) {
    Screen screen;
    Gate gate;
    screen.harness.track(gate);
    screen.scanGate = &gate;
    screen.reading.applications = sampleApplications();
    ApplicationsView& view = screen.show();
    ASSERT_TRUE(screen.model->isWorking()) << "showing the screen reads the applications";
    view.refreshNow();
    EXPECT_TRUE(view.showsIntro());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("introTitle"))->text(), QStringLiteral("Sto leggendo le applicazioni"));
    // While reading there is nothing to retry, so the intro has no button and the count is hidden.
    EXPECT_FALSE(view.introButton()->isVisible());
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("countText"))->isVisible());
    gate.open();
    screen.idle();
    EXPECT_FALSE(view.showsIntro());
    // Two families of the four bundles found (the count the overview gives).
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("countText"))->text(), QStringLiteral("2 di 4 app rilevate"));
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("countText"))->isVisible());
    // Three installations: Alpha plus the two Editor copies; Notes is outside the user scope.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("heroCounts"))->text(), QStringLiteral("2 app · 3 installazioni"));
    EXPECT_EQ(view.modeCard(ApplicationsMode::applications)->value(), QStringLiteral("2 app"));
    // Neither the updates check nor the installers scan has run yet, so their cards say so instead
    // of showing zero.
    EXPECT_EQ(view.modeCard(ApplicationsMode::updates)->value(), QStringLiteral("non controllati"));
    EXPECT_EQ(view.modeCard(ApplicationsMode::installers)->value(), QStringLiteral("non analizzati"));
}

// With no applications staged, the first read ends empty and the intro turns into a retry.
TEST(ApplicationsView, AReadingThatFindsNothingKeepsTheIntroAndItsButtonReadsAgain) {
    Screen screen;
    ApplicationsView& view = screen.show();
    screen.idle();
    EXPECT_TRUE(view.showsIntro());
    // Read and empty, not waiting to be read.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("introTitle"))->text(), QStringLiteral("Nessuna applicazione trovata"));
    ASSERT_TRUE(view.introButton()->isVisible());
    EXPECT_EQ(view.introButton()->titleKey(), QStringLiteral("Leggi di nuovo"));
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("countText"))->isVisible());
    screen.reading.applications = sampleApplications();
    QTest::mouseClick(view.introButton(), Qt::LeftButton);
    screen.idle();
    // One read from showing the screen, one from the button.
    EXPECT_EQ(screen.applicationScans, 2);
    EXPECT_FALSE(view.showsIntro());
}

TEST(ApplicationsView, ModesClearTheSearchAndAskForTheirScansEveryTime) {
    Screen screen;
    screen.reading.applications = sampleApplications();
    screen.installers = {stubInstaller("/Users/u/Downloads/Setup.dmg", 5'000)};
    ApplicationsView& view = screen.show();
    screen.idle();
    QLineEdit* search = view.searchField()->lineEdit();
    QTest::keyClicks(search, QStringLiteral("Edi"));
    EXPECT_EQ(view.screenState().query, "Edi");
    // "Edi" matches both Editor copies, which stay a single family.
    EXPECT_EQ(view.inventoryPanel()->list()->inventoryModel()->familyCount(), 1U);

    // The query is cleared in the screen state and in the field as soon as the mode changes,
    // before its scan ends.
    QTest::mouseClick(view.modeCard(ApplicationsMode::installers), Qt::LeftButton);
    EXPECT_TRUE(view.screenState().query.empty());
    EXPECT_TRUE(search->text().isEmpty());
    screen.idle();
    EXPECT_EQ(screen.installerScans, 1);
    EXPECT_EQ(view.modeCard(ApplicationsMode::installers)->value(), QStringLiteral("1 trovato"));
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Cerca un installer"));
    QTest::mouseClick(view.modeCard(ApplicationsMode::installers), Qt::LeftButton);
    screen.idle();
    EXPECT_EQ(screen.installerScans, 2) << "choosing the current mode scans again";

    QTest::mouseClick(view.modeCard(ApplicationsMode::updates), Qt::LeftButton);
    EXPECT_FALSE(view.searchField()->isVisible()) << "no search in the updates mode";
    screen.idle();
    // updateChecks records each check requested; one so far.
    EXPECT_EQ(screen.updateChecks.size(), 1U);
    EXPECT_EQ(view.modeCard(ApplicationsMode::updates)->value(), QStringLiteral("0 disponibili"));

    QTest::mouseClick(view.modeCard(ApplicationsMode::applications), Qt::LeftButton);
    EXPECT_EQ(view.inventoryPanel()->list()->inventoryModel()->familyCount(), 2U) << "the search was cleared";
}

// Expansion is kept by family id in the screen state, so it survives searches that hide the row,
// and is cleared by a scope change.
TEST(ApplicationsView, FamiliesStayExpandedAcrossSearchesAndCollapseWithTheScope) {
    Screen screen;
    screen.reading.applications = sampleApplications();
    ApplicationsView& view = screen.show();
    screen.idle();
    ApplicationInventoryView* list = view.inventoryPanel()->list();
    QModelIndex editor = familyRow(list, "bundle:com.example.editor");
    ASSERT_TRUE(list->inventoryModel()->isGroup(editor));
    // Collapsed, the first family has a divider below it because another family follows it.
    EXPECT_TRUE(list->hasDividerBelow(list->inventoryModel()->index(0, 0)));
    clickInventory(list, editor, ApplicationRowHit::row);
    editor = familyRow(list, "bundle:com.example.editor");
    // Clicking the row body of a group expands it and records its id.
    ASSERT_TRUE(list->isExpanded(editor));
    EXPECT_EQ(view.screenState().expandedFamilyIDs, std::set<std::string>{"bundle:com.example.editor"});
    // An expanded group has one divider after it, after its last row; none between its rows.
    const QModelIndex first = list->inventoryModel()->index(0, 0, editor);
    const QModelIndex second = list->inventoryModel()->index(1, 0, editor);
    EXPECT_FALSE(list->hasDividerBelow(editor));
    EXPECT_FALSE(list->hasDividerBelow(first));
    // The group's last row carries the divider only when another family follows: with Editor at
    // row 0, Alpha comes after it and a divider is expected; with Editor at row 1 it is the last
    // family and none is drawn.
    EXPECT_EQ(list->hasDividerBelow(second), editor.row() == 0);

    view.setQuery("Alpha");
    // Only Alpha matches, so the Editor family has no row at all.
    EXPECT_FALSE(familyRow(list, "bundle:com.example.editor").isValid());
    view.setQuery("zzz");
    EXPECT_TRUE(view.inventoryPanel()->noResultsLabel()->isVisible());
    view.setQuery("");
    EXPECT_FALSE(view.inventoryPanel()->noResultsLabel()->isVisible());
    // The id stayed in expandedFamilyIDs while hidden, so the family comes back expanded.
    EXPECT_TRUE(list->isExpanded(familyRow(list, "bundle:com.example.editor"))) << "expanded again";

    // Removing one copy prepares the review of that copy only.
    screen.residualGate = nullptr;
    editor = familyRow(list, "bundle:com.example.editor");
    // The remove button on the second copy, not on the family row.
    clickInventory(list, list->inventoryModel()->index(1, 0, editor), ApplicationRowHit::removeButton);
    ASSERT_TRUE(screen.model->applicationRemovalReview().has_value());
    // The review is for the clicked installation alone, matched by path.
    EXPECT_EQ(screen.model->applicationRemovalReview()->app.path,
              list->inventoryModel()->installation(list->inventoryModel()->index(1, 0, editor))->path);
    screen.idle();
    EXPECT_TRUE(view.showsReview());

    // Another scope: the review closes and every family folds up.
    view.removalView()->back();
    // Setting the scope on the model directly; the view must react by closing the review and
    // folding every family.
    screen.model->setApplicationReviewScope(ApplicationInventoryReview::Scope::allDetected);
    spinLoop();
    view.refreshNow();
    EXPECT_TRUE(view.screenState().expandedFamilyIDs.empty());
    EXPECT_FALSE(list->isExpanded(familyRow(list, "bundle:com.example.editor")));
    // Alpha, Editor and Notes once the system folder counts.
    EXPECT_EQ(list->inventoryModel()->familyCount(), 3U);
}

// The picker's menu has two actions, the user scope first; triggering the second must reach the
// model and close an open review.
TEST(ApplicationsView, TheScopePickerWritesTheModelAndAScopeChangeClosesTheReview) {
    Screen screen;
    screen.reading.applications = sampleApplications();
    ApplicationsView& view = screen.show();
    screen.idle();
    // Opens Alpha's review straight through the model so the scope change has a review to close.
    screen.model->reviewApplicationRemoval(screen.reading.applications[0]);
    screen.idle();
    ASSERT_TRUE(view.showsReview());
    QMenu* menu = view.inventoryPanel()->scopePicker()->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Applicazioni utente"));
    menu->actions()[1]->trigger();
    spinLoop();
    view.refreshNow();
    EXPECT_EQ(screen.model->applicationReviewScope(), ApplicationInventoryReview::Scope::allDetected);
    EXPECT_FALSE(screen.model->applicationRemovalReview().has_value());
    EXPECT_FALSE(view.showsReview());
}

TEST(ApplicationsView, TheStorageDetailOpensOnlyForARowWithABreakdown) {
    Screen screen;
    screen.reading.applications = sampleApplications();
    ApplicationsView& view = screen.show();
    screen.idle();
    ApplicationInventoryView* list = view.inventoryPanel()->list();
    // Expand Editor: its copies have no breakdown, so their size buttons do nothing.
    const QModelIndex editor = familyRow(list, "bundle:com.example.editor");
    clickInventory(list, editor, ApplicationRowHit::row);
    clickInventory(list, list->inventoryModel()->index(0, 0, familyRow(list, "bundle:com.example.editor")),
                   ApplicationRowHit::sizeButton);
    // The Editor copy has no storage breakdown, so clicking its size opens no popup.
    EXPECT_EQ(view.inventoryPanel()->storagePopup(), nullptr);
    clickInventory(list, familyRow(list, "bundle:com.example.alpha"), ApplicationRowHit::sizeButton);
    ASSERT_NE(view.inventoryPanel()->storagePopup(), nullptr);
    const StorageDetailPresentation& detail = view.inventoryPanel()->storagePopup()->detail();
    EXPECT_EQ(detail.name, "Alpha");
    EXPECT_EQ(detail.summary[0].value, "8 MB");
    EXPECT_EQ(detail.summary[1].value, "1 MB");
    // Height of the popup's list with Alpha's single cache entry.
    EXPECT_EQ(detail.listHeight, 62);
    view.inventoryPanel()->storagePopup()->close();
}

// Two local installers and one that is only in the cloud; the cloud one counts in the inventory
// but cannot be selected.
TEST(ApplicationsView, InstallersAreSelectedAndMovedAfterAConfirmationThatNamesThem) {
    Screen screen;
    corvane::testing::ConfirmationAnswers confirmations;
    screen.reading.applications = sampleApplications();
    CleanupItem cloud = stubInstaller("/Users/u/Downloads/Cloud.dmg", 0, false);
    cloud.installerMetadata = InstallerMetadata{9'000'000, 0, InstallerAvailability::cloudOnly,
                                                InstallerMeasurementState::complete};
    screen.installers = {stubInstaller("/Users/u/Downloads/Alpha.dmg", 3'000'000),
                         stubInstaller("/Users/u/Downloads/Beta.dmg", 2'000'000), cloud};
    ApplicationsView& view = screen.show();
    screen.idle();
    view.select(ApplicationsMode::installers);
    screen.idle();
    InstallersPanel* panel = view.installersPanel();
    ASSERT_EQ(panel->shownContent(), InstallersContent::list);
    EXPECT_TRUE(panel->cloudNotice()->isVisible());
    // 14 MB is 3 MB + 2 MB for the local files plus the 9'000'000 in the cloud installer's
    // metadata.
    EXPECT_EQ(panel->countLine()->text(), QStringLiteral("3 file · 14 MB nell’inventario"));
    EXPECT_FALSE(panel->moveButton()->isEnabled());

    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, panel->list()->pointFor(2));  // locked
    EXPECT_TRUE(screen.model->selectedApplicationInstallerIDs().empty());
    // Select all picks only the two local files, skipping the locked cloud row.
    QTest::mouseClick(panel->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(screen.model->selectedApplicationInstallerIDs(),
              (std::set<std::string>{"/Users/u/Downloads/Alpha.dmg", "/Users/u/Downloads/Beta.dmg"}));
    // Row 0 is Alpha.dmg: this click deselects it and the next one selects it again, leaving both
    // chosen.
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, panel->list()->pointFor(0));
    EXPECT_EQ(screen.model->selectedApplicationInstallerIDs(), (std::set<std::string>{"/Users/u/Downloads/Beta.dmg"}));
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, panel->list()->pointFor(0));

    // A search that hides one of them keeps it selected; the confirmation says so.
    view.setQuery("alpha");
    // "alpha" matches only Alpha.dmg; the cloud notice hides with the cloud row.
    EXPECT_EQ(panel->shownInstallers().size(), 1U);
    EXPECT_FALSE(panel->cloudNotice()->isVisible());
    view.refreshNow();
    ASSERT_TRUE(panel->moveButton()->isEnabled());
    QTest::mouseClick(panel->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_TRUE(view.screenState().confirmInstallerRemoval);
    EXPECT_EQ(confirmations.last().title, "Spostare gli installer selezionati nel Cestino?");
    // Both selected files are counted, 3 MB + 2 MB, although Beta.dmg is hidden by the search,
    // which the next line checks.
    EXPECT_NE(confirmations.last().message.find("Installer da spostare: 2 · 5 MB."), std::string::npos)
        << confirmations.last().message;
    EXPECT_NE(confirmations.last().message.find("1 non è visibile"), std::string::npos);
    // Cancelling clears the pending flag and hands nothing to the trash.
    ASSERT_TRUE(confirmations.answer("Annulla"));
    EXPECT_FALSE(view.screenState().confirmInstallerRemoval);
    EXPECT_TRUE(screen.handedInstallers.empty());

    QTest::mouseClick(panel->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.answer("Sposta nel Cestino"));
    screen.idle();
    ASSERT_EQ(screen.handedInstallers.size(), 1U);
    // One batch holding both selected installers.
    EXPECT_EQ(screen.handedInstallers[0].size(), 2U);
    // Only the cloud installer is left, and it stays after the search is cleared.
    EXPECT_EQ(screen.model->applicationInstallers().size(), 1U);
    view.setQuery("");
    EXPECT_EQ(panel->shownInstallers().size(), 1U);
}

TEST(ApplicationsView, TheUpdatesListOpensItsDownloadAddress) {
    Screen screen;
    Gate gate;
    screen.harness.track(gate);
    screen.reading.applications = sampleApplications();
    // Alpha offers an https download; Editor has a file address as its feed and no download, so
    // its open button must do nothing.
    screen.updates = {{{"/Applications/Alpha.app", "Alpha", "1.2", "1.3 (45)", "https://alpha.example/feed.xml",
                        "https://alpha.example/Alpha-1.3.dmg"},
                       {"/Applications/Editor.app", "Editor", "2", "3", "file:///etc/hosts", std::nullopt}},
                      2,
                      2};
    ApplicationsView& view = screen.show();
    screen.idle();
    // Set only after the first idle, so that just the check started by selecting the mode is held
    // and its checking state can be seen.
    screen.updateGate = &gate;
    view.select(ApplicationsMode::updates);
    EXPECT_EQ(view.updatesPanel()->shownContent(), UpdatesContent::checking);
    gate.open();
    screen.idle();
    ASSERT_EQ(view.updatesPanel()->shownContent(), UpdatesContent::list);
    UpdateListView* list = view.updatesPanel()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->openPointFor(0));
    // The click on Editor's row is the one that must leave opened unchanged.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->openPointFor(1));
    EXPECT_EQ(screen.opened, std::vector<std::string>{"https://alpha.example/Alpha-1.3.dmg"})
        << "a file address from a feed is never opened";
}

TEST(ApplicationsView, TheUpdatesCardSaysWhetherTheCheckRanFoundNothingOrReachedNoSource) {
    Screen screen;
    screen.reading.applications = sampleApplications();
    ApplicationsView& view = screen.show();
    screen.idle();
    // Read again on each call, after every new check.
    const auto cardTitle = [&] { return view.updatesPanel()->emptyCard()->texts().title; };
    // The second number against the third decides the card: 0 of 3 reads as unreachable, 2 of 3 as
    // nothing in the catalogues reached, 3 of 3 as nothing found.
    screen.updates = {{}, 0, 3};
    // Choosing the mode again starts a new check with the staged result.
    view.select(ApplicationsMode::updates);
    screen.idle();
    EXPECT_EQ(cardTitle(), "Cataloghi non raggiungibili");
    // One catalogue did not answer: "none" holds only for those reached, and the card says so.
    screen.updates = {{}, 2, 3};
    view.select(ApplicationsMode::updates);
    screen.idle();
    EXPECT_EQ(cardTitle(), "Nessun aggiornamento nei cataloghi raggiunti");
    screen.updates = {{}, 3, 3};
    view.select(ApplicationsMode::updates);
    screen.idle();
    EXPECT_EQ(cardTitle(), "Nessun aggiornamento rilevato");
}

// ---- The uninstall review ----

ApplicationResidualScan alphaLeftovers() {
    // Cache and logs land in "Cache e log" and are ticked; the preferences file lands in "Da
    // verificare" and is not.
    return {{stubResidual("/Users/u/Library/Caches/com.example.alpha", AppResidualKind::cache, 300'000),
             stubResidual("/Users/u/Library/Preferences/com.example.alpha.plist", AppResidualKind::preferences, 4'000),
             stubResidual("/Users/u/Library/Logs/com.example.alpha", AppResidualKind::logs, 50'000)},
            {}};
}

// The residual gate holds the leftovers search so the review's searching state, its stop and its
// retry can each be observed.
TEST(ApplicationsView, TheReviewShowsItsSearchThenRetryThenTheGroups) {
    Screen screen;
    Gate gate;
    screen.harness.track(gate);
    screen.reading.applications = sampleApplications();
    screen.residuals = alphaLeftovers();
    ApplicationsView& view = screen.show();
    screen.idle();
    screen.residualGate = &gate;
    ApplicationInventoryView* list = view.inventoryPanel()->list();
    clickInventory(list, familyRow(list, "bundle:com.example.alpha"), ApplicationRowHit::removeButton);
    view.refreshNow();
    ApplicationRemovalView* review = view.removalView();
    ASSERT_TRUE(view.showsReview());
    EXPECT_EQ(review->shownSituation(), RemovalReviewSituation::searching);
    EXPECT_FALSE(review->backButton()->isEnabled());
    // While the search runs the move stays off even for the bundle alone.
    EXPECT_FALSE(review->moveButton()->isEnabled()) << "not even the bundle alone";
    QTest::keyClick(review, Qt::Key_Escape);
    EXPECT_TRUE(screen.model->applicationRemovalReview().has_value()) << "Escape does nothing while searching";

    // Waits until the stub search is actually blocked at the gate, so stopScan interrupts a search
    // in progress.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    screen.model->stopScan();
    screen.idle();
    EXPECT_EQ(review->shownSituation(), RemovalReviewSituation::searchToComplete);
    EXPECT_TRUE(review->retryButton()->isVisible());
    EXPECT_TRUE(review->backButton()->isEnabled());

    // The retry runs without a gate and finishes at once.
    screen.residualGate = nullptr;
    QTest::mouseClick(review->retryButton(), Qt::LeftButton);
    screen.idle();
    // The stopped search and the retry.
    EXPECT_EQ(screen.residualScans.size(), 2U);
    ASSERT_EQ(review->shownSituation(), RemovalReviewSituation::groups);
    const auto& entries = review->residualList()->listModel()->entries();
    // Two group headers plus three leftovers: header, cache, logs, header, preferences.
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries[0].groupTitle, "Cache e log");
    EXPECT_TRUE(entries[1].row.checked);
    EXPECT_EQ(entries[3].groupTitle, "Da verificare");
    EXPECT_FALSE(entries[4].row.checked);
    EXPECT_EQ(entries[4].row.path, "~/Library/Preferences/com.example.alpha.plist");
    // Three: the bundle plus the two ticked leftovers.
    EXPECT_EQ(review->countLabel()->text(), QStringLiteral("3 elementi selezionati"));

    // Ticking a preferences file changes the count and the confirmation's warning.
    RemovalResidualListView* residuals = review->residualList();
    // Row 4 is the preferences file.
    QTest::mouseClick(residuals->viewport(), Qt::LeftButton, {}, residuals->pointFor(4, RemovalRowHit::toggle));
    view.refreshNow();
    EXPECT_EQ(review->countLabel()->text(), QStringLiteral("4 elementi selezionati"));
    corvane::testing::ConfirmationAnswers confirmations;
    QTest::mouseClick(review->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_NE(confirmations.last().message.find("Hai selezionato elementi da verificare"), std::string::npos);
    ASSERT_TRUE(confirmations.answer("Annulla"));
    // Cancelling ends the confirmation and leaves the choices as they were.
    EXPECT_FALSE(review->isConfirming());

    // The details of a leftover open the shared sheet, and Escape leaves the review.
    QTest::mouseClick(residuals->viewport(), Qt::LeftButton, {}, residuals->pointFor(1, RemovalRowHit::details));
    // The sheet is kept by the review so the test can close it.
    ASSERT_NE(review->lastDetailsSheet(), nullptr);
    review->lastDetailsSheet()->close();
    spinLoop();
    screen.model->dismissStatusMessage();
    QTest::keyClick(review, Qt::Key_Escape);
    EXPECT_FALSE(screen.model->applicationRemovalReview().has_value());
    view.refreshNow();
    EXPECT_FALSE(view.showsReview());
}

// The move is held by the trash gate while the test tries to change choices; the logs folder then
// fails with a permission error while everything else moves.
TEST(ApplicationsView, TheChoicesAreFrozenDuringTheMoveAndAPartialFailureKeepsWhatIsLeft) {
    Screen screen;
    Gate gate;
    screen.harness.track(gate);
    corvane::testing::ConfirmationAnswers confirmations;
    screen.reading.applications = sampleApplications();
    screen.residuals = alphaLeftovers();
    screen.trashPath = [](const std::string& path) -> int {
        // The one leftover that cannot be moved; every other path reports success.
        if (path.ends_with("Logs/com.example.alpha")) throw Error::cocoa(CocoaCode::fileWriteNoPermission);
        return 1;
    };
    ApplicationsView& view = screen.show();
    screen.idle();
    screen.model->reviewApplicationRemoval(screen.reading.applications[0]);
    screen.idle();
    ApplicationRemovalView* review = view.removalView();
    screen.trashGate = &gate;
    QTest::mouseClick(review->moveButton(), Qt::LeftButton);
    // Moves the default choices: the bundle, the cache and the logs.
    ASSERT_TRUE(confirmations.answer("Sposta nel Cestino"));
    spinLoop();
    view.refreshNow();
    ASSERT_TRUE(screen.model->isWorking());
    EXPECT_FALSE(review->applicationRow()->isEnabled()) << "the bundle's checkbox is frozen";
    EXPECT_FALSE(review->residualList()->listModel()->isEnabled());
    RemovalResidualListView* residuals = review->residualList();
    // Both clicks land while the move runs and must not change the review, as the next two checks
    // show.
    QTest::mouseClick(residuals->viewport(), Qt::LeftButton, {}, residuals->pointFor(1, RemovalRowHit::toggle));
    QTest::mouseClick(review->applicationRow(), Qt::LeftButton);
    // Still the cache and the logs, the two ticked leftovers.
    EXPECT_EQ(screen.model->applicationRemovalReview()->selectedResidualIDs.size(), 2U);
    EXPECT_TRUE(screen.model->applicationRemovalReview()->includesApp);
    EXPECT_FALSE(review->backButton()->isEnabled());

    gate.open();
    screen.idle();
    // The failed logs folder keeps the review open instead of closing it.
    ASSERT_TRUE(view.showsReview()) << "a failure keeps the review open";
    EXPECT_TRUE(review->applicationRow()->row().trashed);
    EXPECT_EQ(review->applicationRow()->row().trashedText, "App spostata nel Cestino");
    const auto& entries = review->residualList()->listModel()->entries();
    // Two headers, the failed logs folder and the untouched preferences file; the moved cache is
    // gone.
    ASSERT_EQ(entries.size(), 4U) << "the moved cache left the list";
    EXPECT_EQ(entries[1].residual.path, "/Users/u/Library/Logs/com.example.alpha");
    EXPECT_TRUE(entries[1].row.checked) << "the failed leftover stays chosen";
    // Only the logs folder is left selected, as the trashed bundle is no longer counted.
    EXPECT_EQ(review->countLabel()->text(), QStringLiteral("1 elemento selezionato")) << "the bundle no longer counts";
    // Alpha's bundle is gone, leaving three of the four.
    EXPECT_EQ(screen.model->applications().size(), 3U);
    view.select(ApplicationsMode::updates);
    screen.idle();
    // Leaving the applications mode hides the review that was still open.
    EXPECT_FALSE(view.showsReview()) << "a review is shown only in the applications mode";
}

}  // namespace
}  // namespace corvane::ui
