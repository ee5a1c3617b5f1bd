// The JPEG decoder bounded by its own work: files that cost libjpeg far more than their bytes end
// within the budget in the scan's path and the previews' one, photo-like progressive files of
// every chroma layout are read again, the processor time allowed follows the file's size, and
// the coefficient memory of the whole process stays within its bound whatever runs at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneImageThumbnails/BoundedJPEGDecoder.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ImageScenes.h"
#include "Support/JPEGFixtures.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace F = EdgeCosineImageFingerprint;
using testing::JPEGEncoding;
using testing::JPEGSampling;

constexpr int kPreviewSize = 1200;  // the review boards' inspector

JPEGDecoded decodedFile(const std::string& path, int maximumPixelSize, std::stop_token stop = {},
                        const JPEGDecodeBudget& budget = {}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    JPEGDecoded decoded = BoundedJPEGDecoder::decode(fd, maximumPixelSize, std::move(stop), budget);
    ::close(fd);
    return decoded;
}

std::string written(const testing::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    testing::writeImageFile(path, QByteArray::fromStdString(bytes));
    return path;
}

// A progressive grey picture of one level: a few KB whatever its size.
std::string flatProgressive(int side, bool arithmetic = false) {
    JPEGEncoding encoding{side, side, JPEGSampling::grey, true};
    encoding.flat = true;
    encoding.arithmetic = arithmetic;
    return testing::encodedJPEG(encoding);
}

struct Bomb {
    const char* name;
    std::string bytes;
};

// The shapes that stalled the scan and the previews: empty scans hidden behind a COM, APPn or DNL
// segment of length 0 or 1 after the first scan (a 200 KB file cost 10-20 s at 2000 x 2000), the
// same arithmetic-coded, and a restart marker on every block.
std::vector<Bomb> bombs(int side) {
    const std::string flat = flatProgressive(side);
    JPEGEncoding restarts{side, side, JPEGSampling::yuv420, true};
    restarts.restartInterval = 1;
    JPEGEncoding baselineRestarts{side, side, JPEGSampling::grey, false};
    baselineRestarts.restartInterval = 1;
    baselineRestarts.flat = true;
    return {
        {"COM of length 0", testing::withHiddenScans(flat, 0xFE, 0, 20000)},
        {"COM of length 1", testing::withHiddenScans(flat, 0xFE, 1, 20000)},
        {"APP1 of length 0", testing::withHiddenScans(flat, 0xE1, 0, 20000)},
        {"APP15 of length 1", testing::withHiddenScans(flat, 0xEF, 1, 20000)},
        {"DNL of length 0", testing::withHiddenScans(flat, 0xDC, 0, 20000)},
        {"DNL of length 1", testing::withHiddenScans(flat, 0xDC, 1, 20000)},
        {"arithmetic, behind a COM of length 0", testing::withHiddenScans(flatProgressive(side, true), 0xFE, 0, 20000)},
        {"progressive, a restart marker on every MCU", testing::encodedJPEG(restarts)},
        {"baseline, a restart marker on every block", testing::encodedJPEG(baselineRestarts)},
    };
}

