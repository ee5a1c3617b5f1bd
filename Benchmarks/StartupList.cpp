// The "Avvio e sistema" screen with 2,000 background items whose programs lie in 250 real
// application bundles (each with its own .icns picture): the time from the model publishing the
// list to the screen's first painted frame of it (the presenter's passes over the list, the list
// model's reset and the rows on screen with their icon tiles), against the 50 ms the screen
// allows itself, median and spread over the runs; then the whole list scrolled through once,
// counting the icon lookups against the distinct bundles in view, with the icons cached per list
// revision (a second scroll through the same list looks nothing up). A new list is published for
// every run, so every run looks its icons up afresh. On a loaded machine the times include time
// the process waited for a CPU; the main thread's CPU time beside them does not.
//
// Usage: BenchmarkStartupList [runs]   (runs >= 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Performance/PerformanceView.h"
#include "Corvane/UI/Performance/StartupLists.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/IcnsImage.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 2'000;
constexpr int kBundles = 250;
constexpr double kBudgetMs = 50;

// The main thread's own CPU time, which a loaded machine does not inflate with waiting.
double threadCpuMs() {
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    const int runs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    corvane::testing::TempDir dir("corvane-startup-list");
    std::vector<std::string> bundles;
    for (int index = 0; index < kBundles; ++index) {
        corvane::testing::ApplicationBundleLayout layout;
        layout.extraInfo["CFBundleIconFile"] = "AppIcon";
        const std::string name = "App" + std::to_string(index) + ".app";
        bundles.push_back(corvane::testing::makeApplicationBundle(dir / name, layout));
        dir.writeFile(name + "/Contents/Resources/AppIcon.icns",
                      corvane::testing::icnsWithPNG(QColor::fromHsv(index * 37 % 360, 160, 220), 256));
    }
    // Names as launch items have them: vendors' reverse-DNS labels, every fifth outside a bundle.
    const auto items = [&bundles](int run) {
        std::vector<StartupItem> list;
        for (int index = 0; index < kItems; ++index) {
            StartupItem item;
            item.domain = index % 7 == 0 ? "Daemon" : index % 5 == 0 ? "Sistema" : "Utente";
            item.path = "/Library/LaunchAgents/com.vendor" + std::to_string(index) + ".run" + std::to_string(run) + ".plist";
            item.label = "com.vendor" + std::to_string(index) + ".agent";
            if (index % 5 != 4) {
                item.program = bundles[static_cast<std::size_t>(index % kBundles)] + "/Contents/MacOS/Agent";
            } else {
                item.program = "/usr/local/bin/agent" + std::to_string(index);
            }
            list.push_back(std::move(item));
        }
        return list;
    };

    corvane::testing::ModelHarness harness;
    AppModel& model = harness.make();
    int lookups = 0;
    ui::PerformanceView::Environment environment;
    environment.iconProvider = [&lookups](const std::string& path) {
        ++lookups;
        return ui::LaunchItemIcons::workspaceIcon(path);
    };
    ui::PerformanceView view(model, environment);
    view.resize(1020, 790);
    view.show();
    QCoreApplication::processEvents();
    ui::StartupListView* list = view.backgroundPanel()->list();

    std::vector<double> firstPaint, firstPaintCpu;
    std::vector<int> scrollLookups, visibleBundles, secondScrollLookups;
    for (int run = 0; run < runs; ++run) {
        harness.scanner->startupItems = items(run);
        const std::string firstPath = harness.scanner->startupItems.front().path;
        lookups = 0;
        const auto start = Clock::now();
        const double startCpu = threadCpuMs();
        model.refreshStartupItems();
        // The list arrives on the next loop turns (the previous run's list has as many rows, so
        // wait for this run's own); the first frame that shows it ends the run.
        while (list->model()->rowCount() != kItems || list->listModel()->startupItem(0).path != firstPath) {
            QCoreApplication::processEvents();
        }
        view.refreshNow();
        view.repaint();
        list->viewport()->repaint();
        firstPaint.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        firstPaintCpu.push_back(threadCpuMs() - startCpu);

        // Scroll through every row; count the distinct bundles that came into view.
        std::set<std::string> seen;
        QScrollBar* bar = list->verticalScrollBar();
        const auto noteVisible = [&] {
            for (int row = list->indexAt(QPoint(1, 1)).row(); row >= 0 && row < kItems; ++row) {
                const QRect rect = list->visualRect(list->model()->index(row, 0));
                if (rect.top() > list->viewport()->height()) break;
                const auto& shown = list->listModel()->row(row);
                if (shown.iconPath) seen.insert(*shown.iconPath);
            }
        };
        bar->setValue(0);
        noteVisible();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + list->viewport()->height());
            list->viewport()->repaint();
            noteVisible();
        }
        scrollLookups.push_back(lookups);
        visibleBundles.push_back(static_cast<int>(seen.size()));
        const int before = lookups;
        for (bar->setValue(0); bar->value() < bar->maximum(); bar->setValue(bar->value() + list->viewport()->height())) {
            list->viewport()->repaint();
        }
        secondScrollLookups.push_back(lookups - before);
    }

    const bench::Spread wall = bench::spreadOf(firstPaint);
    const bench::Spread cpu = bench::spreadOf(firstPaintCpu);
    std::printf("%d background items, %d bundles with icons, viewport %d px, %d runs, load %s\n", kItems, kBundles,
                list->viewport()->height(), runs, bench::loadAverage().c_str());
    std::printf("publish to first paint      median %6.2f ms (%6.2f .. %6.2f) | %5.0f%% of %.0f ms\n", wall.median,
                wall.low, wall.high, wall.median / kBudgetMs * 100.0, kBudgetMs);
    std::printf("  main thread's CPU time     median %6.2f ms (%6.2f .. %6.2f) | %5.0f%% of %.0f ms\n", cpu.median,
                cpu.low, cpu.high, cpu.median / kBudgetMs * 100.0, kBudgetMs);
    for (int run = 0; run < runs; ++run) {
        std::printf("run %d: icon lookups %d for %d distinct bundles in view (ratio %.2f); second scroll %d\n", run,
                    scrollLookups[static_cast<std::size_t>(run)], visibleBundles[static_cast<std::size_t>(run)],
                    static_cast<double>(scrollLookups[static_cast<std::size_t>(run)]) /
                        std::max(1, visibleBundles[static_cast<std::size_t>(run)]),
                    secondScrollLookups[static_cast<std::size_t>(run)]);
    }
    return 0;
}
