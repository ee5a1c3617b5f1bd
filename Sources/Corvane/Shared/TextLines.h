#pragma once
// Text helpers for tool output: strict UTF-8 validation (Shared/UTF8.h) and splitting into lines
// at every newline character the platform's text type knows (LF, VT, FF, CR, NEL, LS, PS).

#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/UTF8.h"

namespace corvane {

// The lines of `text` split at every line feed only, empty ones included (the text after the
// last line feed is the last line); the views point into `text`.
std::vector<std::string_view> lineFeedLines(std::string_view text);

// The non-empty lines of `text`; the views point into `text`.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// `text` without white space and newline characters at either end (the platform's
// whitespacesAndNewlines: blanks, tab, the newline characters above, no-break space).
std::string_view trimmedWhitespaceAndNewlines(std::string_view text) noexcept;

// True when `text` holds any of the newline characters above.
bool containsLineBreak(std::string_view text) noexcept;

// The non-empty pieces of a colon-separated list such as $PATH or $XDG_CONFIG_DIRS; the views
// point into `text`.
std::vector<std::string_view> colonSeparatedItems(std::string_view text);

}  // namespace corvane
