#include "Corvane/Files/PersonalFileReviewPolicy.h"

#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace PersonalFileReviewPolicy {

const std::set<std::string>& excludedExtensions() {
    static const std::set<std::string> extensions = {
        "framework", "build", "lproj",        "a",        "so",           "h",
        "pch",       "c",     "hpp",          "h++",      "cpp",          "c++",
        "m",         "swift", "java",         "class",    "idea",         "py",
        "rb",        "php",   "css",          "js",       "json",         "jar",
        "lib",       "dylib", "dll",          "ocx",      "pth",          "db",
        "rpl",       "hds",   "info",         "def",      "properties",   "proofingtool",
        "bup",       "ar",    "tmp",          "hg",       "vsd",          "xsd",
        "xslt",      "xsl",   "entitlements", "xcconfig", "sparsebundle", "dsym",
        "cer",       "crt",   "applescript",  "version",  "asset",        "prefab",
        "unity",     "html",  "scss",         "sh",       "bash",         "scala",
        "sc",        "cs",    "cake",         "coffee",   "cshtml",       "csx",
        "ts",        "vim",   "vue",          "plist",    "yml",          "yaml",
        "gradle",    "md",    "ruby",         "gemfile",  "gem",          "sql"};
    return extensions;
}

const std::vector<std::string>& excludedNameFragments() {
    static const std::vector<std::string> fragments = {
        ".git",         ".svn",    ".Trash",           ".DS_Store", "credits",
        "infoplist",    "web-inf", "backups.backupdb", "licence",   "license",
        "node_modules", "gems",    "bower_components"};
    return fragments;
}

std::optional<Exclusion> exclusion(const std::string& path, const std::optional<std::string>& root) {
    if (path.empty() || path.front() != '/') return Exclusion::byComponent();
    const std::string file = PersonalPaths::standardized(path);
    std::vector<std::string> names;
    bool belowRoot = false;
    if (root && !root->empty() && root->front() == '/') {
        const std::string base = PersonalPaths::standardized(*root);
        if (PersonalPaths::isWithin(file, base)) {
            belowRoot = true;
            const std::vector<std::string> all = PathUtilities::pathComponents(file);
            const std::size_t skip = PathUtilities::pathComponents(base).size();
            names.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
        }
    }
    if (!belowRoot) names.push_back(PathUtilities::lastPathComponent(file));

    const auto& extensions = excludedExtensions();
    for (const auto& name : names) {
        std::string extension = PersonalPaths::lowercasedExtension(name);
        if (extensions.count(extension) != 0) return Exclusion::byExtension(std::move(extension));
        for (const auto& fragment : excludedNameFragments()) {
            if (PersonalPaths::containsIgnoringCase(name, fragment)) return Exclusion::byComponent();
        }
    }
    return std::nullopt;
}

}  // namespace PersonalFileReviewPolicy

namespace SimilarImageScanPolicy {
const std::set<std::string>& excludedImageExtensions() {
    static const std::set<std::string> extensions = {"psd", "psb"};
    return extensions;
}
}  // namespace SimilarImageScanPolicy

}  // namespace corvane
