#include <gtest/gtest.h>

#include <QFile>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace brandAssetsTests {

QString resource(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

TEST(BrandAssetsTests, EveryResourceExistsAtItsSize) {
    struct Row {
        QString name;
        QSize size;
    };
    std::vector<Row> rows{{QStringLiteral("corvane-core-idle"), {512, 512}},
                          {QStringLiteral("corvane-core-scan"), {512, 512}},
                          {QStringLiteral("plenhart-white"), {3016, 560}}};
    for (const char* metric : {"storage", "memory", "cpu", "gpu", "fan", "battery", "network", "devices"})
        rows.push_back({QStringLiteral("corvane-metric-") + QLatin1String(metric), {128, 128}});
    for (AppSection section : kAllAppSections) {
        rows.push_back({resource(sidebarIconResource(section)), {64, 64}});
        if (section != AppSection::overview) rows.push_back({resource(sectionImageResource(section)), {256, 256}});
    }
    for (const Row& row : rows) {
        const QImage image = CorvaneBrandAssets::loadImage(row.name);
        EXPECT_EQ(image.size(), row.size) << row.name.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << row.name.toStdString();
    }
}

TEST(BrandAssetsTests, MissingOrBrokenFilesGiveAnEmptyOnePointImage) {
    testing::TempDir folder;
    folder.writeFile("broken.png", "not a png at all");
    AppBundle::setResourceBundlePathOverride(folder.path());
    const QImage missing = CorvaneBrandAssets::loadImage(QStringLiteral("corvane-core-idle"));
    const QImage broken = CorvaneBrandAssets::loadImage(QStringLiteral("broken"));
    AppBundle::setResourceBundlePathOverride("");
    for (const QImage& image : {missing, broken}) {
        EXPECT_EQ(image.size(), QSize(1, 1));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

TEST(BrandAssetsTests, SectionImagesAreSharedOrReadAnew) {
    // The overview shows the core image itself; the device status image is cached.
    EXPECT_EQ(CorvaneBrandAssets::section(AppSection::overview).cacheKey(), CorvaneBrandAssets::coreIdle().cacheKey());
    EXPECT_EQ(CorvaneBrandAssets::section(AppSection::deviceStatus).cacheKey(),
              CorvaneBrandAssets::section(AppSection::deviceStatus).cacheKey());
    // Other sections are decoded on every request.
    const QImage first = CorvaneBrandAssets::section(AppSection::cleanup);
    const QImage second = CorvaneBrandAssets::section(AppSection::cleanup);
    EXPECT_NE(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), QSize(256, 256));
    // Sidebar icons are decoded once.
    EXPECT_EQ(CorvaneBrandAssets::navigationIcon(AppSection::toolbox).cacheKey(),
              CorvaneBrandAssets::navigationIcon(AppSection::toolbox).cacheKey());
}

}  // namespace brandAssetsTests
}  // namespace
}  // namespace corvane::ui
