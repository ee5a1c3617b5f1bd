// The previews of the review boards: one cache keyed by "max:path" and the file's version, with
// the cost of each preview, no remembered misses, bounded by count and cost (least recently used
// first), decoded off the GUI thread newest first, dropped when nobody waits, and the two painters'
// fallbacks. Pictures are generated PNG and JPEG files, plus one small committed JPEG stored
// turned with its EXIF orientation.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <utime.h>

#include <QPainter>
#include <QSignalSpy>

#include "Corvane/UI/Kit/LocalImageCache.h"
#include "Corvane/UI/Kit/LocalThumbnail.h"
#include "Support/EventLoop.h"
#include "Support/HostileSVGs.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

namespace fs = std::filesystem;
using State = LocalImageCache::State;

QImage solidPicture(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::string writePicture(const corvane::testing::TempDir& dir, const std::string& name, const QByteArray& bytes) {
    const std::string path = dir / name;
    corvane::testing::writeImageFile(path, bytes);
    return path;
}

// Sets the file's modification time (seconds since 1970), so a rewrite is a new version even
// within the file system's time resolution.
void setModified(const std::string& path, long seconds) {
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// The preview once its decode has ended (or what the cache answers at once).
LocalImageCache::Lookup loaded(LocalImageCache& cache, const std::string& path, int maxPixelSize) {
    LocalImageCache::Lookup found = cache.image(path, maxPixelSize);
    if (found.state != State::loading) return found;
    EXPECT_TRUE(corvane::testing::waitUntil([&] { return !cache.isLoading(maxPixelSize, path); }));
    return cache.image(path, maxPixelSize);
}

QColor centreColour(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

TEST(LocalImageCache, TheKeyIsTheSizeAndThePathAndEachSizeIsItsOwnEntry) {
    EXPECT_EQ(LocalImageCache::keyName(260, "/Users/a/Foto/IMG 1.jpg"), "260:/Users/a/Foto/IMG 1.jpg");
    EXPECT_EQ(LocalImageCache::keyName(1200, "/x/./y.png"), "1200:/x/./y.png") << "the path as given, not standardised";

    corvane::testing::TempDir dir("corvane-previews");
    const std::string path = writePicture(dir, "scene.png", corvane::testing::pngBytes(corvane::testing::texturedScene(3, {400, 300})));
    LocalImageCache cache;
    QSignalSpy arrived(&cache, &LocalImageCache::imageArrived);
    QObject row;
    EXPECT_EQ(cache.image(path, 110, {&row, 7}).state, State::loading) << "a miss answers at once";
    EXPECT_EQ(cache.image(path, 110, {&row, 7}).state, State::loading);
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return cache.contains(110, path); }));
    ASSERT_EQ(arrived.count(), 1) << "one decode and one announcement for the row that waited";
    EXPECT_EQ(arrived.at(0).at(0).value<QObject*>(), &row);
    EXPECT_EQ(arrived.at(0).at(1).toInt(), 7);

    const auto row110 = cache.image(path, 110);
    ASSERT_EQ(row110.state, State::ready) << "shown again: a hit";
    EXPECT_EQ(row110.pixmap.size(), QSize(110, 83));
    EXPECT_FALSE(cache.contains(1200, path));
    const auto inspector = loaded(cache, path, 1200);
    ASSERT_EQ(inspector.state, State::ready);
    EXPECT_EQ(inspector.pixmap.size(), QSize(400, 300)) << "never enlarged";
    EXPECT_EQ(cache.count(), 2);
}

