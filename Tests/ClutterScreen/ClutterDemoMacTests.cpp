// End to end on a generated demo Mac, through the main window, with the real model and scanner:
// open "File e duplicati", scan the home folder, narrow the large files with every filter, list
// the old downloads, and move one large film to the Trash through the confirmation; it then lies
// in the demo's ~/.Trash and the activity log holds "File rimosso". Screenshots of the landing,
// the progress, the large files (wide and narrow) and the downloads are written for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QTest>

#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Clutter/ClutterLanding.h"
#include "Corvane/UI/Clutter/ClutterLists.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Corvane/UI/Clutter/ClutterWidgets.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Support/DemoMacWindow.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/ScopedMacRoot.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::waitUntil;
using FileReviewFilters::AccessAge;
using FileReviewFilters::FileType;

void saveClutterShot(QWidget& widget, const char* name) {
    corvane::testing::spinLoop();
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(corvane::testing::screenshotPath(QString::fromLatin1(name))));
    corvane::testing::expectNoCutText(widget, QString::fromLatin1(name));
}

std::set<std::string> names(const std::vector<LargeFileItem>& files) {
    std::set<std::string> out;
    for (const auto& file : files) out.insert(PathUtilities::lastPathComponent(file.path));
    return out;
}

TEST(ClutterScreenDemoMac, ScanFilterListDownloadsAndMoveAFilmToTheTrash) {
    corvane::testing::DemoMacWindow demo("corvane-clutter-demo");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    const std::string& root = demo.root();
    const std::string home = demo.home();
    const std::string defaultsPath = demo.defaultsPath();
    AppModel& model = demo.model();
    RootView& window = demo.window();
    corvane::testing::RecordingConfirmationPresenter confirmations;
    auto* view = demo.open<ClutterView>(AppSection::clutter);
    ASSERT_NE(view, nullptr) << "the files section shows the files screen";
    ASSERT_EQ(view->shownPhase(), ClutterPhase::landing);
    saveClutterShot(*view, "clutter-landing.png");

    QTest::mouseClick(view->landing()->scanHomeButton(), Qt::LeftButton);
    ASSERT_TRUE(model.isWorking());
    view->refreshNow();
    EXPECT_EQ(view->shownPhase(), ClutterPhase::progress);
    saveClutterShot(*view, "clutter-progress.png");
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 110));
    corvane::testing::spinLoop();
    ASSERT_EQ(view->shownPhase(), ClutterPhase::results) << model.statusMessage().value_or("");
    EXPECT_EQ(model.clutterScanRoot(), home);

    // The demo's large films are listed; the standard review leaves the database dump out.
    const std::set<std::string> listed = names(view->filteredLargeFiles());
    for (const char* film : {"Matrimonio Giulia e Marco.mp4", "Cortometraggio 4K.mov", "Volo sul lago.mp4",
                             "Registrazione riunione 2025-02-03.mov"}) {
        EXPECT_TRUE(listed.contains(film)) << film;
    }
    EXPECT_FALSE(listed.contains("dump-database.sql"));
    window.resize(1400, 900);
    saveClutterShot(*view, "clutter-large-files-wide.png");
    window.resize(1240, 790);

    // Every kind and every last-access bucket has a file, and each filter narrows the list.
    for (const FileType type : FileReviewFilters::kAllFileTypes) {
        view->setLargeFileType(type);
        const auto shown = view->filteredLargeFiles();
        EXPECT_FALSE(shown.empty()) << FileReviewFilters::toString(type);
        if (type == FileType::all) continue;
        EXPECT_LT(shown.size(), listed.size()) << FileReviewFilters::toString(type);
        for (const auto& file : shown) EXPECT_EQ(FileReviewFilters::fileType(file), type) << file.path;
    }
    view->setLargeFileType(FileType::all);
    for (const AccessAge age : FileReviewFilters::kAllAccessAges) {
        view->setLargeFileAge(age);
        EXPECT_FALSE(view->filteredLargeFiles().empty()) << FileReviewFilters::toString(age);
    }
    view->setLargeFileAge(AccessAge::all);
    view->setLargeFileType(FileType::videos);
    EXPECT_EQ(names(view->filteredLargeFiles()).count("Volo sul lago.mp4"), 1U);
    view->setLargeFileType(FileType::all);

    // The same results in a narrow frame: the mode selector on its own line.
    {
        ClutterView narrow(model);
        narrow.resize(640, 760);
        narrow.show();
        corvane::testing::spinLoop();
        EXPECT_FALSE(narrow.resultsChrome()->isWide());
        saveClutterShot(narrow, "clutter-large-files-narrow.png");
    }

    // The downloads mode lists the old installers.
    view->setMode(ClutterMode::downloads);
    std::set<std::string> downloads;
    for (const auto& item : view->downloadList()->listModel()->items()) {
        downloads.insert(PathUtilities::lastPathComponent(item.path));
    }
    for (const char* installer : {"Setup-Stampante-HP.PKG", "Driver Scanner Canon.DMG", "Docker.dmg"}) {
        EXPECT_TRUE(downloads.contains(installer)) << installer;
    }
    EXPECT_FALSE(downloads.contains("VLC-3.0.21-arm64.dmg")) << "a fresh installer is not old";
    saveClutterShot(*view, "clutter-downloads.png");

    // Move one large film to the Trash through the row's button and the confirmation.
    view->setMode(ClutterMode::largeFiles);
    corvane::testing::spinLoop();
    const std::string film = home + "/Desktop/Registrazione riunione 2025-02-03.mov";
    LargeFileListView* list = view->largeFileList();
    int row = -1;
    for (int index = 0; index < list->listModel()->rowCount(); ++index) {
        if (list->listModel()->file(index).path == film) row = index;
    }
    ASSERT_GE(row, 0);
    list->scrollTo(list->listModel()->index(row));
    corvane::testing::spinLoop();
    const QPoint trash = list->pointFor(row, ClutterRowHit::trash);
    ASSERT_FALSE(trash.isNull());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash);
    ASSERT_EQ(confirmations.pending(), 1U);
    EXPECT_EQ(confirmations.presented.back().request.title, "Spostare Registrazione riunione 2025-02-03.mov nel Cestino?");
    confirmations.answer(0);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    corvane::testing::spinLoop();

    EXPECT_FALSE(fs::exists(fs::symlink_status(film)));
    const TrashFolder trashFolder = TrashFolder::forHome(home);
    EXPECT_TRUE(fs::exists(trashFolder.itemsFolder() + "/Registrazione riunione 2025-02-03.mov"));
    EXPECT_TRUE(trashFolder.itemsFolder().starts_with(root)) << trashFolder.itemsFolder();
    EXPECT_EQ(names(view->filteredLargeFiles()).count("Registrazione riunione 2025-02-03.mov"), 0U);
    const nlohmann::json stored = nlohmann::json::parse(corvane::testing::readFile(defaultsPath));
    const nlohmann::json log = nlohmann::json::parse(stored.at(AppModel::activityDefaultsKey).get<std::string>());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0]["title"], "File rimosso");
    EXPECT_EQ(log[0]["detail"], film);
    EXPECT_EQ(log[0]["reclaimedBytes"].get<std::int64_t>(), 310LL * 1024 * 1024);
}

}  // namespace
}  // namespace corvane::ui
