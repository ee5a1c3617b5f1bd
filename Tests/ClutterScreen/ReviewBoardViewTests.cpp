// The two review boards on the real model and the fake scanner, driven by clicks: the first
// group and its keeper on show, a click that focuses and flips a mark (also the keeper's, whose
// badge stays), the inspector's button, "Suggerite", "Seleziona copie suggerite", "Deseleziona",
// the Trash button's states (faint without marks, whole but disabled while the model works), the
// scope picker and its empty rail, the repair after a removal, the warning of a group marked to
// the last copy, the tiles that decide from the marks as they are now, the contact sheet's two
// columns and the similar board's pane widths.
#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Corvane/UI/Clutter/DuplicateReviewBoard.h"
#include "Corvane/UI/Clutter/SimilarImageReviewBoard.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/ScopedMacRoot.h"
#include "ReviewBoardFixtures.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::testing::ModelHarness;
using Marks = std::set<std::string>;

// Sets the creation and modification dates to the same value. The fixture relies on the creation
// age to make the oldest copy the keeper.
LargeFileItem dated(std::string path, std::int64_t size, Date created) {
    LargeFileItem item;
    item.path = std::move(path);
    item.size = size;
    item.createdAt = created;
    item.modifiedAt = created;
    return item;
}

using corvane::testing::reviewPicture;

// Before any test runs, the fixture builds the real model from the harness, fills the fake scanner
// with three duplicate groups and two similar series, runs the scan and waits for it to finish.
class ReviewBoardTest : public ::testing::Test {
protected:
    // macRoot is built from harness.dir in the initializer list, so harness must be declared
    // before macRoot, as it is below.
    ReviewBoardTest() : macRoot(harness.dir.makeDirectory("mac")) {
        AppModel& made = harness.make();
        // Every fixture path is built under this home, so the recent scope finds the Desktop
        // picture of group c.
        home = made.applicationReviewHomeDirectory();  // where the recent scope looks for the Desktop
        // The ages are relative to now. a2, at 400 days, is the oldest copy of group a, and b2 is
        // older than b1. Group c's copies are only days old.
        const Date now = std::chrono::system_clock::now();
        // Group a: three copies, the second the oldest (the keeper); b: two; c: a recent Desktop
        // picture and its copy (the only group of the recent scope).
        harness.scanner->duplicateGroups = {
            {"sigA", {dated(home + "/Documents/a1.pdf", 1000, now - 24h * 300), dated(home + "/Downloads/a2.pdf", 1000, now - 24h * 400),
                      dated(home + "/Desktop/a3.pdf", 1000, now - 24h * 200)}},
            {"sigB", {dated(home + "/Documents/b1.zip", 500, now - 24h * 40), dated(home + "/Downloads/b2", 500, now - 24h * 50)}},
            {"sigC", {dated(home + "/Desktop/foto.jpeg", 300, now - 24h * 2), dated(home + "/Pictures/foto.jpeg", 300, now - 24h * 3)}},
        };
        // IMG_2, with 4000 × 3000, is expected as the keeper of the first series. The second
        // series' "scatto" has no extension, which the type-label checks use.
        harness.scanner->similarImageGroups = {
            {1, {reviewPicture(home + "/Pictures/s/IMG_1.jpg", 900, 400, 300), reviewPicture(home + "/Pictures/s/IMG_2.jpg", 800, 4000, 3000),
                 reviewPicture(home + "/Pictures/s/IMG_3.jpg", 700, 40, 30)}},
            {2, {reviewPicture(home + "/Pictures/t/scatto", 200, 100, 100), reviewPicture(home + "/Pictures/t/scatto.png", 100, 10, 10)}},
        };
        // The scan runs in the background. waitIdle lets it finish before the pointer is stored
        // and any board reads the groups.
        made.scanClutter(home);
        harness.waitIdle();
        model = &made;
    }

    // Both boards in both languages at the smallest and the default window: no text cut.
    void expectNoCutTextOnTheBoards();

