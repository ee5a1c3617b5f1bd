#pragma once
// Text helpers for tool output: strict UTF-8 validation and splitting into lines at every
// newline character the platform's text type knows (LF, VT, FF, CR, NEL, LS, PS).

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// True for well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUTF8(std::string_view text) noexcept;

// The non-empty lines of `text`; the views point into `text`.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// True when `text` holds any of the newline characters above.
bool containsLineBreak(std::string_view text) noexcept;

}  // namespace corvane
