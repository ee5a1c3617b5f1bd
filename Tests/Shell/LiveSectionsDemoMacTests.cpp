// The four live sections through the main window on a generated demo Mac, as a new user meets
// them at the smallest window: every scan's notice counts what its page shows; a removal in one
// section (a duplicate copy, an installer from the space map, an application's leftovers, a
// launch agent the integrity check flagged) leaves no row, group, finding or count of a moved
// path in any other section; every board, panel and empty state fits the smallest window in
// Italian and English (no cut text, no control over another or cut by its frame); pictures of
// the duplicates board, the installers' empty state and the space map after a removal go to
// <build>/screenshots/ for review; a scan stopped at once in any section leaves every start
// button in reach and working.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/RemovedPathSet.h"
#include "Corvane/Platform/TrashFolder.h"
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
#include "Support/ModelHarness.h"
#include "Support/Screenshots.h"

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

void waitIdle(AppModel& model) {
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120)) << "the model stayed busy";
    spinLoop();
}

using corvane::testing::visibleRect;

bool insideScrolledArea(const QWidget* widget, const QWidget* root) {
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != root;
         parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent) {
            return true;
        }
    }
    return false;
}

// The window's controls (what takes the focus) that another control lies over, or that their
// frames cut (a control in a scrolled list may be scrolled out of sight).
QStringList crowdedControls(QWidget& root) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->focusPolicy() == Qt::NoFocus || widget->size().isEmpty()) continue;
        if (widget->objectName() == QLatin1String("focusRing")) continue;
        controls.push_back(widget);
    }
    const auto name = [](const QWidget* widget) {
        return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    };
    QStringList crowded;
    for (QWidget* control : controls) {
        const QRect full(control->mapTo(&root, QPoint(0, 0)), control->size());
        const QRect shown = visibleRect(control, &root);
        if (shown != full && !insideScrolledArea(control, &root)) crowded << name(control) + QStringLiteral(" is cut");
    }
    for (std::size_t a = 0; a < controls.size(); ++a) {
        for (std::size_t b = a + 1; b < controls.size(); ++b) {
            QWidget* first = controls[a];
            QWidget* second = controls[b];
            if (first->isAncestorOf(second) || second->isAncestorOf(first)) continue;
            const QRect overlap = visibleRect(first, &root) & visibleRect(second, &root);
            // A shared edge or a focus ring's few pixels are no overlap.
            if (overlap.width() > 3 && overlap.height() > 3) crowded << name(first) + QStringLiteral(" over ") + name(second);
        }
    }
    return crowded;
}

// No cut text and no crowded control in the window; the picture is kept under `name`.
void expectFits(RootView& window, const QString& name) {
    QTest::qWait(350);  // the overlay's and the banner's animations
    spinLoop();
    window.grab().save(corvane::testing::screenshotPath(name + QStringLiteral(".png")));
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

// Every confirmation of the four sections, shown by its screen, answers the keys by one rule:
// Return and Space press the button that shows the focus (the default one as it opens), Escape
// "Annulla", Tab then Return the other button; what moves things to the Trash opens on its action,
// what deletes for good opens on "Annulla". The space map's review sheet follows the same rule.
TEST_F(LiveSectionsDemoMac, EveryConfirmationAnswersItsKeysByOneRule) {
    AppModel& model = this->model();
    scanEverything();
    if (HasFatalFailure()) return;
    KeyProbePresenter probe;
    struct Confirmation {
        const char* name;
        std::function<void()> request;  // asks through the screen
        std::string action;             // the title of the button that removes
        bool deletesForGood;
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

    const std::vector<Confirmation> confirmations{
        {"cleanup, caches to the Trash",
         [&] {
             auto* shown = show<CleanupView>(window(), AppSection::cleanup);
             model.setSelectedCleanupIDs(cleanupRows(CleanupCategory::caches));
             shown->requestRemoval();
         },
         "Sposta nel Cestino", false},
        {"cleanup, the Trash's items deleted for good",
         [&] {
             auto* shown = show<CleanupView>(window(), AppSection::cleanup);
             model.setSelectedCleanupIDs(cleanupRows(CleanupCategory::trash));
             shown->requestRemoval();
         },
         "Rimuovi", true},
        {"files, one large file",
         [&] {
             show<ClutterView>(window(), AppSection::clutter)->requestLargeFileRemoval(largeFile);
         },
         "Sposta nel Cestino", false},
        {"files, duplicate copies",
         [&] {
             auto* shown = show<ClutterView>(window(), AppSection::clutter);
             model.setSelectedDuplicateFileIDs({copy});
             shown->requestDuplicateRemoval();
         },
         "Sposta nel Cestino", false},
        {"files, similar pictures",
         [&] {
             auto* shown = show<ClutterView>(window(), AppSection::clutter);
             model.setSelectedSimilarImageIDs({picture});
             shown->requestSimilarRemoval();
         },
         "Sposta nel Cestino", false},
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
         "Sposta nel Cestino", false},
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
         "Sposta nel Cestino", false},
    };
    for (const Confirmation& confirmation : confirmations) {
        SCOPED_TRACE(confirmation.name);
        const std::string opening = confirmation.deletesForGood ? "Annulla" : confirmation.action;
        const std::string other = confirmation.deletesForGood ? confirmation.action : "Annulla";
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
            confirmation.request();
            spinLoop();
            EXPECT_EQ(probe.press(press.sequence), press.chosen) << press.keys << " in \"" << probe.request().title << "\"";
        }
        EXPECT_FALSE(model.isWorking()) << "probing the keys moved nothing";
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
        {"Return on the action", {Qt::Key_Return}, true},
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
        EXPECT_EQ(confirmed, press.confirms);
        if (space->reviewSheet() != nullptr) space->reviewSheet()->reject();
        spinLoop();
    }
    EXPECT_TRUE(map.isPresent(node)) << "nothing moved";
}

// Every board, panel and empty state of the four sections at the smallest window, in Italian and
// in English: the scans run once, and each language gets a window of its own over that model.
TEST_F(LiveSectionsDemoMac, EveryBoardPanelAndEmptyStateFitsTheSmallestWindow) {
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
    for (const char* language : {"it", "en"}) {
        SCOPED_TRACE(language);
        const corvane::testing::ScopedLanguage scoped(language);
        RootView::Environment shell;
        shell.defaults = demo->defaults();
        shell.playSound = [](OperationSound) {};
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
        expectFits(window, prefix + QStringLiteral("installers-empty-state"));
        applications->setQuery("");
        applications->select(ApplicationsMode::updates);
        waitIdle(model);
        applications->refreshNow();
        expectFits(window, prefix + QStringLiteral("applications-updates"));
        applications->select(ApplicationsMode::applications);

        auto* space = show<SpaceMapView>(window, AppSection::spaceMap);
        ASSERT_NE(space, nullptr);
        space->refreshNow();
        expectFits(window, prefix + QStringLiteral("space-map-after-removal"));
    }
}

}  // namespace liveSectionsTests
}  // namespace
}  // namespace corvane::ui
