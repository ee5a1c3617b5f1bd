/*
 * Reads an XML property list straight into a PlistValue with a Reader that moves one cursor
 * forward through the text. document() takes the prolog, the opening plist tag, one element and
 * the closing tag, with only white space and comments around them. element dispatches on the exact
 * tag text to array, dictionary or a scalar. Scalar content is the raw text up to the next '<',
 * checked and converted by decodedText, integerValue, realValue, dateValue or dataValue. Any
 * nullopt on the way makes the whole reading nullopt.
 */
#include "Corvane/Shared/PropertyListXML.h"

// One pass over the text, one recursion level per nested array or dictionary (the caller has
// bounded nesting with PropertyListLimits). Every construct is read only in the form whose
// meaning in libplist 2.2 is plain; on any other the whole reading gives up, never guesses.

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "Corvane/Shared/PropertyListLimits.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane::PropertyListXML {

namespace xmlreader {

// Seconds from the Unix epoch to 2001-01-01 UTC, the origin DateSeconds counts from: 11,323 days
// times 86,400.
constexpr double kSecondsFrom1970To2001 = 978'307'200;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips only the four XML white-space characters from both ends; a text of only white space
// becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range. Example: U+00E9 is below
// 0x800 and gives C3 A9.
void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Text with the five named entities and decimal or hexadecimal character references decoded;
// nullopt for any other '&' or a reference to no character (NUL, a surrogate, past U+10FFFF).
std::optional<std::string> decodedText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(at));
            break;
        }
        out.append(raw.substr(at, amp - at));
        const std::size_t semicolon = raw.find(';', amp + 1);
        // A name between '&' and ';' has at most nine characters, room for "#x10FFFF" or
        // "#1114111". Example: "a&lt;b" becomes "a<b".
        if (semicolon == std::string_view::npos || semicolon - amp > 10) return std::nullopt;
        const std::string_view name = raw.substr(amp + 1, semicolon - amp - 1);
        if (name == "amp") {
            out.push_back('&');
        } else if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name.size() >= 2 && name[0] == '#') {
            // Only a lowercase 'x' marks hexadecimal, so "&#X41;" is read as decimal and fails.
            // from_chars refuses a sign and values past 32 bits, and the whole digit run must be
            // consumed.
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
            appendUTF8(out, code);
        } else {
            return std::nullopt;
        }
        at = semicolon + 1;
    }
    return out;
}

// [+-]digits without leading zeros (libplist reads "010" as octal, "0x10" as hexadecimal).
std::optional<PlistValue> integerValue(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Leading zeros are refused, so "0" and "-0" pass but "007" does not; a leading '+' is
    // accepted.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The magnitude is read unsigned so values up to 2^64 - 1 fit; a larger one is out of range
    // and gives nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // A negative magnitude may reach 2^63. Negating in unsigned arithmetic before converting
        // turns "-9223372036854775808" into INT64_MIN without signed overflow.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return PlistValue(static_cast<std::int64_t>(std::uint64_t{0} - magnitude));
    }
    // From 2^63 up the value becomes Unsigned, keeping every smaller non-negative integer an
    // int64.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return PlistValue(PlistValue::Unsigned{magnitude});
    return PlistValue(static_cast<std::int64_t>(magnitude));
}

