// End to end on a generated demo Mac, through the main window: open the applications section
// (the intro, then the hero once the applications are read), visit each mode, open Lumen Editor's
// storage detail, uninstall it with its preselected leftovers through a recording confirmation
// presenter, and find the bundle and those leftovers in the demo Mac's Trash, the application gone
// from the list and "Disinstallazione" in the activity log. The real model, scanner and moves run;
// the update feeds come from the demo's feed server on the loopback host. Screenshots of each
// mode, the storage detail and the review go to <build>/screenshots/ for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>

#include <nlohmann/json.hpp>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Applications/ApplicationRemovalView.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Applications/ApplicationsWidgets.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Support/DemoFeedServer.h"
#include "Support/DemoMacWindow.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrashContents.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

void saveScreenshot(QWidget& widget, const QString& name) {
    // The scan overlay fades out over 0.3 s after a scan; the screenshot shows the screen without it.
    if (qobject_cast<RootView*>(&widget) != nullptr) QTest::qWait(450);
    spinLoop();
    // A refresh that ran in that loop (the reading may end meanwhile) set texts whose layouts
    // are still pending: the picture shows the screen as the fit check measures it, laid out.
    corvane::testing::runQueuedLayouts();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(corvane::testing::screenshotPath(name))) << name.toStdString();
    corvane::testing::expectNoCutText(widget, name);
}

// The names of the Trash's items.
QModelIndex installationIndex(ApplicationInventoryView* list, const std::string& name) {
    ApplicationInventoryModel* model = list->inventoryModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const ApplicationItem* item = model->installation(index);
        if (item != nullptr && item->name == name) return index;
    }
    return {};
}

