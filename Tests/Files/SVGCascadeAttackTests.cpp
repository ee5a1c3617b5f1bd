// Attack: one style rule copied into every element. A rule `* { ... }` of 22 properties of 4 KB
// each over 40,000 empty groups is a 250 KB file that comes to 3.6 GB once applied: the rules
// are copied under a count of the bytes they add, and the copying ends at the output's limit.
// And the small things of real drawings: a document type that declares nothing, ids of digits.

#include <gtest/gtest.h>

#include <string>

#include <QImage>

#include "CorvaneImageThumbnails/BoundedSVGRenderer.h"
#include "CorvaneImageThumbnails/SVGSanitiser.h"

namespace corvane {
namespace {
namespace svg_cascade {

std::string inSVG(const std::string& body, const std::string& before = {}) {
    return before + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "width=\"100\" height=\"100\">" + body + "</svg>";
}

// One rule for `selector` of every property the sanitiser keeps whose value it keeps as written,
// each `valueBytes` long, over `groups` empty groups.
std::string copiedRule(const std::string& selector, int groups, std::size_t valueBytes = 4096) {
    static const char* const kProperties[] = {
        "fill",       "fill-opacity", "fill-rule",     "stroke",      "stroke-width", "stroke-opacity",
        "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "opacity", "color", "display",
        "visibility", "stop-color",   "stop-opacity",  "solid-color", "solid-opacity", "font-size",
        "text-anchor", "vector-effect", "viewport-fill", "viewport-fill-opacity"};
    std::string body = "<style>" + selector + "{";
    for (const char* property : kProperties) body += std::string(property) + ":" + std::string(valueBytes, 'a') + ";";
    body += "}</style>";
    for (int i = 0; i < groups; ++i) body += "<g/>";
    return inSVG(body);
}

TEST(SVGCascadeAttack, ARuleCopiedIntoEveryElementEndsAtTheOutputsLimit) {
    const SVGSanitiserLimits limits;
    const struct {
        const char* name;
        std::string input;
        SVGSanitising outcome;
    } cases[] = {
        {"the universal rule over 40,000 groups (250 KB)", copiedRule("*", 39'990), SVGSanitising::tooCostly},
        {"the universal rule over 10,000 groups (130 KB)", copiedRule("*", 10'000), SVGSanitising::tooCostly},
        {"the rule by element name", copiedRule("g", 20'000), SVGSanitising::tooCostly},
        {"the same rule over 80 groups", copiedRule("*", 80), SVGSanitising::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.input.size(), limits.inputBytes);
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(c.input, out, limits), c.outcome);
        // What was copied is at most the output's limit and one value more.
        EXPECT_LE(out.bytesWritten, limits.outputBytes + 4096 + 64);
        if (c.outcome == SVGSanitising::done) {
            EXPECT_GT(out.bytesWritten, 80u * 22 * 4096);
            EXPECT_LE(out.document.size(), out.bytesWritten);
        } else {
            EXPECT_TRUE(out.document.empty());
        }
    }
}

// The count follows the limit it is given: with a smaller one, the same file ends sooner.
TEST(SVGCascadeAttack, TheCopyingStopsWhereTheLimitIs) {
    const std::string input = copiedRule("*", 2'000, 1000);
    for (const std::uint64_t outputBytes : {std::uint64_t{100'000}, std::uint64_t{1'000'000}}) {
        SCOPED_TRACE(outputBytes);
        SVGSanitiserLimits limits;
        limits.outputBytes = outputBytes;
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(input, out, limits), SVGSanitising::tooCostly);
        EXPECT_GT(out.bytesWritten, outputBytes);
        EXPECT_LE(out.bytesWritten, outputBytes + 1000 + 64);
    }
}

// The caller's budget is asked as the document is read and as the rules are applied, and ends
// either soon after it says no.
TEST(SVGCascadeAttack, TheCallersBudgetEndsTheWork) {
    std::string manyGroups;
    for (int i = 0; i < 5'000; ++i) manyGroups += "<g/>";
    const struct {
        const char* name;
        std::string input;
        int allowed;  // how many times the budget says yes
    } cases[] = {
        {"while reading", inSVG(manyGroups), 3},
        {"while applying the rules", copiedRule("*", 5'000, 16), 22},
        {"at once", copiedRule("*", 5'000, 16), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(c.input, out, {}, [&] { return asked++ < c.allowed; }), SVGSanitising::stopped);
        EXPECT_EQ(asked, c.allowed + 1);
        EXPECT_TRUE(out.document.empty());
        SanitisedSVG unbounded;
        EXPECT_EQ(sanitiseSVG(c.input, unbounded), SVGSanitising::done);
    }
}

// A document type with no internal subset declares nothing, and reads as the document without it;
// one with an internal subset could declare entities, and is refused.
TEST(SVGSanitiser, ReadsADocumentTypeThatDeclaresNothing) {
    const std::string rect = "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/>";
    const struct {
        const char* name;
        std::string input;
        SVGSanitising outcome;
    } cases[] = {
        {"a bare document type", inSVG(rect, "<!DOCTYPE svg>"), SVGSanitising::done},
        {"the SVG 1.0 document type",
         inSVG(rect, "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.0//EN\" "
                     "\"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n"),
         SVGSanitising::done},
        {"a system identifier naming a local file", inSVG(rect, "<!DOCTYPE svg SYSTEM \"/proc/self/fd/0\">"),
         SVGSanitising::done},
        {"an unknown entity under an outside document type",
         inSVG("<text>&foo;</text>" + rect, "<!DOCTYPE svg SYSTEM \"/etc/passwd\">"), SVGSanitising::done},
        {"an empty internal subset", inSVG(rect, "<!DOCTYPE svg [ ]>"), SVGSanitising::unreadable},
        {"an entity", inSVG("<text>&x;</text>", "<!DOCTYPE svg [<!ENTITY x \"xxxx\">]>"), SVGSanitising::unreadable},
        {"an outside entity",
         inSVG("<text>&x;</text>", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" "
                                   "[<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"),
         SVGSanitising::unreadable},
        {"an attribute default", inSVG(rect, "<!DOCTYPE svg [<!ATTLIST rect fill CDATA \"#f00\">]>"),
         SVGSanitising::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(c.input, out), c.outcome);
        if (c.outcome == SVGSanitising::done) {
            EXPECT_NE(out.document.find("fill=\"#00ff00\""), std::string::npos) << out.document;
            EXPECT_EQ(out.document.find("DOCTYPE"), std::string::npos);
            EXPECT_EQ(out.document.find("root:"), std::string::npos);
        }
    }
}

// Ids of digits alone name their gradients and groups as any other id: the gradient is drawn,
// not the black of paint that names nothing.
TEST(SVGSanitiser, KeepsIdsThatBeginWithADigit) {
    const struct {
        const char* name;
        std::string id;
    } cases[] = {{"a digit", "0"}, {"digits", "3"}, {"a digit then letters", "1a-b"}, {"a letter", "a0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = inSVG(
            "<defs><linearGradient id=\"" + c.id + "\"><stop offset=\"0\" stop-color=\"#0000ff\"/>"
            "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient><g id=\"g" + c.id +
            "\"><rect width=\"100\" height=\"50\" fill=\"url(#" + c.id + ")\"/></g></defs><use xlink:href=\"#g" + c.id +
            "\"/>");
        SanitisedSVG out;
        ASSERT_EQ(sanitiseSVG(svg, out), SVGSanitising::done);
        EXPECT_NE(out.document.find("id=\"" + c.id + "\""), std::string::npos) << out.document;
        const SVGRendered drawn = BoundedSVGRenderer::render(out.document, 100);
        ASSERT_EQ(drawn.end, SVGRenderEnd::rendered);
        const QRgb inside = drawn.image.pixel(50, 25);
        EXPECT_GT(qBlue(inside), 240);
        EXPECT_LT(qRed(inside) + qGreen(inside), 16);
        EXPECT_EQ(qAlpha(inside), 255);
        EXPECT_EQ(qAlpha(drawn.image.pixel(50, 75)), 0);
    }
}

}  // namespace svg_cascade
}  // namespace
}  // namespace corvane
