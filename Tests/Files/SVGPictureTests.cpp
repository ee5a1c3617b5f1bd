// SVG from outside: rebuilt with nothing it names or carries, drawn under a budget of its work,
// as a thumbnail, as a preview and through the similar-image scan.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneImageThumbnails/BoundedSVGRenderer.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "CorvaneImageThumbnails/SVGSanitiser.h"
#include "Support/HostileSVGs.h"
#include "Support/TempDir.h"
#include "Files/StopCostReader.h"

namespace corvane {
namespace {

namespace F = EdgeCosineImageFingerprint;

std::chrono::nanoseconds svgProcessTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The calling thread's processor time: what a decode on this thread costs, whatever else runs.
std::chrono::nanoseconds svgThreadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool redInTheMiddle(const QImage& image) {
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    return qRed(middle) > 240 && qGreen(middle) < 16 && qBlue(middle) < 16 && qAlpha(middle) == 255;
}

// Each SVG of the table, as a thumbnail and as a preview: drawn (the red square, with none of the
// pictures it names laid over it) in a fraction of a second of the decoding thread's processor
// time, both together within one drawing's budget. Drawn rather than refused, neither spent its
// budget, so the time counted beyond it would be work no budget reaches. Before, Qt's SVG reader
// followed each `image`: the first three recursed until the stack overflowed, the FIFO blocked
// the reader for good, the bombs cost seconds to tens of seconds.
TEST(HostileSVGs, AreDrawnWithoutWhatTheyNameAsThumbnailsAndPreviews) {
    testing::TempDir dir;
    const auto svgs = testing::writeHostileSVGs(dir.path());
    testing::FIFOReleaser releaser(dir / "pipe");
    const QtImageThumbnailReader reader;
    for (const auto& svg : svgs) {
        SCOPED_TRACE(svg.name);
        const int fd = ::open(svg.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto startedAt = svgThreadTime();
        const ImageThumbnailReader::Decoding thumbnail = reader.decode(fd, F::kThumbnailMaximumPixelSize, {});
        QSize stored;
        ImageRefusal refusal = ImageRefusal::tooLarge;
        const QImage preview = QtImageThumbnailReader::image(fd, 1200, &stored, {}, &refusal);
        const auto spent = svgThreadTime() - startedAt;
        ::close(fd);
        EXPECT_LT(spent, SVGRenderBudget{}.processorTime);
        EXPECT_EQ(releaser.released(), 0) << "the reader opened the FIFO it names";

        ASSERT_TRUE(thumbnail.thumbnail);
        EXPECT_EQ(thumbnail.refusal, ImageRefusal::none);
        EXPECT_EQ(thumbnail.thumbnail->width, 200);
        EXPECT_EQ(thumbnail.thumbnail->pixelWidth, 200);
        EXPECT_EQ(thumbnail.thumbnail->pixels[100 * 200 + 100], 0xFFFF0000u);
        EXPECT_EQ(thumbnail.thumbnail->pixels[5 * 200 + 5] >> 24, 0u) << "nothing drawn over the corners";
        ASSERT_FALSE(preview.isNull());
        EXPECT_EQ(refusal, ImageRefusal::none);
        EXPECT_EQ(stored, QSize(200, 200));
        EXPECT_TRUE(redInTheMiddle(preview));
    }
}

std::vector<std::set<std::string>> hostileGroupNames(const std::vector<SimilarImageGroup>& groups, const std::string& base) {
    std::vector<std::set<std::string>> result;
    for (const auto& group : groups) {
        std::set<std::string> names;
        for (const auto& image : group.images) names.insert(image.path.substr(base.size() + 1));
        result.push_back(names);
    }
    return result;
}

// The scan reads the same table from Downloads: the eight drawings are one red square, so they
// form one group, and nothing is left out.
TEST(HostileSVGs, AreGroupedByTheSimilarImageScanLikeAnyDrawing) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    const auto svgs = testing::writeHostileSVGs(downloads);
    testing::FIFOReleaser releaser(downloads + "/pipe");
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = std::make_shared<QtImageThumbnailReader>();
    DiskScanner scanner(std::move(dependencies));
    const auto startedAt = svgProcessTime();
    const auto groups = scanner.scanSimilarImages(home);
    EXPECT_LT(svgProcessTime() - startedAt, std::chrono::seconds(3));
    std::set<std::string> all;
    for (const auto& svg : svgs) all.insert(svg.path.substr(downloads.size() + 1));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(hostileGroupNames(groups, downloads).front(), all);
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::similarImages);
    ASSERT_TRUE(coverage);
    EXPECT_TRUE(coverage->failures.empty());
}

// Drawings that would each take the rasteriser seconds: full-canvas squares by the thousand
// (blended onto each other when `translucent`, which costs the most a square).
std::string costlyDrawing(std::size_t squares, bool translucent = false) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\">";
    const std::string opacity = translucent ? " fill-opacity=\"0.5\"" : "";
    for (std::size_t i = 0; i < squares; ++i) {
        svg += "<rect width=\"256\" height=\"256\"" + opacity + " fill=\"#" + std::string(i % 2 ? "ff0000" : "0000ff") +
               "\"/>";
    }
    return svg + "</svg>";
}

