// The similar-image scan against what a user would reach for, in three parts.
//
// Mixed photos (always): 200 camera-like JPEG photos of 2 to 24 megapixels (4:3, 3:2 and 16:9;
// mostly 4:2:0, some 4:2:2 and 4:4:4; every third progressive), 20 of them with a copy
// re-encoded at quality 75. They are encoded once with libjpeg (texture down to a few pixels and
// each channel's sensor noise) and kept in the build's temporary folder for the next run. Warms
// the page cache, then alternates in one run: DiskScanner::scanSimilarImages(root) with the
// pictures decoded in the picture workers (the application's road, the workers started before),
// and the same with the QtGui decoder in this process (the road before the workers); then, their
// runs alternating, `findimagedupes -R ROOT` and `djpeg -scale 1/8` over every file, six at a time
// (each skipped, saying so, when not installed). Prints the median and spread of each, the groups each found,
// the workers' time over the in-process road's (target: at most 1.1), and the machine's load.
//
// Stalls ("stalls" or "all"): pictures that stalled the scan beside ordinary ones near the
// limits, each decoded (or refused) to a 256-pixel thumbnail in a picture worker and in process,
// rounds interleaved, beside `djpeg -scale 1/8`; then a scan of many copies of them stopped after
// one second, timed from the stop to its return, with the process's peak memory, on both roads.
//
// Recall ("recall" or "all"): about 500 pictures (scale 1) of 1280 x 960 pixels drawn with
// QPainter from 85 distinct textured scenes, each with the variants a user's folders hold:
// resized to 70 %, re-encoded as JPEG quality 70, cropped by 1 to 5 % a side, turned by its EXIF
// orientation, and turned in its pixels (all of 100 KiB and more, so all are candidates).
// Reports for the scan and findimagedupes the recall of the planted variants by kind (a variant
// is found when it shares a group with its original) and pairs of unrelated pictures grouped
// together (target zero), with the median and spread of each run (target: at least 5 times faster
// than findimagedupes) and the pipeline's time per 256-pixel thumbnail and per decoded file. The
// recall target (>= 95 %) holds on the resized, re-encoded and EXIF-turned copies only: the
// fingerprint compares word k only with word k, so a crop that shifts the framing by a few percent
// and a turn of the pixels are expected apart; they are reported (crops by margin), not targeted.
//
// Usage: BenchmarkSimilarImages [rounds, at least 5] [photos | stalls | recall | all] [scale of recall]
//                               [runs of the tools on the photos, default the rounds]

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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
#include "Support/JPEGFixtures.h"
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

// The kinds of copy the fingerprint is made to group: the same framing, resized, re-encoded or
// turned by its EXIF tag. The recall target is held on these alone; crops and pixel turns move
// every cell of the grid the fingerprint compares cell by cell, so they are reported, not targeted.
constexpr std::array<Variant, 3> kTargetedVariants = {resized, recompressed, exifTurned};

