// The review boards against the 16 ms frame. Cases, interleaved in every run:
//
// - Scrolling a contact sheet of 5,000 generated pictures (12-megapixel JPEGs) from top to bottom
//   with a cold preview cache, a page per frame: the longest stall of the GUI thread, measured as
//   the lateness of a 1 ms timer, and the GUI thread's own processor time inside that longest
//   interval (the rest is the machine giving the core to someone else); beside it what one page
//   of tiles costs when its previews are decoded on the GUI thread as they are painted (the
//   design the background decode replaces).
// - One preview decode at 110, 260 and 1,200 pixels (median and 95th percentile over the
//   pictures), JPEG and PNG, beside a full decode scaled afterwards and the desktop's own
//   thumbnailer (gdk-pixbuf-thumbnailer, a process per picture as the file manager runs it) and
//   ImageMagick's convert -thumbnail, when they are installed.
// - A cache hit (the file's status read included).
// - The boards' derived values over 20,000 groups of three files with 40,000 marks: what a
//   refresh reads (the chosen group, the focused copy, the marked files and their bytes through
//   the board's index of its groups) beside the plain pass that looks up every item, the index
//   itself (made once per list), every suggestion (through the index and without it), and the
//   groups marked to their last copy; then the same board with those groups end to end: a click
//   on a copy and "Seleziona copie suggerite", the board's refresh included.
//
// Usage: BenchmarkReviewBoards [runs]   (at least 5; default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QScrollBar>
#include <QTimer>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Clutter/DuplicateReviewBoard.h"
#include "Corvane/UI/Clutter/ReviewBoardLogic.h"
#include "Corvane/UI/Clutter/SimilarImageReviewBoard.h"
#include "Corvane/UI/Kit/LocalImageCache.h"
#include "Support/ImageScenes.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSheetPictures = 5'000;
constexpr int kDistinctPictures = 24;
constexpr int kGroups = 20'000;
int runs = 5;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time the calling thread has used, in milliseconds.
double threadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::min(rank == 0 ? 0 : rank - 1, values.size() - 1)];
}

void printSpread(const char* name, const std::vector<double>& values, const char* unit, const std::string& extra = {}) {
    const bench::Spread spread = bench::spreadOf(values);
    std::printf("%-46s %9.3f %s (%8.3f … %8.3f)%s\n", name, spread.median, unit, spread.low, spread.high, extra.c_str());
}

// ---- Pictures ----

struct Pictures {
    std::vector<std::string> jpegs;  // 4000 x 3000
    std::vector<std::string> pngs;   // 1600 x 1200
    std::vector<std::string> sheet;  // kSheetPictures names of the JPEGs
    double jpegMegabytes = 0;        // the mean size of a JPEG
};

