// End to end on a generated demo Mac, through the main window, with the real model, scanner and
// image decoder: scan the home folder, review the duplicate groups and the similar series on
// their boards, mark with clicks and "Seleziona copie suggerite", and move the marked files to
// the Trash through the confirmation; exactly those files lie in the demo's ~/.Trash afterwards
// and the boards show the groups that are left. Screenshots of both boards (thumbnails loaded)
// are written for review; the test asserts that no text on them is cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QScrollBar>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ApplicationDiskScanner.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/UI/Clutter/ClutterLanding.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Corvane/UI/Clutter/DuplicateReviewBoard.h"
#include "Corvane/UI/Clutter/SimilarImageReviewBoard.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "ReviewBoardFixtures.h"
#include "Support/DemoMacWindow.h"
#include "Support/DrawnText.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/ScopedMacRoot.h"
#include "Support/Screenshots.h"
#include "Support/TempDir.h"
#include "Support/TrashContents.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::waitUntil;

// Waits until every thumbnail the painted rows asked for has arrived, then lets them paint.
void waitForThumbnails() {
    corvane::testing::spinLoop();
    EXPECT_TRUE(waitUntil([] { return LocalImageCache::shared().pendingDecodes() == 0; }, 20));
    corvane::testing::spinLoop();
}

void saveBoardShot(QWidget& screen, const char* name) {
    waitForThumbnails();
    EXPECT_TRUE(screen.grab().toImage().save(corvane::testing::screenshotPath(QString::fromLatin1(name))));
    corvane::testing::expectNoCutText(screen, QString::fromLatin1(name));
}

// Moves the marks through the board's Trash button and the confirmation; checks that exactly
// the marked files went to the Trash (those still there) and nothing else moved.
template <class Item>
void trashMarked(AppModel& model, ReviewBoard& board, corvane::testing::RecordingConfirmationPresenter& confirmations,
                 const std::vector<Item>& marked, const std::vector<std::string>& kept, const std::string& home) {
    const TrashFolder trash = TrashFolder::forHome(home);
    const std::set<std::string> before = corvane::testing::trashItemNames(trash);
    // A file the other board already moved is skipped by the move.
    std::size_t present = 0;
    for (const Item& item : marked) present += fs::exists(fs::symlink_status(item.path)) ? 1 : 0;
    QTest::mouseClick(board.actionBar()->trashButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations.pending(), 1U);
    confirmations.answer(0);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    // The status banner takes its strip from the screen while it is up: once it has gone (the
    // test's next click would send it away), the boards' rows stay where the next clicks look.
    model.dismissStatusMessage();
    QTest::qWait(300);
    corvane::testing::spinLoop();
    for (const Item& item : marked) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(item.path))) << item.path;
        EXPECT_TRUE(corvane::testing::trashHolds(trash, item.path)) << item.path;
    }
    for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(corvane::testing::trashItemNames(trash).size(), before.size() + present) << "nothing but the marked files";
}

