// Attack: an SVG's style sheet costs QtSvg its work while it loads the document, before the
// first shape reaches the budget's paint engine, so neither the reader's processor time nor the
// scan's stop reaches it. The sanitiser bounds the sheet by selectors x elements (two million);
// what a match costs (the element's ancestors, each one's class list split again) and what a
// match brings (every declaration of the rule, parsed for every element) it does not count.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stop_token>
#include <string>

#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneImageThumbnails/SVGSanitiser.h"
#include "Files/PictureAttack.h"
#include "Files/StopCostReader.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace A = pictureAttack;

// 2,000 selectors ".nI rect" matched against 1,000 elements (the sanitiser's two million), the
// rects 62 groups deep, each group of `classes` classes. A descendant selector that fails walks
// all of the element's ancestors and splits each one's class list: 2,000 x 1,000 x 62 x
// `classes` steps. 20 classes take about 25 s here; 500 (a 114 KB file) about ten minutes.
std::string deepSelectorSheet(int classes) {
    constexpr int kDepth = 62;
    constexpr int kSelectors = 2000;
    std::string body = "<style>";
    for (int i = 0; i < kSelectors; ++i) body += (i ? ",.n" : ".n") + std::to_string(i) + " rect";
    body += "{fill:#ff0000}</style>";
    std::string list;
    for (int i = 0; i < classes; ++i) list += i ? " x" : "x";
    for (int i = 0; i < kDepth; ++i) body += "<g class=\"" + list + "\">";
    for (int i = 0; i < 1000 - kDepth - 2; ++i) body += "<rect width=\"200\" height=\"200\"/>";
    for (int i = 0; i < kDepth; ++i) body += "</g>";
    return A::svg(body);
}

// One rule of `declarations` declarations over `elements` rects: one selector match each, and
// every declaration parsed again for every rect. 20,000 x 2,000 take about 6 s here, 40,000 about 12 s; the 4 MB
// a file may have hold ten times as many declarations over ten times as many rects.
std::string longRuleSheet(int declarations, int elements) {
    std::string body = "<style>rect{";
    for (int i = 0; i < declarations; ++i) body += "fill:#" + std::to_string(100000 + i % 800000) + ";";
    body += "}</style>";
    for (int i = 0; i < elements; ++i) body += "<rect width=\"200\" height=\"200\"/>";
    return A::svg(body);
}

TEST(SVGStyleSheetAttack, BothSheetsAreWithinTheSanitisersLimits) {
    for (const std::string& input : {deepSelectorSheet(20), longRuleSheet(40'000, 2'000)}) {
        SanitisedSVG out;
        EXPECT_EQ(sanitiseSVG(input, out), SVGSanitising::done);
        // Neither is refused: its rules are applied here, and no sheet is left for QtSvg to match.
        EXPECT_EQ(out.document.find("<style"), std::string::npos);
    }
}

TEST(SVGStyleSheetAttack, DeepDescendantSelectorsEndWithinTheDecodesBudget) {
    testing::TempDir dir;
    A::writeFile(dir / "deep.svg", deepSelectorSheet(20));
    const A::ChildDecode decode = A::decodeInChild(dir / "deep.svg", 5);
    ASSERT_TRUE(decode.failure.empty()) << decode.failure;
    ASSERT_FALSE(decode.alarmed) << "still loading after 5 s of processor time: QtSvg matched the sheet outside the budget";
    EXPECT_LT(decode.milliseconds, 2500);
}

TEST(SVGStyleSheetAttack, ARuleOfManyDeclarationsOverEveryElementEndsWithinTheDecodesBudget) {
    testing::TempDir dir;
    A::writeFile(dir / "long.svg", longRuleSheet(40'000, 2'000));
    const A::ChildDecode decode = A::decodeInChild(dir / "long.svg", 5);
    ASSERT_TRUE(decode.failure.empty()) << decode.failure;
    ASSERT_FALSE(decode.alarmed) << "still loading after 5 s of processor time: QtSvg applied the rule outside the budget";
    EXPECT_LT(decode.milliseconds, 2500);
}

// The scan's stop is asked by the paint engine only: a folder of these went on for minutes after
// it. Stopped as the sixth decode begins (six run at a time), no decode spends more than a
// fraction of a second of its thread's processor time after the stop (without the sanitiser,
// each would spend the rest of its 25 s), and none begins after it. In a child whose processor
// time is limited, so that such a fault ends the child rather than holding the test program.
TEST(SVGStyleSheetAttack, AScanOfThemStoppedEndsTheDecodesInFlight) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    const std::string downloads = dir.makeDirectory("home/Downloads");
    const std::string sheet = deepSelectorSheet(20);
    for (int i = 0; i < 8; ++i) A::writeFile(downloads + "/sheet " + std::to_string(i) + ".svg", sheet);
    const auto run = testing::runForked([&](int out) {
        A::limitProcessorTime(20);
        std::stop_source stop;
        const auto reader = std::make_shared<testing::StopCostReader>(
            std::make_shared<QtImageThumbnailReader>(), stop, DiskScanner::kSimilarImageConcurrentTasks);
        DiskScanner::Dependencies dependencies{.home = home};
        dependencies.personal.imageThumbnails = reader;
        DiskScanner scanner(std::move(dependencies));
        scanner.scanSimilarImages(home, stop.get_token());
        testing::writeString(out, std::to_string(reader->stoppedHere.load()) + " " +
                                      std::to_string(A::milliseconds(reader->mostAfterStop())) + " " +
                                      std::to_string(reader->begunAfterStop.load()));
    });
    ASSERT_FALSE(A::endedByProcessorLimit(run.signal)) << "the scan spent 20 s of processor time";
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.output;
    int stoppedHere = 0;
    long long mostAfterStop = -1;
    int begunAfterStop = -1;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %lld %d", &stoppedHere, &mostAfterStop, &begunAfterStop), 3)
        << run.output;
    ASSERT_EQ(stoppedHere, 1) << "the scan ended before its sixth decode began";
    EXPECT_LT(mostAfterStop, 1000) << "milliseconds of processor time a decode spent after the stop";
    EXPECT_EQ(begunAfterStop, 0);
}

}  // namespace
}  // namespace corvane
