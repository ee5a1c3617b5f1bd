// The similar-image scan against findimagedupes, the tool a user would reach for.
//
// Draws about 500 pictures (scale 1) of 1280 x 960 pixels with QPainter from 85 distinct textured
// scenes, each with the variants a user's folders hold: resized to 70 %, re-encoded as JPEG
// quality 70, cropped by 1 to 5 % a side, turned by its EXIF orientation, and turned in its
// pixels (all of 100 KiB and more, so all are candidates). Warms the page cache, then
// alternates in one run: DiskScanner::scanSimilarImages(root) with the pictures decoded in the
// picture workers (the application's road), the same with the QtGui decoder in this process (the
// road before the workers), and `findimagedupes -R ROOT` (skipped when it is not installed). Reports for both: the recall
// of the planted variants by kind (a variant is found when it shares a group with its
// original), pixel-turned copies grouped with their original (the fingerprint compares word k
// only with word k, so these are expected apart), and pairs of unrelated pictures grouped
// together (target zero). Prints the median and spread of each run, their ratio (target: at
// least 5 times faster, recall >= 95 %), the pipeline's time per 256-pixel thumbnail and per
// decoded file, the workers' time over the in-process road's (target: at most 1.1), and the
// machine's load.
//
// First, pictures that stalled the scan beside ordinary ones near the limits: each decoded (or
// refused) to a 256-pixel thumbnail in a picture worker and in process, rounds interleaved,
// beside `djpeg -scale 1/8` where it is installed; then a scan of many copies of them stopped
// after one second, timed from the stop to its return, with the process's peak memory, on both
// roads.
//
// Usage: BenchmarkSimilarImages [scale (1 = ~500 pictures)] [rounds] [stalls: only the first part]

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Files/PictureWorker.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/DemoMac.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
namespace F = corvane::EdgeCosineImageFingerprint;

// The application's scan: as many picture workers as it decodes pictures at once.
corvane::PictureWorkerLimits scanWorkers() {
    corvane::PictureWorkerLimits limits;
    limits.workers = corvane::DiskScanner::kSimilarImageConcurrentTasks;
    return limits;
}
namespace images = corvane::testing;

enum Variant { original, resized, recompressed, cropped, exifTurned, pixelTurned, variantCount };
constexpr std::array<const char*, variantCount> kVariantNames = {"original", "resized 70 %", "JPEG quality 70",
                                                                 "cropped 1-5 % a side", "EXIF-turned",
                                                                 "pixel-turned"};

struct Planted {
    int scene = 0;
    Variant variant = original;
};

// The margin cut off every side of a scene's cropped copy: 1 to 5 %, by scene.
int croppedPercent(int scene) { return 1 + scene % 5; }

// Writes the scene's six files; returns path -> what it is.
void plantScene(const std::string& folder, int scene, std::map<std::string, Planted>& planted) {
    const QImage picture = images::texturedScene(1000 + scene, {1280, 960});
    const double crop = croppedPercent(scene) / 100.0;
    const std::string base = folder + "/scena" + std::to_string(scene);
    const std::array<std::pair<std::string, QByteArray>, variantCount> files = {{
        {base + (scene % 5 == 0 ? ".png" : ".jpg"),
         scene % 5 == 0 ? images::pngBytes(picture) : images::jpegBytes(picture, 92)},
        {base + "-piccola.jpg", images::jpegBytes(images::resizedVariant(picture, 0.7), 92)},
        {base + "-q70.jpg", images::jpegBytes(picture, 70)},
        {base + "-ritaglio.jpg", images::jpegBytes(images::croppedVariant(picture, crop), 90)},
        {base + "-exif.jpg", images::exifTurnedJpegBytes(picture, 90)},
        {base + "-girata.jpg", images::jpegBytes(images::pixelTurnedVariant(picture), 90)},
    }};
    for (int v = 0; v < variantCount; ++v) {
        // Every picture is a candidate of the scan (100 KiB and more), so recall measures the fingerprint.
        if (files[v].second.size() < corvane::DiskScanner::kSimilarImageMinimumSize) {
            std::printf("warning: %s is under the scan's 100 KiB floor\n", files[v].first.c_str());
        }
        images::writeImageFile(files[v].first, files[v].second);
        planted[files[v].first] = {scene, static_cast<Variant>(v)};
    }
}

