// End to end on a generated demo Mac, through the main window, with the real model, scanner and
// Trash: open the space map, measure the home folder, open Movies by its bubble, select two
// films and a folder, review, untick one film, confirm, and find exactly the others in ~/.Trash
// while every ancestor's size shrank without a new scan; then a file replaced behind the map's
// back is not moved, the banner says so, and the failures sheet lists it. Screenshots of the introduction, the map beside the
// list, the review and an applications map (Pixel Forge's own icon) are written for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <QPlainTextEdit>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Shell/FolderPicker.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Corvane/UI/SpaceMap/SpaceBubbleMap.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"
#include "Corvane/UI/SpaceMap/SpaceMapList.h"
#include "Corvane/UI/SpaceMap/SpaceMapSheets.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "Support/DemoMacWindow.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/DrawnText.h"
#include "Support/ScopedMacRoot.h"
#include "Support/Screenshots.h"
#include "Support/TempDir.h"
#include "Support/TrashContents.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;
using NodeID = SpaceMap::NodeID;

void saveScreenshot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(corvane::testing::screenshotPath(name))) << name.toStdString();
    corvane::testing::expectNoCutText(widget, name);
}

// The bubble titled `name`, or none.
std::optional<std::size_t> bubbleNamed(const SpaceBubbleMap& bubbles, const std::string& name) {
    for (std::size_t i = 0; i < bubbles.bubbles().size(); ++i) {
        if (bubbles.bubbles()[i].title == name) return i;
    }
    return std::nullopt;
}

// The present child of `folder` named `name`.
NodeID childNamed(const SpaceMap& map, NodeID folder, const std::string& name) {
    for (const NodeID child : map.childIDs(folder)) {
        if (map.name(child) == name) return child;
    }
    return SpaceMap::kNoNode;
}

