// The application entry on a real model with a fake update engine: the menu commands and their
// enabled states, the update alert, the help page, the information window, quitting with the main
// window, and a relaunch postponed while the model works.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QMenuBar>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/AboutCorvaneView.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Overview/OverviewView.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/HelpWindow.h"
#include "Corvane/UI/Shell/MainWindow.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Shell/ShellTestSupport.h"
#include "Support/RecordingConfirmationPresenter.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace applicationTests {

using corvane::testing::RecordingConfirmationPresenter;
using corvane::testing::ShellHarness;
using corvane::testing::waitUntil;

struct EngineLog {
    int made = 0;
    int starts = 0;
    int checks = 0;
    std::vector<bool> automaticWrites;
};

class FakeEngine : public AppUpdateDriving {
public:
    explicit FakeEngine(std::shared_ptr<EngineLog> log) : log_(std::move(log)) {}
    void start() override { ++log_->starts; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        log_->automaticWrites.push_back(enabled);
        automatic = enabled;
        notifyDidChange();
    }
    void checkForUpdates() override { ++log_->checks; }
    void checkForUpdatesInBackground() override {}

    bool canCheck = true;
    bool automatic = false;

private:
    std::shared_ptr<EngineLog> log_;
};

class ApplicationTest : public ::testing::Test {
protected:
    std::unique_ptr<CorvaneApplication> makeApplication(AppUpdateConfiguration::Availability availability) {
        CorvaneApplication::Environment environment;
        environment.makeModel = [this] { return deferringModel ? harness.makeModel(true, true) : harness.makeModel(); };
        AppUpdateConfiguration configuration;
        configuration.availability = availability;
        environment.updateConfiguration = configuration;
        environment.updateDriver = [this](AppUpdater&) -> std::unique_ptr<AppUpdateDriving> {
            ++log->made;
            auto made = std::make_unique<FakeEngine>(log);
            engine = made.get();
            return made;
        };
        environment.openURL = [this](const QUrl& url) { opened.push_back(url); };
        environment.quit = [this] { ++quits; };
        environment.root = harness.rootEnvironment();
        environment.helpGuidePath = helpGuidePath;
        return std::make_unique<CorvaneApplication>(std::move(environment));
    }

    // Holds a scan through the application's own model.
    void startLongScan(AppModel& model) {
        harness.scanner->released = false;
        model.scanInstallers(harness.dir.path());
    }
    void finishScan(AppModel& model) {
        harness.scanner->released = true;
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    }

    ShellHarness harness;
    // true: the model loads its start-up state and defers that work, as the application's own does.
    bool deferringModel = false;
    RecordingConfirmationPresenter alerts;
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    FakeEngine* engine = nullptr;
    std::vector<QUrl> opened;
    int quits = 0;
    // The README the help shows; none: the one the built bundle carries.
    std::optional<std::string> helpGuidePath;
};

TEST_F(ApplicationTest, TheCheckerStartsOnceTheMainWindowAppears) {
    auto app = makeApplication(AppUpdateConfiguration::Availability::ready);
    EXPECT_EQ(app->updater(), nullptr) << "made with the main window, not before";
    MainWindow& window = app->mainWindow();
    ASSERT_NE(app->updater(), nullptr);
    EXPECT_EQ(log->starts, 0);
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_EQ(window.minimumSize(), QSize(1080, 720));
    EXPECT_EQ(window.size(), QSize(1240, 790));
    app->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return log->starts == 1; }));
    EXPECT_TRUE(app->updater()->isRunning());
    app->mainWindow().hide();
    app->showMainWindow();
    corvane::testing::settle();
    EXPECT_EQ(log->starts, 1);
}

TEST_F(ApplicationTest, MenuStatesFollowTheModelAndTheChecker) {
    auto app = makeApplication(AppUpdateConfiguration::Availability::ready);
    app->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return app->updater()->isRunning(); }));
    QAction* check = app->action(CorvaneApplication::Command::checkForUpdates);
    QAction* automatic = app->action(CorvaneApplication::Command::automaticChecks);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());

    // While the model works the command is off, and on again afterwards.
    AppModel& model = app->model();
    startLongScan(model);
    EXPECT_FALSE(check->isEnabled());
    finishScan(model);
    EXPECT_TRUE(check->isEnabled());

    check->trigger();
    EXPECT_EQ(log->checks, 1);

    // The toggle writes the engine's setting and shows the refreshed value.
    automatic->trigger();
    EXPECT_EQ(log->automaticWrites, std::vector<bool>{true});
    EXPECT_TRUE(automatic->isChecked());

    // The engine busy: no check.
    engine->canCheck = false;
    engine->setAutomaticallyChecksForUpdates(true);  // reports a change
    EXPECT_FALSE(check->isEnabled());

    // No New command anywhere; the application menu holds the about item first.
    const QList<QAction*> menus = app->mainWindow().menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->menu()->actions().front(), app->action(CorvaneApplication::Command::about));
    for (QAction* menu : menus) {
        for (QAction* item : menu->menu()->actions()) EXPECT_NE(item->text(), QStringLiteral("Nuovo"));
    }
}

