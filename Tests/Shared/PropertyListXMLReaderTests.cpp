// Our XML property-list reader against libplist's: the same value for every list it reads, and
// every other list still read by libplist (while its keys are few) or refused (when many).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/PropertyListXML.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace propertyListXMLReaderTests {

struct Case {
    const char* name;
    std::string body;  // what <plist> holds
};

std::string document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

std::string shown(const std::optional<PlistValue>& value) {
    return value ? PropertyList::toXML(*value) : std::string("(not read)");
}

// Lists in the plain form: our reader reads each, and its value is libplist's, key for key.
TEST(PropertyListXMLReaderTests, ReadsWhatLibplistReadsTheSameWay) {
    const std::vector<Case> cases = {
        {"empty dictionary", "<dict/>"},
        {"empty dictionary, open and closed", "<dict>\n</dict>"},
        {"flat", "<dict><key>Label</key><string>com.example.agent</string><key>RunAtLoad</key><true/></dict>"},
        {"duplicate key keeps the last value", "<dict><key>a</key><integer>1</integer><key>b</key><false/>"
                                               "<key>a</key><integer>2</integer></dict>"},
        {"duplicate key with another type", "<dict><key>x</key><array/><key>x</key><string>last</string></dict>"},
        {"nested", "<dict><key>outer</key><dict><key>inner</key><array><dict><key>deep</key><real>0.25</real>"
                   "</dict><dict/></array></dict><key>after</key><date>2020-02-29T12:34:56Z</date></dict>"},
        {"entities in keys and strings", "<dict><key>a&amp;b &lt;c&gt;</key><string>&quot;q&quot; &apos;s&apos; "
                                         "caf&#233; &#x1F600; &#65;</string></dict>"},
        {"white space kept in text", "<dict><key> spaced key </key><string>  two\nlines\tand tab </string></dict>"},
        {"comments between members", "<dict><!-- before --><key>k</key><!-- between --><string>v</string>"
                                     "<!-- after --></dict>"},
        {"numbers at their limits", "<dict><key>min</key><integer>-9223372036854775808</integer>"
                                    "<key>max</key><integer>9223372036854775807</integer>"
                                    "<key>unsigned</key><integer>18446744073709551615</integer>"
                                    "<key>spaced</key><integer> 12 </integer><key>signed</key><integer>+5</integer>"
                                    "<key>zero</key><integer>-0</integer></dict>"},
        {"reals", "<array><real>1.5</real><real> 2e3 </real><real>.5</real><real>-0</real><real>1E+10</real>"
                  "<real>123456789.123456789</real><real>1e-300</real></array>"},
        {"dates", "<array><date>2001-01-01T00:00:00Z</date><date>1000-01-01T00:00:00Z</date>"
                  "<date>1969-12-31T23:59:59Z</date><date>9999-12-31T23:59:59Z</date></array>"},
        {"data", "<dict><key>d</key><data>\n\tAAEC\n\tAA==\n\t</data><key>e</key><data/><key>f</key><data></data>"
                 "<key>g</key><data>/+/+</data></dict>"},
        {"a key named like a keyed archive's reference", "<dict><key>CF$UID</key><integer>7</integer></dict>"},
        {"empty values", "<dict><key>s</key><string/><key>t</key><string></string><key>a</key><array/></dict>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = document(c.body);
        const auto ours = PropertyListXML::read(text);
        const auto theirs = PropertyList::parseXMLWithLibrary(text);
        ASSERT_TRUE(ours.has_value());
        ASSERT_TRUE(theirs.has_value());
        EXPECT_EQ(*ours, *theirs) << "ours:\n" << shown(ours) << "libplist:\n" << shown(theirs);
        EXPECT_EQ(PropertyList::parse(text), theirs);
    }
    // The duplicate key, spelled out: the last value is the one kept.
    const auto duplicate = PropertyListXML::read(document(cases[3].body));
    ASSERT_TRUE(duplicate.has_value());
    ASSERT_NE(duplicate->find("a"), nullptr);
    EXPECT_EQ(*duplicate->find("a"), PlistValue(2));
}

// What our reader leaves alone is libplist's to read, with libplist's answer (a value or none).
TEST(PropertyListXMLReaderTests, LeavesEveryOtherFormToLibplist) {
    const std::vector<Case> cases = {
        {"CDATA", "<string>a<![CDATA[<x>]]>b</string>"},
        {"comment inside a string", "<string>a<!-- c -->b</string>"},
        {"key inside an array", "<array><key>k</key></array>"},
        {"key left without a value", "<dict><key>a</key></dict>"},
        {"value without a key", "<dict><integer>1</integer></dict>"},
        {"two keys in a row", "<dict><key>a</key><key>b</key><integer>1</integer></dict>"},
        {"empty key", "<dict><key/><string/></dict>"},
        {"octal and hexadecimal integers", "<array><integer>010</integer><integer>0x10</integer></array>"},
        {"trailing letters", "<array><integer>12abc</integer><real>1,5</real></array>"},
        {"unknown entity", "<string>&bogus;</string>"},
        {"character reference to NUL", "<string>&#0;</string>"},
        {"padding inside data", "<data>AA==AA==</data>"},
        {"impossible date", "<date>2020-02-30T00:00:00Z</date>"},
        {"tags with spaces", "<dict ><key >a</key ><string >b</string ></dict >"},
        {"mismatched closing tag", "<dict></array>"},
        {"text between elements", "<array>x<true/></array>"},
        {"second value", "<true/><false/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = document(c.body);
        EXPECT_FALSE(PropertyListXML::read(text).has_value()) << shown(PropertyListXML::read(text));
        EXPECT_EQ(PropertyList::parse(text), PropertyList::parseXMLWithLibrary(text));
    }
}

std::string manyKeys(int count, const std::string& last) {
    std::string body = "<dict>";
    for (int i = 0; i < count; ++i) body += "<key>k" + std::to_string(i) + "</key><true/>";
    return body + "<key>last</key>" + last + "</dict>";
}

// A list of many keys in the plain form is read whole; one outside it is refused rather than
// handed to libplist, whose time grows with the square of the keys.
TEST(PropertyListXMLReaderTests, ManyKeysAreReadByOursOrRefused) {
    const auto plain = PropertyList::parse(document(manyKeys(60'000, "<string>x</string>")));
    ASSERT_TRUE(plain.has_value());
    ASSERT_NE(plain->dictionary(), nullptr);
    EXPECT_EQ(plain->dictionary()->size(), 60'001u);
    EXPECT_EQ(plain->stringForKey("last"), "x");

    const std::string odd = document(manyKeys(60'000, "<string><![CDATA[x]]></string>"));
    EXPECT_FALSE(PropertyListXML::read(odd).has_value());
    EXPECT_FALSE(PropertyList::parse(odd).has_value());
    // A few keys in the same form are still libplist's to read.
    const auto few = PropertyList::parse(document(manyKeys(10, "<string><![CDATA[x]]></string>")));
    ASSERT_TRUE(few.has_value());
    EXPECT_EQ(few->stringForKey("last"), "x");
}

}  // namespace propertyListXMLReaderTests
}  // namespace
}  // namespace corvane
