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
