// Photo-like JPEGs through the thumbnail reader, progressive beside their baseline copies, and
// beside `djpeg -scale 1/8` (Debian's libjpeg-turbo-progs) where it is installed.
//
// For each chroma layout {4:2:0, 4:2:2, 4:4:4, grey} and size {8, 12, 24, 32, 50 megapixels} (3:2,
// 4:3 or 16:9 like cameras and phones), encodes one picture as a camera would: its texture down
// to a few pixels and each channel's sensor noise, with libjpeg at quality 95 (3.4 bits a pixel
// in 4:2:0, 4 in 4:2:2, about what cameras and phones write), as a progressive file
// (jpeg_simple_progression) and as a baseline one. Then, in interleaved rounds
// (at least 5), decodes each: the 256-pixel thumbnail of the similar-image scan and the 1200-pixel
// preview of the review boards, both in a picture worker (the application's road: the scan's
// reader and the window's OutsidePicture, their workers started before) and in this process (the road before the workers),
// each road first in every other round, and djpeg
// at 1/8 into /dev/null. Prints per file the median and spread of each, the peak resident memory
// of the in-process decodes (the process's high-water mark, reset before each), the ratio
// progressive / baseline, ours / djpeg, the workers' time over the in-process road's (target: at
// most 1.1) and what a preview's latency gains or loses in a worker (target: at most 20 ms more),
// and the machine's load.
//
// Usage: BenchmarkProgressiveJPEG [rounds] [largest megapixels, default 50]

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Files/PictureWorker.h"
#include "Corvane/UI/Kit/OutsidePicture.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ImageScenes.h"
#include "Support/JPEGFixtures.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
namespace F = corvane::EdgeCosineImageFingerprint;
using corvane::testing::JPEGSampling;

