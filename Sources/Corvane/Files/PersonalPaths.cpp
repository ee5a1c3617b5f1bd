/*
 * Builds and tests absolute path text without touching the disk. isStandardized scans a path one
 * component at a time, so standardized can return it unchanged and call PathUtilities only for
 * paths that need rewriting. Case folding changes only the 26 ASCII capitals, so any other byte,
 * including UTF-8 sequences, compares as it is.
 */
#include "Corvane/Files/PersonalPaths.h"

#include <algorithm>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane::PersonalPaths {

namespace {
// Only 'A' to 'Z' move, so bytes from 0x80 up stay as they are and multibyte names are never
// altered.
char asciiLowerForPaths(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool isStandardized(std::string_view path) noexcept {
    if (path.empty()) return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    // A leading "/" is skipped so the root gives no empty first part. After the last part, start
    // becomes size + 1 and the loop ends; for "/a//b" the empty part between the slashes returns
    // false.
    std::size_t start = path.front() == '/' ? 1 : 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string standardized(std::string_view path) {
    if (isStandardized(path)) return std::string(path);
    return PathUtilities::standardizedPath(path);
}

bool isWithin(std::string_view path, std::string_view ancestor) noexcept {
    // Any absolute path lies within "/", which the boundary test below would reject because "/" is
    // not followed by another "/".
    if (ancestor == "/") return !path.empty() && path.front() == '/';
    if (path.size() < ancestor.size() || path.compare(0, ancestor.size(), ancestor) != 0) return false;
    // The byte right after the matched prefix must begin a new component, or the path must end
    // exactly there.
    return path.size() == ancestor.size() || path[ancestor.size()] == '/';
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), asciiLowerForPaths);
    return result;
}

std::string lowercasedExtension(std::string_view pathOrName) {
    return lowercased(PathUtilities::pathExtension(pathOrName));
}

bool containsIgnoringCase(std::string_view text, std::string_view fragment) noexcept {
    // An empty fragment matches any text, even empty text.
    if (fragment.empty()) return true;
    if (fragment.size() > text.size()) return false;
    const auto found = std::search(text.begin(), text.end(), fragment.begin(), fragment.end(),
                                   [](char a, char b) { return asciiLowerForPaths(a) == asciiLowerForPaths(b); });
    return found != text.end();
}

std::string childPath(std::string_view path, std::string_view name) {
    std::string result;
    result.reserve(path.size() + 1 + name.size());
    result.append(path);
    // Adding no "/" after a path that already ends in one keeps "/" + "a" from becoming "//a"; an
    // empty path gives "/name".
    if (result.empty() || result.back() != '/') result.push_back('/');
    result.append(name);
    return result;
}

}  // namespace corvane::PersonalPaths
