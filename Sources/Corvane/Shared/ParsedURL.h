#pragma once
// A small reader of URL texts (the generic syntax: scheme, authority, path, query, fragment),
// enough to describe where a stored address points. It resolves nothing and touches nothing.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct ParsedURL {
    std::string text;                    // the text as given (the URL's absolute text)
    std::optional<std::string> scheme;   // as written; nullopt for a reference without scheme
    std::optional<std::string> host;     // percent-decoded, without user, port or IPv6 brackets;
                                         // nullopt without authority or with an empty host
    std::string path;                    // as written (still percent-encoded)

    // nullopt when the text is empty, holds a control character, has a malformed authority
    // (unbalanced IPv6 brackets, a port that is not digits) or a ":" in the first segment of a
    // reference without scheme.
    static std::optional<ParsedURL> parse(std::string_view text);

    // The scheme is "file", in any letter case.
    bool isFileURL() const noexcept;
    // The path with percent escapes decoded and trailing slashes removed (except a lone "/");
    // the still-encoded path when decoding does not give UTF-8.
    std::string decodedPath() const;

    bool operator==(const ParsedURL&) const = default;
};

// The host of a URL's authority (what follows "//", up to the path, query or fragment): without
// user, port or IPv6 brackets, still percent-encoded, a view into `authority`; empty for an empty
// host; nullopt for unbalanced brackets or a port that is not digits.
std::optional<std::string_view> authorityHost(std::string_view authority);

// `text` with every byte but ASCII letters, digits and the characters of `kept` written as
// "%XX" (upper-case hexadecimal).
std::string percentEncoded(std::string_view text, std::string_view kept);

// The parent folder of a path, as taking away its last component does: "/a/b" -> "/a",
// "/a" -> "/", "/" -> "/", "a" -> "".
std::string parentPathText(std::string_view path);

}  // namespace corvane
