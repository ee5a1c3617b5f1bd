// The cleanup screen on the real model and its fakes: intro and results, the revision handler,
// clicks on rows, paging, select-all, "Deseleziona tutto", the two confirmations, the helper's
// lock on universal rows, the cache groups and the language tree, the filter menu, the folder
// chooser and the details link.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>

#include "CleanupScreen/CleanupScreenFixtures.h"
#include "Corvane/Shared/ByteText.h"
#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Corvane/UI/Cleanup/CleanupWidgets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Support/DrawnText.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupViewTests {

using corvane::testing::fixtureRow;
using corvane::testing::Gate;
using corvane::testing::ModelHarness;
using corvane::testing::scanResult;
using corvane::testing::waitUntil;

// The index is offset by 10000 so that every path has the same number of digits and sorts by name
// in index order; index 1 gives ".../Caches/c10001" with a default size of 1000.
CleanupItem cache(int index, std::int64_t size = 1000) {
    return fixtureRow("/Users/anna/Library/Caches/c" + std::to_string(10000 + index), size, CleanupCategory::caches);
}

class CleanupViewTest : public ::testing::Test {
protected:
    // Replaces the model's scan and removal with fakes that record what they were asked and answer
    // at once, unless a gate holds the scan.
    void SetUp() override {
        harness.operations.cleanupScanOperation =
            [this](std::stop_token stop) -> QCoro::Task<CleanupScanResult> {
            // Counts every scan started; with a gate set, the scan stays suspended in wait until
            // the test opens it, so the screen can be checked mid-scan; it then returns the rows
            // in nextScan.
            ++scans;
            if (scanGate) co_await scanGate->wait(stop);
            co_return scanResult(nextScan);
        };
        // Records the paths it was given and reports each of them as completed and changed, with
        // movedToTrash equal to their count, so the model treats every requested path as gone.
        harness.operations.cleanupRemovalOperation = [this](std::vector<std::string> paths)
            -> QCoro::Task<CleanupRemovalResult> {
            removed = paths;
            CleanupRemovalResult result;
            result.movedToTrash = static_cast<int>(paths.size());
            for (const auto& path : paths) {
                result.completedPaths.push_back(path);
                result.changedPaths.push_back(path);
            }
            co_return result;
        };
    }

    // Reuses the model when a test has already made one; rows and report are only installed for a
    // non-empty list, and withReport false keeps a report the test set itself.
    CleanupView& show(std::vector<CleanupItem> items = {}, bool withReport = true) {
        AppModel& model = harness.model ? *harness.model : harness.make();
        if (!items.empty()) {
            if (withReport) AppModelTesting::setCleanupReport(model, scanResult(items));
            AppModelTesting::setCleanupItems(model, items);
        }
        CleanupView::Environment environment;
        // The chooser counts its openings and returns chosenFolder, whose empty value stands for a
        // cancelled chooser.
        environment.chooseFolder = [this](QWidget*) {
            ++chooserOpened;
            return chosenFolder;
        };
        environment.openFullDiskAccessSettings = [this] { ++fullDiskAccessOpened; };
        environment.showRemovalDetails = [this](const CleanupDetailsRequest& request) { details.push_back(request); };
        // Assigning a new view destroys the one shown before, so each call starts from a fresh
        // screen.
        view = std::make_unique<CleanupView>(model, environment);
        view->resize(1016, 790);
        view->show();
        // Spinning once lets the first layout and refresh run before the test reads any widget.
        testing::spinLoop();
        return *view;
    }

    // Looks a child up by object name; a missing one is recorded as a failure that names it, and
    // nullptr is returned.
    template <class T = QWidget>
    T* part(const char* name) const {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string text(const char* name) const { return part<QLabel>(name)->text().toStdString(); }
    PrimaryButton* primary() const { return part<PrimaryButton>("primaryAction"); }

    // Clicks `target` of the row of `list` that shows `path` (or of row `index`).
    void click(CleanupListView* list, int row, CleanupHit target) {
        // The row is scrolled into sight first, because pointFor gives a point inside the viewport
        // and a row outside it has none.
        list->scrollTo(list->listModel()->index(row));
        testing::spinLoop();
        const QPoint point = list->pointFor(row, target);
        // A null point means the row offers no such target, as with locked or analysis-only rows;
        // the assertion ends the helper without clicking.
        ASSERT_FALSE(point.isNull()) << "row " << row << " has no such target";
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        testing::spinLoop();
    }
    // Linear search over the model's entries; headers and other entries without an item are
    // skipped, and -1 means no row shows the path.
    int rowOf(CleanupListView* list, const std::string& path) const {
        const auto& entries = list->listModel()->entries();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index].item != nullptr && entries[index].item->path == path) return static_cast<int>(index);
        }
        return -1;
    }
    // Returns the nth entry of the kind, counted from 0: nth is decremented on every match, so
    // with nth 1 the first match leaves it at 0 and the second returns.
    int rowOfKind(CleanupListView* list, CleanupListKind kind, int nth = 0) const {
        const auto& entries = list->listModel()->entries();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index].kind == kind && nth-- == 0) return static_cast<int>(index);
        }
        return -1;
    }

    ModelHarness harness;
    corvane::testing::ConfirmationAnswers confirmations;
    std::unique_ptr<CleanupView> view;
    std::vector<CleanupItem> nextScan;
    // Null lets every scan finish at once.
    Gate* scanGate = nullptr;
    int scans = 0;
    std::vector<std::string> removed;
    // Empty means the chooser was cancelled.
    std::optional<std::string> chosenFolder;
    int chooserOpened = 0;
    int fullDiskAccessOpened = 0;
    std::vector<CleanupDetailsRequest> details;
};

