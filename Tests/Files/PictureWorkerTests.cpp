// The picture worker: pictures decoded in a confined process give what the decoder gives in
// process; a worker that crashes, runs out of memory, spins, hangs or answers nonsense ends that
// picture only, with its reason, and the next picture decodes in a fresh worker; a stop ends a
// decode at once; the worker opens nothing and holds no rights.
//
// The misbehaving workers are the test build of the worker (CorvanePictureWorkerFaults), which
// obeys a marker at the start of a file.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/PictureWorker.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

constexpr const char* kFaultsProgram = CORVANE_PICTURE_WORKER_FAULTS_PROGRAM;

std::string faultMarker(const std::string& what) {
    std::string text = "corvane-picture-worker-fault:" + what + "\n";
    text.resize(4096, ' ');  // as large as a small picture
    return text;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return bytes;
}

fsx::FD openRead(const std::string& path) { return fsx::FD(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

ImageThumbnailReader::Decoding decodeFile(PictureWorkerPool& pool, const std::string& path, int size = 256,
                                          std::stop_token stop = {}) {
    const fsx::FD file = openRead(path);
    EXPECT_TRUE(file) << path;
    return pool.decode(file.get(), size, std::move(stop));
}

// The lines "Name:\tvalue" of /proc/<pid>/status.
std::string statusField(int pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) value.erase(value.begin());
            return value;
        }
    }
    return {};
}

class PictureWorkerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PictureWorkerPool::executableURL()) GTEST_SKIP() << "the picture worker is not built";
        const QImage scene = testing::texturedScene(7, {640, 480});
        write("scene.jpg", testing::jpegBytes(scene, 85));
        write("scene.png", testing::pngBytes(scene));
        write("scene.webp", encoded(scene, "webp", 80));
        write("scene.bmp", encoded(scene, "bmp"));
        write("scene.tiff", encoded(scene, "tiff"));
        write("turned.jpg", testing::exifTurnedJpegBytes(scene, 85));
        write("drawing.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\"><rect width=\"300\" "
              "height=\"200\" fill=\"#2a6\"/><circle cx=\"150\" cy=\"100\" r=\"60\" fill=\"#fc0\"/></svg>");
        write("notes.txt", QByteArray("not a picture at all\n").repeated(100));
    }
    std::string write(const std::string& name, const QByteArray& bytes) {
        const std::string path = dir_.path() + "/" + name;
        testing::writeImageFile(path, bytes);
        return path;
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

    testing::TempDir dir_;
};

// What the worker gives back is what the decoder gives in process, pixel for pixel.
TEST_F(PictureWorkerFiles, PicturesOfEveryFormatComeBackAsTheDecoderGivesThem) {
    PictureWorkerPool pool;
    const QtImageThumbnailReader inProcess;
    for (const char* name : {"scene.jpg", "scene.png", "scene.webp", "scene.bmp", "scene.tiff", "turned.jpg",
                             "drawing.svg", "notes.txt"}) {
        SCOPED_TRACE(name);
        const fsx::FD file = openRead(path(name));
        const ImageThumbnailReader::Decoding expected = inProcess.decode(file.get(), 256, {});
        const ImageThumbnailReader::Decoding got = decodeFile(pool, path(name));
        EXPECT_EQ(got.refusal, expected.refusal);
        ASSERT_EQ(got.thumbnail.has_value(), expected.thumbnail.has_value());
        if (!got.thumbnail) continue;
        EXPECT_EQ(got.thumbnail->width, expected.thumbnail->width);
        EXPECT_EQ(got.thumbnail->height, expected.thumbnail->height);
        EXPECT_EQ(got.thumbnail->pixelWidth, expected.thumbnail->pixelWidth);
        EXPECT_EQ(got.thumbnail->pixelHeight, expected.thumbnail->pixelHeight);
        EXPECT_TRUE(got.thumbnail->pixels == expected.thumbnail->pixels);
    }
}

