// The cleanup screen over a 100,000-row scan result: what one click costs, from the control's
// action to the repainted list, against the 16 ms frame budget. Cases: toggling one row,
// select-all and deselect-all over every routine row, a page change of the flat list (250 more
// rows) and, for reference, an area change. Each selection case also prints the model's share
// (assigning the same selection, which rebuilds the selected rows and their measurement, timed
// alone) and the screen's share (the rest), and the ratio to one plain copy of a selection of
// every routine row, the least any value-assigned selection costs. Select-all and deselect-all
// start from an assigned selection each run; a last case times deselect-all after a select-all
// click, clicks only.
//
// Usage: BenchmarkCleanupScreen [runs]
// Instruction counts: valgrind --tool=callgrind --collect-atstart=no BenchmarkCleanupScreen 5
// collects only the timed clicks and dumps one profile per case, named after it (divide by runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif

#include <QApplication>
#include <QCoreApplication>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/TempDir.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;
int runs = 25;

std::vector<CleanupItem> makeRows() {
    std::mt19937_64 random(20240611);
    std::vector<CleanupItem> rows;
    rows.reserve(kRows);
    const CleanupCategory categories[] = {CleanupCategory::caches, CleanupCategory::caches, CleanupCategory::logs,
                                          CleanupCategory::diagnostics, CleanupCategory::aiClutter,
                                          CleanupCategory::trash, CleanupCategory::developer,
                                          CleanupCategory::installers};
    for (int index = 0; index < kRows; ++index) {
        CleanupItem item;
        const CleanupCategory category = categories[random() % std::size(categories)];
        item.category = category;
        item.path = "/Users/anna/Library/Caches/com.vendor" + std::to_string(index % 900) + ".App/Entry" +
                    std::to_string(index);
        item.size = static_cast<std::int64_t>(random() % 500'000'000);
        if (category == CleanupCategory::caches && index % 3 == 0) {
            item.applicationName = "App " + std::to_string(index % 900);
            item.applicationPath = "/Applications/App " + std::to_string(index % 900) + ".app";
        }
        rows.push_back(std::move(item));
    }
    return rows;
}

// Collects instructions (under callgrind) while it lives; a no-op elsewhere.
struct Counted {
    Counted() { CALLGRIND_TOGGLE_COLLECT; }
    ~Counted() { CALLGRIND_TOGGLE_COLLECT; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

double medianMilliseconds(const std::function<void()>& body) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* name, double milliseconds, double model, double copy) {
    std::printf("%-34s %7.2f ms %5.0f%% of 16 ms | model %6.2f ms, screen %6.2f ms (%4.0f%% of 16 ms) | %5.2fx one set copy\n",
                name, milliseconds, milliseconds / 16.0 * 100.0, model, std::max(0.0, milliseconds - model),
                std::max(0.0, milliseconds - model) / 16.0 * 100.0, milliseconds / copy);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    const std::vector<CleanupItem> rows = makeRows();
    testing::TempDir dir("corvane-screen-benchmark");
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults = defaults;
    dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
        std::make_shared<testing::FakePrivilegedServiceRegistration>(), std::string("benchmark"), defaults);
    dependencies.operations.cleanupScanOperation = [&rows](std::stop_token) -> QCoro::Task<CleanupScanResult> {
        CleanupScanResult result;
        result.items = rows;
        result.measuredPaths = kRows;
        result.measurementSummary = CleanupMeasurementSummary(rows, false);
        co_return result;
    };
    AppModel model(std::move(dependencies));
    model.scanCleanup();
    while (model.isWorking()) QCoreApplication::processEvents();
    model.setSelectedCleanupIDs({});

    ui::CleanupView view(model);
    view.resize(1016, 790);
    view.show();
    QCoreApplication::processEvents();
    view.refreshNow();
    ui::CleanupListView* list = view.flatList();
    const auto repaint = [&] {
        QCoreApplication::processEvents();
        list->viewport()->repaint();
    };
    const std::size_t routine = model.cleanupPresentation().area(CleanupArea::routine).items.size();
    std::printf("%d rows (%zu in the routine list); median of %d runs\n", kRows, routine, runs);