    // The bindings point into state, so a board reads and writes the scope, selected group and
    // focused file there. The scope is set before construction so the board starts on it.
    std::unique_ptr<DuplicateReviewBoard> duplicateBoard(DuplicateReviewScope scope = DuplicateReviewScope::all) {
        state.duplicateScope = scope;
        auto board = std::make_unique<DuplicateReviewBoard>(
            *model, DuplicateReviewBoard::Bindings{&state.duplicateScope, &state.selectedDuplicateGroupID, &state.focusedDuplicateFileID});
        // spinLoop lets layout and queued events run before the caller checks anything.
        board->resize(1100, 620);
        board->show();
        corvane::testing::spinLoop();
        return board;
    }

    // The similar board has no scope binding. refresh is called after show so the first series and
    // its keeper are loaded.
    std::unique_ptr<SimilarImageReviewBoard> similarBoard(int width = 1000) {
        auto board = std::make_unique<SimilarImageReviewBoard>(
            *model, SimilarImageReviewBoard::Bindings{&state.selectedSimilarGroupID, &state.focusedSimilarImageID});
        board->resize(width, 620);
        board->show();
        board->refresh();
        corvane::testing::spinLoop();
        return board;
    }

    // state is a fixture member, so it outlives every board, which each test holds as a local.
    ModelHarness harness;
    testing::ScopedMacRoot macRoot;
    std::string home;
    AppModel* model = nullptr;
    ClutterScreenState state;
};

TEST_F(ReviewBoardTest, TheFirstGroupShowsWithItsKeeperFocusedAndNothingMarked) {
    auto board = duplicateBoard();
    EXPECT_EQ(state.selectedDuplicateGroupID, "sigA");
    // a2 is the keeper because it is 400 days old, older than a1 (300) and a3 (200).
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Downloads/a2.pdf") << "the oldest copy";
    EXPECT_TRUE(model->selectedDuplicateFileIDs().empty());
    EXPECT_EQ(board->rail()->rowCount(), 3);
    EXPECT_TRUE(board->rail()->row(0).selected);
    EXPECT_EQ(board->railSubtitle()->text(), "3 gruppi · File identici di almeno 102 KB");
    EXPECT_EQ(board->copiesList()->rowCount(), 3);
    // Row 1 is a2, following the order in which the scanner listed the copies.
    EXPECT_TRUE(board->copiesList()->row(1).focused);
    EXPECT_EQ(board->copiesList()->row(1).texts.badge, "Conserva");
    EXPECT_EQ(board->inspectorName()->text().toStdString(), "a2.pdf");
    EXPECT_EQ(board->inspectorType()->text(), "PDF");
    EXPECT_EQ(board->inspectorFolder()->text().toStdString(), home + "/Downloads");

    ReviewActionBar* bar = board->actionBar();
    EXPECT_EQ(bar->countText(), "0");
    EXPECT_EQ(bar->title(), "Nessun duplicato selezionato");
    EXPECT_EQ(bar->line(), "Scegli le copie oppure usa la selezione suggerita");
    EXPECT_FALSE(bar->deselectButton()->isEnabled());
    EXPECT_FALSE(bar->trashButton()->isEnabled());
    // With nothing marked the Trash button is both disabled and drawn faint.
    EXPECT_DOUBLE_EQ(bar->trashButton()->shownOpacity(), 0.34);
    EXPECT_TRUE(bar->suggestAllButton()->isEnabled());
}

