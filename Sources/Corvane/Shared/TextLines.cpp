/*
 * Splits and trims text at line breaks and blanks without copying. Each result is a view into the
 * caller's text, so that text must outlive it. lineBreakLength recognises LF, VT, FF, CR, NEL and
 * the Unicode line and paragraph separators. blankLength adds space, tab and the no-break space to
 * these. lineFeedLines and colonSeparatedItems split on a single byte only.
 */
#include "Corvane/Shared/TextLines.h"

#include <cstdint>

namespace corvane {

namespace {

// Length in bytes of the line break starting at `i`, or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t i) noexcept {
    // `i` must be below text.size(); the multi-byte checks bound only the following bytes.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r') return 1;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (third == 0xA8 || third == 0xA9) return 3;
    }
    return 0;
}

// Length in bytes of the white space or line break starting at `i`, or 0.
std::size_t blankLength(std::string_view text, std::size_t i) noexcept {
    if (text[i] == ' ' || text[i] == '\t') return 1;
    if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
        return 2;
    }
    return lineBreakLength(text, i);
}

}  // namespace

std::vector<std::string_view> lineFeedLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        // Only LF splits, so a CR before it stays in the line. Empty lines are kept: "a\n\nb\n"
        // gives "a", "", "b", "", and empty text gives one empty line.
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t length = blankLength(text, start);
        if (length == 0) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // The last character may be one, two or three bytes long.
        std::size_t length = 0;
        for (std::size_t back = 1; back <= 3 && back <= end - start && length == 0; ++back) {
            if (blankLength(text, end - back) == back) length = back;
        }
        if (length == 0) break;
        end -= length;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        // Runs of breaks give no empty lines: "\r\n" counts as two breaks, and the empty piece
        // between them is dropped. Lines are not trimmed, so a line of spaces is kept.
        if (i > start) lines.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool containsLineBreak(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lineBreakLength(text, i) != 0) return true;
    }
    return false;
}

std::vector<std::string_view> colonSeparatedItems(std::string_view text) {
    std::vector<std::string_view> items;
    while (!text.empty()) {
        const auto colon = text.find(':');
        // Empty items are dropped: "a::b:" gives "a" and "b". When no colon remains, substr(0,
        // npos) takes the rest.
        if (colon != 0) items.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return items;
}

}  // namespace corvane
