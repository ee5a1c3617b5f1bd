// The shared application icons: decoded in the background (a miss answers at once and loads
// later), the bundle's own icon through the bounded picture reader, the placeholder for a
// bundle without one (and while an icon loads), and nothing cached for a path without a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/EventLoop.h"
#include "Support/HostileSVGs.h"
#include "Support/IcnsImage.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using corvane::testing::icnsWithPNG;

// Returns the cached icon, and waits for a background load when the first look-up misses. nullopt
// means the load ended without a cache entry, as for a path with no file.
std::optional<QPixmap> loadedIcon(const std::string& path) {
    auto& cache = ApplicationIconCache::shared();
    if (auto icon = cache.icon(path)) return icon;
    // The wait's result is not used; the contains check below decides.
    corvane::testing::waitUntil([&] { return !cache.isLoading(path); });
    if (!cache.contains(path)) return std::nullopt;  // icon() would ask again
    return cache.icon(path);
}

TEST(ApplicationIcon, ABundlesIcnsIsDecodedInTheBackgroundAndAnnounced) {
    corvane::testing::TempDir dir("corvane-icons");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "AppIcon";  // ".icns" is added
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Red.app", layout);
    dir.writeFile("Red.app/Contents/Resources/AppIcon.icns", icnsWithPNG(Qt::red));

    auto& cache = ApplicationIconCache::shared();
    // The spy is attached before the first look-up, so the one iconLoaded signal is not missed.
    QSignalSpy loaded(&cache, &ApplicationIconCache::iconLoaded);
    EXPECT_FALSE(cache.icon(bundle).has_value()) << "a miss answers at once";
    EXPECT_TRUE(cache.isLoading(bundle));
    EXPECT_FALSE(cache.icon(bundle).has_value()) << "asked again while it loads: still one request";
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return cache.contains(bundle); }));
    // Exactly one signal despite the two look-ups, and its first argument is the bundle path.
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).toString().toStdString(), bundle);
    const std::optional<QPixmap> icon = cache.icon(bundle);
    ASSERT_TRUE(icon.has_value());
    ASSERT_FALSE(icon->isNull());
    EXPECT_EQ(icon->width(), ApplicationIconCache::imageSide);
    // The scaled pixmap keeps the ICNS's red at (48, 48).
    EXPECT_EQ(icon->toImage().pixelColor(48, 48), QColor(Qt::red));
}

TEST(ApplicationIcon, ABundleWithoutItsOwnIconGetsThePlaceholderAndAMissingPathIsNotCached) {
    corvane::testing::TempDir dir("corvane-icons");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "Missing";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Plain.app", layout);
    // The bundle exists but names an icon file that isn't there, so the load caches a null pixmap:
    // the placeholder.
    const std::optional<QPixmap> plain = loadedIcon(bundle);
    ASSERT_TRUE(plain.has_value()) << "the file exists: cached";
    EXPECT_TRUE(plain->isNull()) << "no picture: the placeholder";

    const std::string missing = dir / "Gone.app";
    EXPECT_FALSE(loadedIcon(missing).has_value());
    EXPECT_FALSE(ApplicationIconCache::shared().contains(missing)) << "looked up again when it appears";
    // Once the bundle is created, a new look-up caches it, which shows the earlier miss was not
    // remembered.
    corvane::testing::makeApplicationBundle(missing, layout);
    EXPECT_TRUE(loadedIcon(missing).has_value());
}