// Each bomb ends within the budget, as the decoder's own counters show: never more scans begun
// or blocks visited than allowed (one row of blocks over at most: the check follows each row),
// decoded or refused as too costly. At 2000 x 2000 the thumbnail decodes at 1/8, where the hidden
// scans (all AC) are never given to the decoder; at 1500 x 1500 and in the preview they are, and
// the budget ends them.
TEST(BoundedJPEGDecoder, FilesThatCostTheDecoderFarMoreThanTheirBytesEndWithinTheBudget) {
    testing::TempDir dir;
    const JPEGDecodeBudget budget;
    for (const int side : {2000, 1500}) {
        int index = 0;
        for (const Bomb& bomb : bombs(side)) {
            // At 2000 x 2000 one hidden-scan shape of each coding is enough.
            const bool otherMarker = index >= 1 && index <= 5;
            if (side == 2000 && otherMarker && index++ > 0) continue;
            SCOPED_TRACE(std::string(bomb.name) + " at " + std::to_string(side));
            ASSERT_FALSE(bomb.bytes.empty());
            const std::string path = written(dir, "bomb " + std::to_string(side) + " " + std::to_string(index++) + ".jpg", bomb.bytes);
            const bool hidden = std::string(bomb.name).find("length") != std::string::npos;
            for (const int size : {F::kThumbnailMaximumPixelSize, kPreviewSize}) {
                SCOPED_TRACE(size);
                const JPEGDecoded decoded = decodedFile(path, size);
                EXPECT_TRUE(decoded.end == JPEGDecodeEnd::decoded || decoded.end == JPEGDecodeEnd::tooCostly);
                EXPECT_LE(decoded.work.scans, budget.scans + 1);
                EXPECT_LE(decoded.work.blockVisits, budget.blockVisits + 2u * side);
                if (!hidden) continue;
                // Decoded at 1/8 only by leaving out every hidden scan; otherwise refused by a count.
                if (decoded.end == JPEGDecodeEnd::decoded) {
                    EXPECT_EQ(size, F::kThumbnailMaximumPixelSize);
                    EXPECT_EQ(side, 2000);
                    EXPECT_GE(decoded.work.scansLeftOut, 20000);
                } else {
                    EXPECT_TRUE(decoded.work.scans > budget.scans || decoded.work.blockVisits > budget.blockVisits);
                }
            }
        }
    }
}

// Every part of the budget ends a decode on its own, and a stop ends one in flight: the decode
// of a file that would cost some twenty seconds ends as stopped, well before its budget.
TEST(BoundedJPEGDecoder, EachPartOfTheBudgetAndAStopEndADecode) {
    testing::TempDir dir;
    const std::string bomb = written(dir, "bomb.jpg", testing::withHiddenScans(flatProgressive(1500), 0xFE, 0, 20000));
    JPEGDecodeBudget scans;
    scans.scans = 20;
    JPEGDecodeBudget blocks;
    blocks.blockVisits = 100'000;
    JPEGDecodeBudget time;
    time.processorTime = std::chrono::nanoseconds(0);
    time.processorTimePerMebibyte = std::chrono::nanoseconds(0);
    for (const JPEGDecodeBudget* budget : {&scans, &blocks, &time}) {
        const JPEGDecoded decoded = decodedFile(bomb, kPreviewSize, {}, *budget);
        EXPECT_EQ(decoded.end, JPEGDecodeEnd::tooCostly);
        EXPECT_TRUE(decoded.pixels.empty());
    }
    EXPECT_EQ(decodedFile(bomb, kPreviewSize, {}, scans).work.scans, 21);

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(decodedFile(bomb, kPreviewSize, before.get_token()).end, JPEGDecodeEnd::stopped);

    JPEGDecodeBudget unbounded;
    unbounded.scans = 1'000'000;
    unbounded.blockVisits = ~std::uint64_t{0};
    unbounded.processorTime = std::chrono::hours(1);
    std::stop_source during;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        during.request_stop();
    });
    const JPEGDecoded stopped = decodedFile(bomb, kPreviewSize, during.get_token(), unbounded);
    EXPECT_EQ(stopped.end, JPEGDecodeEnd::stopped);
    EXPECT_LT(stopped.work.scans, 20000);
}