struct Quality {
    std::array<int, variantCount> found{};  // variants sharing a group with their original
    std::array<int, 6> croppedFound{};      // cropped copies found, by percent cut off a side
    int unrelatedPairs = 0;
    int groups = 0;
};

Quality judge(const std::vector<std::vector<std::string>>& groups, const std::map<std::string, Planted>& planted) {
    Quality quality;
    quality.groups = static_cast<int>(groups.size());
    for (const auto& group : groups) {
        std::map<int, std::set<Variant>> byScene;
        for (const auto& path : group) {
            const auto known = planted.find(path);
            if (known != planted.end()) byScene[known->second.scene].insert(known->second.variant);
        }
        // Pairs of members from different scenes.
        std::vector<int> counts;
        for (const auto& [scene, variants] : byScene) counts.push_back(static_cast<int>(variants.size()));
        for (std::size_t i = 0; i < counts.size(); ++i) {
            for (std::size_t j = i + 1; j < counts.size(); ++j) quality.unrelatedPairs += counts[i] * counts[j];
        }
        for (const auto& [scene, variants] : byScene) {
            if (!variants.count(original)) continue;
            for (const Variant v : variants) {
                if (v != original) ++quality.found[v];
                if (v == cropped) ++quality.croppedFound[croppedPercent(scene)];
            }
        }
    }
    return quality;
}

// findimagedupes prints one group a line, its paths separated by spaces.
std::vector<std::vector<std::string>> findimagedupesGroups(const std::string& output) {
    std::vector<std::vector<std::string>> groups;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::vector<std::string> group;
        std::size_t field = start;
        while (field < end) {
            std::size_t space = output.find(' ', field);
            if (space == std::string::npos || space > end) space = end;
            if (space > field) group.push_back(output.substr(field, space - field));
            field = space + 1;
        }
        if (group.size() > 1) groups.push_back(group);
        start = end + 1;
    }
    return groups;
}

void printQuality(const char* who, const Quality& quality, int scenes) {
    int nearFound = 0;
    for (int v = resized; v <= exifTurned; ++v) nearFound += quality.found[v];
    std::printf("%s: %d groups; recall %.1f %% of %d planted variants (", who, quality.groups,
                100.0 * nearFound / (4.0 * scenes), 4 * scenes);
    for (int v = resized; v <= exifTurned; ++v) {
        std::printf("%s%s %d/%d", v == resized ? "" : ", ", kVariantNames[v], quality.found[v], scenes);
    }
    std::printf("); pixel-turned with their original %d/%d; unrelated pairs %d\n", quality.found[pixelTurned], scenes,
                quality.unrelatedPairs);
    std::printf("  cropped, by margin a side:");
    for (int percent = 1; percent <= 5; ++percent) {
        int planted = 0;
        for (int scene = 0; scene < scenes; ++scene) planted += croppedPercent(scene) == percent;
        std::printf(" %d %%: %d/%d", percent, quality.croppedFound[percent], planted);
    }
    std::printf("\n");
}

// A picture of real detail of `size`, progressive or not, grey or in colour.
QByteArray photo(QSize size, bool progressive, bool grey) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    const QImage scene = images::texturedScene(77, size);
    writer.write(grey ? scene.convertToFormat(QImage::Format_Grayscale8) : scene.convertToFormat(QImage::Format_RGB32));
    return bytes;
}

