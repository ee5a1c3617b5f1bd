#include <gtest/gtest.h>

#include <limits>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace byteTextTests {

struct ByteCase {
    std::int64_t bytes;
    const char* language;
    const char* expected;
};

TEST(ByteTextTests, UnitsRoundingAndLocaleSymbols) {
    const std::vector<ByteCase> cases = {
        {0, "it", "0 KB"},
        {0, "en", "0 KB"},
        {1, "en", "0 KB"},  // no unit below KB
        {499, "en", "0 KB"},
        {500, "en", "1 KB"},  // half rounds up
        {1'000, "en", "1 KB"},
        {999'999, "en", "1,000 KB"},  // below 1 MB stays in KB
        {999'999, "it", "1.000 KB"},
        {1'000'000, "en", "1 MB"},  // trailing zero dropped
        {1'049'999, "en", "1 MB"},
        {1'050'000, "en", "1.1 MB"},
        {1'500'000, "it", "1,5 MB"},
        {1'500'000, "en", "1.5 MB"},
        {1'200'000'000, "en", "1.2 GB"},
        {1'234'567'890, "it", "1,23 GB"},
        {1'205'000'000, "en", "1.21 GB"},
        {1'999'999'999, "en", "2 GB"},
        {5'678'900'000'000, "en", "5.68 TB"},
        {2'000'000'000'000'000, "it", "2.000 TB"},  // nothing above TB
        {2'000'000'000'000'000, "en", "2,000 TB"},
        {-1'500'000, "en", "-1.5 MB"},
        {-1, "en", "0 KB"},
        {std::numeric_limits<std::int64_t>::max(), "en", "9,223,372.04 TB"},
        {std::numeric_limits<std::int64_t>::min(), "it", "-9.223.372,04 TB"},
        {1'000'000'000'000'000'000, "hi", "10,00,000 TB"},  // secondary grouping of two digits
        {2'000'000'000'000'000, "es", "2000 TB"},           // four digits are not grouped in Spanish
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " " + c.language);
        EXPECT_EQ(ByteText::format(c.bytes, c.language), c.expected);
    }
}

// A total beside the figures it sums keeps its unit's digits; only the trailing zeros differ
// from format.
TEST(ByteTextTests, KeepingDigitsKeepsTheTrailingZerosOfTheUnit) {
    const std::vector<ByteCase> cases = {
        {0, "it", "0 KB"},
        {999'999, "it", "1.000 KB"},
        {6'000'000, "it", "6,0 MB"},
        {5'960'000, "it", "6,0 MB"},
        {6'040'000, "en", "6.0 MB"},
        {6'050'000, "it", "6,1 MB"},
        {12'000'000, "it", "12,0 MB"},
        {1'000'000'000, "it", "1,00 GB"},
        {1'200'000'000, "en", "1.20 GB"},
        {1'234'567'890, "it", "1,23 GB"},
        {-2'000'000, "en", "-2.0 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " " + c.language);
        EXPECT_EQ(ByteText::formatKeepingDigits(c.bytes, c.language), c.expected);
    }
}

// Figures shown together read at one precision: those of one unit keep the digits the most
// precise of them needs; a figure of another unit keeps its own.
TEST(ByteTextTests, FiguresShownTogetherShareTheirPrecision) {
    const struct {
        const char* what;
        std::vector<std::int64_t> bytes;
        const char* language;
        std::vector<std::string> expected;
    } cases[] = {
        {"a total beside a round figure", {5'100'000, 5'000'000}, "en", {"5.1 MB", "5.0 MB"}},
        {"in Italian", {5'100'000, 4'960'000}, "it", {"5,1 MB", "5,0 MB"}},
        {"both round", {5'000'000, 3'000'000}, "en", {"5 MB", "3 MB"}},
        {"gigabytes to the most digits", {2'000'000'000, 1'500'000'000, 1'234'000'000}, "en", {"2.00 GB", "1.50 GB", "1.23 GB"}},
        {"another unit keeps its own", {1'300'000, 40'000, 2'000'000}, "en", {"1.3 MB", "40 KB", "2.0 MB"}},
        {"kilobytes have no digits", {1'500, 2'000}, "en", {"2 KB", "2 KB"}},
        {"one figure as format gives it", {1'200'000'000}, "it", {"1,2 GB"}},
        {"none", {}, "it", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ByteText::formatAlike(c.bytes, c.language), c.expected);
    }
}

TEST(ByteTextTests, FollowsTheCurrentLanguage) {
    L10n::setPreferredLanguagesOverride({"en_US.UTF-8"});
    EXPECT_EQ(ByteText::format(1'500'000), "1.5 MB");
    L10n::setPreferredLanguagesOverride({"it_IT.UTF-8"});
    EXPECT_EQ(ByteText::format(1'500'000), "1,5 MB");
    L10n::clearPreferredLanguagesOverride();
}

}  // namespace byteTextTests
}  // namespace
}  // namespace corvane
