/*
 * Checks the scanner's lexical text helpers against fixed cases: standardizing, splitting and
 * joining paths, validating UTF-8, and splitting text into non-empty lines. Each case pairs an
 * input with its expected result, so a change in any rule shows up as one failing pair that names
 * its input.
 */
#include <gtest/gtest.h>

#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace scannerTextTests {

TEST(StandardizedPath, RemovesDotsAndRepeatedSeparatorsLexically) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a//b/./c/../d/", "/a/b/d"}, {"/", "/"},       {"/..", "/"},    {"/a/../..", "/"},
        {"//a", "/a"},                 {"a/../../b", "../b"}, {"a/./b/", "a/b"}, {"", ""},
    };
    // Standardizing never touches the disk. A leading ".." stays on a relative path ("a/../../b"
    // gives "../b") but is dropped at the root ("/a/../.." gives "/"), and the empty path stays
    // empty.
    for (const auto& [input, expected] : cases) EXPECT_EQ(standardizedPath(input), expected) << input;
}

TEST(PathComponents, SplitAndJoin) {
    // The root is kept as its own first component, and the empty pieces left by doubled or
    // trailing separators are dropped.
    EXPECT_EQ(pathComponents("/var//folders/x/"), (std::vector<std::string>{"/", "var", "folders", "x"}));
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(deletingLastPathComponent("/a/b"), "/a");
    EXPECT_EQ(deletingLastPathComponent("/a"), "/");
    EXPECT_EQ(appendingPathComponent("/a/", "/b"), "/a/b");
}

TEST(UTF8Validation, AcceptsOnlyWellFormedText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain", true},
        {"caff\xC3\xA8 \xE2\x80\x99 \xF0\x9F\x98\x80", true},
        {"\xFF", false},
        {"\xC3", false},                  // cut short
        {"\xC0\xAF", false},              // overlong "/"
        {"\xED\xA0\x80", false},          // surrogate
        {"\xF4\x90\x80\x80", false},      // above U+10FFFF
        {"\xE2\x28\xA1", false},          // bad continuation
        {std::string("a\0b", 3), true},
    };
    // The last case is built with an explicit length so the embedded NUL byte stays in the text; a
    // NUL counts as valid.
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUTF8(text), valid);
}

TEST(NonEmptyLines, SplitAtEveryNewlineCharacterAndDropEmptyLines) {
    EXPECT_EQ(nonEmptyLines("a\r\n\nb\xC2\x85" "c\xE2\x80\xA8\xE2\x80\xA9" "d\v\fe\n"),
              (std::vector<std::string_view>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(nonEmptyLines("\n\n").empty());
    // A two-byte sequence that is no line separator leaves the text in one piece.
    EXPECT_EQ(nonEmptyLines("\xC2\x84x"), (std::vector<std::string_view>{"\xC2\x84x"}));
}

}  // namespace scannerTextTests
}  // namespace
}  // namespace corvane