TEST_F(ReviewBoardTest, ACopyClickFocusesAndMarksItAndASecondClickUnmarksIt) {
    auto board = duplicateBoard();
    ReviewCopiesView* copies = board->copiesList();
    // A click on a copy both focuses it and toggles its mark.
    corvane::testing::clickReviewRow(copies, 0);
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Documents/a1.pdf");
    EXPECT_EQ(model->selectedDuplicateFileIDs(), Marks{home + "/Documents/a1.pdf"});
    EXPECT_TRUE(copies->row(0).focused && copies->row(0).marked);
    EXPECT_EQ(copies->row(0).texts.accessibility, "a1.pdf, selezionato per il Cestino");
    EXPECT_EQ(board->inspectorName()->text(), "a1.pdf");
    EXPECT_EQ(board->markButton()->text(), "Non rimuovere");
    EXPECT_EQ(board->actionBar()->countText(), "1");
    EXPECT_EQ(board->actionBar()->title(), "Pronti per il Cestino");
    // One marked 1,000-byte copy gives 1000 recoverable bytes.
    EXPECT_EQ(board->actionBar()->line().toStdString(), ByteText::format(1000) + " recuperabili");
    EXPECT_TRUE(board->actionBar()->trashButton()->isEnabled());
    EXPECT_DOUBLE_EQ(board->actionBar()->trashButton()->shownOpacity(), 1.0);

    // The same row clicked again removes the mark but leaves the focus.
    corvane::testing::clickReviewRow(copies, 0);
    EXPECT_TRUE(model->selectedDuplicateFileIDs().empty());
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Documents/a1.pdf") << "the focus stays";
    EXPECT_EQ(board->markButton()->text(), "Seleziona per il Cestino");

    // The keeper can be marked; it keeps its badge. Marking the last copy flags the group.
    corvane::testing::clickReviewRow(copies, 1);
    // Marking the keeper is allowed and does not remove its badge.
    EXPECT_TRUE(copies->row(1).marked);
    EXPECT_EQ(copies->row(1).texts.badge, "Conserva");
    // With one of three copies marked, the group gets no warning.
    EXPECT_TRUE(board->rail()->row(0).texts.warning.empty());
    corvane::testing::clickReviewRow(copies, 0);
    corvane::testing::clickReviewRow(copies, 2);
    // a1, a2 and a3 are all marked now, so the rail row warns and the count reads 3.
    EXPECT_FALSE(board->rail()->row(0).texts.warning.empty()) << "every copy of the group is marked";
    EXPECT_EQ(board->actionBar()->countText(), "3");

    // The inspector's button flips the focused copy and leaves the focus.
    QTest::mouseClick(board->markButton(), Qt::LeftButton);
    // The inspector button acts on the focused copy (a3, the last one clicked). Unmarking it
    // clears the group warning.
    EXPECT_EQ(model->selectedDuplicateFileIDs().count(home + "/Desktop/a3.pdf"), 0U);
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Desktop/a3.pdf");
    EXPECT_TRUE(board->rail()->row(0).texts.warning.empty());
}

TEST_F(ReviewBoardTest, RailClicksSuggestionsAndDeselect) {
    auto board = duplicateBoard();
    corvane::testing::clickReviewRow(board->copiesList(), 0);
    // Choosing sigB moves the focus to its keeper b2, which is ten days older than b1.
    corvane::testing::clickReviewRow(board->rail(), 1);
    EXPECT_EQ(state.selectedDuplicateGroupID, "sigB");
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Downloads/b2");
    EXPECT_EQ(board->inspectorType()->text(), "FILE") << "a name without extension";
    // The mark on a1 from the first group is kept and still counted.
    EXPECT_EQ(model->selectedDuplicateFileIDs().size(), 1U) << "choosing a group keeps the marks";
    EXPECT_EQ(board->actionBar()->countText(), "1") << "marks of another group count";

    // Clicking the chosen group again brings the focus back to its keeper.
    corvane::testing::clickReviewRow(board->copiesList(), 0);
    // This click focuses and marks b1; the rail click that follows moves the focus back to b2.
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Documents/b1.zip");
    corvane::testing::clickReviewRow(board->rail(), 1);
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Downloads/b2");

    // "Suggerite": this group's marks become its suggestion; the first group's mark stays.
    QTest::mouseClick(board->paneHeader()->suggestButton(), Qt::LeftButton);
    // "Suggerite" replaces only sigB's marks with its suggestion, b1. a1 in sigA is untouched.
    EXPECT_EQ(model->selectedDuplicateFileIDs(), (Marks{home + "/Documents/a1.pdf", home + "/Documents/b1.zip"}));

    // "Seleziona copie suggerite": every copy but the keeper of every group; the focus stays.
    corvane::testing::clickReviewRow(board->copiesList(), 1);  // marks b2, the keeper
    // Suggest-all replaces every mark, so b2, the keeper, loses its mark. The recoverable total is
    // 1000 + 1000 + 500 + 300 = 2800.
    QTest::mouseClick(board->actionBar()->suggestAllButton(), Qt::LeftButton);
    EXPECT_EQ(model->selectedDuplicateFileIDs(),
              (Marks{home + "/Documents/a1.pdf", home + "/Desktop/a3.pdf", home + "/Documents/b1.zip", home + "/Desktop/foto.jpeg"}));
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Downloads/b2");
    EXPECT_EQ(board->actionBar()->countText(), "4");
    EXPECT_EQ(board->actionBar()->line().toStdString(), ByteText::format(2800) + " recuperabili");

    QTest::mouseClick(board->actionBar()->deselectButton(), Qt::LeftButton);
    EXPECT_TRUE(model->selectedDuplicateFileIDs().empty());
    // Once the marks are empty, Deselect turns itself off.
    EXPECT_FALSE(board->actionBar()->deselectButton()->isEnabled());
}