TEST(SpaceMapDemoMac, MeasureOpenSelectReviewAndTrashWithoutANewScan) {
    corvane::testing::DemoMacWindow demo("corvane-space-demo");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    const std::string& root = demo.root();
    const std::string home = demo.home();
    AppModel& model = demo.model();
    RootView& window = demo.window();
    auto* view = demo.open<SpaceMapView>(AppSection::spaceMap);
    ASSERT_NE(view, nullptr) << "the space map section shows the space map screen";
    ASSERT_TRUE(view->showsIntro());
    QTest::qWait(400);  // the section switch's fade
    saveScreenshot(window, QStringLiteral("space-map-intro.png"));

    // Measure the home folder.
    QTest::mouseClick(view->homeButton(), Qt::LeftButton);
    ASSERT_TRUE(model.isWorking());
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    spinLoop();
    ASSERT_FALSE(view->showsIntro()) << model.statusMessage().value_or("");
    const SpaceMap* map = model.spaceMap();
    ASSERT_NE(map, nullptr);
    const UUID revision = model.spaceMapRevision();

    // Open Movies by its bubble.
    const std::optional<std::size_t> movies = bubbleNamed(*view->bubbleMap(), "Movies");
    ASSERT_TRUE(movies.has_value()) << "Movies is among the home folder's largest children";
    QTest::mouseClick(view->bubbleMap(), Qt::LeftButton, {}, view->bubbleMap()->centreOf(*movies));
    spinLoop();
    const NodeID moviesID = model.spaceNavigation().current();
    ASSERT_EQ(map->name(moviesID), "Movies");

    const NodeID film = childNamed(*map, moviesID, "Vacanze Sardegna 2024.mov");
    const NodeID dance = childNamed(*map, moviesID, "Saggio di danza.mp4");
    const NodeID edits = childNamed(*map, moviesID, "Montaggi");
    ASSERT_GE(film, 0);
    ASSERT_GE(dance, 0);
    ASSERT_GE(edits, 0);
    SpaceMapListView* list = view->list();
    for (const NodeID id : {film, edits, dance}) {
        const int row = list->listModel()->rowOf(id);
        ASSERT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(row, SpaceListHit::selection));
        spinLoop();
    }
    ASSERT_EQ(model.selectedSpaceIDs(), (SpaceMap::Selection{film, edits, dance}));
    QTest::qWait(300);
    saveScreenshot(window, QStringLiteral("space-map-movies.png"));

    const std::int64_t moviesBefore = map->size(moviesID);
    const std::int64_t homeBefore = map->size(0);
    const std::int64_t moved = map->size(film) + map->size(edits);
    const std::string filmPath = map->path(film, true);
    const std::string editsPath = map->path(edits, true);
    const std::string dancePath = map->path(dance, true);

    // Review, untick the dance film, confirm.
    QTest::mouseClick(view->reviewButton(), Qt::LeftButton);
    SpaceMapReviewSheet* review = view->reviewSheet();
    ASSERT_NE(review, nullptr);
    ASSERT_EQ(review->items().size(), 3U);
    // Its rows spell their paths as the Mac does, never through the host folder holding the Mac.
    const QString rowPath = review->list()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(rowPath.toStdString(), MacRoot::current().shownPath(review->items().front().path));
    EXPECT_TRUE(rowPath.startsWith(QStringLiteral("/Users/"))) << rowPath.toStdString();
    QTest::qWait(100);
    saveScreenshot(*review, QStringLiteral("space-map-review.png"));
    review->setTicked(dance, false);
    QTest::mouseClick(review->confirmButton(), Qt::LeftButton);
    spinLoop();
    EXPECT_EQ(view->reviewSheet(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    spinLoop();

    const TrashFolder trash = TrashFolder::forHome(home);
    EXPECT_TRUE(trash.itemsFolder().starts_with(root)) << trash.itemsFolder();
    for (const std::string& path : {filmPath, editsPath}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "still in place: " << path;
        EXPECT_TRUE(corvane::testing::trashHolds(trash, path)) << "not in the Trash: " << path;
    }
    EXPECT_TRUE(fs::exists(dancePath)) << "unticked, so untouched";
    EXPECT_FALSE(corvane::testing::trashHolds(trash, dancePath));
    EXPECT_EQ(model.spaceMap(), map);
    EXPECT_EQ(model.spaceMapRevision(), revision) << "no new scan";
    EXPECT_EQ(map->size(moviesID), moviesBefore - moved);
    // Moved into the Trash inside the measured home: the home keeps its size, the Trash holds them.
    EXPECT_EQ(map->size(0), homeBefore);
    const NodeID trashNode = map->find(trash.itemsFolder());
    ASSERT_GT(trashNode, 0);
    EXPECT_EQ(map->parent(film), trashNode);
    EXPECT_EQ(map->parent(edits), trashNode);
    EXPECT_EQ(model.selectedSpaceIDs(), SpaceMap::Selection{dance});
    EXPECT_EQ(model.statusMessage(), "Elementi spostati nel Cestino: 2.");

    // A file replaced behind the map's back is not moved, and the failures sheet lists it.
    const NodeID recording = childNamed(*map, moviesID, "Registrazione schermo 2025-01-14 alle 16.02.11.mov");
    ASSERT_GE(recording, 0);
    model.toggleSpaceSelection(dance);  // deselected: only the replaced file goes for review
    model.toggleSpaceSelection(recording);
    const std::string recordingPath = map->path(recording, true);
    // Made beside it first, so it cannot take over the old file's inode number, then renamed over it.
    std::ofstream(recordingPath + ".new") << "another file under the same name";
    fs::rename(recordingPath + ".new", recordingPath);
    view->refreshNow();
    QTest::mouseClick(view->reviewButton(), Qt::LeftButton);
    ASSERT_NE(view->reviewSheet(), nullptr);
    QTest::mouseClick(view->reviewSheet()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    spinLoop();
    EXPECT_TRUE(fs::exists(recordingPath)) << "the replacement stays";
    // Nothing moved, a check refused it: the banner says so, names the file and why it stayed, and
    // asks for attention as a refusal (not a failure).
    EXPECT_EQ(model.statusMessage(), "Impossibile spostare Registrazione schermo 2025-01-14 alle 16.02.11.mov nel Cestino: "
                                     "L’elemento è cambiato dopo la lettura. Ripeti la lettura.");
    ASSERT_TRUE(waitUntil([&] { return window.banner() != nullptr && window.isBannerShown(); }));
    EXPECT_EQ(window.banner()->outcome(), StatusOutcome::refused);
    EXPECT_EQ(model.spaceRemovalFailures(), std::vector<std::string>{map->path(recording, false)});
    ASSERT_TRUE(view->failuresButton()->isVisible());
    QTest::mouseClick(view->failuresButton(), Qt::LeftButton);
    ASSERT_NE(view->failuresSheet(), nullptr);
    // Listed as the Mac spells the path, never through the host folder holding the Mac.
    EXPECT_EQ(view->failuresSheet()->paths(),
              QStringList{QString::fromStdString(MacRoot::current().shownPath(map->path(recording, false)))});
    EXPECT_TRUE(view->failuresSheet()->paths().front().startsWith(QStringLiteral("/Users/")));
    EXPECT_EQ(view->failuresSheet()->reasons(),
              QStringList{QStringLiteral("L’elemento è cambiato dopo la lettura. Ripeti la lettura.")});
    view->failuresSheet()->reject();
    spinLoop();

    // An applications map: Pixel Forge's bubble asks for its own icon, which decodes.
    setFolderPanel([&](const FolderPanelRequest&, QWidget*) { return std::optional<std::string>(root + "/Applications"); });
    QTest::mouseClick(view->findChild<PlainButton*>(QStringLiteral("startOverButton")), Qt::LeftButton);
    spinLoop();
    QTest::mouseClick(view->findChild<PlainButton*>(QStringLiteral("otherFolderButton")), Qt::LeftButton);
    setFolderPanel({});
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking() && model.spaceMap() != nullptr; }, 60));
    spinLoop();
    const std::optional<std::size_t> forge = bubbleNamed(*view->bubbleMap(), "Pixel Forge.app");
    ASSERT_TRUE(forge.has_value());
    const std::optional<SpaceMapIconRequest> request = view->bubbleMap()->bubbles()[*forge].application;
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(waitUntil([&] { return SpaceMapApplicationIcons::shared().isCached(*request); }))
        << "the demo's icns decodes";
    QTest::qWait(300);
    saveScreenshot(window, QStringLiteral("space-map-applications.png"));
}

}  // namespace
}  // namespace corvane::ui
