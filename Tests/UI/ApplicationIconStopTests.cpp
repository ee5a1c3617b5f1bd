// Leaving a list stops its icons' loads: a bundle's icon asked for with a stop already given is
// not decoded, and loads abandoned when the list is hidden are never cached as "no picture":
// each is announced as ended, and asked again it loads.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QListView>

#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/EventLoop.h"
#include "Support/IcnsImage.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

std::string redBundle(corvane::testing::TempDir& dir, const std::string& name) {
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "AppIcon";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / (name + ".app"), layout);
    dir.writeFile(name + ".app/Contents/Resources/AppIcon.icns", corvane::testing::icnsWithPNG(Qt::red));
    return bundle;
}

TEST(ApplicationIconStop, ABundlesIconAskedForWithAStopGivenIsNotDecoded) {
    corvane::testing::TempDir dir("corvane-icon-stop");
    const std::string bundle = redBundle(dir, "Red");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(ApplicationIconCache::bundleImage(bundle, ApplicationIconCache::imageSide, stop.get_token()).isNull());
    const QImage image = ApplicationIconCache::bundleImage(bundle);
    ASSERT_FALSE(image.isNull()) << "without a stop the same icon is decoded";
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
}

// A list of bundles shown, their icons asked for (the first a picture that takes a while to
// decode, so that it is likely under way), then the list hidden: every load ends (none is left
// pending), none is cached as a bundle without a picture, and each abandoned one loads when it
// is asked for again.
TEST(ApplicationIconStop, LoadsAbandonedWhenTheListIsLeftAreNeverCachedAsNoPicture) {
    corvane::testing::TempDir dir("corvane-icon-stop");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "Large.png";
    std::vector<std::string> bundles = {corvane::testing::makeApplicationBundle(dir / "Large.app", layout)};
    // 12 megapixels, interlaced: decoded in full.
    dir.writeFile("Large.app/Contents/Resources/Large.png", corvane::testing::blackPNG(4000, 3000).toStdString());
    for (int i = 0; i < 12; ++i) bundles.push_back(redBundle(dir, "Red" + std::to_string(i)));

    auto& cache = ApplicationIconCache::shared();
    cache.clear();
    QListView list;
    ApplicationIconCache::repaintOnLoad(&list);
    list.show();
    EXPECT_FALSE(cache.icon(bundles.front()).has_value());
    // A moment for its load to begin; the outcome checked below holds whenever the list is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string& bundle : bundles) EXPECT_FALSE(cache.icon(bundle).has_value());
    list.hide();  // the list is left
    ASSERT_TRUE(corvane::testing::waitUntil([&] {
        for (const std::string& bundle : bundles) {
            if (cache.isLoading(bundle)) return false;
        }
        return true;
    }));
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        const bool cached = cache.contains(bundle);
        const std::optional<QPixmap> icon = cache.icon(bundle);  // asks again when not cached
        if (cached) {
            ASSERT_TRUE(icon.has_value());
            EXPECT_FALSE(icon->isNull()) << "a load that ended is the icon itself";
        }
    }
    ASSERT_TRUE(corvane::testing::waitUntil([&] {
        for (const std::string& bundle : bundles) {
            if (!cache.contains(bundle)) return false;
        }
        return true;
    }));
    for (const std::string& bundle : bundles) {
        const std::optional<QPixmap> icon = cache.icon(bundle);
        ASSERT_TRUE(icon.has_value());
        EXPECT_FALSE(icon->isNull()) << bundle;
    }
}

}  // namespace
}  // namespace corvane::ui
