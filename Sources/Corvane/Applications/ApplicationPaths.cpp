#include "Corvane/Applications/ApplicationPaths.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace corvane::ApplicationPaths {

bool isFileURL(std::string_view path) noexcept { return !path.empty() && path.front() == '/'; }

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto slash = path.find('/', i);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > i) parts.emplace_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

std::string standardized(std::string_view path) {
    if (!isFileURL(path)) return std::string(path);
    std::vector<std::string> kept;
    for (auto& part : components(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    if (kept.empty()) return "/";
    std::string result;
    for (const auto& part : kept) {
        result += '/';
        result += part;
    }
    return result;
}

namespace {

bool realPath(const std::string& path, std::string& out) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    out = resolved.get();
    return true;
}

}  // namespace

std::string resolvingSymlinks(std::string_view path) {
    if (!isFileURL(path)) return std::string(path);
    std::string head = standardized(path);
    std::string tail;
    for (;;) {
        std::string resolved;
        if (realPath(head, resolved)) {
            if (tail.empty()) return resolved;
            return resolved == "/" ? tail : resolved + tail;
        }
        if (head == "/") return standardized(path);
        const auto slash = head.find_last_of('/');
        tail = head.substr(slash) + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

std::string canonical(std::string_view path) { return standardized(resolvingSymlinks(standardized(path))); }

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return std::string(path);
    if (path.size() == 1) return "/";
    return std::string(path.substr(slash + 1));
}

std::string deletingExtension(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string parent(std::string_view path) {
    const std::string clean = standardized(path);
    const auto slash = clean.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return clean.substr(0, slash);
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
    return path.size() > root.size() + 1 && path.substr(0, root.size()) == root && path[root.size()] == '/';
}

}  // namespace corvane::ApplicationPaths
