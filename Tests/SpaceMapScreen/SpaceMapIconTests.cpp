// The space map's application icons on fixture bundles: which icon file a bundle names, what a
// load gives for a bundle that is well formed, incomplete, linked, oversized or hostile, the cache
// per map revision, and the icon widget that never shows an image loaded for another request.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"
#include "Support/EventLoop.h"
#include "Support/FlagOverlay.h"
#include "Support/HostileSVGs.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using Kind = SpaceMapApplicationIcons::Result::Kind;
using corvane::testing::TempDir;
using corvane::testing::waitUntil;

// An .icns file holding one PNG in an "ic08" entry (256 points), as the demo Mac writes it.
std::string icnsWithPNG(QColor colour, int side = 256) {
    // The image is filled with one colour so a test can check any inner pixel against it. The side
    // defaults to 256, the point size of the ic08 entry.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Returns the four bytes of a 32-bit value, most significant first, which is how icns lengths
    // are stored. Each byte is a shift followed by a narrowing cast, so 264 gives the bytes 0, 0,
    // 1, 8.
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    };
    // An entry is its four-character type, then a length that counts its own 8-byte header plus
    // the PNG, then the PNG bytes. A 1000-byte PNG gives a length of 1008.
    const std::string entry = "ic08" + bigEndian(static_cast<std::uint32_t>(8 + png.size())) + png.toStdString();
    // The file header uses the same layout: "icns" and a total of 8 plus the one entry, so a
    // 1008-byte entry makes a 1016-byte file.
    return "icns" + bigEndian(static_cast<std::uint32_t>(8 + entry.size())) + entry;
}

// The default shape is a well-formed bundle: an identifier, CFBundleIconFile naming AppIcon, and a
// red icns at AppIcon.icns. Each case resets or replaces one field to get one broken variant.
struct BundleShape {
    // Resetting this leaves CFBundleIdentifier out of Info.plist altogether, while the other keys
    // stay.
    std::optional<std::string> identifier = "com.example.tool";
    PlistValue::Dictionary extra = {{"CFBundleIconFile", "AppIcon"}};
    // Resetting this writes no icon file, even though the plist may still declare one.
    std::optional<std::string> iconFile = "AppIcon.icns";
    std::string icon = icnsWithPNG(Qt::red);
};

// Builds name/Contents/Resources under dir. Writes Info.plist from the extra keys plus the
// identifier when present, writes the icon when a file name is set, and returns the bundle's path.
std::string makeBundle(const TempDir& dir, const std::string& name, const BundleShape& shape = {}) {
    const std::string bundle = dir.makeDirectory(name);
    dir.makeDirectory(name + "/Contents/Resources");
    PlistValue::Dictionary info = shape.extra;
    if (shape.identifier) info["CFBundleIdentifier"] = *shape.identifier;
    // EXPECT rather than ASSERT, because ASSERT returns void and so cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(PropertyList::writeFile(bundle + "/Contents/Info.plist", PlistValue(info)));
    if (shape.iconFile) dir.writeFile(name + "/Contents/Resources/" + *shape.iconFile, shape.icon);
    return bundle;
}

