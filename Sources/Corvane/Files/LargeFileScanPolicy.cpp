/*
 * Holds the exclusion tables of the personal-file searches and turns them into `find` arguments
 * and into the walk's own pruning and inclusion tests. findArguments gathers the excluded
 * subtrees, hidden names, excluded names and package extensions as alternative tests, and
 * largeRegularFilesExpression wraps them with pruneExpression before the regular-file and size
 * tests. shouldPrune and shouldIncludeFile apply the same tables to single paths, working on
 * standardized forms so they compare equal to the standardized subtrees.
 */
#include "Corvane/Files/LargeFileScanPolicy.h"

#include <algorithm>

#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane::LargeFileScanPolicy {

const std::set<std::string>& excludedEntryNames() {
    static const std::set<std::string> names = {"node_modules", "vendor", "DerivedData", ".build"};
    return names;
}

const std::set<std::string>& managedPackageExtensions() {
    static const std::set<std::string> extensions = {"app",     "framework",     "appex",         "plugin",
                                                     "bundle",  "photoslibrary", "imovielibrary", "musiclibrary",
                                                     "theater", "fcpbundle"};
    return extensions;
}

std::vector<std::string> excludedSubtrees(const std::string& home) {
    std::vector<std::string> subtrees;
    for (const char* relative : {"Library", "Applications", "Music/Music", "Movies/TV"}) {
        // Standardized so that isWithin in shouldPrune compares like forms with the standardized
        // entry.
        subtrees.push_back(PersonalPaths::standardized(PathUtilities::appendingPathComponent(home, relative)));
    }
    return subtrees;
}

std::string escapeFindPath(std::string_view path) {
    std::string escaped;
    escaped.reserve(path.size() + 8);
    for (const char c : path) {
        // Escapes only find's pattern characters: /Users/me/a[1] becomes /Users/me/a\[1\].
        if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::vector<std::string> findArguments(const std::string& home, std::int64_t minimumSize) {
    std::vector<std::vector<std::string>> alternatives;
    for (const auto& subtree : excludedSubtrees(home)) alternatives.push_back({"-path", escapeFindPath(subtree)});
    alternatives.push_back({"-name", ".*"});
    for (const auto& name : excludedEntryNames()) alternatives.push_back({"-name", name});  // a std::set: ascending
    // -iname makes the package test ignore letter case, so "Foo.APP" is pruned like "Foo.app",
    // matching the lowercased extension that shouldPrune checks.
    for (const auto& extension : managedPackageExtensions()) alternatives.push_back({"-iname", "*." + extension});
    return largeRegularFilesExpression(alternatives, minimumSize);
}

std::vector<std::string> pruneExpression(const std::vector<std::vector<std::string>>& groups) {
    std::vector<std::string> arguments;
    if (groups.empty()) return arguments;
    arguments.emplace_back("(");
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // The parentheses keep the alternatives' -o inside the prune test; the trailing -o lets
        // whatever follows apply only to entries that were not pruned.
        if (i > 0) arguments.emplace_back("-o");
        arguments.insert(arguments.end(), groups[i].begin(), groups[i].end());
    }
    arguments.insert(arguments.end(), {")", "-prune", "-o"});
    return arguments;
}

std::vector<std::string> largeRegularFilesExpression(const std::vector<std::vector<std::string>>& groups,
                                                     std::int64_t minimumSize) {
    std::vector<std::string> arguments = pruneExpression(groups);
    arguments.insert(arguments.end(), {"-type", "f"});
    if (minimumSize > 0) {
        arguments.emplace_back("-size");
        // find's +Nc means more than N bytes, so minimumSize 100 becomes "+99c" and a file of
        // exactly 100 bytes still prints; at 0 or below no size test is added.
        arguments.push_back("+" + std::to_string(minimumSize - 1) + "c");
    }
    arguments.emplace_back("-print0");
    return arguments;
}

bool shouldIncludeFile(const std::string& path) {
    // A relative or empty path is never reported.
    if (path.empty() || path.front() != '/') return false;
    const std::string file = PersonalPaths::standardized(path);
    const std::vector<std::string> folders =
        PathUtilities::pathComponents(PathUtilities::deletingLastPathComponent(file));
    // Any two consecutive parent folders "build" then "intermediates" exclude the file, wherever
    // they sit on its path.
    for (std::size_t i = 0; i + 1 < folders.size(); ++i) {
        if (folders[i] == "build" && folders[i + 1] == "intermediates") return false;
    }
    if (PersonalPaths::lowercasedExtension(file) == "a") {
        return std::find(folders.begin(), folders.end(), "target") == folders.end();
    }
    return true;
}

bool shouldPrune(const std::string& entry, const std::string& root, const std::string& home) {
    // Any relative or empty argument prunes, so an unusable input never widens the walk.
    if (entry.empty() || entry.front() != '/' || root.empty() || root.front() != '/' || home.empty() ||
        home.front() != '/') {
        return true;
    }
    const std::string standardEntry = PersonalPaths::standardized(entry);
    const std::string standardRoot = PersonalPaths::standardized(root);
    if (!PersonalPaths::isWithin(standardEntry, standardRoot)) return true;
    for (const auto& subtree : excludedSubtrees(home)) {
        if (PersonalPaths::isWithin(standardEntry, subtree)) return true;
    }
    const std::string standardHome = PersonalPaths::standardized(home);
    const std::vector<std::string> components = PathUtilities::pathComponents(standardEntry);
    // Below home, testing starts after home's own components, so a hidden or excluded name in the
    // home path itself is not held against its entries; with home "/Users/me" (components "/",
    // "Users", "me"), "/Users/me/.ssh/key" is tested from ".ssh" on and is pruned. Outside home,
    // only the leading "/" is skipped.
    const std::size_t start =
        PersonalPaths::isWithin(standardEntry, standardHome) ? PathUtilities::pathComponents(standardHome).size() : 1;
    const auto& names = excludedEntryNames();
    const auto& packages = managedPackageExtensions();
    for (std::size_t i = start; i < components.size(); ++i) {
        const std::string& component = components[i];
        if (component.front() == '.') return true;
        if (names.count(component) != 0) return true;
        if (packages.count(PersonalPaths::lowercasedExtension(component)) != 0) return true;
    }
    return false;
}

}  // namespace corvane::LargeFileScanPolicy
