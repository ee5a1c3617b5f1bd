/*
 * Implements the shared text helpers: trimming, lower-casing by ICU's root-locale rules with a
 * byte-wise ASCII fallback, substring search, an executable check and FNV-1a hashing.
 */
#include "Corvane/Privacy/StartupText.h"

#include <unistd.h>

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane::startupText {

std::string trimmed(std::string_view text) { return std::string(trimmedWhitespaceAndNewlines(text)); }

std::string lowercased(std::string_view text) {
    // Malformed UTF-8 skips ICU so each byte stays as it is; only 'A' to 'Z' change.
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

bool isExecutable(const std::string& path) noexcept { return ::access(path.c_str(), X_OK) == 0; }

std::uint32_t stableNumber(std::string_view identity) noexcept {
    // The 32-bit FNV offset basis: an empty identity returns it unchanged.
    std::uint32_t hash = 2166136261u;
    for (const char c : identity) {
        hash ^= static_cast<std::uint8_t>(c);
        // XOR before multiplying is the FNV-1a order; the unsigned product wraps modulo 2^32.
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace corvane::startupText
