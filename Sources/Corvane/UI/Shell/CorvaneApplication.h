#pragma once
// The graphical application: one model, made at once; the update checker, made when the main
// window is first built and started once its content has appeared; the main window and the
// information window; and the menu commands:
//   Corvane  "Informazioni su Corvane" (opens the information window)
//            "Cerca aggiornamenti…", "Controlla automaticamente gli aggiornamenti"
//            "Esci da Corvane"
//   Aiuto    "Aiuto di Corvane" (Ctrl+?, F1: the product's support page in the current language)
// Their enabled states follow menuCommandState(). The update checker's notices are shown in one
// alert ("Aggiornamenti di Corvane", "OK") through the confirmation presenter; dismissing it
// clears the notice. Qt's own texts (folder chooser, standard buttons) follow the application's
// language (QtTranslations). Closing the main window ends the application; closing the information
// window does not. Main thread only; one instance per process, made after QApplication.

#include <functional>
#include <memory>
#include <optional>

#include <QAction>
#include <QObject>
#include <QTranslator>
#include <QPointer>
#include <QUrl>

#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/HelpWindow.h"
#include "Corvane/UI/Shell/AppUpdateConfiguration.h"
#include "Corvane/UI/Shell/AppUpdater.h"
#include "Corvane/UI/Shell/MainWindow.h"
#include "Corvane/UI/Shell/MenuCommands.h"
#include "Corvane/UI/Shell/RootView.h"

namespace corvane {

class AppModel;

namespace ui {

class CorvaneApplication : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // Empty: the application's model, AppModel().
        std::function<std::unique_ptr<AppModel>()> makeModel;
        // Empty: AppUpdateConfiguration::current().
        std::optional<AppUpdateConfiguration> updateConfiguration;
        // Empty: the standard update driver.
        AppUpdater::DriverFactory updateDriver;
        // Empty: CompanyBrand::open (web addresses only).
        std::function<void(const QUrl&)> openURL;
        // Empty: QCoreApplication::quit().
        std::function<void()> quit;
        // The help pages (Markdown) "Aiuto di Corvane" shows; empty: the bundle's pages of the
        // current language (HelpWindow::bundledGuidePath). Without any, the help page opens.
        std::optional<std::string> helpGuidePath;
        RootView::Environment root;
    };

    enum class Command { about, checkForUpdates, automaticChecks, quit, help };

    CorvaneApplication();
    explicit CorvaneApplication(Environment environment);
    ~CorvaneApplication() override;

    // Gives the application its dark look (Fusion style and a dark palette). Call once after
    // QApplication exists; CorvaneApplication's constructor does.
    static void applyAppearance();

    AppModel& model() const { return *model_; }
    // Builds the main window (and with it the update checker) on first use.
    MainWindow& mainWindow();
    // Null until the main window has been built.
    AppUpdater* updater() const { return updater_.get(); }
    // Shows the main window.
    void showMainWindow();
    // The information window, made on first use; shown and raised.
    AboutWindow& openAboutWindow();
    AboutWindow* aboutWindow() const { return about_.data(); }

    QAction* action(Command command) const;
    MenuCommandState menuState() const;
    // The user's guide in its window (made on first use; shown and raised), else the help page
    // of the current language through openURL.
    void openHelp();
    HelpWindow* helpWindow() const { return help_.data(); }

private:
    void buildMenus();
    void refreshMenus();
    void showNoticeIfAny();

    Environment environment_;
    // Qt's own dialogs and buttons in the application's language; installed first, removed last.
    std::unique_ptr<QTranslator> qtTranslations_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<AppUpdater> updater_;
    QPointer<MainWindow> main_;
    QPointer<AboutWindow> about_;
    QPointer<HelpWindow> help_;
    QAction* aboutAction_ = nullptr;
    QAction* checkAction_ = nullptr;
    QAction* automaticAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* helpAction_ = nullptr;
    bool alertShown_ = false;
};

}  // namespace ui
}  // namespace corvane
