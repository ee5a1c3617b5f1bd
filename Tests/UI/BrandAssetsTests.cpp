#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Support/TempDir.h"
#include "Support/TreeSnapshot.h"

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

TEST(BrandAssetsTests, ImagesAreDecodedOnceAndKeptAtTheirDrawnSize) {
    // The overview shows the core image itself; every section's picture is decoded once.
    EXPECT_EQ(CorvaneBrandAssets::section(AppSection::overview).cacheKey(), CorvaneBrandAssets::coreIdle().cacheKey());
    for (const AppSection section : {AppSection::deviceStatus, AppSection::cleanup, AppSection::toolbox}) {
        EXPECT_EQ(CorvaneBrandAssets::section(section).cacheKey(), CorvaneBrandAssets::section(section).cacheKey());
        EXPECT_EQ(CorvaneBrandAssets::section(section).size(), QSize(256, 256));
    }
    EXPECT_EQ(CorvaneBrandAssets::navigationIcon(AppSection::toolbox).cacheKey(),
              CorvaneBrandAssets::navigationIcon(AppSection::toolbox).cacheKey());

    // Drawn sizes: the pixels of the frame at the screen's ratio, decoded once per size.
    const QString wordmark = QString::fromLatin1(CorvaneBrandAssets::wordmark);
    const QImage& mark = CorvaneBrandAssets::drawn(wordmark, QSizeF(96, 17.8), 2);
    EXPECT_EQ(mark.size(), QSize(192, 36));
    EXPECT_EQ(mark.devicePixelRatio(), 2);
    EXPECT_EQ(&CorvaneBrandAssets::drawn(wordmark, QSizeF(96, 17.8), 2), &mark);
    const QImage& core = CorvaneBrandAssets::drawn(CorvaneBrandAssets::sectionResource(AppSection::overview), QSizeF(34, 34), 1);
    EXPECT_EQ(core.size(), QSize(34, 34));
    EXPECT_GT(qAlpha(core.pixel(17, 17)), 0) << "the core's centre is drawn, not empty";
}

