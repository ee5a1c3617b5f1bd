#pragma once
// GNU `du` names a path in its error lines in shell-escaped quotes after a (possibly translated)
// phrase: "du: cannot read directory '/a/x': Permission denied". The measurement parser reads the
// macOS form "du: /a/x: Permission denied". GNU also names itself by argv[0] as given
// ("/usr/bin/du: …") where macOS du always writes "du: ". This adapter rewrites both into the
// macOS form and leaves every other line as it is, so macOS-form output passes unchanged.
// Pure; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class GNUDiskUsageErrorAdapter {
public:
    // The error text with GNU lines rewritten. A line is rewritten only when its quoted word
    // decodes to an absolute path without line breaks and is followed by ':'.
    static std::string adapt(std::string_view errorText);

    // Decodes one shell-escaped word ('…', "…", $'…' and backslash escapes, concatenated) that
    // starts at `position`; on success `position` is just past the word.
    static std::optional<std::string> decodeShellWord(std::string_view text, std::size_t& position);
};

}  // namespace corvane