Pictures makePictures(const std::string& folder) {
    Pictures pictures;
    std::filesystem::create_directories(folder + "/sheet");
    for (int index = 0; index < kDistinctPictures; ++index) {
        const QImage scene = corvane::testing::texturedScene(index, {4000, 3000});
        pictures.jpegs.push_back(folder + "/photo-" + std::to_string(index) + ".jpg");
        corvane::testing::writeImageFile(pictures.jpegs.back(), corvane::testing::jpegBytes(scene, 88));
        pictures.jpegMegabytes += static_cast<double>(std::filesystem::file_size(pictures.jpegs.back())) / 1e6 / kDistinctPictures;
        pictures.pngs.push_back(folder + "/scan-" + std::to_string(index) + ".png");
        corvane::testing::writeImageFile(pictures.pngs.back(), corvane::testing::pngBytes(scene.scaled(1600, 1200)));
    }
    // Other names of the same files: each name is its own preview to decode.
    for (int index = 0; index < kSheetPictures; ++index) {
        pictures.sheet.push_back(folder + "/sheet/IMG_" + std::to_string(10'000 + index) + ".jpg");
        std::filesystem::create_hard_link(pictures.jpegs[static_cast<std::size_t>(index % kDistinctPictures)],
                                          pictures.sheet.back());
    }
    return pictures;
}

// One decode through the boards' decoder, in milliseconds.
double decodeMilliseconds(const std::string& path, int maxPixelSize) {
    const auto stamp = ui::LocalFileStamp::of(path);
    const auto start = Clock::now();
    const QImage image = ui::LocalImageCache::decode(path, maxPixelSize, *stamp);
    const double elapsed = millisecondsSince(start);
    if (image.isNull()) std::fprintf(stderr, "could not decode %s\n", path.c_str());
    return elapsed;
}

// A full decode, then scaled: what a reader without the scaled decode pays.
double fullDecodeMilliseconds(const std::string& path, int maxPixelSize) {
    const auto start = Clock::now();
    QImageReader reader(QString::fromStdString(path));
    reader.setAllocationLimit(256);
    const QImage full = reader.read();
    const QImage scaled = full.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const double elapsed = millisecondsSince(start);
    if (scaled.isNull()) std::fprintf(stderr, "could not decode %s in full\n", path.c_str());
    return elapsed;
}

// A tool users would run instead, timed while it works: once a call fails it is left out.
struct ComparisonTool {
    std::string name;
    std::vector<std::string> prefix;  // the program and the arguments before the picture
    std::vector<std::string> suffix;  // the arguments after it
    bool usable = true;
    std::vector<double> times;

    void run(const std::string& picture) {
        if (!usable) return;
        std::vector<std::string> arguments = prefix;
        arguments.push_back(picture);
        arguments.insert(arguments.end(), suffix.begin(), suffix.end());
        const auto start = Clock::now();
        if (bench::runTool(arguments)) {
            times.push_back(millisecondsSince(start));
        } else {
            usable = false;
            times.clear();
        }
    }
};

// ---- Contact sheet ----

struct ScrollResult {
    double longestStall = 0;     // ms of lateness
    double workInLongest = 0;    // the GUI thread's own processor time in that interval, ms
    double longestWork = 0;      // the most processor time the GUI thread used between two ticks, ms
    double p99Stall = 0;
    int frames = 0;
    double seconds = 0;
};

ScrollResult scrollSheet(ui::SimilarImageReviewBoard& board) {
    ui::LocalImageCache::shared().clear();
    ui::ReviewContactSheetView* sheet = board.contactSheet();
    QScrollBar* bar = sheet->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();

    struct Tick {
        double lateness;
        double work;
    };
    std::vector<Tick> ticks;
    ticks.reserve(20'000);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double lastWork = threadMilliseconds();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double work = threadMilliseconds();
        ticks.push_back({std::max(0.0, static_cast<double>(now - last) / 1e6 - 1.0), work - lastWork});
        last = now;
        lastWork = work;
    });
    int frames = 0;
    int settle = 0;
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    frame.setInterval(16);
    QEventLoop loop;
    QObject::connect(&frame, &QTimer::timeout, [&] {
        ++frames;
        if (bar->value() < bar->maximum()) {
            bar->setValue(std::min(bar->maximum(), bar->value() + sheet->viewport()->height()));
        } else if (++settle > 20) {
            loop.quit();
        }
        sheet->viewport()->repaint();  // painted in this turn, as a screen would
    });
    const auto start = Clock::now();
    probe.start();
    frame.start();
    loop.exec();
    probe.stop();
    frame.stop();

    ScrollResult result;
    result.seconds = millisecondsSince(start) / 1000;
    result.frames = frames;
    ticks.erase(ticks.begin());  // the probe's first interval starts before the loop
    const auto longest =
        std::max_element(ticks.begin(), ticks.end(), [](const Tick& a, const Tick& b) { return a.lateness < b.lateness; });
    result.longestStall = longest->lateness;
    result.workInLongest = longest->work;
    std::vector<double> lateness;
    lateness.reserve(ticks.size());
    for (const Tick& tick : ticks) {
        lateness.push_back(tick.lateness);
        result.longestWork = std::max(result.longestWork, tick.work);
    }
    result.p99Stall = percentile(lateness, 0.99);
    return result;
}

// ---- Derived values ----

std::vector<DuplicateGroup> makeGroups() {
    std::vector<DuplicateGroup> groups;
    groups.reserve(kGroups);
    for (int index = 0; index < kGroups; ++index) {
        DuplicateGroup group;
        group.signature = "signature-" + std::to_string(index);
        for (int copy = 0; copy < 3; ++copy) {
            LargeFileItem file;
            file.path = "/Users/anna/" + std::string(copy == 0 ? "Documents" : copy == 1 ? "Downloads" : "Desktop") +
                        "/Progetto " + std::to_string(index % 400) + "/file-" + std::to_string(index) + ".pdf";
            file.size = 102'400 + index;
            file.createdAt = dateFromSeconds1970(1'600'000'000 + index * 60 + copy * 3600);
            group.files.push_back(std::move(file));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc > 1) runs = std::max(5, std::atoi(argv[1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});

    corvane::testing::TempDir dir("corvane-bench-boards");
    std::printf("making %d pictures (%d distinct 12-megapixel JPEGs and 1600 x 1200 PNGs) …\n", kSheetPictures,
                kDistinctPictures);
    const Pictures pictures = makePictures(dir.path());
    std::printf("a JPEG holds %.1f MB on average\n", pictures.jpegMegabytes);

    // One model: a series of every picture and 20,000 duplicate groups.
    corvane::testing::ModelHarness harness;
    SimilarImageGroup series;
    for (const std::string& path : pictures.sheet) {
        SimilarImage image;
        image.path = path;
        image.size = static_cast<std::int64_t>(std::filesystem::file_size(path));
        image.pixelWidth = 4000;
        image.pixelHeight = 3000;
        series.images.push_back(std::move(image));
    }
    const std::vector<DuplicateGroup> groups = makeGroups();
    harness.scanner->similarImageGroups = {series};
    harness.scanner->duplicateGroups = groups;
    AppModel& model = harness.make();
    model.scanClutter(dir.path());
    while (model.isWorking()) QCoreApplication::processEvents();

    std::optional<std::string> similarGroupID;
    std::optional<std::string> similarFocusID;
    ui::SimilarImageReviewBoard similarBoard(model, {&similarGroupID, &similarFocusID});
    similarBoard.resize(1240, 700);
    similarBoard.show();
    similarBoard.refresh();
    QCoreApplication::processEvents();

    ui::DuplicateReviewScope scope = ui::DuplicateReviewScope::all;
    std::optional<std::string> duplicateGroupID;
    std::optional<std::string> duplicateFocusID;
    ui::DuplicateReviewBoard duplicateBoard(model, {&scope, &duplicateGroupID, &duplicateFocusID});
    duplicateBoard.resize(1240, 700);
    duplicateBoard.show();
    QCoreApplication::processEvents();

    const std::set<std::string> suggestedMarks = ui::DuplicateBoardLogic::allSuggestions(groups);
    const std::string chosenGroup = groups.back().signature;

    const std::string thumbnailerPath = bench::installedTool({"gdk-pixbuf-thumbnailer"});
    const std::string convertPath = bench::installedTool({"convert"});
    ComparisonTool thumbnailer{"gdk-pixbuf-thumbnailer -s 260", {thumbnailerPath, "-s", "260"}, {dir / "thumbnail.png"},
                               !thumbnailerPath.empty(), {}};
    ComparisonTool convert{"convert -thumbnail 260x260", {convertPath}, {"-thumbnail", "260x260", dir / "thumbnail.png"},
                           !convertPath.empty(), {}};
    std::printf("load before: %s; %d runs, interleaved\n", bench::loadAverage().c_str(), runs);

    std::map<std::string, std::vector<double>> decodes;  // every single decode
    std::vector<double> stalls, workInStalls, longestWork, p99s, pageSync, hitTimes, indexTimes, refreshValueTimes,
        plainSelectionTimes, suggestionTimes, plainSuggestionTimes, everyCopyTimes, clickTimes, suggestClickTimes, scrollSeconds;
    std::size_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        // Decodes at the boards' sizes, and the tools users know.
        for (std::size_t index = 0; index < pictures.jpegs.size(); ++index) {
            for (const int size : {110, 260, 1200}) {
                decodes["jpeg " + std::to_string(size)].push_back(decodeMilliseconds(pictures.jpegs[index], size));
                decodes["png " + std::to_string(size)].push_back(decodeMilliseconds(pictures.pngs[index], size));
            }
            if (index % 6 == 0) {
                decodes["jpeg full + scale 260"].push_back(fullDecodeMilliseconds(pictures.jpegs[index], 260));
                thumbnailer.run(pictures.jpegs[index]);
                convert.run(pictures.jpegs[index]);
            }
        }

        // What a page of tiles costs when decoded while painting (the tiles of one viewport).
        {
            ui::ReviewContactSheetView* sheet = similarBoard.contactSheet();
            const int rows = sheet->viewport()->height() / (ui::ReviewContactSheetView::tileHeight + ui::ReviewContactSheetView::spacing) + 1;
            const int tiles = 2 * rows;
            const auto start = Clock::now();
            for (int tile = 0; tile < tiles; ++tile) {
                const std::string& path = pictures.sheet[static_cast<std::size_t>(run * tiles + tile)];
                sink += static_cast<std::size_t>(
                    ui::LocalImageCache::decode(path, ui::ReviewContactSheetView::thumbnailPixels, *ui::LocalFileStamp::of(path))
                        .width());
            }
            pageSync.push_back(millisecondsSince(start));
        }

        // A cache hit.
        {
            ui::LocalImageCache& cache = ui::LocalImageCache::shared();
            const std::string& path = pictures.jpegs[0];
            while (cache.image(path, 110).state != ui::LocalImageCache::State::ready) QCoreApplication::processEvents();
            constexpr int lookups = 100'000;
            const auto start = Clock::now();
            for (int lookup = 0; lookup < lookups; ++lookup) sink += static_cast<std::size_t>(cache.image(path, 110).pixmap.width());
            hitTimes.push_back(millisecondsSince(start) * 1000.0 / lookups);  // µs
        }

        // Derived values of 20,000 groups: the board indexes its groups once per list, then
        // reads the marks through the index on every refresh.
        {
            auto start = Clock::now();
            const ui::DuplicateBoardLogic::Index index(groups);
            indexTimes.push_back(millisecondsSince(start));
            start = Clock::now();
            const DuplicateGroup* chosen = ui::DuplicateBoardLogic::selectedGroup(groups, chosenGroup);
            const LargeFileItem* focused = ui::DuplicateBoardLogic::focusedItem(chosen, std::nullopt);
            const auto selection = ui::DuplicateBoardLogic::selection(index, suggestedMarks);
            sink += selection.items.size() + static_cast<std::size_t>(selection.bytes & 1) + (focused ? 1 : 0);
            refreshValueTimes.push_back(millisecondsSince(start));
            start = Clock::now();
            sink += ui::DuplicateBoardLogic::selection(groups, suggestedMarks).items.size();
            plainSelectionTimes.push_back(millisecondsSince(start));
            start = Clock::now();
            sink += ui::DuplicateBoardLogic::allSuggestions(index).size();
            suggestionTimes.push_back(millisecondsSince(start));
            start = Clock::now();
            sink += ui::DuplicateBoardLogic::allSuggestions(groups).size();
            plainSuggestionTimes.push_back(millisecondsSince(start));
            start = Clock::now();
            sink += ui::DuplicateBoardLogic::anyGroupTakesEveryItem(groups, suggestedMarks) ? 1 : 0;
            everyCopyTimes.push_back(millisecondsSince(start));
        }

        // The duplicate board with those groups: a click on a copy with every suggestion marked,
        // and "Seleziona copie suggerite" from no marks, each with the board's refresh.
        {
            duplicateBoard.chooseGroup(kGroups - 1);
            model.setSelectedDuplicateFileIDs(suggestedMarks);
            duplicateBoard.refresh();
            QCoreApplication::processEvents();
            auto start = Clock::now();
            duplicateBoard.clickCopy(0);
            clickTimes.push_back(millisecondsSince(start));
            model.setSelectedDuplicateFileIDs({});
            duplicateBoard.refresh();
            QCoreApplication::processEvents();
            start = Clock::now();
            duplicateBoard.suggestEverywhere();
            suggestClickTimes.push_back(millisecondsSince(start));
            sink += model.selectedDuplicateFileIDs().size();
            model.setSelectedDuplicateFileIDs({});
            duplicateBoard.refresh();
            QCoreApplication::processEvents();
        }

        // The contact sheet, top to bottom, cold.
        const ScrollResult scrolled = scrollSheet(similarBoard);
        stalls.push_back(scrolled.longestStall);
        workInStalls.push_back(scrolled.workInLongest);
        longestWork.push_back(scrolled.longestWork);
        p99s.push_back(scrolled.p99Stall);
        scrollSeconds.push_back(scrolled.seconds);
        std::printf("run %d: %d frames in %.1f s, longest stall %.2f ms (%.2f ms of it the GUI thread's own work)\n", run + 1,
                    scrolled.frames, scrolled.seconds, scrolled.longestStall, scrolled.workInLongest);
    }

    std::printf("\nload after: %s\n\n", bench::loadAverage().c_str());
    std::printf("contact sheet of %d pictures, cold cache, a page per frame:\n", kSheetPictures);
    const double syncPage = bench::spreadOf(pageSync).median;
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "  | %.1fx shorter than decoding a page while painting",
                  syncPage / bench::spreadOf(stalls).median);
    printSpread("  longest GUI-thread stall (frame: 16 ms)", stalls, "ms", ratio);
    printSpread("  the GUI thread's own work in that stall", workInStalls, "ms");
    printSpread("  the GUI thread's longest work between ticks", longestWork, "ms");
    printSpread("  99th percentile of the timer's lateness", p99s, "ms");
    printSpread("  one page of tiles decoded while painting", pageSync, "ms");
    printSpread("  time to scroll to the bottom and settle", scrollSeconds, "s");

    std::printf("\none decode (over %d pictures × %d runs): median and 95th percentile\n", kDistinctPictures, runs);
    for (const auto& [name, times] : decodes) {
        std::printf("  %-28s %8.2f ms   p95 %8.2f ms\n", name.c_str(), percentile(times, 0.5), percentile(times, 0.95));
    }
    const double fast = percentile(decodes["jpeg 260"], 0.5);
    std::printf("  full decode then scale is %.1fx the scaled decode at 260\n",
                percentile(decodes["jpeg full + scale 260"], 0.5) / fast);
    for (const ComparisonTool* tool : {&thumbnailer, &convert}) {
        if (tool->times.empty()) {
            std::printf("  %-30s not installed or not working here\n", tool->name.c_str());
        } else {
            std::printf("  %-30s %8.2f ms (%.1fx the boards' decode at 260)\n", tool->name.c_str(), percentile(tool->times, 0.5),
                        percentile(tool->times, 0.5) / fast);
        }
    }

    std::printf("\n");
    printSpread("a cache hit (status read included)", hitTimes, "µs");
    std::printf("\nderived values over %d groups × 3 files (%zu marks):\n", kGroups, suggestedMarks.size());
    printSpread("  what a refresh reads (group, focus, marks)", refreshValueTimes, "ms");
    printSpread("  the marks read item by item, without index", plainSelectionTimes, "ms");
    printSpread("  the index, once per new list of groups", indexTimes, "ms");
    printSpread("  every suggestion, in the index's order", suggestionTimes, "ms");
    printSpread("  every suggestion, sorted without index", plainSuggestionTimes, "ms");
    printSpread("  groups marked to the last copy", everyCopyTimes, "ms");
    printSpread("  board: a click on a copy, refresh included", clickTimes, "ms");
    printSpread("  board: Seleziona copie suggerite, refreshed", suggestClickTimes, "ms");
    std::printf("(%zu)\n", sink % 10);
    return 0;
}