struct File {
    std::string label;
    std::string path;
    std::vector<double> thumbnail, preview, djpeg, workerThumbnail, workerPreview;
    double peakMB = 0;
    bool thumbnailDecoded = true;
    bool previewDecoded = true;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    const int largest = argc > 2 ? std::atoi(argv[2]) : 50;
    const struct {
        int megapixels;
        int width;
        int height;
    } sizes[] = {{8, 3264, 2448}, {12, 4032, 3024}, {24, 6000, 4000}, {32, 6912, 4608}, {50, 8688, 5792}};
    corvane::testing::TempDir dir("corvane-bench-jpeg");
    std::vector<File> files;
    for (const JPEGSampling sampling : {JPEGSampling::yuv420, JPEGSampling::yuv422, JPEGSampling::yuv444, JPEGSampling::grey}) {
        for (const auto& size : sizes) {
            if (size.megapixels > largest) continue;
            for (const bool progressive : {true, false}) {
                corvane::testing::JPEGEncoding encoding{size.width, size.height, sampling, progressive};
                encoding.seed = size.megapixels;
                encoding.camera = true;
                encoding.quality = 95;
                File file;
                file.label = std::string(corvane::testing::samplingName(sampling)) + " " + std::to_string(size.megapixels) +
                             " MP " + (progressive ? "progressive" : "baseline");
                file.path = dir / (std::to_string(files.size()) + ".jpg");
                corvane::testing::writeImageFile(file.path, QByteArray::fromStdString(corvane::testing::encodedJPEG(encoding)));
                files.push_back(std::move(file));
            }
        }
    }
    const std::string djpeg = bench::installedTool({"djpeg"});
    const corvane::QtImageThumbnailReader reader;
    const auto pool = std::make_shared<corvane::PictureWorkerPool>(corvane::PictureWorkerLimits{.workers = 1});
    const corvane::PictureWorkerReader workers(pool);
    (void)F::loadedThumbnail(files.front().path, workers);  // the workers started, as in the window
    {
        const int fd = ::open(files.front().path.c_str(), O_RDONLY | O_CLOEXEC);
        (void)corvane::ui::OutsidePicture::image(corvane::PictureCaller::preview, fd, 1200);
        ::close(fd);
    }
    for (int round = 0; round < rounds; ++round) {
        for (File& file : files) {
            const auto inWorker = [&] {
                file.workerThumbnail.push_back(bench::seconds([&] { (void)F::loadedThumbnail(file.path, workers); }));
                file.workerPreview.push_back(bench::seconds([&] {
                    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
                    (void)corvane::ui::OutsidePicture::image(corvane::PictureCaller::preview, fd, 1200);
                    ::close(fd);
                }));
            };
            const auto inProcess = [&] {
                bench::resetPeakMemory();
                file.thumbnail.push_back(
                    bench::seconds([&] { file.thumbnailDecoded = F::loadedThumbnail(file.path, reader).has_value(); }));
                file.preview.push_back(bench::seconds([&] {
                    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
                    file.previewDecoded = !corvane::QtImageThumbnailReader::image(fd, 1200).isNull();
                    ::close(fd);
                }));
                file.peakMB = std::max(file.peakMB, bench::peakMemoryMB());
            };
            // Each road goes first in every other round: the one after takes the memory the other
            // just gave back, already made by the kernel, and a fixed order would favour it.
            if (round % 2 == 0) {
                inWorker();
                inProcess();
            } else {
                inProcess();
                inWorker();
            }
            if (!djpeg.empty()) {
                file.djpeg.push_back(bench::seconds([&] {
                    bench::runTool({djpeg, "-scale", "1/8", "-outfile", "/dev/null", file.path});
                }));
            }
        }
    }
    std::printf("photo-like JPEGs, %d interleaved rounds, median (min-max) ms; load: %s%s\n", rounds,
                bench::loadAverage().c_str(), djpeg.empty() ? "; djpeg not installed, skipped" : "");
    double totalInProcess = 0;
    double totalInWorker = 0;
    std::vector<double> previewDelays;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        const bench::Spread t = bench::spreadOf(file.thumbnail);
        const bench::Spread p = bench::spreadOf(file.preview);
        std::printf("  %-28s thumbnail %s %7.1f (%.1f-%.1f)  preview %s %7.1f (%.1f-%.1f)  peak %5.0f MB", file.label.c_str(),
                    file.thumbnailDecoded ? "ok" : "REFUSED", t.median * 1e3, t.low * 1e3, t.high * 1e3,
                    file.previewDecoded ? "ok" : "REFUSED", p.median * 1e3, p.low * 1e3, p.high * 1e3, file.peakMB);
        // Progressive files come first, each followed by its baseline copy.
        if (i % 2 == 0 && i + 1 < files.size()) {
            std::printf("  / baseline: thumbnail %.2f, preview %.2f", t.median / bench::median(files[i + 1].thumbnail),
                        p.median / bench::median(files[i + 1].preview));
        }
        if (!file.djpeg.empty()) {
            const bench::Spread d = bench::spreadOf(file.djpeg);
            std::printf("  djpeg 1/8 %.1f (%.1f-%.1f), thumbnail / djpeg %.2f", d.median * 1e3, d.low * 1e3, d.high * 1e3,
                        t.median / d.median);
        }
        const bench::Spread wt = bench::spreadOf(file.workerThumbnail);
        const bench::Spread wp = bench::spreadOf(file.workerPreview);
        std::printf("\n    in a worker: thumbnail %.1f (%.1f-%.1f), / in process %.2f; preview %.1f (%.1f-%.1f), "
                    "/ in process %.2f, %+.1f ms\n",
                    wt.median * 1e3, wt.low * 1e3, wt.high * 1e3, wt.median / t.median, wp.median * 1e3, wp.low * 1e3,
                    wp.high * 1e3, wp.median / p.median, (wp.median - p.median) * 1e3);
        previewDelays.push_back((wp.median - p.median) * 1e3);
        totalInProcess += t.median + p.median;
        totalInWorker += wt.median + wp.median;
    }
    std::printf("all files, thumbnail and preview: in a worker / in process %.2f (target <= 1.1)\n",
                totalInWorker / totalInProcess);
    const bench::Spread delay = bench::spreadOf(previewDelays);
    std::printf("a preview in a worker over in process, by file: %+.1f ms median (%+.1f to %+.1f) (target <= +20)\n",
                delay.median, delay.low, delay.high);
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    return 0;
}
