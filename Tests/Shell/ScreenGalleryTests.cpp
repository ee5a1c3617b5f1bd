// Every section and sheet of the main window on a generated demo Mac, as a user meets them after
// reading everything: in Italian and in English, at the default and the smallest window, under
// each font family the application may pick (one test per language and family). Each screen and sheet must
// show what a user needs: no text cut off (a label, a painted row, a clipped header), no control
// over another or cut by its frame (a button over a list's last row, the maker's signature over a
// button). With CORVANE_SCREEN_GALLERY=1 each is also pictured in
// <build>/screenshots/<family>/gallery/ for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Activity/ActivityView.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Cleanup/CleanupList.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupView.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Performance/PerformancePresenter.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Protection/ProtectionView.h"
#include "Corvane/UI/Shell/AboutWindow.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Corvane/UI/SpaceMap/SpaceMapSheets.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "Corvane/UI/Toolbox/ToolboxView.h"
#include "Support/DemoMacWindow.h"
#include "Support/FontFamilies.h"
#include "Support/Screenshots.h"
#include "Support/WindowFit.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace screenGalleryTests {

using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

const std::string kGalleryCloudWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";

void waitForIdle(AppModel& model) {
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 120)) << "the model stayed busy";
    spinLoop();
}

// The window once the section's cross-fade and the overlay are over (motion is reduced, so the
// views draw their final state at once).
void settleWindow(RootView& window) {
    waitUntil([&] { return !window.sectionSwitch()->isTransitioning() && window.findChildren<ScanOverlay*>().isEmpty(); },
              10);
    spinLoop();
}

// Whether the pictures are written: CORVANE_SCREEN_GALLERY=1 (writing them takes a third of the
// run, which CI spends on the checks instead).
bool writesGalleryPictures() {
    const char* wanted = std::getenv("CORVANE_SCREEN_GALLERY");
    return wanted != nullptr && std::string(wanted) == "1";
}

// Checks that `widget` (a window or a sheet) fits, and saves it as gallery/<name>.png when asked.
void picture(QWidget& widget, const QString& name) {
    spinLoop();
    if (writesGalleryPictures()) {
        widget.grab().save(corvane::testing::screenshotPath(QStringLiteral("gallery/") + name + QStringLiteral(".png")));
    }
    corvane::testing::expectWindowFits(widget, name);
}

// The dialog that `open` shows over `window`, pictured, then closed.
void pictureSheet(RootView& window, const QString& name, const std::function<void()>& open) {
    const QList<QDialog*> before = window.findChildren<QDialog*>();
    open();
    QDialog* sheet = nullptr;
    waitUntil(
        [&] {
            for (QDialog* dialog : window.findChildren<QDialog*>()) {
                if (dialog->isVisible() && !before.contains(dialog)) sheet = dialog;
            }
            return sheet != nullptr;
        },
        10);
    ASSERT_NE(sheet, nullptr) << name.toStdString() << ": no sheet opened";
    spinLoop();
    picture(*sheet, name);
    sheet->reject();
    spinLoop();
}

// One window of the tour: the default or the smallest size, its pictures named after `prefix`.
struct GalleryWindow {
    RootView* window;
    QString prefix;
    QString name(const QString& what) const { return prefix + what; }
};

template <class Screen>
Screen* openSection(RootView& window, AppSection section) {
    QTest::mouseClick(window.sidebar()->row(section), Qt::LeftButton);
    spinLoop();
    auto* screen = qobject_cast<Screen*>(window.sectionSwitch()->currentScreen());
    settleWindow(window);
    return screen;
}

// The demo Mac read by every section once: the overview analysis (cleanup, applications,
// startup, integrity, privacy, space map), the files, the installers, the machine's state,
// iCloud Drive, and the toolbox's Trash, AI-tool and leftovers readings.
class ScreenGallery : public ::testing::TestWithParam<std::tuple<const char*, std::string>> {
protected:
    void SetUp() override {
        CorvaneApplication::applyAppearance();
        MotionSettings::instance().setReduceMotion(true);
        const std::string& family = std::get<1>(GetParam());
        family_.emplace(family);
        if (!family_->installed()) GTEST_SKIP() << corvane::testing::missingFontFamily(family);
        demo_.emplace("corvane-gallery", [](const std::string&, DiskScanner::Dependencies& scanner, AppModel::Dependencies&) {
            scanner.cloud.workerExecutable = kGalleryCloudWorker;
        });
        if (!demo_->made()) GTEST_SKIP() << "python3 could not build the demo Mac: " << demo_->error();
        readEverything();
    }
    void TearDown() override {
        demo_.reset();
        family_.reset();
        MotionSettings::instance().setReduceMotion(false);
    }

    AppModel& model() { return demo_->model(); }