TEST(ReviewBoardsDemoMac, MarkCopiesAndPicturesOnTheBoardsAndMoveThemToTheTrash) {
    corvane::testing::DemoMacWindow demo("corvane-boards-demo");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    const std::string home = demo.home();
    AppModel& model = demo.model();
    RootView& window = demo.window();
    window.resize(1320, 840);
    corvane::testing::RecordingConfirmationPresenter confirmations;
    auto* view = demo.open<ClutterView>(AppSection::clutter);
    ASSERT_NE(view, nullptr);
    view->setMode(ClutterMode::similar);  // a full scan: duplicates and similar pictures
    QTest::mouseClick(view->landing()->scanHomeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 110));
    corvane::testing::spinLoop();
    ASSERT_EQ(view->shownPhase(), ClutterPhase::results) << model.statusMessage().value_or("");
    const std::size_t series = model.similarImageGroups().size();
    EXPECT_GE(series, 4U);
    const auto burstRow = [&](const SimilarImageReviewBoard& board) {
        for (std::size_t row = 0; row < board.groups().size(); ++row) {
            if (board.groups()[row].images.size() == 40) return static_cast<int>(row);
        }
        return -1;
    };
    {
        // The screen opens on the similar board after the scan: the burst, before anything moves.
        SimilarImageReviewBoard* similar = view->similarBoard();
        ASSERT_TRUE(similar->isVisible());
        ASSERT_GE(burstRow(*similar), 0) << "the demo's burst is one series";
        corvane::testing::clickReviewRow(similar->rail(), burstRow(*similar));
        saveBoardShot(*view, "clutter-similar-board.png");
    }

    // ---- Duplicates: every copy but the keeper, one copy of the quote kept ----
    // (First, so that no copy the board keeps has gone with a similar picture.)
    view->setMode(ClutterMode::duplicates);
    corvane::testing::spinLoop();
    DuplicateReviewBoard* duplicates = view->duplicateBoard();
    ASSERT_TRUE(duplicates->isVisible());
    QTest::mouseClick(duplicates->scopePicker(), Qt::LeftButton, {},
                      duplicates->scopePicker()->buttonRect(DuplicateReviewScope::all).center().toPoint());
    const std::size_t groups = model.duplicateGroups().size();
    ASSERT_EQ(duplicates->rail()->rowCount(), static_cast<int>(groups));
    EXPECT_GE(groups, 4U);
    int quote = -1;
    for (int row = 0; row < duplicates->rail()->rowCount(); ++row) {
        if (duplicates->groups()[static_cast<std::size_t>(row)].files.size() == 3) quote = row;
    }
    ASSERT_GE(quote, 0) << "the quote saved three times";
    corvane::testing::clickReviewRow(duplicates->rail(), quote);
    const DuplicateGroup quoteGroup = duplicates->groups()[static_cast<std::size_t>(quote)];
    const std::string quoteKeeper = *DuplicateBoardLogic::keeperID(quoteGroup);
    const int copyRow = quoteGroup.files[0].path == quoteKeeper ? 1 : 0;
    corvane::testing::clickReviewRow(duplicates->copiesList(), copyRow);
    const std::string copy = quoteGroup.files[static_cast<std::size_t>(copyRow)].path;
    EXPECT_EQ(view->screenState().focusedDuplicateFileID, copy);
    EXPECT_EQ(model.selectedDuplicateFileIDs(), std::set<std::string>{copy});
    EXPECT_EQ(duplicates->inspectorName()->text().toStdString(), PathUtilities::lastPathComponent(copy));
    saveBoardShot(*view, "clutter-duplicates-board.png");

    QTest::mouseClick(duplicates->actionBar()->suggestAllButton(), Qt::LeftButton);
    corvane::testing::clickReviewRow(duplicates->copiesList(), copyRow);  // the quote keeps this copy too
    std::set<std::string> expected = DuplicateBoardLogic::allSuggestions(model.duplicateGroups());
    expected.erase(copy);
    EXPECT_EQ(model.selectedDuplicateFileIDs(), expected);
    const std::vector<LargeFileItem> markedCopies = model.selectedDuplicateFiles();
    trashMarked(model, *duplicates, confirmations, markedCopies, {quoteKeeper, copy}, home);
    ASSERT_EQ(model.duplicateGroups().size(), 1U) << "the quote keeps two copies; the other groups are done";
    EXPECT_EQ(duplicates->rail()->rowCount(), 1);
    EXPECT_EQ(duplicates->copiesList()->rowCount(), 2);
    saveBoardShot(*view, "clutter-duplicates-board-after.png");

    // ---- Similar pictures: the burst's forty shots on a contact sheet that scrolls ----
    view->setMode(ClutterMode::similar);
    corvane::testing::spinLoop();
    SimilarImageReviewBoard* similar = view->similarBoard();
    ASSERT_TRUE(similar->isVisible());
    // The similar board lost what the duplicates board moved: a series left with one picture is
    // no series any more, and no picture it shows is gone.
    ASSERT_LE(model.similarImageGroups().size(), series);
    ASSERT_EQ(similar->rail()->rowCount(), static_cast<int>(model.similarImageGroups().size()));
    for (const SimilarImageGroup& group : model.similarImageGroups()) {
        EXPECT_GE(group.images.size(), 2U);
        for (const SimilarImage& image : group.images) EXPECT_TRUE(fs::exists(image.path)) << image.path;
    }
    const int burst = burstRow(*similar);
    ASSERT_GE(burst, 0);
    corvane::testing::clickReviewRow(similar->rail(), burst);
    ReviewContactSheetView* sheet = similar->contactSheet();
    ASSERT_EQ(sheet->rowCount(), 40);
    EXPECT_GT(sheet->verticalScrollBar()->maximum(), 0) << "forty tiles scroll";
    const std::string keeper = similar->focusedImage()->path;
    EXPECT_EQ(similar->inspectorName()->text().toStdString(), PathUtilities::lastPathComponent(keeper));
    // A shot other than the keeper (the burst's shots are alike: the keeper may be any tile).
    const std::vector<SimilarImage>& shots = similar->groups()[static_cast<std::size_t>(burst)].images;
    const int other = shots[0].path == keeper ? 1 : 0;
    corvane::testing::clickReviewRow(sheet, other);
    const std::string first = shots[static_cast<std::size_t>(other)].path;
    EXPECT_EQ(view->screenState().focusedSimilarImageID, first) << "a click focuses the tile ...";
    EXPECT_EQ(model.selectedSimilarImageIDs(), std::set<std::string>{first}) << "... and marks it";
    waitForThumbnails();
    EXPECT_EQ(similar->preview()->shownState(), LocalImageCache::State::ready);
    sheet->verticalScrollBar()->setValue(sheet->verticalScrollBar()->maximum());
    saveBoardShot(*view, "clutter-similar-board-scrolled.png");

    // Every suggestion, then one shot of the burst kept as well: the series stays with two.
    QTest::mouseClick(similar->actionBar()->suggestAllButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedSimilarImageIDs(), SimilarBoardLogic::allSuggestions(model.similarImageGroups()));
    EXPECT_EQ(model.selectedSimilarImageIDs().count(keeper), 0U);
    corvane::testing::clickReviewRow(sheet, other);
    EXPECT_EQ(model.selectedSimilarImageIDs().count(first), 0U);
    const std::vector<SimilarImage> markedImages = model.selectedSimilarImages();
    trashMarked(model, *similar, confirmations, markedImages, {keeper, first}, home);
    EXPECT_EQ(confirmations.presented.back().request.title,
              "Spostare " + std::to_string(markedImages.size()) + " immagini nel Cestino?");
    ASSERT_EQ(model.similarImageGroups().size(), 1U) << "only the burst keeps two pictures";
    EXPECT_EQ(similar->rail()->rowCount(), 1);
    EXPECT_EQ(sheet->rowCount(), 2);
    EXPECT_TRUE(model.selectedSimilarImageIDs().empty());
}

}  // namespace
}  // namespace corvane::ui
