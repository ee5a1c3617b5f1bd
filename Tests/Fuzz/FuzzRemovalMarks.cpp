// Feeds arbitrary bytes to the decoding of the marks a browser removal's shell prints (the hex of
// the pages its statements matched, in the database's encoding) and to the writer of the removed
// texts in that encoding, which the read-back looks for. The first byte picks the encoding.
// Checks: hex decodes exactly when it is hex pairs and gives back the same bytes; UTF-16 decodes
// to well-formed UTF-8; a page is never empty; well-formed text written in an encoding and
// printed as hex decodes to itself; the two UTF-16 forms mirror each other byte by byte.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Shared/UTF8.h"

namespace {

using corvane::BrowserPrivacyDeletion;

constexpr std::string_view kMark = "corvane-page-before:";

std::string upperHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0xF]);
    }
    return hex;
}

bool isHexPairs(std::string_view text) {
    return text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool isUTF16(std::string_view encoding) { return encoding == "UTF-16le" || encoding == "UTF-16be"; }

void checkHexText(std::string_view hex, std::string_view encoding) {
    const auto text = BrowserPrivacyDeletion::hexText(hex, encoding);
    const bool decodable = isHexPairs(hex) && (!isUTF16(encoding) || hex.size() % 4 == 0);
    if (text.has_value() != decodable) __builtin_trap();
    if (!text) return;
    if (isUTF16(encoding)) {
        if (!corvane::isValidUTF8(*text)) __builtin_trap();
        return;
    }
    std::string upper(hex);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    if (upperHex(*text) != upper) __builtin_trap();
}

void checkMarkedPages(std::string_view printed, std::string_view encoding) {
    std::size_t marked = 0;
    for (std::size_t start = 0; start < printed.size();) {
        const std::size_t end = std::min(printed.find('\n', start), printed.size());
        if (printed.substr(start, end - start).starts_with(kMark)) ++marked;
        start = end + 1;
    }
    const auto pages = BrowserPrivacyDeletion::markedPages(printed, kMark, encoding);
    if (pages.size() > marked) __builtin_trap();
    for (const auto& page : pages) {
        if (page.empty()) __builtin_trap();
        if (isUTF16(encoding) && !corvane::isValidUTF8(page)) __builtin_trap();
        // Printed again as the shell prints it, the page is found once more.
        const std::string line = std::string(kMark) + upperHex(page);
        if (!isUTF16(encoding) && !BrowserPrivacyDeletion::markedPages(line, kMark, encoding).contains(page)) __builtin_trap();
    }
}

void checkWriter(const std::string& text, std::string_view encoding) {
    const auto forms = BrowserPrivacyDeletion::encodedTexts({text}, encoding);
    const bool known = encoding == "UTF-8" || isUTF16(encoding);
    if (forms.size() != (known ? 1u : 3u)) __builtin_trap();
    if (!known) {
        // The text as it is, then little-endian, then big-endian UTF-16.
        if (forms[0] != text || forms[1].size() != forms[2].size() || forms[1].size() % 2 != 0) __builtin_trap();
        for (std::size_t at = 0; at < forms[1].size(); at += 2) {
            if (forms[1][at] != forms[2][at + 1] || forms[1][at + 1] != forms[2][at]) __builtin_trap();
        }
        if (corvane::isValidUTF8(text) && (BrowserPrivacyDeletion::hexText(upperHex(forms[1]), "UTF-16le") != text ||
                                           BrowserPrivacyDeletion::hexText(upperHex(forms[2]), "UTF-16be") != text)) {
            __builtin_trap();
        }
        return;
    }
    if (encoding == "UTF-8" && forms[0] != text) __builtin_trap();
    if (isUTF16(encoding) && forms[0].size() % 2 != 0) __builtin_trap();
    if (corvane::isValidUTF8(text) && BrowserPrivacyDeletion::hexText(upperHex(forms[0]), encoding) != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::string_view encodings[] = {"UTF-8", "UTF-16le", "UTF-16be", "UTF-16"};
    const std::string_view encoding = encodings[data[0] % std::size(encodings)];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    checkHexText(bytes, encoding);
    checkMarkedPages(bytes, encoding);
    checkWriter(bytes, encoding);
    return 0;
}