    void readEverything() {
        AppModel& model = this->model();
        RootView& window = demo_->window();
        model.refreshDeviceStatus();
        ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }, 60));
        model.runOverview();
        waitForIdle(model);
        auto* files = openSection<ClutterView>(window, AppSection::clutter);
        ASSERT_NE(files, nullptr);
        files->scanHome();
        waitForIdle(model);
        auto* applications = openSection<ApplicationsView>(window, AppSection::applications);
        ASSERT_NE(applications, nullptr);
        applications->select(ApplicationsMode::installers);
        waitForIdle(model);
        applications->select(ApplicationsMode::applications);
        auto* cloud = openSection<CloudCleanupView>(window, AppSection::cloudCleanup);
        ASSERT_NE(cloud, nullptr);
        cloud->scanICloudDrive();
        waitForIdle(model);
        model.setSection(AppSection::overview);
        spinLoop();
    }

    // Every section and its sheets in each window (the same language), the model's readings
    // shared: what a step asks of the model runs once for all of them.
    void tour(const std::vector<GalleryWindow>& windows) {
        AppModel& model = this->model();

        for (const GalleryWindow& shown : windows) {
            auto* device = openSection<DeviceStatusView>(*shown.window, AppSection::deviceStatus);
            ASSERT_NE(device, nullptr);
            device->refreshNow();
            picture(*shown.window, shown.name(QStringLiteral("device-status")));
            for (const DeviceMetricKind kind : kAllDeviceMetricKinds) {
                pictureSheet(*shown.window, shown.name(QStringLiteral("device-sheet-") + QString::fromLatin1(toString(kind).data())),
                             [&] {
                                 device->openDetail(kind);
                                 if (kind == DeviceMetricKind::storage) waitUntil([&] { return !model.isMeasuringTrash(); }, 30);
                                 if (device->detailSheet() != nullptr) device->detailSheet()->refreshNow();
                             });
            }
            openSection<QWidget>(*shown.window, AppSection::overview);
            picture(*shown.window, shown.name(QStringLiteral("overview")));
        }

        for (const GalleryWindow& shown : windows) {
            auto* cleanup = openSection<CleanupView>(*shown.window, AppSection::cleanup);
            ASSERT_NE(cleanup, nullptr);
            for (const CleanupArea area : kAllCleanupAreas) {
                cleanup->selectArea(area);
                cleanup->refreshNow();
                spinLoop();
                picture(*shown.window, shown.name(QStringLiteral("cleanup-") + QString::fromLatin1(toString(area).data())));
            }
            cleanup->selectArea(CleanupArea::routine);
            cleanup->refreshNow();
            const auto& entries = cleanup->flatList()->listModel()->entries();
            for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
                if (entries[static_cast<std::size_t>(row)].item == nullptr) continue;
                pictureSheet(*shown.window, shown.name(QStringLiteral("cleanup-details")),
                             [&] { cleanup->flatList()->activate(row, CleanupHit::details); });
                break;
            }
        }

        for (const GalleryWindow& shown : windows) {
            auto* protection = openSection<ProtectionView>(*shown.window, AppSection::protection);
            ASSERT_NE(protection, nullptr);
            protection->refreshNow();
            picture(*shown.window, shown.name(QStringLiteral("integrity-summary")));
            for (const auto& [detail, what] : {std::pair{ProtectionDetail::applications, "integrity-applications"},
                                               std::pair{ProtectionDetail::permissions, "integrity-permissions"},
                                               std::pair{ProtectionDetail::privacy, "integrity-privacy"}}) {
                protection->openDetail(detail);
                protection->refreshNow();
                settleWindow(*shown.window);
                picture(*shown.window, shown.name(QString::fromLatin1(what)));
                protection->back();
            }
            protection->openPrivacyHub();
            protection->refreshNow();
            settleWindow(*shown.window);
            picture(*shown.window, shown.name(QStringLiteral("integrity-privacy-hub")));
            protection->back();

            auto* startup = openSection<PerformanceView>(*shown.window, AppSection::performance);
            ASSERT_NE(startup, nullptr);
            for (const StartupCatalog catalog : kAllStartupCatalogs) {
                startup->selectCategory(catalog);
                startup->refreshNow();
                picture(*shown.window, shown.name(QStringLiteral("startup-") + QString::fromLatin1(toString(catalog).data())));
            }
            if (!model.startupItems().empty()) {
                pictureSheet(*shown.window, shown.name(QStringLiteral("startup-item-sheet")),
                             [&] { startup->inspect(model.startupItems().front()); });
            }
        }

        // Each mode asks for its reading again as it opens: once, then every window shows it.
        for (const auto& [mode, what] : {std::pair{ApplicationsMode::applications, "applications-inventory"},
                                         std::pair{ApplicationsMode::installers, "applications-installers"},
                                         std::pair{ApplicationsMode::updates, "applications-updates"}}) {
            for (const GalleryWindow& shown : windows) {
                auto* applications = openSection<ApplicationsView>(*shown.window, AppSection::applications);
                ASSERT_NE(applications, nullptr);
                applications->select(mode);
                waitForIdle(model);
                applications->refreshNow();
                settleWindow(*shown.window);
                picture(*shown.window, shown.name(QString::fromLatin1(what)));
                applications->select(ApplicationsMode::applications);
                waitForIdle(model);
            }
        }
        const auto lumen = std::find_if(model.applications().begin(), model.applications().end(),
                                        [](const ApplicationItem& item) { return item.name == "Lumen Editor"; });
        if (lumen != model.applications().end()) {
            model.reviewApplicationRemoval(*lumen);
            waitForIdle(model);
            for (const GalleryWindow& shown : windows) {
                auto* applications = openSection<ApplicationsView>(*shown.window, AppSection::applications);
                ASSERT_NE(applications, nullptr);
                applications->refreshNow();
                settleWindow(*shown.window);
                picture(*shown.window, shown.name(QStringLiteral("applications-uninstall-review")));
            }
            model.closeApplicationRemovalReview();
        }

        for (const GalleryWindow& shown : windows) {
            auto* files = openSection<ClutterView>(*shown.window, AppSection::clutter);
            ASSERT_NE(files, nullptr);
            for (const ClutterMode mode : kAllClutterModes) {
                files->setMode(mode);
                files->refreshNow();
                picture(*shown.window, shown.name(QStringLiteral("files-") + QString::fromLatin1(rawValue(mode).data())));
            }

            auto* space = openSection<SpaceMapView>(*shown.window, AppSection::spaceMap);
            ASSERT_NE(space, nullptr);
            space->refreshNow();
            picture(*shown.window, shown.name(QStringLiteral("space-map")));
            if (const SpaceMap* map = model.spaceMap()) {
                for (const SpaceMap::NodeID child : map->childIDs(0)) {
                    if (model.selectedSpaceIDs().empty() && map->entry(child).isRemovable) model.toggleSpaceSelection(child);
                }
                space->refreshNow();
                if (!model.selectedSpaceIDs().empty()) {
                    pictureSheet(*shown.window, shown.name(QStringLiteral("space-map-review")), [&] { space->requestReview(); });
                    const auto selected = model.selectedSpaceIDs();
                    for (const SpaceMap::NodeID id : selected) model.toggleSpaceSelection(id);
                }
            }

            auto* cloud = openSection<CloudCleanupView>(*shown.window, AppSection::cloudCleanup);
            ASSERT_NE(cloud, nullptr);
            cloud->refreshNow();
            picture(*shown.window, shown.name(QStringLiteral("icloud-copies")));

            openSection<ToolboxView>(*shown.window, AppSection::toolbox);
            picture(*shown.window, shown.name(QStringLiteral("toolbox")));
            openSection<ActivityView>(*shown.window, AppSection::activity);
            picture(*shown.window, shown.name(QStringLiteral("activity")));
        }

        // The toolbox's tools: each reading once, pictured in every window.
        for (const auto& [tool, what] : {std::pair{ToolKind::aiClutter, "toolbox-ai-clutter"},
                                         std::pair{ToolKind::orphanResiduals, "toolbox-leftovers"},
                                         std::pair{ToolKind::trash, "toolbox-trash"}}) {
            bool read = false;
            for (const GalleryWindow& shown : windows) {
                auto* toolbox = openSection<ToolboxView>(*shown.window, AppSection::toolbox);
                ASSERT_NE(toolbox, nullptr);
                // The other windows show the reading the model holds for the active tool.
                if (!read) {
                    toolbox->run(tool);
                    waitForIdle(model);
                    read = true;
                }
                toolbox->refreshNow();
                settleWindow(*shown.window);
                picture(*shown.window, shown.name(QString::fromLatin1(what)));
            }
        }
    }

    std::optional<corvane::testing::ScopedFontFamily> family_;
    std::optional<corvane::testing::DemoMacWindow> demo_;
};

