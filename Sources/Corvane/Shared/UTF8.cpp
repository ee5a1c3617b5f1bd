/*
 * Validates, repairs and produces UTF-8 around one decoder, sequenceLength, which returns the
 * length of a well-formed sequence or 0. isValidUTF8 skips eight-byte ASCII runs and otherwise
 * steps by that length. repairedUTF8 copies well-formed sequences and replaces each rejected byte
 * on its own. appendUTF8 encodes one code point and is the output path of both the UTF-16 and the
 * Latin-1 converters.
 */
#include "Corvane/Shared/UTF8.h"

#include <cstdint>
#include <cstring>

namespace corvane {

namespace {

// The length of the well-formed sequence starting at `i`, or 0 when it is malformed.
std::size_t sequenceLength(std::string_view text, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t minimum = 0;
    // A stray continuation byte (0x80–0xBF) or a byte of 0xF8 and above as lead matches none of
    // these branches and is rejected.
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        codePoint = c & 0x1F;
        minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        codePoint = c & 0x0F;
        minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        codePoint = c & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, so nothing is read past the
    // end.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto continuation = static_cast<unsigned char>(text[i + k]);
        if ((continuation & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    // Rejects overlong forms and values above U+10FFFF. For example, C0 80 decodes to 0, below the
    // two-byte minimum 0x80, so it is rejected; ED A0 80 decodes to U+D800, a surrogate, and is
    // rejected on the next line.
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

}  // namespace

bool isValidUTF8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, the bulk of a tool's output, eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, text.data() + i, sizeof eight);
            // Any byte with its top bit set stops the fast path; that position is then checked by
            // sequenceLength.
            if ((eight & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= text.size()) break;
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string repairedUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = sequenceLength(text, i);
        // Only one byte is replaced per failure, so a truncated E2 82 followed by ASCII yields two
        // U+FFFD: the continuation byte 82 then fails on its own as a lead byte.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<std::string> utf8FromUTF16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t index) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[index]);
        const auto b = static_cast<unsigned char>(bytes[index + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate in the last unit has no partner. Example: D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = U+1F600.
            if (i + 2 >= bytes.size()) return std::nullopt;
            const char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

std::string utf8FromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each Latin-1 byte equals its code point, so bytes 0x80–0xFF become two UTF-8 bytes, e.g.
    // 0xE9 gives C3 A9.
    for (const char c : bytes) appendUTF8(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace corvane