// [+-](digits[.digits] | .digits)[e[+-]digits], read whatever the process's locale.
std::optional<PlistValue> realValue(std::string_view text) {
    text = trimmed(text);
    std::size_t at = 0;
    // The sign is skipped here and left out of from_chars, which does not accept '+'; the shape
    // check below refuses "inf", "nan" and hexadecimal forms before from_chars could read them.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t numberStart = at;
    std::size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    // At least one digit in the integer or fractional part: "." and "-.e5" fail, while ".5" and
    // "5." pass this check.
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponentDigits = 0;
        while (at < text.size() && isDigit(text[at])) ++at, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    double value = 0;
    // from_chars ignores the locale, so a decimal comma in the process's locale changes nothing;
    // an exponent out of range such as "1e999" gives an error and nullopt.
    const auto [end, error] = std::from_chars(text.data() + numberStart, text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return PlistValue(text.front() == '-' ? -value : value);
}

// Days from 1970-01-01 to a proleptic Gregorian date. The year is shifted to begin in March so the
// leap day ends it, then counted in 400-year eras of 146,097 days; 719,468 moves the origin from
// 0000-03-01 to 1970-01-01. Example: 2001-01-01 gives 11,323.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Exactly YYYY-MM-DDTHH:MM:SSZ, every field in its range.
std::optional<PlistValue> dateValue(std::string_view text) {
    // Digits are allowed only where 'd' stands, so signs, fractions and zones other than Z are
    // refused.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !isDigit(text[i]) : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t width) {
        unsigned value = 0;
        for (std::size_t i = 0; i < width; ++i) value = value * 10 + static_cast<unsigned>(text[at + i] - '0');
        return value;
    };
    const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Years below 1000 are refused even though four digits are given, and February gets 29 days
    // only in Gregorian leap years. Example: 2001-01-01T00:00:00Z gives DateSeconds 0.
    if (year < 1000 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    const std::int64_t unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return PlistValue(PlistValue::DateSeconds{static_cast<double>(unixSeconds) - kSecondsFrom1970To2001});
}

// The value 0–63 of a base64 character, or -1 for any other character, '=' included.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (isDigit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 in whole groups of four, white space anywhere, '=' only as the last one or two.
std::optional<PlistValue> dataValue(std::string_view text) {
    // White space is dropped first, so line breaks and indentation may fall anywhere, even inside
    // a group of four.
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (!isSpace(c)) digits.push_back(c);
    }
    if (digits.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=') ++padding;
    PlistValue::Data data;
    data.bytes.reserve(digits.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Padding positions decode as zero bits and their bytes are cut off at the end. Example:
        // "QQ==" builds group 0x410000, pushes 41 00 00 and keeps the one byte 0x41.
        const bool padded = i >= digits.size() - padding;
        const int digit = padded ? 0 : base64Digit(digits[i]);
        if (digit < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(digit);
        if (i % 4 == 3) {
            data.bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
            data.bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
            data.bytes.push_back(static_cast<char>(group & 0xFF));
            group = 0;
        }
    }
    data.bytes.resize(data.bytes.size() - padding);
    return PlistValue(std::move(data));
}

// libplist skips over quoted text looking for a tag's end: a region with an odd double quote or
// any single quote would end elsewhere there.
bool quotesBalanced(std::string_view region) {
    std::size_t quotes = 0;
    for (const char c : region) {
        if (c == '\'') return false;
        quotes += c == '"' ? 1 : 0;
    }
    return quotes % 2 == 0;
}

// Holds the text and a cursor at_ that only moves forward; methods fail with the cursor already
// moved, so each Reader serves one document() call.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<PlistValue> document() {
        // The prolog may mix the declaration, comments and DOCTYPE, but only comments and white
        // space may surround the single value, and nothing may follow "</plist>".
        if (!prolog() || !openPlist() || !skipMisc()) return std::nullopt;
        auto value = element(0);
        if (!value || !skipMisc() || !take("</plist>") || !skipMisc() || at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    bool take(std::string_view prefix) {
        if (!startsWith(prefix)) return false;
        at_ += prefix.size();
        return true;
    }

    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }

    // White space and comments.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (!startsWith("<!--")) return true;
            // An unterminated comment fails the reading; the search starts past "<!--", so "<!-->"
            // does not close itself.
            const std::size_t end = text_.find("-->", at_ + 4);
            if (end == std::string_view::npos) return false;
            at_ = end + 3;
        }
    }

    // The declaration, comments and a document type without an internal subset, in any order.
    bool prolog() {
        for (;;) {
            if (!skipMisc()) return false;
            if (startsWith("<?")) {
                const std::size_t end = text_.find("?>", at_ + 2);
                if (end == std::string_view::npos) return false;
                const std::string_view inside = text_.substr(at_ + 2, end - at_ - 2);
                // No '<' or '>' and balanced quotes, so the end found at the first "?>" is the one
                // quotesBalanced expects libplist to find as well.
                if (inside.find_first_of("<>") != std::string_view::npos || !quotesBalanced(inside)) return false;
                at_ = end + 2;
            } else if (startsWith("<!DOCTYPE")) {
                const std::size_t end = text_.find('>', at_);
                if (end == std::string_view::npos) return false;
                const std::string_view inside = text_.substr(at_ + 9, end - at_ - 9);
                // A '[' would start an internal subset, which is refused along with any '<'.
                if (inside.find_first_of("[<") != std::string_view::npos || !quotesBalanced(inside)) return false;
                at_ = end + 1;
            } else {
                return true;
            }
        }
    }

    bool openPlist() {
        if (!take("<plist")) return false;
        const std::size_t end = text_.find('>', at_);
        if (end == std::string_view::npos) return false;
        const std::string_view attributes = text_.substr(at_, end - at_);
        // Attributes must follow white space, so "<plistx>" is refused, as is a self-closing
        // "<plist/>".
        if (!attributes.empty() && (!isSpace(attributes.front()) || attributes.back() == '/' ||
                                    attributes.find('<') != std::string_view::npos || !quotesBalanced(attributes))) {
            return false;
        }
        at_ = end + 1;
        return true;
    }

    // The text up to "</name>", entities decoded; nullopt when anything but that closing tag
    // follows it (CDATA, a comment, another element).
    std::optional<std::string_view> rawText(std::string_view name) {
        // Content ends at the first '<', which must open the named closing tag; the caller does
        // any entity decoding.
        const std::size_t end = text_.find('<', at_);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view raw = text_.substr(at_, end - at_);
        at_ = end;
        if (!take("</") || !take(name) || !take(">")) return std::nullopt;
        return raw;
    }

    std::optional<std::string> text(std::string_view name) {
        const auto raw = rawText(name);
        if (!raw) return std::nullopt;
        auto decoded = decodedText(*raw);
        // UTF-8 validity is checked after decoding, so invalid raw bytes in the text are caught
        // along with everything a reference produced.
        if (!decoded || !isValidUTF8(*decoded)) return std::nullopt;
        return decoded;
    }

    std::optional<PlistValue> element(std::size_t depth) {
        // The depth bound is checked here as well, so the recursion stays bounded whatever text it
        // is given.
        if (depth > PropertyListLimits::maximumDepth || !take("<")) return std::nullopt;
        const std::size_t close = text_.find('>', at_);
        if (close == std::string_view::npos) return std::nullopt;
        // The tag is compared exactly as written, so "<dict >" or "<true />", with attributes or
        // inner white space, give nullopt.
        const std::string_view tag = text_.substr(at_, close - at_);
        at_ = close + 1;
        if (tag == "dict") return dictionary(depth);
        if (tag == "array") return array(depth);
        if (tag == "string") {
            auto value = text("string");
            if (!value) return std::nullopt;
            return PlistValue(std::move(*value));
        }
        if (tag == "integer" || tag == "real" || tag == "date" || tag == "data") {
            // These kinds take raw text without entity decoding, so any '&' in them fails the
            // stricter parsers below.
            const auto raw = rawText(tag);
            if (!raw) return std::nullopt;
            if (tag == "integer") return integerValue(*raw);
            if (tag == "real") return realValue(*raw);
            if (tag == "date") return dateValue(*raw);
            return dataValue(*raw);
        }
        // Only these exact self-closing forms are accepted; an empty "<integer/>" or "<date/>"
        // gives nullopt.
        if (tag == "true/") return PlistValue(true);
        if (tag == "false/") return PlistValue(false);
        if (tag == "dict/") return PlistValue(PlistValue::Dictionary{});
        if (tag == "array/") return PlistValue(PlistValue::Array{});
        if (tag == "string/") return PlistValue(std::string());
        if (tag == "data/") return PlistValue(PlistValue::Data{});
        return std::nullopt;
    }

    std::optional<PlistValue> array(std::size_t depth) {
        PlistValue::Array items;
        for (;;) {
            if (!skipMisc()) return std::nullopt;
            // Comments may sit between items; one item that fails makes the whole array fail.
            if (take("</array>")) return PlistValue(std::move(items));
            auto item = element(depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
    }

    // Key and value in turn. libplist refuses an empty key or a key where a value belongs and
    // drops a key left without a value; those are left to it.
    std::optional<PlistValue> dictionary(std::size_t depth) {
        PlistValue::Dictionary members;
        for (;;) {
            if (!skipMisc()) return std::nullopt;
            if (take("</dict>")) return PlistValue(std::move(members));
            if (!take("<key>")) return std::nullopt;
            auto key = text("key");
            // White space and comments may separate a key from its value.
            if (!key || key->empty() || !skipMisc() || startsWith("<key") || startsWith("</dict>")) return std::nullopt;
            auto value = element(depth + 1);
            if (!value) return std::nullopt;
            // A repeated key keeps the last value, as libplist's dictionary does. Keys written in
            // order go in at the end at no search cost.
            members.insert_or_assign(members.end(), std::move(*key), std::move(*value));
        }
    }

    // Not owned: the caller's text must outlive the Reader.
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace xmlreader

std::optional<PlistValue> read(std::string_view text) {
    // A fresh Reader per call, since its cursor only moves forward.
    return xmlreader::Reader(text).document();
}

std::size_t keyElementCount(std::string_view text) noexcept {
    std::size_t count = 0;
    // Counts every "<key" in the text, including ones inside comments or CDATA and longer names
    // such as "<keys>", so the count is never below the number of key elements; one linear scan
    // with no parsing.
    for (std::size_t at = text.find("<key"); at != std::string_view::npos; at = text.find("<key", at + 4)) ++count;
    return count;
}

}  // namespace corvane::PropertyListXML
