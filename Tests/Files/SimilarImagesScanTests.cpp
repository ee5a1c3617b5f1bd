// The similar-image scan end to end: the candidate search, the fingerprints and the groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QBuffer>
#include <QtEndian>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/Eventually.h"
#include "Support/ImageScenes.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Files/StopCostReader.h"

namespace corvane {
namespace {

using Kind = DiskScanner::PersonalScanKind;

// Each group as the set of its file names relative to `base`, in ranking order.
std::vector<std::set<std::string>> groupNames(const std::vector<SimilarImageGroup>& groups, const std::string& base) {
    std::vector<std::set<std::string>> result;
    for (const auto& group : groups) {
        std::set<std::string> names;
        for (const auto& image : group.images) names.insert(image.path.substr(base.size() + 1));
        result.push_back(names);
    }
    return result;
}

bool coverageCancelled(const DiskScanner& scanner, Kind kind) {
    const auto coverage = scanner.personalScanCoverage(kind);
    if (!coverage) return false;
    for (const auto& failure : coverage->failures) {
        if (PersonalScanPlanner::describe(failure.reason).find("cancel") != std::string::npos) return true;
    }
    return false;
}

std::unique_ptr<DiskScanner> scannerReading(const std::string& home, std::shared_ptr<const ImageThumbnailReader> reader) {
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = std::move(reader);
    return std::make_unique<DiskScanner>(std::move(dependencies));
}

TEST(SimilarImagesScan, VariantsOfAPictureFormOneGroupAndPixelTurnedCopiesStayApart) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string pictures = dir.makeDirectory("home/Pictures/Viaggio");
    const QImage harbour = testing::texturedScene(21);
    const QImage market = testing::texturedScene(22);
    testing::writeImageFile(pictures + "/porto.png", testing::pngBytes(harbour));
    testing::writeImageFile(pictures + "/porto piccolo.jpg", testing::jpegBytes(testing::resizedVariant(harbour, 0.75), 85));
    testing::writeImageFile(pictures + "/porto q70.jpg", testing::jpegBytes(harbour, 70));
    testing::writeImageFile(pictures + "/porto ruotato.jpg", testing::exifTurnedJpegBytes(harbour, 85));
    testing::writeImageFile(pictures + "/porto girato.png", testing::pngBytes(testing::pixelTurnedVariant(harbour)));
    testing::writeImageFile(pictures + "/mercato.png", testing::pngBytes(market));
    testing::writeImageFile(pictures + "/mercato.jpg", testing::jpegBytes(market, 80));
    testing::writeImageFile(pictures + "/altro.jpg", testing::jpegBytes(testing::texturedScene(23), 85));

    const auto scanner = scannerReading(home, std::make_shared<QtImageThumbnailReader>());
    const auto groups = scanner->scanSimilarImages(home);
    EXPECT_EQ(groupNames(groups, pictures),
              (std::vector<std::set<std::string>>{
                  {"porto.png", "porto piccolo.jpg", "porto q70.jpg", "porto ruotato.jpg"},
                  {"mercato.png", "mercato.jpg"}}));
    for (const auto& group : groups) {
        ASSERT_FALSE(group.images.empty());
        EXPECT_EQ(group.representativeHash, group.images.front().hash);
        for (const auto& image : group.images) {
            EXPECT_GE(image.size, DiskScanner::kSimilarImageMinimumSize);
            EXPECT_TRUE(image.pixelWidth && image.pixelHeight);
            EXPECT_TRUE(image.modifiedAt);
        }
    }
    const auto coverage = scanner->personalScanCoverage(Kind::similarImages);
    ASSERT_TRUE(coverage);
    EXPECT_TRUE(coverage->isComplete());
}

// A burst of equal shots: however the decodes finish, a group lists its pictures in the order of
// their paths, so every scan of the folder keeps the same one (the first of the equals).
TEST(SimilarImagesScan, EqualShotsGroupInPathOrderAndKeepTheSameKeeperEveryScan) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string burst = dir.makeDirectory("home/Pictures/Raffica");
    const QByteArray shot = testing::pngBytes(testing::texturedScene(31));
    const std::vector<std::string> names{"IMG_07.png", "IMG_03.png", "IMG_11.png", "IMG_01.png", "IMG_05.png", "IMG_09.png"};
    for (const std::string& name : names) testing::writeImageFile(burst + "/" + name, shot);

