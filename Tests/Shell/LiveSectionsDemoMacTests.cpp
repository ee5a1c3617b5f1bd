// The four live sections through the main window on a generated demo Mac, as a new user meets
// them at the smallest window: every scan's notice counts what its page shows; a removal in one
// section (a duplicate copy, an installer from the space map, an application's leftovers, a
// launch agent the integrity check flagged) leaves no row, group, finding or count of a moved
// path in any other section, and "Stato del Mac" then shows the Trash as it is and, after the
// overview analysis, advice that knows the integrity check ran; every board, panel and empty
// state fits the smallest window in Italian and English under every font family (no cut text, no
// control over another or cut by its frame); pictures of the duplicates board, the installers'
// empty state and the space map after a removal go to <build>/screenshots/ for review; a scan
// stopped at once in any section leaves every start button in reach and working; and every
// confirmation of the eleven sections answers Return, Space, Escape and Tab by one rule, opening
// on "Annulla" when its action cannot be undone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/RemovedPathSet.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/UI/Activity/ActivityView.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupView.h"
#include "Corvane/UI/DeviceStatus/DeviceExternalVolumesView.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Overview/OverviewView.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Permissions/PermissionsCard.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Toolbox/ToolboxView.h"
#include "Corvane/UI/Toolbox/TrashToolView.h"
#include "Corvane/UI/Applications/ApplicationRemovalView.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Cleanup/CleanupList.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Clutter/ClutterLists.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Corvane/UI/Clutter/DuplicateReviewBoard.h"
#include "Corvane/UI/Clutter/ReviewBoardLogic.h"
#include "Corvane/UI/Clutter/SimilarImageReviewBoard.h"
#include "Corvane/UI/DeviceStatus/Blocks/DetailBlocks.h"
#include "Corvane/UI/DeviceStatus/Blocks/ProcessUsageList.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Overview/OverviewView.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Performance/StartupLists.h"
#include "Corvane/UI/Protection/ProtectionList.h"
#include "Corvane/UI/Protection/ProtectionPages.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Shell/AlertPanel.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Corvane/UI/SpaceMap/SpaceMapList.h"
#include "Corvane/UI/SpaceMap/SpaceMapSheets.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "PerformanceScreen/StartupListRows.h"
#include "Support/DemoFeedServer.h"
#include "Support/DemoMacWindow.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/Screenshots.h"
#include "Support/WindowFit.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace liveSectionsTests {

namespace fs = std::filesystem;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

constexpr QSize kSmallest(1080, 720);

// The first whole number in a text ("Mappa completata: 1.234 elementi." gives 1234).
std::int64_t firstNumber(const std::string& text) {
    static const std::regex number(R"((\d[\d.,]*))");
    std::smatch match;
    if (!std::regex_search(text, match, number)) return -1;
    std::string digits;
    for (const char c : match[1].str()) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return std::stoll(digits);
}

// What `du -sk` gives for a folder, in bytes: every object below it once (hard links once), links
// not followed, the folder itself included.
std::int64_t diskUsage(const std::string& folder) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::int64_t blocks = 0;
    const auto count = [&](const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && seen.emplace(st.st_dev, st.st_ino).second) blocks += st.st_blocks;
    };
    count(folder);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        count(it->path().string());
    }
    return (blocks * 512 + 1023) / 1024 * 1024;
}

void waitIdle(AppModel& model) {
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120)) << "the model stayed busy";
    spinLoop();
}

using corvane::testing::crowdedControls;

// Whether every fitted screen is also pictured: CORVANE_SCREEN_GALLERY=1, as for the gallery
// (encoding some three hundred pictures took a fifth of the test; the few named in this file's
// opening comment are always kept).
bool picturesEveryScreen() {
    const char* wanted = std::getenv("CORVANE_SCREEN_GALLERY");
    return wanted != nullptr && std::string(wanted) == "1";
}

enum class Picture { kept, onRequest };

// No cut text and no crowded control in the window; the picture is kept under `name` when asked.
// Measured once the section's cross-fade and the scan overlay are over.
void expectFits(RootView& window, const QString& name, Picture picture = Picture::onRequest) {
    waitUntil([&] { return !window.sectionSwitch()->isTransitioning() && window.findChildren<ScanOverlay*>().isEmpty(); },
              10);
    spinLoop();
    if (picture == Picture::kept || picturesEveryScreen()) {
        window.grab().save(corvane::testing::screenshotPath(name + QStringLiteral(".png")));
    }
    corvane::testing::expectNoCutText(window, name);
    const QStringList crowded = crowdedControls(window);
    EXPECT_TRUE(crowded.isEmpty()) << name.toStdString() << ": " << crowded.join(QStringLiteral("; ")).toStdString();
}

template <class Screen>
Screen* show(RootView& window, AppSection section) {
    QTest::mouseClick(window.sidebar()->row(section), Qt::LeftButton);
    spinLoop();
    return qobject_cast<Screen*>(window.sectionSwitch()->currentScreen());
}

// Shows each confirmation as the real alert panel, lets the test press keys on it, records which
// button they chose, and then answers the screen with "Annulla" whatever the keys chose, so that
// probing the keys moves nothing.
class KeyProbePresenter final : public ConfirmationPresenter {
public:
    KeyProbePresenter() { ConfirmationPresenter::setCurrent(this); }
    ~KeyProbePresenter() override { ConfirmationPresenter::setCurrent(nullptr); }

    void present(QWidget* parent, const AlertRequest& request, Completion completion) override {
        auto* panel = new AlertPanel(request, parent);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        request_ = request;
        chosen_.reset();
        QObject::connect(panel, &AlertPanel::answered, panel, [this, request, completion](int index) {
            chosen_ = index;
            int cancel = ConfirmationPresenter::dismissedIndex;
            for (std::size_t i = 0; i < request.buttons.size(); ++i) {
                if (request.buttons[i].role == AlertButton::Role::cancel) cancel = static_cast<int>(i);
            }
            if (completion) completion(cancel);
        });
        panel->present();
        panel_ = panel;
    }

