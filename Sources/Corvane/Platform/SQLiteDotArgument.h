#pragma once

#include <string>
#include <string_view>

namespace corvane {

// `text` as one argument of a dot-command of SQLite's shell, whatever it holds: in double
// quotes, whose backslash escapes the shell resolves, so a path with a space, a quote or a
// newline reaches the command whole and cannot end its line.
std::string sqliteDotArgument(std::string_view text);

}  // namespace corvane
