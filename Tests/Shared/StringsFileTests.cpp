/*
 * Exercises StringsFile::parse, which turns a strings file's bytes into a table of key to text. It
 * reads the quoted old-style form in UTF-8 or UTF-16 of either byte order, or an XML or binary
 * property list holding a dictionary of strings. Anything else makes it throw StringsFileError
 * with a kind, plus a line number for syntax errors. readFile checks the file before parsing it,
 * and a random-damage loop checks that broken input only ever ends in a table or that error.
 */
#include <gtest/gtest.h>

#include <random>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/StringsFile.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace stringsFileTests {

using Table = StringsFile::Table;
using Kind = StringsFileError::Kind;

// Writes each 16-bit unit high byte first for big-endian and low byte first otherwise, after the
// matching byte-order mark if asked. 'a' (0x0061) becomes 00 61 or 61 00. A character outside the
// basic plane is already two surrogate units in the input and is written as two units.
std::string utf16(std::u16string_view text, bool bigEndian, bool withBOM) {
    std::string bytes;
    if (withBOM) bytes += bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

struct ParseCase {
    const char* name;
    std::string bytes;
    Table expected;
};

TEST(StringsFileTests, ParsesTheOldStyleForm) {
    const std::vector<ParseCase> cases = {
        {"pair", R"("Copie cloud" = "Cloud Copies";)", {{"Copie cloud", "Cloud Copies"}}},
        {"comments everywhere",
         "/* header\n spans lines */\n\"a\" /* mid */ = // line comment\n \"b\";\n// trailing",
         {{"a", "b"}}},
        {"escapes", R"("k" = "uno\ndue \"tre\" \\ \t fine\'";)", {{"k", "uno\ndue \"tre\" \\ \t fine'"}}},
        {"unicode escapes", R"("e" = "\U00e8 \u00C8 \UD83D\UDE00";)", {{"e", "è È 😀"}}},
        {"lone surrogate becomes a replacement character", R"("s" = "a\UD83Db";)", {{"s", "a\uFFFDb"}}},
        {"octal escape", R"("o" = "\101\60";)", {{"o", "A0"}}},
        {"unquoted tokens", "CFBundleName = Corvane_1.0-beta/x:y$;", {{"CFBundleName", "Corvane_1.0-beta/x:y$"}}},
        {"key without value stands for itself", R"("Solo";)", {{"Solo", "Solo"}}},
        {"braced dictionary", "{ \"a\" = \"b\"; \"c\" = \"d\"; }\n", {{"a", "b"}, {"c", "d"}}},
        {"last duplicate wins", R"("a" = "1"; "a" = "2";)", {{"a", "2"}}},
        {"empty file", "", {}},
        {"comments only", "/* nothing */\n// here\n", {}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF\"à\" = \"b\";", {{"à", "b"}}},
        {"typographic apostrophe kept", R"("L’elemento" = "The item";)", {{"L’elemento", "The item"}}},
        {"empty value", R"("a" = "";)", {{"a", ""}}},
        // A line comment ends at every line end, not only at LF: the entry after it stays.
        {"line comment ended by CR", "// note\r\"a\" = \"b\";", {{"a", "b"}}},
        {"line comment ended by CRLF", "// note\r\n\"a\" = \"b\";", {{"a", "b"}}},
        {"line comment ended by NEL", "// note\xC2\x85\"a\" = \"b\";", {{"a", "b"}}},
        {"line comment ended by a line separator", "// note\xE2\x80\xA8\"a\" = \"b\";", {{"a", "b"}}},
        {"line comment ended by a paragraph separator", "// note\xE2\x80\xA9\"a\" = \"b\";\xE2\x80\xA9",
         {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringsFile::parse(c.bytes), c.expected);
    }
}

// All four byte order and mark combinations must give the same table, so the reader has to find
// the byte order even without a mark.
TEST(StringsFileTests, ReadsUTF16InEveryByteOrder) {
    const std::u16string text = u"/* c */\n\"Cestino\" = \"Trash \u00E8 \U0001F600\";\n";
    const Table expected{{"Cestino", "Trash è 😀"}};
    for (const bool bigEndian : {false, true}) {
        for (const bool withBOM : {true, false}) {
            SCOPED_TRACE(std::string(bigEndian ? "BE" : "LE") + (withBOM ? " with BOM" : " without BOM"));
            EXPECT_EQ(StringsFile::parse(utf16(text, bigEndian, withBOM)), expected);
        }
    }
}

// One dictionary written as an XML and as a binary property list must give the same table as its
// entries.
TEST(StringsFileTests, ReadsPropertyListForms) {
    const PlistValue dictionary(PlistValue::Dictionary{{"Panoramica", "Overview"}, {"Cestino", "Trash"}});
    const Table expected{{"Panoramica", "Overview"}, {"Cestino", "Trash"}};
    EXPECT_EQ(StringsFile::parse(PropertyList::toXML(dictionary)), expected);
    EXPECT_EQ(StringsFile::parse(PropertyList::toBinary(dictionary)), expected);
}

struct MalformedCase {
    const char* name;
    std::string bytes;
    Kind kind;
    // Zero where the kind is not syntax or the line is not checked.
    int line;  // checked for syntax errors
};

