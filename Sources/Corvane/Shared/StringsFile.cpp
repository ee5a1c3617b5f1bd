// Strings files: bytes -> UTF-8 text -> either the property-list reader (XML or binary) or our
// own parser of the old-style text form. The parser walks the text once, never recurses and
// keeps no state between calls; every way out of a malformed file is a thrown StringsFileError.
#include "Corvane/Shared/StringsFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/RegularFile.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// Only a syntax error carries its line in the text. The return after the switch covers a value
// outside the enumerators.
std::string describe(StringsFileError::Kind kind, int line) {
    using Kind = StringsFileError::Kind;
    switch (kind) {
        case Kind::unreadable:
            return "Il file di testi non è leggibile.";
        case Kind::tooLarge:
            return "Il file di testi è troppo grande.";
        case Kind::encoding:
            return "La codifica del file di testi non è valida.";
        case Kind::syntax:
            return "Il file di testi non è valido alla riga " + std::to_string(line) + ".";
        case Kind::shape:
            return "Il file di testi non contiene un elenco di testi.";
    }
    return "Il file di testi non è leggibile.";
}

std::string decodeUTF16(std::string_view bytes, bool bigEndian) {
    auto text = utf8FromUTF16(bytes, bigEndian);
    // An empty result from the conversion, for malformed UTF-16, becomes an encoding error.
    if (!text) throw StringsFileError(StringsFileError::Kind::encoding);
    return std::move(*text);
}

// Any other character ends an unquoted token, so `a b = c;` reads the key "a" and then fails on
// the "b" where it expects "=" or ";".
bool isUnquotedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '/' || c == ':' || c == '.' || c == '-';
}

// -1 marks a non-hex character and stops the \U digit loop.
int stringsHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The old-style text form: an optional pair of braces around `key [= value];` entries.
class OldStyleParser {
public:
    explicit OldStyleParser(std::string_view text) : text_(text) {}

    StringsFile::Table parse() {
        StringsFile::Table table;
        skipSpaceAndComments();
        bool braced = false;
        // A leading "(" or "<" is an array or data value at the root, which is well-formed but
        // holds no table, so it is a shape error, not a syntax error.
        if (peek() == '{') {
            braced = true;
            ++pos_;
        } else if (peek() == '(' || peek() == '<') {
            throw StringsFileError(StringsFileError::Kind::shape);
        }
        while (true) {
            skipSpaceAndComments();
            // Reaching the end while a brace is still open is a syntax error.
            if (atEnd()) {
                if (braced) fail();
                break;
            }
            if (braced && peek() == '}') {
                ++pos_;
                skipSpaceAndComments();
                // After the closing brace only spaces and comments may follow.
                if (!atEnd()) fail();
                break;
            }
            std::string key = readText();
            skipSpaceAndComments();
            std::string value;
            if (peek() == ';') {
                value = key;  // `"key";` stands for "key" = "key";
            } else {
                if (peek() != '=') fail();
                ++pos_;
                skipSpaceAndComments();
                // A nested dictionary, array or data value is refused as a shape error: the table
                // holds texts only.
                if (peek() == '{' || peek() == '(' || peek() == '<') {
                    throw StringsFileError(StringsFileError::Kind::shape);
                }
                value = readText();
                skipSpaceAndComments();
            }
            // Every entry, including the `"key";` shorthand, must end in a semicolon.
            if (peek() != ';') fail();
            ++pos_;
            table.insert_or_assign(std::move(key), std::move(value));
        }
        return table;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // Returning '\0' at the end makes checks such as peek() == '=' fail there instead of reading
    // past the text.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    [[noreturn]] void fail() const {
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') ++line;
        }
        throw StringsFileError(StringsFileError::Kind::syntax, line);
    }

    // The bytes of the line end at the position (0 when none): LF, CR (alone or before LF, which
    // is then skipped as space), NEL, and the Unicode line and paragraph separators.
    std::size_t lineEndLength() const {
        // CR and LF return 1 here, but skipSpaceAndComments handles them as ASCII space; its `end
        // > 1` test uses this method only for the multi-byte breaks.
        const std::string_view rest = text_.substr(pos_);
        if (rest.starts_with('\n') || rest.starts_with('\r')) return 1;
        if (rest.starts_with("\xC2\x85")) return 2;
        if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
        return 0;
    }

    void skipSpaceAndComments() {
        while (!atEnd()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (const std::size_t end = lineEndLength(); end > 1) {
                pos_ += end;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!atEnd() && lineEndLength() == 0) ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                const auto close = text_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) fail();
                pos_ = close + 2;
            } else {
                return;
            }
        }
    }

    std::string readText() {
        if (peek() == '"') return readQuoted();
        const std::size_t start = pos_;
        while (!atEnd() && isUnquotedCharacter(text_[pos_])) ++pos_;
        // An empty token, such as `key = ;` or a stray "#", is a syntax error.
        if (pos_ == start) fail();
        return std::string(text_.substr(start, pos_ - start));
    }

    // Bytes other than backslash escapes are copied as they are, line breaks included. Only the
    // end of the text, before the closing quote, fails.
    std::string readQuoted() {
        ++pos_;  // opening quote
        std::string out;
        char16_t pendingHigh = 0;  // a \U high surrogate waiting for its low half
        // A high surrogate not followed at once by a \U low half becomes U+FFFD.
        const auto flushHigh = [&] {
            if (pendingHigh != 0) appendUTF8(out, 0xFFFD);
            pendingHigh = 0;
        };
        while (true) {
            if (atEnd()) fail();
            const char c = text_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                flushHigh();
                out.push_back(c);
                continue;
            }
            if (atEnd()) fail();
            const char e = text_[pos_++];
            if (e == 'U' || e == 'u') {
                char32_t value = 0;
                int digits = 0;
                // One to four hex digits are read, so "\U41" gives "A", and a fifth hex digit
                // stays in the text as a plain character.
                while (digits < 4 && !atEnd() && stringsHexValue(text_[pos_]) >= 0) {
                    value = value * 16 + static_cast<char32_t>(stringsHexValue(text_[pos_++]));
                    ++digits;
                }
                if (digits == 0) fail();
                if (value >= 0xD800 && value <= 0xDBFF) {
                    flushHigh();
                    pendingHigh = static_cast<char16_t>(value);
                } else if (value >= 0xDC00 && value <= 0xDFFF) {
                    if (pendingHigh != 0) {
                        // For example, \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                        // 0x1F600.
                        appendUTF8(out, 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) +
                                            (value - 0xDC00));
                        pendingHigh = 0;
                    } else {
                        appendUTF8(out, 0xFFFD);  // a lone low surrogate has no character
                    }
                } else {
                    flushHigh();
                    appendUTF8(out, value);
                }
                continue;
            }
            flushHigh();
            // Up to three octal digits make a code point, not a byte: "\101" is "A", and "\377" is
            // U+00FF, written as two UTF-8 bytes.
            if (e >= '0' && e <= '7') {
                char32_t value = static_cast<char32_t>(e - '0');
                for (int k = 0; k < 2 && !atEnd() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++k) {
                    value = value * 8 + static_cast<char32_t>(text_[pos_++] - '0');
                }
                appendUTF8(out, value);
                continue;
            }
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'v': out.push_back('\v'); break;
                default: out.push_back(e); break;  // \" \\ \' and any other character stand for themselves
            }
        }
        // A high surrogate left pending at the closing quote also becomes U+FFFD.
        flushHigh();
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Only ASCII space, tab, CR and LF are skipped before the prefix test.
bool looksLikeXML(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    const std::string_view rest = text.substr(i);
    return rest.starts_with("<?xml") || rest.starts_with("<!DOCTYPE") || rest.starts_with("<plist");
}

