#include "Corvane/UI/Shell/CorvaneApplication.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

#include "Corvane/Model/AppModel.h"
#include "Corvane/UI/DeviceStatus/ScreenCleaningMode.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/ActionText.h"
#include "Corvane/UI/Kit/CompanyBrand.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/FocusRing.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"
#include "Corvane/UI/Shell/MainWindow.h"
#include "Corvane/UI/Shell/QtTranslations.h"

namespace corvane::ui {

namespace {

QString lookedUp(std::string_view key) { return QString::fromStdString(L10n::tr(key)); }

}  // namespace

CorvaneApplication::CorvaneApplication() : CorvaneApplication(Environment{}) {}

CorvaneApplication::CorvaneApplication(Environment environment)
    : environment_(std::move(environment)), qtTranslations_(QtTranslations::install(L10n::language())) {
    applyAppearance();
    if (!environment_.openURL) environment_.openURL = [](const QUrl& url) { CompanyBrand::open(url); };
    if (!environment_.quit) environment_.quit = [] { QCoreApplication::quit(); };
    // The model first, at once. Its start-up loads and the helper's status read wait until the
    // main window has painted: they would take processor time from the first frame.
    if (environment_.makeModel) {
        model_ = environment_.makeModel();
    } else {
        AppModel::Dependencies dependencies;
        dependencies.defersStartupWork = true;
        model_ = std::make_unique<AppModel>(std::move(dependencies));
    }
    // The screen-cleaning mode's windows belong to the application; the model starts them.
    model_->setScreenCleaningStarter([](std::function<void()> onStop) {
        ScreenCleaningController::shared().start(std::move(onStop));
        return true;
    });
}

CorvaneApplication::~CorvaneApplication() {
    // Windows go before the updater and the model they read.
    delete about_.data();
    delete help_.data();
    delete main_.data();
    updater_.reset();
    // An operation still running when the application ends keeps its model: its task resumes
    // into it (or never resumes), and a removal is left to finish rather than cut off. The
    // process is ending, so the model is released instead of destroyed under the task.
    if (model_ && model_->isWorking()) {
        model_->stopScan();
        (void)model_.release();
    }
}

namespace {

// Fusion, with the menu bar's overflow chevrons drawn from our own symbols: Qt's are PNG files,
// and the first PNG read through QIcon loads every image plug-in (a dozen libraries) while the
// main window is still being built, for a button a two-menu bar never shows.
class CorvaneStyle : public QProxyStyle {
public:
    explicit CorvaneStyle(QStyle* base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
            return Symbols::icon(icon == SP_ToolBarHorizontalExtensionButton ? QStringLiteral("chevron.right")
                                                                              : QStringLiteral("chevron.down"),
                                 CorvaneTheme::text());
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

void CorvaneApplication::applyAppearance() {
    FocusRing::install();
    // What sets no font of its own (the menu bar drawn in the window, a scroll area measuring
    // itself) uses the application's face, as the screens' menus do: the system's sans serif
    // would load faces of its own for the first frame.
    QApplication::setFont(Fonts::system(12));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(new CorvaneStyle(fusion));
    QPalette palette;
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    palette.setColor(QPalette::WindowText, CorvaneTheme::text());
    palette.setColor(QPalette::Base, CorvaneTheme::deep());
    palette.setColor(QPalette::AlternateBase, CorvaneTheme::surface());
    palette.setColor(QPalette::Text, CorvaneTheme::text());
    palette.setColor(QPalette::PlaceholderText, CorvaneTheme::muted());
    palette.setColor(QPalette::Button, CorvaneTheme::surface());
    palette.setColor(QPalette::ButtonText, CorvaneTheme::text());
    palette.setColor(QPalette::BrightText, CorvaneTheme::danger());
    palette.setColor(QPalette::ToolTipBase, CorvaneTheme::raised());
    palette.setColor(QPalette::ToolTipText, CorvaneTheme::text());
    palette.setColor(QPalette::Highlight, CorvaneTheme::ice(0.55));
    palette.setColor(QPalette::HighlightedText, CorvaneTheme::text());
    palette.setColor(QPalette::Link, CorvaneTheme::ice());
    palette.setColor(QPalette::Light, CorvaneTheme::raised());
    palette.setColor(QPalette::Midlight, CorvaneTheme::raised());
    palette.setColor(QPalette::Mid, CorvaneTheme::surface());
    palette.setColor(QPalette::Dark, CorvaneTheme::deep());
    palette.setColor(QPalette::Shadow, CorvaneTheme::black(0.6));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, CorvaneTheme::muted(0.6));
    }
    QApplication::setPalette(palette);
}

MainWindow& CorvaneApplication::mainWindow() {
    if (main_) return *main_;
    // The update checker is made the first time the window that reads it is built.
    if (!updater_) {
        updater_ = std::make_unique<AppUpdater>(
            environment_.updateConfiguration.value_or(AppUpdateConfiguration::current()),
            AppUpdater::publisher(model_.get(), &AppModel::isWorkingChanged, &AppModel::isWorking), environment_.updateDriver);
        connect(updater_.get(), &AppUpdater::isRunningChanged, this, &CorvaneApplication::refreshMenus);
        connect(updater_.get(), &AppUpdater::canCheckForUpdatesChanged, this, &CorvaneApplication::refreshMenus);
        connect(updater_.get(), &AppUpdater::automaticallyChecksForUpdatesChanged, this, &CorvaneApplication::refreshMenus);
        connect(updater_.get(), &AppUpdater::noticeChanged, this, &CorvaneApplication::showNoticeIfAny);
    }
    auto* window = new MainWindow(*model_, new RootView(*model_, environment_.root));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    main_ = window;
    buildMenus();
    connect(model_.get(), &AppModel::isWorkingChanged, this, &CorvaneApplication::refreshMenus);
    connect(window, &MainWindow::firstShown, this, [this] {
        if (updater_) updater_->start();
    });
    // The first frame begins the start-up work of a model that defers it (the application's
    // own); for any other model this does nothing.
    connect(window, &MainWindow::firstPainted, model_.get(), &AppModel::beginDeferredStartupWork,
            Qt::SingleShotConnection);
    // Closing the main window ends the application, whatever else is open.
    connect(window, &MainWindow::closed, this, [this] { environment_.quit(); });
    refreshMenus();
    return *window;
}

void CorvaneApplication::showMainWindow() {
    MainWindow& window = mainWindow();
    window.show();
    window.raise();
    window.activateWindow();
}

AboutWindow& CorvaneApplication::openAboutWindow() {
    if (!about_) {
        auto* window = new AboutWindow;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        about_ = window;
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
    return *about_;
}

void CorvaneApplication::buildMenus() {
    QMenuBar* bar = main_->menuBar();
    bar->setNativeMenuBar(true);

    QMenu* application = bar->addMenu(actionText(lookedUp("Corvane")));
    aboutAction_ = application->addAction(actionText(lookedUp("Informazioni su Corvane")));
    aboutAction_->setMenuRole(QAction::AboutRole);
    connect(aboutAction_, &QAction::triggered, this, [this] { openAboutWindow(); });
    application->addSeparator();
    checkAction_ = application->addAction(actionText(lookedUp("Cerca aggiornamenti…")));
    connect(checkAction_, &QAction::triggered, this, [this] {
        if (updater_) updater_->checkForUpdates();
    });
    automaticAction_ = application->addAction(actionText(lookedUp("Controlla automaticamente gli aggiornamenti")));
    automaticAction_->setCheckable(true);
    connect(automaticAction_, &QAction::triggered, this, [this](bool checked) {
        if (updater_) updater_->setAutomaticallyChecksForUpdates(checked);
        refreshMenus();  // a dropped write shows the checker's own value again
    });
    application->addSeparator();
    quitAction_ = application->addAction(actionText(lookedUp("Esci da Corvane")));
    quitAction_->setMenuRole(QAction::QuitRole);
    quitAction_->setShortcut(QKeySequence::Quit);
    connect(quitAction_, &QAction::triggered, this, [this] { environment_.quit(); });

    QMenu* help = bar->addMenu(actionText(lookedUp("Aiuto")));

    helpAction_ = help->addAction(actionText(lookedUp("Aiuto di Corvane")));
    helpAction_->setShortcuts({QKeySequence(QStringLiteral("Ctrl+?")), QKeySequence::HelpContents});
    helpAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(helpAction_, &QAction::triggered, this, &CorvaneApplication::openHelp);
}

QAction* CorvaneApplication::action(Command command) const {
    switch (command) {
        case Command::about:
            return aboutAction_;
        case Command::checkForUpdates:
            return checkAction_;
        case Command::automaticChecks:
            return automaticAction_;
        case Command::quit:
            return quitAction_;
        case Command::help:
            return helpAction_;
    }
    return nullptr;
}

MenuCommandState CorvaneApplication::menuState() const {
    MenuInputs inputs;
    inputs.isWorking = model_->isWorking();
    if (updater_) {
        inputs.updaterIsRunning = updater_->isRunning();
        inputs.updaterCanCheck = updater_->canCheckForUpdates();
        inputs.automaticallyChecksForUpdates = updater_->automaticallyChecksForUpdates();
    }
    return menuCommandState(inputs);
}

void CorvaneApplication::refreshMenus() {
    if (checkAction_ == nullptr) return;
    const MenuCommandState state = menuState();
    aboutAction_->setEnabled(state.aboutEnabled);
    checkAction_->setEnabled(state.checkForUpdatesEnabled);
    automaticAction_->setEnabled(state.automaticToggleEnabled);
    automaticAction_->setChecked(state.automaticToggleChecked);
    helpAction_->setEnabled(state.helpEnabled);
    quitAction_->setEnabled(state.quitEnabled);
}

void CorvaneApplication::openHelp() {
    // The pages of the language of the moment.
    const std::optional<std::string> path =
        environment_.helpGuidePath ? environment_.helpGuidePath : HelpWindow::bundledGuidePath(L10n::language());
    QFile file(path ? QString::fromStdString(*path) : QString());
    if (!path || !file.open(QIODevice::ReadOnly)) {
        // No pages in this bundle: the help page, in the language of the moment.
        environment_.openURL(CompanyBrand::helpURL(L10n::language()));
        return;
    }
    const QString guide = QString::fromUtf8(file.readAll());
    if (!help_) {
        auto* window = new HelpWindow(guide);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        help_ = window;
    } else {
        help_->setGuide(guide);
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void CorvaneApplication::showNoticeIfAny() {
    if (!updater_ || !updater_->notice() || alertShown_) return;
    alertShown_ = true;
    AlertRequest request;
    request.title = L10n::tr("Aggiornamenti di Corvane");
    request.message = *updater_->notice();  // shown as it is, not looked up again
    request.buttons.push_back({L10n::tr("OK"), AlertButton::Role::cancel});
    QPointer<CorvaneApplication> self(this);
    ConfirmationPresenter::current().present(main_.data(), request, [self](int) {
        if (!self) return;
        self->alertShown_ = false;
        if (self->updater_) self->updater_->clearNotice();  // any dismissal clears the notice
    });
}

}  // namespace corvane::ui