TEST(LocalImageCache, ThePreviewCostsItsPixelsTimesFour) {
    corvane::testing::TempDir dir("corvane-previews");
    struct Case {
        std::string name;
        QByteArray bytes;
        int maxPixelSize;
        QSize shown;
    };
    const Case cases[] = {
        {"photo.jpg", corvane::testing::jpegBytes(solidPicture({4000, 3000}, Qt::darkCyan), 80), 260, {260, 195}},
        {"scan.png", corvane::testing::pngBytes(solidPicture({800, 600}, Qt::darkCyan)), 260, {260, 195}},
        {"portrait.png", corvane::testing::pngBytes(solidPicture({300, 1200}, Qt::darkCyan)), 96, {24, 96}},
        {"icon.png", corvane::testing::pngBytes(solidPicture({100, 80}, Qt::darkCyan)), 260, {100, 80}},
    };
    LocalImageCache cache;
    for (const Case& c : cases) {
        const std::string path = writePicture(dir, c.name, c.bytes);
        const auto found = loaded(cache, path, c.maxPixelSize);
        ASSERT_EQ(found.state, State::ready) << c.name;
        EXPECT_EQ(found.pixmap.size(), c.shown) << c.name;
        EXPECT_EQ(cache.cost(c.maxPixelSize, path), std::int64_t{c.shown.width()} * c.shown.height() * 4) << c.name;
    }
    EXPECT_EQ(cache.cost(260, dir / "photo.jpg"), 202'800);
    EXPECT_EQ(cache.totalCost(), 202'800 + 202'800 + 24 * 96 * 4 + 100 * 80 * 4);
}

TEST(LocalImageCache, APhotoStoredTurnedIsShownUpright) {
    // 40 x 24 pixels stored, EXIF orientation 6: upright it is a portrait, red above, blue below.
    const std::string path = std::string(CORVANE_SOURCE_DIR) + "/Tests/UI/Fixtures/portrait-exif6.jpg";
    LocalImageCache cache;
    for (const int size : {1200, 20}) {
        const auto found = loaded(cache, path, size);
        ASSERT_EQ(found.state, State::ready) << size;
        const QImage image = found.pixmap.toImage();
        EXPECT_LT(image.width(), image.height()) << size;
        EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 5), QColor(220, 30, 30))) << size;
        EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() * 4 / 5), QColor(30, 40, 220))) << size;
    }
    EXPECT_EQ(cache.image(path, 1200).pixmap.size(), QSize(24, 40));
}

