#include "Corvane/Scanner/PathText.h"

namespace corvane {

std::string standardizedPath(std::string_view path) {
    const bool absolute = isAbsolutePath(path);
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == ".") {
            // nothing
        } else if (component == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(component);
            }
        } else {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& component : kept) {
        if (absolute || !result.empty()) result += '/';
        result += component;
    }
    if (absolute && result.empty()) return std::string(1, '/');
    return result;
}

std::string appendingPathComponent(std::string_view base, std::string_view component) {
    std::string result(base);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (result.empty()) return std::string(component);
    if (result.back() != '/') result += '/';
    result += component;
    return result;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> components;
    if (isAbsolutePath(path)) components.emplace_back("/");
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

}  // namespace corvane
