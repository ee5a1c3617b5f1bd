// Attack: the startup lists' icons are decoded on the GUI thread. The rows' delegate asks
// LaunchItemIcons::icon() while it paints, and the default provider (workspaceIcon) decodes the
// item's bundle icon there and then through ApplicationIconCache::bundleImage(): the bounded
// reader's whole budget (1.5 s of processor time a picture, no stop) inside a paint event, once
// per item, and what the budget does not reach (a style sheet QtSvg matches while it loads)
// freezes the window for minutes. A launch agent's plist in ~/Library/LaunchAgents, which any
// program the user ran may write, names the bundle.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include <QByteArray>

#include "Corvane/UI/Performance/PerformanceWidgets.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {
namespace launchItemIconAttack {

// The processor time this thread has spent: a decode here costs the reader's whole budget of it,
// however busy the machine is, while a request handed to another thread costs next to none.
std::chrono::nanoseconds threadProcessorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Squares blended onto each other: the bounded reader draws until its budget is spent.
std::string costlyIcon() {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">";
    for (int i = 0; i < 6000; ++i) {
        svg += std::string("<rect width=\"256\" height=\"256\" fill-opacity=\"0.5\" fill=\"#") +
               (i % 2 ? "ff0000" : "0000ff") + "\"/>";
    }
    return svg + "</svg>";
}

TEST(LaunchItemIconAttack, TheIconOfAnItemsBundleIsNotDecodedWhileARowPaints) {
    corvane::testing::TempDir dir("corvane-launch-icons");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "Icon.svg";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Agent.app", layout);
    const std::string resources = bundle + "/Contents/Resources";
    ASSERT_TRUE(::mkdir(resources.c_str(), 0755) == 0 || errno == EEXIST);
    corvane::testing::writeImageFile(resources + "/Icon.svg", QByteArray::fromStdString(costlyIcon()));

    LaunchItemIcons icons;  // the lists' default provider
    const auto startedAt = threadProcessorTime();
    const bool first = icons.icon(bundle).has_value();  // as StartupListDelegate::paint asks, on the GUI thread
    const auto spent = threadProcessorTime() - startedAt;
    auto& kit = ApplicationIconCache::shared();
    const bool handedOver = kit.isLoading(bundle) || kit.contains(bundle);
    kit.abandonLoads();
    EXPECT_FALSE(first) << "the icon was there at once: it was decoded while the row painted";
    EXPECT_TRUE(handedOver) << "the kit's icon thread was never asked for the item's picture";
    EXPECT_LT(spent, std::chrono::milliseconds(500)) << "processor time one row's paint spent on its item's icon";
}

}  // namespace launchItemIconAttack
}  // namespace
}  // namespace corvane::ui
