// The icons of an applications list of 200 bundles, each an .icns holding a 256-pixel PNG, read
// as the icon thread reads them (one after the other, at the list's 96 device pixels): through
// ApplicationIconCache::bundleImage, which has the picture worker decode them (the application's
// road, the window's workers started before, as in a running window), beside the same bundles
// read the same way but decoded in this process (the road before the workers). Rounds
// interleaved, at least 5; prints the median and spread of both, the time per icon, their ratio
// (target: at most 1.1) and the machine's load.
//
// Usage: BenchmarkApplicationIcons [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "BenchmarkSupport.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/IcnsImage.h"
#include "Support/TempDir.h"

namespace {

constexpr int kBundles = 200;

// The bundle's icon as bundleImage reads it, decoded in this process.
QImage inProcessIcon(const std::string& path, int side) {
    using namespace corvane;
    using namespace corvane::ui;
    const fsx::FD bundle = ApplicationIconFiles::openBundle(path);
    const fsx::FD contents = ApplicationIconFiles::open(bundle.get(), "Contents", true);
    const std::optional<std::string> plist = ApplicationIconFiles::read(contents.get(), "Info.plist", 1u << 20);
    if (!plist) return {};
    const std::optional<PlistValue> info = PropertyList::parse(*plist);
    const std::optional<std::string> name = info ? info->stringForKey("CFBundleIconFile") : std::nullopt;
    if (!name) return {};
    const fsx::FD resources = ApplicationIconFiles::open(contents.get(), "Resources", true);
    const fsx::FD icon = ApplicationIconFiles::open(resources.get(), *name + ".icns", false);
    const QImage image = QtImageThumbnailReader::image(icon.get(), side);
    if (image.isNull()) return {};
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    namespace bench = corvane::bench;
    const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    testing::TempDir dir("corvane-application-icons");
    std::vector<std::string> bundles;
    for (int index = 0; index < kBundles; ++index) {
        testing::ApplicationBundleLayout layout;
        layout.extraInfo["CFBundleIconFile"] = "AppIcon";
        const std::string name = "App" + std::to_string(index) + ".app";
        bundles.push_back(testing::makeApplicationBundle(dir / name, layout));
        dir.writeFile(name + "/Contents/Resources/AppIcon.icns",
                      testing::icnsWithPNG(QColor::fromHsv(index * 37 % 360, 160, 220), 256));
    }
    const int side = ui::ApplicationIconCache::imageSide;
    (void)ui::ApplicationIconCache::bundleImage(bundles.front(), side);  // the window's workers started

    std::vector<double> inWorker, inProcess;
    int workerIcons = 0, processIcons = 0;
    for (int round = 0; round < rounds; ++round) {
        inWorker.push_back(bench::seconds([&] {
            workerIcons = 0;
            for (const std::string& bundle : bundles) workerIcons += !ui::ApplicationIconCache::bundleImage(bundle, side).isNull();
        }));
        inProcess.push_back(bench::seconds([&] {
            processIcons = 0;
            for (const std::string& bundle : bundles) processIcons += !inProcessIcon(bundle, side).isNull();
        }));
    }
    const bench::Spread w = bench::spreadOf(inWorker);
    const bench::Spread p = bench::spreadOf(inProcess);
    std::printf("%d application icons, %d interleaved rounds; load: %s\n", kBundles, rounds, bench::loadAverage().c_str());
    std::printf("  in the picture worker: %d icons in %.1f ms median (%.1f-%.1f), %.2f ms an icon\n", workerIcons,
                w.median * 1e3, w.low * 1e3, w.high * 1e3, w.median * 1e3 / kBundles);
    std::printf("  in process:            %d icons in %.1f ms median (%.1f-%.1f), %.2f ms an icon\n", processIcons,
                p.median * 1e3, p.low * 1e3, p.high * 1e3, p.median * 1e3 / kBundles);
    std::printf("  worker / in process: %.2f (target <= 1.1)\n", w.median / p.median);
    return 0;
}
