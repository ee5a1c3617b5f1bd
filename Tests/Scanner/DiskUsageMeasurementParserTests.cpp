/*
 * Checks, through table-driven cases, how DiskUsageMeasurementParser::parse turns the requested
 * paths, du's standard output and error text and its exit status into one measurement per path. It
 * also checks how DiskUsageResult::from and merge keep a size map and an error count in step, and
 * how CleanupMeasurementSummary totals cleanup rows. Each table row carries a name that PrintTo
 * hands to gtest, so a failing row is reported by that name rather than as a dump of the struct.
 * Expected sizes are du's KiB figure times 1024: 12 becomes 12288.
 */
#include <gtest/gtest.h>
#include <limits>

#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskUsageMeasurementParserTests {

using State = DiskMeasurementState;

// A parse row: paths are the requested ones in order, output and error the text du would print on
// its two streams, and status the exit status that parse receives.
struct ParseCase {
    const char* name;
    std::vector<std::string> paths;
    std::string output;
    std::string error;
    std::int32_t status;
    std::vector<DiskUsageMeasurement> expected;  // one per distinct path
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, GivesOneHonestMeasurementPerPath) {
    const ParseCase& c = GetParam();
    const auto parsed = DiskUsageMeasurementParser::parse(c.paths, c.output, c.error, c.status);
    // parse yields a map keyed by path, so the expected list is keyed the same way; the equality
    // then also fails on any extra key, such as an unrequested path taken from the output.
    std::map<std::string, DiskUsageMeasurement> expected;
    for (const auto& m : c.expected) expected.emplace(m.path, m);
    EXPECT_EQ(parsed, expected);
}

// Error text naming no requested path, used with status -2 in the timed-out rows: there the state
// depends only on whether the path's line was printed (partial) or not (unavailable).
const std::string kTimeOut = "Tempo massimo superato per /usr/bin/du.";

// The rows pin these rules. A line splits at its first tab into a size in KiB and a path. A size
// that is not a whole number from 0 to 2^53-1 (a leading plus is allowed) leaves the path
// unavailable. The first line for a path wins, even a bad one. An error line counts for a path
// only when it names the path followed by a separator ("/a/x:" or "/a:"), so /ab is untouched by
// /a's error. An error line naming no path, or a failing status with no error line, marks every
// path. A marked path of size 0 is unavailable, otherwise partial.
INSTANTIATE_TEST_SUITE_P(
    MacFormat, ParserTable,
    ::testing::Values(
        ParseCase{"CleanRun", {"/a"}, "12\t/a\n", "", 0, {{"/a", 12288, State::complete}}},
        ParseCase{"NonZeroStatusWithoutErrorLinesMarksEveryPath", {"/a", "/b"}, "12\t/a\n0\t/b\n", "", 1,
                  {{"/a", 12288, State::partial}, {"/b", 0, State::unavailable}}},
        ParseCase{"ErrorBelowAPathMarksOnlyThatPath", {"/a", "/ab"}, "12\t/a\n4\t/ab\n",
                  "du: /a/x: Permission denied\n", 1, {{"/a", 12288, State::partial}, {"/ab", 4096, State::complete}}},
        ParseCase{"ErrorAboutThePathItself", {"/a", "/b"}, "4\t/b\n", "du: /a: No such file or directory\n", 1,
                  {{"/a", 0, State::unavailable}, {"/b", 4096, State::complete}}},
        ParseCase{"ErrorLineNamingNoPathMarksEveryPath", {"/a", "/b"}, "12\t/a\n4\t/b\n",
                  "du: fts_read: Input/output error\n", 1, {{"/a", 12288, State::partial}, {"/b", 4096, State::partial}}},
        ParseCase{"PathWithoutSeparatorAfterItIsNotAMatch", {"/a", "/b"}, "12\t/a\n4\t/b\n", "du: /a\n", 1,
                  {{"/a", 12288, State::partial}, {"/b", 4096, State::partial}}},
        ParseCase{"GNUFormErrorLineIsUnmatched", {"/a", "/b"}, "12\t/a\n4\t/b\n",
                  "du: cannot read directory '/a/x': Permission denied\n", 1,
                  {{"/a", 12288, State::partial}, {"/b", 4096, State::partial}}},
        ParseCase{"SizeThatIsNotANumber", {"/a"}, "12k\t/a\n", "", 0, {{"/a", 0, State::unavailable}}},
        ParseCase{"NegativeSize", {"/a"}, "-1\t/a\n", "", 0, {{"/a", 0, State::unavailable}}},
        ParseCase{"SizeAtTwoToTheFiftyThird", {"/a"}, "9007199254740992\t/a\n", "", 0,
                  {{"/a", 0, State::unavailable}}},
        ParseCase{"SizeJustBelowTheLimit", {"/a"}, "9007199254740991\t/a\n", "", 0,
                  {{"/a", 9007199254740991LL * 1024, State::complete}}},
        ParseCase{"SizeBeyondSixtyFourBits", {"/a"}, "99999999999999999999\t/a\n", "", 0,
                  {{"/a", 0, State::unavailable}}},
        ParseCase{"LeadingPlusIsANumber", {"/a"}, "+3\t/a\n", "", 0, {{"/a", 3072, State::complete}}},
        ParseCase{"FirstLineForAPathWins", {"/a"}, "5\t/a\n7\t/a\n", "", 0, {{"/a", 5120, State::complete}}},
        ParseCase{"UnrequestedPathIsIgnoredAndMissingPathUnavailable", {"/a", "/b"}, "5\t/a\n9\t/c\n", "", 0,
                  {{"/a", 5120, State::complete}, {"/b", 0, State::unavailable}}},
        ParseCase{"SecondTabStaysInThePath", {"/a\tb"}, "2\t/a\tb\n", "", 0, {{"/a\tb", 2048, State::complete}}},
        ParseCase{"LineWithoutTabIsIgnored", {"/a"}, "2 /a\n", "", 0, {{"/a", 0, State::unavailable}}},
        ParseCase{"EveryNewlineCharacterEndsALine", {"/a", "/b", "/c", "/d", "/e", "/f"},
                  "1\t/a\xE2\x80\xA8" "2\t/b\r\n" "3\t/c\xC2\x85" "4\t/d\v" "5\t/e\f" "6\t/f\xE2\x80\xA9", "", 0,
                  {{"/a", 1024, State::complete}, {"/b", 2048, State::complete}, {"/c", 3072, State::complete},
                   {"/d", 4096, State::complete}, {"/e", 5120, State::complete}, {"/f", 6144, State::complete}}},
        ParseCase{"TimedOutSinglePathWithItsLinePrinted", {"/a"}, "12\t/a\n", kTimeOut, -2,
                  {{"/a", 12288, State::partial}}},
        ParseCase{"TimedOutSinglePathWithoutItsLine", {"/a"}, "", kTimeOut, -2, {{"/a", 0, State::unavailable}}},
        ParseCase{"CancelledRunWithoutErrorText", {"/a"}, "", "", -3, {{"/a", 0, State::unavailable}}},
        ParseCase{"RepeatedRequestedPathGivesOneEntry", {"/a", "/a"}, "1\t/a\n", "", 0,
                  {{"/a", 1024, State::complete}}},
        ParseCase{"BadSizeThenGoodSizeStaysUnavailable", {"/a"}, "x\t/a\n8\t/a\n", "", 0,
                  {{"/a", 0, State::unavailable}}}));