TEST_F(ApplicationTest, WithoutARunningCheckerTheCommandExplainsInTheAlert) {
    auto app = makeApplication(AppUpdateConfiguration::Availability::developmentBuild);
    app->showMainWindow();
    corvane::testing::settle();
    ASSERT_FALSE(app->updater()->isRunning());
    QAction* check = app->action(CorvaneApplication::Command::checkForUpdates);
    EXPECT_TRUE(check->isEnabled()) << "enabled, so the user learns why nothing happens";
    EXPECT_FALSE(app->action(CorvaneApplication::Command::automaticChecks)->isEnabled());

    check->trigger();
    ASSERT_EQ(alerts.presented.size(), 1U);
    const AlertRequest& alert = alerts.presented[0].request;
    EXPECT_EQ(alert.title, "Aggiornamenti di Corvane");
    ASSERT_TRUE(app->updater()->notice().has_value());
    EXPECT_EQ(alert.message, *app->updater()->notice());
    ASSERT_EQ(alert.buttons.size(), 1U);
    EXPECT_EQ(alert.buttons[0].title, "OK");
    EXPECT_EQ(alert.buttons[0].role, AlertButton::Role::cancel);
    EXPECT_EQ(alerts.presented[0].parent, &app->mainWindow());

    // Dismissed by any means: the notice is gone and the alert stays away until a new one.
    alerts.answer(ConfirmationPresenter::dismissedIndex);
    EXPECT_FALSE(app->updater()->notice().has_value());
    corvane::testing::settle();
    EXPECT_EQ(alerts.presented.size(), 1U);
    check->trigger();
    EXPECT_EQ(alerts.presented.size(), 2U);
    alerts.answer(0);
    EXPECT_FALSE(app->updater()->notice().has_value());
}

TEST_F(ApplicationTest, HelpOpensTheSupportPageOfTheCurrentLanguage) {
    helpGuidePath = harness.dir / "no-readme-here.md";  // a bundle without the user's guide
    auto app = makeApplication(AppUpdateConfiguration::Availability::notConfigured);
    app->mainWindow();
    QAction* help = app->action(CorvaneApplication::Command::help);
    EXPECT_TRUE(help->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+?"))));
    help->trigger();
    L10n::setPreferredLanguagesOverride({"en"});
    help->trigger();
    L10n::setPreferredLanguagesOverride({"it"});
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://corvane.example/it/supporto"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("https://corvane.example/en/supporto"));
}

// "Aiuto di Corvane" shows the user's help pages in the window's language, in a window of its
// own (the product's help page has no host here), which Escape and Ctrl+W close: every section
// under its title in that language, none under the other language's, and nothing of the
// developers' (how to build, test or run the project).
TEST_F(ApplicationTest, HelpShowsTheUsersPagesInTheWindowsLanguage) {
    auto app = makeApplication(AppUpdateConfiguration::Availability::notConfigured);
    app->mainWindow();
    const char* const developersWords[] = {"cmake", "ctest", "ninja", "scripts/", "--mac-root", "README", "CorvaneTests"};
    for (const auto& [language, other] : {std::pair<std::string, std::string>{"it", "en"}, {"en", "it"}}) {
        SCOPED_TRACE(language);
        L10n::setPreferredLanguagesOverride({language});
        app->action(CorvaneApplication::Command::help)->trigger();
        EXPECT_TRUE(opened.empty()) << "the bundle has its pages";
        HelpWindow* help = app->helpWindow();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(help->isVisible());
        EXPECT_EQ(help->windowTitle().toStdString(), L10n::tr("Aiuto di Corvane", language));
        const QString text = help->text()->toPlainText();
        for (const AppSection section : kAllAppSections) {
            const std::string shown = L10n::tr(title(section), language);
            const std::string otherTitle = L10n::tr(title(section), other);
            EXPECT_TRUE(text.contains(QString::fromStdString(shown))) << "no page for " << shown;
            if (otherTitle != shown) {
                EXPECT_FALSE(text.contains(QString::fromStdString(otherTitle))) << otherTitle << " in the " << language << " pages";
            }
        }
        for (const char* word : developersWords) {
            EXPECT_FALSE(text.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
        }
        help->activateWindow();
        ASSERT_TRUE(corvane::testing::waitUntil([&] { return help->isActiveWindow(); }));
        QTest::keyClick(help->text(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(help->isVisible());
    }
    L10n::setPreferredLanguagesOverride({"it"});
}

TEST_F(ApplicationTest, TheMainWindowEndsTheApplicationTheInformationWindowDoesNot) {
    auto app = makeApplication(AppUpdateConfiguration::Availability::notConfigured);
    app->showMainWindow();
    app->action(CorvaneApplication::Command::about)->trigger();
    AboutWindow* about = app->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Informazioni su Corvane"));
    EXPECT_EQ(about->objectName(), QStringLiteral("about"));
    app->action(CorvaneApplication::Command::about)->trigger();
    EXPECT_EQ(app->aboutWindow(), about) << "one information window";

    about->close();
    EXPECT_EQ(quits, 0);
    app->action(CorvaneApplication::Command::about)->trigger();
    app->mainWindow().close();
    EXPECT_EQ(quits, 1) << "even with the information window open";
}

TEST_F(ApplicationTest, APostponedRelaunchRunsOnceWhenTheModelStopsWorking) {
    auto app = makeApplication(AppUpdateConfiguration::Availability::ready);
    app->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return app->updater()->isRunning(); }));
    AppModel& model = app->model();
    int relaunches = 0;

    startLongScan(model);
    ASSERT_TRUE(app->updater()->shouldPostponeRelaunchForUpdate(AppcastItem{}, [&] { ++relaunches; }));
    EXPECT_EQ(relaunches, 0);
    finishScan(model);
    EXPECT_EQ(relaunches, 1);

    startLongScan(model);
    finishScan(model);
    EXPECT_EQ(relaunches, 1) << "a relaunch runs once";
    EXPECT_FALSE(app->updater()->shouldPostponeRelaunchForUpdate(AppcastItem{}, [&] { ++relaunches; }))
        << "idle: relaunch now";
}

// Calls `onFirstPaint` as the first paint event reaches `watched`, before that paint and anything
// it sets off (the window's slots on its first frame start work on other threads at once).
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QObject* watched, std::function<void()> onFirstPaint) : onFirstPaint_(std::move(onFirstPaint)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && onFirstPaint_) std::exchange(onFirstPaint_, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onFirstPaint_;
};

