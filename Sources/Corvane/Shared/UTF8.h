#pragma once
// Strict UTF-8 validation, the one test every reader of outside bytes (tool output, file names,
// URLs, strings files, journals) applies. Pure; thread-safe.

#include <string>
#include <string_view>

namespace corvane {

// True for well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

}  // namespace corvane