TEST(SpaceMapIcons, IconFileNames) {
    struct Case {
        PlistValue::Dictionary info;
        std::optional<std::string> name;
    };
    // The rows show these rules. A bare name gains ".icns". An ending already present is kept in
    // whatever case it is written. CFBundleIconFile wins over CFBundleIconName. A non-string
    // CFBundleIconFile falls back to CFBundleIconName. An empty name, a name that steps up a
    // folder, or no key at all gives no name.
    const Case cases[] = {
        {{{"CFBundleIconFile", "AppIcon"}}, "AppIcon.icns"},
        {{{"CFBundleIconFile", "AppIcon.ICNS"}}, "AppIcon.ICNS"},
        {{{"CFBundleIconFile", "Tool.icns"}, {"CFBundleIconName", "Other"}}, "Tool.icns"},
        {{{"CFBundleIconName", "Named"}}, "Named.icns"},
        {{{"CFBundleIconFile", 12}, {"CFBundleIconName", "Named"}}, "Named.icns"},
        {{{"CFBundleIconFile", ""}}, std::nullopt},
        {{{"CFBundleIconFile", "../Outside"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Streaming the expected name labels which row failed.
        EXPECT_EQ(SpaceMapApplicationIcons::iconFileName(PlistValue(c.info)), c.name) << c.name.value_or("(none)");
    }
}

TEST(SpaceMapIcons, LoadsADeclaredIcnsIconOncePerRevision) {
    TempDir dir("corvane-space-icons");
    const std::string bundle = makeBundle(dir, "Tool.app");
    SpaceMapApplicationIcons icons;
    // A request pairs the bundle path with a map revision. Caching is per request, so a fresh
    // random revision leads to a fresh disk read.
    const SpaceMapIconRequest first{bundle, UUID::random()};
    const auto result = icons.icon(first);
    // ASSERT ends the test here, since the checks below would read the pixels of an empty image.
    ASSERT_EQ(result.kind, Kind::image) << "Qt's icns reader decodes a PNG in an ic08 entry";
    // The decoded icon is scaled to renderSide, whatever the source's 256-point side.
    EXPECT_EQ(result.image.width(), SpaceMapApplicationIcons::renderSide);
    // Pixel (64, 64) lies inside the solid fill, so it must be the bundle's red.
    EXPECT_EQ(QColor(result.image.pixel(64, 64)), QColor(Qt::red));
    EXPECT_TRUE(icons.isCached(first));
    EXPECT_EQ(icons.icon(first).kind, Kind::image);
    // diskReads counts actual reads, so it stays at 1 after two asks for the same request.
    EXPECT_EQ(icons.diskReads(), 1) << "the second ask comes from the cache";

    // A new map asks again even though the old image is still cached.
    const SpaceMapIconRequest second{bundle, UUID::random()};
    // Same bundle, new revision: a second read. The first revision's entry is still kept next to
    // the new one.
    EXPECT_EQ(icons.icon(second).kind, Kind::image);
    EXPECT_EQ(icons.diskReads(), 2);
    EXPECT_TRUE(icons.isCached(first));
    EXPECT_TRUE(icons.isCached(second));

    // A ticket cancelled before the call makes icon return none without reading the disk.
    SpaceMapApplicationIcons::Ticket cancelled;
    cancelled.cancel();
    EXPECT_EQ(icons.icon({bundle, UUID::random()}, &cancelled).kind, Kind::none);
    EXPECT_EQ(icons.diskReads(), 2) << "a cancelled load reads nothing";
}

TEST(SpaceMapIcons, WhatEachBundleGives) {
    TempDir dir("corvane-space-icons");
    // One byte over maximumFileBytes, so the plist is refused on size alone, whatever it contains.
    const std::string bigPlist(SpaceMapApplicationIcons::maximumFileBytes + 1, ' ');
    struct Case {
        const char* what;
        std::function<std::string()> make;  // the request's path
        Kind kind;
    };
    // image where the icon decodes; placeholder where the bundle is accepted but its icon is
    // absent, unreadable or refused; none where the bundle itself is refused (no identifier, a bad
    // Info.plist, a linked bundle, not a folder, missing).
    const Case cases[] = {
        {"a name with the ending in capitals", [&] {
             BundleShape shape;
             shape.extra = {{"CFBundleIconFile", "Icon.ICNS"}};
             shape.iconFile = "Icon.ICNS";
             return makeBundle(dir, "Capitals.app", shape);
         }, Kind::image},
        {"the icon named by CFBundleIconName", [&] {
             BundleShape shape;
             shape.extra = {{"CFBundleIconName", "AppIcon"}};
             return makeBundle(dir, "Named.app", shape);
         }, Kind::image},
        {"no bundle identifier", [&] {
             BundleShape shape;
             shape.identifier.reset();
             return makeBundle(dir, "NoIdentifier.app", shape);
         }, Kind::none},
        {"no icon declared: the placeholder", [&] {
             BundleShape shape;
             shape.extra = {};
             return makeBundle(dir, "Plain.app", shape);
         }, Kind::placeholder},
        {"the declared icon is missing", [&] {
             BundleShape shape;
             shape.iconFile.reset();
             return makeBundle(dir, "Missing.app", shape);
         }, Kind::placeholder},
        {"the icon does not decode", [&] {
             BundleShape shape;
             // The "icns" header followed by 200 bytes that form no valid entry.
             shape.icon = "icns" + std::string(200, '\x07');
             return makeBundle(dir, "Noise.app", shape);
         }, Kind::placeholder},
        {"the icon is a link (not followed)", [&] {
             BundleShape shape;
             shape.iconFile.reset();
             // The icon's path is a symlink to a valid blue icns outside the bundle. The
             // placeholder shows that the link is not followed.
             const std::string bundle = makeBundle(dir, "LinkedIcon.app", shape);
             const std::string real = dir.writeFile("real.icns", icnsWithPNG(Qt::blue));
             EXPECT_EQ(::symlink(real.c_str(), (bundle + "/Contents/Resources/AppIcon.icns").c_str()), 0);
             return bundle;
         }, Kind::placeholder},
        {"the .icns is an SVG naming itself and a FIFO: drawn without them", [&] {
             BundleShape shape;
             shape.extra = {{"CFBundleIconFile", "Drawing"}};
             shape.iconFile = "Drawing.icns";
             // The SVG names its own path and the FIFO. The expected image shows it is drawn
             // without reading either reference. Opening the FIFO, which has no writer, for
             // reading would block.
             const std::string icon = dir / "Drawing.app/Contents/Resources/Drawing.icns";
             EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
             shape.icon = corvane::testing::svgNaming({icon, dir / "pipe"});
             return makeBundle(dir, "Drawing.app", shape);
         }, Kind::image},
        {"the icon is a FIFO", [&] {
             BundleShape shape;
             shape.iconFile.reset();
             const std::string bundle = makeBundle(dir, "Fifo.app", shape);
             // A FIFO at the icon's path gives the placeholder, so it is refused rather than read.
             EXPECT_EQ(::mkfifo((bundle + "/Contents/Resources/AppIcon.icns").c_str(), 0600), 0);
             return bundle;
         }, Kind::placeholder},
        {"the icon is larger than 8 MiB", [&] {
             BundleShape shape;
             // A valid icns with maximumFileBytes zero bytes appended. The file still starts with
             // a decodable entry, so only the size check can make it a placeholder.
             shape.icon = icnsWithPNG(Qt::green) + std::string(SpaceMapApplicationIcons::maximumFileBytes, '\0');
             return makeBundle(dir, "HugeIcon.app", shape);
         }, Kind::placeholder},
        {"Info.plist is larger than 8 MiB", [&] {
             const std::string bundle = makeBundle(dir, "HugePlist.app");
             // Overwrites the valid Info.plist with the oversized one.
             dir.writeFile("HugePlist.app/Contents/Info.plist", bigPlist);
             return bundle;
         }, Kind::none},
        {"Info.plist is a link", [&] {
             const std::string bundle = makeBundle(dir, "LinkedPlist.app");
             const std::string real = dir / "LinkedPlist.app/Contents/Info.plist";
             // Moves the real plist out of the bundle and leaves a symlink to it in its place.
             EXPECT_EQ(::rename(real.c_str(), (dir / "elsewhere.plist").c_str()), 0);
             EXPECT_EQ(::symlink((dir / "elsewhere.plist").c_str(), real.c_str()), 0);
             return bundle;
         }, Kind::none},
        {"the bundle is a link", [&] {
             const std::string bundle = makeBundle(dir, "Target.app");
             EXPECT_EQ(::symlink(bundle.c_str(), (dir / "Alias.app").c_str()), 0);
             // The request names the link, not its target, which is itself a valid bundle.
             return dir / "Alias.app";
         }, Kind::none},
        {"a file, not a folder", [&] { return dir.writeFile("File.app", "x"); }, Kind::none},
        {"nothing there", [&] { return dir / "Gone.app"; }, Kind::none},
    };
    // Declared before the loop so they are held while every case runs, one for each FIFO the cases
    // create.
    const corvane::testing::FIFOReleaser releasePipe(dir / "pipe");
    const corvane::testing::FIFOReleaser releaseIcon(dir / "Fifo.app/Contents/Resources/AppIcon.icns");
    SpaceMapApplicationIcons icons;
    for (const Case& c : cases) {
        const SpaceMapIconRequest request{c.make(), UUID::random()};
        const auto result = icons.icon(request);
        EXPECT_EQ(result.kind, c.kind) << c.what;
        // Only image results are cached, so placeholders and failures are read again on the next
        // ask.
        EXPECT_EQ(icons.isCached(request), c.kind == Kind::image) << c.what << ": only images are cached";
    }
}

// The processor time of the whole process: the loader's thread included.
std::chrono::nanoseconds processTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Adds the seconds and nanoseconds of the timespec into one duration.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A load cancelled while its icon decodes stops the decode where it is: an icon file that spends
// a decode's whole processor time (a second and a half) holds the one loader no longer.
TEST(SpaceMapIcons, ACancelledLoadStopsItsDecode) {
    TempDir dir("corvane-space-icons");
    BundleShape shape;
    // 6000 full-size, half-transparent rectangles in alternating red and blue. Every one has to be
    // blended over the whole canvas, which makes the decode costly.
    shape.icon = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">";
    for (int i = 0; i < 6000; ++i) {
        shape.icon += std::string("<rect width=\"256\" height=\"256\" fill-opacity=\"0.5\" fill=\"#") +
                      (i % 2 ? "ff0000" : "0000ff") + "\"/>";
    }
    shape.icon += "</svg>";
    const std::string bundle = makeBundle(dir, "Costly.app", shape);
    SpaceMapApplicationIcons icons;
    QObject view;
    // load runs in the background and returns a ticket. view is the context object, and the
    // callback ignores the image.
    const auto ticket = icons.load({bundle, UUID::random()}, &view, [](const QImage&) {});
    // Waits for the read so the cancel falls during the decode and not before the read.
    ASSERT_TRUE(waitUntil([&] { return icons.diskReads() == 1; })) << "the load started";
    ticket->cancel();
    // Measures the process's processor time from the cancel until the loader is idle. Under 600 ms
    // shows the decode stopped rather than running its full 1.5 s.
    const auto before = processTime();
    icons.waitForIdle();
    EXPECT_LT(processTime() - before, std::chrono::milliseconds(600)) << "the whole decode is 1.5 s of processor time";
}

TEST(SpaceMapIcons, ADatalessBundleIsNotRead) {
    TempDir dir("corvane-space-icons");
    const std::string bundle = makeBundle(dir, "Cloud.app");
    // For its lifetime, the overlay gives the bundle the SF_DATALESS flag, and a bundle with that
    // flag gives none.
    corvane::testing::FlagOverlay overlay({{bundle, MacFileFlag::SF_DATALESS}});
    SpaceMapApplicationIcons icons;
    EXPECT_EQ(icons.icon({bundle, UUID::random()}).kind, Kind::none);
}

TEST(SpaceMapIcons, AFailureIsTriedAgainNextTime) {
    TempDir dir("corvane-space-icons");
    BundleShape shape;
    shape.identifier.reset();
    const std::string bundle = makeBundle(dir, "Later.app", shape);
    SpaceMapApplicationIcons icons;
    const SpaceMapIconRequest request{bundle, UUID::random()};
    // Without an identifier the result is none, and none is not cached.
    EXPECT_EQ(icons.icon(request).kind, Kind::none);
    PlistValue::Dictionary info = {{"CFBundleIdentifier", "com.example.later"}, {"CFBundleIconFile", "AppIcon"}};
    // Rewrites the plist in place. The same request now gives an image, so the earlier failure was
    // not kept.
    ASSERT_TRUE(PropertyList::writeFile(bundle + "/Contents/Info.plist", PlistValue(info)));
    EXPECT_EQ(icons.icon(request).kind, Kind::image);
}

TEST(SpaceMapIcons, TheIconWidgetShowsOnlyTheImageOfItsOwnRequest) {
    TempDir dir("corvane-space-icons");
    const std::string red = makeBundle(dir, "Red.app");
    BundleShape blueShape;
    blueShape.icon = icnsWithPNG(Qt::blue);
    const std::string blue = makeBundle(dir, "Blue.app", blueShape);
    BundleShape brokenShape;
    brokenShape.identifier.reset();
    const std::string broken = makeBundle(dir, "Broken.app", brokenShape);

    SpaceMapItemIcon icon(QStringLiteral("folder.fill"), SpaceMapIconRequest{red, UUID::random()}, 22);
    // The widget shows its symbol while the load is still under way.
    EXPECT_FALSE(icon.showsApplicationImage()) << "the symbol until the load comes back";
    ASSERT_TRUE(waitUntil([&] { return icon.showsApplicationImage(); }));

    // A new request before its load finishes: the old image goes at once, the new one follows.
    const SpaceMapIconRequest blueRequest{blue, UUID::random()};
    icon.setItem(QStringLiteral("folder.fill"), blueRequest);
    // setItem drops the old image at once, before the new load returns.
    EXPECT_FALSE(icon.showsApplicationImage());
    ASSERT_TRUE(waitUntil([&] { return icon.showsApplicationImage(); }));
    // application() reports the request the widget now holds.
    EXPECT_EQ(icon.application(), blueRequest);

    // Two changes in a row: the first request's image never shows, and a load without an image
    // leaves the symbol.
    icon.setItem(QStringLiteral("folder.fill"), SpaceMapIconRequest{red, UUID::random()});
    // The broken bundle has no identifier, so its load gives none and the symbol stays.
    icon.setItem(QStringLiteral("folder.fill"), SpaceMapIconRequest{broken, UUID::random()});
    // Waiting for the shared loader and then spinning the loop lets any late delivery of the red
    // load arrive before the check.
    SpaceMapApplicationIcons::shared().waitForIdle();
    corvane::testing::spinLoop(10);
    EXPECT_FALSE(icon.showsApplicationImage());
}

TEST(SpaceMapIcons, PaintedItemsGetTheirImageOnceLoaded) {
    TempDir dir("corvane-space-icons");
    const std::string bundle = makeBundle(dir, "Painted.app");
    SpaceMapIconImages images;
    int loaded = 0;
    QObject::connect(&images, &SpaceMapIconImages::imageLoaded, [&] { ++loaded; });
    const SpaceMapIconRequest request{bundle, UUID::random()};
    // The first ask returns null and starts the load. The image arrives later and raises
    // imageLoaded.
    EXPECT_EQ(images.image(request), nullptr);
    ASSERT_TRUE(waitUntil([&] { return images.image(request) != nullptr; }));
    EXPECT_EQ(loaded, 1);
    // clear drops the loaded images.
    images.clear();
    // Asking again after clear returns null and starts a new load.
    EXPECT_EQ(images.image(request), nullptr) << "cleared with a new map";
    images.clear();  // the load started above is cancelled: no notice
    SpaceMapApplicationIcons::shared().waitForIdle();
    corvane::testing::spinLoop(10);
    // Still one notice: the load cancelled by the second clear delivered nothing.
    EXPECT_EQ(loaded, 1);
}

}  // namespace
}  // namespace corvane::ui
