// The space map screen on the real model with a fake scanner: the introduction's scans, the
// title bar, the breadcrumb with Back, Forward and their shortcuts, the bubbles and the list
// with the others group, rows and menus, the empty pane, the footer, and the three sheets with
// the review's road to the model.
#include <gtest/gtest.h>

#include <cerrno>

#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QToolButton>

#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/UI/Kit/EmptyModule.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/SpaceMap/SpaceBubbleMap.h"
#include "Corvane/UI/SpaceMap/SpaceMapList.h"
#include "Corvane/UI/SpaceMap/SpaceMapSheets.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/SpaceMapRows.h"

namespace corvane::ui {
namespace {

using corvane::testing::Gate;
using corvane::testing::ModelHarness;
using corvane::testing::spinLoop;
using corvane::testing::SpaceRow;
using corvane::testing::waitUntil;
using NodeID = SpaceMap::NodeID;

// 0 r ─ 1 Big ─ 2 … 9 (eight files, 800 … 100)
//     ├ 10 Seven ─ 11 … 17 (seven files of 10)
//     ├ 18 Locked ─ 19 x (30, protected)
//     ├ 20 .hidden.txt (5), 21 Empty, 22 Tools.app ─ 23 bin (3), 24 movie.mov (5000)
//     └ 25 Partial (incomplete, nothing read)
constexpr NodeID kBig = 1;
// The IDs follow the order in which screenMap pushes its rows, as in the tree above: Big takes 1
// and its eight files 2 to 9, so Seven is 10. Adding or moving a row in screenMap shifts every
// later constant.
constexpr NodeID kSeven = 10;
constexpr NodeID kLocked = 18;
constexpr NodeID kHidden = 20;
constexpr NodeID kEmpty = 21;
constexpr NodeID kMovie = 24;
constexpr NodeID kPartial = 25;

// Builds the fixed tree drawn above. `root` only sets the map's root path. The fake scanner passes
// "/" for the system volume, which the breadcrumb shows with a drive symbol. The disk is 1,000,000
// bytes with 400,000 left, so the footer reads "600 KB di 1 MB usati".
SpaceMap screenMap(const std::string& root = "/r") {
    // Parent -1 marks the root. Folders are given size 0 here. The sizes the tests expect (Big's
    // others group of 100, the 5 KB totals) come from the files beneath them.
    std::vector<SpaceRow> rows = {{"r", -1, 0, true}, {"Big", 0, 0, true}};
    // i = 0…7 gives b0 = 800 down to b7 = 100. Only b7 falls outside the seven listed children,
    // which is why Big's others group holds 100.
    for (int i = 0; i < 8; ++i) rows.push_back({"b" + std::to_string(i), kBig, 800 - 100 * i});
    rows.push_back({"Seven", 0, 0, true});
    for (int i = 0; i < 7; ++i) rows.push_back({"s" + std::to_string(i), kSeven, 10});
    rows.push_back({"Locked", 0, 0, true});
    rows.push_back({"x", kLocked, 30, false, false, true});
    rows.push_back({".hidden.txt", 0, 5});
    rows.back().isHidden = true;
    rows.push_back({"Empty", 0, 0, true});
    rows.push_back({"Tools.app", 0, 0, true});
    rows.push_back({"bin", 22, 3});
    rows.push_back({"movie.mov", 0, 5000});
    // A modification time, so the details sheet has a modified value and the bubble tooltip a
    // "Modificato" line.
    rows.back().modified = 1'700'000'000;
    rows.push_back({"Partial", 0, 0, true, true, false, true});
    // Free space is 400,000 of 1,000,000, so 600,000 bytes count as used.
    return testing::makeSpaceMap(rows, {}, root, {}, DiskSnapshot{"Demo HD", 1'000'000, 400'000});
}

class SpaceMapViewTest : public ::testing::Test {
protected:
    // Whatever folder is scanned, the fake returns the same tree. It is rooted at "/" only for the
    // system volume and at "/r" for anything else, such as the home folder or a chosen one.
    void SetUp() override {
        harness.scanner->spaceMap = [this](const std::string& folder) {
            return screenMap(folder == "/" ? "/" : "/r");
        };
        harness.make();
    }

    // Builds a fresh screen with stubbed platform hooks. With `scanned`, it measures the home
    // folder and waits until the map is drawn. Without it, the screen stays on its introduction.
    SpaceMapView& show(bool scanned = true) {
        SpaceMapView::Environment environment;
        environment.systemVolume = [] { return std::string("/"); };
        environment.homeFolder = [] { return std::string("/home/demo"); };
        // Hands out `chosen` once and then clears it. A second call without a new value answers
        // nullopt, which the screen treats as a cancelled dialog.
        environment.chooseFolder = [this](QWidget*) {
            std::optional<std::string> answer = chosen;
            chosen.reset();
            return answer;
        };
        // Records reveal requests instead of opening a file manager, so tests compare the paths.
        environment.reveal = [this](const std::string& path) { revealed.push_back(path); };
        view = std::make_unique<SpaceMapView>(*harness.model, environment);
        view->resize(1100, 720);
        view->show();
        // Lets the newly shown window process its pending events before anything is scanned.
        spinLoop();
        if (scanned) {
            view->scanHomeFolder();
            settle();
            // Tests call refreshNow after every model change they make, so the screen reflects the
            // change before they inspect it.
            view->refreshNow();
        }
        return *view;
    }

    // One entry per bubble in drawing order; the others bubble has no node and shows up as
    // nullopt.
    std::vector<std::optional<NodeID>> bubbleIDs() const {
        std::vector<std::optional<NodeID>> ids;
        for (const auto& bubble : view->bubbleMap()->bubbles()) ids.push_back(bubble.id);
        return ids;
    }
    // Returns ids.size() when `id` has no bubble of its own, for example when it sits in the
    // others group. Clicking that index would miss every bubble.
    std::size_t bubbleIndex(NodeID id) const {
        const auto ids = bubbleIDs();
        return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), std::optional<NodeID>(id)) - ids.begin());
    }
    void clickBubble(std::size_t index) {
        QTest::mouseClick(view->bubbleMap(), Qt::LeftButton, {}, view->bubbleMap()->centreOf(index));
        spinLoop();
    }
    // Scrolls first so pointFor can return a point inside the visible viewport. A node without a
    // row, or a null point, fails the assertion. The failure returns from this helper only, and
    // the test goes on.
    void clickRow(NodeID id, SpaceListHit hit) {
        SpaceMapListView* list = view->list();
        const int row = list->listModel()->rowOf(id);
        ASSERT_GE(row, 0) << id;
        list->scrollToRow(row);
        spinLoop();
        const QPoint point = list->pointFor(row, hit);
        ASSERT_FALSE(point.isNull()) << id;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        spinLoop();
    }
    // The model is idle and the screen has drawn its last change.
    void settle() {
        // Waits for the model to finish its work, then spins the event loop so the screen receives
        // the resulting notifications.
        harness.waitIdle();
        spinLoop();
    }
    QStringList menuTexts(QMenu* menu) const {
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        return texts;
    }
    // Triggers the entry `text`; a menu made for the test (`owned`) goes afterwards.
    void trigger(QMenu* menu, const QString& text, bool owned = true) {
        // Triggers every entry with that text, not just the first one.
        for (QAction* action : menu->actions()) {
            if (action->text() == text) action->trigger();
        }
        // The select button keeps its own menu, so that caller passes owned = false and the menu
        // is not deleted here.
        if (owned) delete menu;
        spinLoop();
    }

