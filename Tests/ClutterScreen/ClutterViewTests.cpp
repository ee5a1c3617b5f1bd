// The files screen on the real model and the fake scanner: the three phases, the scan each mode
// starts, the results frame and its narrow arrangement, the summary figures, the filters and the
// scope, the empty states, the reveal and trash buttons of the rows and the three confirmations
// (what they count, what "Annulla" does).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <QLabel>
#include <QListView>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Clutter/ClutterLanding.h"
#include "Corvane/UI/Clutter/ClutterLists.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Corvane/UI/Clutter/ClutterWidgets.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/ScopedMacRoot.h"
#include "Support/Screenshots.h"
#include "Support/WindowFit.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::testing::Gate;
using corvane::testing::ModelHarness;
using corvane::testing::waitUntil;

using corvane::testing::largeFileItem;

// Builds a duplicate group under the given signature with one 200,000-byte item per path, kept in
// the order given. The paths are moved out of the vector, which is why it is taken by value. For
// example, group("a", {"/1", "/2"}) gives a group of two files, and the board tests later select
// those files by the same strings.
DuplicateGroup group(std::string signature, std::vector<std::string> paths) {
    DuplicateGroup made{std::move(signature), {}};
    // The size is fixed, so each file in a group weighs the same; the tests count files rather
    // than bytes.
    for (auto& path : paths) made.files.push_back(largeFileItem(std::move(path), 200'000));
    return made;
}

// Each test gets a fresh harness with its fake scanner and a temporary "mac" root made current for
// the test. It also gets the hooks the screen calls out through (folder chooser, reveal, clock),
// all of which record into fields that tests set and read.
class ClutterViewTest : public ::testing::Test {
protected:
    // macRoot is built from harness.dir, so harness must be declared before macRoot, and it is.
    // The home folder is then read from the root just made current and created on disk, so scans
    // of it find a real directory.
    ClutterViewTest() : macRoot(harness.dir.makeDirectory("mac")) {
        home = MacRoot::current().home();
        fs::create_directories(home);
    }

    // Reuses the model if a test already made one (some tests call harness.make() themselves to
    // start over), and otherwise makes it. The environment lambdas capture this, so later changes
    // to chosenFolder or now are seen on the view's next call.
    ClutterView& show(int width = 1100, int height = 760) {
        AppModel& model = harness.model ? *harness.model : harness.make();
        ClutterView::Environment environment;
        // Counts every opening of the chooser and answers with chosenFolder; an empty optional
        // acts as a cancelled dialog.
        environment.chooseFolder = [this](QWidget*) {
            ++chooserOpened;
            return chosenFolder;
        };
        // Reveal only records the path, so tests can check which file would have been shown
        // without opening a file manager.
        environment.reveal = [this](const std::string& path) { revealed.push_back(path); };
        environment.now = [this] { return now; };
        // Assigning replaces any earlier screen held by the fixture.
        view = std::make_unique<ClutterView>(model, environment);
        view->resize(width, height);
        view->show();
        // Lets the event loop run, so that show, resize and layout events are handled before the
        // test reads geometry or visibility.
        testing::spinLoop();
        return *view;
    }

    // Scans through the screen and waits for the results.
    void scanHome() {
        // waitIdle waits for the model's scan work to end; the spin after it lets the queued UI
        // updates reach the widgets before the test asserts on them.
        view->scanHome();
        harness.waitIdle();
        testing::spinLoop();
    }

    // Finds a child by objectName anywhere under the view. It returns nullptr if the name is
    // absent or the child is of another type.
    template <class T = QWidget>
    T* part(const char* name) const {
        // Latin-1 is enough because every name passed in is a plain ASCII literal.
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // There is no null check here, so a misspelled name crashes the test instead of failing it.
    QString labelText(const char* name) const { return part<QLabel>(name)->text(); }

    // Declared first so it is built before macRoot, whose constructor uses harness.dir, and
    // destroyed after it.
    ModelHarness harness;
    testing::ScopedMacRoot macRoot;
    std::string home;
    // A fixed clock that the view reads through environment.now. Tests give file dates relative to
    // it; for example, now - 24h * 400 makes a file last read over a year ago.
    Date now = dateFromSeconds1970(1'750'000'000);
    std::unique_ptr<ClutterView> view;
    // What the fake chooser returns; empty stands for the user cancelling.
    std::optional<std::string> chosenFolder;
    int chooserOpened = 0;
    std::vector<std::string> revealed;
    // Collects the confirmations the screen asks for. Tests answer them by button index through
    // answer() and read them back through presented.
    testing::RecordingConfirmationPresenter confirmations;
};

// A screen over a model that has scanned nothing must start on the landing with the state
// defaults. Nothing is pending and no confirmation has been asked.
TEST_F(ClutterViewTest, ANewScreenShowsTheLandingWithItsDefaults) {
    ClutterView& screen = show();
    const ClutterScreenState& state = screen.screenState();
    EXPECT_EQ(state.mode, ClutterMode::largeFiles);
    EXPECT_EQ(state.duplicateScope, DuplicateReviewScope::recentPictures);
    EXPECT_EQ(state.largeFileFilters, LargeFileFilters{});
    EXPECT_FALSE(state.pendingTrash.has_value());
    EXPECT_FALSE(state.pendingDuplicateRemoval || state.pendingSimilarRemoval);
    EXPECT_TRUE(confirmations.presented.empty());
    EXPECT_EQ(screen.shownPhase(), ClutterPhase::landing);
    EXPECT_TRUE(screen.landing()->isVisible());
    EXPECT_FALSE(screen.landing()->showsFolderLine());
    EXPECT_FALSE(part("titleFolderColumn")->isVisible()) << "only the title and the subtitle before a scan";
    EXPECT_EQ(labelText("titleLabel"), "File e duplicati");
}

// Each case builds a fresh model and screen. It gates both scanner entry points so the run stalls
// at its first call, which lets the test see the progress phase and which call the mode began
// with.
TEST_F(ClutterViewTest, TheLandingsModeDecidesTheScanAndTheProgressText) {
    struct Case {
        ClutterMode mode;
        std::string firstCall;
        QString progress;
    };
    const Case cases[] = {
        {ClutterMode::duplicates, "findDuplicates", "Confronto il contenuto dei file"},
        {ClutterMode::largeFiles, "scanLargeFiles", "Misuro i file"},
        {ClutterMode::downloads, "scanLargeFiles", "Confronto il contenuto dei file"},
    };
    for (const Case& c : cases) {
        Gate held;
        harness.track(held);
        // Both names share one gate, so whichever call the mode starts first is the one held;
        // waiting() == 1 shows that exactly one call is blocked.
        harness.scanner->gates = {{"findDuplicates", &held}, {"scanLargeFiles", &held}};
        // Cleared so that front() is this case's first call, not one left from the previous case.
        harness.scanner->fileScans.clear();
        // The old screen goes before harness.make() replaces the model it was built on.
        view.reset();
        harness.make();  // a model that has scanned nothing yet, so the landing shows
        ClutterView& screen = show();
        ClutterModeSelector* selector = screen.landing()->modeSelector();
        // Clicks the centre of the mode's button rectangle, as a user would, instead of calling
        // setMode.
        QTest::mouseClick(selector, Qt::LeftButton, {}, selector->buttonRect(c.mode).center().toPoint());
        ASSERT_EQ(screen.screenState().mode, c.mode);
        QTest::mouseClick(screen.landing()->scanHomeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
        testing::spinLoop();
        // Only the prefix of the recorded call is compared, because the entry also carries its
        // arguments; the next line looks for the home path in the same entry.
        EXPECT_EQ(harness.scanner->fileScans.front().substr(0, c.firstCall.size()), c.firstCall);
        EXPECT_NE(harness.scanner->fileScans.front().find(home), std::string::npos) << "the home folder is scanned";
        EXPECT_EQ(screen.shownPhase(), ClutterPhase::progress);
        EXPECT_EQ(labelText("progressTitle"), c.progress);
        // Opening the gate lets the held call and the rest of the run finish, so the results phase
        // appears.
        held.open();
        harness.waitIdle();
        testing::spinLoop();
        EXPECT_EQ(screen.shownPhase(), ClutterPhase::results);
        EXPECT_EQ(screen.screenState().mode, c.mode) << "the mode stays when the results appear";
    }
}

// With chosenFolder still empty, the landing's button counts as a cancel: nothing is scanned and
// the landing stays.
TEST_F(ClutterViewTest, ChoosingAFolderScansItAndCancellingChangesNothing) {
    ClutterView& screen = show();
    QTest::mouseClick(screen.landing()->chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(chooserOpened, 1);
    EXPECT_TRUE(harness.scanner->fileScans.empty());
    EXPECT_EQ(screen.shownPhase(), ClutterPhase::landing);

    // makeDirectory returns the new path, which the fake chooser now hands back.
    chosenFolder = harness.dir.makeDirectory("Archivio");
    screen.chooseAndScan();
    harness.waitIdle();
    testing::spinLoop();
    // The model's scan root becomes the chosen folder. The title shows only its last component,
    // with the full path kept for the tooltip.
    EXPECT_EQ(harness.model->clutterScanRoot(), chosenFolder);
    ASSERT_TRUE(part("titleFolderColumn")->isVisible());
    auto* folder = part<ClutterFolderLabel>("titleFolder");
    EXPECT_EQ(folder->text(), "Archivio");
    EXPECT_EQ(folder->toolTip().toStdString(), *chosenFolder);

    // The change-folder button, cancelled, leaves the results and the folder.
    chosenFolder.reset();
    // chosenFolder was reset just above, so this click is another cancel.
    QTest::mouseClick(part<PlainButton>("changeFolderButton"), Qt::LeftButton);
    // Three openings so far: the landing button, chooseAndScan, and the change-folder button.
    EXPECT_EQ(chooserOpened, 3);
    EXPECT_EQ(screen.shownPhase(), ClutterPhase::results);
    EXPECT_EQ(folder->text(), "Archivio");
}

// The pictures the similar-image search left out are named, behind a disclosure under the
// partial notice, each with its reason; opened, the list stays within a 1080 x 720 window's
// screen (the sidebar takes the rest) and leaves the boards their room.
TEST_F(ClutterViewTest, PicturesLeftOutByTheSimilarImageSearchAreListedWithTheirReason) {
    // Three failures are planted in the similar-image coverage: two single pictures and an
    // unfinished worker on the home folder. The toggle reads 2 and the list has two rows, so only
    // the two picture entries are named.
    auto& failures = harness.scanner->coverage[PersonalScanKind::similarImages].failures;
    failures.push_back({home + "/Downloads/bomba.jpg", PersonalScanPlanner::FailureReason::imageTooCostly()});
    failures.push_back({home + "/Pictures/panorama.jpg", PersonalScanPlanner::FailureReason::imageTooLarge()});
    failures.push_back({home, PersonalScanPlanner::FailureReason::workerIncomplete(PersonalScanPlanner::Completion::cancelled())});
    // The size is the screen's share of the small window, so the fit checks below run at the
    // tightest width.
    ClutterView& screen = show(860, 720);
    scanHome();
    ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
    EXPECT_TRUE(part("partialNotice")->isVisible());
    auto* toggle = part<PlainButton>("skippedImagesToggle");
    auto* list = part<QListView>("skippedImagesList");
    ASSERT_TRUE(toggle && list);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->text(), "Immagini non esaminate: 2");
    // The list starts closed; only the toggle shows until it is clicked.
    EXPECT_FALSE(list->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    testing::spinLoop();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Each row is the file's last path component, then a colon and its reason, in the order the
    // failures were planted.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "bomba.jpg: troppo costosa da decodificare");
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "panorama.jpg: immagine troppo grande");
    // Maps the list's origin into view coordinates, so its rectangle can be compared with the
    // view's own rectangle.
    const QRect shown(list->mapTo(view.get(), QPoint(0, 0)), list->size());
    EXPECT_TRUE(view->rect().contains(shown)) << "the list stays inside the screen";
    // Taller than one row, so the open list is not squeezed down to a single line.
    EXPECT_GT(list->height(), list->sizeHintForRow(0));
    QWidget* results = part("clutterResults");
    // The distance from the list's bottom edge to the bottom of the results frame must be at least
    // 200 px.
    EXPECT_GE(results->height() - list->mapTo(results, QPoint(0, list->height())).y(), 200) << "the boards keep their room";
    QTest::mouseClick(toggle, Qt::LeftButton);
    testing::spinLoop();
    EXPECT_FALSE(list->isVisible());
}

// Two groups of 2 and 3 files are planted. A cancelled large-file worker makes the whole run
// partial, which the title state reports.
TEST_F(ClutterViewTest, ResultsShowTheFiguresThePartialNoticeAndEveryMode) {
    harness.scanner->duplicateGroups = {group("a", {"/1", "/2"}), group("b", {"/3", "/4", "/5"})};
    harness.scanner->coverage[PersonalScanKind::largeFiles].failures.push_back(
        {home, PersonalScanPlanner::FailureReason::workerIncomplete(PersonalScanPlanner::Completion::cancelled())});
    ClutterView& screen = show();
    scanHome();
    ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
    EXPECT_TRUE(part("partialNotice")->isVisible());
    EXPECT_EQ(labelText("titleState"), "Analisi parziale") << "a place left unread is no completed analysis";
    const auto figures = screen.summaryFigures();
    // Figure 1 counts files across the groups, 2 + 3 = 5, not the 2 groups.
    EXPECT_EQ(figures[1], (ClutterFigure{"5", "duplicati"}));
    // No downloads are planted, so figure 3 reads 0.
    EXPECT_EQ(figures[3], (ClutterFigure{"0", "download"}));

    struct Case {
        ClutterMode mode;
        const char* page;
        QString emptyTitle;  // the empty card's title key, or "" when no card is shown
    };
    const Case cases[] = {
        {ClutterMode::duplicates, "duplicateContent", ""},  // groups: the board
        {ClutterMode::similar, "similarContent", "Nessuna serie simile"},
        {ClutterMode::downloads, "downloadsContent", "Download in ordine"},
        {ClutterMode::largeFiles, "largeFilesContent", ""},
    };
    // Each mode is picked by clicking its button in the results selector. The shown page is
    // checked by its object name, and the empty card, if any, by its title key.
    for (const Case& c : cases) {
        QTest::mouseClick(screen.resultsModeSelector(), Qt::LeftButton, {},
                          screen.resultsModeSelector()->buttonRect(c.mode).center().toPoint());
        EXPECT_EQ(screen.shownContent()->objectName(), QString::fromLatin1(c.page));
        EmptyModule* card = screen.shownEmptyModule();
        EXPECT_EQ(card ? card->titleKey() : QString(), c.emptyTitle) << c.page;
        // Any card a mode shows here must carry its section's mascot, and the mascot must be
        // visible.
        if (card != nullptr) {
            EXPECT_TRUE(card->mascot() != nullptr && card->mascot()->isVisible()) << "a section's card shows its mascot";
        }
    }
    // This is the call count after the single full home scan; clicking through the four modes must
    // leave it unchanged.
    EXPECT_TRUE(harness.scanner->fileScans.size() == 4U) << "switching modes starts no scan";
}

// An empty page says why it is empty: a search that never ran says so and offers its own button,
// which runs it; after it ran, the page tells what it found in what it read.
TEST_F(ClutterViewTest, AnEmptyPageSaysWhyAndOffersTheSearchThatNeverRan) {
    // Only the duplicates search runs, so the similar and downloads pages stay "never searched"
    // and each offers its own button.
    ClutterView& screen = show();
    screen.setMode(ClutterMode::duplicates);
    scanHome();  // the duplicates alone
    ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
    EmptyModule* card = screen.shownEmptyModule();
    ASSERT_NE(card, nullptr);
    // A search that ran and found nothing offers no button on its page.
    EXPECT_EQ(card->titleKey(), "Confronto per contenuto") << "searched, nothing found";
    EXPECT_EQ(screen.shownEmptyPageSearch(), nullptr);

    struct Row {
        ClutterMode mode;
        QString notSearched;
        QString found;
    };
    const Row rows[] = {
        {ClutterMode::similar, "Immagini simili non ancora cercate", "Nessuna serie simile"},
        {ClutterMode::downloads, "Download non ancora controllati", "Download in ordine"},
    };
    for (const Row& row : rows) {
        screen.setMode(row.mode);
        card = screen.shownEmptyModule();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->titleKey(), row.notSearched);
        ASSERT_NE(screen.shownEmptyPageSearch(), nullptr) << row.notSearched.toStdString();
        EXPECT_TRUE(screen.shownEmptyPageSearch()->isVisible());
    }

    // The call count is taken before the click, so any growth comes from the page's button.
    const std::size_t scans = harness.scanner->fileScans.size();
    // After the loop the downloads page is the one shown, so this is its button. The rows after
    // check that neither page still reads "never searched".
    QTest::mouseClick(screen.shownEmptyPageSearch(), Qt::LeftButton);
    harness.waitIdle();
    testing::spinLoop();
    EXPECT_GT(harness.scanner->fileScans.size(), scans) << "the page's button runs its search";
    for (const Row& row : rows) {
        screen.setMode(row.mode);
        card = screen.shownEmptyModule();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->titleKey(), row.found);
        EXPECT_EQ(screen.shownEmptyPageSearch(), nullptr);
    }
}

// A picture left out makes "none found" a finding about the pictures read only, and says so.
TEST(ClutterPresenterEmptyPages, NothingFoundInWhatWasReadIsNotNothingFound) {
    struct Row {
        ClutterMode mode;
        bool searched;
        bool partial;
        std::size_t skipped;
        const char* title;
        bool offersSearch;
    };
    const Row rows[] = {
        {ClutterMode::similar, false, false, 0, "Immagini simili non ancora cercate", true},
        {ClutterMode::similar, true, false, 0, "Nessuna serie simile", false},
        {ClutterMode::similar, true, false, 2, "Nessuna serie simile tra le immagini lette", false},
        {ClutterMode::similar, true, true, 0, "Nessuna serie simile tra le immagini lette", false},
        {ClutterMode::duplicates, false, false, 0, "Duplicati non ancora cercati", true},
        {ClutterMode::duplicates, true, true, 0, "Nessun duplicato tra i file letti", false},
        {ClutterMode::downloads, true, true, 0, "Nessun download fermo tra quelli letti", false},
        {ClutterMode::downloads, true, false, 0, "Download in ordine", false},
    };
    for (const Row& row : rows) {
        // The arguments are the mode, whether the search ran, whether it was partial, and how many
        // pictures were skipped. The stop flag and failure text keep their defaults here.
        const auto page = ClutterPresenter::emptyPage(row.mode, row.searched, row.partial, row.skipped);
        EXPECT_EQ(page.card.title, row.title);
        EXPECT_EQ(page.searchTitle.has_value(), row.offersSearch) << row.title;
    }
    // With 2 pictures skipped, the detail text carries the count.
    EXPECT_NE(ClutterPresenter::emptyPage(ClutterMode::similar, true, false, 2).card.detail.find('2'), std::string::npos);
}

// A search stopped before it gave its list says so, and offers to run again; it wins over every
// other reason, since its list is empty because it was not finished.
TEST(ClutterPresenterEmptyPages, AStoppedSearchSaysItWasStopped) {
    struct Row {
        ClutterMode mode;
        bool searched;
        const char* title;
    };
    const Row rows[] = {
        {ClutterMode::duplicates, true, "Ricerca dei duplicati interrotta"},
        {ClutterMode::duplicates, false, "Ricerca dei duplicati interrotta"},
        {ClutterMode::similar, true, "Ricerca delle immagini simili interrotta"},
        {ClutterMode::downloads, true, "Controllo dei download interrotto"},
    };
    for (const Row& row : rows) {
        // Every row is partial with 3 skipped and the stop flag set. The stop title must outrank
        // both, even with searched false, and a button to run again is still offered.
        const auto page = ClutterPresenter::emptyPage(row.mode, row.searched, true, 3, true);
        EXPECT_EQ(page.card.title, row.title);
        EXPECT_TRUE(page.searchTitle.has_value()) << row.title;
    }
}

// A search that failed before it gave its list says so with the engine's reason and offers to
// try again; it wins over a stop and every other reason.
TEST(ClutterPresenterEmptyPages, AFailedSearchSaysItFailedAndWhy) {
    struct Row {
        ClutterMode mode;
        bool stopped;
        const char* title;
    };
    const Row rows[] = {
        {ClutterMode::duplicates, false, "Ricerca dei duplicati non riuscita"},
        {ClutterMode::duplicates, true, "Ricerca dei duplicati non riuscita"},
        {ClutterMode::similar, false, "Ricerca delle immagini simili non riuscita"},
        {ClutterMode::downloads, false, "Controllo dei download non riuscito"},
    };
    const std::string reason = "Errore di input/output.";
    for (const Row& row : rows) {
        // Each row is searched, partial, 3 skipped, with or without a stop, plus a failure reason.
        // The failure title wins in every row, and the offered button is "Riprova".
        const auto page = ClutterPresenter::emptyPage(row.mode, true, true, 3, row.stopped, reason);
        EXPECT_EQ(page.card.title, row.title);
        // find == 0 requires the reason at the very start of the detail, not merely somewhere in
        // it.
        EXPECT_EQ(page.card.detail.find(reason), 0U) << page.card.detail;
        EXPECT_EQ(page.searchTitle, std::optional<std::string>("Riprova")) << row.title;
    }
}

// The large-file list's empty text says why it is empty, never a plain "no match" over a search
// that failed, was stopped, never ran or could not read everything.
TEST(ClutterPresenterEmptyPages, TheLargeFileListSaysWhyItIsEmpty) {
    using Input = ClutterPresenter::LargeFilesEmptyInput;
    // Fields not named in a row's designated initializer keep their defaults, so "never searched"
    // is the all-default input.
    struct Row {
        const char* name;
        Input input;
        const char* text;
    };
    // The failed row also has stopped set, so failure outranks a stop. The two "filters hide" rows
    // differ from "none found" only in foundFiles.
    const Row rows[] = {
        {"failed", {.searched = true, .stopped = true, .failure = "Errore di input/output.", .foundFiles = true},
         "Ricerca dei file grandi non riuscita: Errore di input/output. Avviala di nuovo per vedere l’elenco."},
        {"stopped", {.searched = true, .stopped = true, .partial = true, .foundFiles = true},
         "Ricerca dei file grandi interrotta prima di finire: avviala di nuovo per vedere l’elenco."},
        {"never searched", {}, "File grandi non ancora cercati."},
        {"filters hide every file", {.searched = true, .foundFiles = true}, "Nessun file corrisponde ai filtri."},
        {"filters hide every file read", {.searched = true, .partial = true, .foundFiles = true},
         "Nessun file tra quelli letti corrisponde ai filtri: alcune posizioni non sono state esaminate completamente."},
        {"none found", {.searched = true}, "Nessun file grande trovato."},
        {"none found in what was read", {.searched = true, .partial = true},
         "Nessun file grande tra quelli letti: alcune posizioni non sono state esaminate completamente."},
    };
    // Each expectation streams the row's name, so a mismatch says which case broke.
    for (const Row& row : rows) EXPECT_EQ(ClutterPresenter::largeFilesEmpty(row.input), row.text) << row.name;
}

// A re-run stopped part way shows, on the screen, which searches it did not finish, and none of
// the earlier run's lists in their place.
TEST_F(ClutterViewTest, AStoppedRerunIsToldOnItsPagesAndShowsNoEarlierList) {
    // The first full run yields one large file, one duplicate group and one download, so each page
    // has something from the earlier run that must not reappear.
    auto& scanner = *harness.scanner;
    scanner.largeFiles = {largeFileItem(home + "/Movies/a.mov", 2'000'000'000)};
    scanner.duplicateGroups = {group("a", {home + "/1", home + "/2"})};
    ToolItem old;
    old.path = home + "/Downloads/Setup.pkg";
    old.size = 400'000;
    old.kind = ToolKind::downloads;
    old.detail = "Installer o archivio non usato da oltre 6 mesi";
    scanner.downloads.items = {old};
    ClutterView& screen = show();
    scanHome();
    ASSERT_EQ(screen.largeFileList()->listModel()->rowCount(), 1);

    // The full re-run is stopped while it measures; then the duplicates alone finish.
    Gate held;
    harness.track(held);
    // Only the large-file call is gated. In the default large-file mode it is the first call of
    // the run, so the full re-run stalls there.
    scanner.gates = {{"scanLargeFiles", &held}};
    view->scanHome();
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    // Stopping while the call is held ends the run with its searches unfinished.
    harness.model->stopScan();
    harness.waitIdle();
    // Gates are cleared so the duplicates-only run that follows is not held.
    scanner.gates.clear();
    screen.setMode(ClutterMode::duplicates);
    scanHome();
    ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);

    screen.setMode(ClutterMode::largeFiles);
    testing::spinLoop();
    // The list is empty even though the first run had found a.mov.
    EXPECT_EQ(screen.largeFileList()->listModel()->rowCount(), 0);
    EXPECT_TRUE(part("noMatches")->isVisible());
    EXPECT_EQ(labelText("noMatches"),
              "Ricerca dei file grandi interrotta prima di finire: avviala di nuovo per vedere l’elenco.");
    // Figure 0 (large-file bytes) and figure 3 (downloads) show a dash instead of the earlier
    // run's numbers.
    EXPECT_EQ(screen.summaryFigures()[0].value, "—");
    EXPECT_EQ(screen.summaryFigures()[3].value, "—");
    // The duplicates finished afterwards, yet the title still reports an interruption while the
    // other searches of the run remain unfinished.
    EXPECT_EQ(labelText("titleState"), "Analisi interrotta") << "searches of the run are still unfinished";
    struct Row {
        ClutterMode mode;
        QString title;
    };
    const Row rows[] = {
        {ClutterMode::similar, "Ricerca delle immagini simili interrotta"},
        {ClutterMode::downloads, "Controllo dei download interrotto"},
    };
    for (const Row& row : rows) {
        screen.setMode(row.mode);
        EmptyModule* card = screen.shownEmptyModule();
        ASSERT_NE(card, nullptr) << row.title.toStdString();
        EXPECT_EQ(card->titleKey(), row.title);
        EXPECT_NE(screen.shownEmptyPageSearch(), nullptr) << "it offers to run again";
    }

    // A duplicate re-run stopped leaves the screen in its results, without the earlier groups.
    screen.setMode(ClutterMode::duplicates);
    Gate again;
    harness.track(again);
    // In duplicates mode the re-run's duplicate call is the one held, so the stop lands on it.
    scanner.gates = {{"findDuplicates", &again}};
    view->scanHome();
    ASSERT_TRUE(waitUntil([&] { return again.waiting() == 1; }));
    harness.model->stopScan();
    harness.waitIdle();
    testing::spinLoop();
    ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
    EmptyModule* card = screen.shownEmptyModule();
    ASSERT_NE(card, nullptr) << "the earlier groups' board is not shown";
    EXPECT_EQ(card->titleKey(), "Ricerca dei duplicati interrotta");
}

// A re-run that fails (an engine error, not a stop) is told on its pages with the engine's
// reason, shows none of the earlier run's lists, and offers to try again; trying again that
// succeeds shows the new list.
TEST_F(ClutterViewTest, AFailedRerunIsToldWithItsReasonAndOffersToTryAgain) {
    auto& scanner = *harness.scanner;
    scanner.largeFiles = {largeFileItem(home + "/Movies/a.mov", 2'000'000'000)};
    scanner.duplicateGroups = {group("a", {home + "/1", home + "/2"})};
    ClutterView& screen = show();
    scanHome();
    screen.setMode(ClutterMode::duplicates);
    testing::spinLoop();
    ASSERT_EQ(screen.shownEmptyModule(), nullptr) << "the first run's groups are on their board";

    // EIO is wrapped as a POSIX error. The fake scanner throws it only from findDuplicates, so
    // every other call completes.
    const Error engineError = Error::posix(EIO);
    // onCall runs as a coroutine for each scanner call with the call's name; throwing inside it
    // fails that call.
    scanner.onCall = [engineError](const std::string& name, std::stop_token) -> QCoro::Task<> {
        if (name == "findDuplicates") throw engineError;
        co_return;
    };
    // Only the duplicate search runs, and directly through the model, so the large files from the
    // first run are not searched again.
    harness.model->scanDuplicates(home);
    harness.waitIdle();
    testing::spinLoop();
    ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
    EmptyModule* card = screen.shownEmptyModule();
    ASSERT_NE(card, nullptr) << "the earlier groups' board is not shown";
    EXPECT_EQ(card->titleKey(), "Ricerca dei duplicati non riuscita");
    // The expected reason comes from the same message function in the current language, so the
    // test does not hard-code the text.
    const std::string reason = AppErrorText::message(engineError, L10n::language());
    EXPECT_EQ(card->detailKey().toStdString().find(reason), 0U) << card->detailKey().toStdString();
    // Figure 1 turns into a dash, and its label names the failed search.
    EXPECT_EQ(screen.summaryFigures()[1], (ClutterFigure{"—", "duplicati: ricerca non riuscita"}));
    EXPECT_TRUE(part("titleState")->isVisible());
    EXPECT_EQ(labelText("titleState"), "Analisi con errori") << "never \"completata\" beside a failed search";
    EXPECT_NE(screen.summaryFigures()[0].value, "—") << "the large files were not searched again";
    PrimaryButton* retry = screen.shownEmptyPageSearch();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->titleKey(), "Riprova");

    // The hook is cleared before the retry so the second attempt succeeds.
    scanner.onCall = nullptr;
    retry->click();
    harness.waitIdle();
    testing::spinLoop();
    EXPECT_EQ(screen.shownEmptyModule(), nullptr) << "the new groups are on their board";
    // The one planted group has two files, so figure 1 reads 2.
    EXPECT_EQ(screen.summaryFigures()[1].value, "2");
    EXPECT_EQ(labelText("titleState"), "Analisi completata");
}

// The landing after a failed full run and a failed search's card, in the default and the smallest window, in both languages under
// every font family: the card says the search failed and why, offers "Riprova", and no text is
// cut.
TEST_F(ClutterViewTest, AFailedRunAndAFailedSearchFitEveryWindow) {
    auto& scanner = *harness.scanner;
    scanner.largeFiles = {largeFileItem(home + "/Movies/a.mov", 2'000'000'000)};
    const Error engineError = Error::posix(EIO);
    // The model made here is shared by every window the helper opens, so each state is built once.
    AppModel& model = harness.model ? *harness.model : harness.make();
    // Each state is made once, and every window then opens on it.
    const auto inEveryWindow = [&](const char* state, const std::function<void(RootView&, ClutterView&, const QString&)>& check) {
        for (const char* language : {"it", "en"}) {
            // The language holds for the whole inner loop and is put back when scoped leaves.
            const testing::ScopedLanguage scoped(language);
            testing::forEachFontFamily([&](const std::string& family) {
                for (const QSize& size : {QSize(1240, 790), QSize(1080, 720)}) {
                    const QString where = QStringLiteral("%1, %2 x %3, %4, %5")
                                              .arg(QString::fromLatin1(language))
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(QString::fromStdString(family), QString::fromLatin1(state));
                    // Every failure in this iteration carries the language, size, family and state
                    // it came from.
                    SCOPED_TRACE(where.toStdString());
                    RootView::Environment shell;
                    shell.defaults = harness.defaults;
                    shell.playSound = [](OperationSound) {};
                    model.setSection(AppSection::clutter);  // opened on it: no change of section to wait for
                    RootView window(model, shell);
                    window.resize(size);
                    window.show();
                    testing::spinLoop();
                    // The section switch's current screen must be a ClutterView; qobject_cast
                    // yields nullptr otherwise, which the assert reports.
                    auto* screen = qobject_cast<ClutterView*>(window.sectionSwitch()->currentScreen());
                    ASSERT_NE(screen, nullptr);
                    screen->refreshNow();
                    testing::spinLoop();
                    check(window, *screen, where);
                    // The failure's status banner slides in from the bottom edge: measured once in.
                    (void)waitUntil([&] { return testing::crowdedControls(window).isEmpty(); });
                    testing::expectWindowFits(window, where);
                    window.grab().save(testing::screenshotPath(QStringLiteral("clutter-failed-%1-%2-%3.png")
                                                                   .arg(QString::fromLatin1(state), QString::fromLatin1(language))
                                                                   .arg(size.width())));
                }
            });
        }
    };

    // A full run whose similar-image search fails brings the landing back, saying so.
    scanner.onCall = [engineError](const std::string& name, std::stop_token) -> QCoro::Task<> {
        // Only the similar-image call fails, so a full run still ends without its lists and the
        // landing comes back.
        if (name == "scanSimilarImages") throw engineError;
        co_return;
    };
    model.scanClutter(home);
    harness.waitIdle();
    inEveryWindow("landing", [&](RootView& window, ClutterView& screen, const QString& where) {
        EXPECT_EQ(screen.shownPhase(), ClutterPhase::landing);
        testing::expectShownWhole(window, {QString::fromStdString(L10n::tr("L’ultima ricerca non è riuscita"))}, where);
    });

    // A full run, then a duplicate search that fails.
    scanner.onCall = nullptr;
    // A clean full run comes first, so results exist before the duplicate search fails on its own.
    model.scanClutter(home);
    harness.waitIdle();
    scanner.onCall = [engineError](const std::string& name, std::stop_token) -> QCoro::Task<> {
        if (name == "findDuplicates") throw engineError;
        co_return;
    };
    model.scanDuplicates(home);
    harness.waitIdle();
    inEveryWindow("duplicates", [&](RootView& window, ClutterView& screen, const QString& where) {
        ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
        // Each window is switched to duplicates mode, since the shared model's mode is not assumed
        // here.
        screen.setMode(ClutterMode::duplicates);
        testing::spinLoop();
        EmptyModule* card = screen.shownEmptyModule();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->titleKey(), "Ricerca dei duplicati non riuscita");
        ASSERT_NE(screen.shownEmptyPageSearch(), nullptr);
        testing::expectShownWhole(window,
                                  {QString::fromStdString(L10n::tr("Ricerca dei duplicati non riuscita")),
                                   QString::fromStdString(L10n::tr("Riprova"))},
                                  where);
    });
    // Cleared so the fake scanner keeps no throwing hook beyond this test.
    scanner.onCall = nullptr;
}

// A full re-run that fails or is stopped before any list brings the landing back: the landing
// says the last search failed, with the engine's reason, or was stopped, never as if no search
// had been made; a run that then gives its lists leaves no such word.
TEST_F(ClutterViewTest, TheLandingAfterAFailedOrStoppedFullRunSaysSo) {
    // The expected landing note embeds the same translated reason the screen builds from the
    // error.
    const Error engineError = Error::posix(EIO);
    const std::string reason = AppErrorText::message(engineError, L10n::language());
    const struct Case {
        const char* what;
        bool fails;
        std::string note;
    } cases[] = {
        {"failed", true, "L’ultima ricerca non è riuscita\nMotivo: " + reason},
        {"stopped", false, "L’ultima ricerca è stata interrotta\nNon ha dato alcun elenco: avviala di nuovo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& scanner = *harness.scanner;
        scanner.largeFiles = {largeFileItem(home + "/Movies/a.mov", 2'000'000'000)};
        ClutterView& screen = show();
        EXPECT_FALSE(screen.landing()->showsLastSearchNote()) << "no search yet";
        scanHome();
        ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);

        Gate held;
        // The failing case throws from the large-file call. The stopped case instead holds that
        // call at a gate and stops the model.
        if (c.fails) {
            scanner.onCall = [engineError](const std::string& name, std::stop_token) -> QCoro::Task<> {
                if (name == "scanLargeFiles") throw engineError;
                co_return;
            };
            view->scanHome();
        } else {
            harness.track(held);
            scanner.gates = {{"scanLargeFiles", &held}};
            view->scanHome();
            ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
            harness.model->stopScan();
        }
        harness.waitIdle();
        testing::spinLoop();
        // Hooks and gates are cleared before the scan that must succeed.
        scanner.onCall = nullptr;
        scanner.gates.clear();
        ASSERT_EQ(screen.shownPhase(), ClutterPhase::landing);
        EXPECT_TRUE(screen.landing()->showsLastSearchNote());
        EXPECT_EQ(screen.landing()->lastSearchNote()->text().toStdString(), c.note);

        // Searching again gives the lists: nothing failed or stopped is left to tell.
        scanHome();
        ASSERT_EQ(screen.shownPhase(), ClutterPhase::results);
        // landingNote takes whether any search failed, whether any was stopped, and the failure
        // text. After a run that gives its lists, both sets equal an empty ClutterSearches and no
        // note is returned.
        EXPECT_EQ(ClutterPresenter::landingNote(harness.model->failedClutterSearches() != AppModel::ClutterSearches{},
                                                harness.model->stoppedClutterSearches() != AppModel::ClutterSearches{},
                                                harness.model->clutterSearchFailure()),
                  std::nullopt);
        // Destroyed so the next case's show() builds a new screen.
        view.reset();
    }
}

// A search that could not read everything and found no large file says that, beside its notice.
TEST_F(ClutterViewTest, NoLargeFileInAPartialSearchIsNotAPlainNoMatch) {
    PersonalScanPlanner::Coverage coverage;
    coverage.failures.push_back({home, PersonalScanPlanner::FailureReason::workerIncomplete(
                                           PersonalScanPlanner::Completion::cancelled())});
    // A cancelled worker on the home folder and no large files planted: a partial search that
    // found nothing.
    harness.scanner->coverage[PersonalScanKind::largeFiles] = coverage;
    show();
    scanHome();
    EXPECT_TRUE(part("partialNotice")->isVisible());
    EXPECT_TRUE(part("noMatches")->isVisible());
    EXPECT_EQ(labelText("noMatches"),
              "Nessun file grande tra quelli letti: alcune posizioni non sono state esaminate completamente.");
}

TEST_F(ClutterViewTest, FiltersNarrowTheListAndFigureOneFollowsThemOnlyInTheLargeFileMode) {
    // a.mov is 2 GB read 3 days ago, b.mov is 600 MB read 400 days ago, c.zip is 80 MB and
    // license.txt is 70 MB. The standard scope shows three of them.
    harness.scanner->largeFiles = {largeFileItem(home + "/Movies/a.mov", 2'000'000'000, now - 24h * 3),
                                   largeFileItem(home + "/Movies/b.mov", 600'000'000, now - 24h * 400),
                                   largeFileItem(home + "/Archivio/c.zip", 80'000'000), largeFileItem(home + "/Src/license.txt", 70'000'000)};
    ClutterView& screen = show();
    scanHome();
    EXPECT_EQ(screen.largeFileList()->listModel()->rowCount(), 3);
    EXPECT_EQ(labelText("excludedCount"), "1 escluso dai filtri standard");
    // The three rows sum to 2,000,000,000 + 600,000,000 + 80,000,000 = 2,680,000,000 bytes, so
    // license.txt is the one left out by the standard scope.
    EXPECT_EQ(labelText("countLine").toStdString(), "3 file · " + ByteText::format(2'680'000'000));
    EXPECT_EQ(screen.summaryFigures()[0].value, ByteText::format(2'680'000'000));

    // Videos plus huge leave only a.mov, and figure 0 follows, down to 2,000,000,000.
    screen.typePicker()->choose(static_cast<int>(FileReviewFilters::FileType::videos));
    screen.sizePicker()->choose(static_cast<int>(FileReviewFilters::Size::huge));
    testing::spinLoop();
    ASSERT_EQ(screen.filteredLargeFiles().size(), 1U);
    EXPECT_EQ(screen.filteredLargeFiles()[0].path, home + "/Movies/a.mov");
    EXPECT_EQ(screen.summaryFigures()[0].value, ByteText::format(2'000'000'000));
    screen.setMode(ClutterMode::downloads);
    // In downloads mode figure 0 returns to the unfiltered 2,680,000,000.
    EXPECT_EQ(screen.summaryFigures()[0].value, ByteText::format(2'680'000'000)) << "the filters do not narrow it here";
    screen.setMode(ClutterMode::largeFiles);

    // With videos and huge still set, adding "older than a year" leaves nothing: a.mov is recent
    // and b.mov is not huge, so the count reads 0 files and 0 bytes.
    screen.agePicker()->choose(static_cast<int>(FileReviewFilters::AccessAge::olderThanYear));
    testing::spinLoop();
    EXPECT_TRUE(part("noMatches")->isVisible());
    EXPECT_EQ(labelText("countLine").toStdString(), "0 file · " + ByteText::format(0));

    // The scope changes the list and the count; the filters keep their values.
    screen.agePicker()->choose(0);
    screen.sizePicker()->choose(0);
    screen.typePicker()->choose(static_cast<int>(FileReviewFilters::FileType::documents));
    screen.scopePicker()->choose(static_cast<int>(PersonalFileReviewScope::allDetected));
    testing::spinLoop();
    EXPECT_EQ(harness.model->largeFileReviewScope(), PersonalFileReviewScope::allDetected);
    // Under the all-detected scope the excluded count is hidden, and the documents filter keeps
    // only license.txt, which the standard scope had hidden.
    EXPECT_FALSE(part("excludedCount")->isVisible());
    ASSERT_EQ(screen.filteredLargeFiles().size(), 1U);
    EXPECT_EQ(screen.filteredLargeFiles()[0].path, home + "/Src/license.txt");
    EXPECT_EQ(screen.screenState().largeFileFilters.type, FileReviewFilters::FileType::documents);
}

TEST_F(ClutterViewTest, RowTrashAsksFirstAndAnnullaMovesNothing) {
    harness.scanner->largeFiles = {largeFileItem(home + "/Film/x.mov", 900'000'000), largeFileItem(home + "/Film/y.mov", 800'000'000)};
    ClutterView& screen = show();
    scanHome();
    LargeFileListView* list = screen.largeFileList();
    // pointFor gives the centre of a row's button in viewport coordinates, or a null point when
    // the row has no such button.
    const QPoint trash = list->pointFor(0, ClutterRowHit::trash);
    ASSERT_FALSE(trash.isNull());
    // The click goes to the viewport, where an item view receives its mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash);
    ASSERT_EQ(confirmations.pending(), 1U);
    EXPECT_EQ(confirmations.presented.back().request.title, "Spostare x.mov nel Cestino?");
    // The pending trash holds the row's full path, while the title shows only the file name.
    EXPECT_EQ(screen.screenState().pendingTrash->path, home + "/Film/x.mov");
    EXPECT_EQ(confirmations.presented.back().request.buttons[0],
              (AlertButton{"Sposta nel Cestino", AlertButton::Role::destructive}));

    confirmations.answer(1);  // "Annulla"
    // The pending trash is cleared as soon as the answer comes in.
    EXPECT_FALSE(screen.screenState().pendingTrash.has_value());
    testing::spinLoop();
    EXPECT_TRUE(harness.scanner->trashRequests.empty());
    EXPECT_EQ(list->listModel()->rowCount(), 2);

    // Row 1 is y.mov; answering 0 takes the destructive button.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(1, ClutterRowHit::trash));
    confirmations.answer(0);
    EXPECT_FALSE(screen.screenState().pendingTrash.has_value());
    harness.waitIdle();
    testing::spinLoop();
    // The request holds y.mov alone, and the list drops to x.mov, which is now row 0.
    EXPECT_EQ(harness.scanner->trashRequests.back(), std::vector<std::string>{home + "/Film/y.mov"});
    EXPECT_EQ(list->listModel()->rowCount(), 1);

    // The reveal button selects the file in the file manager and asks nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(0, ClutterRowHit::reveal));
    // After the removal, row 0 is x.mov, which is why the reveal names it.
    EXPECT_EQ(revealed, std::vector<std::string>{home + "/Film/x.mov"});
    EXPECT_EQ(confirmations.pending(), 0U);
}

TEST_F(ClutterViewTest, DownloadRowsRevealAndTheEmptyCardShowsWithoutThem) {
    ToolItem old;
    old.path = home + "/Downloads/Setup.pkg";
    old.size = 400'000;
    old.kind = ToolKind::downloads;
    old.detail = "Installer o archivio non usato da oltre 6 mesi";
    harness.scanner->downloads.items = {old};
    ClutterView& screen = show();
    scanHome();
    screen.setMode(ClutterMode::downloads);
    DownloadListView* list = screen.downloadList();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(screen.summaryFigures()[3].value, "1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(0, ClutterRowHit::reveal));
    EXPECT_EQ(revealed, std::vector<std::string>{old.path});
    // A null point means download rows draw no trash button.
    EXPECT_TRUE(list->pointFor(0, ClutterRowHit::trash).isNull()) << "downloads have no removal";
}

TEST_F(ClutterViewTest, BoardConfirmationsCountOnlyMarksInTheGroupsAndWarnWhenNoCopyStays) {
    // The paths are bare strings, so the selection IDs below match them directly.
    harness.scanner->duplicateGroups = {group("a", {"/1", "/2"}), group("b", {"/3", "/4", "/5"})};
    ClutterView& screen = show();
    scanHome();
    AppModel& model = *harness.model;
    // /2 and /4 lie in the groups and /gone in none, so the title counts 2. Each group still keeps
    // a copy, so the all-copies warning is absent.
    model.setSelectedDuplicateFileIDs({"/2", "/4", "/gone"});
    screen.requestDuplicateRemoval();
    EXPECT_TRUE(screen.screenState().pendingDuplicateRemoval);
    const AlertRequest partial = confirmations.presented.back().request;
    EXPECT_EQ(partial.title, "Spostare 2 file duplicati nel Cestino?");
    EXPECT_EQ(partial.message.find("tutte le copie"), std::string::npos);
    confirmations.answer(1);
    EXPECT_FALSE(screen.screenState().pendingDuplicateRemoval);
    testing::spinLoop();
    EXPECT_TRUE(harness.scanner->trashRequests.empty()) << "Annulla calls nothing";
    // "Annulla" leaves the selection as it was, all 3 IDs including /gone.
    EXPECT_EQ(model.selectedDuplicateFileIDs().size(), 3U);

    // /1 and /2 make up the whole of group a, so the message warns that all copies go. Confirming
    // sends the three paths in selection order.
    model.setSelectedDuplicateFileIDs({"/1", "/2", "/4"});
    screen.requestDuplicateRemoval();
    EXPECT_NE(confirmations.presented.back().request.message.find("tutte le copie"), std::string::npos);
    confirmations.answer(0);
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->trashRequests.back(), (std::vector<std::string>{"/1", "/2", "/4"}));

    // The ID matches no similar image, so the title counts 0. Dismissing the dialog clears the
    // pending removal just as "Annulla" does.
    model.setSelectedSimilarImageIDs({"/nowhere"});
    screen.requestSimilarRemoval();
    EXPECT_EQ(confirmations.presented.back().request.title, "Spostare 0 immagini nel Cestino?");
    confirmations.answer(ConfirmationPresenter::dismissedIndex);
    EXPECT_FALSE(screen.screenState().pendingSimilarRemoval);
}

TEST_F(ClutterViewTest, ANarrowWindowPutsTheModeSelectorOnItsOwnLine) {
    ClutterView& screen = show(1200);
    scanHome();
    ClutterResultsChrome* chrome = screen.resultsChrome();
    EXPECT_TRUE(chrome->isWide());
    // The wide height is kept so the narrow arrangement can be shown to be taller.
    const int wideHeight = chrome->height();
    screen.resize(560, 760);
    testing::spinLoop();
    EXPECT_FALSE(chrome->isWide());
    EXPECT_GT(chrome->height(), wideHeight);
    auto* button = part<PlainButton>("changeFolderButton");
    // geometry().bottom() is the selector's last pixel row, so "greater than" means strictly below
    // it.
    EXPECT_GT(button->y(), screen.resultsModeSelector()->geometry().bottom()) << "folder and button below the selector";
    // The button's right edge stays within the frame's width at 560 px.
    EXPECT_LE(button->geometry().right(), chrome->width()) << "the button stays inside the frame";
}

TEST(ClutterLanding, SizesItsHeadlineAndMascotToItsWidth) {
    ClutterLanding landing;
    landing.show();
    struct Case {
        int width;
        int headline;
        int mascot;
    };
    // 1100 gives a 36 px headline while 1200 and 1300 give 40, and the mascot stays 430 px at all
    // three widths. Going from 1300 down to 1200 checks that shrinking keeps the larger size.
    const Case cases[] = {{1100, 36, 430}, {1300, 40, 430}, {1200, 40, 430}};
    for (const Case& c : cases) {
        landing.resize(c.width, 620);
        testing::spinLoop();
        EXPECT_EQ(landing.width(), c.width);
        EXPECT_EQ(landing.headline()->font().pixelSize(), c.headline) << c.width;
        EXPECT_EQ(landing.mascot()->width(), c.mascot) << c.width;
    }
    // Narrower than the text column and 42 % of the width need, the mascot gives way: the
    // landing still fills exactly the width it is given.
    landing.resize(800, 620);
    testing::spinLoop();
    EXPECT_EQ(landing.width(), 800);
    EXPECT_EQ(landing.headline()->font().pixelSize(), 31);
    // At 800 px the headline drops to 31 px and the mascot to at most 336 px.
    EXPECT_LE(landing.mascot()->width(), 336);
    // The selector's right edge does not pass the mascot's left edge, so the two do not overlap.
    EXPECT_LE(landing.modeSelector()->geometry().right(), landing.mascot()->geometry().left());
    // Switching the mode changes the texts and leaves both buttons enabled.
    const QString headline = landing.headline()->text();
    landing.setMode(ClutterMode::downloads);
    EXPECT_NE(landing.headline()->text(), headline);
    // Both landing buttons stay enabled after a mode change.
    EXPECT_TRUE(landing.scanHomeButton()->isEnabled());
    EXPECT_TRUE(landing.chooseFolderButton()->isEnabled());
}

TEST(ClutterModeSelector, OnlyAClickOnAnotherModeAnnouncesIt) {
    ClutterModeSelector selector;
    selector.resize(selector.sizeHint());
    int announced = 0;
    QObject::connect(&selector, &ClutterModeSelector::selectionChanged, [&] { ++announced; });
    // Clicking the mode already marked emits nothing.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, selector.buttonRect(ClutterMode::largeFiles).center().toPoint());
    EXPECT_EQ(announced, 0);
    // Clicking another mode emits once and moves the mark to it.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, selector.buttonRect(ClutterMode::similar).center().toPoint());
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(selector.isMarkedSelected(ClutterMode::similar));
    EXPECT_FALSE(selector.isMarkedSelected(ClutterMode::largeFiles));
}

TEST(EmptyModuleCard, ASectionShowsItsMascotAndNeverTheSymbol) {
    // Given a section, the card shows that section's mascot at 150 x 150 instead of the named
    // symbol.
    EmptyModule withSection(AppSection::clutter, QStringLiteral("doc.on.doc.fill"), QStringLiteral("Confronto per contenuto"),
                            QStringLiteral("Le immagini vengono confrontate per aspetto, non per nome."), Qt::red);
    withSection.resize(600, 400);
    withSection.show();
    EXPECT_FALSE(withSection.showsSymbol());
    ASSERT_NE(withSection.mascot(), nullptr);
    EXPECT_EQ(withSection.mascot()->section(), AppSection::clutter);
    EXPECT_EQ(withSection.mascot()->size(), QSize(150, 150));

    // With no section, the symbol is drawn and no mascot exists.
    EmptyModule withoutSection(std::nullopt, QStringLiteral("tray"), QStringLiteral("Download in ordine"),
                               QStringLiteral("Nessun download fermo da almeno sei mesi da rivedere."), Qt::red);
    withoutSection.resize(600, 400);
    withoutSection.show();
    EXPECT_TRUE(withoutSection.showsSymbol());
    EXPECT_EQ(withoutSection.mascot(), nullptr);

    // English holds only until the end of this scope. setContent rebuilds the card, so its shown
    // title is the English for the Italian key.
    testing::ScopedLanguage english("en");
    withoutSection.setContent(std::nullopt, QStringLiteral("tray"), QStringLiteral("Download in ordine"),
                              QStringLiteral("Nessun download fermo da almeno sei mesi da rivedere."), Qt::red);
    EXPECT_EQ(withoutSection.shownTitle(), "Downloads in Order") << "the card looks its keys up";
}

}  // namespace
}  // namespace corvane::ui