TEST_F(CleanupViewTest, IntroUntilAScanFindsItemsThenTheFirstAreaWithItems) {
    // The gate is tracked by the harness and holds the scan open until the test calls open.
    Gate gate;
    harness.track(gate);
    scanGate = &gate;
    nextScan = {fixtureRow("/Users/anna/Library/Developer/Xcode/DerivedData", 5000, CleanupCategory::developer)};
    auto& shown = show();
    EXPECT_TRUE(shown.showsIntro());
    EXPECT_EQ(text("subtitleLabel"), "Misura prima di decidere cosa rimuovere.");
    EXPECT_FALSE(part<QLabel>("readoutState")->isVisibleTo(view.get()));
    auto* scan = part<PrimaryButton>("scanButton");
    auto* mascot = view->findChild<CorvaneSectionMascotView*>(QStringLiteral("introMascot"));
    ASSERT_NE(mascot, nullptr);
    EXPECT_FALSE(mascot->isActive());
    EXPECT_DOUBLE_EQ(mascot->phase(), 0.12);

    QTest::mouseClick(scan, Qt::LeftButton);
    // One waiter on the gate proves the scan is suspended inside the fake operation, so the screen
    // now shows the scanning state.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    testing::spinLoop();
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_TRUE(mascot->isActive());
    EXPECT_DOUBLE_EQ(mascot->phase(), 0.35);
    // The installers' folder button stays usable while the scan runs.
    EXPECT_TRUE(part<PlainButton>("installerFolderButton")->isEnabled()) << "never disabled by the screen";

    gate.open();
    // After the gate opens, waitIdle lets the model finish the scan and the spin lets the view
    // refresh before the results are read.
    harness.waitIdle();
    testing::spinLoop();
    EXPECT_FALSE(shown.showsIntro());
    // The only row found is a developer one, so the screen leaves the empty routine area for the
    // first area that has rows.
    EXPECT_EQ(shown.screenState().selectedArea, CleanupArea::developer) << "the routine area was left empty";
    EXPECT_EQ(text("subtitleLabel"), "Controlla il consiglio e apri Dettagli prima di scegliere cosa rimuovere.");
    EXPECT_EQ(text("readoutState"), "Analisi completata");
    // The readout's count and duration come from the figures scanResult puts in the report.
    EXPECT_EQ(text("readoutSize"), "10 percorsi in 1,0 s");
    EXPECT_EQ(scans, 1);
}

// An analysis that finds nothing leaves the intro for the results, which say there is nothing to
// clean (the routine area's empty state) beside the readout; the installers' line and their
// empty state both say that they are looked for in a folder the user chooses.
TEST_F(CleanupViewTest, AScanThatFindsNothingShowsThatThereIsNothingToClean) {
    // nextScan is left empty, so the scan returns no rows at all.
    auto& shown = show();
    QTest::mouseClick(part<PrimaryButton>("scanButton"), Qt::LeftButton);
    harness.waitIdle();
    testing::spinLoop();
    EXPECT_FALSE(shown.showsIntro());
    EXPECT_EQ(shown.screenState().selectedArea, CleanupArea::routine);
    EXPECT_EQ(shown.shownContent(), CleanupContent::emptyState);
    EXPECT_EQ(text("emptyTitle"), "Nessun residuo ordinario");
    EXPECT_TRUE(part<QLabel>("readoutState")->isVisibleTo(view.get()));
    EXPECT_EQ(text("readoutState"), "Analisi completata");
    // These two texts are read from the presenter directly; the view shows them in the installers'
    // rail entry and empty state.
    EXPECT_EQ(CleanupPresenter::areaSummary(CleanupArea::installers, {}, true), "Cerca in una cartella scelta");
    EXPECT_EQ(CleanupPresenter::areaDetail(CleanupArea::installers),
              "Immagini disco e pacchetti cercati in una cartella che scegli.");
    corvane::testing::expectNoCutText(*view, QStringLiteral("the empty results"));
}

TEST_F(CleanupViewTest, FirstShowKeepsTheRoutineAreaEvenWhenItIsEmpty) {
    // The only row is an installer; unlike after a scan, the first show keeps the routine area and
    // shows its empty state.
    auto& shown = show({fixtureRow("/Users/anna/Downloads/Tool.dmg", 9, CleanupCategory::installers)});
    EXPECT_EQ(shown.screenState().selectedArea, CleanupArea::routine);
    EXPECT_EQ(shown.shownContent(), CleanupContent::emptyState);
    EXPECT_EQ(text("emptyTitle"), "Nessun residuo ordinario");
}