void printQuality(const char* who, const Quality& quality, int scenes) {
    int targetedFound = 0;
    for (const Variant v : kTargetedVariants) targetedFound += quality.found[v];
    const int targetedPlanted = static_cast<int>(kTargetedVariants.size()) * scenes;
    std::printf("%s: %d groups; recall %.1f %% of %d resized, re-encoded and EXIF-turned copies (target >= 95 %%: ",
                who, quality.groups, 100.0 * targetedFound / targetedPlanted, targetedPlanted);
    for (const Variant v : kTargetedVariants) {
        std::printf("%s%s %d/%d", v == kTargetedVariants.front() ? "" : ", ", kVariantNames[v], quality.found[v], scenes);
    }
    std::printf("); unrelated pairs %d (target 0)\n", quality.unrelatedPairs);
    std::printf("  not targeted: %s %d/%d (%.1f %%), %s with their original %d/%d\n", kVariantNames[cropped],
                quality.found[cropped], scenes, 100.0 * quality.found[cropped] / scenes, kVariantNames[pixelTurned],
                quality.found[pixelTurned], scenes);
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

// The mixed photos, made once and kept: path of each, and of each photo its re-encoded copy's.
struct PhotoSet {
    std::string root;    // the home the scan is given
    std::vector<std::string> files;
    int copies = 0;      // photos with a re-encoded copy beside them
};

PhotoSet mixedPhotos() {
    constexpr int kPhotos = 200;
    constexpr int kCopies = 20;
    // The version in the folder's name changes whenever what is drawn does.
    const std::string root = std::string(CORVANE_BINARY_DIR) + "/Benchmarks/Temporary/mixed-photos-1";
    const std::string folder = root + "/Pictures/Rullino";
    PhotoSet set{root, {}, kCopies};
    const struct {
        int megapixels;
        int across, down;  // the shape
    } shapes[] = {{2, 4, 3}, {3, 3, 2}, {5, 16, 9}, {8, 4, 3}, {12, 4, 3}, {12, 3, 2}, {16, 16, 9}, {20, 3, 2}, {24, 3, 2}};
    const std::string done = root + "/complete";
    const bool made = std::filesystem::exists(done);
    if (!made) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(folder);
    }
    const double start = corvane::systemUptime();
    for (int index = 0; index < kPhotos; ++index) {
        const auto& shape = shapes[index % std::size(shapes)];
        const double unit = std::sqrt(shape.megapixels * 1e6 / (shape.across * shape.down));
        corvane::testing::JPEGEncoding encoding;
        encoding.width = static_cast<int>(unit * shape.across) / 16 * 16;
        encoding.height = static_cast<int>(unit * shape.down) / 16 * 16;
        encoding.progressive = index % 3 == 0;
        encoding.sampling = index % 10 == 7 ? corvane::testing::JPEGSampling::yuv444
                            : index % 5 == 1 ? corvane::testing::JPEGSampling::yuv422
                                             : corvane::testing::JPEGSampling::yuv420;
        encoding.camera = true;
        encoding.quality = 92;
        encoding.seed = 1000 + index;
        const std::string name = folder + "/IMG_" + std::to_string(4000 + index) + ".jpg";
        set.files.push_back(name);
        if (index < kCopies) set.files.push_back(folder + "/IMG_" + std::to_string(4000 + index) + " copia.jpg");
        if (made) continue;
        corvane::testing::writeImageFile(name, QByteArray::fromStdString(corvane::testing::encodedJPEG(encoding)));
        if (index < kCopies) {
            encoding.quality = 75;
            corvane::testing::writeImageFile(set.files.back(),
                                             QByteArray::fromStdString(corvane::testing::encodedJPEG(encoding)));
        }
    }
    if (!made) {
        std::ofstream(done) << "made\n";
        std::printf("mixed photos: made in %.1f s, kept in %s\n", corvane::systemUptime() - start, folder.c_str());
    }
    return set;
}