// from counts each measurement that is not complete as an error (here /b, so 1). merge replaces a
// repeated path's measurement: /a's unavailable reading removes its size, /c's complete zero
// enters sizes, and errors becomes 2 (/b and the new /a).
TEST(DiskUsageResult, MergeReplacesRepeatedPathsAndKeepsSizesConsistent) {
    DiskUsageResult total = DiskUsageResult::from({{"/a", {"/a", 1024, State::complete}},
                                                   {"/b", {"/b", 2048, State::partial}}});
    EXPECT_EQ(total.sizes, (std::map<std::string, std::int64_t>{{"/a", 1024}, {"/b", 2048}}));
    EXPECT_EQ(total.errors, 1);

    total.merge(DiskUsageResult::from({{"/a", {"/a", 0, State::unavailable}}, {"/c", {"/c", 0, State::complete}}}));
    EXPECT_EQ(total.sizes, (std::map<std::string, std::int64_t>{{"/b", 2048}, {"/c", 0}}));
    EXPECT_EQ(total.errors, 2);
    EXPECT_EQ(total.measurements.at("/a").state, State::unavailable);
}

// ---- Summary of cleanup rows ----

CleanupItem row(std::int64_t size, State state, CleanupCategory category = CleanupCategory::caches) {
    // The path is made from the size, so 100 gives /x/100 and rows of different sizes have
    // distinct paths.
    CleanupItem item;
    item.path = "/x/" + std::to_string(size);
    item.size = size;
    item.measurementState = state;
    item.category = category;
    return item;
}

// A summary row: hasUnmeasuredPaths is the constructor's second argument, and expected holds the
// known byte total and the overall state.
struct SummaryCase {
    const char* name;
    std::vector<CleanupItem> items;
    bool hasUnmeasuredPaths;
    CleanupMeasurementSummary expected;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class SummaryTable : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTable, SumsKnownBytesAndState) {
    const SummaryCase& c = GetParam();
    EXPECT_EQ(CleanupMeasurementSummary(c.items, c.hasUnmeasuredPaths), c.expected);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The rows show that complete and partial sizes add up, and that unavailable rows and negative
// sizes add nothing but make the state partial. Universal-binary rows add nothing and leave the
// state as it is. Unmeasured paths make the state unavailable when no bytes are known and partial
// otherwise. The sum stops at the int64 maximum rather than wrapping, so kMax plus 1 stays kMax.
INSTANTIATE_TEST_SUITE_P(
    Rows, SummaryTable,
    ::testing::Values(
        SummaryCase{"NothingAtAll", {}, false, {0, State::complete}},
        SummaryCase{"NothingButUnmeasuredPaths", {}, true, {0, State::unavailable}},
        SummaryCase{"CompleteAndPartial", {row(100, State::complete), row(50, State::partial)}, false,
                    {150, State::partial}},
        SummaryCase{"OnlyUniversalBinaries", {row(70, State::partial, CleanupCategory::universalBinaries)}, false,
                    {0, State::complete}},
        SummaryCase{"UnavailableAndNegativeSizesAreNotCounted",
                    {row(10, State::complete), row(30, State::unavailable), row(-5, State::complete)}, false,
                    {10, State::partial}},
        SummaryCase{"UnmeasuredPathsWithKnownBytes", {row(10, State::complete)}, true, {10, State::partial}},
        SummaryCase{"SumSaturates", {row(kMax, State::complete), row(1, State::complete)}, false,
                    {kMax, State::complete}}));

}  // namespace diskUsageMeasurementParserTests
}  // namespace
}  // namespace corvane