TEST(LocalImageCache, MissesAreNotRememberedAndAFileMadeLaterIsShown) {
    corvane::testing::TempDir dir("corvane-previews");
    LocalImageCache cache;
    const std::string later = dir / "later.png";
    EXPECT_EQ(cache.image(later, 260).state, State::unavailable) << "no file: nothing to decode";
    EXPECT_EQ(cache.queuedRequests(), 0U);
    corvane::testing::writeImageFile(later, corvane::testing::pngBytes(solidPicture({64, 64}, Qt::green)));
    EXPECT_EQ(cache.image(later, 260).state, State::loading) << "created after the miss";
    EXPECT_EQ(loaded(cache, later, 260).state, State::ready);

    // A file that cannot be decoded is tried once per version: painting it again decodes nothing,
    // a rewritten file is tried again.
    const std::string broken = dir.writeFile("broken.jpg", "\xff\xd8\xff not really a picture");
    setModified(broken, 1'700'000'000);
    EXPECT_EQ(loaded(cache, broken, 96).state, State::unavailable);
    EXPECT_FALSE(cache.contains(96, broken));
    EXPECT_EQ(cache.image(broken, 96).state, State::unavailable);
    EXPECT_FALSE(cache.isLoading(96, broken)) << "the same broken version is not decoded again";
    corvane::testing::writeImageFile(broken, corvane::testing::jpegBytes(solidPicture({64, 48}, Qt::blue), 90));
    setModified(broken, 1'700'000'100);
    EXPECT_EQ(cache.image(broken, 96).state, State::loading) << "a changed file is tried again";
    EXPECT_EQ(loaded(cache, broken, 96).state, State::ready);

    // Links and anything but a regular file are never opened.
    fs::create_symlink(later, dir / "link.png");
    EXPECT_EQ(cache.image(dir / "link.png", 260).state, State::unavailable);
    EXPECT_EQ(cache.image(dir.path(), 260).state, State::unavailable);
}

TEST(LocalImageCache, ARewrittenFileGetsANewPreviewAndARemovedOneLosesItsEntry) {
    corvane::testing::TempDir dir("corvane-previews");
    const std::string path = writePicture(dir, "same name.png", corvane::testing::pngBytes(solidPicture({120, 90}, Qt::red)));
    setModified(path, 1'700'000'000);
    LocalImageCache cache;
    const auto first = loaded(cache, path, 260);
    ASSERT_EQ(first.state, State::ready);
    EXPECT_TRUE(near(centreColour(first.pixmap), Qt::red));

    corvane::testing::writeImageFile(path, corvane::testing::pngBytes(solidPicture({120, 90}, Qt::green)));
    setModified(path, 1'700'000'100);
    EXPECT_EQ(cache.image(path, 260).state, State::loading) << "another version: the old picture is not shown";
    const auto second = loaded(cache, path, 260);
    ASSERT_EQ(second.state, State::ready);
    EXPECT_TRUE(near(centreColour(second.pixmap), Qt::green));
    EXPECT_EQ(cache.count(), 1) << "the old version's entry went";

    fs::remove(path);
    EXPECT_EQ(cache.image(path, 260).state, State::unavailable);
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}

TEST(LocalImageCache, TheLeastRecentlyUsedGoFirstPastTheCountOrTheCost) {
    EXPECT_EQ(LocalImageCache::kCountLimit, 500);
    EXPECT_EQ(LocalImageCache::kCostLimit, 167'772'160);

    corvane::testing::TempDir dir("corvane-previews");
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(writePicture(dir, "p" + std::to_string(i) + ".png",
                                     corvane::testing::pngBytes(solidPicture({100, 100}, QColor::fromHsv(i * 60, 200, 200)))));
    }
    {
        LocalImageCache::Options options;
        options.countLimit = 3;
        LocalImageCache cache(options);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(loaded(cache, paths[i], 260).state, State::ready);
        ASSERT_EQ(cache.image(paths[0], 260).state, State::ready);  // used again: p1 is now the oldest
        ASSERT_EQ(loaded(cache, paths[3], 260).state, State::ready);
        EXPECT_EQ(cache.count(), 3);
        EXPECT_TRUE(cache.contains(260, paths[0]));
        EXPECT_FALSE(cache.contains(260, paths[1]));
        EXPECT_TRUE(cache.contains(260, paths[2]) && cache.contains(260, paths[3]));
    }
    {
        LocalImageCache::Options options;
        options.costLimit = 100 * 100 * 4 * 2 + 1;  // room for two
        LocalImageCache cache(options);
        for (const std::string& path : paths) ASSERT_EQ(loaded(cache, path, 260).state, State::ready);
        EXPECT_EQ(cache.count(), 2);
        EXPECT_EQ(cache.totalCost(), 80'000);
        EXPECT_TRUE(cache.contains(260, paths[2]) && cache.contains(260, paths[3]));
        // A preview bigger than the whole budget is shown once and not kept.
        const std::string big = writePicture(dir, "big.png", corvane::testing::pngBytes(solidPicture({300, 300}, Qt::gray)));
        EXPECT_EQ(cache.image(big, 260).state, State::loading);
        ASSERT_TRUE(corvane::testing::waitUntil([&] { return !cache.isLoading(260, big); }));
        EXPECT_FALSE(cache.contains(260, big));
        EXPECT_EQ(cache.count(), 2);
    }
}

// Decodes that wait until the test lets them go, recording their order.
class HeldDecoder {
public:
    QImage operator()(const std::string& path) {
        std::unique_lock lock(mutex_);
        started_.push_back(path);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return solidPicture({8, 8}, Qt::white);
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitStarted(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return started_.size() >= count; });
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    bool open_ = false;
};

TEST(LocalImageCache, DecodesRunNewestFirstOffTheGuiThreadAndUnwantedOnesAreDropped) {
    corvane::testing::TempDir dir("corvane-previews");
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(dir.writeFile("f" + std::to_string(i) + ".png", "x"));
    auto decoder = std::make_shared<HeldDecoder>();
    LocalImageCache::Options options;
    options.decodeThreads = 1;
    options.decoder = [decoder](const std::string& path, int, const LocalFileStamp&) { return (*decoder)(path); };
    LocalImageCache cache(options);
    QObject list;
    QSignalSpy arrived(&cache, &LocalImageCache::imageArrived);

    ASSERT_EQ(cache.image(paths[0], 96, {&list, 0}).state, State::loading);
    ASSERT_TRUE(decoder->waitStarted(1)) << "the first decode holds the only decoding thread";
    for (int row = 1; row < 6; ++row) EXPECT_EQ(cache.image(paths[row], 96, {&list, row}).state, State::loading);
    EXPECT_EQ(cache.queuedRequests(), 5U);
    // Rows 1 and 3 scrolled away; row 2 was painted again, so it goes first.
    cache.retainRequests(&list, [](int row) { return row != 1 && row != 3; });
    EXPECT_EQ(cache.queuedRequests(), 3U);
    EXPECT_FALSE(cache.isLoading(96, paths[1]));
    EXPECT_TRUE(cache.isLoading(96, paths[0])) << "a started decode is not dropped";
    cache.image(paths[2], 96, {&list, 2});
    decoder->open();
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return arrived.count() == 4; }));
    EXPECT_EQ(decoder->started(), (std::vector<std::string>{paths[0], paths[2], paths[5], paths[4]}));
    for (const int row : {0, 2, 4, 5}) EXPECT_TRUE(cache.contains(96, paths[row])) << row;

    // An owner that goes away takes its waiting requests with it.
    auto decoder2 = std::make_shared<HeldDecoder>();
    options.decoder = [decoder2](const std::string& path, int, const LocalFileStamp&) { return (*decoder2)(path); };
    LocalImageCache second(options);
    auto owner = std::make_unique<QObject>();
    second.image(paths[0], 110, {owner.get(), 0});
    ASSERT_TRUE(decoder2->waitStarted(1));
    second.image(paths[1], 110, {owner.get(), 1});
    second.image(paths[2], 110);  // asked without an owner: kept
    owner.reset();
    EXPECT_EQ(second.queuedRequests(), 1U);
    decoder2->open();
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return second.contains(110, paths[2]); }));
    EXPECT_FALSE(second.contains(110, paths[1]));
}