// Photo-like progressive pictures of every chroma layout, as phones, cameras and ImageMagick
// write them, are fingerprinted and previewed again: each thumbnail is the picture (its
// fingerprint within the grouping distance of its baseline copy's), at 1/8 without its AC scans.
TEST(BoundedJPEGDecoder, ProgressivePhotosOfEveryLayoutAreFingerprintedAndPreviewed) {
    testing::TempDir dir;
    const QtImageThumbnailReader reader;
    const struct {
        int width;
        int height;
    } sizes[] = {{1600, 1200}, {3000, 2000}};
    for (const JPEGSampling sampling : {JPEGSampling::yuv420, JPEGSampling::yuv422, JPEGSampling::yuv444, JPEGSampling::grey}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(testing::samplingName(sampling)) + " " + std::to_string(size.width));
            JPEGEncoding encoding{size.width, size.height, sampling, true};
            encoding.seed = size.width;
            const std::string progressive = written(dir, "progressive.jpg", testing::encodedJPEG(encoding));
            encoding.progressive = false;
            const std::string baseline = written(dir, "baseline.jpg", testing::encodedJPEG(encoding));

            ImageRefusal refusal = ImageRefusal::none;
            const auto thumbnail = F::loadedThumbnail(progressive, reader, {}, &refusal);
            ASSERT_TRUE(thumbnail);
            EXPECT_EQ(refusal, ImageRefusal::none);
            EXPECT_EQ(thumbnail->pixelWidth, size.width);
            EXPECT_EQ(thumbnail->pixelHeight, size.height);
            EXPECT_LE(std::max(thumbnail->width, thumbnail->height), F::kThumbnailMaximumPixelSize);
            EXPECT_GE(std::max(thumbnail->width, thumbnail->height), F::kThumbnailMaximumPixelSize * 3 / 4);
            const auto baselineThumbnail = F::loadedThumbnail(baseline, reader);
            ASSERT_TRUE(baselineThumbnail);
            const auto ours = F::fingerprint(*thumbnail);
            const auto theirs = F::fingerprint(*baselineThumbnail);
            ASSERT_TRUE(ours && theirs);
            EXPECT_LE(F::distance(*ours, *theirs), 15);

            const JPEGDecoded direct = decodedFile(progressive, F::kThumbnailMaximumPixelSize);
            EXPECT_EQ(direct.end, JPEGDecodeEnd::decoded);
            EXPECT_GT(direct.work.scansLeftOut, 0);

            const int fd = ::open(progressive.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            QSize stored;
            const QImage preview = QtImageThumbnailReader::image(fd, kPreviewSize, &stored);
            ::close(fd);
            ASSERT_FALSE(preview.isNull());
            EXPECT_EQ(stored, QSize(size.width, size.height));
            EXPECT_LE(std::max(preview.width(), preview.height()), kPreviewSize);
            EXPECT_GE(std::max(preview.width(), preview.height()), kPreviewSize * 3 / 4);
        }
    }
}

// The processor time allowed grows with the file: with no base time, a photograph is read
// within the allowance its size gives and refused without it, while a small file that costs
// far more than its bytes (its counts left unbounded here) is refused once its small allowance
// is spent.
TEST(BoundedJPEGDecoder, TheProcessorTimeAllowedFollowsTheFilesSize) {
    testing::TempDir dir;
    JPEGEncoding encoding{1600, 1200, JPEGSampling::yuv444, true};
    encoding.camera = true;
    encoding.quality = 95;
    const std::string photo = written(dir, "photo.jpg", testing::encodedJPEG(encoding));
    const std::string bomb = written(dir, "bomb.jpg", testing::withHiddenScans(flatProgressive(1500), 0xFE, 0, 20000));
    JPEGDecodeBudget bySize;
    bySize.processorTime = std::chrono::nanoseconds(0);
    bySize.processorTimePerMebibyte = std::chrono::seconds(2);  // some forty times what a photo's bytes cost
    bySize.scans = 1'000'000;
    bySize.blockVisits = ~std::uint64_t{0};
    JPEGDecodeBudget none = bySize;
    none.processorTimePerMebibyte = std::chrono::nanoseconds(0);

    const JPEGDecoded read = decodedFile(photo, kPreviewSize, {}, bySize);
    EXPECT_EQ(read.end, JPEGDecodeEnd::decoded);
    EXPECT_FALSE(read.work.fromDCOnly);
    EXPECT_EQ(decodedFile(photo, kPreviewSize, {}, none).end, JPEGDecodeEnd::tooCostly);
    const JPEGDecoded refused = decodedFile(bomb, kPreviewSize, {}, bySize);
    EXPECT_EQ(refused.end, JPEGDecodeEnd::tooCostly);
    EXPECT_LT(refused.work.scans, 20000);
}

