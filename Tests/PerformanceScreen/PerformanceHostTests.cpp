// The "Avvio e sistema" screen on a Linux host (no Mac root) with the real engines over a fixture
// home: a systemd user unit of ~/.config/systemd/user switched off and on through `systemctl
// --user` (a fake that logs its arguments), an autostart entry of ~/.config/autostart removed
// into the freedesktop Trash with its .trashinfo, and the machine's own units and autostart
// entries (under /etc) shown without a switch and refused on removal, with nothing under /etc
// touched: the removals here only ever name the fixture's files or entries of the user's list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ApplicationDiskScanner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Performance/StartupLists.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/FakeTool.h"
#include "Support/ModelHarness.h"
#include "PerformanceScreen/StartupListRows.h"
#include "Support/RecordingConfirmationPresenter.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using corvane::testing::FakeTool;
using corvane::testing::RecordingConfirmationPresenter;
using corvane::testing::clickRow;
using corvane::testing::readFile;
using corvane::testing::rowLabelled;
using corvane::testing::spinLoop;
using corvane::testing::TempDir;
using corvane::testing::waitUntil;

// The host's machine-wide folders the engines list: their entries with their kind and time, to
// compare before and after.
std::map<std::string, std::string> etcSnapshot() {
    std::map<std::string, std::string> entries;
    for (const char* folder : {"/etc/systemd/user", "/etc/systemd/system", "/etc/xdg/autostart"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) != 0) continue;
            entries[entry.path()] = std::to_string(status.st_mode) + "/" + std::to_string(status.st_size) + "/" +
                                    std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
        }
    }
    return entries;
}

struct HostScreen {
    TempDir home{"corvane-performance-host"};
    TempDir tools{"corvane-performance-tools"};
    corvane::testing::ScopedMacRoot host{"/"};
    FakeTool systemctl{tools.path(), "systemctl", "exit 0"};
    ScopedToolOverrides overrides{{{"/usr/bin/systemctl", systemctl.path()}, {"/usr/bin/osascript", tools / "missing"}}};
    RecordingConfirmationPresenter dialogs;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<PerformanceView> view;

    HostScreen() {
        home.writeFile(".config/systemd/user/notes-sync.service",
                       "[Unit]\nDescription=Appunti sync\n\n[Service]\nExecStart=/usr/bin/notes-sync --daemon\n\n"
                       "[Install]\nWantedBy=default.target\n");
        // Enabled as `systemctl --user enable` does it: the link is what starts it.
        fs::create_directories(home / ".config/systemd/user/default.target.wants");
        fs::create_symlink("../notes-sync.service", home / ".config/systemd/user/default.target.wants/notes-sync.service");
        home.writeFile(".config/autostart/appunti.desktop", "[Desktop Entry]\nType=Application\nName=Appunti\nExec=appunti\n");
        auto defaults = std::make_shared<UserDefaults>(tools / "defaults.json");
        DiskScanner::Dependencies scanner;
        scanner.home = home.path();
        AppModel::Dependencies dependencies;
        dependencies.loadInitialState = false;
        dependencies.defaults = defaults;
        dependencies.applicationReviewHomeDirectory = home.path();
        dependencies.scanner = makeApplicationDiskScanner(std::move(scanner));
        dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
            std::make_shared<corvane::testing::FakePrivilegedServiceRegistration>(), std::string("host"), defaults);
        model = std::make_unique<AppModel>(std::move(dependencies));
        view = std::make_unique<PerformanceView>(*model);
        view->resize(1020, 790);
        view->show();
        spinLoop();
    }
    ~HostScreen() {
        view.reset();
        spinLoop();
    }
    void confirm(const std::string& title) {
        ASSERT_EQ(dialogs.pending(), 1U);
        EXPECT_EQ(dialogs.presented.back().request.title, title);
        dialogs.answer(0);
        ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, 30));
        spinLoop();
        view->refreshNow();
    }
};