// A folder of the table and of drawings that spend their whole budget, stopped when the sixth
// costly drawing begins (six are drawn at a time): each drawing checks the stop and its budget
// before every shape it draws, so none in flight spends more than a fraction of a second of its
// thread's processor time after the stop; no drawing begins after the stop; and the drawings
// it finished are named as too costly.
TEST(HostileSVGs, AScanOfThemStoppedEndsTheDrawingsInFlight) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    testing::writeHostileSVGs(downloads);
    testing::FIFOReleaser releaser(downloads + "/pipe");
    const std::string costly = costlyDrawing(6000, true);
    for (int i = 0; i < 12; ++i) dir.writeFile("home/Downloads/costly " + std::to_string(i) + ".svg", costly);

    std::stop_source stop;
    const auto reader = std::make_shared<testing::StopCostReader>(
        std::make_shared<QtImageThumbnailReader>(), stop, DiskScanner::kSimilarImageConcurrentTasks,
        [](const std::string& path) { return path.find("/costly ") != std::string::npos; });
    DiskScanner::Dependencies dependencies{.home = home};
    dependencies.personal.imageThumbnails = reader;
    DiskScanner scanner(std::move(dependencies));
    scanner.scanSimilarImages(home, stop.get_token());
    ASSERT_TRUE(reader->stoppedHere) << "the scan ended before its sixth costly drawing began";
    EXPECT_GE(reader->endedAfterStop(), 1);
    EXPECT_LT(reader->mostAfterStop(), std::chrono::milliseconds(500))
        << "processor time a drawing spent after the stop";
    EXPECT_EQ(reader->begunAfterStop, 0);
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::similarImages);
    ASSERT_TRUE(coverage);
    for (const auto& failure : coverage->failures) {
        if (failure.reason == PersonalScanPlanner::FailureReason::imageTooCostly()) {
            EXPECT_NE(failure.url.find("/costly "), std::string::npos) << failure.url;
        }
    }
}

// ---- The sanitiser ----

std::string inSVG(const std::string& body, const std::string& root = "width=\"100\" height=\"100\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + root + ">" +
           body + "</svg>";
}

