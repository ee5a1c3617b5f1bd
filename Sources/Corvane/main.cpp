// Corvane: the graphical application. Reads "--mac-root DIR", "--language CODE" and
// "--store-lookup-url URL" (the store lookup service the update check asks; none by default),
// also as "--name=value", then runs the application shell until the main window closes.
//
// "--startup-probe" (for the start-up benchmark) prints "first-paint" and the processor time the
// process has used so far ("first-paint cpu-ms=12.5") on standard output as soon as the main
// window's first frame is painted, and quits. A Mac root that is not the user's own is refused
// before anything in it is read: the reason on standard error and in a window, exit status 3
// (with the probe, "mac-root-refused" once that window is shown). "--section RAW" (for the
// benchmarks that measure a screen as a user leaves it open) opens the main window on that
// section; "--reduce-motion" turns the application's reduce-motion setting on.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStringList>

#include "Corvane/Applications/ApplicationUpdateCheck.h"
#include "Corvane/Files/CloudLocalCopyEviction.h"
#include "Corvane/HelperClient/HelperProcessProtection.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/UserCacheFolder.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/MacRootOwnership.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Platform/SessionBusSearch.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Platform/TrustedEnvironment.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizationReadAhead.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/FontConfigurationWarmUp.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/ThemeIcons.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/MainWindow.h"
#include "Corvane/UI/Shell/TerminationSignals.h"

namespace {

// Says on the terminal and in a window why the Mac root is not opened, and ends the process.
// Nothing of the Mac root has been read or written.
[[noreturn]] void refuseMacRoot(const std::string& path, const corvane::MacRootOwnership& ownership,
                                bool startupProbe) {
    const std::string language = corvane::L10n::language();
    const std::string message = ownership.message(language);
    std::fprintf(stderr, "Corvane: --mac-root %s: %s\n", path.c_str(), message.c_str());
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(ownership.title(language)),
                    QString::fromStdString(ownership.title(language)), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(message));
    if (startupProbe) {
        // The start-up probe shows the window and ends once it is on screen.
        box.show();
        QCoreApplication::processEvents();
        std::printf("mac-root-refused\n");
        std::fflush(stdout);
    } else {
        box.exec();
    }
    std::exit(3);
}

// Says that Corvane already runs on this store (another window of this user on this Mac) and
// ends the process: two windows would each write their settings and activity over the other's.
[[noreturn]] void refuseSecondWindow(bool startupProbe) {
    const std::string language = corvane::L10n::language();
    const std::string title = corvane::L10n::tr("Corvane è già aperto", language);
    const std::string message = corvane::L10n::tr(
        "Corvane è già aperto per te su questo Mac: usa la finestra già aperta. Due finestre cancellerebbero "
        "l’una le impostazioni e le attività registrate dall’altra.",
        language);
    std::fprintf(stderr, "Corvane: %s\n", message.c_str());
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(title),
                    QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(message));
    if (startupProbe) {
        box.show();
        QCoreApplication::processEvents();
        std::printf("second-window-refused\n");
        std::fflush(stdout);
    } else {
        box.exec();
    }
    std::exit(4);
}

void useMacRoot(const QString& folder, bool startupProbe) {
    // Resolved and opened here, once: a link on the way is followed now and never again.
    const std::string path = QDir(folder).absolutePath().toStdString();
    const corvane::MacRoot root = corvane::MacRoot::resolved(path);
    if (!root.isHost() && !root.identity()) {
        std::fprintf(stderr, "Corvane: --mac-root %s: %s\n", path.c_str(),
                     "the folder cannot be opened (it does not exist, is not a folder, or cannot be reached)");
        std::exit(2);
    }
    // Whose Mac it is, before anything in it is read or written: the window works on a Mac root
    // only for its owner (and on a real Mac's root-owned shape for root too).
    if (!root.isHost()) {
        corvane::MacRootOwnership ownership = corvane::MacRootOwnership::check(
            root.descriptor(), static_cast<std::uint32_t>(::geteuid()), root.userName());
        ownership.givenFolder = path;
        if (!ownership.allowed()) refuseMacRoot(path, ownership, startupProbe);
    }
    corvane::MacRoot::setCurrent(root);
    // iCloud files whose local copy is gone read as dataless, so the searches pass them by.
    corvane::FileFlags::setOverlay(corvane::CloudLocalCopyEviction::datalessFlagOverlay());
}