    const auto scanner = scannerReading(home, std::make_shared<QtImageThumbnailReader>());
    for (int scan = 0; scan < 3; ++scan) {
        const auto groups = scanner->scanSimilarImages(home);
        ASSERT_EQ(groups.size(), 1U);
        std::vector<std::string> listed;
        for (const auto& image : groups.front().images) listed.push_back(image.path.substr(burst.size() + 1));
        EXPECT_EQ(listed, (std::vector<std::string>{"IMG_01.png", "IMG_03.png", "IMG_05.png", "IMG_07.png", "IMG_09.png",
                                                    "IMG_11.png"}));
        const auto keeper = groups.front().recommendedKeeper();
        ASSERT_TRUE(keeper);
        EXPECT_EQ(keeper->path, burst + "/IMG_01.png");
    }
}

// Pictures refused for the size they declare are not passed over silently: each is a file the
// scan could not read, so its coverage is incomplete; and the scan does not decode them.
TEST(SimilarImagesScan, PicturesRefusedForTheirDeclaredSizeCountInTheCoverage) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    const QByteArray huge = testing::jpegDeclaring(28275, 26979, 102400);
    for (int i = 0; i < 50; ++i) testing::writeImageFile(downloads + "/huge " + std::to_string(i) + ".jpg", huge);
    const QImage scene = testing::texturedScene(31);
    testing::writeImageFile(downloads + "/scena.png", testing::pngBytes(scene));
    testing::writeImageFile(downloads + "/scena.jpg", testing::jpegBytes(scene, 80));

    const auto scanner = scannerReading(home, std::make_shared<QtImageThumbnailReader>());
    const auto groups = scanner->scanSimilarImages(home);
    EXPECT_EQ(groupNames(groups, downloads), (std::vector<std::set<std::string>>{{"scena.png", "scena.jpg"}}));
    const auto coverage = scanner->personalScanCoverage(Kind::similarImages);
    ASSERT_TRUE(coverage);
    EXPECT_FALSE(coverage->isComplete());
    ASSERT_EQ(coverage->failures.size(), 50u);
    for (const auto& failure : coverage->failures) {
        EXPECT_EQ(failure.reason, PersonalScanPlanner::FailureReason::imageTooLarge());
        EXPECT_TRUE(failure.url.starts_with(downloads + "/huge ")) << failure.url;
    }
}

