/*
 * Splits a URL text into scheme, authority host and path by hand, without resolving or opening
 * anything. parse finds the scheme before the first of ":/?#" and drops the query and fragment. It
 * then hands any authority after "//" to authorityHost and percent-decodes the host that returns.
 * decodedPath and percentEncoded move paths between escaped and plain form, and parentPathText
 * drops a path's last component.
 */
#include "Corvane/Shared/ParsedURL.h"

#include <cctype>
#include <cstdint>

#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

bool isSchemeStart(char c) noexcept { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isSchemeCharacter(char c) noexcept {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// -1 marks a byte that is not a hex digit, so the caller can test both digits with >= 0.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; a "%" that starts no escape stays as it is. nullopt when the result is
// not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size requires both hex digits to exist, so a "%4" at the end is copied as it is;
        // "a%2Fb" decodes to "a/b", while "%zz" stays "%zz".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    // The check runs on the whole decoded result, so one escape that gives a byte UTF-8 never
    // uses, such as "%FF", refuses the whole text.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string_view> authorityHost(std::string_view authority) {
    // rfind drops everything up to the last '@', so a user part that itself holds '@' goes too:
    // "a@b@host" leaves "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    // A bracketed host ends at the first ']'; what follows must be empty or a ':' port, so
    // "[::1]:80" gives "::1" and "[::1]x" is refused.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // Outside a leading '[', any bracket is unbalanced and refuses the authority.
        if (authority.find_first_of("[]") != std::string_view::npos) return std::nullopt;
        // The port follows the last ':'; with no ':' colon is npos and substr keeps the whole
        // authority as host: "host:8080" gives "host" and port "8080", "host" gives "host".
        const auto colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    // An empty port, as in "host:", passes, since the loop finds no byte to refuse.
    for (const char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return host;
}

std::optional<ParsedURL> ParsedURL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Control bytes below 0x20 and DEL refuse the text wherever they stand, before any splitting.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    }

    ParsedURL url;
    url.text = std::string(text);
    std::string_view rest = text;

    // A ':' ends a scheme only when it comes before any '/', '?' or '#'; "a/b:c" has no scheme and
    // is all path.
    const auto firstDelimiter = text.find_first_of(":/?#");
    if (firstDelimiter != std::string_view::npos && text[firstDelimiter] == ':') {
        const std::string_view candidate = text.substr(0, firstDelimiter);
        bool valid = !candidate.empty() && isSchemeStart(candidate.front());
        for (const char c : candidate) valid = valid && isSchemeCharacter(c);
        // Without a valid scheme this is a relative reference whose first segment holds ":".
        if (!valid) return std::nullopt;
        url.scheme = std::string(candidate);
        rest = text.substr(firstDelimiter + 1);
    }

    // Path and authority are read only from what stands before the first '#' and the first '?'.
    rest = rest.substr(0, rest.find('#'));
    rest = rest.substr(0, rest.find('?'));

    // An authority needs "//" right after the scheme or at the start; "mailto:a@b" keeps "a@b" as
    // its path and gets no host.
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest.remove_prefix(2);
        const auto pathStart = rest.find('/');
        std::string_view authority = rest.substr(0, pathStart);
        url.path = pathStart == std::string_view::npos ? std::string() : std::string(rest.substr(pathStart));

        const auto host = authorityHost(authority);
        if (!host) return std::nullopt;
        // An empty host stays nullopt; a host that does not decode to UTF-8 is kept still encoded
        // rather than refusing the URL.
        if (!host->empty()) url.host = percentDecoded(*host).value_or(std::string(*host));
    } else {
        url.path = std::string(rest);
    }
    return url;
}

// The length test refuses "files" and "fil"; the loop then compares in lower case, so "FILE" and
// "File" match.
bool ParsedURL::isFileURL() const noexcept {
    if (!scheme || scheme->size() != 4) return false;
    static constexpr std::string_view file = "file";
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>((*scheme)[i])) != file[i]) return false;
    }
    return true;
}

std::string ParsedURL::decodedPath() const {
    // Trailing slashes are trimmed after decoding, so an encoded "%2F" at the end goes too:
    // "/a%2F" gives "/a".
    std::string decoded = percentDecoded(path).value_or(path);
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

std::string parentPathText(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // A last slash at index 0 means the parent is the root: "/a" gives "/".
    if (slash == 0) return "/";
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters and digits are tested by ASCII range, so bytes from 0x80 up are escaped unless
        // `kept` lists them; with kept "/" a space becomes "%20".
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            kept.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            // The high nibble is written before the low one: byte 0xC3 becomes "%C3".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace corvane
