// The files screen over 100,000 large files: what one user action costs, from the control to the
// repainted list, against the 16 ms frame budget. Cases, interleaved in every run: the sort into
// the scanner's order (largest first, the order the model publishes), every one of the 168
// combinations of the type, size and last-access filters (their median and their slowest), a
// change of the review scope (the model's list switches, the screen follows) and a change of the
// list's current row. Each prints its median and spread over the runs, its share of the 16 ms
// frame, and its ratio to one plain copy of the list's positions, the least any filtered list
// costs.
//
// Usage: BenchmarkFilesScreen [runs]   (at least 5; default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Clutter/ClutterLists.h"
#include "Corvane/UI/Clutter/ClutterView.h"
#include "Support/ModelHarness.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;
using FileReviewFilters::AccessAge;
using FileReviewFilters::FileType;
using FileReviewFilters::Size;

constexpr int kFiles = 100'000;
int runs = 7;

std::vector<LargeFileItem> makeFiles(Date now) {
    std::mt19937_64 random(20250314);
    const char* extensions[] = {"mov", "mp4", "zip", "dmg", "pdf", "csv", "tiff", "heic", "qcow2", "iso", "sql", "bin"};
    const char* folders[] = {"Movies", "Documents/Progetti", "Downloads", "Pictures/Archivio", "Desktop", "Music"};
    std::vector<LargeFileItem> files;
    files.reserve(kFiles);
    for (int index = 0; index < kFiles; ++index) {
        LargeFileItem file;
        file.path = std::string("/Users/anna/") + folders[random() % std::size(folders)] + "/Cartella " +
                    std::to_string(index % 700) + "/file-" + std::to_string(index) + "." +
                    extensions[random() % std::size(extensions)];
        file.size = 52'428'800 + static_cast<std::int64_t>(random() % 4'000'000'000ULL);
        const auto age = random() % 900;
        if (age < 850) file.lastAccessedAt = now - std::chrono::hours(static_cast<int>(age) * 24 + 3);
        if (age >= 880) file.lastAccessedAt = now + std::chrono::hours(24);  // a clock ahead: unknown
        files.push_back(std::move(file));
    }
    return files;
}

struct Timing {
    double median = 0;
    double low = 0;
    double high = 0;
};

Timing summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}


double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The main thread's processor time of every timed action, beside its wall time: on a loaded
// machine the wall time also counts the time other processes held the processor.
std::map<std::string, std::vector<double>> processorTimes;

double millisecondsOf(const std::function<void()>& body, const std::string& processorKey = {}) {
    const double processorStart = threadMilliseconds();
    const auto start = Clock::now();
    body();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!processorKey.empty()) processorTimes[processorKey].push_back(threadMilliseconds() - processorStart);
    return wall;
}

