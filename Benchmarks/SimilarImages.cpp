// The similar-image scan against findimagedupes, the tool a user would reach for.
//
// Draws about 500 pictures (scale 1) of 1280 x 960 pixels with QPainter from 85 distinct textured
// scenes, each with the variants a user's folders hold: resized to 70 %, re-encoded as JPEG
// quality 70, cropped by 1 to 5 % a side, turned by its EXIF orientation, and turned in its
// pixels (all of 100 KiB and more, so all are candidates). Warms the page cache, then
// alternates in one run: DiskScanner::scanSimilarImages(root) with the QtGui decoder and
// `findimagedupes -R ROOT` (skipped when it is not installed). Reports for both: the recall
// of the planted variants by kind (a variant is found when it shares a group with its
// original), pixel-turned copies grouped with their original (the fingerprint compares word k
// only with word k, so these are expected apart), and pairs of unrelated pictures grouped
// together (target zero). Prints the median and spread of each run, their ratio (target: at
// least 5 times faster, recall >= 95 %), the pipeline's time per 256-pixel thumbnail and per
// decoded file, and the machine's load.
//
// Usage: BenchmarkSimilarImages [scale (1 = ~500 pictures)] [rounds]

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/DemoMac.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
namespace F = corvane::EdgeCosineImageFingerprint;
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

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
    const int scenes = std::max(2, static_cast<int>(85 * scale));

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
    dependencies.personal.imageThumbnails = std::make_shared<corvane::QtImageThumbnailReader>();
    corvane::DiskScanner scanner(std::move(dependencies));
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<corvane::SimilarImageGroup> found;
    std::string theirOutput;
    for (int round = 0; round < rounds; ++round) {
        start = corvane::systemUptime();
        found = scanner.scanSimilarImages(root);
        ours.push_back(corvane::systemUptime() - start);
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
    std::printf("scanSimilarImages: %.0f ms median (%.0f-%.0f) of %d\n", a.median * 1000, a.low * 1000, a.high * 1000,
                rounds);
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