    // Owns the model and its fake scanner. Tests read back the scanner's recorded folders,
    // removals and gates.
    ModelHarness harness;
    std::unique_ptr<SpaceMapView> view;
    // Consumed by chooseFolder: empty means the next folder dialog is cancelled.
    std::optional<std::string> chosen;
    // Every path passed to the reveal hook, in order.
    std::vector<std::string> revealed;
};

TEST_F(SpaceMapViewTest, TheIntroductionMeasuresEachFolderAndTheTitleBarStartsOver) {
    SpaceMapView& screen = show(false);
    EXPECT_TRUE(screen.showsIntro());
    // The rescan button stays hidden while the introduction is shown and no map exists yet.
    EXPECT_FALSE(screen.findChild<PlainButton*>(QStringLiteral("rescanButton"))->isVisible());

    // The gate holds the scan inside the fake scanner, so the test can look at the screen while
    // the model is busy.
    Gate gate;
    harness.track(gate);
    harness.scanner->gates["scanSpace"] = &gate;
    QTest::mouseClick(screen.scanSystemButton(), Qt::LeftButton);
    // One waiter on the gate means the scan has reached the scanner. The folder it asked for is
    // then already recorded.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    EXPECT_EQ(harness.scanner->spaceFolders, std::vector<std::string>{"/"});
    screen.refreshNow();
    EXPECT_FALSE(screen.content()->isEnabled()) << "every control waits while the model works";
    // Releasing the gate lets the scan finish, and settle waits until the screen has drawn the
    // result.
    gate.open();
    settle();
    screen.refreshNow();
    ASSERT_FALSE(screen.showsIntro());
    EXPECT_TRUE(screen.content()->isEnabled());
    ASSERT_EQ(screen.shownCrumbs().size(), 1U);
    EXPECT_EQ(screen.shownCrumbs()[0].symbol, "internaldrive") << "a map of \"/\"";
    // Later scans in this test run straight through without waiting on a gate.
    harness.scanner->gates.clear();

    // "Aggiorna" measures the map's root again, not the current folder.
    harness.model->navigateSpace(kBig);
    QTest::mouseClick(screen.findChild<PlainButton*>(QStringLiteral("rescanButton")), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.scanner->spaceFolders.back(), "/");

    QTest::mouseClick(screen.findChild<PlainButton*>(QStringLiteral("startOverButton")), Qt::LeftButton);
    EXPECT_TRUE(screen.showsIntro());
    // The home folder maps to a tree rooted at "/r", so its first crumb shows a folder symbol
    // instead of the drive.
    QTest::mouseClick(screen.homeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.scanner->spaceFolders.back(), "/home/demo");
    screen.refreshNow();
    EXPECT_EQ(screen.shownCrumbs()[0].symbol, "folder.fill");

    harness.model->resetSpaceMap();
    // The next folder dialog answers "/chosen". The dialog after that gets nullopt, because
    // `chosen` is reset on use.
    chosen = "/chosen";
    screen.chooseFolderAndScan();
    settle();
    EXPECT_EQ(harness.scanner->spaceFolders.back(), "/chosen");
    const std::size_t scans = harness.scanner->spaceFolders.size();
    screen.chooseFolderAndScan();  // cancelled
    // A cancelled dialog must not reach the scanner, so the number of scans stays the same.
    EXPECT_EQ(harness.scanner->spaceFolders.size(), scans);
}

TEST_F(SpaceMapViewTest, BackForwardAndTheirShortcutsFollowTheHistory) {
    SpaceMapView& screen = show();
    EXPECT_FALSE(screen.backButton()->isEnabled());
    EXPECT_FALSE(screen.forwardButton()->isEnabled());
    ASSERT_EQ(screen.shownCrumbs().size(), 1U);
    EXPECT_FALSE(screen.shownCrumbs()[0].leadingChevron);

    // Opening Big makes the history {0, Big} with offset 1. That enables Back and leaves Forward
    // disabled.
    clickBubble(bubbleIndex(kBig));
    EXPECT_EQ(harness.model->spaceNavigation().current(), kBig);
    EXPECT_EQ(screen.shownCrumbs().size(), 2U);
    EXPECT_TRUE(screen.backButton()->isEnabled());
    EXPECT_FALSE(screen.forwardButton()->isEnabled());

    // Shortcuts only reach an active window, which the environment's one-time activation makes
    // possible offscreen.
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    // A shortcut presses its button, which clicks a moment later; clicks come in the order of
    // their presses, so once a press's click has come, any click of an earlier press has too.
    QSignalSpy backClicks(screen.backButton(), &QAbstractButton::clicked);
    QSignalSpy forwardClicks(screen.forwardButton(), &QAbstractButton::clicked);
    const auto press = [&](Qt::Key key) { QTest::keyClick(&screen, key, Qt::ControlModifier); };
    // Waits up to 30 s for the spy to have seen at least `count` clicks.
    const auto clicked = [](QSignalSpy& clicks, int count) {
        return QTest::qWaitFor([&] { return clicks.count() >= count; }, 30000);
    };
    // Forward is disabled, so Ctrl+] changes nothing and the offset can be checked at once.
    press(Qt::Key_BracketRight);  // nothing ahead
    EXPECT_EQ(harness.model->spaceNavigation().offset, 1);
    press(Qt::Key_BracketLeft);
    ASSERT_TRUE(clicked(backClicks, 1));
    // The back click has arrived. Since clicks arrive in press order, no click can still be
    // pending from the earlier Ctrl+], so zero forward clicks proves it did nothing.
    EXPECT_EQ(forwardClicks.count(), 0);
    EXPECT_EQ(harness.model->spaceNavigation().current(), 0);
    EXPECT_EQ(harness.model->spaceNavigation().history, (std::vector<NodeID>{0, kBig}));
    EXPECT_TRUE(screen.forwardButton()->isEnabled());
    // At offset 0, Back is disabled. The forward click awaited next proves, the same way, that
    // this press produced no back click.
    press(Qt::Key_BracketLeft);  // nothing behind
    EXPECT_EQ(harness.model->spaceNavigation().offset, 0);
    press(Qt::Key_BracketRight);
    ASSERT_TRUE(clicked(forwardClicks, 1));
    EXPECT_EQ(backClicks.count(), 1);
    EXPECT_EQ(harness.model->spaceNavigation().current(), kBig);
    EXPECT_EQ(harness.model->spaceNavigation().offset, 1);

    // A crumb opens its folder (and drops the forward history).
    QTest::mouseClick(screen.crumbButton(0), Qt::LeftButton);
    spinLoop();
    EXPECT_EQ(harness.model->spaceNavigation().current(), 0);
    EXPECT_EQ(harness.model->spaceNavigation().history, (std::vector<NodeID>{0, kBig, 0}));
}

TEST_F(SpaceMapViewTest, SevenChildrenOnTheirOwnThenTheOthersGroup) {
    SpaceMapView& screen = show();
    // The root has eight children: seven bubbles and rows, then the others.
    EXPECT_EQ(bubbleIDs().size(), 8U);
    EXPECT_EQ(bubbleIDs().back(), std::nullopt);
    SpaceMapListModel* rows = screen.list()->listModel();
    EXPECT_EQ(rows->rowCount(), 8);
    EXPECT_EQ(rows->groupRow(), 7);
    EXPECT_EQ(rows->othersSize(), 0) << "Partial holds nothing";

    harness.model->navigateSpace(kSeven);
    screen.refreshNow();
    // Seven has exactly seven children, so all of them get bubbles and rows and there is no group
    // row (-1).
    EXPECT_EQ(bubbleIDs().size(), 7U) << "exactly seven children: no others bubble";
    EXPECT_EQ(rows->rowCount(), 7);
    EXPECT_EQ(rows->groupRow(), -1);

    harness.model->navigateSpace(kBig);  // through the model: the screen follows
    screen.refreshNow();
    ASSERT_EQ(bubbleIDs().size(), 8U);
    // Big holds 3,600 bytes. The seven listed files hold 800 + … + 200 = 3,500, which leaves 100,
    // the size of b7 alone.
    EXPECT_EQ(screen.shownSplit().othersSize, 100) << "the folder's size minus the seven listed";
    EXPECT_EQ(rows->rowCount(), 8);

    // The others bubble expands them: marked, and the list shows the eighth child below the group.
    clickBubble(7);
    EXPECT_TRUE(screen.showingOthers());
    EXPECT_EQ(screen.bubbleMap()->bubbles().back().selection, SpaceMapSelection::partial);
    EXPECT_EQ(rows->rowCount(), 9);
    EXPECT_EQ(rows->nodeAt(8), std::optional<NodeID>(9));
    // The group row collapses them again.
    clickRow(2, SpaceListHit::main);  // b0, a file: its details
    ASSERT_NE(screen.detailsSheet(), nullptr);
    screen.detailsSheet()->reject();
    spinLoop();
    SpaceMapListView* list = screen.list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(rows->groupRow(), SpaceListHit::group));
    spinLoop();
    EXPECT_FALSE(screen.showingOthers());
    EXPECT_EQ(rows->rowCount(), 8);

