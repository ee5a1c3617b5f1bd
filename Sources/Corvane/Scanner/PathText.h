#pragma once
// The path helpers of the scanner: PathUtilities' lexical helpers under the short names the
// scanner's files use, plus the absolute-path test. Nothing here touches the disk.

#include <string>
#include <string_view>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

using PathUtilities::appendingPathComponent;
using PathUtilities::deletingLastPathComponent;
using PathUtilities::lastPathComponent;
using PathUtilities::pathComponents;

// PathUtilities::standardizedPath, except that a relative path that reduces to nothing gives ""
// rather than "." (the working folder): the scanner compares and builds absolute paths only,
// and an empty text matches none of them.
std::string standardizedPath(std::string_view path);

inline bool isAbsolutePath(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

}  // namespace corvane
