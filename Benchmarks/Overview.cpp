// The overview analysis against the same engine calls made one after another.
//
// Builds the full-size demo Mac (or opens DIR) and alternates, R rounds (default 7): the model's
// analysis from a fresh model (so the home folder's space map is measured each time), as the
// overview button runs it, and the scanner operations it is made of called in turn on one
// thread: the cleanup scan, the application inventory and its partial flag, the startup items,
// the disk, the AI-tool and browser caches, the space map of the home folder, the integrity check
// of the applications and startup items, and the four readings of the privacy report. One round
// of each warms the page cache first. `du -sx` of the home folder runs in the same rounds, as the
// tool a user would reach for to see what fills the disk: it gives the scale of the tree and a
// floor for one walk of it. Prints medians with their spread (min–max), the ratios (target for
// the analysis against the calls in turn: <= 0.8) and the home folder's size, with the load.
// Usage: BenchmarkOverview [rounds] [DIR]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ApplicationDiskScanner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMac.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using corvane::AppModel;
using corvane::DiskScanner;

void print(const char* name, const std::vector<double>& seconds) {
    const bench::Spread spread = bench::spreadOf(seconds);
    std::printf("%-40s %8.2f s  (%.2f–%.2f s, %zu runs)\n", name, spread.median, spread.low, spread.high, seconds.size());
}

// The analysis as the overview button runs it, on a model that holds no space map yet; with
// `stages`, the time at which each progress value was set is added to it.
double overviewSeconds(const std::string& scratch, int round,
                       std::vector<std::pair<double, double>>* stages = nullptr) {
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults =
        std::make_shared<corvane::UserDefaults>(scratch + "/defaults-" + std::to_string(round) + ".json");
    dependencies.privilegedHelperController = std::make_shared<corvane::PrivilegedHelperController>(
        std::make_shared<corvane::testing::FakePrivilegedServiceRegistration>(), std::string("bench"),
        dependencies.defaults);
    AppModel model(std::move(dependencies));
    QEventLoop loop;
    QObject::connect(&model, &AppModel::isWorkingChanged, &loop, [&] {
        if (!model.isWorking()) loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    if (stages) {
        QObject::connect(&model, &AppModel::workProgressChanged, &loop, [&] {
            if (!model.workProgress()) return;
            stages->emplace_back(*model.workProgress(),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
    }
    const double seconds = bench::seconds([&] {
        model.runOverview();
        loop.exec();
    });
    if (model.activities().empty()) std::fprintf(stderr, "the analysis did not complete: %s\n",
                                                 model.statusMessage().value_or("").c_str());
    return seconds;
}

// The same engine calls, one after the other; with `parts`, each call's own time is added to it
// under its name (which calls bound the analysis: it can be no quicker than its longest stage).
double sequentialSeconds(std::vector<std::pair<const char*, double>>* parts = nullptr) {
    return bench::seconds([parts] {
        DiskScanner scanner;
        const auto timed = [parts](const char* name, const std::function<void()>& call) {
            const double seconds = bench::seconds(call);
            if (parts) parts->emplace_back(name, seconds);
        };
        std::vector<corvane::ApplicationItem> applications;
        std::vector<corvane::StartupItem> startupItems;
        timed("A scanCleanup", [&] { (void)scanner.scanCleanup(); });
        timed("B scanApplications", [&] {
            applications = scanner.scanApplications();
            (void)scanner.partialApplicationInventory();
        });
        timed("C scanStartupItems", [&] { startupItems = scanner.scanStartupItems(); });
        timed("D diskSnapshot", [&] { (void)scanner.diskSnapshot(); });
        timed("E scanAIClutter", [&] { (void)scanner.scanAIClutter(); });
        timed("F scanPrivacyItems", [&] { (void)scanner.scanPrivacyItems(); });
        timed("G scanSpace (home)", [&] { (void)scanner.scanSpace(scanner.home()); });
        timed("H inspectProtection", [&] { (void)scanner.inspectProtection(applications, startupItems); });
        timed("I1 privacy: permissions", [&] { (void)scanner.appPermissionScan(); });
        timed("I2 privacy: browsers", [&] { (void)scanner.browserPrivacySources(); });
        timed("I3 privacy: recent items", [&] { (void)scanner.recentItemGroups(); });
        timed("I4 privacy: Wi-Fi networks", [&] { (void)scanner.preferredWiFiNetworks(); });
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    QCoreApplication application(argc, argv);

    corvane::testing::TempDir dir("corvane-bench-overview");
    std::string macFolder = argc > 2 ? std::string(argv[2]) : dir / "mac";
    if (argc <= 2) {
        corvane::testing::DemoMacOptions options;
        options.scale = 1.0;
        if (corvane::testing::makeDemoMac(macFolder, options).status != 0) {
            std::fprintf(stderr, "skipped: scripts/make-demo-mac failed (python3 missing?)\n");
            return 0;
        }
    }
    corvane::MacRoot::setCurrent(corvane::MacRoot(macFolder));
    const std::string home = corvane::MacRoot::current().home();

    std::vector<double> overview;
    std::vector<double> sequential;
    std::vector<double> du;
    const auto duSeconds = [&] {
        return bench::seconds([&] { (void)corvane::testing::runProgram("/usr/bin/du", {"-sx", home}); });
    };
    std::vector<std::pair<double, double>> stages;
    (void)overviewSeconds(dir.path(), -1, &stages);  // warm the page cache and the engines
    std::vector<std::pair<const char*, double>> parts;
    (void)sequentialSeconds(&parts);
    (void)duSeconds();
    const std::string loadBefore = bench::loadAverage();
    for (int round = 0; round < rounds; ++round) {
        overview.push_back(overviewSeconds(dir.path(), round));
        sequential.push_back(sequentialSeconds());
        du.push_back(duSeconds());
    }

    const corvane::testing::ProgramRun size = corvane::testing::runProgram("/usr/bin/du", {"-sx", home});
    std::printf("home folder, du -sx (KiB): %s", size.output.c_str());
    std::printf("load average before: %s, after: %s (a shared machine)\n", loadBefore.c_str(),
                bench::loadAverage().c_str());
    print("overview analysis (runOverview)", overview);
    print("the same engine calls, in turn", sequential);
    print("du -sx of the home folder", du);
    std::printf("the analysis's progress over time (warm-up round):");
    for (const auto& stage : stages) std::printf("  %.2f at %.2f s", stage.first, stage.second);
    std::printf("\n");
    std::printf("the calls one by one (warm-up round):\n");
    for (const auto& part : parts) std::printf("  %-30s %6.2f s\n", part.first, part.second);
    std::printf("ratio, analysis / calls in turn:          %.2f  (target <= 0.8)\n",
                bench::median(overview) / bench::median(sequential));
    std::printf("ratio, analysis / du -sx of the home:     %.2f\n", bench::median(overview) / bench::median(du));
    return 0;
}