// Between launches the scaled image is read from the cache folder (plain pixels after a header),
// named after the source file's size and modification time; a copy that does not match is made
// again.
TEST(BrandAssetsTests, DrawnImagesAreKeptBetweenLaunches) {
    corvane::testing::TempDir dir("corvane-brand-cache");
    CorvaneBrandAssets::setDrawnImageCacheFolder(OwnPlace::named(dir.path()));
    const QFileInfo source(QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/plenhart-white.png"));
    const auto keptPath = [&](QSize pixels) {
        return QStringLiteral("%1/plenhart-white-%2x%3-%4-%5.pixels")
            .arg(QString::fromStdString(dir.path()))
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(source.size())
            .arg(source.lastModified().toMSecsSinceEpoch());
    };
    const QString wordmark = QString::fromLatin1(CorvaneBrandAssets::wordmark);

    // Made once and kept.
    const QImage& made = CorvaneBrandAssets::drawn(wordmark, QSizeF(50, 10), 1);
    ASSERT_EQ(made.size(), QSize(50, 10));
    CorvaneBrandAssets::waitForKeptCopies();  // written off the drawing thread
    QFile first(keptPath(QSize(50, 10)));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    EXPECT_EQ(bytes.size(), 16 + 12 + 50 * 10 * 4);

    // A kept copy is what a later launch draws: the same layout with red pixels.
    QByteArray red = bytes.left(16 + 12);
    red[16] = 60;  // width 60, height 11, 240 bytes a line (little-endian numbers)
    red[20] = 11;
    red[24] = static_cast<char>(240);
    for (int i = 0; i < 60 * 11; ++i) red.append(QByteArray::fromHex("0000ffff"));
    QFile marker(keptPath(QSize(60, 11)));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(red);
    marker.close();
    EXPECT_EQ(CorvaneBrandAssets::drawn(wordmark, QSizeF(60, 11), 1).pixelColor(30, 5), QColor(Qt::red));

    // One cut short is not used, and is replaced.
    QFile cut(keptPath(QSize(70, 13)));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(red.left(100));
    cut.close();
    EXPECT_EQ(CorvaneBrandAssets::drawn(wordmark, QSizeF(70, 13), 1).size(), QSize(70, 13));
    CorvaneBrandAssets::waitForKeptCopies();
    EXPECT_EQ(QFileInfo(keptPath(QSize(70, 13))).size(), 16 + 12 + 70 * 13 * 4);
    CorvaneBrandAssets::setDrawnImageCacheFolder(OwnPlace());
}

// Copies read ahead on a thread are handed to drawn() exactly as it would read them itself: only
// a copy of the current file at the size asked for, whole, with the ratio of the request.
TEST(BrandAssetsTests, KeptCopiesReadAheadAreTheOnesDrawnWouldRead) {
    corvane::testing::TempDir dir("corvane-brand-ahead");
    CorvaneBrandAssets::setDrawnImageCacheFolder(OwnPlace::named(dir.path()));
    const QFileInfo source(QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/plenhart-white.png"));
    const auto write = [&](QSize pixels, qint64 modified, int bodyBytes) {
        QByteArray bytes("CORVANE-PIXELS-1");
        for (const quint32 field : {quint32(pixels.width()), quint32(pixels.height()), quint32(pixels.width() * 4)})
            bytes.append(reinterpret_cast<const char*>(&field), sizeof field);
        for (int i = 0; i < pixels.width() * pixels.height(); ++i) bytes.append(QByteArray::fromHex("0000ffff"));
        QFile file(QStringLiteral("%1/plenhart-white-%2x%3-%4-%5.pixels")
                       .arg(QString::fromStdString(dir.path()))
                       .arg(pixels.width())
                       .arg(pixels.height())
                       .arg(source.size())
                       .arg(modified));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.left(bodyBytes < 0 ? bytes.size() : 28 + bodyBytes));
    };
    struct Row {
        const char* name;
        QSize pixels;
        qint64 modified;
        int bodyBytes;  // -1: whole
        bool used;
    };
    const qint64 current = source.lastModified().toMSecsSinceEpoch();
    // The first request waits for the thread; the copies are removed after it, so the later rows
    // show what the thread handed over.
    const std::vector<Row> rows{{"current", {81, 15}, current, -1, true},
                                {"current, another size", {84, 15}, current, -1, true},
                                {"of an earlier file", {82, 15}, current - 1000, -1, false},
                                {"cut short", {83, 15}, current, 100, false}};
    for (const Row& row : rows) write(row.pixels, row.modified, row.bodyBytes);
    CorvaneBrandAssets::readKeptCopiesAhead({QString::fromLatin1(CorvaneBrandAssets::wordmark)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (&row == &rows[1]) {
            for (const QString& file : QDir(QString::fromStdString(dir.path())).entryList(QDir::Files))
                QFile::remove(QString::fromStdString(dir.path()) + QLatin1Char('/') + file);
        }
        const QImage& image = CorvaneBrandAssets::drawn(QString::fromLatin1(CorvaneBrandAssets::wordmark),
                                                        QSizeF(row.pixels) / 2, 2);
        EXPECT_EQ(image.size(), row.pixels);
        EXPECT_EQ(image.devicePixelRatio(), 2);
        EXPECT_EQ(image.pixelColor(row.pixels.width() / 2, row.pixels.height() / 2) == QColor(Qt::red), row.used);
    }
    CorvaneBrandAssets::waitForKeptCopies();  // the copies made again, before the folder goes
    CorvaneBrandAssets::setDrawnImageCacheFolder(OwnPlace());
}

// The owner's own links at the cache folders and at a kept copy's name, in her Mac root: the
// image is drawn from the bundle, and nothing outside the Mac root is read, made or changed (a
// kept copy of that name is then written in place of the link).
TEST(BrandAssetsTests, TheOwnersLinksAtTheCacheLeadNowhereOutsideTheMacRoot) {
    namespace fs = std::filesystem;
    const QFileInfo source(QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/plenhart-white.png"));
    const QString wordmark = QString::fromLatin1(CorvaneBrandAssets::wordmark);
    const auto keptName = [&](QSize pixels) {
        return QStringLiteral("plenhart-white-%1x%2-%3-%4.pixels")
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(source.size())
            .arg(source.lastModified().toMSecsSinceEpoch())
            .toStdString();
    };
    struct Row {
        const char* name;
        std::string link;   // below the home, made a link to `target` below the outside folder
        std::string target;
    };
    const std::string brand = "Library/Caches/io.corvane.app/Brand";
    const std::vector<Row> rows{
        {"the Caches folder", "Library/Caches", "folder"},
        {"Corvane's cache folder", "Library/Caches/io.corvane.app", "folder"},
        {"the brand images' folder", brand, "folder"},
        {"a kept copy's name, a link to a red copy outside", brand + "/", "red.pixels"},
    };
    int width = 40;
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        const QSize pixels(++width, 9);  // a size not drawn before in this process
        if (row.link.ends_with('/')) row.link += keptName(pixels);
        corvane::testing::TempDir mac("corvane-brand-mac");
        corvane::testing::TempDir outside("corvane-brand-outside");
        outside.makeDirectory("folder");
        QByteArray red("CORVANE-PIXELS-1");
        for (const quint32 field : {quint32(pixels.width()), quint32(pixels.height()), quint32(pixels.width() * 4)})
            red.append(reinterpret_cast<const char*>(&field), sizeof field);
        for (int i = 0; i < pixels.width() * pixels.height(); ++i) red.append(QByteArray::fromHex("0000ffff"));
        outside.writeFile("red.pixels", red.toStdString(), 0600);
        const std::string home = mac.makeDirectory("Users/olga/" + fs::path(row.link).parent_path().string());
        fs::create_symlink(outside / row.target, mac / ("Users/olga/" + row.link));
        (void)home;

        const corvane::testing::TreeSnapshot before = corvane::testing::TreeSnapshot::of(outside.path());
        corvane::testing::TreeSnapshot::markUnread(outside.path());
        const corvane::testing::TreeSnapshot unread = corvane::testing::TreeSnapshot::of(outside.path(), false);
        const MacRoot root(mac.path(), "olga");
        CorvaneBrandAssets::setDrawnImageCacheFolder(OwnPlaces::caches(root, {}).below("Brand"));
        CorvaneBrandAssets::readKeptCopiesAhead({wordmark});
        const QImage& image = CorvaneBrandAssets::drawn(wordmark, QSizeF(pixels), 1);
        EXPECT_EQ(image.size(), pixels);
        EXPECT_NE(image.pixelColor(pixels.width() / 2, pixels.height() / 2), QColor(Qt::red)) << "read through a link";
        CorvaneBrandAssets::waitForKeptCopies();
        CorvaneBrandAssets::setDrawnImageCacheFolder(OwnPlace());

        std::string read;
        for (const std::string& path : unread.readIn(corvane::testing::TreeSnapshot::of(outside.path(), false))) read += path + "\n";
        EXPECT_EQ(read, "") << "read outside the Mac root";
        std::string changed;
        for (const std::string& line : before.changesTo(corvane::testing::TreeSnapshot::of(outside.path()))) changed += line + "\n";
        EXPECT_EQ(changed, "") << "changed outside the Mac root";
        if (row.target == "red.pixels") {
            EXPECT_EQ(fs::symlink_status(mac / ("Users/olga/" + row.link)).type(), fs::file_type::regular);
        }
    }
}

}  // namespace brandAssetsTests
}  // namespace
}  // namespace corvane::ui
