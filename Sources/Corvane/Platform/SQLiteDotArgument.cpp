/*
 * Quotes text as one SQLite shell dot-command argument: a backslash before each backslash or
 * quote, \n and \r for line breaks, so a"b becomes "a\"b".
 */
#include "Corvane/Platform/SQLiteDotArgument.h"

namespace corvane {

std::string sqliteDotArgument(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
            quoted.push_back(c);
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "\"";
}

}  // namespace corvane