    // Another folder collapses the others.
    screen.toggleOthers();
    ASSERT_TRUE(screen.showingOthers());
    screen.goBack();
    EXPECT_FALSE(screen.showingOthers());
}

TEST_F(SpaceMapViewTest, RowsOpenInspectSelectAndOfferTheirMenu) {
    SpaceMapView& screen = show();
    // A folder's main area navigates into it instead of showing details.
    clickRow(kSeven, SpaceListHit::main);
    EXPECT_EQ(harness.model->spaceNavigation().current(), kSeven) << "a folder opens";
    screen.goBack();

    clickRow(kMovie, SpaceListHit::selection);
    EXPECT_EQ(harness.model->selectedSpaceIDs(), SpaceMap::Selection{kMovie});
    // movie.mov is 5,000 bytes. The footer shows it as 5 KB, in the same decimal units as the 600
    // KB usage line.
    EXPECT_EQ(screen.selectionLabel()->text().toStdString(), "1 elemento selezionato · 5 KB");
    EXPECT_TRUE(screen.reviewButton()->isEnabled());

    // A selection click on the locked folder opens its details, marked as protected, and leaves
    // the selection as it was.
    clickRow(kLocked, SpaceListHit::selection);  // the lock of a protected folder
    ASSERT_NE(screen.detailsSheet(), nullptr);
    EXPECT_EQ(screen.detailsSheet()->entry().id, kLocked);
    EXPECT_TRUE(screen.detailsSheet()->labels().contains(QStringLiteral("Elemento protetto")));
    screen.detailsSheet()->reject();
    spinLoop();
    EXPECT_EQ(harness.model->selectedSpaceIDs(), SpaceMap::Selection{kMovie}) << "a lock never selects";

    clickRow(kMovie, SpaceListHit::main);  // a file shows its details
    ASSERT_NE(screen.detailsSheet(), nullptr);
    SpaceMapDetailsSheet* details = screen.detailsSheet();
    EXPECT_TRUE(details->details().modified.has_value());
    // Corvane runs on the host here: the desktop's file manager shows the item.
    EXPECT_EQ(details->revealButton()->text(), QStringLiteral("Mostra nella cartella"));
    QTest::mouseClick(details->revealButton(), Qt::LeftButton);
    EXPECT_EQ(revealed, std::vector<std::string>{"/physical/r/movie.mov"});
    EXPECT_TRUE(details->isVisible()) << "revealing keeps the sheet open";
    // Escape closes the sheet, and the screen then reports no details sheet.
    QTest::keyClick(details, Qt::Key_Escape);
    spinLoop();
    EXPECT_EQ(screen.detailsSheet(), nullptr);

    const SpaceMapListModel* rows = screen.list()->listModel();
    // The accessible text of a row is the item's plain name.
    EXPECT_EQ(rows->index(rows->rowOf(kHidden)).data(Qt::AccessibleTextRole).toString(), QStringLiteral(".hidden.txt"));
    EXPECT_EQ(rows->index(rows->groupRow()).data().toString(), QStringLiteral("Altri elementi"));
    // A row's menu has no selection entry, unlike the bubble menu tested below.
    QMenu* menu = screen.list()->makeMenu(screen.list()->listModel()->rowOf(kHidden));
    EXPECT_EQ(menuTexts(menu), (QStringList{QStringLiteral("Dettagli"), QStringLiteral("Mostra nella cartella")}));
    trigger(menu, QStringLiteral("Mostra nella cartella"));
    EXPECT_EQ(revealed.back(), "/physical/r/.hidden.txt");
    // The group row offers no menu at all.
    EXPECT_EQ(screen.list()->makeMenu(screen.list()->listModel()->groupRow()), nullptr);
}

