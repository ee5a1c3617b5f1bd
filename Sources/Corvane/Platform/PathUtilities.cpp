/*
 * Path text is split, rebuilt and resolved here. splitComponents feeds both standardizedPath and
 * pathComponents, and extensionDot is shared by pathExtension and deletingPathExtension, so the
 * two always agree on where an extension starts. canonicalPath chains the others: it standardises
 * the path, trims components with lastPathComponent and deletingLastPathComponent until realPath
 * succeeds, rebuilds the path with appendingPathComponent, and applies withoutPrivatePrefix. Only
 * realPath and sameFile read the file system.
 */
#include "Corvane/Platform/PathUtilities.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace corvane::PathUtilities {

namespace {

// Non-empty components in order ("." and ".." kept).
std::vector<std::string_view> splitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Using "<=" lets a path ending in "/" make one last pass with start == size: find gives npos,
    // end equals start, nothing is pushed, and the loop breaks.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The start of the extension's dot in `path`, or npos.
std::size_t extensionDot(std::string_view path) {
    const std::string_view trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = trimmed.find_last_of('.');
    // The last dot is searched over the whole path, so "a.b/c" finds the dot at 1, which is before
    // nameStart 4 and is rejected. A dot at nameStart (".hidden") or at the very end ("name.") is
    // rejected too.
    if (dot == std::string_view::npos || dot <= nameStart || dot + 1 >= trimmed.size()) {
        return std::string_view::npos;
    }
    return dot;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Both stat calls must succeed, and device plus inode must match, so identical text is not
    // enough and a missing file never matches.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The Mac shows "/private/var/…" as "/var/…" when both name the same file.
std::string withoutPrivatePrefix(const std::string& resolved, const MacRoot& root) {
    const std::optional<std::string> mac = root.macPath(resolved);
    constexpr std::string_view privatePrefix = "/private/";
    // The prefix must be strictly longer than "/private/", so "/private/" itself is never
    // shortened to "/".
    if (!mac || mac->size() <= privatePrefix.size() || mac->compare(0, privatePrefix.size(), privatePrefix) != 0) {
        return resolved;
    }
    // Cutting one character less keeps the leading slash: "/private/var/x" becomes "/var/x".
    const std::string shorter = root.path(std::string_view(*mac).substr(privatePrefix.size() - 1));
    return sameFile(shorter, resolved) ? shorter : resolved;
}

}  // namespace

std::string standardizedPath(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    for (const std::string_view part : splitComponents(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." only cancels a real name. After a kept ".." it stacks, so "a/../../b" pops
            // "a", then keeps ".." and gives "../b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);  // a relative path keeps climbing above its start
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '/';
        result += kept[i];
    }
    // Only a relative path can end up empty here, because an absolute one starts with "/".
    if (result.empty()) return std::string(1, '.');
    return result;
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> result;
    if (!path.empty() && path.front() == '/') result.emplace_back("/");
    for (const std::string_view part : splitComponents(path)) result.emplace_back(part);
    return result;
}

std::string lastPathComponent(std::string_view path) {
    const std::string_view trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") return "/";
    const std::size_t slash = trimmed.find_last_of('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    const std::string_view trimmed = withoutTrailingSlashes(path);
    if (trimmed.empty() || trimmed == "/") return std::string(trimmed);
    const std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    // A slash at index 0 means the parent is the root, so "/a" gives "/". Trimming again turns
    // "a//b" into "a".
    return std::string(withoutTrailingSlashes(trimmed.substr(0, slash == 0 ? 1 : slash)));
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    while (!component.empty() && component.back() == '/') component.remove_suffix(1);
    std::string result(withoutTrailingSlashes(path));
    if (component.empty()) return result;
    // An empty path gets no leading "/", and "/" already ends in one, so "/" plus "b" gives "/b".
    if (!result.empty() && result.back() != '/') result += '/';
    result += component;
    return result;
}

std::string pathExtension(std::string_view path) {
    const std::size_t dot = extensionDot(path);
    if (dot == std::string_view::npos) return {};
    // The dot index refers to the trimmed text, so it is sliced from the trimmed text as well.
    return std::string(withoutTrailingSlashes(path).substr(dot + 1));
}

std::string deletingPathExtension(std::string_view path) {
    const std::size_t dot = extensionDot(path);
    if (dot == std::string_view::npos) return std::string(withoutTrailingSlashes(path));
    // The dot lies before any trailing slashes, so taking the prefix of the untrimmed path also
    // drops them.
    return std::string(path.substr(0, dot));
}

std::optional<std::string> realPath(std::string_view path) {
    if (path.empty()) return std::nullopt;
    const std::string text(path);
    // With a null buffer, realpath allocates the result with malloc, and std::free releases it
    // when the pointer goes out of scope.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string resolvingSymlinksInPath(std::string_view path, const MacRoot& root) {
    const std::optional<std::string> resolved = realPath(path);
    if (!resolved) return std::string(path);
    return withoutPrivatePrefix(*resolved, root);
}

std::string canonicalPath(std::string_view path, const MacRoot& root) {
    const std::string standard = standardizedPath(path);
    if (standard.empty()) return standard;
    // Walk back from the whole path to the longest leading part that exists.
    std::string existing = standard;
    std::string missingTail;
    std::optional<std::string> resolved = realPath(existing);
    // Example: "/x/missing/y" where only "/x" exists. The tail becomes "y", then "missing/y", and
    // "/x" resolves. The loop stops at "/" or "." because neither can be shortened.
    while (!resolved && existing != "/" && existing != ".") {
        const std::string last = lastPathComponent(existing);
        missingTail = missingTail.empty() ? last : last + "/" + missingTail;
        const std::string parent = deletingLastPathComponent(existing);
        // A bare relative name such as "a" has the parent "", so it falls back to ".", which
        // realpath resolves against the current folder.
        existing = parent.empty() ? "." : parent;
        resolved = realPath(existing);
    }
    if (!resolved) return standard;  // not even "/" or "." resolves: nothing better to offer
    const std::string head = withoutPrivatePrefix(*resolved, root);
    return standardizedPath(appendingPathComponent(head, missingTail));
}

}  // namespace corvane::PathUtilities