// Every picture the reader refuses is listed among those not examined with its own reason; a file
// that is no picture is passed over.
TEST(SimilarImagesScan, EachRefusedPictureCountsWithItsReason) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    QByteArray cut = testing::pngBytes(testing::texturedScene(32, {1200, 900}));
    cut.truncate(cut.size() / 2);
    QByteArray webpTIFF;
    {
        QBuffer buffer(&webpTIFF);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(testing::texturedScene(33, {320, 240}).save(&buffer, "TIFF"));
    }
    const quint32 directory = qFromLittleEndian<quint32>(webpTIFF.constData() + 4);
    for (quint16 i = 0; i < qFromLittleEndian<quint16>(webpTIFF.constData() + directory); ++i) {
        char* entry = webpTIFF.data() + directory + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(entry) == 259) qToLittleEndian<quint16>(50001, entry + 8);
    }
    QByteArray hugeGIF("GIF89a\x30\x75\x30\x75\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                       "\x2c\x00\x00\x00\x00\x30\x75\x30\x75\x00\x02\x02\x44\x01\x00\x3b",
                       35);
    hugeGIF.append(QByteArray(150'000, '\0'));
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<PersonalScanPlanner::FailureReason> reason;
    } cases[] = {
        {"cut.png", cut, PersonalScanPlanner::FailureReason::imageDamaged()},
        {"scan.tif", webpTIFF, PersonalScanPlanner::FailureReason::imageUnsupported()},
        {"screen.gif", hugeGIF, PersonalScanPlanner::FailureReason::imageTooLarge()},
        {"notes.jpg", QByteArray(150'000, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.bytes.size(), DiskScanner::kSimilarImageMinimumSize) << c.name;
        testing::writeImageFile(downloads + "/" + c.name, c.bytes);
    }
    const auto scanner = scannerReading(home, std::make_shared<QtImageThumbnailReader>());
    EXPECT_TRUE(scanner->scanSimilarImages(home).empty());
    const auto coverage = scanner->personalScanCoverage(Kind::similarImages);
    ASSERT_TRUE(coverage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = std::find_if(coverage->failures.begin(), coverage->failures.end(),
                                         [&](const auto& failure) { return failure.url == downloads + "/" + c.name; });
        ASSERT_EQ(found != coverage->failures.end(), c.reason.has_value());
        if (c.reason) {
            EXPECT_EQ(found->reason, *c.reason);
            EXPECT_TRUE(found->reason.isPictureRefusal());
        }
    }
}

// Files hold "scene <n>" padded to their size; the reader draws scene n, so equal scenes group.
class SceneTextReader final : public ImageThumbnailReader {
public:
    std::optional<ImageThumbnail> thumbnail(int descriptor, int, std::stop_token) const override {
        char text[32] = {};
        if (::pread(descriptor, text, sizeof text - 1, 0) <= 0) return std::nullopt;
        int scene = 0;
        if (std::sscanf(text, "scene %d", &scene) != 1) return std::nullopt;
        {
            std::lock_guard lock(mutex);
            read.insert(scene);
        }
        if (onRead) onRead(scene);
        ImageThumbnail image{256, 192, {}, 2048, 1536};
        for (int y = 0; y < 192; ++y) {
            for (int x = 0; x < 256; ++x) {
                const int band = ((x / (8 + scene)) + (y / (5 + 2 * scene))) % 2;
                image.pixels.push_back(band ? 0xFFFFFFFFu : 0xFF000000u | static_cast<std::uint32_t>(x * scene));
            }
        }
        return image;
    }

    mutable std::mutex mutex;
    mutable std::set<int> read;
    std::function<void(int)> onRead;
};

std::string writeScene(const testing::TempDir& dir, const std::string& relative, int scene, std::size_t size) {
    std::string content = "scene " + std::to_string(scene) + "\n";
    content.resize(size, ' ');
    return dir.writeFile(relative, content);
}

TEST(SimilarImagesScan, OnlyImageFilesOfAtLeastTheFloorAreRead) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    writeScene(dir, "home/Pictures/a.jpg", 1, 102400);
    writeScene(dir, "home/Pictures/b.JPEG", 1, 300000);
    writeScene(dir, "home/Pictures/small.jpg", 2, 102399);
    writeScene(dir, "home/Pictures/small copy.jpg", 2, 102399);
    writeScene(dir, "home/Pictures/layers.PSD", 3, 200000);
    writeScene(dir, "home/Pictures/layers copy.psd", 3, 200000);
    writeScene(dir, "home/Pictures/notes.txt", 4, 200000);
    writeScene(dir, "home/Pictures/notes copy.txt", 4, 200000);
    writeScene(dir, "home/Pictures/.hidden/c.jpg", 1, 200000);

    const auto reader = std::make_shared<SceneTextReader>();
    const auto groups = scannerReading(home, reader)->scanSimilarImages(home);
    EXPECT_EQ(groupNames(groups, home + "/Pictures"), (std::vector<std::set<std::string>>{{"a.jpg", "b.JPEG"}}));
    EXPECT_EQ(reader->read, (std::set<int>{1}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].images.front().pixelWidth, 2048);

    // Without a decoder nothing can be fingerprinted.
    EXPECT_TRUE(scannerReading(home, nullptr)->scanSimilarImages(home).empty());
}

// A picture found whose details can no longer be read (here its folder turned into a link loop
// between the listing and the comparison) was not compared: the search is partial and names it.
// One whose folder is gone, or turned into a link to nowhere, is simply no longer there.
TEST(SimilarImagesScan, AFoundPictureWhoseDetailsCannotBeReadMakesTheSearchPartial) {
    struct Case {
        const char* name;
        const char* linkTarget;  // what the folder "Later" becomes: a link to this; null: removed
        bool complete;
    };
    const Case cases[] = {
        {"its folder became a link loop", "Later", false},
        {"its folder became a dangling link", "nowhere", true},
        {"its folder is gone", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::string home = dir.makeDirectory("home");
        writeScene(dir, "home/Pictures/a.jpg", 1, 150000);
        writeScene(dir, "home/Pictures/a copy.jpg", 1, 150000);
        const std::string later = writeScene(dir, "home/Pictures/Later/b.jpg", 2, 150000);
        const std::string folder = home + "/Pictures/Later";
        DiskScanner::Dependencies dependencies{.home = home};
        dependencies.personal.imageThumbnails = std::make_shared<SceneTextReader>();
        // Asked of each picture once the listing read its status: for b.jpg, its folder changes.
        std::atomic<bool> changed{false};
        dependencies.personal.isCloudItem = [&](const std::string& path) {
            if (path.ends_with("/Later/b.jpg") && !changed.exchange(true)) {
                EXPECT_EQ(::rename(folder.c_str(), (folder + " moved").c_str()), 0);
                if (c.linkTarget != nullptr) {
                    EXPECT_EQ(::symlink(c.linkTarget, folder.c_str()), 0);
                }
            }
            return false;
        };
        DiskScanner scanner(std::move(dependencies));
        const auto groups = scanner.scanSimilarImages(home);
        ASSERT_TRUE(changed.load()) << "the listing found b.jpg";
        EXPECT_EQ(groupNames(groups, home + "/Pictures"), (std::vector<std::set<std::string>>{{"a.jpg", "a copy.jpg"}}));
        const auto coverage = scanner.personalScanCoverage(Kind::similarImages);
        ASSERT_TRUE(coverage);
        EXPECT_EQ(coverage->isComplete(), c.complete);
        std::vector<std::string> named;
        for (const auto& failure : coverage->failures) {
            EXPECT_EQ(failure.reason, PersonalScanPlanner::FailureReason::metadataUnavailable()) << failure.url;
            named.push_back(failure.url);
        }
        EXPECT_EQ(named, c.complete ? std::vector<std::string>{} : std::vector<std::string>{later});
    }
}

TEST(SimilarImagesScan, AStopEndsTheScanWithWhatWasFinishedAndMarksTheCoverage) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    writeScene(dir, "home/Pictures/one.jpg", 1, 150000);
    writeScene(dir, "home/Pictures/one again.jpg", 1, 150000);
    writeScene(dir, "home/Pictures/stopper.jpg", 9, 150000);
    const auto reader = std::make_shared<SceneTextReader>();
    std::stop_source stop;
    reader->onRead = [&](int scene) {
        if (scene == 9) stop.request_stop();
    };
    const auto scanner = scannerReading(home, reader);
    const auto groups = scanner->scanSimilarImages(home, stop.get_token());
    // Which images finished before the stop is up to the scheduler; the stopper never does.
    for (const auto& names : groupNames(groups, home + "/Pictures")) {
        EXPECT_EQ(names, (std::set<std::string>{"one.jpg", "one again.jpg"}));
    }
    EXPECT_TRUE(coverageCancelled(*scanner, Kind::similarImages));

    std::stop_source before;
    before.request_stop();
    EXPECT_TRUE(scanner->scanSimilarImages(home, before.get_token()).empty());
    EXPECT_TRUE(coverageCancelled(*scanner, Kind::similarImages));
}

// Decodes that would run until stopped: a stop must reach the decodes in flight, not wait for
// one of them to end on its own. The wait is bounded only so that a fault fails the test.
class StopWaitingReader final : public ImageThumbnailReader {
public:
    std::optional<ImageThumbnail> thumbnail(int, int, std::stop_token stop) const override {
        ++started;
        if (testing::eventually([&] { return stop.stop_requested(); })) ++stopped;
        return std::nullopt;
    }

    mutable std::atomic<int> started = 0;
    mutable std::atomic<int> stopped = 0;
};

TEST(SimilarImagesScan, AStopReachesTheDecodesInFlight) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    for (int i = 0; i < 10; ++i) writeScene(dir, "home/Pictures/" + std::to_string(i) + ".jpg", i, 150000);
    const auto reader = std::make_shared<StopWaitingReader>();
    std::stop_source stop;
    std::thread stopper([&] {
        while (reader->started < DiskScanner::kSimilarImageConcurrentTasks) std::this_thread::yield();
        stop.request_stop();
    });
    const auto scanner = scannerReading(home, reader);
    EXPECT_TRUE(scanner->scanSimilarImages(home, stop.get_token()).empty());
    stopper.join();
    EXPECT_EQ(reader->started, DiskScanner::kSimilarImageConcurrentTasks);
    EXPECT_EQ(reader->stopped, reader->started);
    EXPECT_TRUE(coverageCancelled(*scanner, Kind::similarImages));
}