void photosPart(int rounds, int peerRounds) {
    const PhotoSet photos = mixedPhotos();
    std::int64_t bytes = 0;
    for (const std::string& file : photos.files) {
        bytes += static_cast<std::int64_t>(std::filesystem::file_size(file));
        (void)bench::runTool({"/usr/bin/cat", file});  // in the page cache for every road alike
    }
    const std::string djpeg = bench::installedTool({"djpeg"});
    const std::string findimagedupes = bench::installedTool({"findimagedupes"});

    corvane::DiskScanner::Dependencies dependencies{.home = photos.root};
    dependencies.personal.imageThumbnails = std::make_shared<corvane::PictureWorkerReader>(
        std::make_shared<corvane::PictureWorkerPool>(scanWorkers()));
    corvane::DiskScanner inWorkers(std::move(dependencies));
    corvane::DiskScanner::Dependencies inProcessDependencies{.home = photos.root};
    inProcessDependencies.personal.imageThumbnails = std::make_shared<corvane::QtImageThumbnailReader>();
    corvane::DiskScanner inProcess(std::move(inProcessDependencies));
    // The workers started, as in a window that scanned before.
    (void)inWorkers.scanSimilarImages(photos.root);

    std::vector<double> workerTimes, processTimes, findTimes, djpegTimes;
    std::size_t workerGroups = 0, processGroups = 0, findGroups = 0;
    // The two roads alternate; the tools users know run after them (findimagedupes takes minutes
    // a run, and workers idle that long end), their own runs alternating.
    for (int round = 0; round < rounds; ++round) {
        workerTimes.push_back(bench::seconds([&] { workerGroups = inWorkers.scanSimilarImages(photos.root).size(); }));
        processTimes.push_back(bench::seconds([&] { processGroups = inProcess.scanSimilarImages(photos.root).size(); }));
    }
    for (int round = 0; round < peerRounds; ++round) {
        if (!findimagedupes.empty()) {
            std::string output;
            findTimes.push_back(bench::seconds([&] {
                output = corvane::testing::runProgram(findimagedupes, {"-R", "-q", photos.root}).output;
            }));
            findGroups = findimagedupesGroups(output).size();
        }
        if (!djpeg.empty()) {
            djpegTimes.push_back(bench::seconds([&] {
                std::mutex lock;
                std::size_t next = 0;
                std::vector<std::thread> lanes;
                for (int lane = 0; lane < corvane::DiskScanner::kSimilarImageConcurrentTasks; ++lane) {
                    lanes.emplace_back([&] {
                        for (;;) {
                            std::size_t mine = 0;
                            {
                                std::lock_guard guard(lock);
                                if (next == photos.files.size()) return;
                                mine = next++;
                            }
                            bench::runTool({djpeg, "-scale", "1/8", "-outfile", "/dev/null", photos.files[mine]});
                        }
                    });
                }
                for (std::thread& lane : lanes) lane.join();
            }));
        }
    }
    std::printf("mixed photos: %zu files (%d re-encoded copies), %.0f MB, %d interleaved rounds\n", photos.files.size(),
                photos.copies, static_cast<double>(bytes) / 1e6, rounds);
    const bench::Spread w = bench::spreadOf(workerTimes);
    const bench::Spread p = bench::spreadOf(processTimes);
    std::printf("  scan in picture workers: %.0f ms median (%.0f-%.0f), %zu groups\n", w.median * 1e3, w.low * 1e3,
                w.high * 1e3, workerGroups);
    std::printf("  scan in process:         %.0f ms median (%.0f-%.0f), %zu groups\n", p.median * 1e3, p.low * 1e3,
                p.high * 1e3, processGroups);
    if (findimagedupes.empty()) {
        std::printf("  findimagedupes -R: skipped: not installed\n");
    } else {
        const bench::Spread f = bench::spreadOf(findTimes);
        std::printf("  findimagedupes -R:       %.0f ms median (%.0f-%.0f) of %d, %zu groups; its time over the "
                    "workers' %.1f\n",
                    f.median * 1e3, f.low * 1e3, f.high * 1e3, peerRounds, findGroups, f.median / w.median);
    }
    if (djpeg.empty()) {
        std::printf("  djpeg -scale 1/8: skipped: not installed\n");
    } else {
        const bench::Spread d = bench::spreadOf(djpegTimes);
        std::printf("  djpeg -scale 1/8, six at a time: %.0f ms median (%.0f-%.0f) of %d; the workers' time over it "
                    "%.2f\n",
                    d.median * 1e3, d.low * 1e3, d.high * 1e3, peerRounds, w.median / d.median);
    }
    std::printf("  picture workers over in process: %.2f (target <= 1.1); spread of the ratio by round %.2f-%.2f; "
                "load: %s\n",
                w.median / p.median, [&] {
                    double low = 1e9;
                    for (std::size_t i = 0; i < workerTimes.size(); ++i) low = std::min(low, workerTimes[i] / processTimes[i]);
                    return low;
                }(),
                [&] {
                    double high = 0;
                    for (std::size_t i = 0; i < workerTimes.size(); ++i) high = std::max(high, workerTimes[i] / processTimes[i]);
                    return high;
                }(),
                bench::loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    const std::string parts = argc > 2 ? argv[2] : "photos";
    const double scale = argc > 3 ? std::atof(argv[3]) : 1.0;
    const int peerRounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : rounds);
    const int scenes = std::max(2, static_cast<int>(85 * scale));
    if (parts == "photos" || parts == "all") photosPart(rounds, peerRounds);
    if (parts == "stalls" || parts == "all") stallingPictures(rounds);
    if (parts != "recall" && parts != "all") return 0;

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
