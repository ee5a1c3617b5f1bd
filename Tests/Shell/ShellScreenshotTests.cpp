// Pictures of the shell for people to look at, written with QWidget::grab() (and a 2x rendering)
// into <build>/screenshots/: the main window on a generated demo Mac, before and after a cleanup
// scan; the scan overlay during a long scan, with the sweep and with a known progress; the
// information window; and the removal-details sheet. Each picture's texts must fit their space.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/MainWindow.h"
#include "Corvane/UI/Shell/RemovalDetails.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ShellText.h"
#include "Shell/ShellTestSupport.h"
#include "Support/DemoMac.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"
#include "Support/ScopedMacRoot.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace shellScreenshotTests {

using corvane::testing::expectNoCutText;
using corvane::testing::screenshotPath;
using corvane::testing::settle;
using corvane::testing::ShellHarness;
using corvane::testing::waitUntil;

// Saves the widget as shown (grab) and rendered at 2x beside it ("name@2x.png").
void save(QWidget& widget, const QString& name) {
    // Runs posted events and deferred deletions first, so the picture shows the widget after
    // pending layout work and after replaced children are gone.
    settle();
    const QImage image = widget.grab().toImage();
    // An ASSERT in a void helper returns only from save, so a null grab skips this widget's files
    // while the test itself goes on.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    // The 2x copy is a buffer twice the widget's size with device pixel ratio 2, so render()
    // paints in the widget's own coordinates at two pixels per point on each axis: a 1240×790 root
    // gives a 2480×1580 image.
    QImage retina(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    retina.setDevicePixelRatio(2);
    // The new buffer's pixels are not set, so it is cleared to transparent before the widget
    // paints over it.
    retina.fill(Qt::transparent);
    widget.render(&retina);
    QString retinaName = name;
    retinaName.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    EXPECT_TRUE(retina.save(screenshotPath(retinaName)));
    // Checked after both files are written, so a picture with cut text is still saved for people
    // to look at.
    expectNoCutText(widget, name);
}

// The scanner's own calls on the demo Mac, with the startup volume read from the file system that
// holds the demo (the device readings of the Mac are not part of this build yet).
class DemoMacCalls final : public AppModelScanner {
public:
    DemoMacCalls(std::shared_ptr<AppModelScanner> real, std::string root) : real_(std::move(real)), root_(std::move(root)) {}

    // Only the disk reading is replaced; every other call below goes unchanged to the real scanner
    // calls.
    QCoro::Task<DiskSnapshot> diskSnapshot() override {
        struct statvfs volume {};
        DiskSnapshot snapshot{"Macintosh HD", 0, 0};
        // statvfs returns 0 on success; on failure the snapshot keeps its name with zero total and
        // zero available.
        if (::statvfs(root_.c_str(), &volume) == 0) {
            // Blocks times fragment size, both widened to 64 bits before the product: 1,000,000
            // blocks of 4,096 bytes give 4,096,000,000 bytes.
            snapshot.total = static_cast<std::int64_t>(volume.f_blocks) * static_cast<std::int64_t>(volume.f_frsize);
            // f_bavail counts the blocks free to an unprivileged process, which can be fewer than
            // f_bfree.
            snapshot.available = static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
        }
        co_return snapshot;
    }
    QCoro::Task<std::vector<StartupItem>> scanStartupItems() override { return real_->scanStartupItems(); }
    QCoro::Task<StartupItemsReading> readStartupItems() override { return real_->readStartupItems(); }
    QCoro::Task<LoginItemsReading> readLoginItems(bool prompt) override { return real_->readLoginItems(prompt); }
    QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) override {
        return real_->deviceStatusSnapshot(stop);
    }
    QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) override {
        return real_->scanInstallers(std::move(folder), std::move(stop));
    }
    QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) override {
        return real_->measureProtectedCleanupCachesWithAuthorization(std::move(stop));
    }
    QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) override {
        return real_->scanSpace(std::move(folder), std::move(stop));
    }
    QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) override {
        return real_->trashSpaceItems(std::move(removals));
    }

