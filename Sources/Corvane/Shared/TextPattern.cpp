/*
 * Wraps an ICU regular expression behind an opaque Compiled holder, so the header needs no ICU
 * include. The constructor compiles once and throws on a bad pattern. firstMatch builds a fresh
 * matcher on each call and reads the first match's groups back as UTF-8, so the compiled pattern
 * itself is only read. quoted escapes a literal so it can be embedded in another pattern.
 */
#include "Corvane/Shared/TextPattern.h"

#include <stdexcept>
#include <unicode/regex.h>

#include "Corvane/Shared/UTF8.h"

namespace corvane {

struct TextPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

TextPattern::TextPattern(std::string_view pattern, bool caseInsensitive) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    compiled_->pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    // A null pattern with a success status is treated as a failure too, so compiled_->pattern is
    // never null after construction.
    if (U_FAILURE(status) || !compiled_->pattern) throw std::invalid_argument("bad pattern: " + std::string(pattern));
}

TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

std::optional<std::vector<std::string>> TextPattern::firstMatch(std::string_view text) const {
    // Checked first because fromUTF8 would otherwise turn malformed bytes into replacement
    // characters and match on those.
    if (!isValidUTF8(text)) return std::nullopt;
    const icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    // groupCount excludes group 0, hence the <=. A group that took no part has start -1 and stays
    // "", and status is reset each time so one group's error leaves the next group readable.
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        std::string utf8;
        if (matcher->start(group, status) >= 0 && U_SUCCESS(status)) matcher->group(group, status).toUTF8String(utf8);
        status = U_ZERO_ERROR;
        groups.push_back(std::move(utf8));
    }
    return groups;
}

std::string TextPattern::quoted(std::string_view literal) {
    // "\E" inside the literal would end the quoting: split it out and escape its backslash.
    std::string out = "\\Q";
    std::size_t start = 0;
    for (;;) {
        // Example: a\Eb becomes \Qa\E\\E\Qb\E. This closes the quote, writes a literal backslash
        // and E, then reopens the quote for b.
        const std::size_t end = literal.find("\\E", start);
        if (end == std::string_view::npos) break;
        out.append(literal.substr(start, end - start));
        out += "\\E\\\\E\\Q";
        start = end + 2;
    }
    out.append(literal.substr(start));
    return out + "\\E";
}

}  // namespace corvane
