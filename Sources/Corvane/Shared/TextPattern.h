#pragma once
// A regular expression in the platform's dialect (ICU, the engine behind the Mac's own regular
// expressions), for the parsers of tool output: compile once, then ask for the first match and
// its capture groups. `$` matches at the end of the text (before a final line break), as there.
// A compiled pattern is immutable; any thread may match with it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TextPattern {
public:
    // Throws std::invalid_argument for a pattern ICU cannot compile (a programming error).
    explicit TextPattern(std::string_view pattern, bool caseInsensitive = false);
    ~TextPattern();
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;

    // The first match: group 0 (the whole match) and every capture group ("" for a group that
    // took part in no match); nullopt when nothing matches or `text` is no valid UTF-8.
    std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;

    // The text with the ICU quoting "\Q…\E" around it, for a literal inside a pattern.
    static std::string quoted(std::string_view literal);

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace corvane