TEST_F(CleanupViewTest, ClickingARowSelectsItAndTheFooterFollows) {
    auto& shown = show({cache(1), cache(2)});
    EXPECT_EQ(text("selectionCount"), "Nessun elemento selezionato");
    EXPECT_FALSE(part<PlainButton>("deselectAllButton")->isVisibleTo(view.get()));
    EXPECT_FALSE(primary()->isEnabled());

    CleanupListView* list = shown.flatList();
    // A click on the row body toggles the row, and the footer's count, hint, button title and
    // "Deseleziona tutto" follow the model's selection.
    click(list, rowOf(list, cache(1).path), CleanupHit::row);
    EXPECT_EQ(harness.model->selectedCleanupIDs(), std::set<std::string>{cache(1).path});
    EXPECT_EQ(text("selectionCount"), "1 elemento selezionato");
    EXPECT_EQ(text("selectionHint"), "Questi elementi resteranno al loro posto fino alla conferma.");
    EXPECT_EQ(primary()->titleKey().toStdString(), "Sposta 1 elemento nel Cestino");
    EXPECT_TRUE(primary()->isEnabled());
    EXPECT_TRUE(part<PlainButton>("deselectAllButton")->isVisibleTo(view.get()));
    // Assistive technologies read the selection through the row's accessible description.
    EXPECT_EQ(list->listModel()->data(list->listModel()->index(rowOf(list, cache(1).path)), Qt::AccessibleDescriptionRole)
                  .toString()
                  .toStdString(),
              "Selezionato");

    // A second click on the same row deselects it.
    click(list, rowOf(list, cache(1).path), CleanupHit::row);
    EXPECT_TRUE(harness.model->selectedCleanupIDs().empty());
}

TEST_F(CleanupViewTest, AnalysisOnlyRowsTakeNoClicksButKeepTheirDetails) {
    CleanupItem locked = cache(1, 0);
    // A non-removable row is shown for analysis only: it has no row target and select-all is
    // hidden, but its details link still works.
    locked.isRemovable = false;
    auto& shown = show({locked});
    CleanupListView* list = shown.flatList();
    EXPECT_TRUE(list->pointFor(0, CleanupHit::row).isNull());
    EXPECT_FALSE(part<PlainButton>("selectAllButton")->isVisibleTo(view.get()));
    click(list, 0, CleanupHit::details);
    ASSERT_EQ(details.size(), 1U);
    // The title is the last path component, c10001 for index 1.
    EXPECT_EQ(details[0].title, "c10001");
    EXPECT_EQ(details[0].removalKey, "Solo analisi");
    EXPECT_TRUE(harness.model->selectedCleanupIDs().empty());
}

TEST_F(CleanupViewTest, DetailsOpenTheSharedRemovalSheet) {
    CleanupItem item = cache(1);
    item.applicationName = "Editor";
    AppModel& model = harness.make();
    AppModelTesting::setCleanupReport(model, scanResult({item}));
    AppModelTesting::setCleanupItems(model, {item});
    // Built without an Environment, so the details link opens the shared RemovalDetailsView inside
    // the screen instead of calling a hook.
    CleanupView shown(model);
    shown.resize(1016, 790);
    shown.show();
    testing::spinLoop();
    CleanupListView* list = shown.flatList();
    list->scrollTo(list->listModel()->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(0, CleanupHit::details));
    testing::spinLoop();
    auto* sheet = shown.findChild<RemovalDetailsView*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet takes its title from the application name when the row has one.
    EXPECT_EQ(sheet->details().title, "Editor");
    EXPECT_EQ(sheet->details().path, item.path);
    EXPECT_EQ(sheet->details().removalKey, removalMethodKey(item));
    EXPECT_TRUE(harness.model->selectedCleanupIDs().empty()) << "the link does not toggle the row";
    sheet->close();
}

