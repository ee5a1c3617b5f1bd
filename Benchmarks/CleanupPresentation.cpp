// Building the cleanup presentation snapshot of 50,000 rows, as the model does on the main thread
// after every change of its list; the frame budget is 16 ms. Prints the median build time, its
// share of the budget, and the ratio to two plain baselines: one copy of the row list (the least a
// value-copying build would pay) and one std::stable_sort of the rows by size.
//
// Cases: a realistic mix (user caches of 800 applications, language folders of 300 applications
// in 40 languages, logs, system caches …, sizes spread over many orders with some ties), handed
// over as a shared store; the same rows handed over as a copy, which is what AppModel does while
// it keeps its rows in a plain vector (the copy and its release are then part of every rebuild);
// and a worst case where every size is equal, so that every row's name takes part in the
// collation. Building includes dropping the snapshot, as the model does when it replaces one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Shared/L10n.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 50'000;
int runs = 25;  // argv[1] may lower it (profiling under valgrind)

const std::vector<std::string> kLanguages{
    "ar", "ca", "cs", "da", "de", "el", "en", "en-GB", "es", "es-419", "fi", "fr", "fr-CA", "he",
    "hi", "hr", "hu", "id", "it", "ja", "ko", "ms", "nb", "nl", "pl", "pt-BR", "pt-PT", "ro",
    "ru", "sk", "sv", "th", "tr", "uk", "vi", "zh-Hans", "zh-Hant", "zh-HK", "de-feminine", "Base"};

std::vector<CleanupItem> makeRows(bool equalSizes) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> magnitude(0.0, 9.5);
    const auto size = [&]() -> std::int64_t {
        if (equalSizes) return 4096;
        if (random() % 20 == 0) return 0;
        const auto bytes = static_cast<std::int64_t>(std::pow(10.0, magnitude(random)));
        return random() % 4 == 0 ? (bytes / 4096 + 1) * 4096 : bytes;  // some sizes round to blocks and tie
    };
    const auto state = [&] {
        const auto r = random() % 50;
        return r == 0 ? DiskMeasurementState::partial : r == 1 ? DiskMeasurementState::unavailable
                                                               : DiskMeasurementState::complete;
    };

    std::vector<CleanupItem> rows;
    rows.reserve(kRows);
    const auto add = [&](CleanupCategory category, std::string path) -> CleanupItem& {
        CleanupItem item;
        item.path = std::move(path);
        item.size = size();
        item.category = category;
        item.measurementState = state();
        rows.push_back(std::move(item));
        return rows.back();
    };
    for (int i = 0; i < 20'000; ++i) {
        const int app = i % 800;
        auto& item = add(CleanupCategory::caches, "/Users/anna/Library/Caches/com.Vendor" + std::to_string(app) +
                                                      ".App/Cache" + std::to_string(i / 800) + "Data");
        if (app % 10 != 0) {
            item.applicationName = (app % 3 == 0 ? "app " : "App ") + std::to_string(app);
            item.applicationPath = "/Applications/App " + std::to_string(app) + ".app";
        }
        if (app % 7 == 0) item.cacheRootPath = "/Users/anna/Library/Containers/c" + std::to_string(app);
    }
    for (int i = 0; i < 12'000; ++i) {
        const int app = i / static_cast<int>(kLanguages.size()) % 300;
        const std::string& language = kLanguages[static_cast<std::size_t>(i) % kLanguages.size()];
        auto& item = add(CleanupCategory::languageFiles, "/Applications/Tool " + std::to_string(app) +
                                                             ".app/Contents/Resources/" + language + ".lproj");
        item.applicationName = "Tool " + std::to_string(app);
        item.applicationPath = "/Applications/Tool " + std::to_string(app) + ".app";
        item.languageIdentifier = language;
        item.isRemovable = app % 9 != 0;
    }
    const auto fill = [&](CleanupCategory category, int count, const std::string& folder) {
        for (int i = 0; i < count; ++i) {
            auto& item = add(category, folder + "/Entry " + std::to_string(i) + (i % 2 ? ".log" : ".ips"));
            item.isRemovable = category != CleanupCategory::systemLogs || i % 2 == 0;
        }
    };
    fill(CleanupCategory::logs, 5'000, "/Users/anna/Library/Logs");
    fill(CleanupCategory::systemLogs, 3'000, "/Library/Logs");
    fill(CleanupCategory::systemCaches, 2'000, "/Library/Caches");
    fill(CleanupCategory::diagnostics, 2'000, "/Users/anna/Library/Logs/DiagnosticReports");
    fill(CleanupCategory::trash, 2'000, "/Users/anna/.Trash");
    fill(CleanupCategory::aiClutter, 1'500, "/Users/anna/.cache/huggingface");
    fill(CleanupCategory::developer, 1'500, "/Users/anna/Library/Developer/Xcode/DerivedData");
    fill(CleanupCategory::installers, 500, "/Users/anna/Downloads");
    fill(CleanupCategory::universalBinaries, 500, "/Applications");
    return rows;
}

template <typename Work>
double medianMilliseconds(Work work) {
    work();  // warm-up: collators, allocator
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* name, double milliseconds, double copyBaseline, double sortBaseline) {
    std::printf("%-48s %8.2f ms  %5.0f%% of 16 ms  %5.2fx one copy  %5.2fx one stable_sort\n", name, milliseconds,
                milliseconds / 16.0 * 100.0, milliseconds / copyBaseline, milliseconds / sortBaseline);
}

}  // namespace

// Usage: BenchmarkCleanupPresentation [runs [case]]; case is "shared", "copy" or "ties" (all
// when left out), so that a profiler can look at one case.
int main(int argc, char** argv) {
    if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
    const std::string only = argc > 2 ? argv[2] : "";
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    L10n::setPreferredLanguagesOverride({"it"});
    std::size_t sink = 0;

    const auto rows = std::make_shared<const std::vector<CleanupItem>>(makeRows(false));

    const double copy = medianMilliseconds([&] {
        std::vector<CleanupItem> copied = *rows;
        sink += copied.size();
    });
    std::vector<const CleanupItem*> pointers;
    for (const auto& row : *rows) pointers.push_back(&row);
    const double sort = medianMilliseconds([&] {
        auto order = pointers;
        std::stable_sort(order.begin(), order.end(), [](const CleanupItem* a, const CleanupItem* b) {
            return a->size != b->size ? a->size > b->size : a->path < b->path;
        });
        sink += order.size();
    });
    std::printf("%d rows; baselines: one copy of the rows %.2f ms, one stable_sort by size %.2f ms\n", kRows, copy,
                sort);

    if (wanted("shared")) {
        const double shared = medianMilliseconds([&] {
            const CleanupPresentationSnapshot snapshot(rows, UUID::random());
            sink += snapshot.languageGroups.size();
        });
        report("snapshot, rows shared (store constructor)", shared, copy, sort);
    }
    if (wanted("copy")) {
        const double copied = medianMilliseconds([&] {
            const CleanupPresentationSnapshot snapshot(std::vector<CleanupItem>(*rows), UUID::random());
            sink += snapshot.languageGroups.size();
        });
        report("snapshot, rows copied (AppModel today)", copied, copy, sort);
    }
    if (wanted("ties")) {
        const auto equal = std::make_shared<const std::vector<CleanupItem>>(makeRows(true));
        const double ties = medianMilliseconds([&] {
            const CleanupPresentationSnapshot snapshot(equal, UUID::random());
            sink += snapshot.languageGroups.size();
        });
        report("snapshot, every size equal (all names compared)", ties, copy, sort);
    }
    return sink == 0 ? 1 : 0;
}