TEST_F(SpaceMapViewTest, BubbleMenusSelectInspectAndReveal) {
    SpaceMapView& screen = show();
    SpaceBubbleMap* bubbles = screen.bubbleMap();
    QMenu* menu = bubbles->makeMenu(bubbleIndex(kMovie));
    ASSERT_NE(menu, nullptr);
    // A selectable file's bubble menu starts with Seleziona. Once the file is selected, that entry
    // reads Deseleziona.
    EXPECT_EQ(menuTexts(menu), (QStringList{QStringLiteral("Seleziona"), QStringLiteral("Dettagli"),
                                            QStringLiteral("Mostra nella cartella")}));
    trigger(menu, QStringLiteral("Seleziona"));
    EXPECT_EQ(harness.model->selectedSpaceIDs(), SpaceMap::Selection{kMovie});
    EXPECT_EQ(bubbles->bubbles()[bubbleIndex(kMovie)].selection, SpaceMapSelection::selected);
    menu = bubbles->makeMenu(bubbleIndex(kMovie));
    EXPECT_EQ(menuTexts(menu).front(), QStringLiteral("Deseleziona"));
    delete menu;

    // The locked folder cannot be selected, so its menu only offers Dettagli and reveal.
    menu = bubbles->makeMenu(bubbleIndex(kLocked));
    EXPECT_EQ(menuTexts(menu), (QStringList{QStringLiteral("Dettagli"), QStringLiteral("Mostra nella cartella")}));
    trigger(menu, QStringLiteral("Dettagli"));
    ASSERT_NE(screen.detailsSheet(), nullptr);
    EXPECT_EQ(screen.detailsSheet()->entry().id, kLocked);
    screen.detailsSheet()->reject();
    spinLoop();
    EXPECT_EQ(bubbles->makeMenu(7), nullptr) << "the others bubble has no menu";

    // A click on a file's bubble inspects it; a right click opens the same menu.
    clickBubble(bubbleIndex(kMovie));
    ASSERT_NE(screen.detailsSheet(), nullptr);
    screen.detailsSheet()->reject();
    spinLoop();
    // Sends the tooltip event directly, so the tooltip appears without waiting for the hover
    // delay.
    QHelpEvent help(QEvent::ToolTip, bubbles->centreOf(bubbleIndex(kMovie)),
                    bubbles->mapToGlobal(bubbles->centreOf(bubbleIndex(kMovie))));
    QCoreApplication::sendEvent(bubbles, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), bubbles->bubbles()[bubbleIndex(kMovie)].tooltip);
    // Only the prefix is compared, because the date after "Modificato · " comes from the timestamp
    // set in screenMap.
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("movie.mov\n1 elemento · 5 KB\nModificato · ")));
    QToolTip::hideText();
    // A context menu event on a bubble opens the same menu that makeMenu builds, and the bubble
    // map keeps it as openMenu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, bubbles->centreOf(bubbleIndex(kMovie)),
                            bubbles->mapToGlobal(bubbles->centreOf(bubbleIndex(kMovie))));
    QCoreApplication::sendEvent(bubbles, &event);
    ASSERT_NE(bubbles->openMenu(), nullptr);
    bubbles->openMenu()->close();
}

