// The space map screen over a folder of 100,000 children, against the 16 ms frame budget: the
// first layout and paint of the bubbles and the list when the folder opens, expanding "Altri
// elementi" (every child listed), one scroll step through the expanded list, and select-all
// with the footer's totals, each from the action to the repainted widgets. Each case prints the
// median and the spread (fastest, slowest) of its runs, interleaved in one run, and its share of
// the frame; for scale it also prints one copy of the folder's child ids, the least any
// rebuild of the list's contents costs, the map's own walk of the folder's child chain (the
// floor of opening it), and repaints of the bubbles, the list and the whole screen alone. A
// case ends with one frame: the changed widgets marked and one pass of the event loop, which
// lays them out and repaints them once, as the window does.
//
// Usage: BenchmarkSpaceMapScreen [runs] [case]   (at least 5 runs, default 15; a case name —
// walk, open, expand, scroll, select — runs only that case, for profiling)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/SpaceMap/SpaceBubbleMap.h"
#include "Corvane/UI/SpaceMap/SpaceMapList.h"
#include "Corvane/UI/SpaceMap/SpaceMapView.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/SpaceMapRows.h"
#include "Support/TempDir.h"

namespace {

using corvane::AppModel;
using corvane::SpaceMap;
using Clock = std::chrono::steady_clock;

constexpr int kSpaceChildren = 100'000;
int spaceRuns = 15;
std::string spaceOnly;

bool spaceRunsCase(const char* name) { return spaceOnly.empty() || spaceOnly == name; }

// The event loop's idle work between two actions of a user (deferred layout, queued redraws).
void spaceIdle() {
    for (int turn = 0; turn < 200; ++turn) QCoreApplication::processEvents();
}

struct SpaceTiming {
    double median = 0;
    double fastest = 0;
    double slowest = 0;
};

// Runs `prepare` (not timed) and `body` (timed) once per run.
SpaceTiming spaceTime(const std::function<void()>& prepare, const std::function<void()>& body) {
    std::vector<double> times;
    for (int run = 0; run < spaceRuns; ++run) {
        prepare();
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void spaceReport(const char* name, const SpaceTiming& timing, double copy) {
    std::printf("%-42s %7.3f ms  (%7.3f … %7.3f)  %5.0f%% of 16 ms  %7.1fx one id copy\n", name, timing.median,
                timing.fastest, timing.slowest, timing.median / 16.0 * 100.0, timing.median / copy);
}

SpaceMap spaceBenchmarkMap() {
    std::vector<corvane::testing::SpaceRow> rows;
    rows.reserve(kSpaceChildren + 3);
    rows.push_back({"Users", -1, 0, true});
    rows.push_back({"Export", 0, 0, true});
    for (int i = 0; i < kSpaceChildren; ++i) {
        // Sizes spread over five orders of magnitude, a few bundles among them.
        const std::int64_t size = 4096 + static_cast<std::int64_t>((i * 2654435761u) % 50'000'000u);
        rows.push_back({"frame-" + std::to_string(i) + (i % 997 == 0 ? ".app" : ".png"), 1, size, i % 997 == 0});
    }
    return corvane::testing::makeSpaceMap(rows, {}, "/Users/anna");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) spaceRuns = std::max(5, std::atoi(argv[1]));
    if (argc > 2) spaceOnly = argv[2];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    corvane::L10n::setPreferredLanguagesOverride({"it"});

    corvane::testing::TempDir dir("corvane-space-benchmark");
    auto defaults = std::make_shared<corvane::UserDefaults>(dir / "defaults.json");
    auto scanner = std::make_shared<corvane::testing::FakeScanner>();
    scanner->spaceMap = [](const std::string&) { return spaceBenchmarkMap(); };
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults = defaults;
    dependencies.scannerCalls = scanner;
    dependencies.privilegedHelperController = std::make_shared<corvane::PrivilegedHelperController>(
        std::make_shared<corvane::testing::FakePrivilegedServiceRegistration>(), std::string("benchmark"), defaults);
    AppModel model(std::move(dependencies));
    model.scanSpace("/Users/anna");
    while (model.isWorking()) QCoreApplication::processEvents();

    corvane::ui::SpaceMapView view(model);
    view.resize(1100, 760);
    view.show();
    QCoreApplication::processEvents();
    view.refreshNow();
    corvane::ui::SpaceMapListView* list = view.list();
    corvane::ui::SpaceBubbleMap* bubbles = view.bubbleMap();
    // One frame: what changed is marked for repainting, and one pass of the event loop lays
    // out and repaints it, as the window would (one backing-store flush).
    const auto repaint = [&] {
        bubbles->update();
        list->viewport()->update();
        QCoreApplication::processEvents();
    };
    std::printf("%d children in one folder; %d runs, median (fastest … slowest)\n", kSpaceChildren, spaceRuns);

    model.navigateSpace(1);
    view.refreshNow();
    const SpaceTiming copy = spaceTime([] {}, [&] {
        const std::vector<SpaceMap::NodeID> ids = model.spaceChildIDs();
        if (ids.size() != kSpaceChildren) std::abort();
    });
    spaceReport("one copy of the folder's ids (reference)", copy, copy.median);
    if (spaceRunsCase("paint")) {
        spaceReport("repaint of the bubbles alone", spaceTime(spaceIdle, [&] { bubbles->repaint(); }), copy.median);
        spaceReport("repaint of the list alone", spaceTime(spaceIdle, [&] { list->viewport()->repaint(); }), copy.median);
        spaceReport("repaint of the whole screen", spaceTime(spaceIdle, [&] { view.repaint(); }), copy.median);
    }

    if (spaceRunsCase("walk")) {
        // The engine's floor for opening the folder: its child chain walked once.
        spaceReport("the map's walk of the child chain (floor)", spaceTime([] {}, [&] {
                        if (model.spaceMap()->childIDs(1).size() != kSpaceChildren) std::abort();
                    }),
                    copy.median);
    }
    if (spaceRunsCase("open")) {
        spaceReport("open the folder: layout and paint", spaceTime(
                        [&] {
                            model.navigateSpaceBack();
                            view.refreshNow();
                            spaceIdle();
                        },
                        [&] {
                            model.navigateSpace(1);
                            view.refreshNow();
                            repaint();
                        }),
                    copy.median);
    }
    model.navigateSpace(1);
    view.refreshNow();
    if (spaceRunsCase("expand")) {
        spaceReport("expand \"Altri elementi\"", spaceTime(
                        [&] {
                            if (view.showingOthers()) view.toggleOthers();
                            list->scrollToRow(0);
                            spaceIdle();
                        },
                        [&] {
                            view.toggleOthers();
                            repaint();
                        }),
                    copy.median);
    }
    if (spaceRunsCase("scroll")) {
        spaceReport("one scroll step (a page) when expanded", spaceTime(
                        [&] {
                            if (!view.showingOthers()) view.toggleOthers();
                            spaceIdle();
                        },
                        [&] {
                            QScrollBar* bar = list->verticalScrollBar();
                            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
                            repaint();
                        }),
                    copy.median);
    }
    if (spaceRunsCase("select")) {
        spaceReport("select all, with the footer's totals", spaceTime(
                        [&] {
                            model.selectSpaceFolderContents(false);
                            view.refreshNow();
                            spaceIdle();
                        },
                        [&] {
                            model.selectSpaceFolderContents(true);
                            view.refreshNow();
                            repaint();
                        }),
                    copy.median);
        // The model's share alone: the selection and its totals, without the screen.
        spaceReport("  of which the model (select, totals)", spaceTime(
                        [&] {
                            model.selectSpaceFolderContents(false);
                            static_cast<void>(model.spaceSelectionTotals());
                        },
                        [&] {
                            model.selectSpaceFolderContents(true);
                            static_cast<void>(model.spaceSelectionTotals());
                        }),
                    copy.median);
        spaceReport("  of which the screen's refresh (no paint)", spaceTime(
                        [&] {
                            model.selectSpaceFolderContents(false);
                            view.refreshNow();
                            spaceIdle();
                            model.selectSpaceFolderContents(true);
                        },
                        [&] { view.refreshNow(); }),
                    copy.median);
        if (model.spaceSelectionTotals().count != kSpaceChildren) {
            std::fprintf(stderr, "select-all chose %lld items\n",
                         static_cast<long long>(model.spaceSelectionTotals().count));
            return 1;
        }
    }
    return 0;
}