TEST_F(ReviewBoardTest, WhileTheModelWorksTheTrashButtonIsDisabledAtFullStrength) {
    auto board = duplicateBoard();
    corvane::testing::clickReviewRow(board->copiesList(), 0);
    // The model is flagged as working without a real job, and the board is refreshed explicitly to
    // pick this up.
    AppModelTesting::setIsWorking(*model, true);
    board->refresh();
    ReviewTrashButton* trash = board->actionBar()->trashButton();
    EXPECT_FALSE(trash->isEnabled());
    // Disabled but drawn at full strength: the opacity follows the marks, not the working flag.
    EXPECT_DOUBLE_EQ(trash->shownOpacity(), 1.0);
    QTest::mouseClick(board->actionBar()->deselectButton(), Qt::LeftButton);
    EXPECT_TRUE(model->selectedDuplicateFileIDs().empty()) << "the marks still change";
    // With the marks cleared the button turns faint even while the model is still working.
    EXPECT_DOUBLE_EQ(trash->shownOpacity(), 0.34);
    // The flag is restored so the model is not left working once the test ends.
    AppModelTesting::setIsWorking(*model, false);
}

TEST_F(ReviewBoardTest, TheScopePickerEmptiesTheMarksAndARecentScopeWithoutGroupsShowsItsEmptyState) {
    auto board = duplicateBoard(DuplicateReviewScope::recentPictures);
    EXPECT_EQ(board->rail()->rowCount(), 1);
    EXPECT_EQ(state.selectedDuplicateGroupID, "sigC");
    // A single group reads "1 gruppo", in the singular.
    EXPECT_EQ(board->railSubtitle()->text(), "1 gruppo · Immagini sulla Scrivania, ultimi 3 mesi");
    corvane::testing::clickReviewRow(board->copiesList(), 1);
    ASSERT_EQ(model->selectedDuplicateFileIDs().size(), 1U);

    ReviewScopePicker* picker = board->scopePicker();
    // The click lands at the centre of the scope's own button rectangle inside the picker.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->buttonRect(DuplicateReviewScope::all).center().toPoint());
    EXPECT_EQ(state.duplicateScope, DuplicateReviewScope::all);
    // Besides emptying the marks, the switch resets the selection to the first group and its
    // keeper.
    EXPECT_TRUE(model->selectedDuplicateFileIDs().empty()) << "switching the scope empties every mark";
    EXPECT_EQ(state.selectedDuplicateGroupID, "sigA");
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Downloads/a2.pdf");
    EXPECT_EQ(board->rail()->rowCount(), 3);

    // The recent picture goes: the recent scope has no group left.
    corvane::testing::clickReviewRow(board->rail(), 2);
    // These clicks select sigC and mark its first copy under the all scope. Switching back to the
    // recent scope empties those marks again, so the marks are set directly below.
    corvane::testing::clickReviewRow(board->copiesList(), 0);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->buttonRect(DuplicateReviewScope::recentPictures).center().toPoint());
    // Setting the marks replaces the whole set, so only the Desktop picture is trashed.
    model->setSelectedDuplicateFileIDs({home + "/Desktop/foto.jpeg"});
    model->trashSelectedDuplicateFiles();
    // The removal runs in the background; the board is refreshed only after it finishes.
    harness.waitIdle();
    board->refresh();
    EXPECT_EQ(board->rail()->rowCount(), 0);
    EXPECT_TRUE(board->railEmptyState()->isVisible());
    EXPECT_TRUE(board->copiesEmptyState()->isVisible());
    EXPECT_FALSE(board->paneHeader()->suggestButton()->isVisible());
    EXPECT_FALSE(board->inspector()->isVisible());
    // Both optional bindings are cleared when no group is left.
    EXPECT_FALSE(state.selectedDuplicateGroupID || state.focusedDuplicateFileID);
    EXPECT_EQ(board->actionBar()->countText(), "0");
}

