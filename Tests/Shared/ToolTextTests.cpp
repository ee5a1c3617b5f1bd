// The text helpers under the tool-output parsers: the platform's regular expressions (first
// match, groups, quoting a literal, "$" before a final line break), trimming and UTF-8 repair.
#include <gtest/gtest.h>

#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/TextPattern.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {
namespace {

TEST(TextPattern, FirstMatchAndGroups) {
    const TextPattern pattern("interface:\\s*([^\\s]+)", true);
    EXPECT_EQ(pattern.firstMatch("   route to: default\n  INTERFACE: en0\ninterface: en1\n"),
              (std::vector<std::string>{"INTERFACE: en0", "en0"}));
    EXPECT_FALSE(pattern.firstMatch("gateway: 10.0.0.1"));
    EXPECT_FALSE(pattern.firstMatch("interface: \xff\xfe")) << "not UTF-8";
    // "$" matches at the end, before a final line break, not at every line's end.
    const TextPattern last("Network:\\s*(.+)$", true);
    EXPECT_EQ((*last.firstMatch("Current Wi-Fi Network: Casa\n"))[1], "Casa");
    EXPECT_FALSE(last.firstMatch("Network: a\nmore\n"));
    // A group that took no part in the match is empty.
    EXPECT_EQ(TextPattern("(a)|(b)").firstMatch("b"), (std::vector<std::string>{"b", "", "b"}));
    EXPECT_THROW(TextPattern("(unclosed"), std::invalid_argument);
}

TEST(TextPattern, QuotedLiteralsMatchThemselves) {
    for (const std::string literal : {"Pages free", "a.b*c(d)", "\"Translation faults\"", "back\\Eslash\\Q"}) {
        const TextPattern pattern(TextPattern::quoted(literal) + ":(\\d+)");
        const auto match = pattern.firstMatch("x " + literal + ":42");
        ASSERT_TRUE(match) << literal;
        EXPECT_EQ((*match)[1], "42") << literal;
        EXPECT_FALSE(TextPattern(TextPattern::quoted(literal)).firstMatch("unrelated")) << literal;
    }
}

TEST(TextTrimming, WhitespaceAndNewlinesAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"  MacBook di Anna \n", "MacBook di Anna"},
        {"\t\r\nx y\v\f", "x y"},
        {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},
        {"\xE2\x80\xA8line separators\xE2\x80\xA9", "line separators"},
        {"caff\xC3\xA8", "caff\xC3\xA8"},  // a multi-byte last character is kept
        {" \n ", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimmedWhitespaceAndNewlines(text), trimmed) << text;
}

TEST(TextRepair, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(repairedUTF8("Caf\xe9 Wi-Fi"), "Caf\xEF\xBF\xBD Wi-Fi");
    EXPECT_EQ(repairedUTF8("ok \xC3\xA8"), "ok \xC3\xA8");
    EXPECT_EQ(repairedUTF8(std::string("\xED\xA0\x80", 3)), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_EQ(repairedUTF8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut short
    EXPECT_TRUE(isValidUTF8(repairedUTF8("\xff\xfe\x80")));
}

}  // namespace
}  // namespace corvane
