// The whole product on a small demo Mac, through the main window, with the real engines: the
// analysis runs from "Panoramica" without changing one file (nor deleting the files that journals
// planted beside the databases it reads name), lands on cleanup with its summary
// and the recommended rows selected, every section in sidebar order shows its own screen filled
// from that one pass (grabbed into <build>/screenshots/), and one confirmed removal in cleanup
// lands in the demo's Trash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QLabel>
#include <QTest>

#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Overview/OverviewView.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Performance/PerformanceWidgets.h"
#include "Corvane/UI/Shell/SectionPlaceholderPage.h"
#include "Corvane/UI/Shell/SectionScreenFactory.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMacWindow.h"
#include "Support/FixtureFiles.h"
#include "Support/Screenshots.h"
#include "Support/TrashContents.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace overviewDemoMacTests {

namespace fs = std::filesystem;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

struct Entry {
    std::string identity;  // inode, size and modification time
    bool isFolder = false;
    bool operator==(const Entry&) const = default;
};

// Every entry below the root, links not followed.
std::map<std::string, Entry> listing(const std::string& root) {
    std::map<std::string, Entry> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error), end;
         walk != end; walk.increment(error)) {
        struct stat status {};
        const std::string path = walk->path().string();
        if (::lstat(path.c_str(), &status) != 0) continue;
        entries[path] = {std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
                             std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec),
                         S_ISDIR(status.st_mode)};
    }
    return entries;
}

bool insideRecoveryFolder(const std::string& path) {
    return path.find("/.corvane-cache-recovery-") != std::string::npos ||
           path.find("/.corvane-trash-recovery-") != std::string::npos;
}

// What changed between two listings beyond the one change a scan makes on purpose: the demo Mac
// holds removals a crash interrupted, and the first scan puts their items back from the recovery
// folders (renamed back, so each keeps its inode, size and time) and drops those folders; the
// folders around them change their times. Anything else (an entry lost, made, replaced, resized
// or touched) is listed, at most a few lines.
std::string unexpectedChanges(const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after) {
    std::set<std::string> recovered;  // identities of what left a recovery folder
    std::set<std::string> touchedFolders;
    for (const auto& entry : before) {
        if (after.contains(entry.first) || !insideRecoveryFolder(entry.first)) continue;
        recovered.insert(entry.second.identity);
        touchedFolders.insert(fs::path(entry.first).parent_path().string());
    }
    for (const auto& entry : after) {
        if (!before.contains(entry.first)) touchedFolders.insert(fs::path(entry.first).parent_path().string());
    }
    std::string text;
    int shown = 0;
    const auto report = [&](const std::string& line) {
        if (shown++ < 8) text += line + "\n";
    };
    for (const auto& entry : before) {
        const auto other = after.find(entry.first);
        if (other == after.end()) {
            if (!insideRecoveryFolder(entry.first)) report("gone: " + entry.first);
        } else if (other->second != entry.second) {
            const bool folderAroundARecovery = entry.second.isFolder && other->second.isFolder &&
                                               touchedFolders.contains(entry.first);
            if (!folderAroundARecovery) report("changed: " + entry.first);
        }
    }
    for (const auto& entry : after) {
        if (!before.contains(entry.first) && !recovered.contains(entry.second.identity)) report("new: " + entry.first);
    }
    return text;
}

// Beside every database the privacy readings read (the browsers' and the privacy permission
// database), a hot journal naming a file of its own outside the demo Mac as its super-journal,
// which SQLite opening the database plainly would delete; those files, made here.
std::vector<std::string> journalsNamingFilesOutside(const std::string& root, const std::string& outside) {
    static const char* const kFolders[] = {"/Library/Application Support/Google/Chrome/",
                                           "/Library/Application Support/Firefox/Profiles/",
                                           "/Library/Application Support/Zen/Profiles/", "/Library/Safari/",
                                           "/Library/Application Support/com.apple.TCC/"};
    std::vector<std::string> databases;
    for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink() || !entry.is_regular_file() || fs::exists(path + "-journal")) continue;
        if (std::none_of(std::begin(kFolders), std::end(kFolders), [&](const char* f) { return path.find(f) != std::string::npos; })) {
            continue;
        }
        if (corvane::testing::readFile(path).starts_with(std::string("SQLite format 3\0", 16))) databases.push_back(path);
    }
    std::vector<std::string> files;
    for (const std::string& database : databases) {
        files.push_back(corvane::testing::writeFileChecked(outside + "/super-journal-" + std::to_string(files.size()), database));
        corvane::testing::plantHotJournalNaming(database, files.back());
    }
    return files;
}

