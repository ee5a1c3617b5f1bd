// Property lists from outside are refused before parsing when they nest too deep or, in binary
// form, when their references loop or would multiply into a tree far larger than the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/PropertyListLimits.h"

namespace corvane {
namespace {

// A "bplist00" file of arrays (each a list of object indexes) and one trailing string object;
// 2-byte references, 4-byte offsets.
std::string binaryOfArrays(const std::vector<std::vector<std::uint16_t>>& arrays) {
    std::string out = "bplist00";
    std::vector<std::uint32_t> offsets;
    const auto put = [&](std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    for (const auto& references : arrays) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        if (references.size() < 15) {
            out.push_back(static_cast<char>(0xA0 | references.size()));
        } else {
            out.push_back(static_cast<char>(0xAF));
            out.push_back(0x11);
            put(references.size(), 2);
        }
        for (const auto reference : references) put(reference, 2);
    }
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += "\x51x";  // the string "x"
    const std::size_t table = out.size();
    for (const auto offset : offsets) put(offset, 4);
    out.append(6, '\0');
    out.push_back(4);  // offset size
    out.push_back(2);  // reference size
    put(offsets.size(), 8);
    put(0, 8);  // top object
    put(table, 8);
    return out;
}

std::string nestedXML(std::size_t depth) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    xml += "<string>x</string>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

TEST(PropertyListLimitsTests, BinaryReferenceCyclesAndBlowUps) {
    const std::uint16_t leaf = 1;
    const std::string plain = binaryOfArrays({{leaf, leaf, leaf}});
    ASSERT_TRUE(PropertyListLimits::acceptable(plain));
    EXPECT_EQ(PropertyList::parse(plain), PlistValue(PlistValue::Array{"x", "x", "x"}));

    EXPECT_FALSE(PropertyListLimits::acceptable(binaryOfArrays({{0}}))) << "an array holding itself";
    EXPECT_FALSE(PropertyList::parse(binaryOfArrays({{1}, {0}})).has_value()) << "two arrays holding each other";
    EXPECT_FALSE(PropertyList::parse(binaryOfArrays({{7}})).has_value()) << "a reference past the table";

    // Each array holds the next one twice: 40 levels make 2^40 nodes out of a few hundred bytes.
    std::vector<std::vector<std::uint16_t>> doubling;
    for (std::uint16_t i = 0; i < 40; ++i) doubling.push_back({static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 1)});
    doubling.back() = {40, 40};
    EXPECT_FALSE(PropertyListLimits::acceptable(binaryOfArrays(doubling)));
    // A little sharing stays well within the file's own size.
    EXPECT_TRUE(PropertyListLimits::acceptable(binaryOfArrays({{1, 1}, {2, 2}, {3}, {4}})));

    std::vector<std::vector<std::uint16_t>> deep;
    for (std::uint16_t i = 0; i < 600; ++i) deep.push_back({static_cast<std::uint16_t>(i + 1)});
    EXPECT_FALSE(PropertyListLimits::acceptable(binaryOfArrays(deep)));
    deep.resize(PropertyListLimits::maximumDepth);
    EXPECT_TRUE(PropertyListLimits::acceptable(binaryOfArrays(deep)));
}

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

TEST(PropertyListLimitsTests, TextHoldingANulIsRefusedNotParsed) {
    // {"a": "é\0z"} and {"é\0z": "v"} with UTF-16 text, and {"a": "x\0y"} in ASCII: libplist
    // aborts the whole process when such a text is read back.
    const char* lists[] = {
        "62706c6973743030d1010251616300e90000007a080b0d0000000000000101000000000000000300000000000000000000000000000014",
        "62706c6973743030d101026300e90000007a5176080b120000000000000101000000000000000300000000000000000000000000000014",
        "62706c6973743030d10102516153780079080b0d0000000000000101000000000000000300000000000000000000000000000011",
    };
    for (const char* hex : lists) {
        const std::string bytes = fromHex(hex);
        EXPECT_FALSE(PropertyListLimits::acceptable(bytes)) << hex;
        EXPECT_FALSE(PropertyList::parse(bytes).has_value()) << hex;
    }
    const PlistValue accented(PlistValue::Dictionary{{"é", "àz"}});
    EXPECT_EQ(PropertyList::parse(PropertyList::toBinary(accented)), accented);
}

TEST(PropertyListLimitsTests, XMLNesting) {
    EXPECT_TRUE(PropertyList::parse(nestedXML(PropertyListLimits::maximumDepth)).has_value());
    EXPECT_FALSE(PropertyListLimits::acceptable(nestedXML(PropertyListLimits::maximumDepth + 1)));
    EXPECT_FALSE(PropertyList::parse(nestedXML(1000000)).has_value()) << "refused before any parser recursion";
    // Empty elements, comments and text that looks like tags do not count.
    std::string flat = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (int i = 0; i < 1000; ++i) flat += "<array/><!-- <array> --><string>&lt;dict&gt;</string>";
    flat += "</array></plist>";
    EXPECT_TRUE(PropertyListLimits::acceptable(flat));
    EXPECT_TRUE(PropertyList::parse(flat).has_value());
}

TEST(PropertyListLimitsTests, OrdinaryListsPass) {
    PlistValue::Dictionary files;
    for (int i = 0; i < 2000; ++i) {
        files["Resources/file" + std::to_string(i)] = PlistValue::Dictionary{{"hash2", PlistValue::Data{std::string(32, 'h')}},
                                                                             {"optional", true}};
    }
    const PlistValue seal(PlistValue::Dictionary{{"files2", files}});
    for (const std::string& bytes : {PropertyList::toXML(seal), PropertyList::toBinary(seal)}) {
        EXPECT_TRUE(PropertyListLimits::acceptable(bytes));
        EXPECT_EQ(PropertyList::parse(bytes), seal);
    }
}

}  // namespace
}  // namespace corvane