TEST(StringsFileTests, MalformedInputGivesTypedErrors) {
    const std::vector<MalformedCase> cases = {
        {"missing semicolon", R"("a" = "b")", Kind::syntax, 1},
        {"unterminated string", "\"a\" = \"b;\n", Kind::syntax, 2},
        {"missing equals", R"("a" "b";)", Kind::syntax, 1},
        {"unclosed comment", "\"a\" = \"b\";\n/* never closed", Kind::syntax, 2},
        {"missing value", R"("a" = ;)", Kind::syntax, 1},
        {"error line is counted", "\"a\" = \"b\";\n\n\"c\" = = \"d\";", Kind::syntax, 3},
        {"escape at end of input", "\"a\" = \"b\\", Kind::syntax, 1},
        {"unicode escape without digits", R"("a" = "\U";)", Kind::syntax, 1},
        {"unclosed braces", R"({ "a" = "b";)", Kind::syntax, 1},
        {"stray closing brace", R"("a" = "b"; })", Kind::syntax, 1},
        {"text after braces", R"({ "a" = "b"; } "c";)", Kind::syntax, 1},
        {"array value", R"("a" = ("x");)", Kind::shape, 0},
        {"nested dictionary value", R"("a" = { "x" = "y"; };)", Kind::shape, 0},
        {"array root", R"(("a", "b"))", Kind::shape, 0},
        {"invalid UTF-8", "\"a\" = \"\xC3\x28\";", Kind::encoding, 0},
        {"overlong UTF-8", "\"a\" = \"\xC0\xAF\";", Kind::encoding, 0},
        {"odd UTF-16 length", std::string("\xFF\xFE\"\0a", 5), Kind::encoding, 0},
        {"lone UTF-16 surrogate", utf16(u"\"a\" = \"", false, true) + std::string("\x3D\xD8", 2) +
                                      utf16(u"\";", false, false),
         Kind::encoding, 0},
        {"XML array root", PropertyList::toXML(PlistValue(PlistValue::Array{"a"})), Kind::shape, 0},
        {"XML non-text value", PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"a", std::int64_t{1}}})),
         Kind::shape, 0},
        {"broken XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key>", Kind::syntax, 0},
        {"broken binary", "bplist00 definitely not a property list", Kind::syntax, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful parse is itself a failure here. Any exception other than StringsFileError
        // leaves the try and gtest reports it.
        try {
            const Table table = StringsFile::parse(c.bytes);
            ADD_FAILURE() << "parsed into " << table.size() << " entries";
        } catch (const StringsFileError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.domain(), StringsFileError::kDomain);
            // The Italian description carries the same line number, for example "… alla riga 3."
            // for the third line.
            if (c.kind == Kind::syntax && c.line > 0) {
                EXPECT_EQ(error.line(), c.line);
                EXPECT_EQ(error.description(),
                          "Il file di testi non è valido alla riga " + std::to_string(c.line) + ".");
            }
        }
    }
}

// "a" = "b"; is 10 bytes, so a 4-byte limit must give tooLarge. A missing path and a directory are
// both unreadable.
TEST(StringsFileTests, ReadFileChecksTheFileFirst) {
    testing::TempDir dir;
    const auto good = dir.writeFile("Localizable.strings", R"("a" = "b";)");
    EXPECT_EQ(StringsFile::readFile(good), (Table{{"a", "b"}}));

    const auto expectKind = [](const std::string& path, std::size_t limit, Kind kind) {
        try {
            StringsFile::readFile(path, limit);
            ADD_FAILURE() << path << " was read";
        } catch (const StringsFileError& error) {
            EXPECT_EQ(error.kind(), kind) << path;
        }
    };
    expectKind(dir / "missing.strings", StringsFile::defaultMaximumBytes, Kind::unreadable);
    expectKind(dir.makeDirectory("folder.strings"), StringsFile::defaultMaximumBytes, Kind::unreadable);
    expectKind(good, 4, Kind::tooLarge);
}

// Random damage to a valid file must end in a table or a StringsFileError, never a crash or
// another exception.
TEST(StringsFileTests, DamagedInputNeverEscapesAsAnotherFailure) {
    // Joins a comment, escapes, an unquoted pair, a braced dictionary and UTF-16 bytes with a
    // mark, so random cuts and edits fall across each of these forms.
    const std::string valid =
        "/* c */\n\"Cestino\" = \"Trash\\n\\U00e8\";\nkey = value;\n{ \"x\" = \"y\"; }\n" +
        utf16(u"\"a\" = \"b\";", false, true);
    // A fixed seed makes every run damage the same way, so a reported round number can be
    // reproduced.
    std::mt19937 random(20240305);
    // Symbols that the grammar treats specially and bytes that begin multi-byte encodings, with
    // NUL added through its own constructor so it stays in the alphabet.
    const std::string alphabet = std::string("\"\\/*{}();=<>Uu0\n \xFF\xFE\xC3\xD8", 22) + std::string(1, '\0');
    for (int round = 0; round < 3000; ++round) {
        // Takes a prefix of 0 up to the full length, then makes 1 to 6 single-byte replacements.
        // An empty prefix skips the edits and parses empty input.
        std::string bytes = valid.substr(0, random() % (valid.size() + 1));
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            bytes[random() % bytes.size()] = alphabet[random() % alphabet.size()];
        }
        try {
            (void)StringsFile::parse(bytes);
        } catch (const StringsFileError&) {
        } catch (...) {
            // Only StringsFileError counts as a proper refusal. Any other exception fails the test
            // and names the round.
            FAIL() << "unexpected exception in round " << round;
        }
    }
}

}  // namespace stringsFileTests
}  // namespace
}  // namespace corvane