TEST(SVGSanitiser, KeepsTheDrawingAndNothingThatNamesOrCarriesAnotherPicture) {
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> kept;
        std::vector<std::string> gone;
    } cases[] = {
        {"an image, by either attribute, inline or named",
         inSVG("<rect width=\"10\" height=\"10\"/><image xlink:href=\"a.png\"/><image href=\"data:image/png;base64,AA\"/>"),
         {"<rect width=\"10\" height=\"10\"/>"},
         {"image", "a.png", "data:"}},
        {"a use of an element of the document, and one of another file",
         inSVG("<circle id=\"c\" r=\"5\"/><use xlink:href=\"#c\"/><use href=\"other.svg#c\"/>"),
         {"<use xlink:href=\"#c\"/>", "<use/>"},
         {"other.svg"}},
        {"paint from the document, and from outside",
         inSVG("<linearGradient id=\"g\"/><rect fill=\"url(#g)\" stroke=\"url(https://example.com/p.png)\"/>"),
         {"fill=\"url(#g)\""},
         {"stroke", "example.com"}},
        {"a style attribute with an outside address",
         inSVG("<rect style=\"fill:url(file:///x.svg);stroke:red;stroke-dasharray:1 1\"/>"),
         {"<rect stroke=\"red\"/>"},
         {"file:", "dasharray", "style="}},
        {"a style sheet importing another", inSVG("<style>@import url(x.css); rect{fill:red}</style><rect/>"),
         {"<rect/>"},
         {"<style", "import", "x.css", "red"}},
        {"a style sheet's simple rules, and the others",
         inSVG("<style>.a, rect > .b {fill:red;stroke-dasharray:2} rect[x]{fill:blue} .c:hover{fill:green} "
               ".d{background:url(x.png)}</style><rect class=\"a\"/>"),
         {"<rect fill=\"red\"/>"},
         {"<style", "class=", "blue", "green", "x.png", "dasharray"}},
        {"foreign content, fonts, patterns, filters, scripts, animation",
         inSVG("<foreignObject><img src=\"a.png\"/></foreignObject><font-face><font-face-src><font-face-uri "
               "xlink:href=\"f.svg#f\"/></font-face-src></font-face><pattern id=\"p\"><image "
               "xlink:href=\"b.png\"/></pattern><filter><feImage xlink:href=\"c.png\"/></filter><script>x()</script>"
               "<animate attributeName=\"x\"/><rect/>"),
         {"<rect/>"},
         {"foreignObject", "img", "font", "pattern", "filter", "feImage", "script", "animate", ".png", "f.svg"}},
        {"a link, drawn as a group", inSVG("<a xlink:href=\"https://example.com\"><rect/></a>"), {"<g><rect/></g>"},
         {"example.com"}},
        {"other namespaces and processing instructions",
         "<?xml-stylesheet href=\"x.css\"?>" +
             inSVG("<x:view xmlns:x=\"urn:x\"><image xlink:href=\"a.png\"/></x:view><rect x:label=\"l\" "
                   "xmlns:x=\"urn:x\"/>"),
         {"<rect/>"},
         {"x.css", "view", "label", "a.png"}},
        {"an id given twice", inSVG("<rect id=\"a\"/><circle id=\"a\"/>"), {"<rect id=\"a\"/>", "<circle/>"}, {}},
        {"text, kept with its characters escaped", inSVG("<text x=\"1\">a &lt; b</text>"), {"<text x=\"1\">a &lt; b</text>"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SanitisedSVG out;
        ASSERT_EQ(sanitiseSVG(c.input, out), SVGSanitising::done);
        for (const auto& text : c.kept) EXPECT_NE(out.document.find(text), std::string::npos) << text << "\n" << out.document;
        for (const auto& text : c.gone) EXPECT_EQ(out.document.find(text), std::string::npos) << text << "\n" << out.document;
        // What it writes reads back as itself.
        SanitisedSVG again;
        ASSERT_EQ(sanitiseSVG(out.document, again), SVGSanitising::done);
        EXPECT_EQ(again.document, out.document);
    }
}

// The sheets and `style` attributes reach QtSvg only as each element's presentation attributes,
// as the cascade orders them; text has no family of its own and two weights and styles.
TEST(SVGSanitiser, AppliesTheSheetsToTheElementsAndHandsOnNoSheet) {
    const struct {
        const char* name;
        std::string body;
        std::string written;  // the body as written out
    } cases[] = {
        {"a sheet over the presentation attributes", "<style>rect{fill:red}</style><rect fill=\"blue\"/>",
         "<rect fill=\"red\"/>"},
        {"the style attribute over the sheet", "<style>rect{fill:red}</style><rect style=\"fill:green\"/>",
         "<rect fill=\"green\"/>"},
        {"an important rule over the style attribute",
         "<style>rect{fill:red !important}</style><rect style=\"fill:green\"/>", "<rect fill=\"red\"/>"},
        {"an id over a class over an element, whatever their order",
         "<style>#i{fill:red} .c{fill:green;stroke:blue} rect{fill:gray;stroke:gray;opacity:0.5}</style>"
         "<rect id=\"i\" class=\"c\"/>",
         "<rect id=\"i\" fill=\"red\" stroke=\"blue\" opacity=\"0.5\"/>"},
        {"the later of two equal rules", "<style>.a{fill:red} .b{fill:green}</style><rect class=\"b a\"/>",
         "<rect fill=\"green\"/>"},
        {"descendant and child combinators",
         "<style>g .x{fill:red} svg > .x{stroke:blue} g > g .x{opacity:0.5}</style>"
         "<g><rect class=\"x\"/></g><rect class=\"x\"/>",
         "<g><rect fill=\"red\"/></g><rect stroke=\"blue\"/>"},
        {"no family, weights and styles as bold and italic or not",
         "<style>text{font-family:Nofont}</style><text font-family=\"Other\" font-weight=\"700\" "
         "font-style=\"oblique\" font-variant=\"small-caps\">a<tspan font-weight=\"300\">b</tspan></text>",
         "<text font-weight=\"bold\" font-style=\"italic\">a<tspan font-weight=\"normal\">b</tspan></text>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SanitisedSVG out;
        ASSERT_EQ(sanitiseSVG(inSVG(c.body), out), SVGSanitising::done);
        const std::string open = "height=\"100\">";
        const std::size_t start = out.document.find(open);
        ASSERT_NE(start, std::string::npos) << out.document;
        const std::size_t from = start + open.size();
        EXPECT_EQ(out.document.substr(from, out.document.size() - from - 6), c.written);
    }
}

// What the sanitiser lets through, QtSvg loads in work that grows with it alone: many stops, many
// fonts, and a sheet costlier to match than its size says are refused.
TEST(SVGSanitiser, RefusesStopsFontsAndSheetsBeyondTheirLimits) {
    std::string stops = "<linearGradient id=\"g\">";
    for (int i = 0; i < 1025; ++i) stops += "<stop offset=\"0.5\"/>";
    stops += "</linearGradient>";
    std::string sizes;
    for (int i = 0; i < 17; ++i) sizes += "<text font-size=\"" + std::to_string(i + 1) + "\">a</text>";
    std::string spans = "<text>";
    for (int i = 0; i < 10'001; ++i) spans += "<tspan>a</tspan>";
    spans += "</text>";
    // Every class a selector names is among the rects' ancestors, in the wrong order: each
    // selector walks the 60 groups for every group that matches its middle compound.
    std::string deep = "<style>";
    for (int i = 0; i < 200; ++i) deep += (i ? "," : "") + std::string(".x .y rect");
    deep += "{fill:red}</style>";
    for (int i = 0; i < 60; ++i) deep += "<g class=\"y\">";
    deep += "<g class=\"x\">";
    for (int i = 0; i < 1000; ++i) deep += "<rect/>";
    deep += "</g>";
    for (int i = 0; i < 60; ++i) deep += "</g>";
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"a gradient of more stops than the limit", stops},
        {"more font sizes than the limit", sizes},
        {"more text elements than the limit", spans},
        {"a sheet whose matching takes more steps than the limit", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(inSVG(c.body), out), SVGSanitising::tooCostly);
    }
}

// `use` within `use`, ten at each of seven levels: ten million shapes from a few hundred bytes.
std::string useFanOut(int levels) {
    std::string body = "<defs><g id=\"l0\"><rect width=\"1\" height=\"1\"/></g>";
    for (int level = 1; level <= levels; ++level) {
        body += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) body += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        body += "</g>";
    }
    return inSVG(body + "</defs><use xlink:href=\"#l" + std::to_string(levels) + "\"/>");
}

