#include "Corvane/Privacy/StartupText.h"

#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include "Corvane/Shared/UTF8.h"

namespace corvane::startupText {

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string lowercased(std::string_view text) {
    if (!isValidUTF8(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool contains(std::string_view text, std::string_view part) noexcept { return text.find(part) != std::string_view::npos; }

std::string failureText(const CommandResult& result) { return trimmed(result.error + " " + result.output); }

bool isPromptRefusal(const CommandResult& result) {
    if (result.status == 0) return false;
    const std::string text = failureText(result);
    return contains(text, "(-128)") || contains(lowercased(text), "canceled");
}

bool isExecutable(const std::string& path) noexcept { return ::access(path.c_str(), X_OK) == 0; }

std::uint32_t stableNumber(std::string_view identity) noexcept {
    std::uint32_t hash = 2166136261u;
    for (const char c : identity) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace corvane::startupText