void stallingPictures(int rounds) {
    corvane::testing::TempDir dir("corvane-bench-stalls");
    const std::string root = dir.makeDirectory("Users/bench");
    const std::string folder = dir.makeDirectory("Users/bench/Downloads");
    const struct {
        const char* name;
        QByteArray bytes;
        int copies;  // in the stopped scan
    } pictures[] = {
        {"2000 x 2000 grey, 20,000 empty scans", images::jpegInScans(2000, 2000, 102400, {true, true}, 20000), 6},
        {"7080 x 7080 grey, 883 scans", images::jpegInScans(7080, 7080, 102400, {true, true}, 877), 6},
        {"3000 x 2000 colour, 3001 baseline scans", images::jpegInScans(3000, 2000, 102400, {false, false}, 3000), 6},
        {"4000 x 4000 grey progressive photo (32 MB of coefficients)", photo({4000, 4000}, true, true), 24},
        {"4000 x 2700 colour progressive photo (32 MB)", photo({4000, 2700}, true, false), 24},
        {"4000 x 4000 grey baseline photo", photo({4000, 4000}, false, true), 0},
    };
    const std::string djpeg = bench::installedTool({"djpeg"});
    std::vector<std::string> paths;
    for (const auto& picture : pictures) {
        paths.push_back(folder + "/" + std::to_string(paths.size()) + ".jpg");
        images::writeImageFile(paths.back(), picture.bytes);
    }
    const corvane::QtImageThumbnailReader reader;
    const corvane::PictureWorkerReader workers(std::make_shared<corvane::PictureWorkerPool>());
    std::vector<std::vector<double>> ours(paths.size()), theirs(paths.size()), inWorker(paths.size());
    std::vector<bool> decoded(paths.size()), workerDecoded(paths.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            inWorker[i].push_back(
                bench::seconds([&] { workerDecoded[i] = F::loadedThumbnail(paths[i], workers).has_value(); }));
            ours[i].push_back(bench::seconds([&] { decoded[i] = F::loadedThumbnail(paths[i], reader).has_value(); }));
            if (!djpeg.empty()) {
                theirs[i].push_back(bench::seconds([&] {
                    bench::runTool({djpeg, "-scale", "1/8", "-outfile", "/dev/null", paths[i]});
                }));
            }
        }
    }
    std::printf("stalling pictures, %d rounds; load: %s%s\n", rounds, bench::loadAverage().c_str(),
                djpeg.empty() ? "; djpeg not installed, skipped" : "");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const bench::Spread a = bench::spreadOf(ours[i]);
        const bench::Spread w = bench::spreadOf(inWorker[i]);
        std::printf("  %-58s in process %s in %.1f ms median (%.1f-%.1f); in a worker %s in %.1f ms (%.1f-%.1f), "
                    "ratio %.2f",
                    pictures[i].name, decoded[i] ? "decoded" : "refused", a.median * 1e3, a.low * 1e3, a.high * 1e3,
                    workerDecoded[i] ? "decoded" : "refused", w.median * 1e3, w.low * 1e3, w.high * 1e3,
                    w.median / a.median);
        if (!theirs[i].empty()) {
            const bench::Spread b = bench::spreadOf(theirs[i]);
            std::printf("; djpeg -scale 1/8 %.1f ms (%.1f-%.1f), ratio %.2f", b.median * 1e3, b.low * 1e3,
                        b.high * 1e3, a.median / b.median);
        }
        std::printf("\n");
    }

    // Many copies, six decoded at once, the scan stopped after a second.
    std::size_t files = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (int copy = 1; copy < pictures[i].copies; ++copy, ++files) {
            images::writeImageFile(folder + "/" + std::to_string(i) + " copy " + std::to_string(copy) + ".jpg",
                                   pictures[i].bytes);
        }
    }
    // Both roads, their rounds interleaved: the workers' scanner and the in-process one.
    struct Road {
        const char* name;
        std::unique_ptr<corvane::DiskScanner> scanner;
        std::vector<double> afterStop, whole, unstopped;
    };
    std::array<Road, 2> roads;
    for (const bool inProcess : {false, true}) {
        corvane::DiskScanner::Dependencies dependencies{.home = root};
        if (inProcess) {
            dependencies.personal.imageThumbnails = std::make_shared<corvane::QtImageThumbnailReader>();
        } else {
            dependencies.personal.imageThumbnails = std::make_shared<corvane::PictureWorkerReader>(
                std::make_shared<corvane::PictureWorkerPool>(scanWorkers()));
        }
        roads[inProcess] = {inProcess ? "in process" : "in picture workers",
                            std::make_unique<corvane::DiskScanner>(std::move(dependencies)), {}, {}, {}};
    }
    // The peak resident memory of this process from here on (writing 5 to clear_refs resets it).
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    for (int round = 0; round < rounds; ++round) {
        for (Road& road : roads) {
            road.unstopped.push_back(bench::seconds([&] { road.scanner->scanSimilarImages(root); }));
            std::stop_source stop;
            double stoppedAt = 0;
            const double start = corvane::systemUptime();
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                stoppedAt = corvane::systemUptime();
                stop.request_stop();
            });
            road.scanner->scanSimilarImages(root, stop.get_token());
            const double returned = corvane::systemUptime();
            stopper.join();
            road.whole.push_back(returned - start);
            road.afterStop.push_back(std::max(0.0, returned - stoppedAt));
        }
    }
    long peakKB = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) std::sscanf(line, "VmHWM: %ld kB", &peakKB);
        std::fclose(status);
    }
    for (const Road& road : roads) {
        const bench::Spread a = bench::spreadOf(road.afterStop);
        const bench::Spread b = bench::spreadOf(road.whole);
        const bench::Spread c = bench::spreadOf(road.unstopped);
        std::printf("%s, scan of %zu files: %.0f ms median (%.0f-%.0f) unstopped; stopped after 1 s, returned %.0f ms after "
                    "the stop, median (%.0f-%.0f), %.0f ms in all (%.0f-%.0f)\n",
                    road.name, files, c.median * 1e3, c.low * 1e3, c.high * 1e3, a.median * 1e3, a.low * 1e3,
                    a.high * 1e3, b.median * 1e3, b.low * 1e3, b.high * 1e3);
    }
    std::printf("stalled scans, picture workers over in process: %.2f; peak resident memory of this process %.0f MB "
                "(the workers' own apart); load: %s\n",
                bench::median(roads[0].unstopped) / bench::median(roads[1].unstopped), peakKB / 1024.0,
                bench::loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
    const int scenes = std::max(2, static_cast<int>(85 * scale));
    stallingPictures(rounds);
    if (argc > 3 && std::string(argv[3]) == "stalls") return 0;

    corvane::testing::TempDir dir("corvane-bench-similar");
    const std::string root = dir.makeDirectory("Users/bench");
    const std::string folder = dir.makeDirectory("Users/bench/Pictures/Archivio");
    std::map<std::string, Planted> planted;
    double start = corvane::systemUptime();
    for (int scene = 0; scene < scenes; ++scene) plantScene(folder, scene, planted);
    std::printf("pictures: %zu from %d scenes, drawn in %.1f s; load before: %s\n", planted.size(), scenes,
                corvane::systemUptime() - start, bench::loadAverage().c_str());

    // The pipeline on its own: decoding to a thumbnail, and the fingerprint of a thumbnail.
    const corvane::QtImageThumbnailReader reader;
    std::vector<double> decodeTimes;
    std::vector<double> pipelineTimes;
    for (int round = 0; round < rounds; ++round) {
        std::vector<corvane::ImageThumbnail> thumbnails;
        start = corvane::systemUptime();
        for (const auto& [path, what] : planted) {
            if (auto thumbnail = F::loadedThumbnail(path, reader)) thumbnails.push_back(std::move(*thumbnail));
        }
        decodeTimes.push_back((corvane::systemUptime() - start) / static_cast<double>(planted.size()));
        start = corvane::systemUptime();
        for (const auto& thumbnail : thumbnails) F::fingerprint(thumbnail);
        pipelineTimes.push_back((corvane::systemUptime() - start) / static_cast<double>(thumbnails.size()));
    }
    const bench::Spread decode = bench::spreadOf(decodeTimes);
    const bench::Spread pipeline = bench::spreadOf(pipelineTimes);
    std::printf("per file: decoding to a thumbnail %.2f ms median (%.2f-%.2f); fingerprint of a 256-pixel thumbnail "
                "%.3f ms median (%.3f-%.3f)\n",
                decode.median * 1000, decode.low * 1000, decode.high * 1000, pipeline.median * 1000,
                pipeline.low * 1000, pipeline.high * 1000);

    const bool haveFindimagedupes = bench::runTool({"findimagedupes", "--version"});
    if (!haveFindimagedupes) std::printf("findimagedupes: not installed, skipped\n");

    corvane::DiskScanner::Dependencies dependencies{.home = root};
    dependencies.personal.imageThumbnails = std::make_shared<corvane::PictureWorkerReader>(
        std::make_shared<corvane::PictureWorkerPool>(scanWorkers()));
    corvane::DiskScanner scanner(std::move(dependencies));
    corvane::DiskScanner::Dependencies inProcessDependencies{.home = root};
    inProcessDependencies.personal.imageThumbnails = std::make_shared<corvane::QtImageThumbnailReader>();
    corvane::DiskScanner inProcessScanner(std::move(inProcessDependencies));
    std::vector<double> ours;
    std::vector<double> inProcess;
    std::vector<double> theirs;
    std::vector<corvane::SimilarImageGroup> found;
    std::vector<corvane::SimilarImageGroup> foundInProcess;
    std::string theirOutput;
    for (int round = 0; round < rounds; ++round) {
        start = corvane::systemUptime();
        found = scanner.scanSimilarImages(root);
        ours.push_back(corvane::systemUptime() - start);
        start = corvane::systemUptime();
        foundInProcess = inProcessScanner.scanSimilarImages(root);
        inProcess.push_back(corvane::systemUptime() - start);
        if (haveFindimagedupes) {
            start = corvane::systemUptime();
            theirOutput = corvane::testing::runProgram("/usr/bin/findimagedupes", {"-R", "-q", root}).output;
            theirs.push_back(corvane::systemUptime() - start);
        }
    }

    std::vector<std::vector<std::string>> ourGroups;
    for (const auto& group : found) {
        std::vector<std::string> paths;
        for (const auto& image : group.images) paths.push_back(image.path);
        ourGroups.push_back(paths);
    }
    const Quality ourQuality = judge(ourGroups, planted);
    printQuality("scanSimilarImages", ourQuality, scenes);
    const bench::Spread a = bench::spreadOf(ours);
    std::printf("scanSimilarImages in picture workers: %.0f ms median (%.0f-%.0f) of %d\n", a.median * 1000,
                a.low * 1000, a.high * 1000, rounds);
    const bench::Spread p = bench::spreadOf(inProcess);
    std::printf("scanSimilarImages in process: %.0f ms median (%.0f-%.0f) of %d; %s groups\n", p.median * 1000,
                p.low * 1000, p.high * 1000, rounds, foundInProcess.size() == found.size() ? "the same number of" : "OTHER");
    std::printf("picture workers over in process: %.2f (target <= 1.1)\n", a.median / p.median);
    if (haveFindimagedupes) {
        printQuality("findimagedupes -R", judge(findimagedupesGroups(theirOutput), planted), scenes);
        const bench::Spread b = bench::spreadOf(theirs);
        std::printf("findimagedupes -R: %.0f ms median (%.0f-%.0f) of %d\n", b.median * 1000, b.low * 1000,
                    b.high * 1000, rounds);
        std::printf("speed-up: %.1f times (target >= 5)\n", b.median / a.median);
    }
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    return 0;
}
