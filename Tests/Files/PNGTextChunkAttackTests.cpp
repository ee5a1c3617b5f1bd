// Attack: Qt's PNG reader turns every text chunk into a QString, simplifies it and joins them
// all into the image's description once libpng has read the chunks before the pixels, with no
// read of the file in between; the reader's budget is asked at reads only, so that work is not
// bounded by it. zTXt inflates about 1,000 times: a 130 KB file of sixteen 7.9 MB texts costs
// about 3 s of processor time (twice the budget) and holds about 700 MB at its peak, six such
// decodes at once on the scan's threads. The stop waits for it as well.

#include <gtest/gtest.h>

#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "Files/PictureAttack.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

// A PNG of one pixel with `chunks` copies of one zTXt chunk of 7.9 MB of text before its pixels.
std::string pngWithTextChunks(int chunks) {
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    pixel.setText(QStringLiteral("k"), QString(7'900'000, QLatin1Char('a')));  // Qt writes it as zTXt
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(pixel.save(&buffer, "PNG"));
    const qsizetype type = png.indexOf("zTXt");
    EXPECT_GT(type, 4);
    const qsizetype start = type - 4;
    const auto byte = [&](qsizetype at) { return static_cast<quint32>(static_cast<unsigned char>(png[at])); };
    const auto length = static_cast<qsizetype>(byte(start) << 24 | byte(start + 1) << 16 | byte(start + 2) << 8 | byte(start + 3));
    const QByteArray chunk = png.mid(start, 12 + length);
    QByteArray file = png.left(start);
    for (int i = 0; i < chunks; ++i) file += chunk;
    file += png.mid(start + chunk.size());
    return file.toStdString();
}

TEST(PNGTextChunkAttack, APNGsTextChunksAreReadWithinTheDecodesBudget) {
    testing::TempDir dir;
    const std::string png = pngWithTextChunks(16);
    ASSERT_LT(png.size(), 200'000u);
    pictureAttack::writeFile(dir / "text.png", png);
    const int fd = ::open((dir / "text.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto startedAt = pictureAttack::threadTime();
    ImageRefusal refusal = ImageRefusal::none;
    const QImage image = QtImageThumbnailReader::image(fd, 200, nullptr, {}, &refusal);
    const long long spent = pictureAttack::milliseconds(pictureAttack::threadTime() - startedAt);
    ::close(fd);
    // 1.5 s of budget and what one read's work may add after it; not twice the budget.
    EXPECT_LT(spent, 2000) << "a " << png.size() << "-byte file, refused as "
                           << (refusal == ImageRefusal::tooCostly ? "too costly" : "something else");
}

}  // namespace
}  // namespace corvane