// Pictures that stalled the scan: files of a few hundred KB whose decoder would go over a large
// frame thousands of times, or keep a buffer of a hundred megabytes, beside ordinary ones of many
// scans. Six such decodes at once took five minutes after a stop; now each is refused from its
// markers or bounded. Stopped as the sixth of them begins (six run at a time), no decode in
// flight spends more than a fraction of a second of its thread's processor time after the stop,
// and none begins after it.
TEST(SimilarImagesScan, AScanOfPicturesThatStalledDecodersEndsTheDecodesInFlightAtAStop) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    const std::pair<const char*, QByteArray> files[] = {
        {"scans", testing::jpegInScans(2000, 2000, 102400, {true, true}, 20000)},
        {"frame", testing::jpegInScans(7080, 7080, 102400, {true, true}, 877)},
        {"components", testing::jpegInScans(3000, 2000, 102400, {false, false}, 3000)},
        {"ordinary", testing::jpegInScans(4000, 4000, 102400, {true, true}, 10)},
    };
    for (const auto& [name, bytes] : files) {
        for (int copy = 0; copy < 6; ++copy) {
            testing::writeImageFile(downloads + "/" + name + " " + std::to_string(copy) + ".jpg", bytes);
        }
    }
    std::stop_source stop;
    const auto reader = std::make_shared<testing::StopCostReader>(
        std::make_shared<QtImageThumbnailReader>(), stop, DiskScanner::kSimilarImageConcurrentTasks,
        [](const std::string& path) { return path.find("/ordinary ") == std::string::npos; });
    const auto scanner = scannerReading(home, reader);
    scanner->scanSimilarImages(home, stop.get_token());
    ASSERT_TRUE(reader->stoppedHere) << "the scan ended before the sixth of these decodes began";
    EXPECT_GE(reader->endedAfterStop(), 1);
    EXPECT_LT(reader->mostAfterStop(), std::chrono::milliseconds(1000))
        << "processor time a decode spent after the stop";
    EXPECT_EQ(reader->begunAfterStop, 0);
    // What was decoded or refused before the stop is up to the machine's speed: every picture
    // refused for its markers counts as not covered, none of the ordinary ones does.
    const auto coverage = scanner->personalScanCoverage(Kind::similarImages);
    ASSERT_TRUE(coverage);
    for (const auto& failure : coverage->failures) EXPECT_EQ(failure.url.find("ordinary"), std::string::npos) << failure.url;
}

