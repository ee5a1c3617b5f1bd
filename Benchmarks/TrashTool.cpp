// The trash tool over 100,000 entries in three Trashes (60,000, 30,000 and 10,000): what a user's
// action costs from the model to the repainted screen, against its 50 ms budget. Cases,
// interleaved in every run: installing a reading and drawing its first pages (the model checks
// and groups the report, the screen builds its paged rows, the list lays out and paints),
// selecting everything (capped at 10,000) and redrawing, one entry ticked, and the
// confirmation's snapshot of 10,000 entries. Beside them, what users would run to see a Trash of
// that size: `ls -f` of a folder holding 100,000 entries (when the scratch disk or /tmp allows),
// and one plain copy of the report, the least any reading of it costs.
//
// Usage: BenchmarkTrashTool [runs]   (at least 5; default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Toolbox/RowList.h"
#include "Corvane/UI/Toolbox/TrashToolView.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

namespace {

using namespace corvane;

constexpr int kEntries = 100'000;
int runs = 7;

TrashScanReport makeReport() {
    std::mt19937_64 random(20250611);
    const char* extensions[] = {"pdf", "jpg", "png", "txt", "zip", "docx", "mov", "", "key", "csv"};
    TrashScanReport report;
    const int counts[] = {60'000, 30'000, 10'000};
    const char* names[] = {"Macintosh HD", "Archivio Foto", "Backup"};
    for (int source = 0; source < 3; ++source) {
        TrashSource trash;
        trash.id = "source-" + std::to_string(source);
        trash.name = names[source];
        trash.kind = source == 0 ? TrashSource::Kind::home : TrashSource::Kind::volume;
        trash.canEmpty = true;
        trash.entryCount = counts[source];
        report.sources.push_back(trash);
        for (int index = 0; index < counts[source]; ++index) {
            TrashEntry entry;
            entry.id = "trash:" + std::to_string(source) + "-" + std::to_string(index);
            entry.sourceID = trash.id;
            entry.token = newUUIDString();
            const char* extension = extensions[random() % std::size(extensions)];
            entry.name = "documento " + std::to_string(index) + (*extension != '\0' ? std::string(".") + extension : "");
            entry.path = "/Users/anna/.Trash/" + entry.name;
            entry.size = 1'024 + static_cast<std::int64_t>(random() % 50'000'000);
            entry.canEmpty = random() % 17 != 0;
            entry.isDirectory = random() % 11 == 0;
            trash.size += entry.size;
            report.entries.push_back(std::move(entry));
        }
        report.sources.back().size = trash.size;
    }
    return report;
}

void report(const char* name, const bench::Spread& timing, double budget, double copy) {
    std::printf("%-44s %8.2f ms (%7.2f … %7.2f) %5.0f%% of %2.0f ms | %6.1fx one copy of the report\n", name, timing.median,
                timing.low, timing.high, timing.median / budget * 100.0, budget, timing.median / copy);
}

// A folder of 100,000 empty files, for `ls -f`; "" when it cannot be made.
std::string makeListingFolder(const corvane::testing::TempDir& dir) {
    const std::string folder = dir / "Trash";
    if (::mkdir(folder.c_str(), 0755) != 0) return {};
    const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return {};
    for (int index = 0; index < kEntries; ++index) {
        const int fd = ::openat(dirfd, ("documento " + std::to_string(index)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            ::close(dirfd);
            return {};
        }
        ::close(fd);
    }
    ::close(dirfd);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) runs = std::max(5, std::atoi(argv[1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    const TrashScanReport reading = makeReport();
    corvane::testing::ModelHarness harness;
    harness.operations.trashScanOperation = [&reading](std::stop_token) -> QCoro::Task<TrashScanReport> { co_return reading; };
    AppModel& model = harness.make();
    model.scanTrashTool();
    while (model.isWorking()) QCoreApplication::processEvents();

    ui::TrashToolView view(model);
    view.resize(936, 700);  // the toolbox's detail area in the default window
    view.show();
    QCoreApplication::processEvents();
    ui::RowListView* list = view.list();
    const auto draw = [&] {
        view.refreshNow();
        list->doItemsLayout();
        list->viewport()->repaint();
    };
    draw();

    corvane::testing::TempDir dir("corvane-trash-bench");
    const std::string folder = makeListingFolder(dir);
    const std::string ls = bench::installedTool({"ls"});
    std::printf("%d entries in 3 Trashes; %d runs, interleaved; load %s (a shared machine)\n", kEntries, runs,
                bench::loadAverage().c_str());

    std::vector<double> copyTimes, installTimes, selectAllTimes, toggleTimes, snapshotTimes, lsTimes;
    std::size_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        copyTimes.push_back(bench::milliseconds([&] {
            const TrashScanReport copied = reading;
            sink += copied.entries.size();
        }));
        // The reading arrives from the engine by move, as in the application.
        TrashScanReport arriving = reading;
        installTimes.push_back(bench::milliseconds([&] {
            model.applyTrashReport(std::move(arriving));
            draw();
        }));
        selectAllTimes.push_back(bench::milliseconds([&] {
            model.selectAllTrashEntries();
            draw();
        }));
        toggleTimes.push_back(bench::milliseconds([&] {
            model.toggleTrashEntry(reading.entries[static_cast<std::size_t>(run) * 3].id);
            draw();
        }));
        snapshotTimes.push_back(bench::milliseconds([&] { sink += model.trashConfirmationSelection().value_or(TrashConfirmationSelection{}).ids.size(); }));
        if (!folder.empty() && !ls.empty()) {
            lsTimes.push_back(bench::milliseconds([&] { sink += bench::toolOutputBytes({ls, "-f", folder}); }));
        }
        model.setSelectedTrashIDs({});
    }

    const double copy = bench::spreadOf(copyTimes).median;
    report("install a reading, draw its first pages", bench::spreadOf(installTimes), 50, copy);
    report("select everything (10,000), redraw", bench::spreadOf(selectAllTimes), 50, copy);
    report("tick one entry, redraw", bench::spreadOf(toggleTimes), 16, copy);
    report("confirmation snapshot of 10,000 entries", bench::spreadOf(snapshotTimes), 16, copy);
    if (!lsTimes.empty()) {
        const bench::Spread listing = bench::spreadOf(lsTimes);
        std::printf("%-44s %8.2f ms (%7.2f … %7.2f) | first pages %.2fx of ls\n", "ls -f of a folder of 100,000 entries",
                    listing.median, listing.low, listing.high, bench::spreadOf(installTimes).median / listing.median);
    } else {
        std::printf("ls -f: skipped (no folder of 100,000 entries could be made)\n");
    }
    std::printf("one copy of the report: %.2f ms; %zu rows on screen; sink %zu\n", copy, view.rows().size(), sink);
    return 0;
}
