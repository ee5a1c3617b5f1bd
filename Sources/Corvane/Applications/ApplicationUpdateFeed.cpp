// The appcast scan: each pattern starts with a literal, so a match can only begin where that
// literal occurs; at such a place the rest of the pattern is decided without backtracking
// (character classes end at the first quote or "<"), except for the enclosure's greedy
// "[^>]+", which picks the last "url" before the tag's first ">". Every position of the feed
// is examined a bounded number of times, so the scan is linear in the feed's length.
#include "Corvane/Applications/ApplicationUpdateFeed.h"

#include <algorithm>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvane {

namespace {

std::string feedLowercasedASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The code point at `offset` (U+FFFD for malformed bytes) and its length in bytes.
std::pair<UChar32, std::size_t> feedCodePointAt(std::string_view text, std::size_t offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto position = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(bytes, position, static_cast<int32_t>(text.size()), c);
    return {c < 0 ? 0xFFFD : c, static_cast<std::size_t>(position) - offset};
}

// "\s" of the platform's (ICU's) regular expressions: the White_Space property.
bool isFeedPatternSpace(UChar32 c) { return u_isUWhiteSpace(c); }

std::size_t skipFeedPatternSpace(std::string_view text, std::size_t offset) {
    while (offset < text.size()) {
        const auto [c, length] = feedCodePointAt(text, offset);
        if (!isFeedPatternSpace(c)) break;
        offset += length;
    }
    return offset;
}

bool isFeedQuote(char c) { return c == '"' || c == '\''; }

// `\s*=\s*["']([^"']+)["']` at `offset`: the capture's [begin, end), end being the closing quote.
std::optional<std::pair<std::size_t, std::size_t>> quotedAssignment(std::string_view text, std::size_t offset) {
    offset = skipFeedPatternSpace(text, offset);
    if (offset >= text.size() || text[offset] != '=') return std::nullopt;
    offset = skipFeedPatternSpace(text, offset + 1);
    if (offset >= text.size() || !isFeedQuote(text[offset])) return std::nullopt;
    const std::size_t begin = offset + 1;
    const std::size_t end = text.find_first_of("\"'", begin);
    if (end == std::string_view::npos || end == begin) return std::nullopt;
    return std::make_pair(begin, end);
}

}  // namespace

std::string ApplicationUpdateFeed::trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = feedCodePointAt(text, begin);
        if (!u_isUWhiteSpace(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto [c, length] = feedCodePointAt(text, start);
        if (start + length != end || !u_isUWhiteSpace(c)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> ApplicationUpdateFeed::fieldValues(std::string_view feed, std::string_view fieldName, Form form) {
    const std::string lower = feedLowercasedASCII(feed);
    const std::string name = feedLowercasedASCII(std::string(namespacePrefix) + ":" + std::string(fieldName));
    const std::string literal = form == Form::attribute ? name : "<" + name + ">";
    const std::string closing = "</" + name + ">";
    std::vector<std::string> values;
    std::size_t from = 0;
    while (from < lower.size()) {
        const std::size_t start = lower.find(literal, from);
        if (start == std::string::npos) break;
        const std::size_t after = start + literal.size();
        if (form == Form::attribute) {
            if (const auto capture = quotedAssignment(feed, after)) {
                values.push_back(trimmed(feed.substr(capture->first, capture->second - capture->first)));
                from = capture->second + 1;
                continue;
            }
        } else {
            // \s*([^<]+)\s* before the closing tag: the text up to the first "<", at least one character.
            const std::size_t open = lower.find('<', after);
            if (open != std::string::npos && open > after && lower.compare(open, closing.size(), closing) == 0) {
                values.push_back(trimmed(feed.substr(after, open - after)));
                from = open + closing.size();
                continue;
            }
        }
        from = start + 1;
    }
    return values;
}

std::vector<std::string> ApplicationUpdateFeed::versions(std::string_view feed) {
    std::vector<std::string> found = fieldValues(feed, "shortVersionString", Form::attribute);
    auto elements = fieldValues(feed, "shortVersionString", Form::element);
    found.insert(found.end(), elements.begin(), elements.end());
    if (!found.empty()) return found;
    found = fieldValues(feed, "version", Form::attribute);
    elements = fieldValues(feed, "version", Form::element);
    found.insert(found.end(), elements.begin(), elements.end());
    return found;
}

std::optional<std::string> ApplicationUpdateFeed::latestVersion(const std::vector<std::string>& versions) {
    std::optional<std::string> latest;
    for (const auto& version : versions) {
        if (!latest || compareVersions(version, *latest) > 0) latest = version;
    }
    return latest;
}

std::optional<std::string> ApplicationUpdateFeed::enclosureURL(std::string_view feed) {
    const std::string lower = feedLowercasedASCII(feed);
    constexpr std::string_view literal = "<enclosure";
    std::size_t from = 0;
    while (from < lower.size()) {
        const std::size_t start = lower.find(literal, from);
        if (start == std::string::npos) return std::nullopt;
        // "[^>]+" reaches at most to the tag's first ">"; greedy, so the last fitting "url" wins.
        std::size_t tagEnd = lower.find('>', start + literal.size());
        if (tagEnd == std::string::npos) tagEnd = lower.size();
        const std::size_t first = start + literal.size() + 1;
        for (std::size_t at = tagEnd; at-- > first;) {
            if (lower.compare(at, 3, "url") != 0) continue;
            if (const auto capture = quotedAssignment(feed, at + 3)) {
                return trimmed(feed.substr(capture->first, capture->second - capture->first));
            }
        }
        // Every later "<enclosure" before the same ">" sees a part of the same range.
        from = tagEnd;
    }
    return std::nullopt;
}

int ApplicationUpdateFeed::compareVersions(std::string_view a, std::string_view b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            std::string_view runA = a.substr(i, endA - i);
            std::string_view runB = b.substr(j, endB - j);
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const auto [ca, lengthA] = feedCodePointAt(a, i);
        const auto [cb, lengthB] = feedCodePointAt(b, j);
        const UChar32 foldedA = u_foldCase(ca, U_FOLD_CASE_DEFAULT);
        const UChar32 foldedB = u_foldCase(cb, U_FOLD_CASE_DEFAULT);
        if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
        i += lengthA;
        j += lengthB;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace corvane