struct Arguments {
    bool startupProbe = false;
    std::optional<corvane::AppSection> section;
};

// The rest of the arguments is left to Qt.
Arguments applyArguments(const QStringList& arguments) {
    Arguments result;
    result.startupProbe = arguments.contains(QStringLiteral("--startup-probe"));
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasNext = i + 1 < arguments.size();
        if (argument == QStringLiteral("--mac-root") && hasNext) {
            useMacRoot(arguments.at(++i), result.startupProbe);
        } else if (argument.startsWith(QStringLiteral("--mac-root="))) {
            useMacRoot(argument.mid(11), result.startupProbe);
        } else if (argument == QStringLiteral("--language") && hasNext) {
            ++i;  // applied before QApplication (languageArgument)
        } else if (argument == QStringLiteral("--store-lookup-url") && hasNext) {
            corvane::ApplicationUpdateCheck::setStoreLookupBaseURLOverride(arguments.at(++i).toStdString());
        } else if (argument.startsWith(QStringLiteral("--store-lookup-url="))) {
            corvane::ApplicationUpdateCheck::setStoreLookupBaseURLOverride(argument.mid(19).toStdString());
        } else if (argument == QStringLiteral("--startup-probe")) {
            result.startupProbe = true;
        } else if (argument == QStringLiteral("--reduce-motion")) {
            corvane::ui::MotionSettings::instance().setReduceMotion(true);
        } else if (argument == QStringLiteral("--section") && hasNext) {
            result.section = corvane::appSectionFromString(arguments.at(++i).toStdString());
        }
    }
    return result;
}

// The model is gone and its tasks were told to stop: the engine calls still running end, and
// the tasks waiting for them resume (and end without touching the model) while the application
// still exists, instead of running on into the program's exit. A call that does not stop in
// time is left to the exit, as before.
void finishTasksInFlight() {
    constexpr int kRounds = 20;
    constexpr int kRoundMilliseconds = 100;
    for (int round = 0; round < kRounds; ++round) {
        const bool idle = corvane::engineThreadPool().waitForDone(kRoundMilliseconds);
        QCoreApplication::sendPostedEvents();
        if (idle && corvane::engineThreadPool().waitForDone(0)) return;
    }
}

// The sidebar's icons, the core and the maker's word mark: the pictures of the first frame.
QStringList firstFramePictures() {
    QStringList resources{QString::fromLatin1(corvane::ui::CorvaneBrandAssets::core),
                          QString::fromLatin1(corvane::ui::CorvaneBrandAssets::wordmark)};
    for (const corvane::AppSection section : corvane::kAllAppSections) {
        const std::string_view icon = corvane::sidebarIconResource(section);
        resources.append(QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())));
    }
    return resources;
}

// "--language CODE" or "--language=CODE" among the raw arguments (as applyArguments reads it).
std::optional<std::string> languageArgument(int argc, char* argv[]) {
    std::optional<std::string> language;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--language" && i + 1 < argc) {
            language = argv[++i];
        } else if (argument.starts_with("--language=")) {
            language = std::string(argument.substr(11));
        }
    }
    return language;
}