// The processor time of the whole process: the decoding threads' work included.
std::chrono::nanoseconds processTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A drawing of translucent squares over one another that spends a decode's whole processor time
// (a second and a half) before the reader gives it up.
std::string costlyPreview() {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">";
    for (int i = 0; i < 6000; ++i) {
        svg += std::string("<rect width=\"256\" height=\"256\" fill-opacity=\"0.5\" fill=\"#") +
               (i % 2 ? "ff0000" : "0000ff") + "\"/>";
    }
    return svg + "</svg>";
}

// A decode that nobody waits for any more stops where it is, once its rows all left the view or
// its cache goes: what is left of its processor time is not spent, and the main thread does not
// wait it out. A stopped decode is no failure: asked again, the preview is decoded again.
TEST(LocalImageCache, ADecodeNobodyWaitsForAnyMoreStopsWhereItIs) {
    corvane::testing::TempDir dir("corvane-previews");
    const std::string path = dir.writeFile("costly.svg", costlyPreview());
    const struct {
        const char* name;
        bool cacheGoes;
    } cases[] = {{"its rows left the view", false}, {"the cache goes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalImageCache::Options options;
        options.decodeThreads = 1;
        auto cache = std::make_unique<LocalImageCache>(options);
        QObject list;
        ASSERT_EQ(cache->image(path, 256, {&list, 0}).state, State::loading);
        ASSERT_TRUE(corvane::testing::waitUntil([&] { return cache->queuedRequests() == 0; })) << "the decode started";
        const auto before = processTime();
        if (c.cacheGoes) {
            cache.reset();
        } else {
            cache->cancelRequests(&list);
            ASSERT_TRUE(corvane::testing::waitUntil([&] { return !cache->isLoading(256, path); }));
        }
        EXPECT_LT(processTime() - before, std::chrono::milliseconds(600)) << "the whole decode is 1.5 s of processor time";
        if (cache) {
            EXPECT_EQ(cache->image(path, 256, {&list, 0}).state, State::loading) << "asked again, decoded again";
            cache->cancelRequests(&list);
        }
    }
}

TEST(LocalThumbnails, AMissingPreviewShowsThePhotoOrTheFilesIconWithItsPadding) {
    EXPECT_EQ(LocalFileThumbnail::iconPadding(96), 7);
    EXPECT_EQ(LocalFileThumbnail::iconPadding(110), 7);
    EXPECT_EQ(LocalFileThumbnail::iconPadding(200), 7);
    EXPECT_EQ(LocalFileThumbnail::iconPadding(1200), 44);

    corvane::testing::TempDir dir("corvane-previews");
    const std::string document = dir.writeFile("Contratto.pdf", "%PDF-1.7 not a picture");
    const std::string picture = writePicture(dir, "red.png", corvane::testing::pngBytes(solidPicture({50, 50}, Qt::red)));
    LocalImageCache cache;
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    const auto paintFile = [&](const std::string& path, int size) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        return LocalFileThumbnail::paint(painter, QRectF(0, 0, 100, 100), path, size, ThumbnailContentMode::fill, {}, cache);
    };
    EXPECT_EQ(paintFile(document, 96), State::loading);
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return !cache.isLoading(96, document); }));
    EXPECT_EQ(paintFile(document, 96), State::unavailable);
    EXPECT_EQ(paintFile(dir / "missing.zip", 96), State::unavailable) << "a missing file still gets an icon";

    EXPECT_EQ(paintFile(picture, 96), State::loading);
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return cache.contains(96, picture); }));
    EXPECT_EQ(paintFile(picture, 96), State::ready);
    EXPECT_TRUE(near(canvas.pixelColor(5, 5), Qt::red)) << "filled edge to edge";

    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    EXPECT_EQ(LocalImageThumbnail::paint(painter, QRectF(0, 0, 100, 60), picture, 96, ThumbnailContentMode::fit, {}, cache),
              State::ready);
    painter.end();
    EXPECT_TRUE(near(canvas.pixelColor(50, 30), Qt::red));
    EXPECT_FALSE(near(canvas.pixelColor(5, 30), Qt::red)) << "fitted: the sides show the backdrop";
}

// The inspector's preview of each SVG that names or carries other pictures (the same reader as
// the scan's, with the application's GUI object, so with fonts): drawn without them. One that
// waited on what it names (the FIFO no writer opens before the releaser) would never be ready.
TEST(LocalImageCache, PreviewsOfSVGsNamingOtherPicturesAreDrawnWithoutThem) {
    corvane::testing::TempDir dir("corvane-previews");
    const auto svgs = corvane::testing::writeHostileSVGs(dir.path());
    const corvane::testing::FIFOReleaser releaser(dir / "pipe");
    LocalImageCache cache;
    for (const auto& svg : svgs) {
        SCOPED_TRACE(svg.name);
        const LocalImageCache::Lookup found = loaded(cache, svg.path, 1200);
        ASSERT_EQ(found.state, State::ready);
        EXPECT_EQ(found.pixmap.size(), QSize(200, 200)) << "never larger than the drawing's own size";
        EXPECT_EQ(centreColour(found.pixmap), QColor(Qt::red));
    }
}

}  // namespace
}  // namespace corvane::ui