    // One plain copy of a selection of every routine row: what any assignment of the set costs.
    std::set<std::string> all;
    for (const auto& item : model.cleanupPresentation().area(CleanupArea::routine).items) all.insert(item.path);
    std::size_t sink = 0;
    const double copy = medianMilliseconds([&] {
        const std::set<std::string> copied = all;
        sink += copied.size();
    });

    // Toggling one row, with a few thousand rows already selected.
    std::set<std::string> some;
    for (const auto& item : model.cleanupPresentation().area(CleanupArea::routine).items) {
        if (some.size() < 5'000) some.insert(item.path);
    }
    model.setSelectedCleanupIDs(some);
    view.refreshNow();
    const std::string firstRow = list->listModel()->entry(0).item->path;
    const double toggle = medianMilliseconds([&] {
        const Counted counted;
        view.toggleItem(firstRow);
        repaint();
    });
    CALLGRIND_DUMP_STATS_AT("toggle one row");
    const double toggleModel = medianMilliseconds([&] {
        std::set<std::string> ids = model.selectedCleanupIDs();
        if (!ids.erase(firstRow)) ids.insert(firstRow);
        model.setSelectedCleanupIDs(std::move(ids));
    });
    report("toggle one row", toggle, toggleModel, copy);

    // Select-all over every routine row from nothing selected, and deselect-all back. The model's
    // share is the assignment of the same set, prepared beforehand and moved in.
    const auto timed = [](const std::function<void()>& prepare, const std::function<void()>& body) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            prepare();
            const auto start = Clock::now();
            body();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const auto clearSelection = [&] {
        model.setSelectedCleanupIDs({});
        view.refreshNow();
        repaint();
    };
    const auto selectEverything = [&] {
        model.setSelectedCleanupIDs(all);
        view.refreshNow();
        repaint();
    };
    const double selectAll = timed(clearSelection, [&] {
        const Counted counted;
        view.toggleSelectAll();
        repaint();
    });
    CALLGRIND_DUMP_STATS_AT("select-all");
    std::set<std::string> prepared;
    const double selectAllModel = timed(
        [&] {
            model.setSelectedCleanupIDs({});
            prepared = all;
        },
        [&] { model.setSelectedCleanupIDs(std::move(prepared)); });
    report("select-all (75,135 rows)", selectAll, selectAllModel, copy);
    const double deselectAll = timed(selectEverything, [&] {
        const Counted counted;
        view.toggleSelectAll();
        repaint();
    });
    CALLGRIND_DUMP_STATS_AT("deselect-all");
    const double deselectAllModel = timed([&] { model.setSelectedCleanupIDs(all); },
                                          [&] { model.setSelectedCleanupIDs({}); });
    report("deselect-all", deselectAll, deselectAllModel, copy);
    // The same click right after a select-all click, with no assignment between: what a user's
    // clicks cost when no fresh set replaced the selection (its nodes are reused, none freed).
    const double deselectAfterClick = timed(
        [&] {
            view.toggleSelectAll();
            repaint();
        },
        [&] {
            const Counted counted;
            view.toggleSelectAll();
            repaint();
        });
    CALLGRIND_DUMP_STATS_AT("deselect-all after a select-all click");
    report("deselect-all after select-all click", deselectAfterClick, 0, copy);

    // A page change: 250 more rows in the flat list (then back to the first page, not timed).
    std::vector<double> pages;
    for (int run = 0; run < runs; ++run) {
        view.selectRoutineFilter(RoutineCleanupFilter::userCaches);
        view.selectRoutineFilter(RoutineCleanupFilter::all);
        repaint();
        const auto start = Clock::now();
        {
            const Counted counted;
            view.showMoreRows();
            repaint();
        }
        pages.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    CALLGRIND_DUMP_STATS_AT("page change");
    std::sort(pages.begin(), pages.end());
    report("page change (250 more rows)", pages[pages.size() / 2], 0, copy);

    const double area = medianMilliseconds([&] {
        view.selectArea(view.screenState().selectedArea == CleanupArea::routine ? CleanupArea::developer
                                                                                 : CleanupArea::routine);
        repaint();
    });
    report("area change (not a frame target)", area, 0, copy);
    return sink == 0 ? 1 : 0;
}