TEST_F(SpaceMapViewTest, SelectAllTheFolderAndTheFooterFollows) {
    SpaceMapView& screen = show();
    EXPECT_EQ(screen.selectionLabel()->text().toStdString(), "0 elementi selezionati · 0 KB");
    EXPECT_FALSE(screen.reviewButton()->isEnabled());
    EXPECT_EQ(screen.usageLabel()->text().toStdString(), "600 KB di 1 MB usati");
    QToolButton* select = screen.selectMenuButton();
    ASSERT_TRUE(select->isVisible());
    trigger(select->menu(), QStringLiteral("Seleziona tutto"), false);
    // Everything but the protected and the incomplete folder.
    EXPECT_EQ(harness.model->selectedSpaceIDs(), (SpaceMap::Selection{kBig, kSeven, kHidden, kEmpty, 22, kMovie}));
    // The 19 items add up as Big's 8 files, Seven's 7, and one each for .hidden.txt, Empty,
    // Tools.app and movie.mov. The bytes come to 3,600 + 70 + 5 + 3 + 5,000 = 8,678, shown as 9
    // KB.
    EXPECT_EQ(screen.selectionLabel()->text().toStdString(), "19 elementi selezionati · 9 KB");
    EXPECT_TRUE(screen.reviewButton()->isEnabled());
    // The second entry of the select menu clears the whole selection.
    select->menu()->actions().at(1)->trigger();
    spinLoop();
    EXPECT_TRUE(harness.model->selectedSpaceIDs().empty());
}

