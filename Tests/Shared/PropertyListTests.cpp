#include <gtest/gtest.h>

#include "Corvane/Platform/UserDefaults.h"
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
