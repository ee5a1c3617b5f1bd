#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace propertyListTests {

TEST(PropertyListTests, XmlAndBinaryRoundTrip) {
    PlistValue::Dictionary dict{{"CFBundleIdentifier", "com.example.Editor"},
                                {"LSUIElement", true},
                                {"Count", std::int64_t{42}},
                                {"Ratio", 0.5},
                                {"Languages", PlistValue::Array{"en", "it"}},
                                {"Blob", PlistValue::Data{std::string("a\0b", 3)}}};
    const PlistValue value(dict);
    for (const std::string& bytes : {PropertyList::toXML(value), PropertyList::toBinary(value)}) {
        auto parsed = PropertyList::parse(bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, value);
        EXPECT_EQ(parsed->stringForKey("CFBundleIdentifier"), "com.example.Editor");
    }
}

TEST(PropertyListTests, RejectsGarbageAndOversizedFiles) {
    EXPECT_FALSE(PropertyList::parse("not a plist at all").has_value());
    EXPECT_FALSE(PropertyList::parse("bplist00garbage-garbage").has_value());
    testing::TempDir dir;
    const auto path = dir.writeFile("Info.plist", PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"A", "b"}})));
    EXPECT_TRUE(PropertyList::readFile(path).has_value());
    EXPECT_FALSE(PropertyList::readFile(path, 16).has_value());
    EXPECT_FALSE(PropertyList::readFile(dir / "missing").has_value());
}

// A key or string that is not UTF-8 makes the list malformed (the XML reader would pass the
// bytes through, and they could be neither shown, stored nor written back).
TEST(PropertyListTests, RejectsTextThatIsNotUTF8) {
    const auto xml = [](const std::string& key, const std::string& text) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" + key +
               "</key><string>" + text + "</string></dict></plist>\n";
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    const std::vector<Case> cases = {
        {"well-formed, accented", xml("Nome", "Caff\xC3\xA8"), true},
        {"a key with a stray byte", xml("Bu\xFF\xFFndle", "x"), false},
        {"a string cut inside a character", xml("Name", "Caff\xC3"), false},
        {"an overlong form", xml("Name", "\xC0\xAF"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyList::parse(c.bytes).has_value(), c.read);
    }
}

// A binary list whose key or string holds a NUL character is refused: the library underneath
// would end the process on it.
TEST(PropertyListTests, RefusesBinaryTextWithNUL) {
    const std::string good = PropertyList::toBinary(PlistValue(PlistValue::Dictionary{{"Keyz", "Valz"}}));
    ASSERT_TRUE(PropertyList::parse(good).has_value());
    for (const char* part : {"Keyz", "Valz"}) {
        SCOPED_TRACE(part);
        std::string bad = good;
        const auto at = bad.find(part);
        ASSERT_NE(at, std::string::npos);
        bad[at + 2] = '\0';
        EXPECT_FALSE(PropertyList::parse(bad).has_value());
    }
}

// Dates keep their sign and stay within a microsecond of what was written, and a list read and
// written again keeps its dates to the byte (they drifted by a microsecond at each write, and a
// date before 2001 with a fraction came back a second later).
TEST(PropertyListTests, DatesSurviveBeingReadAndWrittenAgain) {
    for (const double seconds : {757'382'400.123457, 757'382'400.123456, 0.999999, -12.5, -3600.25}) {
        SCOPED_TRACE(seconds);
        const PlistValue value(PlistValue::Dictionary{{"when", dateFromReferenceSeconds(seconds)}});
        const auto read = PropertyList::parse(PropertyList::toBinary(value));
        ASSERT_TRUE(read.has_value());
        EXPECT_NEAR(secondsSinceReferenceDate(*read->find("when")->date()), seconds, 1.01e-6);
        const std::string written = PropertyList::toBinary(*read);
        const auto again = PropertyList::parse(written);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(PropertyList::toBinary(*again), written);
    }
}

// Dates are 64-bit seconds: a far-future date stays in the future and a far-past one in the
// past (both used to read as 1932-12-13), in binary and in XML.
TEST(PropertyListTests, DatesOutsideThe32BitSecondsKeepTheirYear) {
    const double year2100 = 3'124'137'600;    // 2100-01-01 00:00:00 UTC
    const double year1900 = -3'187'296'000;   // 1900-01-01 00:00:00 UTC
    for (const double seconds : {year2100, year1900}) {
        SCOPED_TRACE(seconds);
        const PlistValue value(PlistValue::Dictionary{{"when", dateFromReferenceSeconds(seconds)}});
        for (const std::string& bytes : {PropertyList::toBinary(value), PropertyList::toXML(value)}) {
            const auto read = PropertyList::parse(bytes);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(secondsSinceReferenceDate(*read->find("when")->date()), seconds);
        }
    }
    const auto written = PropertyList::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>when</key>"
        "<date>2100-01-01T00:00:00Z</date></dict></plist>\n");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(secondsSinceReferenceDate(*written->find("when")->date()), year2100);
}

