// The shared application icons: decoded in the background (a miss answers at once and loads
// later), the bundle's own .icns through Qt's image plugins, the desktop's icon for a bundle
// without one, nothing cached for a path without a file, and a placeholder while an icon loads.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/EventLoop.h"
#include "Support/IcnsImage.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using corvane::testing::icnsWithPNG;

std::optional<QPixmap> loadedIcon(const std::string& path) {
    auto& cache = ApplicationIconCache::shared();
    if (auto icon = cache.icon(path)) return icon;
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
    QSignalSpy loaded(&cache, &ApplicationIconCache::iconLoaded);
    EXPECT_FALSE(cache.icon(bundle).has_value()) << "a miss answers at once";
    EXPECT_TRUE(cache.isLoading(bundle));
    EXPECT_FALSE(cache.icon(bundle).has_value()) << "asked again while it loads: still one request";
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return cache.contains(bundle); }));
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).toString().toStdString(), bundle);
    const std::optional<QPixmap> icon = cache.icon(bundle);
    ASSERT_TRUE(icon.has_value());
    ASSERT_FALSE(icon->isNull());
    EXPECT_EQ(icon->width(), ApplicationIconCache::imageSide);
    EXPECT_EQ(icon->toImage().pixelColor(48, 48), QColor(Qt::red));
}

TEST(ApplicationIcon, ABundleWithoutItsOwnIconGetsTheDesktopsAndAMissingPathIsNotCached) {
    corvane::testing::TempDir dir("corvane-icons");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "Missing";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Plain.app", layout);
    const std::optional<QPixmap> plain = loadedIcon(bundle);
    ASSERT_TRUE(plain.has_value()) << "the file exists: cached, with the desktop's icon or none";

    const std::string missing = dir / "Gone.app";
    EXPECT_FALSE(loadedIcon(missing).has_value());
    EXPECT_FALSE(ApplicationIconCache::shared().contains(missing)) << "looked up again when it appears";
    corvane::testing::makeApplicationBundle(missing, layout);
    EXPECT_TRUE(loadedIcon(missing).has_value());
}

TEST(ApplicationIcon, APlaceholderIsPaintedWhileTheIconLoads) {
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    ApplicationIcon::paint(painter, QRectF(2, 2, 36, 36), "/nonexistent/Nothing.app", QColor(Qt::blue));
    painter.end();
    EXPECT_GT(qAlpha(canvas.pixel(20, 20)), 0) << "the placeholder tile";
    EXPECT_EQ(qAlpha(canvas.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace corvane::ui