TEST(PerformanceHost, AUserUnitSwitchedOffAndOnMachineUnitsListedOnly) {
    const auto before = etcSnapshot();
    HostScreen screen;
    PerformanceView& view = *screen.view;
    QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
    StartupListView* list = view.backgroundPanel()->list();
    ASSERT_TRUE(waitUntil([&] { return rowLabelled(list, "notes-sync.service") >= 0; }, 30));
    int row = rowLabelled(list, "notes-sync.service");
    EXPECT_EQ(list->listModel()->startupItem(row).domain, "Utente");
    EXPECT_EQ(list->listModel()->row(row).subtitle, "Utente · notes-sync");
    // The machine's units: listed, never switched.
    for (int each = 0; each < list->model()->rowCount(); ++each) {
        const StartupItem& item = list->listModel()->startupItem(each);
        if (item.domain == "Sistema" || item.domain == "Daemon") {
            EXPECT_FALSE(item.path.starts_with(screen.home.path() + "/")) << item.path;
            EXPECT_FALSE(list->listModel()->row(each).trailing.isButton) << item.path;
        }
    }

    const std::string unit = screen.home / ".config/systemd/user/notes-sync.service";
    const std::string stored = screen.home / ".local/share/Corvane/DisabledLaunchAgents/notes-sync.service";
    clickRow(list, row, StartupRowHit::control);
    screen.confirm("Disattivare notes-sync.service?");
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_FALSE(fs::is_symlink(screen.home / ".config/systemd/user/default.target.wants/notes-sync.service"));
    row = rowLabelled(list, "notes-sync.service");
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->listModel()->startupItem(row).domain, "Disabilitato");
    clickRow(list, row, StartupRowHit::control);
    screen.confirm("Riattivare notes-sync.service?");
    EXPECT_TRUE(fs::exists(unit));
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_TRUE(fs::is_symlink(screen.home / ".config/systemd/user/default.target.wants/notes-sync.service"))
        << "its link came back with it";
    EXPECT_EQ(screen.systemctl.calls(),
              (std::vector<std::vector<std::string>>{{"--user", "stop", "notes-sync.service"},
                                                      {"--user", "start", "notes-sync.service"}}));

    // A unit outside the user's own folder is refused before anything moves, with the engine's
    // text; a copy in the fixture stands for the machine's, which no test may risk.
    const std::string machineUnit = screen.home.writeFile("etc/systemd/system/guard.service", "[Service]\nExecStart=/usr/sbin/guardd\n");
    StartupItem daemon;
    daemon.path = machineUnit;
    daemon.domain = "Daemon";
    daemon.label = "guard.service";
    screen.model->removeStartupItems({daemon});
    ASSERT_TRUE(waitUntil([&] { return !screen.model->isWorking(); }, 30));
    ASSERT_TRUE(screen.model->statusMessage().has_value());
    EXPECT_TRUE(screen.model->statusMessage()->starts_with("Rimozione interrotta: ")) << *screen.model->statusMessage();
    EXPECT_TRUE(fs::exists(machineUnit));
    EXPECT_FALSE(fs::exists(screen.home / ".local/share/Trash/files/guard.service"));
    EXPECT_EQ(etcSnapshot(), before);
}

TEST(PerformanceHost, AnAutostartEntryGoesToTheFreedesktopTrashAndTheMachinesEntriesStay) {
    const auto before = etcSnapshot();
    HostScreen screen;
    PerformanceView& view = *screen.view;
    QTest::mouseClick(view.railButton(StartupCatalog::login), Qt::LeftButton);
    QTest::mouseClick(view.promptReadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen.model->isWorking(); }, 30));
    spinLoop();
    ASSERT_TRUE(screen.model->hasReadProtectedLoginItems()) << screen.model->statusMessage().value_or("");
    StartupListView* list = view.loginPanel()->list();
    int appunti = -1;
    int machine = -1;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const LoginItem& item = list->listModel()->loginItem(row);
        if (item.name == "Appunti") appunti = row;
        if (item.path.starts_with("/etc/xdg/autostart/") && machine < 0) machine = row;
    }
    ASSERT_GE(appunti, 0);
    clickRow(list, appunti, StartupRowHit::selection);
    // One of the machine's entries too, when the host has one: it is reported, not removed.
    if (machine >= 0) clickRow(list, machine, StartupRowHit::selection);
    QTest::mouseClick(view.removalButton(), Qt::LeftButton);
    screen.confirm(machine >= 0 ? "Rimuovere 2 elementi selezionati?" : "Rimuovere l’elemento selezionato?");

    EXPECT_FALSE(fs::exists(screen.home / ".config/autostart/appunti.desktop"));
    EXPECT_TRUE(fs::exists(screen.home / ".local/share/Trash/files/appunti.desktop"));
    const std::string info = readFile(screen.home / ".local/share/Trash/info/appunti.desktop.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + (screen.home / ".config/autostart/appunti.desktop")), std::string::npos) << info;
    ASSERT_TRUE(screen.model->statusMessage().has_value());
    if (machine >= 0) {
        // The host's own words: no System Settings here.
        EXPECT_TRUE(screen.model->statusMessage()->starts_with("Rimosso 1 elemento; per "))
            << *screen.model->statusMessage();
    } else {
        EXPECT_EQ(*screen.model->statusMessage(), "Elemento di login rimosso. L’applicazione è rimasta installata.");
    }
    EXPECT_EQ(etcSnapshot(), before);
    EXPECT_TRUE(screen.systemctl.calls().empty());
}

}  // namespace
}  // namespace corvane::ui
