// Tooltips show names from outside as they are: Qt takes a tooltip that looks like a tag for
// rich text, and rich text reads and decodes the pictures its <img> elements name, which a file
// name can spell out with character references in place of "/".
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

#include "Corvane/UI/Kit/PlainToolTip.h"
#include "Support/HostileSVGs.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

// A file name that spells out an <img> element naming `address`.
QString nameShowing(const std::string& address) {
    QString spelled = QString::fromStdString(address);
    spelled.replace(QLatin1Char('/'), QStringLiteral("&#47;"));
    return QStringLiteral("Foto <img src=\"") + spelled + QStringLiteral("\">.jpg");
}

// How tall a tooltip's label lays the text out (QToolTip's label shows its text as Qt sees fit).
int laidOutHeight(const QString& text) { return QLabel(text).sizeHint().height(); }

TEST(PlainToolTip, ShowsANameAsItIsWhateverItSpellsOut) {
    corvane::testing::TempDir dir("corvane-tooltips");
    const std::string red = dir / "red.png";
    QImage square(300, 300, QImage::Format_RGB32);
    square.fill(Qt::red);
    corvane::testing::writeImageFile(red, corvane::testing::pngBytes(square));
    const auto svgs = corvane::testing::writeHostileSVGs(dir.path(), 0);
    const corvane::testing::FIFOReleaser releaser(dir / "pipe");

    // As it stands the name is rich text, and Qt reads the picture it names.
    ASSERT_GE(laidOutHeight(nameShowing(red)), 300);

    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"a picture by path", nameShowing(red)},
        {"an SVG naming itself", nameShowing(svgs.front().path)},
        {"an SVG naming a FIFO", nameShowing(svgs[4].path)},
        {"an SVG naming itself, inline",
         nameShowing(corvane::testing::base64DataAddress("image/svg+xml",
                                                         corvane::testing::svgNaming({svgs.front().path})))},
        {"bold", QStringLiteral("<b>Relazione</b>.pdf")},
        {"lines and spaces", QStringLiteral("<i>a</i>   b\nc")},
        {"what Qt would read as a tag", QStringLiteral("a < b > c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = plainToolTip(c.text);
        EXPECT_LT(laidOutHeight(shown), 100);
        QTextDocument document;
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText(), c.text) << "every character shown as written";
        QWidget anchor;
        showPlainToolTip(QPoint(10, 10), c.text, &anchor);
        QToolTip::hideText();
        setPlainToolTip(&anchor, c.text);
        EXPECT_EQ(anchor.toolTip(), shown);
    }
    for (const QString& text : {QStringLiteral("Foto 2024.jpg"), QStringLiteral("1 < 2"), QString()}) {
        EXPECT_EQ(plainToolTip(text), text) << "text Qt shows plainly is left as it is";
    }
}

}  // namespace
}  // namespace corvane::ui