TEST_F(ReviewBoardTest, AfterARemovalDropsTheChosenGroupTheFirstGroupAndItsKeeperShow) {
    auto board = duplicateBoard();
    corvane::testing::clickReviewRow(board->rail(), 1);
    corvane::testing::clickReviewRow(board->copiesList(), 0);
    // The second click removes the mark again, leaving b1 focused and unmarked.
    corvane::testing::clickReviewRow(board->copiesList(), 0);  // focus b1 without a mark
    model->setSelectedDuplicateFileIDs({home + "/Downloads/b2"});
    model->trashSelectedDuplicateFiles();
    harness.waitIdle();
    board->refresh();
    // sigB is left with b1 alone and is dropped, so the selection falls back to sigA and the focus
    // to its keeper a2.
    EXPECT_EQ(board->rail()->rowCount(), 2) << "a group left with one copy goes";
    EXPECT_EQ(state.selectedDuplicateGroupID, "sigA");
    EXPECT_EQ(state.focusedDuplicateFileID, home + "/Downloads/a2.pdf");
}

TEST_F(ReviewBoardTest, TheScreenShowsTheBoardsAndConfirmsTheirRemovals) {
    // The recorder collects the confirmation requests. In this test answer(0) goes on with the
    // removal and answer(1) cancels it.
    testing::RecordingConfirmationPresenter confirmations;
    ClutterView view(*model);
    view.resize(1200, 800);
    view.show();
    view.setMode(ClutterMode::similar);
    corvane::testing::spinLoop();
    SimilarImageReviewBoard* similar = view.similarBoard();
    ASSERT_TRUE(similar->isVisible());
    // No empty module is shown while similar series exist.
    EXPECT_EQ(view.shownEmptyModule(), nullptr);
    // Every picture of the second series marked: the confirmation warns that none stays.
    similar->chooseGroup(1);
    similar->clickTile(0);
    similar->clickTile(1);
    EXPECT_FALSE(similar->rail()->row(1).texts.warning.empty());
    QTest::mouseClick(similar->actionBar()->trashButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.pending(), 1U);
    // The confirmation counts the two images and warns that none of the series stays.
    EXPECT_EQ(confirmations.presented.back().request.title, "Spostare 2 immagini nel Cestino?");
    EXPECT_NE(confirmations.presented.back().request.message.find("tutte le immagini"), std::string::npos);
    confirmations.answer(0);
    harness.waitIdle();
    corvane::testing::spinLoop();
    // The fake scanner records the paths it was asked to trash, in series order.
    EXPECT_EQ(harness.scanner->trashRequests.back(),
              (std::vector<std::string>{home + "/Pictures/t/scatto", home + "/Pictures/t/scatto.png"}));
    EXPECT_EQ(similar->rail()->rowCount(), 1);

    view.setMode(ClutterMode::duplicates);
    corvane::testing::spinLoop();
    DuplicateReviewBoard* duplicates = view.duplicateBoard();
    ASSERT_TRUE(duplicates->isVisible());
    // The screen's duplicates board starts on the recent scope, where only sigC exists.
    EXPECT_EQ(duplicates->rail()->rowCount(), 1) << "the screen starts on the recent scope";
    duplicates->clickCopy(0);
    QTest::mouseClick(duplicates->actionBar()->trashButton(), Qt::LeftButton);
    EXPECT_EQ(confirmations.presented.back().request.title, "Spostare 1 file duplicato nel Cestino?");
    confirmations.answer(1);
    // Only the earlier similar removal is recorded, because the cancelled request adds nothing.
    EXPECT_TRUE(harness.scanner->trashRequests.size() == 1U) << "Annulla moves nothing";
}

