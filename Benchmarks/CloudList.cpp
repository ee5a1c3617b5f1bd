// The iCloud local-copies screen over 200,000 measured files with 100,000 of them marked: what
// a redraw costs against its 20 ms budget. Cases, interleaved in every run: the screen's totals
// summed from scratch (the selected local bytes over the marks, the folder's measures) and the
// footer, as after marks set from elsewhere (the screen keeps the sum between redraws); one mark
// added by its row and the whole screen redrawn; and, once per list, the index by path the
// totals use.
// Beside them, one plain pass summing the local bytes of every file, the least any total costs
// (no tool users know computes these totals: they are the cloud worker's measures, not the disk's).
//
// Usage: BenchmarkCloudList [runs]   (at least 5; default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupPresenter.h"
#include "Corvane/UI/CloudCleanup/CloudCleanupView.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Support/ModelHarness.h"

namespace {

using namespace corvane;

constexpr int kItems = 200'000;
int runs = 7;

CloudScanResult makeResult() {
    std::mt19937_64 random(20250612);
    CloudScanResult result;
    result.isComplete = true;
    result.items.reserve(kItems);
    for (int index = 0; index < kItems; ++index) {
        CloudItem item;
        item.path = "/Users/anna/Library/Mobile Documents/com~apple~CloudDocs/Progetti " + std::to_string(index % 900) +
                    "/documento-" + std::to_string(index) + ".pdf";
        item.size = 4'096 + static_cast<std::int64_t>(random() % 80'000'000);
        item.localSize = random() % 5 == 0 ? 0 : item.size;
        item.isUbiquitous = true;
        item.availability = item.localSize > 0 ? CloudAvailability::current : CloudAvailability::onlineOnly;
        item.syncState = {true, true, false, false, false};
        item.measurementCoverage = CloudScanCoverage::complete;
        item.localFile = CloudLocalFile{};
        result.totals.logicalBytes.knownSubtotal = saturatingAdd(result.totals.logicalBytes.knownSubtotal, item.size);
        result.totals.localAllocatedBytes.knownSubtotal =
            saturatingAdd(result.totals.localAllocatedBytes.knownSubtotal, item.localSize);
        result.items.push_back(std::move(item));
    }
    result.totals.logicalBytes.bytes = result.totals.logicalBytes.knownSubtotal;
    result.totals.localAllocatedBytes.bytes = result.totals.localAllocatedBytes.knownSubtotal;
    std::sort(result.items.begin(), result.items.end(),
              [](const CloudItem& a, const CloudItem& b) { return a.size != b.size ? a.size > b.size : a.path < b.path; });
    return result;
}

void report(const char* name, const bench::Spread& timing, double budget, double pass) {
    std::printf("%-40s %8.2f ms (%7.2f … %7.2f) %5.0f%% of %2.0f ms | %6.1fx one plain pass\n", name, timing.median,
                timing.low, timing.high, timing.median / budget * 100.0, budget, timing.median / pass);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) runs = std::max(5, std::atoi(argv[1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    const CloudScanResult measured = makeResult();
    corvane::testing::ModelHarness harness;
    harness.operations.cloudScanOperation = [&measured](std::string, std::stop_token) -> QCoro::Task<CloudScanResult> {
        co_return measured;
    };
    AppModel& model = harness.make();
    model.scanCloud("/Users/anna/Library/Mobile Documents/com~apple~CloudDocs");
    while (model.isWorking()) QCoreApplication::processEvents();
    std::set<std::string> marks;
    for (std::size_t index = 0; index < model.cloudItems().size() && marks.size() < 100'000; index += 2) {
        marks.insert(model.cloudItems()[index].path);
    }
    model.setSelectedCloudIDs(marks);

    ui::CloudCleanupView view(model);
    view.resize(1240, 790);
    view.show();
    QCoreApplication::processEvents();
    view.refreshNow();
    std::printf("%d files, %zu marked; %d runs, interleaved; load %s (a shared machine)\n", kItems,
                model.selectedCloudIDs().size(), runs, bench::loadAverage().c_str());

    std::vector<double> passTimes, totalsTimes, markTimes, indexTimes;
    std::int64_t sink = 0;
    const std::string extra = model.cloudItems()[1].path;
    for (int run = 0; run < runs; ++run) {
        passTimes.push_back(bench::milliseconds([&] {
            sink += saturatingSum(model.cloudItems(), [](const CloudItem& item) { return item.localSize; });
        }));
        ui::CloudItemIndex index;
        indexTimes.push_back(bench::milliseconds([&] { index = ui::CloudItemIndex(model.cloudItems()); }));
        totalsTimes.push_back(bench::milliseconds([&] {
            const std::int64_t selected =
                ui::CloudCleanupPresenter::selectedLocalTotal(index, model.selectedCloudIDs(), model.hasPartialCloudScan());
            sink += static_cast<std::int64_t>(ui::CloudCleanupPresenter::footerText(model.selectedCloudIDs().size(), selected).size());
            sink += static_cast<std::int64_t>(ui::CloudCleanupPresenter::bigFigure(model.cloudScanResult(), false).size());
        }));
        markTimes.push_back(bench::milliseconds([&] {
            view.toggleItem(extra);
            view.list()->viewport()->repaint();
        }));
    }
    const double pass = bench::spreadOf(passTimes).median;
    report("totals and footer (100,000 marks)", bench::spreadOf(totalsTimes), 20, pass);
    report("one mark, the screen redrawn", bench::spreadOf(markTimes), 20, pass);
    report("index by path (once per list)", bench::spreadOf(indexTimes), 100, pass);
    std::printf("one plain pass over the local bytes: %.2f ms; sink %lld\n", pass, static_cast<long long>(sink));
    return 0;
}