// Integers from 2^63 up are unsigned, not negative; negative ones stay negative.
TEST(PropertyListTests, LargeUnsignedIntegersStayUnsigned) {
    const auto xml = [](const std::string& number) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>n</key><integer>" +
               number + "</integer></dict></plist>\n";
    };
    const auto largest = PropertyList::parse(xml("18446744073709551615"));
    ASSERT_TRUE(largest.has_value());
    ASSERT_NE(largest->find("n")->unsignedInteger(), nullptr);
    EXPECT_EQ(largest->find("n")->unsignedInteger()->value, UINT64_MAX);
    const auto negative = PropertyList::parse(xml("-1"));
    ASSERT_TRUE(negative.has_value());
    ASSERT_NE(negative->find("n")->integer(), nullptr);
    EXPECT_EQ(*negative->find("n")->integer(), -1);

    const PlistValue value(PlistValue::Dictionary{{"big", PlistValue::Unsigned{std::uint64_t{1} << 63}},
                                                  {"small", std::int64_t{-5}}});
    for (const std::string& bytes : {PropertyList::toBinary(value), PropertyList::toXML(value)}) {
        EXPECT_EQ(PropertyList::parse(bytes), value);
    }
}

// XML lists are read in the encodings the format allows: UTF-16 in either byte order and UTF-8
// by their byte-order marks, ISO-8859-1 by its declaration.
TEST(PropertyListTests, XMLInEveryEncodingItsMarkOrDeclarationNames) {
    const std::string body = "<plist version=\"1.0\"><dict><key>Nome</key><string>Caff\xC3\xA8</string></dict></plist>\n";
    const auto utf16 = [&](bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>Nome</key><string>Caff\xE8</string></dict></plist>\n";  // Latin-1 bytes: one unit each
        for (const char c : text) {
            const char units[2] = {bigEndian ? '\0' : c, bigEndian ? c : '\0'};
            out.append(units, 2);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body},
        {"UTF-16 little-endian", utf16(false)},
        {"UTF-16 big-endian", utf16(true)},
        {"ISO-8859-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist version=\"1.0\"><dict><key>Nome</key>"
         "<string>Caff\xE8</string></dict></plist>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = PropertyList::parse(c.bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->stringForKey("Nome"), "Caff\xC3\xA8");
    }
    // Undeclared Latin-1 is still no UTF-8.
    EXPECT_FALSE(PropertyList::parse("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Nome</key>"
                                     "<string>Caff\xE8</string></dict></plist>\n")
                     .has_value());
}

TEST(UserDefaultsTests, PersistsAcrossInstancesAndSurvivesCorruptFile) {
    testing::TempDir dir;
    const std::string path = dir / "prefs/defaults.json";
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.set("Corvane.scanSounds", true));
        EXPECT_TRUE(defaults.set("name", "valore"));
    }
    UserDefaults reread(path);
    EXPECT_TRUE(reread.boolean("Corvane.scanSounds"));
    EXPECT_EQ(reread.string("name"), "valore");
    EXPECT_FALSE(reread.boolean("missing"));

    dir.writeFile("bad.json", "{not json");
    UserDefaults bad(dir / "bad.json");
    EXPECT_FALSE(bad.value("x").has_value());
    EXPECT_TRUE(bad.set("x", 1));
    EXPECT_EQ(testing::readFile(dir / "bad.json.corrupt"), "{not json");
}

}  // namespace propertyListTests
}  // namespace
}  // namespace corvane
