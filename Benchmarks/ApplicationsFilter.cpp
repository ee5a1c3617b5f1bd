// The applications inventory's search, typed one character at a time over 10,000 families of 3
// installations each: the presenter's filter alone and the whole keystroke on the screen (the
// search text set, the tree's families replaced, expanded families restored, the list repainted),
// against the 10 ms target, and, interleaved in the same runs, `grep -icF` over a file of the same
// 30,000 names, what a user would reach for to search a list of names.
//
// Usage: BenchmarkApplicationsFilter [runs]   (median and spread of each case, runs >= 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "BenchmarkSupport.h"
#include "ApplicationsBenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Applications/ApplicationsPanels.h"
#include "Corvane/UI/Applications/ApplicationsPresenter.h"
#include "Corvane/UI/Applications/ApplicationsView.h"
#include "Support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
// 10,000 families of 3 installations give the 30,000 names that are also written to names.txt for
// grep.
constexpr int kFamilies = 10'000;
constexpr int kCopies = 3;

// A fixed mt19937 seed gives the same list on every run. Each family name is two of the 16 words
// followed by the family number, so the names stay distinct. Its three installations share one
// bundle identifier and sit under Copy0 to Copy2, and only the third has " Beta" appended.
std::vector<corvane::ApplicationItem> makeApplications() {
    static const char* const words[] = {"Lumen", "Editor", "Harbor", "Mail", "Studio", "Meter", "Pixel", "Forge",
                                        "Disk", "Gauge", "Note", "Café", "Sketch", "Terminal", "Photo", "Über"};
    std::mt19937 random(20240611);
    std::vector<corvane::ApplicationItem> applications;
    for (int family = 0; family < kFamilies; ++family) {
        const std::string name = std::string(words[random() % 16]) + " " + words[random() % 16] + " " +
                                 std::to_string(family);
        for (int copy = 0; copy < kCopies; ++copy) {
            corvane::ApplicationItem item;
            item.path = "/Applications/Copy" + std::to_string(copy) + "/" + name + ".app";
            item.name = copy == 2 ? name + " Beta" : name;
            item.version = "1.0";
            // A random size below 900,000,000 bytes.
            item.size = static_cast<std::int64_t>(random() % 900'000'000);
            item.bundleIdentifier = "com.example.family" + std::to_string(family);
            applications.push_back(std::move(item));
        }
    }
    return applications;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

// Sorts its own copy. The median is the element at size/2, so with four values (1, 2, 3, 4) it is
// 3. The vector must not be empty, which holds here because every case gets at least 5 runs of
// samples.
Spread spreadOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    // At least 5 runs and 7 by default. A non-numeric argument reads as 0 through atoi, which
    // raises it to 5.
    const int runs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 7);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    const std::vector<ApplicationItem> applications = makeApplications();
    testing::TempDir dir("corvane-applications-filter");
    {
        std::ofstream names(dir / "names.txt");
        for (const auto& item : applications) names << item.name << '\n';
    }
    const std::unique_ptr<AppModel> model = bench::applicationsModel(applications, dir / "defaults.json");
    const std::unique_ptr<ui::ApplicationsView> view = bench::shownApplicationsView(*model);
    ui::ApplicationInventoryView* list = view->inventoryPanel()->list();

    // Built once from the model's snapshot, so the presenter case times only matching() and not
    // the screen.
    const ui::ApplicationFamilyFilter filter(model->applicationReviewSnapshot().families);
    const std::string typed = "lumen editor 4";
    std::vector<double> presenter, screen, grep;
    std::size_t matched = 0;
    for (int run = 0; run < runs; ++run) {
        // Every prefix of the 14-character query, from "l" to "lumen editor 4", makes one sample
        // per case. That is 14 samples per run.
        for (std::size_t length = 1; length <= typed.size(); ++length) {
            const std::string query = typed.substr(0, length);
            // Adding up the match counts keeps the result in use, and main reports failure if no
            // query ever matched.
            presenter.push_back(1000 * bench::seconds([&] { matched += filter.matching(query).size(); }));
            screen.push_back(1000 * bench::seconds([&] {
                view->setQuery(query);
                list->viewport()->repaint();
            }));
            grep.push_back(1000 * bench::seconds([&] { bench::runTool({"grep", "-icF", query, dir / "names.txt"}); }));
        }
        // Clearing the search restores the full list, so each run starts typing from the same
        // screen.
        view->setQuery("");
    }
    std::printf("%d families x %d installations, %zu keystrokes per run, %d runs\n", kFamilies, kCopies, typed.size(),
                runs);
    const auto print = [&](const char* name, const Spread& spread) {
        const Spread tool = spreadOf(grep);
        // The percentage is the median against the 10 ms target, so a 2.5 ms median prints 25%.
        // The ratio divides by grep's median over all of its samples.
        std::printf("%-32s median %6.2f ms (%6.2f .. %6.2f) | %5.0f%% of 10 ms | %5.2fx grep -icF (%.2f ms)\n", name,
                    spread.median, spread.low, spread.high, spread.median / 10.0 * 100.0, spread.median / tool.median,
                    tool.median);
    };
    print("filter per keystroke", spreadOf(presenter));
    print("screen keystroke (with repaint)", spreadOf(screen));
    return matched == 0 ? 1 : 0;
}