// A camera's 24 MP photo and a 16 MP WebP decode within the worker's memory limit.
TEST_F(PictureWorkerFiles, LargePhotosDecodeWithinTheMemoryLimit) {
    // Detail drawn small and enlarged: a decoder's memory depends on the pixels, not the detail.
    const QImage detail = testing::texturedScene(3, {600, 400});
    write("camera.jpg", testing::jpegBytes(detail.scaled(6000, 4000), 90));
    write("large.webp", encoded(detail.scaled(4000, 4000), "webp", 50));
    PictureWorkerPool pool;
    ASSERT_EQ(pool.limits().memoryBytes, PictureWorkerLimits::kMemoryBytes);
    for (const auto& [name, width] : std::vector<std::pair<std::string, std::int64_t>>{{"camera.jpg", 6000},
                                                                                     {"large.webp", 4000}}) {
        SCOPED_TRACE(name);
        const ImageThumbnailReader::Decoding got = decodeFile(pool, path(name), 512);
        ASSERT_TRUE(got.thumbnail);
        EXPECT_EQ(got.thumbnail->pixelWidth, width);
        EXPECT_EQ(std::max(got.thumbnail->width, got.thumbnail->height), 512);
    }
}

// No worker program: no decoder can run here, which is the system's, never the picture's failing.
TEST_F(PictureWorkerFiles, NoWorkerProgramRefusesEveryPictureAsNoDecoder) {
    PictureWorkerPool pool({}, dir_.path() + "/no such worker");
    const ImageThumbnailReader::Decoding got = decodeFile(pool, path("scene.png"));
    EXPECT_FALSE(got.thumbnail);
    EXPECT_EQ(got.refusal, ImageRefusal::noDecoder);
}

class PictureWorkerFaults : public PictureWorkerFiles {
protected:
    void SetUp() override {
        PictureWorkerFiles::SetUp();
        if (IsSkipped()) return;
        if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
        for (const char* what : {"abort", "allocate", "unallocated", "spin", "hang", "exit", "garbage", "probe",
                                 "lie-stored-size", "lie-shape", "say-more"}) {
            write(std::string("fault-") + what + ".jpg", QByteArray::fromStdString(faultMarker(what)));
        }
    }
    PictureWorkerPool faulty(PictureWorkerLimits limits = {}) { return PictureWorkerPool(limits, kFaultsProgram); }
    // The process id of the worker that decodes `path` (a copy of the probe) for `caller`.
    int workerOf(PictureWorkerPool& pool, const std::string& path, PictureCaller caller = PictureCaller::scan) {
        const fsx::FD file = openRead(path);
        const ImageThumbnailReader::Decoding probe = pool.decode(file.get(), 256, {}, caller);
        if (!probe.thumbnail || probe.thumbnail->pixels.size() != 4) {
            ADD_FAILURE() << "the probe was not answered";
            return -1;
        }
        return static_cast<int>(probe.thumbnail->pixels[2]);
    }
};

// Each misbehaviour ends its picture with its reason, and the next picture decodes as usual.
TEST_F(PictureWorkerFaults, AMisbehavingDecoderEndsOnlyItsPictureWithItsReason) {
    struct Case {
        const char* marker;
        ImageRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"abort", ImageRefusal::failed},       // a crash
        {"allocate", ImageRefusal::tooLarge},  // allocations past the address-space limit
        {"unallocated", ImageRefusal::tooLarge},  // a picture not allocated, taken for bad data
        {"exit", ImageRefusal::failed},        // ends without an answer
        {"garbage", ImageRefusal::failed},     // answers a picture larger than asked for
        {"lie-stored-size", ImageRefusal::failed},  // a thumbnail larger than the picture it says it read
        {"lie-shape", ImageRefusal::failed},        // a square from a picture four times as wide as high
        {"say-more", ImageRefusal::failed},         // a second answer nobody asked for
    };
    PictureWorkerLimits limits;
    limits.workers = 1;
    PictureWorkerPool pool(limits, kFaultsProgram);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        const ImageThumbnailReader::Decoding bad = decodeFile(pool, path(std::string("fault-") + c.marker + ".jpg"));
        EXPECT_FALSE(bad.thumbnail);
        EXPECT_EQ(bad.refusal, c.refusal);
        const ImageThumbnailReader::Decoding next = decodeFile(pool, path("scene.jpg"));
        ASSERT_TRUE(next.thumbnail);
        EXPECT_EQ(next.thumbnail->pixelWidth, 640);
        EXPECT_EQ(next.refusal, ImageRefusal::none);
    }
}