TEST_F(SpaceMapViewTest, AnEmptyOrUnreadFolderShowsItsEmptyState) {
    SpaceMapView& screen = show();
    harness.model->navigateSpace(kEmpty);
    screen.refreshNow();
    ASSERT_TRUE(screen.emptyPane()->isVisible());
    EXPECT_EQ(screen.emptyPane()->shownTitle(), QStringLiteral("Cartella vuota"));
    // An empty folder offers nothing to select, so the select menu is hidden.
    EXPECT_FALSE(screen.selectMenuButton()->isVisible());
    EXPECT_EQ(screen.list()->listModel()->rowCount(), 0);

    // Partial is incomplete and nothing in it was read. It gets its own title and symbol, and the
    // header summary stays visible.
    harness.model->navigateSpace(kPartial);
    screen.refreshNow();
    EXPECT_EQ(screen.emptyPane()->shownTitle(), QStringLiteral("Accesso incompleto"));
    EXPECT_TRUE(screen.emptyPane()->showsSymbol());
    EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("headerSummary"))->isVisible());
    // The history is root, Empty, Partial, so two steps back return to the root's bubbles.
    screen.goBack();  // the empty folder again
    EXPECT_EQ(screen.emptyPane()->shownTitle(), QStringLiteral("Cartella vuota"));
    screen.goBack();
    EXPECT_FALSE(screen.emptyPane()->isVisible());
    EXPECT_TRUE(screen.bubbleMap()->isVisible());
}