TEST_F(ReviewBoardTest, TilesFocusAndFlipTheirMarkFromTheMarksAsTheyAreNow) {
    auto board = similarBoard();
    ReviewContactSheetView* sheet = board->contactSheet();
    ASSERT_EQ(sheet->rowCount(), 3);
    // IMG_2 has the most pixels of the series and is the focused keeper on first show.
    EXPECT_EQ(board->focusedImage()->path, home + "/Pictures/s/IMG_2.jpg") << "the largest picture is the keeper";
    EXPECT_TRUE(sheet->row(1).focused);
    EXPECT_EQ(sheet->row(1).texts.badge, "Conserva");
    EXPECT_EQ(board->actionBar()->title(), "Nessuna immagine selezionata");
    EXPECT_EQ(board->actionBar()->line(), "Controlla i provini o usa la selezione suggerita");
    // The resolution fact joins width and height with a multiplication sign and "px".
    EXPECT_EQ(board->fact(1).value->text().toStdString(), "4000 \u00D7 3000 px");

    // A tile marked from elsewhere (no redraw in between) is unmarked by its click.
    model->setSelectedSimilarImageIDs({home + "/Pictures/s/IMG_3.jpg"});
    // The model was changed without a redraw; the click reads the model's current marks and so
    // removes IMG_3's mark instead of adding it.
    corvane::testing::clickReviewRow(sheet, 2);
    EXPECT_TRUE(model->selectedSimilarImageIDs().empty());
    EXPECT_EQ(state.focusedSimilarImageID, home + "/Pictures/s/IMG_3.jpg");
    // A second click puts the mark back, and the accessibility text follows.
    corvane::testing::clickReviewRow(sheet, 2);
    EXPECT_EQ(model->selectedSimilarImageIDs(), Marks{home + "/Pictures/s/IMG_3.jpg"});
    EXPECT_EQ(sheet->row(2).texts.accessibility, "IMG_3.jpg, selezionata per il Cestino");
    EXPECT_EQ(board->actionBar()->title(), "Pronte per il Cestino");

    // The keeper's tile: marked, its badge stays.
    corvane::testing::clickReviewRow(sheet, 1);
    // Like a duplicate keeper, the keeper tile can be marked and keeps "Conserva".
    EXPECT_TRUE(sheet->row(1).marked);
    EXPECT_EQ(sheet->row(1).texts.badge, "Conserva");

    // "Suggerite" here; "Seleziona copie suggerite" across every series.
    QTest::mouseClick(board->paneHeader()->suggestButton(), Qt::LeftButton);
    // "Suggerite" sets this series' marks to every image but the keeper, so IMG_2 loses the mark
    // it just got. The focus stays on IMG_2.
    EXPECT_EQ(model->selectedSimilarImageIDs(), (Marks{home + "/Pictures/s/IMG_1.jpg", home + "/Pictures/s/IMG_3.jpg"}));
    EXPECT_EQ(state.focusedSimilarImageID, home + "/Pictures/s/IMG_2.jpg");
    // Suggest-all adds scatto.png from the other series and keeps scatto, that series' keeper.
    QTest::mouseClick(board->actionBar()->suggestAllButton(), Qt::LeftButton);
    EXPECT_EQ(model->selectedSimilarImageIDs(),
              (Marks{home + "/Pictures/s/IMG_1.jpg", home + "/Pictures/s/IMG_3.jpg", home + "/Pictures/t/scatto.png"}));

    // A focus in another series: the shown series' keeper is focused; a name without extension
    // is an "IMMAGINE".
    state.selectedSimilarGroupID = home + "/Pictures/t/scatto";
    // The focus points to an image outside the selected series. After the refresh it moves to the
    // shown series' keeper.
    state.focusedSimilarImageID = home + "/Pictures/s/IMG_1.jpg";
    board->refresh();
    EXPECT_TRUE(board->rail()->row(1).selected);
    EXPECT_EQ(board->focusedImage()->path, home + "/Pictures/t/scatto");
    EXPECT_TRUE(sheet->row(0).focused);
    EXPECT_EQ(board->inspectorType()->text(), "IMMAGINE");
    // The tooltip carries the name without any added type.
    EXPECT_EQ(board->inspectorName()->toolTip(), "scatto");
}