void report(const char* name, const Timing& timing, double copy, const std::string& processorKey = {}) {
    std::printf("%-36s %7.2f ms (%6.2f … %6.2f) %5.0f%% of 16 ms | %6.1fx one copy of the positions", name,
                timing.median, timing.low, timing.high, timing.median / 16.0 * 100.0, timing.median / copy);
    if (!processorKey.empty()) std::printf(" | processor %6.2f ms", summarise(processorTimes[processorKey]).median);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) runs = std::max(5, std::atoi(argv[1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});
    const Date now = std::chrono::system_clock::now();

    corvane::testing::ModelHarness harness;
    harness.scanner->largeFiles = makeFiles(now);
    AppModel& model = harness.make();
    model.scanClutter("/Users/anna");
    while (model.isWorking()) QCoreApplication::processEvents();

    ui::ClutterView::Environment environment;
    environment.now = [now] { return now; };
    ui::ClutterView view(model, environment);
    view.resize(1240, 790);
    view.show();
    QCoreApplication::processEvents();
    view.refreshNow();
    ui::LargeFileListView* list = view.largeFileList();
    const auto repaint = [&] {
        view.refreshNow();
        list->viewport()->repaint();
    };
    // Warm: the file types are read on the first pass that filters by type.
    view.setLargeFileType(FileType::videos);
    view.setLargeFileType(FileType::all);
    repaint();
    std::printf("%d large files, %zu in the standard review; %d runs, interleaved\n", kFiles,
                model.reviewableLargeFiles().size(), runs);

    std::vector<std::uint32_t> positions(model.reviewableLargeFiles().size());
    for (std::size_t index = 0; index < positions.size(); ++index) positions[index] = static_cast<std::uint32_t>(index);
    std::vector<LargeFileItem> unsorted = model.largeFiles();
    std::shuffle(unsorted.begin(), unsorted.end(), std::mt19937_64(7));

    std::vector<double> copyTimes, sortTimes, scopeTimes, rowTimes, reviewTimes;
    std::map<std::tuple<FileType, Size, AccessAge>, std::vector<double>> filterTimes;
    std::size_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        copyTimes.push_back(millisecondsOf([&] {
            const std::vector<std::uint32_t> copied = positions;
            sink += copied.size();
        }));
        // The list's order: every position ranked by size, largest first, equal sizes in order.
        sortTimes.push_back(millisecondsOf([&] {
            std::vector<std::pair<std::int64_t, std::uint32_t>> keys;
            keys.reserve(unsorted.size());
            for (std::uint32_t index = 0; index < unsorted.size(); ++index) keys.emplace_back(-unsorted[index].size, index);
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            sink += keys.size();
        }, "sort"));
        for (const FileType type : FileReviewFilters::kAllFileTypes) {
            for (const Size size : FileReviewFilters::kAllSizes) {
                for (const AccessAge age : FileReviewFilters::kAllAccessAges) {
                    filterTimes[{type, size, age}].push_back(millisecondsOf([&] {
                        view.setLargeFileFilters({type, size, age});
                        list->viewport()->repaint();
                    }, "filter"));
                }
            }
        }
        view.setLargeFileFilters({});
        repaint();
        for (const PersonalFileReviewScope scope : {PersonalFileReviewScope::allDetected, PersonalFileReviewScope::standard}) {
            scopeTimes.push_back(millisecondsOf([&] {
                view.setReviewScope(scope);
                list->viewport()->repaint();
            }, "scope"));
        }
        rowTimes.push_back(millisecondsOf([&] {
            list->setCurrentIndex(list->listModel()->index((run * 7) % 20));
            list->viewport()->repaint();
        }, "row"));
        // Off the frame: the standard review of a new list, made on the engine pool by the scan.
        reviewTimes.push_back(millisecondsOf([&] {
            sink += AppModel::reviewableLargeFiles(model.largeFiles(), PersonalFileReviewScope::standard,
                                                   std::string("/Users/anna"))
                        .size();
        }, "review"));
    }

    const Timing copy = summarise(copyTimes);
    std::vector<double> filterMedians;
    std::vector<std::pair<double, std::tuple<FileType, Size, AccessAge>>> slowest;
    for (const auto& [combination, times] : filterTimes) {
        filterMedians.push_back(summarise(times).median);
        slowest.emplace_back(filterMedians.back(), combination);
    }
    const Timing filters = summarise(filterMedians);
    std::sort(slowest.rbegin(), slowest.rend());
    report("sort into the scanner's order", summarise(sortTimes), copy.median, "sort");
    report("a filter combination (median)", filters, copy.median, "filter");
    report("a filter combination (slowest)", {filters.high, filters.high, filters.high}, copy.median);
    report("review scope change", summarise(scopeTimes), copy.median, "scope");
    report("current row change", summarise(rowTimes), copy.median, "row");
    report("standard review (engine pool)", summarise(reviewTimes), copy.median, "review");
    std::printf("one copy of the positions: %.3f ms; %zu filter combinations\n", copy.median, filterTimes.size());
    std::printf("slowest combinations:");
    for (std::size_t index = 0; index < 3 && index < slowest.size(); ++index) {
        const auto& [ms, combination] = slowest[index];
        const auto& [type, size, age] = combination;
        view.setLargeFileFilters({type, size, age});
        std::printf(" %s/%s/%s %.2f ms (%d rows);", FileReviewFilters::toString(type).data(),
                    FileReviewFilters::toString(size).data(), FileReviewFilters::toString(age).data(), ms,
                    list->listModel()->rowCount());
    }
    std::printf("\n");
    return sink == 0 ? 1 : 0;
}
