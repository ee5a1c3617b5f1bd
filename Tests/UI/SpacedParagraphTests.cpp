#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Fonts.h"
#include "Corvane/UI/Kit/SpacedParagraph.h"
#include "Support/FontFamilies.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace spacedParagraphTests {

const QString kText = QStringLiteral(
    "Un controllo rapido di spazio, memoria, integrità e privacy: Corvane legge lo stato del Mac e "
    "propone solo ciò che si può fare in sicurezza, senza toccare nulla prima della tua conferma.");

// The rich-text label the paragraph stands in for: the same text as a paragraph with a CSS line
// height, wrapped.
std::unique_ptr<QLabel> richLabel(const QFont& font, qreal lineHeight, const QString& text = kText) {
    auto label = std::make_unique<QLabel>();
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(QStringLiteral("<p style=\"line-height:%1%;margin:0\">%2</p>")
                       .arg(qRound(lineHeight * 100))
                       .arg(text.toHtmlEscaped()));
    return label;
}

// The rows of `image` that hold ink (any pixel off the background).
std::vector<int> inkedRows(const QImage& image, QRgb background) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

TEST(SpacedParagraphTests, MeasuresAndWrapsAsTheRichTextLabelUnderEveryFamily) {
    testing::forEachFontFamily([](const std::string& family) {
        for (const qreal points : {11.0, 13.5, 17.0}) {
            const QFont font = Fonts::system(points);
            SpacedParagraph paragraph;
            paragraph.setLineHeight(1.24);
            paragraph.setFont(font);
            paragraph.setText(kText);
            const auto label = richLabel(font, 1.24);
            for (const int width : {120, 260, 430, 900}) {
                SCOPED_TRACE(family + " " + std::to_string(points) + " pt at " + std::to_string(width) + " px");
                const int expected = label->heightForWidth(width);
                // The same lines: a whole line's difference would be a line height or more.
                EXPECT_NEAR(paragraph.heightForWidth(width), expected, 2);
                // Asked again (a layout asks each width several times), the same answer.
                EXPECT_EQ(paragraph.heightForWidth(width), paragraph.heightForWidth(width));
            }
            // Never narrower than its longest word, and the preferred size holds its lines.
            EXPECT_GT(paragraph.minimumSizeHint().width(), 0);
            EXPECT_LE(paragraph.minimumSizeHint().width(), paragraph.sizeHint().width());
            EXPECT_EQ(paragraph.sizeHint().height(), paragraph.heightForWidth(paragraph.sizeHint().width()));
        }
    });
}

TEST(SpacedParagraphTests, DrawsEveryLineWithinItsHeightAndFollowsTextAndFont) {
    testing::forEachFontFamily([](const std::string& family) {
        SCOPED_TRACE(family);
        SpacedParagraph paragraph;
        paragraph.setLineHeight(1.24);
        paragraph.setFont(Fonts::system(13.5));
        QPalette palette = paragraph.palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        paragraph.setPalette(palette);
        paragraph.setText(kText);
        const int width = 260;
        const int height = paragraph.heightForWidth(width);
        paragraph.resize(width, height);
        QImage image(paragraph.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        paragraph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const std::vector<int> rows = inkedRows(image, qRgb(0, 0, 0));
        ASSERT_FALSE(rows.empty());
        // The last line is drawn inside the height the layout was given.
        EXPECT_LT(rows.back(), height);
        // Several lines, spread over the height (the first at the top, the last near the end).
        const int lineHeight = QFontMetrics(paragraph.font()).height();
        EXPECT_GE(height, 3 * lineHeight);
        EXPECT_LT(rows.front(), lineHeight);
        EXPECT_GT(rows.back(), height - 2 * lineHeight);

        // A shorter text, then a larger font: the remembered heights go with them.
        paragraph.setText(QStringLiteral("Breve."));
        EXPECT_NEAR(paragraph.heightForWidth(width),
                    richLabel(paragraph.font(), 1.24, QStringLiteral("Breve."))->heightForWidth(width), 1);
        EXPECT_LT(paragraph.heightForWidth(width), 2 * lineHeight);
        const int small = paragraph.heightForWidth(width);
        paragraph.setFont(Fonts::system(27));
        EXPECT_GT(paragraph.heightForWidth(width), small);
    });
}

}  // namespace spacedParagraphTests
}  // namespace
}  // namespace corvane::ui
