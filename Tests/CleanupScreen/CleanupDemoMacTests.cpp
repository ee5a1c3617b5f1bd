// End to end on a generated demo Mac, through the main window: open the cleanup section, press
// "Analizza lo spazio", change the preselection by clicking rows, confirm the removal, and find
// the items in the demo Mac's Trash, the summary in the status banner and the record in the
// activity log. The real model, scanner and removal run; the helper is not registered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QLabel>
#include <QTest>

#include <nlohmann/json.hpp>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Support/DemoMacWindow.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrashContents.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupDemoMacTests {

namespace fs = std::filesystem;
using corvane::testing::waitUntil;

void clickRow(CleanupListView* list, const std::string& path) {
    const auto& entries = list->listModel()->entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].item == nullptr || entries[index].item->path != path) continue;
        list->scrollTo(list->listModel()->index(static_cast<int>(index)));
        corvane::testing::spinLoop();
        const QPoint point = list->pointFor(static_cast<int>(index), CleanupHit::row);
        ASSERT_FALSE(point.isNull()) << path;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        corvane::testing::spinLoop();
        return;
    }
    FAIL() << "no row for " << path;
}

TEST(CleanupScreenDemoMac, ScanChangeTheSelectionConfirmAndFindItInTheTrash) {
    corvane::testing::DemoMacWindow demo("corvane-cleanup-demo");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    const std::string& root = demo.root();
    const std::string defaultsPath = demo.defaultsPath();
    AppModel& model = demo.model();
    RootView& window = demo.window();
    corvane::testing::ConfirmationAnswers confirmations;
    auto* view = demo.open<CleanupView>(AppSection::cleanup);
    ASSERT_EQ(model.section(), AppSection::cleanup);
    ASSERT_NE(view, nullptr) << "the cleanup section shows the cleanup screen";
    ASSERT_TRUE(view->showsIntro());

    QTest::mouseClick(view->findChild<PrimaryButton*>(QStringLiteral("scanButton")), Qt::LeftButton);
    ASSERT_TRUE(model.isWorking());
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    corvane::testing::spinLoop();
    ASSERT_FALSE(view->showsIntro()) << model.statusMessage().value_or("");
    ASSERT_EQ(view->screenState().selectedArea, CleanupArea::routine);

    // Change the preselection: drop one recommended row, add one that was not preselected.
    const std::set<std::string> preselected = model.selectedCleanupIDs();
    ASSERT_GE(model.selectedCleanupItems().size(), 2U) << "the demo has disposable caches and logs";
    const std::string dropped = model.selectedCleanupItems().front().path;
    std::optional<std::string> added;
    for (const auto& item : model.cleanupPresentation().area(CleanupArea::routine).items) {
        const bool trashLike = item.category == CleanupCategory::trash || item.requiresAdministratorRemoval;
        if (item.isRemovable && !trashLike && !preselected.contains(item.path) &&
            item.measurementState == DiskMeasurementState::complete) {
            added = item.path;
            break;
        }
    }
    ASSERT_TRUE(added.has_value()) << "the demo has removable rows that are not preselected";
    CleanupListView* list = view->flatList();
    while (list->listModel()->entries().back().kind == CleanupListKind::showMore) view->showMoreRows();
    clickRow(list, dropped);
    clickRow(list, *added);
    std::set<std::string> expected = preselected;
    expected.erase(dropped);
    expected.insert(*added);
    ASSERT_EQ(model.selectedCleanupIDs(), expected);
    const std::vector<CleanupItem> selected = model.selectedCleanupItems();

    auto* primary = view->findChild<PrimaryButton*>(QStringLiteral("primaryAction"));
    ASSERT_TRUE(primary->isEnabled());
    QTest::mouseClick(primary, Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    const std::string confirm = confirmations.last().buttons.front().title;
    ASSERT_TRUE(confirmations.answer(confirm));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    corvane::testing::spinLoop();

    // The items are in the demo Mac's Trash, the one left out is still in place.
    const TrashFolder trash = TrashFolder::forHome(MacRoot::current().home());
    EXPECT_TRUE(trash.itemsFolder().starts_with(root)) << trash.itemsFolder();
    for (const auto& item : selected) {
        if (item.category == CleanupCategory::trash) continue;  // deleted for good
        EXPECT_FALSE(fs::exists(fs::symlink_status(item.path))) << "still in place: " << item.path;
        EXPECT_TRUE(corvane::testing::trashHolds(trash, item.path)) << "not in the Trash: " << item.path;
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(dropped))) << "deselected, so untouched";

    // The summary in the banner, and the record that the next launch reads.
    ASSERT_TRUE(model.statusMessage().has_value());
    EXPECT_EQ(model.statusMessage()->find("Pulizia interrotta"), std::string::npos) << *model.statusMessage();
    EXPECT_NE(model.statusMessage()->find(" nel Cestino"), std::string::npos) << *model.statusMessage();
    ASSERT_TRUE(waitUntil([&] { return window.banner() != nullptr && window.isBannerShown(); }));
    EXPECT_EQ(window.banner()->message().toStdString(), *model.statusMessage());
    EXPECT_EQ(window.banner()->outcome(), StatusOutcome::done);
    const nlohmann::json file = nlohmann::json::parse(corvane::testing::readFile(defaultsPath));
    const nlohmann::json log = nlohmann::json::parse(file.at(AppModel::activityDefaultsKey).get<std::string>());
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["title"], "Pulizia");
    EXPECT_EQ(log[0]["detail"], *model.statusMessage());
    EXPECT_GT(log[0]["reclaimedBytes"].get<std::int64_t>(), 0);

    // The screen shows what is left, with nothing selected.
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("selectionCount"))->text().toStdString(),
              "Nessun elemento selezionato");
    for (const auto& entry : view->flatList()->listModel()->entries()) {
        if (entry.item == nullptr) continue;
        for (const auto& item : selected) EXPECT_NE(entry.item->path, item.path);
    }
}

}  // namespace cleanupDemoMacTests
}  // namespace
}  // namespace corvane::ui