    // Presses `keys` on the panel shown last; the title of the button they chose ("" for none).
    std::string press(const std::vector<Qt::Key>& keys) {
        if (!panel_) return "(no confirmation shown)";
        for (const Qt::Key key : keys) {
            if (!panel_) break;
            QWidget* target = panel_->focusWidget() != nullptr ? panel_->focusWidget() : panel_.data();
            QTest::keyClick(target, key);
        }
        spinLoop();
        if (panel_) panel_->close();
        spinLoop();
        if (!chosen_ || *chosen_ < 0) return "";
        return request_.buttons.at(static_cast<std::size_t>(*chosen_)).title;
    }
    const AlertRequest& request() const { return request_; }
    // Forgets the panel shown last, so that a request that shows none is told apart.
    void forget() {
        panel_.clear();
        request_ = {};
    }

private:
    QPointer<AlertPanel> panel_;
    AlertRequest request_;
    std::optional<int> chosen_;
};

// The demo Mac with its update feeds, its every live section scanned through the window.
class LiveSectionsDemoMac : public ::testing::Test {
protected:
    void SetUp() override {
        CorvaneApplication::applyAppearance();
        demo.emplace("corvane-live-sections",
                     [this](const std::string& root, DiskScanner::Dependencies& scanner, AppModel::Dependencies&) {
                         feeds.emplace(root);
                         scanner.applicationUpdateFetch = feeds->fetch();
                         scanner.storeLookupBaseURL = [base = feeds->base()]() -> std::optional<std::string> { return base; };
                     });
        if (!demo->made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo->error();
        demo->window().resize(kSmallest);
    }

    AppModel& model() { return demo->model(); }
    RootView& window() { return demo->window(); }

    // Every scan of the four sections, each started through its screen; the notice counts what
    // the page shows.
    void scanEverything() {
        AppModel& model = this->model();
        auto* cleanup = show<CleanupView>(window(), AppSection::cleanup);
        ASSERT_NE(cleanup, nullptr);
        cleanup->scan();
        waitIdle(model);
        ASSERT_TRUE(model.cleanupReport().has_value());

        auto* files = show<ClutterView>(window(), AppSection::clutter);
        ASSERT_NE(files, nullptr);
        files->setMode(ClutterMode::largeFiles);
        files->scanHome();
        waitIdle(model);
        files->refreshNow();
        EXPECT_EQ(firstNumber(model.statusMessage().value_or("")), files->largeFileList()->listModel()->rowCount())
            << "the notice counts the large files the page lists: " << model.statusMessage().value_or("");

        auto* applications = show<ApplicationsView>(window(), AppSection::applications);
        ASSERT_NE(applications, nullptr);
        waitIdle(model);
        applications->refreshNow();
        const auto* count = applications->findChild<QLabel*>(QStringLiteral("countText"));
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(firstNumber(model.statusMessage().value_or("")), firstNumber(count->text().toStdString()))
            << model.statusMessage().value_or("") << " / " << count->text().toStdString();
        applications->select(ApplicationsMode::installers);
        waitIdle(model);
        ASSERT_FALSE(model.applicationInstallers().empty());
        applications->select(ApplicationsMode::updates);
        waitIdle(model);
        applications->refreshNow();
        if (!model.applicationUpdates().empty()) {
            EXPECT_EQ(firstNumber(model.statusMessage().value_or("")), applications->updatesPanel()->list()->listModel()->rowCount())
                << model.statusMessage().value_or("");
        }
        applications->select(ApplicationsMode::applications);

        auto* space = show<SpaceMapView>(window(), AppSection::spaceMap);
        ASSERT_NE(space, nullptr);
        space->scanHomeFolder();
        waitIdle(model);
        ASSERT_NE(model.spaceMap(), nullptr);
        EXPECT_EQ(firstNumber(model.statusMessage().value_or("")), model.spaceMap()->count(0))
            << model.statusMessage().value_or("");
    }

    // No section shows a path of `removed`: the model's results and the rows each screen lists.
    void expectGoneEverywhere(const RemovedPathSet& removed, const std::string& what) {
        SCOPED_TRACE(what);
        AppModel& model = this->model();
        for (const auto& item : model.cleanupItems()) EXPECT_FALSE(removed.covers(item.path)) << "cleanup: " << item.path;
        for (const auto& file : model.largeFiles()) EXPECT_FALSE(removed.covers(file.path)) << "large file: " << file.path;
        for (const auto& group : model.duplicateGroups()) {
            EXPECT_GE(group.files.size(), 2U) << "a group of one copy";
            for (const auto& file : group.files) EXPECT_FALSE(removed.covers(file.path)) << "duplicate: " << file.path;
        }
        for (const auto& group : model.similarImageGroups()) {
            EXPECT_GE(group.images.size(), 2U) << "a series of one picture";
            for (const auto& image : group.images) EXPECT_FALSE(removed.covers(image.path)) << "similar: " << image.path;
        }
        for (const auto& item : model.clutterDownloads()) EXPECT_FALSE(removed.covers(item.path)) << "download: " << item.path;
        for (const auto& item : model.applicationInstallers()) EXPECT_FALSE(removed.covers(item.path)) << "installer: " << item.path;
        for (const auto& application : model.applications()) {
            EXPECT_FALSE(removed.covers(application.path)) << "application: " << application.path;
        }
        if (const SpaceMap* map = model.spaceMap()) {
            for (const std::string& path : removed.paths()) EXPECT_EQ(map->find(path), SpaceMap::kNoNode) << "map: " << path;
        }

        // And what the screens list, section by section.
        auto* cleanup = show<CleanupView>(window(), AppSection::cleanup);
        for (const CleanupArea area : kAllCleanupAreas) {
            cleanup->selectArea(area);
            cleanup->refreshNow();
            for (const CleanupListEntry& entry : cleanup->flatList()->listModel()->entries()) {
                if (entry.item != nullptr) {
                    EXPECT_FALSE(removed.covers(entry.item->path)) << "cleanup row: " << entry.item->path;
                }
            }
        }
        cleanup->selectArea(CleanupArea::routine);
        auto* files = show<ClutterView>(window(), AppSection::clutter);
        files->setMode(ClutterMode::largeFiles);
        files->refreshNow();
        const LargeFileListModel* large = files->largeFileList()->listModel();
        for (int row = 0; row < large->rowCount(); ++row) {
            EXPECT_FALSE(removed.covers(large->file(row).path)) << "large-file row: " << large->file(row).path;
        }
        files->setMode(ClutterMode::duplicates);
        files->refreshNow();
        for (const auto& group : files->duplicateBoard()->groups()) {
            for (const auto& file : group.files) EXPECT_FALSE(removed.covers(file.path)) << "board copy: " << file.path;
        }
        files->setMode(ClutterMode::similar);
        files->refreshNow();
        for (const auto& group : files->similarBoard()->groups()) {
            EXPECT_GE(group.images.size(), 2U);
            for (const auto& image : group.images) EXPECT_FALSE(removed.covers(image.path)) << "board picture: " << image.path;
        }
        auto* applications = show<ApplicationsView>(window(), AppSection::applications);
        applications->select(ApplicationsMode::installers);
        waitIdle(model);  // the mode asks for its scan again: a fresh reading agrees too
        applications->refreshNow();
        for (const CleanupItem& row : applications->installersPanel()->list()->listModel()->rows()) {
            EXPECT_FALSE(removed.covers(row.path)) << "installer row: " << row.path;
        }
        applications->select(ApplicationsMode::applications);
        show<SpaceMapView>(window(), AppSection::spaceMap)->refreshNow();
    }

    std::optional<corvane::testing::DemoFeedServer> feeds;  // outlives the window
    std::optional<corvane::testing::DemoMacWindow> demo;
};

TEST_F(LiveSectionsDemoMac, ARemovalInOneSectionLeavesNoTraceInTheOthers) {
    AppModel& model = this->model();
    corvane::testing::ConfirmationAnswers confirmations;
    scanEverything();
    if (HasFatalFailure()) return;
    const TrashFolder trash = TrashFolder::forHome(demo->home());

    // 1. A duplicate copy, from the duplicates board: the similar series that held it loses it too.
    auto* files = show<ClutterView>(window(), AppSection::clutter);
    files->setMode(ClutterMode::duplicates);
    ASSERT_FALSE(model.duplicateGroups().empty());
    std::string copy;
    for (const DuplicateGroup& group : model.duplicateGroups()) {
        const std::optional<std::string> keeper = DuplicateBoardLogic::keeperID(group);
        for (const auto& file : group.files) {
            if (copy.empty() && keeper && file.path != *keeper) copy = file.path;
        }
    }
    ASSERT_FALSE(copy.empty());
    model.setSelectedDuplicateFileIDs({copy});
    files->requestDuplicateRemoval();
    ASSERT_TRUE(confirmations.answer("Sposta nel Cestino"));
    waitIdle(model);
    ASSERT_FALSE(fs::exists(fs::symlink_status(copy))) << model.statusMessage().value_or("");
    expectGoneEverywhere(RemovedPathSet({copy}), "a duplicate copy trashed from its board");

    // 2. An installer, from the space map: the applications' installers and the files' lists drop it.
    const SpaceMap& map = *model.spaceMap();
    std::string installer;
    SpaceMap::NodeID node = SpaceMap::kNoNode;
    for (const CleanupItem& row : model.applicationInstallers()) {
        const SpaceMap::NodeID found = map.find(row.path);
        if (node == SpaceMap::kNoNode && found > 0 && map.entry(found).isRemovable) {
            installer = row.path;
            node = found;
        }
    }
    ASSERT_NE(node, SpaceMap::kNoNode) << "an installer of the home folder is on the map";
    const std::int64_t homeSize = map.size(0);
    auto* space = show<SpaceMapView>(window(), AppSection::spaceMap);
    model.toggleSpaceSelection(node);
    space->refreshNow();
    QTest::mouseClick(space->reviewButton(), Qt::LeftButton);
    ASSERT_NE(space->reviewSheet(), nullptr);
    QTest::mouseClick(space->reviewSheet()->confirmButton(), Qt::LeftButton);
    waitIdle(model);
    ASSERT_FALSE(fs::exists(fs::symlink_status(installer))) << model.statusMessage().value_or("");
    EXPECT_EQ(map.size(0), homeSize) << "moved into the Trash inside the home: nothing freed yet";
    expectGoneEverywhere(RemovedPathSet({installer}), "an installer trashed from the space map");

    // 3. Lumen Editor's leftovers, from its uninstall review: the cleanup offers none of them.
    auto* applications = show<ApplicationsView>(window(), AppSection::applications);
    const auto lumen = std::find_if(model.applications().begin(), model.applications().end(),
                                    [](const ApplicationItem& item) { return item.name == "Lumen Editor"; });
    ASSERT_NE(lumen, model.applications().end());
    model.reviewApplicationRemoval(*lumen);
    waitIdle(model);
    applications->refreshNow();
    ASSERT_TRUE(model.applicationRemovalReview().has_value());
    const ApplicationRemovalReview review = *model.applicationRemovalReview();
    ASSERT_FALSE(review.selectedResidualIDs.empty());
    QTest::mouseClick(applications->removalView()->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.answer("Sposta nel Cestino"));
    waitIdle(model);
    RemovedPathSet uninstalled;
    uninstalled.insert(review.app.path);
    for (const std::string& path : review.selectedResidualIDs) uninstalled.insert(path);
    for (const std::string& path : uninstalled.paths()) ASSERT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    expectGoneEverywhere(uninstalled, "an application and its leftovers uninstalled");

    // 4. A launch agent the integrity check flagged, removed from "Avvio e sistema": "Integrità"
    //    no longer lists its finding, and the overview counts one finding less.
    auto* protection = show<ProtectionView>(window(), AppSection::protection);
    ASSERT_NE(protection, nullptr);
    QTest::mouseClick(protection->introButton(), Qt::LeftButton);
    waitIdle(model);
    ASSERT_TRUE(model.protectionReport().has_value());
    const std::string agent = demo->home() + "/Library/LaunchAgents/com.cloud-helper.launcher.plist";
    const auto findingAt = [&model](const std::string& path) {
        const auto& findings = model.protectionReport()->findings;
        return std::any_of(findings.begin(), findings.end(), [&path](const SecurityFinding& finding) { return finding.path == path; });
    };
    ASSERT_TRUE(findingAt(agent)) << "the demo's decoding agent is a finding";
    const std::size_t findings = model.protectionReport()->findings.size();
    const auto overviewCount = [this] {
        auto* overview = show<OverviewView>(window(), AppSection::overview);
        overview->refreshNow();
        return overview->signalRows()[2]->valueText().toStdString();
    };
    EXPECT_EQ(overviewCount(), std::to_string(findings));

    auto* startup = show<PerformanceView>(window(), AppSection::performance);
    ASSERT_NE(startup, nullptr);
    startup->selectCategory(StartupCatalog::background);
    StartupListView* launchList = startup->backgroundPanel()->list();
    ASSERT_TRUE(waitUntil([&] { return corvane::testing::rowLabelled(launchList, "com.cloud-helper.launcher") >= 0; }, 30));
    corvane::testing::clickRow(launchList, corvane::testing::rowLabelled(launchList, "com.cloud-helper.launcher"),
                               StartupRowHit::selection);
    QTest::mouseClick(startup->removalButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmations.answer("Sposta nel Cestino"));
    waitIdle(model);
    ASSERT_FALSE(fs::exists(fs::symlink_status(agent))) << model.statusMessage().value_or("");

    protection = show<ProtectionView>(window(), AppSection::protection);
    protection->openDetail(ProtectionDetail::applications);
    protection->refreshNow();
    EXPECT_FALSE(findingAt(agent));
    EXPECT_EQ(model.protectionReport()->findings.size(), findings - 1);
    for (const ProtectionListEntry& entry : protection->integrityPage()->list()->entries()) {
        const auto* path = std::get_if<std::string>(&entry.key);
        EXPECT_FALSE(path != nullptr && *path == agent) << "finding row: " << entry.title.toStdString();
        EXPECT_FALSE(entry.title.contains(QStringLiteral("com.cloud-helper"))) << entry.title.toStdString();
    }
    protection->back();
    EXPECT_EQ(overviewCount(), std::to_string(findings - 1));
    expectGoneEverywhere(RemovedPathSet({agent}), "a launch agent removed from the startup section");

    // The cleanup's removal now hands only rows that are still there, and names nothing changed.
    auto* cleanup = show<CleanupView>(window(), AppSection::cleanup);
    cleanup->refreshNow();
    ASSERT_FALSE(model.selectedCleanupIDs().empty());
    model.trashSelectedCleanup();
    ASSERT_TRUE(model.isWorking());
    waitIdle(model);
    ASSERT_TRUE(model.statusMessage().has_value());
    EXPECT_FALSE(model.statusMessage()->starts_with("Pulizia interrotta")) << *model.statusMessage();

    // "Stato del Mac" after all this: the storage sheet shows the Trash as it is now, with what
    // the removals moved into it, and says when it measured it.
    auto* device = show<DeviceStatusView>(window(), AppSection::deviceStatus);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }, 60));
    device->refreshNow();
    device->openDetail(DeviceMetricKind::storage);
    ASSERT_NE(device->detailSheet(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return model.trashSize().has_value() && !model.isMeasuringTrash(); }, 60));
    device->detailSheet()->refreshNow();
    const std::int64_t trashNow = diskUsage(trash.itemsFolder());
    const DetailStatCard* trashCard = nullptr;
    for (const DetailStatCard* card : device->detailSheet()->findChildren<DetailStatCard*>()) {
        if (card->content().title == "Cestino") trashCard = card;
    }
    ASSERT_NE(trashCard, nullptr);
    EXPECT_EQ(trashCard->content().value, ByteText::format(trashNow)) << "the Trash holds what the removals moved";
    EXPECT_TRUE(trashCard->content().detail.starts_with("Misurato alle ")) << trashCard->content().detail;
    device->detailSheet()->reject();
    spinLoop();

    // The overview analysis runs the integrity check: the advice no longer asks for a first one,
    // and the protection line counts what it checked.
    show<QWidget>(window(), AppSection::overview);
    model.runOverview();
    waitIdle(model);
    device = show<DeviceStatusView>(window(), AppSection::deviceStatus);
    ASSERT_NE(device, nullptr);
    device->refreshNow();
    ASSERT_TRUE(device->presentation().has_value());
    ASSERT_TRUE(model.protectionReport().has_value());
    EXPECT_NE(device->presentation()->advice.title, "Fai il primo controllo di integrità");
    EXPECT_NE(device->presentation()->advice.action, "Avvia il controllo");
    EXPECT_NE(device->presentation()->protection.detail.find(
                  std::to_string(model.protectionReport()->inspectedApplications) + " app controllate."),
              std::string::npos)
        << device->presentation()->protection.detail;
}