TEST_F(SpaceMapViewTest, TheReviewClosesBeforeTheModelMovesAndTheFailuresFollow) {
    SpaceMapView& screen = show();
    // The fake trash refuses Seven with EACCES and moves every other item it is given.
    harness.scanner->spaceTrash = [](const std::vector<SpaceMap::Removal>& removals) {
        SpaceTrashResult result;
        for (const auto& removal : removals) {
            if (removal.entry.name == "Seven") {
                result.failed.push_back(removal.path);
                result.reasons[removal.path] = std::make_shared<const Error>(Error::posix(EACCES));
            } else {
                result.moved.insert(removal.entry.id);
            }
        }
        return result;
    };
    for (const NodeID id : {kMovie, kSeven, kEmpty, kHidden}) harness.model->toggleSpaceSelection(id);
    screen.requestReview();
    SpaceMapReviewSheet* review = screen.reviewSheet();
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->items().size(), 4U);
    // Sorting by code points puts "." (0x2E) before any capital letter, so "/r/.hidden.txt" comes
    // first.
    EXPECT_EQ(review->items().front().path, "/r/.hidden.txt") << "by path, code points";
    // The 10 items are movie, Seven's 7 files, Empty and .hidden.txt. The bytes are 5,000 + 70 + 5
    // = 5,075, shown as 5 KB.
    EXPECT_EQ(review->totalsText().toStdString(), "10 elementi selezionati · 5 KB");

    for (const auto& item : review->items()) review->setTicked(item.entry.id, false);
    // With every item unticked there is nothing to move, so confirm is disabled.
    EXPECT_FALSE(review->confirmButton()->isEnabled());
    review->setTicked(kMovie, true);
    review->setTicked(kSeven, true);
    review->setTicked(kHidden, true);
    EXPECT_TRUE(review->confirmButton()->isEnabled());
    // Leaving Empty unticked removes one item and no bytes: 9 items, still 5 KB.
    EXPECT_EQ(review->totalsText().toStdString(), "9 elementi selezionati · 5 KB");

    Gate gate;
    harness.track(gate);
    // Holding the trash call shows that the sheet is already gone while the model is still moving
    // items.
    harness.scanner->gates["trashSpaceItems"] = &gate;
    QTest::mouseClick(review->confirmButton(), Qt::LeftButton);
    spinLoop();
    EXPECT_EQ(screen.reviewSheet(), nullptr) << "closed before the move";
    ASSERT_TRUE(harness.model->isWorking());
    gate.open();
    settle();
    screen.refreshNow();

    ASSERT_EQ(harness.scanner->spaceRemovals.size(), 1U);
    std::set<NodeID> asked;
    for (const auto& removal : harness.scanner->spaceRemovals.front()) asked.insert(removal.entry.id);
    // Only the ticked items are sent to the trash. Empty, though still selected, is not.
    EXPECT_EQ(asked, (std::set<NodeID>{kMovie, kSeven, kHidden}));
    // Moved items leave the selection. Seven, which failed, and Empty, which was unticked, stay
    // selected.
    EXPECT_EQ(harness.model->selectedSpaceIDs(), (SpaceMap::Selection{kSeven, kEmpty}));

    ASSERT_TRUE(screen.failuresButton()->isVisible());
    QTest::mouseClick(screen.failuresButton(), Qt::LeftButton);
    SpaceMapFailuresSheet* failures = screen.failuresSheet();
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures->paths(), QStringList{QStringLiteral("/r/Seven")});
    // The reason is the error's message in the current language, matching what the fake scanner
    // reported for that path.
    EXPECT_EQ(failures->reasons(),
              QStringList{QString::fromStdString(AppErrorText::message(Error::posix(EACCES), L10n::language()))})
        << "each path says why it stayed";
    QTest::keyClick(failures, Qt::Key_Escape);
    spinLoop();
    EXPECT_EQ(screen.failuresSheet(), nullptr);
    EXPECT_EQ(harness.model->spaceRemovalFailures(), std::vector<std::string>{"/r/Seven"}) << "closing keeps them";
}

TEST_F(SpaceMapViewTest, AReviewOfAnOlderMapMovesNothing) {
    SpaceMapView& screen = show();
    harness.model->toggleSpaceSelection(kMovie);
    screen.requestReview();
    SpaceMapReviewSheet* review = screen.reviewSheet();
    ASSERT_NE(review, nullptr);
    // A fresh scan replaces the map behind the open sheet. The sheet's items now belong to the
    // older map.
    harness.model->scanSpace("/r");  // a new map behind the sheet
    settle();
    // The new map starts without a selection (the toggle at the next check leaves nothing
    // selected), so this selects movie.mov again in the new map.
    harness.model->toggleSpaceSelection(kMovie);
    QTest::mouseClick(review->confirmButton(), Qt::LeftButton);
    settle();
    // The confirm only closes the sheet: items from the older map are never sent to the trash,
    // even though the same ID is selected now.
    EXPECT_TRUE(harness.scanner->spaceRemovals.empty());
    EXPECT_EQ(screen.reviewSheet(), nullptr);

    harness.model->toggleSpaceSelection(kMovie);  // nothing selected: no sheet
    screen.requestReview();
    EXPECT_EQ(screen.reviewSheet(), nullptr);

    harness.model->toggleSpaceSelection(kMovie);
    screen.requestReview();
    ASSERT_NE(screen.reviewSheet(), nullptr);
    // Cancel closes the sheet without trashing anything.
    QTest::mouseClick(screen.reviewSheet()->cancelButton(), Qt::LeftButton);
    spinLoop();
    EXPECT_EQ(screen.reviewSheet(), nullptr);
    EXPECT_TRUE(harness.scanner->spaceRemovals.empty());
}

