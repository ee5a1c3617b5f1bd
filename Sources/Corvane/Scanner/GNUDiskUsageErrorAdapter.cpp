/*
 * Rewrites GNU du error text into the macOS form one line at a time. adapt splits on newlines, and
 * adaptLine shortens an absolute program name ending in "/du" to "du". It then looks for the first
 * quoted word after "du: " that decodeShellWord and its quoting helpers turn into an absolute path
 * followed by ':'. That path replaces the phrase and the quoted word, and a line that does not
 * qualify comes back only shortened.
 */
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"

#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

bool isOctal(char c) noexcept { return c >= '0' && c <= '7'; }

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The body of $'…' starting after the opening quote; false when it is not closed.
bool decodeANSIQuoted(std::string_view text, std::size_t& i, std::string& out) {
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'') {
            ++i;
            return true;
        }
        // A plain character, or a backslash that is the last character, is copied as is; running
        // off the end without a closing quote returns false.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char e = text[i + 1];
        i += 2;
        switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'e':
            case 'E': out += '\x1b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case '?': out += '?'; break;
            case 'x': {
                int value = 0;
                int digits = 0;
                // At most two hex digits are read, so "\x41B" gives the byte 0x41 and then 'B';
                // with no hex digit the text "\x" is kept.
                while (digits < 2 && i < text.size() && hexValue(text[i]) >= 0) {
                    value = value * 16 + hexValue(text[i]);
                    ++i;
                    ++digits;
                }
                if (digits == 0) {
                    out += "\\x";
                } else {
                    out += static_cast<char>(value);
                }
                break;
            }
            default:
                // Up to three octal digits are read, counting `e`, so "\101" gives 65; "\777" is
                // 511 and is masked to 255.
                if (isOctal(e)) {
                    int value = e - '0';
                    int digits = 1;
                    while (digits < 3 && i < text.size() && isOctal(text[i])) {
                        value = value * 8 + (text[i] - '0');
                        ++i;
                        ++digits;
                    }
                    out += static_cast<char>(value & 0xFF);
                } else {
                    // An escape not recognised keeps its backslash, so "\q" stays two characters.
                    out += '\\';
                    out += e;
                }
        }
    }
    return false;
}

// The body of "…" starting after the opening quote.
bool decodeDoubleQuoted(std::string_view text, std::size_t& i, std::string& out) {
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[i + 1];
            // Only these four characters can be escaped inside double quotes; any other backslash
            // stays, so "\n" stays a backslash and an 'n'.
            if (e == '$' || e == '`' || e == '"' || e == '\\') {
                out += e;
                i += 2;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return false;
}

bool startsQuotedWord(std::string_view text, std::size_t i) noexcept {
    if (text[i] == '\'' || text[i] == '"') return true;
    return text[i] == '$' && i + 1 < text.size() && text[i + 1] == '\'';
}

// GNU tools name themselves by argv[0] as given ("/usr/bin/du: …"); macOS du always says "du: ".
std::string withShortProgramName(std::string_view line) {
    const std::size_t separator = line.find(": ");
    if (separator == std::string_view::npos) return std::string(line);
    const std::string_view program = line.substr(0, separator);
    constexpr std::string_view kSuffix = "/du";
    // Only an absolute program name that ends in "/du" and holds no ':' of its own is shortened;
    // other prefixes pass unchanged.
    if (program.size() > kSuffix.size() && program.front() == '/' &&
        program.substr(program.size() - kSuffix.size()) == kSuffix && program.find(':') == std::string_view::npos) {
        return "du" + std::string(line.substr(separator));
    }
    return std::string(line);
}

std::string adaptLine(std::string_view original) {
    constexpr std::string_view kPrefix = "du: ";
    const std::string shortened = withShortProgramName(original);
    const std::string_view line = shortened;
    if (line.substr(0, kPrefix.size()) != kPrefix) return shortened;
    for (std::size_t start = kPrefix.size(); start < line.size(); ++start) {
        if (!startsQuotedWord(line, start)) continue;
        // A quoted word must start right after the prefix or after a space; a quote inside an
        // unquoted word is skipped.
        if (start != kPrefix.size() && line[start - 1] != ' ') continue;
        std::size_t end = start;
        const auto path = GNUDiskUsageErrorAdapter::decodeShellWord(line, end);
        // The word must end exactly at the ':' before the reason; a word that ends at a space, or
        // that fails to decode, is passed over and scanning goes on.
        if (!path || end >= line.size() || line[end] != ':') continue;
        // Relative paths are refused, and a line break inside the path would split the rewritten
        // line.
        if (path->empty() || path->front() != '/' || containsLineBreak(*path)) continue;
        std::string rewritten(kPrefix);
        rewritten += *path;
        // The ':' and the reason stay as GNU wrote them, so "du: cannot read directory '/a/x':
        // Permission denied" becomes "du: /a/x: Permission denied".
        rewritten += line.substr(end);
        return rewritten;
    }
    return shortened;
}

}  // namespace

std::optional<std::string> GNUDiskUsageErrorAdapter::decodeShellWord(std::string_view text, std::size_t& position) {
    std::string out;
    std::size_t i = position;
    bool any = false;
    while (i < text.size()) {
        const char c = text[i];
        // Single quotes take everything up to the next quote literally, with no escapes.
        if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            out.append(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            if (!decodeDoubleQuoted(text, i, out)) return std::nullopt;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
            i += 2;
            if (!decodeANSIQuoted(text, i, out)) return std::nullopt;
        } else if (c == '\\' && i + 1 < text.size()) {
            out += text[i + 1];
            i += 2;
        } else if (c == ':' || c == ' ' || c == '\t') {
            break;
        } else {
            out += c;
            ++i;
        }
        any = true;
    }
    // Nothing consumed means no word and `position` is left as it was; "''" still counts as a word
    // that decodes to empty text.
    if (!any) return std::nullopt;
    position = i;
    return out;
}

std::string GNUDiskUsageErrorAdapter::adapt(std::string_view errorText) {
    std::string result;
    result.reserve(errorText.size());
    std::size_t start = 0;
    // The `<=` makes empty input or a trailing newline yield a final empty line, so the output
    // keeps exactly the input's newlines: "a\n" gives "a", a newline, then "".
    while (start <= errorText.size()) {
        std::size_t end = errorText.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = errorText.size();
        result += adaptLine(errorText.substr(start, end - start));
        if (last) break;
        result += '\n';
        start = end + 1;
    }
    return result;
}

}  // namespace corvane
