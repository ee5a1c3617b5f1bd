#pragma once
// The main window on a small demo Mac, as a user starts it: the demo is made in a temporary
// folder and is the Mac root while this lives, its tools the build's stand-ins reading its data;
// the model runs on the application's scanner and a
// helper registration that registers nothing; the window is shown at its default size, without sounds.
// `adjust` may change the scanner's and the model's dependencies before they are made (the
// demo's folder is given). When python3 could not build the demo, made() is false and error()
// says why: the test skips. Header only: the UI is linked by the screens' test programs, not
// by the support library. Main thread only.

#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ApplicationDiskScanner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Support/DemoMac.h"
#include "Support/ModelHarness.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane::testing {

class DemoMacWindow {
public:
    using Adjust =
        std::function<void(const std::string& root, DiskScanner::Dependencies& scanner, AppModel::Dependencies& model)>;

    explicit DemoMacWindow(const char* folderName, const Adjust& adjust = {}) : dir_(folderName) {
        root_ = dir_.makeDirectory("mac");
        DemoMacOptions options;
        options.scale = 0.05;
        made_ = makeDemoMac(root_, options);
        if (made_.status != 0) return;
        macRoot_.emplace(root_);
        tools_.emplace();
        defaults_ = std::make_shared<UserDefaults>(defaultsPath());
        DiskScanner::Dependencies scanner;
        AppModel::Dependencies dependencies;
        dependencies.loadInitialState = false;
        dependencies.defaults = defaults_;
        dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
            std::make_shared<FakePrivilegedServiceRegistration>(), std::string("demo"), defaults_);
        if (adjust) adjust(root_, scanner, dependencies);
        if (!dependencies.scanner) dependencies.scanner = makeApplicationDiskScanner(std::move(scanner));
        model_ = std::make_unique<AppModel>(std::move(dependencies));
        ui::RootView::Environment shell;
        shell.defaults = defaults_;
        shell.playSound = [](ui::OperationSound) {};
        // A status message that left by itself in the middle of a long test would move the
        // screen under its clicks (the banner takes its strip from the screen).
        shell.bannerLifetime = shell.attentionBannerLifetime = std::chrono::minutes(10);
        window_ = std::make_unique<ui::RootView>(*model_, shell);
        window_->resize(1240, 790);
        window_->show();
    }
    DemoMacWindow(const DemoMacWindow&) = delete;
    DemoMacWindow& operator=(const DemoMacWindow&) = delete;

    bool made() const { return made_.status == 0; }
    const std::string& error() const { return made_.error; }

    TempDir& dir() { return dir_; }
    const std::string& root() const { return root_; }
    std::string home() const { return MacRoot::current().home(); }
    std::string defaultsPath() const { return dir_ / "defaults.json"; }
    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }
    AppModel& model() { return *model_; }
    ui::RootView& window() { return *window_; }

    // Clicks the section's row in the sidebar; the screen it shows, or nullptr for another kind.
    template <class Screen>
    Screen* open(AppSection section) {
        QTest::mouseClick(window_->sidebar()->row(section), Qt::LeftButton);
        spinLoop();
        return qobject_cast<Screen*>(window_->sectionSwitch()->currentScreen());
    }

private:
    TempDir dir_;
    std::string root_;
    ProgramRun made_;
    std::optional<ScopedMacRoot> macRoot_;
    std::optional<BundleToolsFolder> tools_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<ui::RootView> window_;
};

}  // namespace corvane::testing