private:
    std::shared_ptr<AppModelScanner> real_;
    std::string root_;
};

// Lets running animations (fades, glides, slides) finish.
void letAnimationsEnd() {
    // Waits 700 ms of real time, running events in slices of at most 10 ms so that timers get
    // their turns.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ShellScreenshots, MainWindowOnTheDemoMac) {
    corvane::testing::TempDir dir("corvane-shell-demo");
    const std::string root = dir.makeDirectory("mac");
    corvane::testing::DemoMacOptions options;
    options.scale = 0.05;
    const auto made = corvane::testing::makeDemoMac(root, options);
    // The demo is built by a python3 script; when it does not succeed, the test is skipped rather
    // than failed.
    if (made.status != 0) GTEST_SKIP() << "python3 could not build the demo Mac: " << made.error;
    // The Mac root points at the demo for as long as macRoot lives.
    corvane::testing::ScopedMacRoot macRoot(root);
    // Lets the application find the bundle contents; it is cleared again at the end of the test.
    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);

    ShellHarness fakes;  // only for its helper registration and the recorded sounds
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
    CorvaneApplication::Environment environment;
    // Called by the application to build its model; it captures defaults, root and fakes by
    // reference, so it must run while this test's locals are alive.
    environment.makeModel = [&] {
        AppModel::Dependencies dependencies;
        dependencies.defaults = defaults;
        dependencies.scanner = std::make_shared<DiskScanner>();
        // The real disk scanner's calls, wrapped so that only the disk reading comes from statvfs
        // on the demo root.
        dependencies.scannerCalls = std::make_shared<DemoMacCalls>(makeDiskScannerModelCalls(dependencies.scanner), root);
        dependencies.privilegedHelperController =
            std::make_shared<PrivilegedHelperController>(fakes.registration, std::string("demo"), defaults);
        return std::make_unique<AppModel>(std::move(dependencies));
    };
    AppUpdateConfiguration configuration;
    configuration.availability = AppUpdateConfiguration::Availability::developmentBuild;
    environment.updateConfiguration = configuration;
    environment.quit = [] {};
    // Starts from the harness's root environment for its sound recording, then swaps in the shared
    // defaults and the system clock, so the scan overlay reads real time.
    environment.root = fakes.rootEnvironment();
    environment.root.defaults = defaults;
    environment.root.clock = ScanOverlay::Clock::system();
    CorvaneApplication app(std::move(environment));
    app.showMainWindow();
    MainWindow& window = app.mainWindow();
    AppModel& model = app.model();
    // The first picture is taken only once the start-up loads have published a disk total above 1.
    ASSERT_TRUE(waitUntil([&] { return model.disk().total > 1; }, 30)) << "the start-up loads publish the disk";
    letAnimationsEnd();
    save(window, QStringLiteral("main-overview.png"));

    model.setSection(AppSection::cleanup);
    // A real cleanup scan of the demo; the wait below ends when the model is idle again, with a
    // limit of 120.
    model.scanCleanup();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120));
    letAnimationsEnd();
    ASSERT_NE(window.rootView()->banner(), nullptr);
    save(window, QStringLiteral("main-cleanup-banner.png"));

    model.setSection(AppSection::spaceMap);
    letAnimationsEnd();
    save(window, QStringLiteral("main-space-map.png"));
    // Clears the override so that later tests see the unchanged contents path.
    AppBundle::setContentsPathOverride("");
}

