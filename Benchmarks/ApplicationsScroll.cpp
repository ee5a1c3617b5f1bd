// The applications inventory scrolled from top to bottom with 5,000 rows, their icons coming from
// 600 real bundles whose .icns files are decoded in the background (more bundles than the icon
// cache holds, so icons are evicted and decoded again as the list moves). Each step scrolls by
// one screen of rows and lets the event loop run, as a user's scrolling does; the longest stall
// of the GUI thread is measured by a 1 ms timer's largest gap. Reported against the 16 ms frame
// budget: the slowest step, the 95th percentile and median steps and the largest timer gap,
// median and spread over the runs (the icon cache is emptied before each run). On a loaded
// machine the slowest step and the largest gap include time the process waited for a CPU.
//
// Usage: BenchmarkApplicationsScroll [runs]   (runs >= 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include "ApplicationsBenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/IcnsImage.h"
#include "Support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 5'000;
constexpr int kBundles = 600;

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    const int runs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    testing::TempDir dir("corvane-applications-scroll");
    std::vector<std::string> bundles;
    for (int index = 0; index < kBundles; ++index) {
        testing::ApplicationBundleLayout layout;
        layout.extraInfo["CFBundleIconFile"] = "AppIcon";
        const std::string name = "App" + std::to_string(index) + ".app";
        bundles.push_back(testing::makeApplicationBundle(dir / name, layout));
        dir.writeFile(name + "/Contents/Resources/AppIcon.icns", testing::icnsWithPNG(QColor::fromHsv(index * 37 % 360, 160, 220), 256));
    }
    std::vector<ApplicationItem> applications;
    for (int index = 0; index < kRows; ++index) {
        ApplicationItem item;
        // Distinct rows; every row's icon is one of the bundles on disk.
        item.path = bundles[static_cast<std::size_t>(index % kBundles)] + (index < kBundles ? "" : "/../" +
                    std::string("App") + std::to_string(index % kBundles) + ".app");
        item.name = "Application " + std::to_string(index);
        item.version = "1." + std::to_string(index % 10);
        item.size = 1'000'000 + index;
        item.bundleIdentifier = "com.example.app" + std::to_string(index);
        ApplicationItem::Storage storage;
        storage.bundleBytes = item.size;
        item.storage = storage;
        applications.push_back(std::move(item));
    }

    const std::unique_ptr<AppModel> model = bench::applicationsModel(applications, dir / "defaults.json");
    const std::unique_ptr<ui::ApplicationsView> view = bench::shownApplicationsView(*model);
    ui::ApplicationInventoryView* list = view->inventoryPanel()->list();
    QScrollBar* bar = list->verticalScrollBar();
    std::printf("%zu rows in the list, %d bundles with icons, viewport %d px, %d runs\n",
                list->inventoryModel()->familyCount(), kBundles, list->viewport()->height(), runs);

    std::vector<double> slowest, p95s, medians, gaps;
    for (int run = 0; run < runs; ++run) {
        ui::ApplicationIconCache::shared().clear();
        bar->setValue(0);
        QCoreApplication::processEvents();
        // The largest gap between ticks of a 1 ms timer: how long the GUI thread was unavailable.
        QElapsedTimer sinceTick;
        double largestGap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            largestGap = std::max(largestGap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        ticker.start();
        std::vector<double> steps;
        while (bar->value() < bar->maximum()) {
            const auto start = Clock::now();
            bar->setValue(bar->value() + list->viewport()->height());
            QCoreApplication::processEvents();  // paints the rows that scrolled in
            steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Let the icon thread deliver, as the time between a user's scroll steps would.
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 8) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        ticker.stop();
        slowest.push_back(*std::max_element(steps.begin(), steps.end()));
        std::sort(steps.begin(), steps.end());
        p95s.push_back(steps[steps.size() * 95 / 100]);
        medians.push_back(medianOf(steps));
        gaps.push_back(largestGap);
    }
    const auto print = [](const char* name, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const double median = values[values.size() / 2];
        std::printf("%-28s median %6.2f ms (%6.2f .. %6.2f) | %5.0f%% of 16 ms\n", name, median, values.front(),
                    values.back(), median / 16.0 * 100.0);
    };
    print("slowest scroll step", slowest);
    print("95th percentile step", p95s);
    print("median scroll step", medians);
    print("largest GUI-thread gap", gaps);
    return 0;
}