StringsFile::Table tableFromPropertyList(std::string_view bytes) {
    const auto value = PropertyList::parse(bytes);
    if (!value) throw StringsFileError(StringsFileError::Kind::syntax);
    const auto* dictionary = value->dictionary();
    if (dictionary == nullptr) throw StringsFileError(StringsFileError::Kind::shape);
    StringsFile::Table table;
    for (const auto& [key, item] : *dictionary) {
        // The root must be a dictionary with only string values. One non-string value refuses the
        // whole file.
        if (item.string() == nullptr) throw StringsFileError(StringsFileError::Kind::shape);
        table.emplace(key, *item.string());
    }
    return table;
}

}  // namespace

// The error code is the kind's integer value, from 1 for unreadable to 5 for shape.
StringsFileError::StringsFileError(Kind kind, int line)
    : Error(kDomain, static_cast<int>(kind), describe(kind, line)), kind_(kind), line_(line) {}

std::string StringsFile::decodeText(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The byte-order marks are tested before the NUL guess. A UTF-8 mark is dropped and decoding
    // continues to the validity check. With no mark, a first code unit of 00 41 reads as
    // big-endian and 41 00 as little-endian; two zero bytes fall through to UTF-8 validation.
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) bytes.remove_prefix(3);
    else if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return decodeUTF16(bytes.substr(2), false);
    else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return decodeUTF16(bytes.substr(2), true);
    else if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0) return decodeUTF16(bytes, true);
    else if (bytes.size() >= 2 && at(0) != 0 && at(1) == 0) return decodeUTF16(bytes, false);
    if (!isValidUTF8(bytes)) throw StringsFileError(StringsFileError::Kind::encoding);
    return std::string(bytes);
}

StringsFile::Table StringsFile::parse(std::string_view bytes) {
    // A binary list is sent on before decoding because its bytes are not text.
    if (bytes.starts_with("bplist")) return tableFromPropertyList(bytes);
    const std::string text = decodeText(bytes);
    // The XML test runs on the decoded text, so an XML list stored as UTF-16 reaches the
    // property-list reader as UTF-8.
    if (looksLikeXML(text)) return tableFromPropertyList(text);
    return OldStyleParser(text).parse();
}

StringsFile::Table StringsFile::readFile(const std::string& path, std::size_t maximumBytes) {
    // Looked at before it is opened: a link to a FIFO or a device is never opened.
    const int fd = openRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0) throw StringsFileError(StringsFileError::Kind::unreadable);
    struct stat st {};
    // The open descriptor is checked again, so a swap after opening still yields unreadable.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw StringsFileError(StringsFileError::Kind::unreadable);
    }
    // A file already over the limit is refused before any byte is read.
    if (static_cast<std::uint64_t>(st.st_size) > maximumBytes) {
        ::close(fd);
        throw StringsFileError(StringsFileError::Kind::tooLarge);
    }
    // Read until the end rather than trusting st_size, so a file that grew is still bounded.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // Reading goes in 64 KiB blocks into a stack buffer.
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw StringsFileError(StringsFileError::Kind::unreadable);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The limit is checked after each block, so at most maximumBytes plus one block is held
        // before a tooLarge error.
        if (bytes.size() > maximumBytes) {
            ::close(fd);
            throw StringsFileError(StringsFileError::Kind::tooLarge);
        }
    }
    ::close(fd);
    return parse(bytes);
}

}  // namespace corvane