// A bubble's title never loses the middle of a word: words break between them (the last line
// ends in an ellipsis when they still do not fit), a file name loses its middle only while both
// ends stay readable. Measured under every font family the application may pick.
TEST(SpaceBubbleTitle, WordsBreakBetweenThemAndNamesKeepReadableEnds) {
    // Runs the whole case table once for each font family the application may use, so the widths
    // below come from that family's metrics.
    corvane::testing::forEachFontFamily([](const std::string&) {
        const QFontMetricsF metrics(Fonts::system(9, Fonts::semibold));
        const QString ellipsis(QChar(0x2026));
        const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
        struct Case {
            const char* name;
            QString title;
            qreal width;
            int maxLines;
            QStringList lines;  // exact, or empty to check the rules below
        };
        // Widths are derived from the measured text. Adding 1 gives just enough room, and
        // subtracting 2 forces a break. The two name cases use either the width of an
        // already-shortened name or one too narrow for three characters on each side.
        const Case cases[] = {
            {"fits", QStringLiteral("Other items"), width("Other items") + 1, 2, {QStringLiteral("Other items")}},
            {"two words on two lines", QStringLiteral("Other items"), width("Other items") - 2, 2,
             {QStringLiteral("Other"), QStringLiteral("items")}},
            {"three words on two lines", QStringLiteral("Altri elementi nascosti"), width("Altri elementi") + 1, 2,
             {QStringLiteral("Altri elementi"), QStringLiteral("nascosti")}},
            {"one line: an ellipsis at its end", QStringLiteral("Other items"), width("Other items") - 2, 1, {}},
            {"a name keeps both ends", QStringLiteral("Vacanze-2019-montaggio-finale.mov"), width("Vacanze-2…finale.mov"), 1,
             {}},
            {"a name too narrow for both ends", QStringLiteral("Vacanze-2019.mov"), width("Vaca") + 1, 1, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Returns at most maxLines lines no wider than `width`. The checks below hold whether
            // or not a case lists its exact lines.
            const QStringList lines = SpaceBubbleMap::titleLines(c.title, metrics, c.width, c.maxLines);
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_LE(lines.size(), c.maxLines);
            if (!c.lines.isEmpty()) {
                EXPECT_EQ(lines, c.lines);
            }
            const QString joined = lines.join(QLatin1Char(' '));
            for (const QString& line : lines) {
                // A tolerance of 0.5 covers rounding in the fractional advances.
                EXPECT_LE(metrics.horizontalAdvance(line), c.width + 0.5) << line.toStdString();
            }
            // Lines joined with spaces equal the title when every word fits: "Other" and "items"
            // give "Other items", and the shortening checks are skipped.
            if (joined == c.title) continue;
            // Shortened: with an ellipsis, and whatever is shown is the title's own text.
            ASSERT_TRUE(joined.contains(ellipsis)) << joined.toStdString();
            // Only the first ellipsis is examined. The text before it must start the title, and
            // the text after it must end it.
            const qsizetype at = joined.indexOf(ellipsis);
            EXPECT_TRUE(c.title.startsWith(joined.left(at))) << joined.toStdString();
            EXPECT_TRUE(c.title.endsWith(joined.mid(at + 1))) << joined.toStdString();
            // An ellipsis at the very end is a truncated last line and has no end to check. An
            // ellipsis in the middle must keep at least three characters on each side.
            if (at < joined.size() - 1) {
                EXPECT_GE(at, 3) << "a readable beginning: " << joined.toStdString();
                EXPECT_GE(joined.size() - at - 1, 3) << "a readable end: " << joined.toStdString();
            }
        }
    });
}

}  // namespace
}  // namespace corvane::ui
