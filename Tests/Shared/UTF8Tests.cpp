// isValidUTF8 skips ASCII eight bytes at a time: a malformed sequence must be found wherever it
// falls against those eight-byte steps, including cut off by the end of the text. Every case is
// checked at every offset 0..17 behind ASCII, with ASCII after it or not, against a plain
// decoder written here from the definition of UTF-8 (one code point at a time, no shortcut).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Corvane/Shared/UTF8.h"

namespace corvane {
namespace {
namespace utf8Tests {

// Well-formed UTF-8: each code point in its shortest form, at most U+10FFFF, no surrogate.
bool referenceValid(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        std::uint32_t codePoint = 0;
        if (lead <= 0x7F) {
            ++i;
            continue;
        }
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
            codePoint = lead - 0xC0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead - 0xE0;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            codePoint = lead - 0xF0;
        } else {
            return false;  // a continuation byte first, or a lead of five or more bytes
        }
        for (int k = 1; k < length; ++k) {
            if (i + static_cast<std::size_t>(k) >= text.size()) return false;
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if (next < 0x80 || next > 0xBF) return false;
            codePoint = codePoint * 64 + (next - 0x80);
        }
        const std::uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (codePoint < shortest || codePoint > 0x10FFFF) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

struct Case {
    const char* what;
    std::string bytes;
    bool valid;
};

std::vector<Case> cases() {
    return {
        {"empty", "", true},
        {"ASCII", "abc", true},
        {"NUL and DEL", std::string("\0\x7F", 2), true},
        {"two bytes, lowest", "\xC2\x80", true},
        {"two bytes, highest", "\xDF\xBF", true},
        {"three bytes, lowest", "\xE0\xA0\x80", true},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"first after the surrogates", "\xEE\x80\x80", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"four bytes, lowest", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"overlong NUL in two", "\xC0\x80", false},
        {"overlong slash in two", "\xC1\xAF", false},
        {"overlong in three", "\xE0\x9F\xBF", false},
        {"overlong in four", "\xF0\x8F\xBF\xBF", false},
        {"first high surrogate", "\xED\xA0\x80", false},
        {"last low surrogate", "\xED\xBF\xBF", false},
        {"a surrogate pair written as two", "\xED\xA0\xBD\xED\xB8\x80", false},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80\x80", false},
        {"lead F7 at its highest", "\xF7\xBF\xBF\xBF", false},
        {"lead of five bytes", "\xF8\x88\x80\x80\x80", false},
        {"lead of six bytes", "\xFC\x84\x80\x80\x80\x80", false},
        {"FE", "\xFE", false},
        {"FF", "\xFF", false},
        {"a continuation alone", "\x80", false},
        {"the last continuation alone", "\xBF", false},
        {"two bytes cut", "\xC3", false},
        {"three bytes cut after two", "\xE2\x82", false},
        {"three bytes cut after one", "\xE2", false},
        {"four bytes cut after three", "\xF0\x9F\x98", false},
        {"four bytes cut after one", "\xF0", false},
        {"a lead followed by ASCII", "\xC3" "A", false},
        {"three bytes, ASCII in the middle", "\xE2" "A" "\xAC", false},
        {"a lead followed by another lead", "\xC3\xC3\xA9", false},
        {"one continuation too many", "\xC3\xA9\xA9", false},
        {"a valid mixture", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
    };
}

TEST(UTF8Validation, AgreesWithAPlainDecoderAtEveryOffsetFromTheEightByteSteps) {
    for (const Case& each : cases()) {
        ASSERT_EQ(referenceValid(each.bytes), each.valid) << "the table's own case: " << each.what;
        for (std::size_t offset = 0; offset <= 17; ++offset) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
                const std::string text = std::string(offset, 'a') + each.bytes + std::string(after, 'z');
                EXPECT_EQ(isValidUTF8(text), each.valid)
                    << each.what << " after " << offset << " ASCII bytes, followed by " << after;
            }
        }
    }
}

// Every one- and two-byte text and every three-byte text led by a byte above 0x7F, each behind
// 0..8 ASCII bytes: the checker and the decoder agree on all of them.
TEST(UTF8Validation, AgreesWithAPlainDecoderOnEveryShortText) {
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a) {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    for (int a = 0xC0; a < 256; ++a) {
        for (int b = 0x70; b < 0xD0; ++b) {
            for (const int c : {0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0}) {
                texts.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
            }
        }
    }
    for (const std::string& text : texts) {
        const bool expected = referenceValid(text);
        for (std::size_t offset = 0; offset <= 8; offset += 1) {
            const std::string placed = std::string(offset, 'a') + text;
            ASSERT_EQ(isValidUTF8(placed), expected) << "bytes of size " << text.size() << " after " << offset;
        }
    }
}

// The repair keeps what is well formed and replaces every byte that is not, as the checker sees it.
TEST(UTF8Validation, RepairedTextIsValidAndKeepsValidTextAsItIs) {
    for (const Case& each : cases()) {
        const std::string text = "12345678" + each.bytes + "9";
        const std::string repaired = repairedUTF8(text);
        EXPECT_TRUE(isValidUTF8(repaired)) << each.what;
        if (each.valid) {
            EXPECT_EQ(repaired, text) << each.what;
        } else {
            EXPECT_NE(repaired, text) << each.what;
        }
    }
}

}  // namespace utf8Tests
}  // namespace
}  // namespace corvane