// A decode that never ends is ended by the parent: one that spins by the worker's processor
// clock (the clock on the wall is far off), one that sleeps by the clock on the wall.
TEST_F(PictureWorkerFaults, ADecodeThatNeverEndsIsKilledByTheParentsBounds) {
    struct Case {
        const char* marker;
        std::chrono::milliseconds processorTime;
        std::chrono::milliseconds wallTime;
        ImageRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"spin", std::chrono::milliseconds(200), std::chrono::minutes(10), ImageRefusal::tooCostly},
        {"hang", std::chrono::minutes(10), std::chrono::milliseconds(500), ImageRefusal::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        PictureWorkerLimits limits;
        limits.processorTime = c.processorTime;
        limits.wallTime = c.wallTime;
        PictureWorkerPool pool(limits, kFaultsProgram);
        EXPECT_EQ(decodeFile(pool, path(std::string("fault-") + c.marker + ".jpg")).refusal, c.refusal);
    }
}

// The test build's start made to cost `milliseconds` more processor time, while in scope.
class CostlyStarts {
public:
    explicit CostlyStarts(int milliseconds) {
        ::setenv(kName, std::to_string(milliseconds).c_str(), 1);
    }
    ~CostlyStarts() { ::unsetenv(kName); }
    CostlyStarts(const CostlyStarts&) = delete;
    CostlyStarts& operator=(const CostlyStarts&) = delete;

private:
    static constexpr const char* kName = "CORVANE_PICTURE_WORKER_START_WORK";
};

// A worker's start is never charged to its first picture: a start that costs three times a
// picture's whole allowance (as starts may on a busy machine) still decodes a good picture, and a
// picture that never ends is still refused for its own cost.
TEST_F(PictureWorkerFaults, AWorkersStartIsNeverChargedToItsPicture) {
    const CostlyStarts costly(1500);
    struct Case {
        const char* name;
        bool decoded;
        ImageRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"scene.png", true, ImageRefusal::none},
        {"fault-spin.jpg", false, ImageRefusal::tooCostly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureWorkerLimits limits;
        limits.processorTime = std::chrono::milliseconds(500);
        limits.wallTime = std::chrono::minutes(10);
        PictureWorkerPool pool(limits, kFaultsProgram);  // a fresh worker starts for the picture
        const ImageThumbnailReader::Decoding got = decodeFile(pool, path(c.name));
        EXPECT_EQ(got.thumbnail.has_value(), c.decoded);
        EXPECT_EQ(got.refusal, c.refusal);
    }
}

// A stop kills the worker in the middle of a decode that would never end by itself (its
// allowances are far off): the picture comes back not examined, without a reason, and the next
// picture decodes in a fresh worker.
TEST_F(PictureWorkerFaults, AStopEndsADecodeThatWouldNeverEnd) {
    PictureWorkerLimits limits;
    limits.processorTime = std::chrono::minutes(10);
    limits.wallTime = std::chrono::minutes(10);
    limits.workers = 1;
    PictureWorkerPool pool(limits, kFaultsProgram);
    ASSERT_TRUE(decodeFile(pool, path("scene.png")).thumbnail);  // a worker ready and waiting
    for (const char* marker : {"fault-hang.jpg", "fault-spin.jpg"}) {
        SCOPED_TRACE(marker);
        std::stop_source stop;
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop.request_stop();
        });
        const ImageThumbnailReader::Decoding stopped = decodeFile(pool, path(marker), 256, stop.get_token());
        EXPECT_FALSE(stopped.thumbnail);
        EXPECT_EQ(stopped.refusal, ImageRefusal::none);
        stopper.join();
        EXPECT_TRUE(decodeFile(pool, path("scene.png")).thumbnail);
    }
}

