#pragma once
// Path text helpers shared by the personal-file engines (policies, planner, discovery, walk).
// Lexical only: nothing here touches the disk. Paths are absolute host paths; "standardized"
// means PathUtilities' lexical standard form. Pure and thread-safe.

#include <string>
#include <string_view>

namespace corvane::PersonalPaths {

// The lexical standard form; a path that already is one (the common case for tool output) is
// returned without being split.
std::string standardized(std::string_view path);
// True when `path` has no ".", ".." or empty component and no trailing "/" (except "/").
bool isStandardized(std::string_view path) noexcept;

// `path` equals `ancestor` or lies below it, component-wise ("/a/bc" is not inside "/a/b").
// Both standardized.
bool isWithin(std::string_view path, std::string_view ancestor) noexcept;

// ASCII lower case (file-system names are compared byte-wise beyond ASCII).
std::string lowercased(std::string_view text);
// The lowercased extension of the last component, read as a file name ("" when none).
std::string lowercasedExtension(std::string_view pathOrName);
// `text` contains `fragment`, ignoring ASCII letter case.
bool containsIgnoringCase(std::string_view text, std::string_view fragment) noexcept;

// `path` + "/" + `name`, for a standardized absolute `path` ("/" + "a" -> "/a").
std::string childPath(std::string_view path, std::string_view name);

}  // namespace corvane::PersonalPaths