// Once the overlay has gone, the point a user clicks at the middle of `button` lands on it: no
// banner, overlay or panel lies over it, and it and its screen take clicks.
bool withinReach(RootView& window, const QWidget* button) {
    if (!button->isVisibleTo(&window) || !button->isEnabled()) return false;
    const QWidget* hit = window.childAt(button->mapTo(&window, button->rect().center()));
    return hit == button || (hit != nullptr && button->isAncestorOf(hit));
}

std::string whatIsHit(RootView& window, const QWidget* button) {
    const QWidget* hit = window.childAt(button->mapTo(&window, button->rect().center()));
    std::string text = button->isVisibleTo(&window) ? "" : "hidden; ";
    if (!button->isEnabled()) text += "disabled; ";
    for (; hit != nullptr && hit != &window; hit = hit->parentWidget()) {
        text += std::string(hit->metaObject()->className()) + " " + hit->objectName().toStdString() + " < ";
    }
    return text;
}

// A scan stopped at once in any of the four sections leaves the model idle with the stop told,
// and every section's start button in reach: pressed where a user presses it, it starts its work
// again, and that work ends with the section's results.
TEST_F(LiveSectionsDemoMac, AScanStoppedAtOnceLeavesEveryStartButtonWorking) {
    AppModel& model = this->model();
    RootView& window = this->window();
    struct Start {
        AppSection section;
        const char* button;                    // the screen's start button, by object name
        bool startsOnOpening;                  // the section starts its reading when it opens
        std::function<bool()> hasResults;
    };
    const Start starts[] = {
        {AppSection::cleanup, "scanButton", false, [&] { return model.cleanupReport().has_value(); }},
        {AppSection::clutter, "scanHomeButton", false, [&] { return model.didScanClutter(); }},
        {AppSection::applications, "readApplicationsButton", true, [&] { return !model.applications().empty(); }},
        {AppSection::spaceMap, "scanSystemButton", false, [&] { return model.spaceMap() != nullptr; }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.button);
        QTest::mouseClick(window.sidebar()->row(start.section), Qt::LeftButton);
        QWidget* screen = window.sectionSwitch()->currentScreen();
        ASSERT_NE(screen, nullptr);
        auto* button = screen->findChild<QAbstractButton*>(QString::fromLatin1(start.button));
        ASSERT_NE(button, nullptr);
        if (!start.startsOnOpening) {
            // The last section's overlay fades out first.
            ASSERT_TRUE(waitUntil([&] { return withinReach(window, button); }, 10)) << whatIsHit(window, button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(model.isWorking());
        ASSERT_NE(window.overlay(), nullptr);
        QTest::mouseClick(window.overlay()->stopButton(), Qt::LeftButton);
        waitIdle(model);
        EXPECT_TRUE(model.scanWasStopped()) << model.statusMessage().value_or("");
        EXPECT_FALSE(start.hasResults());

        ASSERT_TRUE(waitUntil([&] { return withinReach(window, button); }, 10))
            << "the start button stays out of reach after the stop: " << whatIsHit(window, button);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(model.isWorking()) << "the start button did nothing";
        waitIdle(model);
        EXPECT_FALSE(model.scanWasStopped());
        EXPECT_TRUE(start.hasResults()) << model.statusMessage().value_or("");
    }
}

// Every confirmation of the eleven sections, shown by its screen, answers the keys by one rule:
// Return and Space press the button that shows the focus (the default one as it opens), Escape
// "Annulla", Tab then Return the other button. What can be undone (moved to the Trash, turned off
// and on again, downloaded again, plugged in again) opens on its action; what cannot (deleted for
// good, forgotten, revoked, taken off a list, a forced quit) opens on "Annulla". The space map's
// review sheet follows the same rule, and Return with the focus in its list presses nothing.
TEST_F(LiveSectionsDemoMac, EveryConfirmationOfTheElevenSectionsAnswersItsKeysByOneRule) {
    AppModel& model = this->model();
    scanEverything();
    if (HasFatalFailure()) return;
    // What the other sections confirm on: startup items and a cloud folder, read as a user reads
    // them (the toolbox reads its snapshots and the Trash when its turn comes: a tool's run
    // empties the results of the others).
    model.refreshStartupItems();
    waitIdle(model);
    model.refreshLoginItems(false);
    waitIdle(model);
    ASSERT_FALSE(model.loginItems().empty()) << "the demo's login list has items";
    const std::string loginItem = model.loginItems().front().id();
    auto* cloud = show<CloudCleanupView>(window(), AppSection::cloudCleanup);
    ASSERT_NE(cloud, nullptr);
    cloud->scanICloudDrive();
    waitIdle(model);
    ASSERT_FALSE(model.activities().empty());
    // The startup reading is no work of the model's: it is waited for by what it finds.
    const auto findUserAgent = [&] {
        return std::find_if(model.startupItems().begin(), model.startupItems().end(),
                            [](const StartupItem& item) { return item.domain == "Utente" && item.isEnabled; });
    };
    ASSERT_TRUE(waitUntil([&] { return findUserAgent() != model.startupItems().end(); }, 60))
        << "the demo has agents of the user's own";
    const auto userAgent = findUserAgent();
    StartupItem turnedOff = *userAgent;
    turnedOff.isEnabled = false;
    turnedOff.domain = "Disabilitato";

    KeyProbePresenter probe;
    enum class Reversibility { undone, cannotBeUndone };
    struct Confirmation {
        const char* name;
        std::function<void()> request;  // asks through the screen
        std::string action;             // the title of the button that acts
        Reversibility reversibility;
        std::function<void()> close = {};  // closes what the request opened, if anything
    };
    const auto cleanupRows = [&](CleanupCategory category) {
        std::set<std::string> ids;
        for (const CleanupItem& item : model.cleanupItems()) {
            if (item.isRemovable && item.category == category && ids.empty()) ids.insert(item.path);
        }
        return ids;
    };
    ASSERT_FALSE(cleanupRows(CleanupCategory::trash).empty()) << "the demo's Trash holds items";
    ASSERT_FALSE(cleanupRows(CleanupCategory::caches).empty());
    const LargeFileItem largeFile = model.reviewableLargeFiles().front();
    std::string copy;
    for (const DuplicateGroup& group : model.duplicateGroups()) {
        const auto keeper = DuplicateBoardLogic::keeperID(group);
        for (const auto& file : group.files) {
            if (copy.empty() && keeper && file.path != *keeper) copy = file.path;
        }
    }
    ASSERT_FALSE(copy.empty());
    ASSERT_FALSE(model.similarImageGroups().empty());
    const std::string picture = model.similarImageGroups().front().images.back().path;
    const ApplicationItem lumen = *std::find_if(model.applications().begin(), model.applications().end(),
                                                [](const ApplicationItem& item) { return item.name == "Lumen Editor"; });
    DeviceProcessUsage process;
    process.processIdentifier = 4242;
    process.name = "Lumen Editor";
    const auto deviceSheet = [&](DeviceMetricKind kind) {
        auto* status = show<DeviceStatusView>(window(), AppSection::deviceStatus);
        if (status->detailSheet() == nullptr) status->openDetail(kind);
        spinLoop();
        return status->detailSheet();
    };
    const auto closeDeviceSheet = [&] {
        auto* status = qobject_cast<DeviceStatusView*>(window().sectionSwitch()->currentScreen());
        if (status != nullptr && status->detailSheet() != nullptr) status->detailSheet()->reject();
        spinLoop();
    };
    const auto memoryList = [&]() -> ProcessUsageList* {
        DeviceMetricDetailView* sheet = deviceSheet(DeviceMetricKind::memory);
        waitUntil([&] { return sheet->findChild<ProcessUsageList*>() != nullptr; }, 60);
        return sheet->findChild<ProcessUsageList*>();
    };
    const auto volumeRow = [&]() -> DeviceExternalVolumeRow* {
        DeviceMetricDetailView* sheet = deviceSheet(DeviceMetricKind::storage);
        if (sheet == nullptr) return nullptr;
        // The rows come with the machine's first reading.
        waitUntil([&] { return sheet->findChild<DeviceExternalVolumeRow*>() != nullptr; }, 60);
        return sheet->findChild<DeviceExternalVolumeRow*>();
    };
    const auto protection = [&] { return show<ProtectionView>(window(), AppSection::protection); };
    const auto performance = [&] { return show<PerformanceView>(window(), AppSection::performance); };
    using Kind = ProtectionDialogs::Kind;
    using R = Reversibility;

    const std::vector<Confirmation> confirmations{
        // Stato del Mac
        {"status, a process forced to quit",
         [&] { memoryList()->askToQuit(process, true); }, "Forza uscita", R::cannotBeUndone, closeDeviceSheet},
        {"status, a process that is no application quit after a question",
         [&] { memoryList()->askToQuit(process, false); }, "Esci", R::cannotBeUndone, closeDeviceSheet},
        {"status, an external disk ejected with its other volumes",
         [&] {
             DeviceExternalVolumeRow* row = volumeRow();
             ASSERT_NE(row, nullptr) << "the demo has an external disk";
             DeviceVolumeAccess::EjectPlan plan;
             plan.volume = row->volume();
             plan.otherVolumeNames = {"Archivio"};
             row->askEject(plan);
         },
         "Espelli", R::undone, closeDeviceSheet},
        {"status, a process holding the disk forced to quit",
         [&] {
             DeviceExternalVolumeRow* row = volumeRow();
             ASSERT_NE(row, nullptr);
             row->processList()->askToQuit(process, true);
         },
         "Forza uscita", R::cannotBeUndone, closeDeviceSheet},
        // Panoramica
        {"overview, the root helper turned on",
         [&] {
             auto* overview = show<OverviewView>(window(), AppSection::overview);
             auto* card = overview->findChild<OverviewPermissions*>();
             ASSERT_NE(card, nullptr);
             ASSERT_TRUE(card->helperButton()->isEnabled());
             card->helperButton()->click();
         },
         "Attiva helper", R::undone},
        // Recupero spazio
        {"cleanup, caches to the Trash",
         [&] {
             auto* shown = show<CleanupView>(window(), AppSection::cleanup);
             model.setSelectedCleanupIDs(cleanupRows(CleanupCategory::caches));
             shown->requestRemoval();
         },
         "Sposta nel Cestino", R::undone},
        {"cleanup, the Trash's items deleted for good",
         [&] {
             auto* shown = show<CleanupView>(window(), AppSection::cleanup);
             model.setSelectedCleanupIDs(cleanupRows(CleanupCategory::trash));
             shown->requestRemoval();
         },
         "Rimuovi", R::cannotBeUndone},
        // Integrità
        {"integrity, findings to the Trash", [&] { protection()->requestConfirmation(Kind::findings); },
         "Sposta nel Cestino", R::undone},
        {"integrity, camera and microphone grants revoked", [&] { protection()->requestConfirmation(Kind::permissions); },
         "Revoca", R::cannotBeUndone},
        {"privacy hub, browser data removed", [&] { protection()->requestConfirmation(Kind::browserData); }, "Rimuovi",
         R::cannotBeUndone},
        {"privacy hub, recent items removed", [&] { protection()->requestConfirmation(Kind::recentItems); },
         "Rimuovi dagli Elementi recenti", R::cannotBeUndone},
        {"privacy hub, a Wi-Fi network forgotten", [&] { protection()->requestConfirmation(Kind::wifiNetworks); },
         "Dimentica", R::cannotBeUndone},
        // Avvio e sistema
        {"startup, an agent turned off", [&] { performance()->requestStartupChange(*userAgent); }, "Disattiva",
         R::undone},
        {"startup, an agent turned back on", [&] { performance()->requestStartupChange(turnedOff); }, "Riattiva",
         R::undone},
        {"startup, a maintenance task", [&] { performance()->requestMaintenance(MaintenanceTaskID::dnsCache); },
         "Svuota cache DNS", R::undone},
        {"startup, launch files to the Trash",
         [&] {
             PerformanceView* shown = performance();
             shown->selectCategory(StartupCatalog::background);
             shown->toggleSelection(StartupCatalog::background, userAgent->path);
             shown->requestRemoval();
             shown->toggleSelection(StartupCatalog::background, userAgent->path);
         },
         "Sposta nel Cestino", R::undone},
        {"startup, an item taken off the login list",
         [&] {
             PerformanceView* shown = performance();
             shown->selectCategory(StartupCatalog::login);
             shown->toggleSelection(StartupCatalog::login, loginItem);
             shown->requestRemoval();
             shown->toggleSelection(StartupCatalog::login, loginItem);
         },
         "Rimuovi dall’avvio", R::cannotBeUndone},
        // Applicazioni
        {"applications, installers",
         [&] {
             auto* shown = show<ApplicationsView>(window(), AppSection::applications);
             shown->select(ApplicationsMode::installers);
             waitIdle(model);
             std::set<std::string> ids;
             for (const CleanupItem& item : model.applicationInstallers()) {
                 if (item.isRemovable && ids.empty()) ids.insert(item.path);
             }
             model.setSelectedApplicationInstallerIDs(ids);
             shown->refreshNow();
             shown->requestInstallerRemoval();
         },
         "Sposta nel Cestino", R::undone},
        {"applications, an uninstall",
         [&] {
             auto* shown = show<ApplicationsView>(window(), AppSection::applications);
             shown->select(ApplicationsMode::applications);
             if (!model.applicationRemovalReview()) {
                 model.reviewApplicationRemoval(lumen);
                 waitIdle(model);
             }
             shown->refreshNow();
             QTest::mouseClick(shown->removalView()->moveButton(), Qt::LeftButton);
         },
         "Sposta nel Cestino", R::undone},
        // File e duplicati
        {"files, one large file",
         [&] { show<ClutterView>(window(), AppSection::clutter)->requestLargeFileRemoval(largeFile); },
         "Sposta nel Cestino", R::undone},
        {"files, duplicate copies",
         [&] {
             auto* shown = show<ClutterView>(window(), AppSection::clutter);
             model.setSelectedDuplicateFileIDs({copy});
             shown->requestDuplicateRemoval();
         },
         "Sposta nel Cestino", R::undone},
        {"files, similar pictures",
         [&] {
             auto* shown = show<ClutterView>(window(), AppSection::clutter);
             model.setSelectedSimilarImageIDs({picture});
             shown->requestSimilarRemoval();
         },
         "Sposta nel Cestino", R::undone},
        // Copie cloud
        {"cloud copies freed", [&] { show<CloudCleanupView>(window(), AppSection::cloudCleanup)->requestEviction(); },
         "Libera spazio locale", R::undone},
        // Strumenti
        {"tools, a tool's items to the Trash", [&] { show<ToolboxView>(window(), AppSection::toolbox)->requestRemoval(); },
         "Sposta nel Cestino", R::undone},
        {"tools, a Time Machine snapshot deleted",
         [&] {
             auto* shown = show<ToolboxView>(window(), AppSection::toolbox);
             shown->run(ToolKind::timeMachine);
             waitIdle(model);
             ASSERT_FALSE(model.timeMachineSnapshots().empty()) << "the demo's tmutil lists local snapshots";
             shown->requestSnapshotDeletion(model.timeMachineSnapshots().front());
         },
         "Elimina istantanea", R::cannotBeUndone},
        {"trash tool, entries deleted for good",
         [&] {
             auto* shown = show<ToolboxView>(window(), AppSection::toolbox);
             shown->run(ToolKind::trash);
             waitIdle(model);
             TrashToolView* trash = shown->trashTool();
             ASSERT_NE(trash, nullptr);
             trash->selectAll();
             trash->requestDeletion();
         },
         "Elimina definitivamente", R::cannotBeUndone},
        // Attività
        {"activity, the log cleared", [&] { show<ActivityView>(window(), AppSection::activity)->requestClear(); },
         "Cancella cronologia", R::cannotBeUndone},
    };
    for (const Confirmation& confirmation : confirmations) {
        const bool undone = confirmation.reversibility == Reversibility::undone;
        SCOPED_TRACE(std::string(confirmation.name) + (undone ? " (can be undone)" : " (cannot be undone)"));
        const std::string opening = undone ? confirmation.action : "Annulla";
        const std::string other = undone ? "Annulla" : confirmation.action;
        const struct {
            const char* keys;
            std::vector<Qt::Key> sequence;
            std::string chosen;
        } presses[] = {
            {"Return", {Qt::Key_Return}, opening},
            {"Space", {Qt::Key_Space}, opening},
            {"Escape", {Qt::Key_Escape}, "Annulla"},
            {"Tab, Return", {Qt::Key_Tab, Qt::Key_Return}, other},
        };
        for (const auto& press : presses) {
            probe.forget();
            confirmation.request();
            if (HasFatalFailure()) return;
            spinLoop();
            EXPECT_EQ(probe.press(press.sequence), press.chosen) << press.keys << " in \"" << probe.request().title << "\"";
            if (confirmation.close) confirmation.close();
        }
        EXPECT_FALSE(model.isWorking()) << "probing the keys changed nothing";
    }
    EXPECT_TRUE(fs::exists(largeFile.path));
    EXPECT_TRUE(fs::exists(copy));

    // The space map's review sheet: its own dialog, by the same rule.
    auto* space = show<SpaceMapView>(window(), AppSection::spaceMap);
    const SpaceMap& map = *model.spaceMap();
    SpaceMap::NodeID node = SpaceMap::kNoNode;
    for (const SpaceMap::NodeID child : map.childIDs(0)) {
        if (node == SpaceMap::kNoNode && map.entry(child).isRemovable) node = child;
    }
    ASSERT_NE(node, SpaceMap::kNoNode);
    model.toggleSpaceSelection(node);
    const struct {
        const char* keys;
        std::vector<Qt::Key> sequence;
        bool confirms;
    } sheetPresses[] = {
        {"Escape", {Qt::Key_Escape}, false},
        {"Tab to Annulla, Return", {Qt::Key_Backtab, Qt::Key_Return}, false},
        {"Tab into the list, Return", {Qt::Key_Tab, Qt::Key_Return}, false},
        {"Return on the action", {Qt::Key_Return}, true},
        {"Space on the action", {Qt::Key_Space}, true},
    };
    for (const auto& press : sheetPresses) {
        SCOPED_TRACE(press.keys);
        space->refreshNow();
        space->requestReview();
        SpaceMapReviewSheet* sheet = space->reviewSheet();
        ASSERT_NE(sheet, nullptr);
        spinLoop();
        EXPECT_EQ(sheet->focusWidget(), sheet->confirmButton()) << "the sheet opens on its action";
        bool confirmed = false;
        QObject::connect(sheet, &SpaceMapReviewSheet::confirmed, sheet, [&confirmed] { confirmed = true; });
        // The action itself is not run: the sheet's confirmation is all this asks about.
        QObject::disconnect(sheet, &SpaceMapReviewSheet::confirmed, space, nullptr);
        for (const Qt::Key key : press.sequence) {
            QWidget* target = sheet->focusWidget() != nullptr ? sheet->focusWidget() : sheet;
            QTest::keyClick(target, key);
        }
        if (std::string(press.keys) == "Tab into the list, Return") {
            EXPECT_EQ(sheet->focusWidget(), sheet->list()) << "Tab leads from the action into the list";
        }
        EXPECT_EQ(confirmed, press.confirms);
        if (space->reviewSheet() != nullptr) space->reviewSheet()->reject();
        spinLoop();
    }
    EXPECT_TRUE(map.isPresent(node)) << "nothing moved";
}

// The fit of the live sections under one font family the application may pick: a test per
// family, as the gallery's (all of them in one test outlasted its time on a busy machine).
class LiveSectionsFit : public LiveSectionsDemoMac, public ::testing::WithParamInterface<std::string> {};

// Every board, panel and empty state of the four sections at the smallest window, in Italian and
// in English: the scans run once, and each language gets a window of its own over that model.
TEST_P(LiveSectionsFit, EveryBoardPanelAndEmptyStateFitsTheSmallestWindow) {
    const corvane::testing::ScopedFontFamily family(GetParam());
    if (!family.installed()) GTEST_SKIP() << corvane::testing::missingFontFamily(GetParam());
    AppModel& model = this->model();
    scanEverything();
    if (HasFatalFailure()) return;
    // A removal on the map first, so that its picture shows the map after one.
    {
        const SpaceMap& map = *model.spaceMap();
        for (const SpaceMap::NodeID child : map.childIDs(0)) {
            if (model.selectedSpaceIDs().empty() && map.entry(child).isRemovable && !map.isDirectory(child)) {
                model.toggleSpaceSelection(child);
            }
        }
        ASSERT_FALSE(model.selectedSpaceIDs().empty());
        model.trashSpaceItems(model.selectedSpaceIDs(), model.spaceMapRevision());
        waitIdle(model);
    }
    // Motion reduced: the banner and the views take their final places at once.
    struct ReducedMotion {
        ReducedMotion() { MotionSettings::instance().setReduceMotion(true); }
        ~ReducedMotion() { MotionSettings::instance().setReduceMotion(false); }
    } reduced;
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        const corvane::testing::ScopedLanguage scoped(language);
        RootView::Environment shell;
        shell.defaults = demo->defaults();
        shell.playSound = [](OperationSound) {};
        // The banner stays for the walk: one that goes by its timer mid-walk gives the screen
        // its strip back between two checks.
        shell.bannerLifetime = shell.attentionBannerLifetime = std::chrono::minutes(10);
        RootView window(model, shell);
        window.resize(kSmallest);
        window.show();
        spinLoop();
        const QString prefix = QStringLiteral("live-%1-").arg(QString::fromLatin1(language));

        auto* cleanup = show<CleanupView>(window, AppSection::cleanup);
        ASSERT_NE(cleanup, nullptr);
        for (const CleanupArea area : kAllCleanupAreas) {
            cleanup->selectArea(area);
            cleanup->refreshNow();
            expectFits(window, prefix + QStringLiteral("cleanup-") + QString::fromLatin1(toString(area).data()));
        }

        auto* files = show<ClutterView>(window, AppSection::clutter);
        ASSERT_NE(files, nullptr);
        for (const ClutterMode mode : kAllClutterModes) {
            files->setMode(mode);
            files->refreshNow();
            expectFits(window, prefix + QStringLiteral("files-") + QString::fromLatin1(rawValue(mode).data()));
        }
        files->setMode(ClutterMode::duplicates);
        files->refreshNow();
        window.grab().save(corvane::testing::screenshotPath(prefix + QStringLiteral("duplicates-board.png")));

        auto* applications = show<ApplicationsView>(window, AppSection::applications);
        ASSERT_NE(applications, nullptr);
        expectFits(window, prefix + QStringLiteral("applications-inventory"));
        applications->select(ApplicationsMode::installers);
        waitIdle(model);
        applications->refreshNow();
        expectFits(window, prefix + QStringLiteral("applications-installers"));
        applications->setQuery("zzz");
        applications->refreshNow();
        ASSERT_EQ(applications->installersPanel()->shownContent(), InstallersContent::empty);
        expectFits(window, prefix + QStringLiteral("installers-empty-state"), Picture::kept);
        applications->setQuery("");
        applications->select(ApplicationsMode::updates);
        waitIdle(model);
        applications->refreshNow();
        expectFits(window, prefix + QStringLiteral("applications-updates"));
        applications->select(ApplicationsMode::applications);

        auto* space = show<SpaceMapView>(window, AppSection::spaceMap);
        ASSERT_NE(space, nullptr);
        space->refreshNow();
        expectFits(window, prefix + QStringLiteral("space-map-after-removal"), Picture::kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, LiveSectionsFit, ::testing::ValuesIn(corvane::testing::testFontFamilies()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return corvane::testing::fontFamilyTestName(info.param);
                         });

}  // namespace liveSectionsTests
}  // namespace
}  // namespace corvane::ui