// The start-up loads and the helper's status read wait while the main window is built and shown,
// and begin once its first frame is painted; the overview then fills in from them.
TEST_F(ApplicationTest, TheStartupWorkBeginsOnceTheMainWindowHasPaintedAndTheOverviewFillsIn) {
    deferringModel = true;
    auto app = makeApplication(AppUpdateConfiguration::Availability::notConfigured);
    AppModel& model = app->model();
    MainWindow& window = app->mainWindow();
    auto* overview = qobject_cast<OverviewView*>(window.rootView()->sectionSwitch()->currentScreen());
    ASSERT_NE(overview, nullptr);
    std::vector<std::string> events;
    int statusReadsAtPaint = -1;
    const FirstPaintProbe probe(window.rootView()->backdrop(),
                                [&] { statusReadsAtPaint = harness.registration->statusCalls(); });
    QObject::connect(&window, &MainWindow::firstPainted, &window, [&] { events.push_back("painted"); });
    QObject::connect(&model, &AppModel::diskChanged, &window, [&] { events.push_back("disk"); });
    corvane::testing::settle();
    EXPECT_EQ(model.disk().total, 1) << "the placeholder until the window has painted";
    EXPECT_FALSE(model.deviceStatus().has_value());
    EXPECT_TRUE(overview->core()->availableText().isEmpty());
    const int statusReadsBeforeShowing = harness.registration->statusCalls();

    app->showMainWindow();  // the overview's helper card asks for the helper's state as it is shown
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    EXPECT_EQ(model.disk().volumeName, "Macintosh HD");
    EXPECT_EQ(model.disk().total, harness.scanner->disk.total);
    EXPECT_EQ(events, (std::vector<std::string>{"painted", "disk"}));
    EXPECT_EQ(statusReadsAtPaint, statusReadsBeforeShowing) << "no helper status read before the first frame";
    EXPECT_TRUE(waitUntil([&] { return harness.registration->statusCalls() > statusReadsBeforeShowing; }))
        << "the helper's state is read after it";
    EXPECT_TRUE(waitUntil([&] { return !overview->core()->availableText().isEmpty(); }));
    EXPECT_EQ(overview->core()->volumeText(), QStringLiteral("Macintosh HD"));
}

// Qt's own texts follow the application's language: the folder chooser and the standard buttons
// of an Italian window are Italian, and go back to Qt's English once the application ends.
TEST_F(ApplicationTest, QtsOwnDialogsSpeakTheApplicationsLanguage) {
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto folderPrompt = [] { return QCoreApplication::translate("QFileDialog", "Directory:"); };
    struct Case {
        const char* language;
        const char* cancel;
        const char* folderPrompt;
    };
    for (const Case& c : {Case{"it", "Annulla", "Cartella:"}, Case{"en", "Cancel", "Directory:"}}) {
        SCOPED_TRACE(c.language);
        L10n::setPreferredLanguagesOverride({c.language});
        {
            auto app = makeApplication(AppUpdateConfiguration::Availability::developmentBuild);
            EXPECT_EQ(cancel().toStdString(), c.cancel);
            EXPECT_EQ(folderPrompt().toStdString(), c.folderPrompt);
        }
        EXPECT_EQ(cancel().toStdString(), "Cancel");
    }
    L10n::setPreferredLanguagesOverride({"it"});
}

}  // namespace applicationTests
}  // namespace
}  // namespace corvane::ui
