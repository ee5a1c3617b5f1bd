#pragma once
// Lexical path helpers of the scanner: what a file URL's standardized path, appending and last
// component give on the platform, done on plain path text. Nothing here touches the disk.

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Absolute paths only: "/a//b/./c/../d/" -> "/a/b/d". ".." at the root stays at the root.
// A relative path is returned with the same clean-up but no leading "/".
std::string standardizedPath(std::string_view path);

// `base` + "/" + `component` with exactly one separator ("" base gives the component).
std::string appendingPathComponent(std::string_view base, std::string_view component);

// "/a/b" -> "b", "/a/b/" -> "b", "/" -> "/".
std::string lastPathComponent(std::string_view path);

// "/a/b" -> "/a", "/a" -> "/", "/" -> "/".
std::string deletingLastPathComponent(std::string_view path);

// "/" first, then every non-empty component: "/var/folders/x" -> {"/", "var", "folders", "x"}.
std::vector<std::string> pathComponents(std::string_view path);

inline bool isAbsolutePath(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

}  // namespace corvane