QStringList preferredFontFamilies() {
    QStringList names;
    for (const corvane::ui::Fonts::Family& family : corvane::ui::Fonts::preferredFamilies()) {
        names.append(QString::fromLatin1(family.name));
    }
    return names;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Not dumpable from the first line, wherever this copy runs: no other process of the user
    // may attach to it or write its memory through /proc, before or after the root helper
    // admitted it. And no code written at run time: the helper refuses a peer with executable
    // memory that no file backs, which Qt's regular expression compiler would make.
    corvane::protectProcessForHelper(true);
    // Before anything reads the environment (the session bus search, the catalogue, the font
    // warm-up, Qt, every child started later): the names in it that another user could steer —
    // root started with her HOME — are left out, so nothing of hers is read, made or run.
    const std::vector<corvane::TrustedEnvironment::Change> environmentChanges =
        corvane::TrustedEnvironment::applyToProcess();
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // Before any thread starts: it may change the environment.
    corvane::skipAFailingSessionBusSearch();
    // The locale as QApplication sets it, and the language asked for, before any thread starts:
    // the catalogue is read on a thread of its own from here on, while QApplication starts up.
    (void)std::setlocale(LC_ALL, "");
    if (const std::optional<std::string> language = languageArgument(argc, argv)) {
        corvane::L10n::setPreferredLanguagesOverride({*language});
    }
    if (!environmentChanges.empty()) {
        const std::string notice =
            corvane::TrustedEnvironment::notice(environmentChanges, corvane::L10n::language());
        if (!notice.empty()) {  // a change nobody named is not told
            std::fprintf(stderr, "Corvane: %s\n", notice.c_str());
            std::fflush(stderr);
        }
    }
    std::future<void> catalogue;
    try {
        catalogue = std::async(std::launch::async, [] { corvane::readLocalizationAhead(); });
    } catch (const std::system_error&) {
    }
    // The private copies of browser readings, and the command output folders, a killed Corvane
    // left in the temporary folder.
    std::future<void> abandonedReadings;
    try {
        abandonedReadings = std::async(std::launch::async, [] {
            (void)corvane::BrowserReadingFolder::removeAbandoned();
            (void)corvane::removeAbandonedCommandFolders();
        });
    } catch (const std::system_error&) {
    }
    corvane::ui::FontConfigurationWarmUp fonts(preferredFontFamilies());  // read while QApplication starts
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.io"));
    QApplication::setQuitOnLastWindowClosed(true);
    const Arguments arguments = applyArguments(QApplication::arguments());
    // One window per store of the user's settings and activity, held until the process ends;
    // claimed once the Mac root has been found to be this user's, before anything is read from it.
    const corvane::OwnFolderClaim store = corvane::OwnFolderClaim::claim(
        corvane::OwnPlaces::defaults(corvane::MacRoot::current(), corvane::OwnPlaces::environment()));
    if (store.outcome() == corvane::OwnFolderClaim::Outcome::heldElsewhere) refuseSecondWindow(arguments.startupProbe);
    // Brand images scaled to their drawn size are kept between launches in Corvane's own cache
    // folder (the Mac's place inside a Mac root, the XDG cache folder on the host), once the Mac
    // root has been found to be this user's.
    corvane::ui::CorvaneBrandAssets::setDrawnImageCacheFolder(corvane::UserCacheFolder::current().below("Brand"));
    // The first frame's pictures are read on threads of their own while the main thread builds
    // the window.
    corvane::ui::CorvaneBrandAssets::readKeptCopiesAhead(firstFramePictures());

    int status = 0;
    {
        // The window is built in the family fontconfig names while Qt's own font list is still
        // being read; it is measured once that list is ready.
        (void)corvane::ui::Fonts::chooseFirstInstalled(fonts.installedFamilies());
        // Theme icons are decoded here: only from the system's own folders.
        corvane::ui::ThemeIcons::confine();
        corvane::ui::CorvaneApplication corvane;
        if (arguments.startupProbe) {
            QObject::connect(&corvane.mainWindow(), &corvane::ui::MainWindow::firstPainted, &application, [] {
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);  // every thread of the process
                const double cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
                // Read by a program: a decimal point whatever the user's locale (printf's %f
                // would write the locale's comma).
                char number[32];
                const auto written = std::to_chars(number, number + sizeof number, cpuMilliseconds,
                                                   std::chars_format::fixed, 1);
                std::printf("first-paint cpu-ms=%.*s\n", static_cast<int>(written.ptr - number), number);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        if (arguments.section) corvane.model().setSection(*arguments.section);
        // Ended by a signal (a session's end, kill), as by Quit: the clean-up below still runs.
        const corvane::ui::TerminationSignals termination;
        (void)corvane.mainWindow();
        fonts.wait();
        corvane.showMainWindow();
        status = QApplication::exec();
    }
    finishTasksInFlight();
    return status;
}
