#pragma once
// Reader of ".strings" files: the old-style text form ("key" = "value"; with comments, escapes
// and unquoted simple tokens, in UTF-8 or UTF-16) and the property-list forms (XML, binary)
// whose root is a dictionary of texts. Used for our own catalogues and for other applications'
// bundles, so every input is treated as untrusted: bad bytes give a StringsFileError, never a
// crash. Stateless; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Corvane/Shared/Error.h"

namespace corvane {

class StringsFileError : public Error {
public:
    static constexpr const char* kDomain = "Corvane.StringsFile";
    enum class Kind {
        unreadable = 1,  // missing, not a regular file, or a read failed
        tooLarge,        // above the caller's size limit
        encoding,        // not valid UTF-8 / UTF-16
        syntax,          // malformed text (line() tells where)
        shape,           // well-formed, but not a dictionary of texts
    };

    StringsFileError(Kind kind, int line = 0);
    Kind kind() const noexcept { return kind_; }
    // 1-based line of a syntax error in the decoded text; 0 when not applicable.
    int line() const noexcept { return line_; }

    CORVANE_ERROR_BOILERPLATE(StringsFileError)

private:
    Kind kind_;
    int line_;
};

struct StringsFile {
    using Table = std::map<std::string, std::string>;

    static constexpr std::size_t defaultMaximumBytes = 16u << 20;

    // Parses the bytes of a strings file; a key given twice keeps its last value. Throws
    // StringsFileError.
    static Table parse(std::string_view bytes);
    // Reads at most `maximumBytes` and parses them. Throws StringsFileError.
    static Table readFile(const std::string& path, std::size_t maximumBytes = defaultMaximumBytes);

    // The bytes as UTF-8 text: a UTF-8 byte-order mark is dropped; UTF-16 is recognised by its
    // byte-order mark (LE or BE) or, without one, by a NUL in the first code unit. Throws
    // StringsFileError(encoding).
    static std::string decodeText(std::string_view bytes);
};

}  // namespace corvane
