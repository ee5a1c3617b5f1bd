/*
 * Implements the engines' path forms on top of PathUtilities, changing only the edges: relative
 * input passes through standardized and resolvingSymlinks unchanged, link resolution climbs toward
 * "/" until some prefix exists and then reattaches the rest, and folder listing calls
 * opendir/readdir directly so that a failed read is reported, not silently cut short.
 */
#include "Corvane/Applications/ApplicationPaths.h"

#include <cerrno>
#include <dirent.h>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane::ApplicationPaths {

bool isFileURL(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts = PathUtilities::pathComponents(path);
    // Drops the root component that PathUtilities puts first for an absolute path, so "/a/b"
    // yields {"a","b"}.
    if (!parts.empty() && parts.front() == "/") parts.erase(parts.begin());
    return parts;
}

std::string standardized(std::string_view path) {
    if (!isFileURL(path)) return std::string(path);
    return PathUtilities::standardizedPath(path);
}

std::string resolvingSymlinks(std::string_view path) {
    if (!isFileURL(path)) return std::string(path);
    std::string head = standardized(path);
    std::string tail;
    for (;;) {
        if (const auto resolved = PathUtilities::realPath(head)) {
            // Example: for "/a/b/c" where only "/a" exists and resolves to "/x/a", the loop moves
            // "/c" and then "/b" into the tail and returns "/x/a/b/c".
            if (tail.empty()) return *resolved;
            // A prefix that resolves to "/" would otherwise give "//b"; the tail already starts
            // with "/".
            return *resolved == "/" ? tail : *resolved + tail;
        }
        // Not even "/" resolved, so the standardized input is returned as is.
        if (head == "/") return standardized(path);
        const auto slash = head.find_last_of('/');
        tail = head.substr(slash) + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

std::string canonical(std::string_view path) { return standardized(resolvingSymlinks(standardized(path))); }

std::string lastComponent(std::string_view path) { return PathUtilities::lastPathComponent(path); }

std::string deletingExtension(std::string_view name) { return PathUtilities::deletingPathExtension(name); }

std::string parent(std::string_view path) {
    if (isFileURL(path)) return PathUtilities::deletingLastPathComponent(PathUtilities::standardizedPath(path));
    // Relative input stays as written (see standardized); its folder is the text before the last "/".
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

std::string appending(std::string_view folder, std::string_view component) {
    std::string result(folder);
    if (result.empty() || result.back() != '/') result += '/';
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    result += component;
    return result;
}

bool isStrictlyUnder(std::string_view path, std::string_view root) noexcept {
    if (root == "/") return path.size() > 1 && path.front() == '/';
    // The "/" right after the root keeps "/Applications2" out of "/Applications", and the size
    // check rejects "/Applications/".
    return path.size() > root.size() + 1 && path.substr(0, root.size()) == root && path[root.size()] == '/';
}

std::optional<std::vector<std::string>> directoryNames(const std::string& directory) {
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; only a reset errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Captured before closedir, which may change errno.
    const bool failed = errno != 0;
    ::closedir(stream);
    if (failed) return std::nullopt;
    return names;
}

}  // namespace corvane::ApplicationPaths
