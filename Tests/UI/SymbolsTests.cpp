/*
 * Checks the kit's symbol table against the SVG files in the resource bundle and against the names
 * the kit and the cleanup records ask for, and checks that each symbol draws as a tinted pixmap.
 * Drawing is judged by coverage, the share of pixels with any alpha, so a blank image or a solid
 * square fails without comparing the artwork itself. An unknown name has no file path, yet it
 * still draws a fallback.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace symbolsTests {

// Share of pixels that carry any ink.
double coverage(const QImage& image) {
    // Any non-zero alpha counts as ink, so antialiased edges count too; a 24×24 image has 576
    // pixels, so a share above 0.04 means at least 24 of them are inked.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return static_cast<double>(inked) / (image.width() * image.height());
}

TEST(SymbolsTests, EveryNameInTheTableLoadsAndDrawsSomething) {
    // A floor on the table's size, since an empty table would let the loop below pass with nothing
    // checked.
    ASSERT_GT(Symbols::names().size(), 100u);
    for (const QString& name : Symbols::names()) {
        EXPECT_TRUE(Symbols::loads(name)) << name.toStdString();
        const QImage image = Symbols::pixmap(name, 24, Qt::white, 1).toImage();
        const double inked = coverage(image);
        // The lower bound rules out a blank render, and the upper bound rules out a fully filled
        // square.
        EXPECT_GT(inked, 0.04) << name.toStdString();
        EXPECT_LT(inked, 0.95) << name.toStdString();
    }
}

TEST(SymbolsTests, EverySvgInTheBundleIsInTheTable) {
    // The bundle's Symbols folder and the table must match one to one: the counts are equal, and
    // each file name, less its four-character ".svg", is a known name.
    const QDir folder(QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/Symbols"));
    const QStringList files = folder.entryList({QStringLiteral("*.svg")}, QDir::Files);
    EXPECT_EQ(static_cast<std::size_t>(files.size()), Symbols::names().size());
    for (const QString& file : files) EXPECT_TRUE(Symbols::contains(file.chopped(4))) << file.toStdString();
}

TEST(SymbolsTests, NamesUsedByTheKitAndTheRecordsAreKnown) {
    // Names from the kit's call sites, plus every outcome's beacon symbol and every cleanup
    // category's symbol; each one must resolve in the table.
    std::vector<QString> used{QStringLiteral("xmark"), QStringLiteral("lock"), QStringLiteral("checkmark.circle"),
                              QStringLiteral("speaker.wave.2.fill"), QStringLiteral("speaker.slash.fill"),
                              QStringLiteral("lock.shield"), QStringLiteral("arrow.right"), QStringLiteral("waveform")};
    for (StatusOutcome outcome : {StatusOutcome::working, StatusOutcome::notice, StatusOutcome::done, StatusOutcome::partial,
                                  StatusOutcome::refused, StatusOutcome::failed, StatusOutcome::stopped,
                                  StatusOutcome::cancelled})
        used.push_back(QString::fromLatin1(StatusBeaconRules::symbol(outcome)));
    for (CleanupCategory category : kAllCleanupCategories) {
        const std::string_view name = symbol(category);
        // A string_view need not end in a null, so its size is passed along with its data.
        used.push_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    for (const QString& name : used) EXPECT_TRUE(Symbols::contains(name)) << name.toStdString();
}

TEST(SymbolsTests, TintsWithTheGivenColourAndFallsBackForUnknownNames) {
    const QImage red = Symbols::pixmap(QStringLiteral("stop.fill"), 24, QColor(255, 0, 0), 1).toImage();
    // The centre of a 24-pixel stop.fill falls inside the filled shape, so it must be fully opaque
    // and carry exactly the requested red with no green.
    const QRgb centre = red.pixel(12, 12);
    EXPECT_EQ(qAlpha(centre), 255);
    EXPECT_EQ(qRed(centre), 255);
    EXPECT_EQ(qGreen(centre), 0);

    EXPECT_FALSE(Symbols::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(Symbols::filePath(QStringLiteral("no.such.symbol")).isEmpty());
    // The lower floor of 0.02 asks for at least 12 of the 576 pixels: enough to show that the
    // fallback is drawn.
    const QImage fallback = Symbols::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::white, 1).toImage();
    EXPECT_GT(coverage(fallback), 0.02);
}

}  // namespace symbolsTests
}  // namespace
}  // namespace corvane::ui