TEST_F(CleanupViewTest, ListsGrowIn250RowStepsAndStartOverOnAFilterChange) {
    std::vector<CleanupItem> items;
    // Sizes fall as the index grows, 10000 down to 9389.
    for (int index = 0; index < 612; ++index) items.push_back(cache(index, 10'000 - index));
    auto& shown = show(items);
    CleanupListView* list = shown.flatList();
    // 251 rows: the first 250 items plus one "show more" row.
    EXPECT_EQ(list->listModel()->rowCount(), 251);
    ASSERT_TRUE(shown.shownShowMore().has_value());
    EXPECT_EQ(shown.shownShowMore()->label, "Mostra altri 250 elementi");
    EXPECT_EQ(shown.shownShowMore()->hint, "Sono mostrati 250 di 612 elementi.");

    // Row 250 is the "show more" row; each click adds up to 250 more, so 500 items plus the row
    // make 501, and the next label offers 612 - 500 = 112.
    click(list, 250, CleanupHit::showMore);
    EXPECT_EQ(list->listModel()->rowCount(), 501);
    EXPECT_EQ(shown.shownShowMore()->label, "Mostra altri 112 elementi");
    click(list, 500, CleanupHit::showMore);
    EXPECT_EQ(list->listModel()->rowCount(), 612);
    EXPECT_FALSE(shown.shownShowMore().has_value());
    // Once every item is shown, the "show more" row is gone and the limit equals the item count.
    EXPECT_EQ(shown.screenState().visibleRowLimit, 612);

    shown.selectRoutineFilter(RoutineCleanupFilter::userCaches);
    // A filter change starts the paging over at 250.
    EXPECT_EQ(shown.screenState().visibleRowLimit, 250);
    shown.selectRoutineFilter(RoutineCleanupFilter::all);
    EXPECT_EQ(list->listModel()->rowCount(), 251);
}

TEST_F(CleanupViewTest, ReadOnlySystemLogsCollapseAndStayReachableBeyondTheFirstPage) {
    std::vector<CleanupItem> items;
    for (int index = 0; index < 260; ++index) {
        CleanupItem log = fixtureRow("/private/var/log/old" + std::to_string(1000 + index) + ".log", 100 + index,
                                     CleanupCategory::systemLogs);
        log.isRemovable = false;
        items.push_back(log);
    }
    auto& shown = show(items);
    shown.selectRoutineFilter(RoutineCleanupFilter::systemLogs);
    CleanupListView* list = shown.reportList();
    // 260 read-only logs are folded behind one toggle row rather than listed.
    const int toggle = rowOfKind(list, CleanupListKind::readOnlyToggle);
    ASSERT_GE(toggle, 0);
    EXPECT_EQ(list->listModel()->entry(toggle).text, "260 altri log in sola analisi");
    // Caption 1 is the second caption of the list, counted by rowOfKind from 0.
    EXPECT_EQ(list->listModel()->entry(rowOfKind(list, CleanupListKind::caption, 1)).text,
              "Leggi i log tramite helper per verificare quali contenuti possono essere puliti.");
    const int collapsed = list->listModel()->rowCount();
    click(list, toggle, CleanupHit::readOnlyToggle);
    EXPECT_TRUE(shown.screenState().showsReadOnlyLogs);
    // Opening the toggle pages the read-only rows like any other list: 250 rows plus a "show more"
    // row after the collapsed ones.
    EXPECT_EQ(list->listModel()->rowCount(), collapsed + 250 + 1);
    // The last row is that "show more" row; after it all 260 logs are listed.
    click(list, list->listModel()->rowCount() - 1, CleanupHit::showMore);
    EXPECT_EQ(list->listModel()->rowCount(), collapsed + 260);
    EXPECT_TRUE(list->pointFor(toggle + 1, CleanupHit::row).isNull()) << "read-only rows take no clicks";
    click(list, toggle, CleanupHit::readOnlyToggle);
    EXPECT_EQ(list->listModel()->rowCount(), collapsed);
}

TEST_F(CleanupViewTest, SelectAllCoversRowsNotYetShownAndKeepsOtherAreas) {
    std::vector<CleanupItem> items;
    for (int index = 0; index < 300; ++index) items.push_back(cache(index));
    const CleanupItem derived = fixtureRow("/Users/anna/Library/Developer/Xcode/DerivedData", 9, CleanupCategory::developer);
    items.push_back(derived);
    auto& shown = show(items);
    // One row outside the routine area (the developer one) and one cache start selected.
    harness.model->setSelectedCleanupIDs({derived.path, cache(7).path});
    shown.refreshNow();
    auto* selectAll = part<PlainButton>("selectAllButton");
    EXPECT_EQ(selectAll->text().toStdString(), "Seleziona area");

    QTest::mouseClick(selectAll, Qt::LeftButton);
    // Select-all covers all 300 caches, 50 of them not yet shown under the 250-row limit, plus the
    // developer row kept from before: 301.
    EXPECT_EQ(harness.model->selectedCleanupIDs().size(), 301U);
    EXPECT_EQ(selectAll->text().toStdString(), "Deseleziona area");
    EXPECT_EQ(primary()->titleKey().toStdString(), "Sposta 301 elementi nel Cestino");
    QTest::mouseClick(selectAll, Qt::LeftButton);
    // Deselecting the area leaves the other area's selection in place.
    EXPECT_EQ(harness.model->selectedCleanupIDs(), std::set<std::string>{derived.path});

    // "Deseleziona tutto" clears every area, not only the one shown.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    shown.selectRoutineFilter(RoutineCleanupFilter::userCaches);
    QTest::mouseClick(part<PlainButton>("deselectAllButton"), Qt::LeftButton);
    EXPECT_TRUE(harness.model->selectedCleanupIDs().empty());
    EXPECT_EQ(text("selectionSize"), ByteText::format(0));
}

TEST_F(CleanupViewTest, SelectAllEasesOnlyTheRowsWhoseStateChanges) {
    // Motion is turned on so the eased levels can be seen between 0 and 1; the settings object is
    // shared, so the test turns motion back on before it ends.
    MotionSettings::instance().setReduceMotion(false);
    std::vector<CleanupItem> items;
    for (int index = 0; index < 6; ++index) items.push_back(cache(index));
    auto& shown = show(items);
    harness.model->setSelectedCleanupIDs({cache(2).path});
    shown.refreshNow();
    CleanupListView* list = shown.flatList();
    const int kept = rowOf(list, cache(2).path);
    const int added = rowOf(list, cache(1).path);  // on screen, like the kept one
    ASSERT_GE(kept, 0);
    ASSERT_GE(added, 0);

    QTest::mouseClick(part<PlainButton>("selectAllButton"), Qt::LeftButton);
    // The model's selection changes at once; only the drawn level of each row eases.
    EXPECT_EQ(harness.model->selectedCleanupIDs().size(), 6U);  // the selection itself is immediate
    EXPECT_EQ(list->selectionLevel(kept, true), 1.0);           // already selected: no flicker
    EXPECT_LT(list->selectionLevel(added, true), 1.0);          // newly selected: fades in
    ASSERT_TRUE(waitUntil([&] { return list->selectionLevel(added, true) == 1.0; }, 2));

    // Deselecting eases the other way; under reduced motion it does not ease at all.
    QTest::mouseClick(part<PlainButton>("selectAllButton"), Qt::LeftButton);
    EXPECT_GT(list->selectionLevel(added, false), 0.0);
    // Waits for the eased level to reach its end value before the next step.
    ASSERT_TRUE(waitUntil([&] { return list->selectionLevel(added, false) == 0.0; }, 2));
    MotionSettings::instance().setReduceMotion(true);
    QTest::mouseClick(part<PlainButton>("selectAllButton"), Qt::LeftButton);
    // Under reduced motion the newly selected row is drawn at full level at once.
    EXPECT_EQ(list->selectionLevel(added, true), 1.0);
    MotionSettings::instance().setReduceMotion(false);
}

TEST_F(CleanupViewTest, HoverEasesInOnTheRowUnderThePointerAndOutOnTheRowLeft) {
    MotionSettings::instance().setReduceMotion(false);
    std::vector<CleanupItem> items;
    for (int index = 0; index < 4; ++index) items.push_back(cache(index));
    auto& shown = show(items);
    CleanupListView* list = shown.flatList();
    const int first = rowOf(list, cache(0).path);
    const int second = rowOf(list, cache(1).path);
    QTest::mouseMove(list->viewport(), list->rowRect(first).center());
    // The row under the pointer eases up to full hover; the other row stays at none.
    ASSERT_TRUE(waitUntil([&] { return list->hoverLevel(first) == 1.0; }, 2));
    EXPECT_EQ(list->hoverLevel(second), 0.0);

    QTest::mouseMove(list->viewport(), list->rowRect(second).center());
    EXPECT_GT(list->hoverLevel(first), 0.0);  // the row left fades out rather than blinking off
    ASSERT_TRUE(waitUntil([&] { return list->hoverLevel(second) == 1.0 && list->hoverLevel(first) == 0.0; }, 2));

    // A new list (another area, a new scan) forgets row numbers that now mean other entries.
    harness.model->setSelectedCleanupIDs({});
    // Two filter changes rebuild the list, so hover levels kept by row number are dropped.
    shown.selectRoutineFilter(RoutineCleanupFilter::userCaches);
    shown.selectRoutineFilter(RoutineCleanupFilter::all);
    EXPECT_EQ(list->hoverLevel(second), 0.0);
}

TEST_F(CleanupViewTest, AClickOnAnAreaEasesTheRailWhileOtherChangesShowAtOnce) {
    MotionSettings::instance().setReduceMotion(false);
    auto& shown = show({cache(0), fixtureRow("/Users/anna/Library/Developer/Xcode/DerivedData", 9, CleanupCategory::developer)});
    auto* routine = part<CleanupAreaButton>("areaButton.routine");
    auto* developer = part<CleanupAreaButton>("areaButton.developer");
    ASSERT_EQ(routine->selectionLevel(), 1.0);

    QTest::mouseClick(developer, Qt::LeftButton);
    EXPECT_EQ(shown.screenState().selectedArea, CleanupArea::developer);
    // Right after the click both rail buttons are still easing: the new one below full, the old
    // one above none.
    EXPECT_LT(developer->selectionLevel(), 1.0);
    EXPECT_GT(routine->selectionLevel(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return developer->selectionLevel() == 1.0 && routine->selectionLevel() == 0.0; }, 2));

    // A programmatic area change jumps straight to the end levels.
    shown.selectArea(CleanupArea::routine);
    EXPECT_EQ(routine->selectionLevel(), 1.0);
    EXPECT_EQ(developer->selectionLevel(), 0.0);
}

TEST_F(CleanupViewTest, RemovalOnlyAfterConfirmation) {
    auto& shown = show({cache(1), cache(2), fixtureRow("/Users/anna/.Trash/old.zip", 50, CleanupCategory::trash)});
    QTest::mouseClick(primary(), Qt::LeftButton);
    // With nothing selected the primary button raises no confirmation.
    EXPECT_FALSE(confirmations.hasPending()) << "nothing selected: the button does nothing";

    harness.model->setSelectedCleanupIDs({cache(1).path, "/Users/anna/.Trash/old.zip"});
    shown.refreshNow();
    // A Trash item among the selection makes the action a permanent deletion: the title says
    // "Elimina" and the first button's role is deletesForGood.
    EXPECT_EQ(primary()->titleKey().toStdString(), "Elimina 2 elementi");
    QTest::mouseClick(primary(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_TRUE(shown.screenState().confirmCleanup);
    EXPECT_EQ(confirmations.last().title, "Eliminare definitivamente gli elementi selezionati?");
    EXPECT_EQ(confirmations.buttonTitles(), (std::vector<std::string>{"Rimuovi", "Annulla"}));
    EXPECT_EQ(confirmations.last().buttons[0].role, AlertButton::Role::deletesForGood);
    // Cancelling clears the confirmation flag, starts no work and removes nothing.
    ASSERT_TRUE(confirmations.answer("Annulla"));
    EXPECT_FALSE(shown.screenState().confirmCleanup);
    testing::spinLoop();
    EXPECT_FALSE(harness.model->isWorking());
    EXPECT_TRUE(removed.empty());

    QTest::mouseClick(primary(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.answer("Rimuovi"));
    // Confirming runs the fake removal, which reports both paths as gone.
    harness.waitIdle();
    testing::spinLoop();
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{cache(1).path, "/Users/anna/.Trash/old.zip"}));
    // Of the three rows only the unselected cache is left.
    EXPECT_EQ(shown.flatList()->listModel()->rowCount(), 1) << "removed rows are dropped";
    EXPECT_EQ(text("selectionCount"), "Nessun elemento selezionato");
}

TEST_F(CleanupViewTest, ProtectedCacheMeasurementAsksFirstOnlyWithoutAHelper) {
    CleanupItem unmeasured = fixtureRow("/Library/Caches/com.apple.iconservices.store", 0, CleanupCategory::systemCaches);
    unmeasured.isRemovable = false;
    unmeasured.measurementState = DiskMeasurementState::unavailable;
    // A controller with a null first argument and no status stands for a helper that is not
    // offered, the case where measuring asks first.
    harness.helper = std::make_shared<PrivilegedHelperController>(nullptr, std::nullopt, harness.defaults);
    auto& shown = show({unmeasured, cache(1)});
    auto* button = part<PlainButton>("protectedCacheButton");
    ASSERT_TRUE(button->isVisibleTo(view.get()));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_TRUE(shown.screenState().confirmProtectedMeasurement);
    EXPECT_EQ(confirmations.last().title, "Misurare le cache protette?");
    ASSERT_TRUE(confirmations.answer("Autorizza la lettura"));
    EXPECT_FALSE(shown.screenState().confirmProtectedMeasurement);
    harness.waitIdle();
    // The answer starts exactly one measurement of the protected caches on the fake scanner.
    EXPECT_EQ(std::count(harness.scanner->calls.begin(), harness.scanner->calls.end(), "measureProtectedCaches"), 1);
}

TEST_F(CleanupViewTest, ProtectedCacheButtonIsAbsentWithAnyHelperState) {
    CleanupItem unmeasured = fixtureRow("/Library/Caches/com.apple.iconservices.store", 0, CleanupCategory::systemCaches);
    unmeasured.measurementState = DiskMeasurementState::unavailable;
    // With the helper enabled, the unmeasured protected cache offers no measuring button.
    harness.setHelper(PrivilegedServiceStatus::enabled);
    show({unmeasured});
    EXPECT_FALSE(part<PlainButton>("protectedCacheButton")->isVisibleTo(view.get()));
}

TEST_F(CleanupViewTest, UniversalRowsAreLockedUntilTheHelperIsCurrent) {
    const auto items = corvane::testing::screenFixtureItems();
    // A helper that still needs approval keeps universal applications locked.
    harness.setHelper(PrivilegedServiceStatus::requiresApproval);
    auto& shown = show(items);
    shown.selectArea(CleanupArea::applications);
    CleanupListView* list = shown.reportList();
    const int blender = rowOf(list, "/Applications/Blender.app");
    ASSERT_GE(blender, 0);
    EXPECT_EQ(list->listModel()->data(list->listModel()->index(blender), CleanupListModel::AccessibleIdentifierRole)
                  .toString()
                  .toStdString(),
              "universal-select:Blender");
    // A locked row offers no selection target, and select-all is hidden so it cannot get round the
    // lock.
    EXPECT_TRUE(list->pointFor(blender, CleanupHit::selection).isNull()) << "locked";
    EXPECT_FALSE(part<PlainButton>("selectAllButton")->isVisibleTo(view.get()));
    EXPECT_EQ(text("footerApplicationsNote"), "Nessuna app sarà modificata prima della conferma.");
    EXPECT_EQ(part<PlainButton>("railNoteLabel")->text().toStdString(), "Selezione esplicita");

    harness.setHelper(PrivilegedServiceStatus::enabled);
    // The helper's new state reaches the screen later, so the view is refreshed on each check
    // until Blender's selection target appears.
    ASSERT_TRUE(waitUntil([&] {
        shown.refreshNow();
        return !list->pointFor(rowOf(list, "/Applications/Blender.app"), CleanupHit::selection).isNull();
    }));
    click(list, rowOf(list, "/Applications/Blender.app"), CleanupHit::selection);
    EXPECT_TRUE(harness.model->selectedCleanupIDs().contains("/Applications/Blender.app"));
    EXPECT_EQ(text("estimateLine"), "1 app selezionata");
    EXPECT_EQ(text("estimateValue"), ByteText::format(118'000'000));
    // Even with the helper enabled, Spotify's row stays locked in the fixture.
    EXPECT_TRUE(list->pointFor(rowOf(list, "/Applications/Spotify.app"), CleanupHit::selection).isNull())
        << "a running application stays locked";
    harness.model->setSelectedCleanupIDs({"/Applications/Blender.app"});
    shown.refreshNow();
    // With only a universal application selected, the primary action becomes removing the other
    // architectures.
    EXPECT_EQ(primary()->titleKey().toStdString(), "Rimuovi altre architetture");
    EXPECT_TRUE(primary()->isEnabled());
}

TEST_F(CleanupViewTest, CacheGroupsSelectAsAWholeAndExpand) {
    const auto items = corvane::testing::screenFixtureItems();
    auto& shown = show(items);
    shown.selectRoutineFilter(RoutineCleanupFilter::userCaches);
    ASSERT_EQ(shown.shownContent(), CleanupContent::userCacheReport);
    CleanupListView* list = shown.cacheList();
    const int chrome = rowOfKind(list, CleanupListKind::cacheGroup);
    ASSERT_EQ(list->listModel()->entry(chrome).cacheGroup->name, "Google Chrome");
    const std::string first = "/Users/anna/Library/Caches/com.google.Chrome";
    const std::string second = "/Users/anna/Library/Caches/com.google.Chrome.ShipIt";

    // Only one of the group's two caches starts selected.
    harness.model->setSelectedCleanupIDs({first});
    shown.refreshNow();
    click(list, chrome, CleanupHit::selection);
    // A click on a partly selected group selects all its caches; the next click clears them all.
    EXPECT_TRUE(harness.model->selectedCleanupIDs().contains(second)) << "a partial group is completed";
    click(list, chrome, CleanupHit::selection);
    EXPECT_FALSE(harness.model->selectedCleanupIDs().contains(first));
    EXPECT_FALSE(harness.model->selectedCleanupIDs().contains(second));

    const int before = list->listModel()->rowCount();
    click(list, chrome, CleanupHit::expansion);
    // Expanding adds the group's two caches beneath it, indented 42 points.
    EXPECT_EQ(list->listModel()->rowCount(), before + 2);
    EXPECT_EQ(list->listModel()->entry(chrome + 1).indent, 42);
    click(list, chrome + 1, CleanupHit::row);
    // A click on a single cache row inside the group toggles only that cache.
    EXPECT_EQ(harness.model->selectedCleanupIDs().size(), 1U);
}

TEST_F(CleanupViewTest, LanguageApplicationsExpandUnderEveryLanguage) {
    const auto items = corvane::testing::screenFixtureItems();
    auto& shown = show(items);
    shown.selectRoutineFilter(RoutineCleanupFilter::languageFiles);
    CleanupListView* list = shown.reportList();
    const int firstLanguage = rowOfKind(list, CleanupListKind::languageGroup, 0);
    click(list, firstLanguage, CleanupHit::expansion);
    // The first language application listed after expanding the first language is Xcode in the
    // fixture.
    const int xcode = rowOfKind(list, CleanupListKind::languageApplication, 0);
    ASSERT_EQ(list->listModel()->entry(xcode).languageApplication->name, "Xcode");
    click(list, xcode, CleanupHit::expansion);
    EXPECT_EQ(list->listModel()->entry(xcode + 1).kind, CleanupListKind::languageResource);

    // Another language lists Xcode expanded already; collapsing the first keeps the expansion.
    const int secondLanguage = rowOfKind(list, CleanupListKind::languageGroup, 1);
    click(list, secondLanguage, CleanupHit::expansion);
    // The fourth language application in the list is Xcode under the second language; it is
    // already expanded, because expansion is kept per application, not per language.
    const int xcodeThere = rowOfKind(list, CleanupListKind::languageApplication, 3);
    EXPECT_EQ(list->listModel()->entry(xcodeThere).languageApplication->name, "Xcode");
    EXPECT_EQ(list->listModel()->entry(xcodeThere + 1).kind, CleanupListKind::languageResource);
    click(list, firstLanguage, CleanupHit::expansion);
    // Collapsing the first language keeps Xcode in the expanded set for the other language.
    EXPECT_TRUE(shown.screenState().expandedLanguageAppIDs.contains("/Applications/Xcode.app"));

    // Selecting a language selects its removable folders only.
    click(list, rowOfKind(list, CleanupListKind::languageGroup, 0), CleanupHit::selection);
    // A click on the language's selection target selects its 3 removable folders and none of its
    // locked ones.
    EXPECT_EQ(harness.model->selectedCleanupIDs().size(), 3U);
}

TEST_F(CleanupViewTest, FilterMenuAndTheNoticeOfHiddenSelections) {
    const auto items = corvane::testing::screenFixtureItems();
    auto& shown = show(items);
    // Four rows start selected, one of them in the Trash.
    harness.model->setSelectedCleanupIDs({"/Users/anna/.Trash/Vacanze 2019.zip", "/Users/anna/Library/Logs/Slack",
                                          "/Users/anna/Library/Logs/JetBrains", "/Users/anna/Library/Caches/com.spotify.client"});
    shown.refreshNow();
    QMenu* menu = shown.filterMenu();
    QTest::mouseClick(part<QWidget>("filterButton"), Qt::LeftButton);
    testing::spinLoop();
    const auto actions = menu->actions();
    // The menu holds 9 actions; the current filter is marked with a checkmark icon, the others
    // have no icon.
    ASSERT_EQ(actions.size(), 9);
    EXPECT_TRUE(actions[0]->text().startsWith(QStringLiteral("Tutti gli elementi · ")));
    EXPECT_FALSE(actions[0]->icon().isNull()) << "the current filter carries the checkmark";
    EXPECT_TRUE(actions[7]->icon().isNull());
    menu->hide();
    // Index 7 is the Trash filter; the menu is hidden first so that triggering does not leave it
    // open.
    actions[7]->trigger();  // Cestino
    EXPECT_EQ(shown.screenState().routineFilter, RoutineCleanupFilter::trash);
    // The 3 selected rows outside the Trash filter are announced, since the list no longer shows
    // them.
    EXPECT_EQ(text("filterNotice"), "3 elementi restano selezionati negli altri filtri.");
    auto* selectAll = part<PlainButton>("selectAllButton");
    EXPECT_EQ(selectAll->text().toStdString(), "Seleziona filtro") << "one of the two items in the Trash";
    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(selectAll->text().toStdString(), "Deseleziona filtro");
    // Selecting the filter adds the Trash's other item to the four already selected: 5.
    EXPECT_EQ(harness.model->selectedCleanupIDs().size(), 5U) << "the other filters keep their selection";
}

// A title with "&" in a menu shows as written, not as a keyboard mnemonic ("Diagnostics _Crashes").
TEST_F(CleanupViewTest, MenuItemsShowTheirAmpersands) {
    // English is pinned for this test, because the title with "&" is checked in English.
    const testing::ScopedLanguage english("en");
    auto& shown = show(corvane::testing::screenFixtureItems());
    QTest::mouseClick(part<QWidget>("filterButton"), Qt::LeftButton);
    testing::spinLoop();
    QAction* diagnostics = nullptr;
    for (QAction* action : shown.filterMenu()->actions()) {
        if (action->text().startsWith(QStringLiteral("Diagnostics"))) diagnostics = action;
    }
    ASSERT_NE(diagnostics, nullptr);
    // The action's text holds "&&", so Qt shows a single "&" instead of a mnemonic; iconText gives
    // the text as the menu shows it.
    EXPECT_TRUE(diagnostics->text().startsWith(QStringLiteral("Diagnostics && Crashes"))) << diagnostics->text().toStdString();
    EXPECT_TRUE(diagnostics->iconText().startsWith(QStringLiteral("Diagnostics & Crashes"))) << "what the menu shows";
    shown.filterMenu()->hide();
}

TEST_F(CleanupViewTest, InstallerFolderChooserAndApplicationsLink) {
    auto& shown = show({cache(1)});
    shown.selectArea(CleanupArea::installers);
    EXPECT_EQ(text("emptyTitle"), "Nessun installer analizzato");
    auto* choose = part<PlainButton>("emptyStateButton");
    EXPECT_EQ(choose->text().toStdString(), "Scegli una cartella…");
    // chosenFolder is still empty, so the chooser counts as cancelled and no folder is scanned.
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(chooserOpened, 1);
    EXPECT_TRUE(harness.scanner->installerFolders.empty()) << "cancelled: nothing else happens";

    chosenFolder = "/Users/anna/Downloads";
    // The rail's installer button uses the same chooser; now it returns a folder and the scanner
    // is asked to search it.
    QTest::mouseClick(part<PlainButton>("installerButton"), Qt::LeftButton);
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->installerFolders, std::vector<std::string>{"/Users/anna/Downloads"});

    shown.selectArea(CleanupArea::applications);
    // In the applications area the same empty-state button becomes a link to the Applications
    // section.
    EXPECT_EQ(choose->text().toStdString(), "Apri Applicazioni");
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(harness.model->section(), AppSection::applications);
}

TEST_F(CleanupViewTest, AccessButtonOpensTheSettingsAndChangesNothingElse) {
    auto items = std::vector<CleanupItem>{cache(1)};
    AppModel& model = harness.make();
    // The report is set here with extra figures; the 7 reappears as the count of unreadable paths
    // on the access button, and show(items, false) keeps this report.
    AppModelTesting::setCleanupReport(model, scanResult(items, 40, 7));
    auto& shown = show(items, false);
    auto* access = part<PlainButton>("accessButton");
    ASSERT_TRUE(access->isVisibleTo(view.get()));
    EXPECT_EQ(access->text().toStdString(), "7 non accessibili");
    const CleanupScreenState before = shown.screenState();
    // The click only calls the settings hook: area and readout stay as they were, and the readout
    // still says the analysis was partial.
    QTest::mouseClick(access, Qt::LeftButton);
    EXPECT_EQ(fullDiskAccessOpened, 1);
    EXPECT_EQ(shown.screenState().selectedArea, before.selectedArea);
    EXPECT_EQ(text("readoutState"), "Analisi parziale");
}

TEST_F(CleanupViewTest, AFreshScreenStartsFromTheDefaultState) {
    const auto items = corvane::testing::screenFixtureItems();
    auto& first = show(items);
    first.selectArea(CleanupArea::developer);
    first.selectRoutineFilter(RoutineCleanupFilter::trash);
    harness.model->setSelectedCleanupIDs({"/Users/anna/.Trash/Vacanze 2019.zip"});
    // Destroying the view drops the area, filter and row limit it kept; the model and its
    // selection remain.
    view.reset();
    auto& second = show();
    EXPECT_EQ(second.screenState().selectedArea, CleanupArea::routine);
    EXPECT_EQ(second.screenState().routineFilter, RoutineCleanupFilter::all);
    EXPECT_EQ(second.screenState().visibleRowLimit, 250);
    // The selection made on the first screen comes back, because it is kept in the model, not in
    // the screen.
    EXPECT_EQ(text("selectionCount"), "1 elemento selezionato") << "the selection lives in the model";
}

}  // namespace cleanupViewTests
}  // namespace
}  // namespace corvane::ui
