#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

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

// Long lists come back whole and in order in either format. libplist finds an item of an array
// it read from a binary list by walking from the first one: read by index, a list of this size
// took seconds, and one of the 16 MiB the reader accepts would have taken hours.
TEST(PropertyListTests, LongListsComeBackWholeAndInOrder) {
    PlistValue::Array numbers;
    for (std::int64_t i = 0; i < 50000; ++i) numbers.push_back(i * 7 - 3);
    PlistValue::Array records;
    for (int i = 0; i < 3000; ++i) {
        records.push_back(PlistValue::Array{"record " + std::to_string(i), std::int64_t{i},
                                            PlistValue::Dictionary{{"index", std::int64_t{i}}, {"odd", i % 2 == 1}}});
    }
    PlistValue::Dictionary keyed;
    for (int i = 0; i < 20000; ++i) keyed.emplace("key " + std::to_string(i), PlistValue::Array{std::int64_t{i}});
    const struct {
        const char* name;
        PlistValue value;
    } cases[] = {
        {"50,000 numbers", PlistValue(numbers)},
        {"3,000 records of an array and a dictionary", PlistValue(records)},
        {"20,000 keys of a dictionary beside the numbers", PlistValue(PlistValue::Dictionary{{"keyed", keyed}, {"numbers", numbers}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& bytes : {PropertyList::toBinary(c.value), PropertyList::toXML(c.value)}) {
            const auto parsed = PropertyList::parse(bytes);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, c.value);
        }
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
// Lists use 0001-01-01 and 4001-01-01 for "never" and "always": whatever the year, a date keeps
// its seconds when read, and a list written again holds the very same date, in binary and XML.
TEST(PropertyListTests, DatesKeepTheirSecondsWhateverTheYear) {
    const auto xml = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>when</key>" + body +
               "</dict></plist>\n";
    };
    struct Case {
        const char* name;
        double seconds;    // since 2001-01-01
        const char* text;  // as XML writes it
    };
    const Case cases[] = {
        {"year 1", -63'113'904'000, "0001-01-01T00:00:00Z"},
        {"year 1601", -12'622'780'800, "1601-01-01T00:00:00Z"},
        {"year 2300", 9'435'484'800, "2300-01-01T00:00:00Z"},
        {"year 4001", 63'113'904'000, "4001-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistValue value(PlistValue::Dictionary{{"when", PlistValue::DateSeconds{c.seconds}}});
        // Read from each format, from text as another program wrote it, and written again.
        for (const std::string& bytes : {PropertyList::toBinary(value), PropertyList::toXML(value),
                                         xml(std::string("<date>") + c.text + "</date>")}) {
            const auto read = PropertyList::parse(bytes);
            ASSERT_TRUE(read.has_value());
            ASSERT_NE(read->find("when")->dateSeconds(), nullptr);
            EXPECT_EQ(read->find("when")->dateSeconds()->seconds, c.seconds);
            EXPECT_NE(PropertyList::toXML(*read).find(c.text), std::string::npos) << PropertyList::toXML(*read);
            EXPECT_EQ(PropertyList::parse(PropertyList::toBinary(*read)), read);
        }
    }
    // As a Date it is the nearest one a Date holds, on the right side of the epoch.
    EXPECT_LT(*PlistValue(PlistValue::DateSeconds{-63'113'904'000}).date(), dateFromReferenceSeconds(-3'187'296'000));
    EXPECT_GT(*PlistValue(PlistValue::DateSeconds{63'113'904'000}).date(), dateFromReferenceSeconds(3'124'137'600));
    EXPECT_FALSE(PlistValue("2001").date().has_value());
}

// XML's years have four digits. A date outside 0000–9999 has no XML form: it is not written as
// XML at all (libplist wrote it with five digits or as an empty element, read back as another
// date), while the binary form keeps it, and the ends of the range still go through XML.
TEST(PropertyListTests, ADateXMLCannotHoldIsNotWrittenAsXML) {
    struct Case {
        const char* name;
        double seconds;  // since 2001-01-01
        bool xml;        // written as XML
    };
    const Case cases[] = {
        {"first second of year 0", -63'145'526'400, true},
        {"last second of 9999", 252'423'993'599, true},
        {"year 10000", 252'423'993'600, false},
        {"year 101000", 3'124'137'600'000, false},
        {"past what the C library converts", 1.5e117, false},
        {"a second before year 0", -63'145'526'401, false},
        {"year -29688", -1e12, false},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nested, as a date in a list another program wrote would be.
        const PlistValue value(PlistValue::Dictionary{
            {"dates", PlistValue::Array{PlistValue::Dictionary{{"when", PlistValue::DateSeconds{c.seconds}}}}}});
        const auto seconds = [](const PlistValue& read) {
            return read.find("dates")->array()->front().find("when")->dateSeconds()->seconds;
        };
        const std::string xml = PropertyList::toXML(value);
        const std::string path = dir.path() + "/list.plist";
        EXPECT_EQ(PropertyList::writeFile(path, value), c.xml);
        if (c.xml) {
            const auto read = PropertyList::parse(xml);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(seconds(*read), c.seconds);
            EXPECT_EQ(PropertyList::toXML(*read), xml);
            EXPECT_EQ(PropertyList::readFile(path), read);
        } else {
            EXPECT_EQ(xml, "");
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        ASSERT_TRUE(PropertyList::writeFile(path, value, true));
        const auto binary = PropertyList::readFile(path);
        ASSERT_TRUE(binary.has_value());
        EXPECT_EQ(seconds(*binary), c.seconds);
        std::filesystem::remove(path);
    }
}

// An integer outside -2^63 … 2^64 - 1 makes the list unreadable, in XML and in binary, instead of
// reading as a number of another sign or size; the ends of the range still read.
TEST(PropertyListTests, IntegersOutOfRangeAreRefused) {
    const auto xml = [](const std::string& number) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>n</key><integer>" +
               number + "</integer></dict></plist>\n";
    };
    struct Case {
        std::string text;
        std::optional<PlistValue> read;  // nullopt: refused
    };
    const Case cases[] = {
        {"-9223372036854775808", PlistValue(std::int64_t{INT64_MIN})},
        {"-9223372036854775809", std::nullopt},
        {"-18446744073709551616", std::nullopt},
        {"-99999999999999999999999", std::nullopt},
        {"18446744073709551615", PlistValue(PlistValue::Unsigned{UINT64_MAX})},
        {"18446744073709551616", std::nullopt},
        {" \n -42 \n", PlistValue(std::int64_t{-42})},
        {"9223372036854775807", PlistValue(std::int64_t{INT64_MAX})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = PropertyList::parse(xml(c.text));
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (read) {
            EXPECT_EQ(*read->find("n"), *c.read);
        }
    }
    // What a comment or a string says is no integer.
    EXPECT_TRUE(PropertyList::parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><!-- <integer>-99999999999999999999"
                                    "</integer> --><string>&lt;integer&gt;-99999999999999999999</string></array></plist>"));

    // Binary: a 16-byte integer is read only when its upper half is zero.
    const std::string big = PropertyList::toBinary(PlistValue(PlistValue::Array{PlistValue::Unsigned{UINT64_MAX}}));
    ASSERT_EQ(PropertyList::parse(big), PlistValue(PlistValue::Array{PlistValue::Unsigned{UINT64_MAX}}));
    const std::size_t marker = big.find('\x14');
    ASSERT_NE(marker, std::string::npos);
    std::string beyond = big;
    beyond[marker + 8] = '\x01';  // 2^64 + (2^64 - 1)
    EXPECT_FALSE(PropertyList::parse(beyond).has_value());
    std::string negative = big;
    for (int i = 1; i <= 8; ++i) negative[marker + i] = '\xFF';  // -1 in sixteen bytes
    EXPECT_FALSE(PropertyList::parse(negative).has_value());
}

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
