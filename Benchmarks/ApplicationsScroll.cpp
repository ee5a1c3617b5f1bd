// The applications inventory scrolled from top to bottom with 5,000 rows, their icons coming from
// 600 real bundles whose .icns files are decoded in the background (more bundles than the icon
// cache holds, so icons are evicted and decoded again as the list moves). Each step scrolls by
// one screen of rows and lets the event loop run, as a user's scrolling does; the longest stall
// of the GUI thread is measured by a 1 ms timer's largest gap. Reported against the 16 ms frame
// budget: the slowest step, the median step and the largest timer gap, median and spread over
// the runs (the icon cache is emptied before each run).
//
// Usage: BenchmarkApplicationsScroll [runs]   (runs >= 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <QtEndian>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 5'000;
constexpr int kBundles = 600;

std::string icnsFile(int seed) {
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 160, 220));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    const QByteArray entry = QByteArray("ic08") + bigEndian(static_cast<quint32>(8 + png.size())) + png;
    return (QByteArray("icns") + bigEndian(static_cast<quint32>(8 + entry.size())) + entry).toStdString();
}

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
        dir.writeFile(name + "/Contents/Resources/AppIcon.icns", icnsFile(index));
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

    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults = defaults;
    dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
        std::make_shared<testing::FakePrivilegedServiceRegistration>(), std::string("benchmark"), defaults);
    dependencies.operations.applicationScanOperation = [&](std::stop_token) -> QCoro::Task<ApplicationInventoryReading> {
        co_return ApplicationInventoryReading{applications, false};
    };
    AppModel model(std::move(dependencies));
    model.setApplicationReviewScope(ApplicationInventoryReview::Scope::allDetected);
    model.loadApplications();
    while (model.isWorking()) QCoreApplication::processEvents();

    ui::ApplicationsView view(model, false);
    view.resize(1016, 760);
    view.show();
    QCoreApplication::processEvents();
    view.refreshNow();
    ui::ApplicationInventoryView* list = view.inventoryPanel()->list();
    QScrollBar* bar = list->verticalScrollBar();
    std::printf("%zu rows in the list, %d bundles with icons, viewport %d px, %d runs\n",
                list->inventoryModel()->familyCount(), kBundles, list->viewport()->height(), runs);

    std::vector<double> slowest, medians, gaps;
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
    print("median scroll step", medians);
    print("largest GUI-thread gap", gaps);
    return 0;
}
