#pragma once
// Strict UTF-8 validation, the one test every reader of outside bytes (tool output, file names,
// URLs, strings files, journals) applies. Pure; thread-safe.

#include <string_view>

namespace corvane {

// True for well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

}  // namespace corvane