// CPU time of the whole process, all threads included, so work on the loader's threads counts too.
// Example: tv_sec 2 and tv_nsec 500000000 give 2.5 s in nanoseconds.
std::chrono::nanoseconds iconProcessTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A bundle's icon file may be any picture, or anything at all: it is read only from inside the
// bundle, never waited on, and decoded by the one bounded reader. An SVG that names other
// pictures is drawn without them; a FIFO, a link, or an SVG inside an ICNS file gives no image.
TEST(ApplicationIcon, AnIconFileIsReadFromItsBundleAloneAndBoundedWhateverItHolds) {
    corvane::testing::TempDir dir("corvane-icons");
    // The hostile SVGs lie outside any bundle, in pictures; the Linked case points at the first of
    // them.
    const auto svgs = corvane::testing::writeHostileSVGs(dir.makeDirectory("pictures"), 0);
    const std::string pipe = dir / "pictures/pipe";
    // Made before the cases and kept for the whole test, since Pipe.svg names this pipe.
    const corvane::testing::FIFOReleaser releasePipe(pipe);
    // Wraps data in an ICNS: "icns", the big-endian total length, then one ic08 entry with its own
    // 8-byte header. Example: 100 bytes of data make a 108-byte entry and a 116-byte file.
    const auto icnsHolding = [](const std::string& data) {
        const auto bigEndian = [](std::uint32_t value) {
            return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
        };
        const std::string entry = "ic08" + bigEndian(static_cast<std::uint32_t>(8 + data.size())) + data;
        return "icns" + bigEndian(static_cast<std::uint32_t>(8 + entry.size())) + entry;
    };
    const struct {
        const char* name;
        std::string iconFile;
        std::function<void(const std::string& resources)> make;
        // true when a picture is expected, red at its centre and imageSide wide.
        bool red;
    } cases[] = {
        {"an SVG naming itself", "Self.svg", [&](const std::string& resources) {
             const std::string path = resources + "/Self.svg";
             // The SVG refers to its own file, yet the test expects it drawn, red, within the CPU
             // limit.
             corvane::testing::writeImageFile(path, QByteArray::fromStdString(corvane::testing::svgNaming({path})));
         }, true},
        {"an SVG naming a FIFO and the process's descriptors", "Pipe.svg", [&](const std::string& resources) {
             // The SVG names the FIFO and two of the process's descriptors; the picture is still
             // expected, drawn without them.
             corvane::testing::writeImageFile(resources + "/Pipe.svg", QByteArray::fromStdString(corvane::testing::svgNaming(
                                                                          {pipe, "/proc/self/fd/0", "/proc/self/fd/3"})));
         }, true},
        {"an SVG carrying a JPEG bomb", "Bomb.svg", [&](const std::string& resources) {
             // The JPEG is embedded as a base64 data address, so nothing outside the file is
             // named; the same 500 ms CPU limit applies.
             const std::string svg = corvane::testing::svgNaming(
                 {corvane::testing::base64DataAddress("image/jpeg", corvane::testing::jpegBomb())});
             corvane::testing::writeImageFile(resources + "/Bomb.svg", QByteArray::fromStdString(svg));
         }, true},
        {"a FIFO", "Fifo.icns", [&](const std::string& resources) {
             // The icon file itself is a FIFO; the expected result is no image.
             EXPECT_EQ(::mkfifo((resources + "/Fifo.icns").c_str(), 0600), 0);
         }, false},
        {"a link to a picture outside the bundle", "Linked.svg", [&](const std::string& resources) {
             // The icon is a link to a picture outside the bundle; the expected result is no
             // image.
             EXPECT_EQ(::symlink(svgs.front().path.c_str(), (resources + "/Linked.svg").c_str()), 0);
         }, false},
        {"an ICNS holding an SVG", "Inner.icns", [&](const std::string& resources) {
             corvane::testing::writeImageFile(resources + "/Inner.icns", QByteArray::fromStdString(icnsHolding(
                                                                             corvane::testing::svgNaming({"/proc/self/fd/3"}))));
         }, false},
    };
    // Bundle folders are named iconFile + ".app", so this path is where the Fifo case makes its
    // FIFO.
    const corvane::testing::FIFOReleaser releaseIcon(dir / "Fifo.icns.app/Contents/Resources/Fifo.icns");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::ApplicationBundleLayout layout;
        layout.extraInfo["CFBundleIconFile"] = c.iconFile;
        const std::string bundle = corvane::testing::makeApplicationBundle(dir / (c.iconFile + ".app"), layout);
        const std::string resources = bundle + "/Contents/Resources";
        // EEXIST is accepted because makeApplicationBundle may already have made Resources.
        ASSERT_TRUE(::mkdir(resources.c_str(), 0755) == 0 || errno == EEXIST);
        c.make(resources);
        const auto startedAt = iconProcessTime();
        const QImage image = ApplicationIconCache::bundleImage(bundle);
        // Process CPU time, not wall time, must stay under 500 ms for every case.
        EXPECT_LT(iconProcessTime() - startedAt, std::chrono::milliseconds(500));
        // Whether an image is present must match c.red, in both directions.
        ASSERT_EQ(!image.isNull(), c.red);
        if (c.red) {
            EXPECT_EQ(image.width(), ApplicationIconCache::imageSide);
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
        }
    }
}

TEST(ApplicationIcon, APlaceholderIsPaintedWhileTheIconLoads) {
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The path has no file, so no icon is available and paint draws the placeholder, given blue as
    // its colour.
    ApplicationIcon::paint(painter, QRectF(2, 2, 36, 36), "/nonexistent/Nothing.app", QColor(Qt::blue));
    painter.end();
    // (20, 20) lies inside the rectangle, which runs from 2 to 38; (0, 0) lies in the 2-pixel
    // margin outside it and stays transparent.
    EXPECT_GT(qAlpha(canvas.pixel(20, 20)), 0) << "the placeholder tile";
    EXPECT_EQ(qAlpha(canvas.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace corvane::ui
