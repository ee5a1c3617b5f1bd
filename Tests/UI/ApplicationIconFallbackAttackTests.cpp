// Attack: a bundle whose own icon file the bounded reader refuses (here an ICNS holding only a
// JPEG 2000 entry, which the reader passes over; as well a picture refused as too costly) gets
// the desktop's icon instead: QFileIconProvider for the bundle, on the GUI thread. On the Mac
// Corvane is specified for, that is NSWorkspace's icon of the bundle, which ImageIO draws from
// the very file just refused (its JPEG 2000 entry, its CFBundleIconName in Assets.car) in
// Corvane's process with no bound at all. The same fallback is the space map's
// (SpaceMapApplicationIcons::workspaceIcon) and the network traffic panel's provider.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include <QPixmap>

#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/EventLoop.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

std::string fallbackBigEndian(std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
}

TEST(ApplicationIconFallbackAttack, AnIconFileTheBoundedReaderRefusesIsNotHandedToTheDesktopsIconProvider) {
    corvane::testing::TempDir dir("corvane-icons");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "AppIcon.icns";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Refused.app", layout);
    const std::string resources = bundle + "/Contents/Resources";
    ASSERT_TRUE(::mkdir(resources.c_str(), 0755) == 0 || errno == EEXIST);
    // The JPEG 2000 signature box, then what a decoder of it would read.
    const std::string jp2 = std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(4096, '\x55');
    const std::string entry = "ic10" + fallbackBigEndian(static_cast<std::uint32_t>(8 + jp2.size())) + jp2;
    corvane::testing::writeImageFile(
        resources + "/AppIcon.icns",
        QByteArray::fromStdString("icns" + fallbackBigEndian(static_cast<std::uint32_t>(8 + entry.size())) + entry));
    ASSERT_TRUE(ApplicationIconCache::bundleImage(bundle).isNull()) << "the bounded reader refuses it";

    auto& cache = ApplicationIconCache::shared();
    (void)cache.icon(bundle);
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return cache.contains(bundle); }));
    const std::optional<QPixmap> icon = cache.icon(bundle);
    ASSERT_TRUE(icon.has_value());
    EXPECT_TRUE(icon->isNull()) << "the placeholder, not the desktop's picture of a bundle whose own icon was refused";
}

}  // namespace
}  // namespace corvane::ui