// The process's peak resident memory above what it holds now, in MiB: the peak is reset first.
class PeakMemory {
public:
    PeakMemory() {
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        start_ = field("VmRSS:");
    }
    double growthMiB() const { return static_cast<double>(field("VmHWM:") - start_) / 1024.0; }

private:
    static long field(const char* name) {
        long kilobytes = 0;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::strncmp(line, name, std::strlen(name)) == 0) std::sscanf(line + std::strlen(name), "%ld", &kilobytes);
            }
            std::fclose(status);
        }
        return kilobytes;
    }
    long start_ = 0;
};

// Four decodes at once of pictures whose coefficients libjpeg keeps whole (111 MiB each, left to
// libjpeg): all decoded, none refused for what the others hold, and the process's peak stays
// within the bound of coefficients held at once (without it, four buffers: 444 MiB).
TEST(BoundedJPEGDecoder, CoefficientBuffersHeldAtOnceStayWithinTheProcessBound) {
    testing::TempDir dir;
    const std::string path = written(dir, "large.jpg", testing::flatDCOnlyJPEG(5400, 3600));
    std::vector<JPEGDecodeEnd> ends(4, JPEGDecodeEnd::unreadable);
    // What is measured here is memory: the processor-time backstop (a flat picture of a tiny
    // file gets only the base line, and first-touching its buffer costs more on a busy machine)
    // is set out of reach, so the outcome does not hang on the load.
    JPEGDecodeBudget budget;
    budget.processorTime = std::chrono::minutes(10);
    const PeakMemory peak;
    {
        std::vector<std::jthread> decodes;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            decodes.emplace_back([&, i] {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ends[i] = BoundedJPEGDecoder::decode(fd, 1, {}, budget, BoundedJPEGDecoder::DCDecoder::never).end;
                ::close(fd);
            });
        }
    }
    for (const JPEGDecodeEnd end : ends) EXPECT_EQ(end, JPEGDecodeEnd::decoded);
    EXPECT_LT(peak.growthMiB(), static_cast<double>(BoundedJPEGDecoder::kCoefficientMemoryBytes >> 20) + 48);
}

// The scan's reader, recording how each file came out.
class RecordingReader final : public ImageThumbnailReader {
public:
    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        return decode(descriptor, maximumPixelSize, std::move(stop)).thumbnail;
    }
    Decoding decode(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        Decoding decoding = reader_.decode(descriptor, maximumPixelSize, std::move(stop));
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::lock_guard lock(mutex_);
        outcomes[std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0)] = outcome(decoding);
        return decoding;
    }
    static std::string outcome(const Decoding& decoding) {
        if (decoding.thumbnail) return std::to_string(decoding.thumbnail->width) + "x" + std::to_string(decoding.thumbnail->height);
        return decoding.refusal == ImageRefusal::tooLarge ? "too large" : decoding.refusal == ImageRefusal::tooCostly ? "too costly" : "none";
    }

    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string> outcomes;

private:
    QtImageThumbnailReader reader_;
};

// A scan of six 39-megapixel CMYK progressive pictures (300 MiB of coefficients each, were they
// kept whole) beside an ordinary CMYK one: each is read from its DC, alone as in the scan, and the
// scan's peak memory stays a small part of one such buffer.
TEST(BoundedJPEGDecoder, AScanOfLargeCMYKProgressivePicturesStaysWithinTheMemoryBound) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    const std::string large = testing::flatDCOnlyJPEG(7680, 5120, 4);
    for (int i = 0; i < 6; ++i) written(dir, "home/Downloads/poster " + std::to_string(i) + ".jpg", large);
    JPEGEncoding encoding{2000, 1500, JPEGSampling::yuv444, true};
    encoding.cmyk = true;
    written(dir, "home/Downloads/proof.jpg", testing::encodedJPEG(encoding));
    const auto reader = std::make_shared<RecordingReader>();
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = reader;
    DiskScanner scanner(std::move(dependencies));
    const PeakMemory peak;
    (void)scanner.scanSimilarImages(home);
    EXPECT_LT(peak.growthMiB(), 128.0);
    ASSERT_EQ(reader->outcomes.size(), 7u);
    for (const auto& [path, inScan] : reader->outcomes) {
        SCOPED_TRACE(path);
        EXPECT_NE(inScan.find('x'), std::string::npos);  // a thumbnail, not a refusal
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(RecordingReader::outcome(QtImageThumbnailReader().decode(fd, F::kThumbnailMaximumPixelSize, {})), inScan);
        if (!path.ends_with("proof.jpg")) {
            const JPEGDecoded preview = BoundedJPEGDecoder::decode(fd, kPreviewSize);
            EXPECT_EQ(preview.end, JPEGDecodeEnd::decoded);
            EXPECT_TRUE(preview.work.fromDCOnly);
        }
        ::close(fd);
    }
}

