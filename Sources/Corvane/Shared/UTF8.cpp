#include "Corvane/Shared/UTF8.h"

#include <cstdint>

namespace corvane {

bool isValidUTF8(std::string_view text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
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
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto continuation = static_cast<unsigned char>(text[i + k]);
            if ((continuation & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

namespace {

// The length of the well-formed sequence at `i`, or 0 with `subpart` set to the length of its
// maximal ill-formed prefix (at least 1).
std::size_t wellFormedLength(std::string_view text, std::size_t i, std::size_t& subpart) noexcept {
    const auto c = static_cast<unsigned char>(text[i]);
    subpart = 1;
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte (Unicode table 3-7)
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) return 0;
        const auto next = static_cast<unsigned char>(text[i + k]);
        const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits) return 0;
        subpart = k + 1;
    }
    return length;
}

}  // namespace

std::string repairedUTF8(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    std::string repaired;
    repaired.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t subpart = 1;
        const std::size_t length = wellFormedLength(text, i, subpart);
        if (length != 0) {
            repaired.append(text.substr(i, length));
            i += length;
        } else {
            repaired.append("\xEF\xBF\xBD");
            i += subpart;
        }
    }
    return repaired;
}

}  // namespace corvane