TEST_F(ReviewBoardTest, TheContactSheetHasTwoColumnsAndTheSidePanesFollowTheWidth) {
    auto board = similarBoard(1000);
    ReviewContactSheetView* sheet = board->contactSheet();
    const QRect first = sheet->rowRect(0);
    const QRect second = sheet->rowRect(1);
    const QRect third = sheet->rowRect(2);
    EXPECT_EQ(first.top(), second.top());
    EXPECT_GT(second.left(), first.right());
    EXPECT_EQ(third.left(), first.left());
    // QRect's bottom is top + height - 1, so the next row starts at bottom + 1 plus the spacing.
    EXPECT_EQ(third.top(), first.bottom() + 1 + ReviewContactSheetView::spacing);
    EXPECT_EQ(first.height(), ReviewContactSheetView::tileHeight);
    // Both columns fit inside the viewport at this width.
    EXPECT_LE(second.right(), sheet->viewport()->width());

    struct Case {
        int board;
        int rail;
        int inspector;
    };
    // The side panes step with the board width: 700 gives 184 and 280, 800 gives 200 and 280, and
    // 1200 gives 236 and 340.
    for (const Case& c : {Case{700, 184, 280}, Case{800, 200, 280}, Case{1200, 236, 340}}) {
        board->resize(c.board, 620);
        corvane::testing::spinLoop();
        EXPECT_EQ(board->railPane()->width(), c.rail) << c.board;
        EXPECT_EQ(board->inspectorScroll()->width(), c.inspector) << c.board;
        const QRect tile = sheet->rowRect(1);
        EXPECT_EQ(sheet->rowRect(0).top(), tile.top()) << c.board << ": still two columns";
        // The sheet stays at two columns of tileWidth at every width tried.
        EXPECT_EQ(tile.width(), sheet->tileWidth());
    }
}

// Both boards, in Italian and English, at the width the files screen gives them in the smallest
// window (1080 x 720) and in the default one (1240 x 790): no text is cut.
TEST_F(ReviewBoardTest, NoTextIsCutInEitherLanguageAtTheSmallestAndTheDefaultWindow) {
    // The whole check runs once per font family; the family name itself is not used.
    corvane::testing::forEachFontFamily([&](const std::string&) { expectNoCutTextOnTheBoards(); });
}

void ReviewBoardTest::expectNoCutTextOnTheBoards() {
    for (const char* language : {"it", "en"}) {
        const testing::ScopedLanguage scoped(language);
        // These are the board widths the files screen gives in the smallest and the default
        // window, as the test's comment states.
        for (const int width : {787, 947}) {
            // The name tags each failure with its language and width.
            const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(language)).arg(width);
            // Fresh boards are built inside the language scope, so their texts come in that
            // language.
            auto duplicates = duplicateBoard();
            duplicates->resize(width, 560);
            duplicates->refresh();
            corvane::testing::spinLoop();
            corvane::testing::expectNoCutText(*duplicates, QStringLiteral("duplicates ") + name);
            // Checks that the language really took effect: the Italian title appears only when the
            // language is "it".
            EXPECT_EQ(duplicates->actionBar()->title() == "Nessun duplicato selezionato", std::string(language) == "it")
                << "the board speaks " << language;
            auto similar = similarBoard(width);
            // The similar board is built at 620 high and then brought to the same 560 height as
            // the duplicates board.
            similar->resize(width, 560);
            corvane::testing::spinLoop();
            corvane::testing::expectNoCutText(*similar, QStringLiteral("similar ") + name);
        }
    }
}

}  // namespace
}  // namespace corvane::ui