// A reader that decodes JPEGs with no budget but the stop, recording how each decode ended: a
// scan stopped while they run must end them through the decoder's stop, not their budget.
class UnboundedJPEGReader final : public ImageThumbnailReader {
public:
    std::optional<ImageThumbnail> thumbnail(int descriptor, int maximumPixelSize, std::stop_token stop) const override {
        JPEGDecodeBudget unbounded;
        unbounded.scans = 1'000'000;
        unbounded.blockVisits = ~std::uint64_t{0};
        unbounded.processorTime = std::chrono::hours(1);
        ++started;
        const JPEGDecoded decoded = BoundedJPEGDecoder::decode(descriptor, maximumPixelSize, std::move(stop), unbounded);
        (decoded.end == JPEGDecodeEnd::stopped ? stopped : otherwise)++;
        return std::nullopt;
    }

    mutable std::atomic<int> started = 0;
    mutable std::atomic<int> stopped = 0;
    mutable std::atomic<int> otherwise = 0;
};

TEST(BoundedJPEGDecoder, AScanOfTwelveBombsStoppedEndsThroughTheDecodersStop) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    dir.makeDirectory("home/Downloads");
    const std::string bomb = testing::withHiddenScans(flatProgressive(1500), 0xFE, 0, 20000);
    for (int i = 0; i < 12; ++i) written(dir, "home/Downloads/bomb " + std::to_string(i) + ".jpg", bomb);
    const auto reader = std::make_shared<UnboundedJPEGReader>();
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = reader;
    DiskScanner scanner(std::move(dependencies));
    std::stop_source stop;
    std::jthread stopper([&] {
        while (reader->started < DiskScanner::kSimilarImageConcurrentTasks) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    EXPECT_TRUE(scanner.scanSimilarImages(home, stop.get_token()).empty());
    stopper.join();
    EXPECT_EQ(reader->otherwise, 0);
    EXPECT_EQ(reader->stopped, reader->started);
    EXPECT_GE(reader->started, DiskScanner::kSimilarImageConcurrentTasks);
    EXPECT_LT(reader->started, 12);
}

// Twelve bombs through the real reader: refused as too costly, each named in the coverage with
// that reason; an ordinary picture beside them is grouped with its copy.
TEST(BoundedJPEGDecoder, BombsAreNamedInTheScanCoverageAsTooCostly) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    const std::string bomb = testing::withHiddenScans(flatProgressive(1500), 0xFE, 0, 20000);
    for (int i = 0; i < 12; ++i) written(dir, "home/Downloads/bomb " + std::to_string(i) + ".jpg", bomb);
    const QImage scene = testing::texturedScene(41);
    testing::writeImageFile(downloads + "/scena.png", testing::pngBytes(scene));
    testing::writeImageFile(downloads + "/scena.jpg", testing::jpegBytes(scene, 80));
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = std::make_shared<QtImageThumbnailReader>();
    DiskScanner scanner(std::move(dependencies));
    const auto groups = scanner.scanSimilarImages(home);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front().images.size(), 2u);
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::similarImages);
    ASSERT_TRUE(coverage);
    ASSERT_EQ(coverage->failures.size(), 12u);
    for (const auto& failure : coverage->failures) {
        EXPECT_EQ(failure.reason, PersonalScanPlanner::FailureReason::imageTooCostly());
        EXPECT_TRUE(failure.url.starts_with(downloads + "/bomb ")) << failure.url;
    }
}

