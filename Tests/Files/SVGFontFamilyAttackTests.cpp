// Attack: QtSvg lays a whole text out before it draws its first glyph, and the paint engine's
// budget is asked only at the glyphs. Each font family the text names is a font match of its
// own (fontconfig's, a sort of every font installed) on the decoding thread: a text of spans in
// families no machine has spends seconds to minutes where neither the processor time nor the
// stop reaches. Text is drawn wherever a GUI application object exists: in Corvane, on the
// similar-image scan's threads, the previews' and the icons'. The sanitiser lets 40,000 spans
// through; 3,000 take about 4 s here, 10,000 about 30 s.

#include <gtest/gtest.h>

#include <string>

#include "CorvaneImageThumbnails/SVGSanitiser.h"
#include "Files/PictureAttack.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

std::string fontFamiliesText(int families) {
    std::string body = "<text x=\"0\" y=\"100\" font-size=\"4\">";
    for (int i = 0; i < families; ++i) body += "<tspan font-family=\"Nofont" + std::to_string(i) + "x\">a</tspan>";
    return pictureAttack::svg(body + "</text>");
}

// The program has a QGuiApplication, as Corvane has: the text is drawn.
TEST(SVGFontFamilyAttack, TextInThousandsOfFontFamiliesEndsWithinTheDecodesBudget) {
    SanitisedSVG sanitised;
    ASSERT_EQ(sanitiseSVG(fontFamiliesText(8000), sanitised), SVGSanitising::done);
    ASSERT_TRUE(sanitised.hasText);
    testing::TempDir dir;
    pictureAttack::writeFile(dir / "fonts.svg", fontFamiliesText(8000));
    const pictureAttack::ChildDecode decode = pictureAttack::decodeInChild(dir / "fonts.svg", 5);
    ASSERT_TRUE(decode.failure.empty()) << decode.failure;
    ASSERT_FALSE(decode.alarmed) << "still laying the text out after 5 s of processor time: its font matches ran outside the budget";
    EXPECT_LT(decode.milliseconds, 2500);
}

}  // namespace
}  // namespace corvane