std::vector<AppSection> sidebarOrder() {
    std::vector<AppSection> sections;
    for (const SidebarGroup& group : sidebarGroups()) sections.insert(sections.end(), group.sections.begin(), group.sections.end());
    return sections;
}

TEST(OverviewDemoMac, OneAnalysisFillsEverySectionAndChangesNothingOnDisk) {
    corvane::testing::DemoMacWindow demo("corvane-overview-demo");
    if (!demo.made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo.error();
    AppModel& model = demo.model();
    RootView& window = demo.window();
    corvane::testing::ConfirmationAnswers confirmations;
    spinLoop();
    ASSERT_EQ(model.section(), AppSection::overview) << "the window opens on the overview";
    auto* overview = qobject_cast<OverviewView*>(window.sectionSwitch()->currentScreen());
    ASSERT_NE(overview, nullptr);
    // The toolbox shows the leftovers of removed applications: the analysis leaves its list alone.
    model.scanTool(ToolKind::orphanResiduals);
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    const std::vector<ToolItem> toolList = model.toolItems();
    ASSERT_FALSE(toolList.empty()) << "the demo's leftovers are listed";
    corvane::testing::TempDir outside("corvane-overview-outside");
    const std::vector<std::string> superJournals = journalsNamingFilesOutside(demo.root(), outside.path());
    ASSERT_GE(superJournals.size(), 8U) << "the browsers' databases and the permission database";
    const std::map<std::string, Entry> before = listing(demo.root());
    ASSERT_GT(before.size(), 100U);

    // The page shows the list's end once its refresh has run: the button is enabled again.
    ASSERT_TRUE(waitUntil([&] { return overview->analysisButton()->isEnabled(); }, 10));
    QTest::mouseClick(overview->analysisButton(), Qt::LeftButton);
    ASSERT_TRUE(model.isWorking());
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60)) << model.statusMessage().value_or("");
    spinLoop();

    // Read only: beyond the interrupted removals put back, not one entry of the demo Mac was
    // added, removed, replaced, resized or touched.
    const std::map<std::string, Entry> after = listing(demo.root());
    EXPECT_EQ(unexpectedChanges(before, after), "");
    for (const std::string& file : superJournals) EXPECT_TRUE(fs::is_regular_file(file)) << "deleted: " << file;
    EXPECT_NE(before, after) << "the demo's interrupted removals are settled by the scan";

    // It lands on cleanup with the summary and the recommended rows selected.
    ASSERT_EQ(model.section(), AppSection::cleanup);
    const std::string summary = model.statusMessage().value_or("");
    // The headline's word follows the outcome (the demo Mac keeps some cleanup areas unreadable).
    EXPECT_TRUE(summary.starts_with(model.statusOutcome() == StatusOutcome::done ? "Analisi completata: " : "Analisi parziale: "))
        << summary;
    EXPECT_FALSE(model.scanWasStopped());
    ASSERT_TRUE(waitUntil([&] { return window.banner() != nullptr && window.isBannerShown(); }));
    EXPECT_EQ(window.banner()->message().toStdString(), summary);
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities().front().title, "Panoramica");
    auto* cleanup = qobject_cast<CleanupView*>(window.sectionSwitch()->currentScreen());
    ASSERT_NE(cleanup, nullptr);
    EXPECT_FALSE(cleanup->showsIntro());
    ASSERT_FALSE(model.cleanupItems().empty());
    EXPECT_FALSE(model.selectedCleanupIDs().empty());
    EXPECT_EQ(model.selectedCleanupIDs(), AppModel::recommendedCleanupIDs(model.cleanupItems()));
    ASSERT_FALSE(model.applications().empty());
    ASSERT_NE(model.spaceMap(), nullptr);
    ASSERT_TRUE(model.protectionReport().has_value());
    ASSERT_FALSE(model.startupItems().empty());
    EXPECT_EQ(model.toolItems(), toolList) << "the toolbox's list keeps its content";
    EXPECT_EQ(model.activeTool(), ToolKind::orphanResiduals);

    // Every section in sidebar order, each on its own screen filled from the analysis.
    const std::vector<AppSection> sections = sidebarOrder();
    ASSERT_EQ(sections.size(), kAllAppSections.size());
    for (const AppSection section : sections) {
        const std::string name(toString(section));
        SCOPED_TRACE(name);
        QWidget* screen = demo.open<QWidget>(section);
        ASSERT_EQ(model.section(), section);
        EXPECT_TRUE(SectionScreenFactory::shared().hasScreen(section)) << "a screen of its own";
        EXPECT_EQ(qobject_cast<SectionPlaceholderPage*>(screen), nullptr);
        EXPECT_FALSE(model.isWorking()) << "no scan of its own";
        if (auto* applications = qobject_cast<ApplicationsView*>(screen)) {
            applications->refreshNow();
            EXPECT_FALSE(applications->showsIntro());
            EXPECT_GT(applications->inventoryPanel()->list()->model()->rowCount(), 0) << "applications listed";
        } else if (auto* map = qobject_cast<SpaceMapView*>(screen)) {
            EXPECT_FALSE(map->showsIntro());
            EXPECT_FALSE(map->shownSplit().top.empty()) << "the home folder's areas";
        } else if (auto* startup = qobject_cast<PerformanceView*>(screen)) {
            startup->refreshNow();
            EXPECT_EQ(startup->readout(1)->valueLabel()->text().toStdString(),
                      std::to_string(model.startupItems().size()))
                << "the launch items the analysis read";
        } else if (auto* cleanupScreen = qobject_cast<CleanupView*>(screen)) {
            EXPECT_FALSE(cleanupScreen->showsIntro());
        } else if (auto* integrity = qobject_cast<ProtectionView*>(screen)) {
            EXPECT_EQ(integrity->shownContent(), ProtectionShell::Content::summary) << "the analysis's report";
        } else if (auto* device = qobject_cast<DeviceStatusView*>(screen)) {
            if (waitUntil([&] { return model.deviceStatus().has_value(); }, 30)) {
                device->refreshNow();
                ASSERT_TRUE(device->presentation().has_value());
                EXPECT_NE(device->presentation()->advice.title, "Fai il primo controllo di integrità")
                    << "the analysis ran the integrity check";
            }
        }
        spinLoop();
        EXPECT_TRUE(window.grab().toImage().save(
            corvane::testing::screenshotPath(QStringLiteral("whole-product-%1.png").arg(QString::fromStdString(name)))));
    }

    // One confirmed removal from cleanup goes to the demo's Trash.
    auto* cleanupAgain = demo.open<CleanupView>(AppSection::cleanup);
    ASSERT_NE(cleanupAgain, nullptr);
    std::optional<CleanupItem> chosen;
    for (const CleanupItem& item : model.cleanupItems()) {
        if (model.selectedCleanupIDs().contains(item.id()) && item.category != CleanupCategory::trash &&
            !item.requiresAdministratorRemoval && item.isRemovable) {
            chosen = item;
            break;
        }
    }
    ASSERT_TRUE(chosen.has_value()) << "a recommended row that moves to the Trash";
    model.setSelectedCleanupIDs({chosen->id()});
    spinLoop();
    auto* remove = cleanupAgain->findChild<PrimaryButton*>(QStringLiteral("primaryAction"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(confirmations.hasPending());
    ASSERT_TRUE(confirmations.answer(confirmations.last().buttons.front().title));
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60));
    const TrashFolder trash = TrashFolder::forHome(MacRoot::current().home());
    EXPECT_FALSE(fs::exists(fs::symlink_status(chosen->path))) << chosen->path;
    EXPECT_TRUE(corvane::testing::trashHolds(trash, chosen->path)) << chosen->path;
}

}  // namespace overviewDemoMacTests
}  // namespace
}  // namespace corvane::ui