// Coefficient memory kept from decode to decode (the picture worker's) is lent to one decode at a
// time and zero for each: progressive pictures of every layout, larger before smaller and after,
// after one abandoned midway, tidied between them or not, and two at once (one maps its own),
// decode to exactly the pixels of a decode with nothing kept.
class KeptCoefficientMemory : public ::testing::Test {
protected:
    void TearDown() override {
        BoundedJPEGDecoder::keepCoefficientMemory(0);
        BoundedJPEGDecoder::releaseKeptMemory();
    }
};

TEST_F(KeptCoefficientMemory, EveryDecodeGetsCoefficientsOfItsOwnPicture) {
    testing::TempDir dir;
    const struct {
        int width;
        int height;
        JPEGSampling sampling;
        int maximumPixelSize;  // full size, or a reduced scale that still reads every coefficient
    } pictures[] = {
        {1600, 1200, JPEGSampling::yuv444, 1600},
        {640, 480, JPEGSampling::yuv420, 640},
        {1200, 900, JPEGSampling::grey, 600},
        {1024, 768, JPEGSampling::yuv422, 1024},
        {2400, 1600, JPEGSampling::yuv420, 600},
    };
    std::vector<std::string> paths;
    std::vector<JPEGDecoded> alone;
    for (const auto& picture : pictures) {
        JPEGEncoding encoding{picture.width, picture.height, picture.sampling, true};
        encoding.seed = picture.width;
        encoding.camera = true;
        paths.push_back(written(dir, std::to_string(paths.size()) + ".jpg", testing::encodedJPEG(encoding)));
        alone.push_back(decodedFile(paths.back(), picture.maximumPixelSize));
        ASSERT_EQ(alone.back().end, JPEGDecodeEnd::decoded);
        ASSERT_FALSE(alone.back().work.fromDCOnly);
    }
    const auto expectAsAlone = [&](std::size_t i, const JPEGDecoded& decoded) {
        SCOPED_TRACE(paths[i]);
        ASSERT_EQ(decoded.end, JPEGDecodeEnd::decoded);
        EXPECT_EQ(decoded.width, alone[i].width);
        EXPECT_EQ(decoded.height, alone[i].height);
        EXPECT_TRUE(decoded.pixels == alone[i].pixels);
    };

    BoundedJPEGDecoder::keepCoefficientMemory(BoundedJPEGDecoder::kCoefficientLimitBytes);
    for (const bool tidied : {false, true}) {
        SCOPED_TRACE(tidied ? "tidied between pictures" : "not tidied");
        // Largest first, then each smaller one in what the one before wrote, then back up.
        for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 1u, 0u}) {
            expectAsAlone(i, decodedFile(paths[i], pictures[i].maximumPixelSize));
            if (tidied) BoundedJPEGDecoder::tidyKeptMemory();
        }
    }

    // A decode abandoned once it has written part of its coefficients, then the same picture.
    JPEGDecodeBudget short_;
    short_.blockVisits = 20'000;
    const JPEGDecoded abandoned = decodedFile(paths[0], pictures[0].maximumPixelSize, {}, short_);
    EXPECT_EQ(abandoned.end, JPEGDecodeEnd::tooCostly);
    expectAsAlone(0, decodedFile(paths[0], pictures[0].maximumPixelSize));

    // Two at once: whichever finds the memory lent maps its own.
    std::vector<JPEGDecoded> together(2);
    {
        std::jthread other([&] { together[1] = decodedFile(paths[4], pictures[4].maximumPixelSize); });
        together[0] = decodedFile(paths[0], pictures[0].maximumPixelSize);
    }
    expectAsAlone(0, together[0]);
    expectAsAlone(4, together[1]);

    // Given back for another format, then kept again.
    BoundedJPEGDecoder::releaseKeptMemory();
    expectAsAlone(3, decodedFile(paths[3], pictures[3].maximumPixelSize));

    // Under a smaller limit: a picture above it maps its own, the small ones before and after keep theirs.
    BoundedJPEGDecoder::keepCoefficientMemory(std::uint64_t{4} << 20);
    for (const std::size_t i : {1u, 0u, 1u, 4u, 1u}) expectAsAlone(i, decodedFile(paths[i], pictures[i].maximumPixelSize));
}

}  // namespace
}  // namespace corvane