// The worker tries to open a file and to make a socket: both are refused by its filter; its
// standard descriptors are /dev/null. It runs
// with no_new_privs and the filter on, and as nobody with no groups when the tests run as root.
TEST_F(PictureWorkerFaults, TheWorkerOpensNothingAndHoldsNoRights) {
    PictureWorkerPool pool = faulty();
    const ImageThumbnailReader::Decoding probe = decodeFile(pool, path("fault-probe.jpg"));
    ASSERT_TRUE(probe.thumbnail);
    ASSERT_EQ(probe.thumbnail->pixels.size(), 4u);
    EXPECT_EQ(probe.thumbnail->pixels[0], static_cast<std::uint32_t>(EPERM)) << "opening /proc/self/status";
    EXPECT_EQ(probe.thumbnail->pixels[1], static_cast<std::uint32_t>(EPERM)) << "making a socket";
    EXPECT_EQ(probe.thumbnail->pixels[3], 7u) << "standard input, output and error are /dev/null";
    const int pid = static_cast<int>(probe.thumbnail->pixels[2]);
    // The worker waits, idle, in the pool.
    EXPECT_EQ(statusField(pid, "NoNewPrivs"), "1");
    EXPECT_EQ(statusField(pid, "Seccomp"), "2");
    if (::geteuid() == 0) {
        EXPECT_EQ(statusField(pid, "Uid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(statusField(pid, "Gid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(statusField(pid, "Groups"), "");
    }
}

// In the similar-image scan: the picture whose decoder crashed is listed with its reason, the
// others are fingerprinted and grouped.
TEST_F(PictureWorkerFaults, TheScanListsAPictureWhoseDecoderCrashedAndGroupsTheRest) {
    const std::string home = dir_.makeDirectory("home");
    const std::string downloads = dir_.makeDirectory("home/Downloads");
    const QImage scene = testing::texturedScene(31);
    testing::writeImageFile(downloads + "/scena.png", testing::pngBytes(scene));
    testing::writeImageFile(downloads + "/scena.jpg", testing::jpegBytes(scene, 80));
    std::string crash = faultMarker("abort");
    crash.resize(128 * 1024, ' ');  // above the scan's smallest picture
    testing::writeImageFile(downloads + "/rotta.jpg", QByteArray::fromStdString(crash));
    std::string lie = faultMarker("lie-stored-size");
    lie.resize(128 * 1024, ' ');
    testing::writeImageFile(downloads + "/bugiarda.jpg", QByteArray::fromStdString(lie));

    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails =
        std::make_shared<PictureWorkerReader>(std::make_shared<PictureWorkerPool>(PictureWorkerLimits{}, kFaultsProgram));
    DiskScanner scanner(std::move(dependencies));
    const auto groups = scanner.scanSimilarImages(home);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].images.size(), 2u);
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::similarImages);
    ASSERT_TRUE(coverage);
    std::map<std::string, PersonalScanPlanner::FailureReason> failed;
    for (const auto& failure : coverage->failures) failed.emplace(failure.url, failure.reason);
    const std::map<std::string, PersonalScanPlanner::FailureReason> expected = {
        {downloads + "/bugiarda.jpg", PersonalScanPlanner::FailureReason::imageDecoderFailed()},
        {downloads + "/rotta.jpg", PersonalScanPlanner::FailureReason::imageDecoderFailed()},
    };
    EXPECT_EQ(failed, expected);
}