// A test per language and family: both languages in one test outlasted its time on a busy machine.
TEST_P(ScreenGallery, EverySectionAndSheetAtBothSizes) {
    AppModel& model = this->model();
    const char* language = std::get<0>(GetParam());
    const corvane::testing::ScopedLanguage scoped(language);
    RootView::Environment shell;
    shell.defaults = demo_->defaults();
    shell.playSound = [](OperationSound) {};
    // No status banner leaves by itself in the middle of the tour.
    shell.bannerLifetime = shell.attentionBannerLifetime = std::chrono::minutes(10);
    RootView normal(model, shell);
    normal.resize(1240, 790);
    RootView smallest(model, shell);
    smallest.resize(1080, 720);
    normal.show();
    smallest.show();
    spinLoop();
    const QString lang = QString::fromLatin1(language);
    tour({{&normal, lang + QStringLiteral("-default-")}, {&smallest, lang + QStringLiteral("-smallest-")}});
    if (HasFatalFailure()) return;
    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);
    AboutWindow about;
    about.show();
    AppBundle::setContentsPathOverride("");
    picture(about, lang + QStringLiteral("-about"));
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndFonts, ScreenGallery, corvane::testing::languagesAndFontFamilies(),
                         corvane::testing::languageAndFontFamilyName);

}  // namespace screenGalleryTests
}  // namespace
}  // namespace corvane::ui