TEST(ApplicationsScreenDemoMac, ReadEveryModeThenUninstallLumenEditorIntoTheTrash) {
    std::optional<corvane::testing::DemoFeedServer> feeds;  // outlives the window
    std::vector<std::string> opened;
    corvane::testing::DemoMacWindow demo(
        "corvane-applications-demo",
        [&](const std::string& root, DiskScanner::Dependencies& scanner, AppModel::Dependencies& model) {
            feeds.emplace(root);
            scanner.applicationUpdateFetch = feeds->fetch();
            scanner.storeLookupBaseURL = [base = feeds->base()]() -> std::optional<std::string> { return base; };
            model.openURL = [&opened](const std::string& url) { opened.push_back(url); };
        });
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    const std::string& root = demo.root();
    const std::string defaultsPath = demo.defaultsPath();
    AppModel& model = demo.model();
    RootView& window = demo.window();
    corvane::testing::ConfirmationAnswers confirmations;

    // Intro while the applications are read, hero afterwards.
    QTest::mouseClick(window.sidebar()->row(AppSection::applications), Qt::LeftButton);
    auto* view = qobject_cast<ApplicationsView*>(window.sectionSwitch()->currentScreen());
    ASSERT_NE(view, nullptr) << "the applications section shows the applications screen";
    ASSERT_TRUE(model.isWorking()) << "showing the screen reads the applications";
    view->refreshNow();
    ASSERT_TRUE(view->showsIntro());
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("introTitle"))->text(), QStringLiteral("Sto leggendo le applicazioni"));
    EXPECT_FALSE(view->introButton()->isVisibleTo(view)) << "no button while reading";
    saveScreenshot(window, QStringLiteral("applications-intro-reading.png"));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    spinLoop();
    ASSERT_FALSE(view->showsIntro()) << model.statusMessage().value_or("");
    ASSERT_GE(model.applicationReviewSnapshot().families.size(), 3U);
    ApplicationInventoryView* list = view->inventoryPanel()->list();
    EXPECT_EQ(list->inventoryModel()->familyCount(), model.applicationReviewSnapshot().families.size());
    const QModelIndex lumen = installationIndex(list, "Lumen Editor");
    ASSERT_TRUE(lumen.isValid()) << "Lumen Editor is listed on its own";
    saveScreenshot(window, QStringLiteral("applications-inventory.png"));

    // The storage detail of Lumen Editor.
    list->scrollTo(lumen);
    spinLoop();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(lumen, ApplicationRowHit::sizeButton));
    ASSERT_TRUE(waitUntil([&] { return view->inventoryPanel()->storagePopup() != nullptr; }));
    ApplicationStorageDetailPopup* popup = view->inventoryPanel()->storagePopup();
    EXPECT_EQ(popup->detail().name, "Lumen Editor");
    EXPECT_FALSE(popup->detail().components.empty()) << "Lumen Editor keeps data in the Library";
    saveScreenshot(*popup, QStringLiteral("applications-storage-detail.png"));
    popup->close();
    spinLoop();

    // Installers: the demo's disk images, then every kind.
    QTest::mouseClick(view->modeCard(ApplicationsMode::installers), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    spinLoop();
    EXPECT_FALSE(model.applicationInstallers().empty()) << model.statusMessage().value_or("");
    EXPECT_EQ(view->installersPanel()->shownContent(), InstallersContent::list);
    saveScreenshot(window, QStringLiteral("applications-installers.png"));

    // Updates from the loopback feeds: Lumen Editor has a newer version.
    QTest::mouseClick(view->modeCard(ApplicationsMode::updates), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    spinLoop();
    ASSERT_TRUE(model.didCheckApplicationUpdates());
    ASSERT_FALSE(model.applicationUpdates().empty()) << model.statusMessage().value_or("");
    EXPECT_EQ(view->updatesPanel()->shownContent(), UpdatesContent::list);
    QTest::mouseClick(view->updatesPanel()->list()->viewport(), Qt::LeftButton, {},
                      view->updatesPanel()->list()->openPointFor(0));
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
    saveScreenshot(window, QStringLiteral("applications-updates.png"));

    // Uninstall Lumen Editor: the review searches, then preselects its caches and logs.
    QTest::mouseClick(view->modeCard(ApplicationsMode::applications), Qt::LeftButton);
    spinLoop();
    const QModelIndex row = installationIndex(list, "Lumen Editor");
    ASSERT_TRUE(row.isValid());
    const ApplicationItem lumenItem = *list->inventoryModel()->installation(row);
    list->scrollTo(row);
    spinLoop();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->pointFor(row, ApplicationRowHit::removeButton));
    ASSERT_TRUE(model.applicationRemovalReview().has_value());
    EXPECT_EQ(model.applicationRemovalReview()->app.path, lumenItem.path);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    spinLoop();
    ASSERT_TRUE(view->showsReview());
    ApplicationRemovalView* review = view->removalView();
    ASSERT_EQ(review->shownSituation(), RemovalReviewSituation::groups);
    const ApplicationRemovalReview chosen = *model.applicationRemovalReview();
    ASSERT_FALSE(chosen.selectedResidualIDs.empty()) << "cache and logs are preselected";
    for (const auto& residual : chosen.scan->items) {
        const bool routine = residual.kind == AppResidualKind::cache || residual.kind == AppResidualKind::logs;
        EXPECT_EQ(chosen.selectedResidualIDs.contains(residual.path), routine) << residual.path;
    }
    saveScreenshot(window, QStringLiteral("applications-review.png"));

    QTest::mouseClick(review->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    EXPECT_EQ(confirmations.last().title, "Spostare gli elementi selezionati nel Cestino?");
    ASSERT_TRUE(confirmations.answer("Sposta nel Cestino"));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    spinLoop();

    // Everything chosen is in the demo Mac's Trash; what was not chosen stays.
    EXPECT_FALSE(model.applicationRemovalReview().has_value()) << model.statusMessage().value_or("");
    EXPECT_FALSE(view->showsReview());
    const TrashFolder trash = TrashFolder::forHome(MacRoot::current().home());
    EXPECT_TRUE(trash.itemsFolder().starts_with(root)) << trash.itemsFolder();
    const std::set<std::string> inTrash = corvane::testing::trashItemNames(trash);
    EXPECT_TRUE(inTrash.contains("Lumen Editor.app"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(lumenItem.path)));
    for (const auto& residual : chosen.scan->items) {
        const bool moved = chosen.selectedResidualIDs.contains(residual.path);
        EXPECT_EQ(fs::exists(fs::symlink_status(residual.path)), !moved) << residual.path;
        if (moved) {
            EXPECT_TRUE(inTrash.contains(PathUtilities::lastPathComponent(residual.path))) << residual.path;
        }
    }
    EXPECT_FALSE(installationIndex(list, "Lumen Editor").isValid()) << "gone from the list";
    const std::size_t movedCount = chosen.selectedResidualIDs.size() + 1;
    EXPECT_EQ(model.statusMessage(), "Elementi spostati nel Cestino: " + std::to_string(movedCount) + ".");
    const nlohmann::json file = nlohmann::json::parse(corvane::testing::readFile(defaultsPath));
    const nlohmann::json log = nlohmann::json::parse(file.at(AppModel::activityDefaultsKey).get<std::string>());
    ASSERT_GE(log.size(), 2U);
    EXPECT_EQ(log[0]["title"], "Disinstallazione");
    EXPECT_GT(log[0]["reclaimedBytes"].get<std::int64_t>(), 0);
}

}  // namespace
}  // namespace corvane::ui
