// The network traffic panel's and the startup lists' icons come from the kit's icon loader: the
// first look-up answers at once with nothing (the decode runs on the loader's thread), the icon
// is taken once it has arrived, and a bundle whose icon the bounded reader refuses gets the
// row's own symbol, never a picture from elsewhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Performance/PerformanceWidgets.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/EventLoop.h"
#include "Support/IcnsImage.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {
namespace applicationIconConsumers {

std::string bigEndian(std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
}

// A bundle whose AppIcon.icns holds `icns`.
std::string bundleWithIcon(corvane::testing::TempDir& dir, const std::string& name, const std::string& icns) {
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "AppIcon.icns";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / name, layout);
    const std::string resources = bundle + "/Contents/Resources";
    EXPECT_TRUE(::mkdir(resources.c_str(), 0755) == 0 || errno == EEXIST);
    corvane::testing::writeImageFile(resources + "/AppIcon.icns", QByteArray::fromStdString(icns));
    return bundle;
}

// An ICNS holding only a JPEG 2000 entry, which the bounded reader passes over.
std::string refusedIcns() {
    const std::string jp2 = std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(4096, '\x55');
    const std::string entry = "ic10" + bigEndian(static_cast<std::uint32_t>(8 + jp2.size())) + jp2;
    return "icns" + bigEndian(static_cast<std::uint32_t>(8 + entry.size())) + entry;
}

// A consumer's answer for a path: nothing while it is not known yet, else its picture (nothing
// for none).
using Lookup = std::function<std::optional<std::optional<QImage>>(const std::string& path)>;

TEST(ApplicationIconConsumers, TakeTheLoadersIconWhenItArrivesAndNothingForARefusedOne) {
    corvane::testing::TempDir dir("corvane-icon-consumers");
    const struct {
        const char* name;
        Lookup lookUp;
    } consumers[] = {
        {"the network traffic panel",
         [](const std::string& path) -> std::optional<std::optional<QImage>> {
             auto& cache = NetworkTrafficIconCache::shared();
             const std::optional<QIcon> icon = cache.icon(QString::fromStdString(path));
             if (!icon) return std::nullopt;
             if (icon->isNull()) return std::optional<QImage>();
             return std::optional<QImage>(icon->pixmap(48, 48).toImage());
         }},
        {"the startup lists",
         [icons = std::make_shared<LaunchItemIcons>()](const std::string& path) -> std::optional<std::optional<QImage>> {
             const std::optional<QPixmap>& icon = icons->icon(path);
             if (ApplicationIconCache::shared().isLoading(path)) return std::nullopt;
             if (!icon || icon->isNull()) return std::optional<QImage>();
             return std::optional<QImage>(icon->toImage());
         }},
    };
    int made = 0;
    for (const auto& consumer : consumers) {
        SCOPED_TRACE(consumer.name);
        NetworkTrafficIconCache::shared().setProvider({});
        ApplicationIconCache::shared().clear();
        const std::string red = bundleWithIcon(dir, "Red" + std::to_string(made) + ".app", corvane::testing::icnsWithPNG(Qt::red));
        const std::string refused = bundleWithIcon(dir, "Refused" + std::to_string(made) + ".app", refusedIcns());
        ++made;
        for (const std::string& path : {red, refused}) {
            EXPECT_FALSE(consumer.lookUp(path).has_value()) << "answered at once, decoded on the loader's thread";
            ASSERT_TRUE(corvane::testing::waitUntil([&] { return ApplicationIconCache::shared().contains(path); }));
        }
        const auto redIcon = consumer.lookUp(red);
        ASSERT_TRUE(redIcon.has_value());
        ASSERT_TRUE(redIcon->has_value()) << "the bundle's own picture";
        const QImage& image = **redIcon;
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
        const auto refusedIcon = consumer.lookUp(refused);
        ASSERT_TRUE(refusedIcon.has_value());
        EXPECT_FALSE(refusedIcon->has_value()) << "no picture: the row's own symbol";
    }
    NetworkTrafficIconCache::shared().setProvider({});
}

}  // namespace applicationIconConsumers
}  // namespace
}  // namespace corvane::ui