TEST(ShellScreenshots, OverlayDuringALongScan) {
    ShellHarness harness;
    // The overlay reads this wall clock through rootEnvironment(), and its value sets where the
    // sweep is drawn.
    harness.wall = 3.6 * 1000 + 0.35 * 3.6;  // the sweep a third of its way along
    AppModel& model = harness.model();
    model.setSection(AppSection::cleanup);
    RootView root(model, harness.rootEnvironment());
    root.resize(1240, 790);
    root.show();
    // HeldScanner keeps the installer scan pending, so the model stays working and the overlay
    // stays up.
    harness.startLongScan();
    // Waits until the scan has reached the scanner, so the overlay is already showing before the
    // clock moves.
    ASSERT_TRUE(waitUntil([&] { return harness.scanner->installerScans == 1; }));
    // Moving the monotonic clock changes the elapsed time the overlay reads, while the scan is
    // still held.
    harness.monotonic += 14.2;
    AppModelTesting::setStatusMessage(model, "Cerco installer e archivi nella cartella autorizzata…");
    letAnimationsEnd();
    save(root, QStringLiteral("overlay-scan.png"));

    // A progress value gives the picture with a known progress instead of the sweep.
    AppModelTesting::setWorkProgress(model, 0.62);
    harness.monotonic += 9;
    AppModelTesting::setStatusMessage(model, "Misuro le cache dell’utente e i log delle applicazioni…");
    letAnimationsEnd();
    save(root, QStringLiteral("overlay-progress.png"));

    // The stop, then the stopped banner.
    model.stopScan();
    // stopScan requests the stop; HeldScanner sees it within its 5 ms poll and ends with
    // CancellationError, after which the model goes idle.
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    letAnimationsEnd();
    save(root, QStringLiteral("overlay-stopped-banner.png"));
}

TEST(ShellScreenshots, AboutWindow) {
    // The window reads the bundle while it is built, so the override is cleared only after it
    // exists and before the picture.
    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);
    AboutWindow about;
    about.show();
    AppBundle::setContentsPathOverride("");
    save(about, QStringLiteral("about-window.png"));
}

TEST(ShellScreenshots, RemovalDetailsSheetAndRow) {
    // A single cache item from which the sheet's guidance, removal key and selection key are all
    // derived.
    CleanupItem item;
    item.path = "/Users/demo/Library/Caches/com.apple.Safari/WebKitCache/Version 16/Blobs";
    item.category = CleanupCategory::caches;
    item.size = 734'003'200;
    RemovalDetails details;
    details.title = "Cache di Safari";
    details.path = item.path;
    details.guidance = RemovalGuidance::cleanup(item);
    details.removalKey = removalMethodKey(item);
    details.selectionKey = CleanupSelectionPolicy::explanationKey(item);
    RemovalDetailsView sheet(details);
    sheet.show();
    save(sheet, QStringLiteral("removal-details.png"));

    // The same details with an attribution and a residual guidance; title, path and both keys
    // carry over from the first sheet.
    details.attributionKey = "Collegata all’app dal suo identificativo.";
    details.guidance = RemovalGuidance::residual(AppResidualKind::applicationSupport, true);
    RemovalDetailsView attributed(details);
    attributed.show();
    save(attributed, QStringLiteral("removal-details-attribution.png"));

    // A row as a host shows it: the badge and the link.
    SectionWorkspaceBackground card(13);
    card.resize(620, 64);
    // The layouts are made without a parent: names goes into row, and row goes into the card's
    // content layout, so the card ends up holding them all.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    // The label and the button below are children of card, so they are destroyed with it.
    names->addWidget(makeLabel(QStringLiteral("Cache di Safari"), Fonts::system(13, Fonts::semibold), CorvaneTheme::text(), &card),
                     0, Qt::AlignLeft);
    names->addWidget(new RemovalGuidanceLabel(details.guidance, &card), 0, Qt::AlignLeft);
    // Stretch 1 gives the names the spare width and keeps the button at its own size on the right.
    row->addLayout(names, 1);
    row->addWidget(new RemovalDetailsButton(details, CorvaneTheme::mint(), &card), 0, Qt::AlignVCenter);
    card.contentLayout()->addLayout(row);
    card.show();
    save(card, QStringLiteral("removal-details-row.png"));
}

}  // namespace shellScreenshotTests
}  // namespace
}  // namespace corvane::ui