TEST(SVGSanitiser, RefusesWhatItCannotBoundOrWhatIsNoDrawing) {
    std::string nested;
    for (int i = 0; i < 100; ++i) nested += "<g>";
    for (int i = 0; i < 100; ++i) nested += "</g>";
    std::string shapes;
    for (int i = 0; i < 40'001; ++i) shapes += "<rect/>";
    std::string rules = "<style>";
    for (int i = 0; i < 600; ++i) rules += ".c" + std::to_string(i) + "{fill:red}";
    rules += "</style>";
    std::string manyShapes;
    for (int i = 0; i < 4'000; ++i) manyShapes += "<rect/>";
    const struct {
        const char* name;
        std::string input;
        SVGSanitising outcome;
    } cases[] = {
        {"an external entity", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///proc/self/fd/0\">]>" + inSVG("<text>&x;</text>"),
         SVGSanitising::unreadable},
        {"a document type with an internal subset",
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [ ]>" + inSVG("<rect/>"), SVGSanitising::unreadable},
        {"another root", "<html><svg width=\"1\" height=\"1\"/></html>", SVGSanitising::unreadable},
        {"not XML", "<svg width=\"1\" height=\"1\"><rect></svg>", SVGSanitising::unreadable},
        {"no size", inSVG("<rect/>", ""), SVGSanitising::unreadable},
        {"a size relative to nothing", inSVG("<rect/>", "width=\"100%\" height=\"100%\""), SVGSanitising::unreadable},
        {"a size beyond a million", inSVG("<rect/>", "width=\"1e9\" height=\"10\""), SVGSanitising::unreadable},
        {"a use of its own group", inSVG("<g id=\"a\"><use xlink:href=\"#a\"/></g>"), SVGSanitising::unreadable},
        {"two uses of each other",
         inSVG("<defs><g id=\"a\"><use xlink:href=\"#b\"/></g><g id=\"b\"><use xlink:href=\"#a\"/></g></defs>"),
         SVGSanitising::unreadable},
        {"gradients inheriting from each other",
         inSVG("<linearGradient id=\"a\" xlink:href=\"#b\"/><linearGradient id=\"b\" xlink:href=\"#a\"/>"),
         SVGSanitising::unreadable},
        {"a fan-out of use", useFanOut(7), SVGSanitising::tooCostly},
        {"groups 100 deep", inSVG(nested), SVGSanitising::tooCostly},
        {"more elements than the limit", inSVG(shapes), SVGSanitising::tooCostly},
        {"rules matched against every element", inSVG(rules + manyShapes), SVGSanitising::tooCostly},
        {"more text than the limit", inSVG("<text>" + std::string(10'001, 'a') + "</text>"), SVGSanitising::tooCostly},
        {"more bytes than the limit", inSVG("<!--" + std::string(4u << 20, 'x') + "-->"), SVGSanitising::tooLarge},
        {"a fan-out within the limits", useFanOut(3), SVGSanitising::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(c.input, out), c.outcome);
        if (c.outcome != SVGSanitising::done) {
            EXPECT_TRUE(out.document.empty());
        }
    }
}

// ---- The renderer ----

SVGRendered rendered(const std::string& svg, int size, const SVGRenderBudget& budget = {}) {
    SanitisedSVG sanitised;
    EXPECT_EQ(sanitiseSVG(svg, sanitised), SVGSanitising::done);
    return BoundedSVGRenderer::render(sanitised.document, size, budget);
}

// Shapes, strokes, gradients, opacity, transforms and `use` come out as QtSvg draws them itself
// (its own anti-aliasing against four samples a pixel): the paint engine passes every state on.
TEST(BoundedSVGRenderer, DrawsAsQtSvgDoes) {
    const std::string svg = inSVG(
        "<defs><linearGradient id=\"g\" x1=\"0\" x2=\"1\"><stop offset=\"0\" stop-color=\"#f00\"/>"
        "<stop offset=\"1\" stop-color=\"#00f\"/></linearGradient><g id=\"dot\"><circle r=\"12\" fill=\"#0c0\"/></g></defs>"
        "<rect x=\"10\" y=\"10\" width=\"180\" height=\"80\" fill=\"url(#g)\" stroke=\"#000\" stroke-width=\"6\"/>"
        "<g transform=\"translate(100 140) rotate(30)\" opacity=\"0.5\"><rect x=\"-40\" y=\"-20\" width=\"80\" "
        "height=\"40\" fill=\"#fc0\"/></g><use xlink:href=\"#dot\" x=\"40\" y=\"150\"/>"
        "<polyline points=\"120,180 150,110 190,190\" fill=\"none\" stroke=\"#00f\" stroke-width=\"4\"/>",
        "width=\"200\" height=\"200\" viewBox=\"0 0 200 200\"");
    const SVGRendered ours = rendered(svg, 200);
    ASSERT_EQ(ours.end, SVGRenderEnd::rendered);
    ASSERT_EQ(ours.image.size(), QSize(200, 200));
    QImage qt(200, 200, QImage::Format_ARGB32_Premultiplied);
    qt.fill(Qt::transparent);
    {
        QSvgRenderer renderer(QByteArray::fromStdString(svg));
        QPainter painter(&qt);
        renderer.render(&painter, QRectF(0, 0, 200, 200));
    }
    double difference = 0;
    int far = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QRgb a = ours.image.pixel(x, y);
            const QRgb b = qt.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            difference += d;
            if (d > 96) ++far;
        }
    }
    EXPECT_LT(difference / (200 * 200), 3.0);
    EXPECT_LT(far, 200) << "only along edges";
}

// Two thousand random segments across a 1200-pixel canvas: QtSvg's own anti-aliased drawing took
// 8 s. Here the cells each primitive costs are counted before it is handed on: the fill (about
// 2.2 million cells) is drawn, the stroke, which would take the count past the budget, is not.
// The refusal is the count's alone: the processor time the budget allows is far beyond anything
// this drawing could take, so no machine's speed or load decides the outcome.
TEST(BoundedSVGRenderer, APathOfLongCrossingSegmentsIsRefusedBeforeItIsDrawn) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 1200);
    std::string path = "M0 0";
    for (int i = 0; i < 2000; ++i) path += " L" + std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random));
    const std::string svg = inSVG("<path fill=\"#f00\" stroke=\"#00f\" stroke-width=\"3\" d=\"" + path + "\"/>",
                                  "width=\"1200\" height=\"1200\"");
    SVGRenderBudget byCells;
    byCells.processorTime = std::chrono::hours(1);
    const SVGRendered refused = rendered(svg, 1200, byCells);
    EXPECT_EQ(refused.end, SVGRenderEnd::tooCostly);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_GT(refused.cells, byCells.cells) << "the count went past the budget";

    // The fill alone is within the budget and drawn; the stroke alone is not.
    const std::string fill = inSVG("<path fill=\"#f00\" d=\"" + path + "\"/>", "width=\"1200\" height=\"1200\"");
    EXPECT_EQ(rendered(fill, 1200, byCells).end, SVGRenderEnd::rendered);
    const std::string stroke = inSVG("<path fill=\"none\" stroke=\"#00f\" stroke-width=\"3\" d=\"" + path + "\"/>",
                                     "width=\"1200\" height=\"1200\"");
    const SVGRendered strokeAlone = rendered(stroke, 1200, byCells);
    EXPECT_EQ(strokeAlone.end, SVGRenderEnd::tooCostly);
    EXPECT_GT(strokeAlone.cells, byCells.cells);
}

