#include <gtest/gtest.h>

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