TEST(PersonalICloudDefaults, TheStandInAnswersInsideAMacRootOnly) {
    testing::TempDir dir;
    const std::string root = dir.makeDirectory("mac");
    const std::string local = dir.writeFile("mac/Users/u/Library/Mobile Documents/com~apple~CloudDocs/local.jpg", "x");
    const std::string online = dir.writeFile("mac/Users/u/Library/Mobile Documents/com~apple~CloudDocs/online.jpg", "");
    const std::string plain = dir.writeFile("mac/Users/u/Pictures/plain.jpg", "x");
    const ExtendedAttributeCloudUbiquity stand;
    const auto putState = [&](const std::string& path, const char* status) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        CloudUbiquityState state;
        state.status = status;
        try {
            stand.writeState(fd, path, state);
        } catch (const std::system_error&) {
            ::close(fd);
            return false;
        }
        ::close(fd);
        return true;
    };
    if (!putState(local, "current") || !putState(online, "notDownloaded")) GTEST_SKIP() << "no user attributes";
    const auto personal = DiskScanner::personalDefaults({}, nullptr);
    {
        testing::ScopedMacRoot mac(root);
        EXPECT_TRUE(personal.isCloudItem(local));
        EXPECT_TRUE(personal.isCloudItem(online));
        EXPECT_FALSE(personal.isCloudItem(plain));
        EXPECT_FALSE(personal.isOnlyInCloud(local));
        EXPECT_TRUE(personal.isOnlyInCloud(online));
        EXPECT_FALSE(personal.isOnlyInCloud(plain));
    }
    // On a host the application keeps no iCloud state.
    testing::ScopedMacRoot host("");
    EXPECT_FALSE(personal.isCloudItem(local));
    EXPECT_FALSE(personal.isOnlyInCloud(online));
}

}  // namespace
}  // namespace corvane