// The whole drawing of 6,000 squares takes a second and more of processor time. Stopped before
// it begins, it costs the loading of the document; with a brief of 40 ms, that and the brief,
// with room for a loaded machine, all counted on this thread's processor time (the renderer's
// own measure), which no other work on the machine adds to.
TEST(BoundedSVGRenderer, TheProcessorTimeAndTheStopEndADrawing) {
    const std::string squares = costlyDrawing(6000);
    std::stop_source stop;
    stop.request_stop();
    SVGRenderBudget stopped;
    stopped.stop = stop.get_token();
    auto startedAt = svgThreadTime();
    EXPECT_EQ(rendered(squares, 256, stopped).end, SVGRenderEnd::stopped);
    const auto loading = svgThreadTime() - startedAt;

    SVGRenderBudget brief;
    brief.processorTime = std::chrono::milliseconds(40);
    brief.cells = UINT64_MAX;
    startedAt = svgThreadTime();
    EXPECT_EQ(rendered(squares, 256, brief).end, SVGRenderEnd::tooCostly);
    EXPECT_LT(svgThreadTime() - startedAt - loading, brief.processorTime + std::chrono::milliseconds(200))
        << "processor time past the document's loading";

    const SVGRendered whole = rendered(costlyDrawing(20), 256);
    ASSERT_EQ(whole.end, SVGRenderEnd::rendered);
    EXPECT_EQ(whole.image.pixel(128, 128), 0xFFFF0000u) << "the last square drawn is red";
}

}  // namespace
}  // namespace corvane
