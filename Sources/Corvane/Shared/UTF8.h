#pragma once
// Strict UTF-8 validation, the one test every reader of outside bytes (tool output, file names,
// URLs, strings files, journals) applies. Pure; thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// True for well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);
// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void appendUTF8(std::string& out, char32_t codePoint);
// UTF-8 of UTF-16 code units (no byte-order mark is looked for); nullopt for an odd number of
// bytes or a surrogate without its other half.
std::optional<std::string> utf8FromUTF16(std::string_view bytes, bool bigEndian);
// UTF-8 of ISO-8859-1 (Latin-1) bytes; every byte is a character.
std::string utf8FromLatin1(std::string_view bytes);

}  // namespace corvane
