// Attack: the network traffic panel's icons are decoded on the GUI thread. loadIcons() runs on it
// and asks NetworkTrafficIconCache::icon() for every row's bundle, whose default provider calls
// ApplicationIconCache::bundleImage() there and then: the bounded reader's whole budget (1.5 s
// of processor time a picture, and no stop) freezes the window once per application, and what
// the budget does not reach (a style sheet QtSvg matches while it loads) freezes it for minutes.
// Any process with network traffic names its bundle, a stranger's application in Downloads too.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include <QByteArray>

#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {
namespace networkTrafficIconAttack {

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

TEST(NetworkTrafficIconAttack, TheIconOfARowsBundleIsNotDecodedOnTheGuiThread) {
    corvane::testing::TempDir dir("corvane-traffic-icons");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "Icon.svg";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Talker.app", layout);
    const std::string resources = bundle + "/Contents/Resources";
    ASSERT_TRUE(::mkdir(resources.c_str(), 0755) == 0 || errno == EEXIST);
    corvane::testing::writeImageFile(resources + "/Icon.svg", QByteArray::fromStdString(costlyIcon()));

    auto& cache = NetworkTrafficIconCache::shared();
    cache.setProvider({});  // the panel's own: the bundle's image, else the desktop's icon
    const auto startedAt = threadProcessorTime();
    const std::optional<QIcon> first = cache.icon(QString::fromStdString(bundle));  // as loadIcons() asks, on the GUI thread
    const auto spent = threadProcessorTime() - startedAt;
    auto& kit = ApplicationIconCache::shared();
    const bool handedOver = kit.isLoading(bundle) || kit.contains(bundle);
    kit.abandonLoads();
    cache.clear();
    EXPECT_FALSE(first) << "the icon was there at once: it was decoded on the asking thread";
    EXPECT_TRUE(handedOver) << "the kit's icon thread was never asked for the bundle's picture";
    EXPECT_LT(spent, std::chrono::milliseconds(500)) << "processor time the GUI thread spent on one application's icon";
}

}  // namespace networkTrafficIconAttack
}  // namespace
}  // namespace corvane::ui