// A worker decodes picture after picture, within its bounds: ended after its number of pictures
// or past its peak of memory, and never shared between callers or between files of different
// owners.
TEST_F(PictureWorkerFaults, AWorkerIsReusedWithinItsBoundsAndOnlyForItsCallerAndOwner) {
    const std::string probe = path("fault-probe.jpg");
    {
        SCOPED_TRACE("reused for the same caller, not for another");
        PictureWorkerPool pool = faulty(PictureWorkerLimits{.workers = 2});
        const int first = workerOf(pool, probe);
        EXPECT_EQ(workerOf(pool, probe), first);
        const int preview = workerOf(pool, probe, PictureCaller::preview);
        EXPECT_NE(preview, first);
        EXPECT_EQ(workerOf(pool, probe, PictureCaller::preview), preview);
        EXPECT_EQ(workerOf(pool, probe), first);
        // Every worker alive: a third caller's picture ends the one idle longest (the preview's)
        // for a fresh one of its own.
        const int icon = workerOf(pool, probe, PictureCaller::applicationIcon);
        EXPECT_NE(icon, first);
        EXPECT_NE(icon, preview);
        EXPECT_EQ(workerOf(pool, probe), first);
        EXPECT_NE(workerOf(pool, probe, PictureCaller::preview), preview);
    }
    {
        SCOPED_TRACE("ended after its number of pictures");
        PictureWorkerPool pool = faulty(PictureWorkerLimits{.picturesPerWorker = 2});
        const int first = workerOf(pool, probe);
        EXPECT_EQ(workerOf(pool, probe), first);
        EXPECT_NE(workerOf(pool, probe), first);
    }
    {
        SCOPED_TRACE("ended past its peak of memory");
        PictureWorkerPool pool = faulty(PictureWorkerLimits{.peakMemoryBytes = 1 << 20});
        const int first = workerOf(pool, probe);
        EXPECT_NE(workerOf(pool, probe), first);
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another owner need root to be made";
    }
    SCOPED_TRACE("not shared between owners");
    const std::string theirs = dir_.path() + "/theirs-probe.jpg";
    testing::writeImageFile(theirs, QByteArray::fromStdString(faultMarker("probe")));
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    PictureWorkerPool pool = faulty();
    const int mine = workerOf(pool, probe);
    const int other = workerOf(pool, theirs);
    EXPECT_NE(other, mine);
    EXPECT_EQ(workerOf(pool, probe), mine);
    EXPECT_EQ(workerOf(pool, theirs), other);
}

// What a worker answers is believed only when it can be the picture asked for.
TEST(PictureWorkerAnswers, OnlyAThumbnailOfTheStoredPictureIsBelieved) {
    struct Case {
        const char* what;
        std::int64_t width, height, pixelWidth, pixelHeight;
        int maximum;
        bool plausible;
    };
    const std::vector<Case> cases = {
        {"reduced, shape kept", 256, 171, 3000, 2000, 256, true},
        {"reduced, two pixels of rounding", 256, 169, 3000, 2000, 256, true},
        {"reduced, three pixels off", 256, 168, 3000, 2000, 256, false},
        {"turned a quarter by its orientation", 171, 256, 3000, 2000, 256, true},
        {"smaller than asked, at its own size", 120, 80, 120, 80, 256, true},
        {"a one-pixel line of a long strip", 256, 1, 5000, 3, 256, true},
        {"larger than asked", 300, 200, 3000, 2000, 256, false},
        {"enlarged past the stored picture", 64, 48, 8, 6, 256, false},
        {"shape changed", 64, 64, 4000, 1000, 256, false},
        {"no stored size", 64, 48, 0, 0, 256, false},
        {"a negative stored size", 64, 48, -640, 480, 256, false},
        {"an empty thumbnail", 0, 48, 640, 480, 256, false},
        {"a stored side past any decoder", 256, 1, std::int64_t{1} << 40, 3, 256, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureWorkerPool::plausibleAnswer(c.width, c.height, c.pixelWidth, c.pixelHeight, c.maximum),
                  c.plausible)
            << c.what;
    }
}

}  // namespace
}  // namespace corvane
