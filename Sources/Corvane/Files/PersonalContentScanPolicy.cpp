#include "Corvane/Files/PersonalContentScanPolicy.h"

#include <algorithm>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane::PersonalContentScanPolicy {

const std::set<std::string>& managedDirectoryExtensions() {
    static const std::set<std::string> extensions = [] {
        std::set<std::string> all = LargeFileScanPolicy::managedPackageExtensions();
        all.insert("xcassets");
        return all;
    }();
    return extensions;
}

std::vector<std::string> findArguments(std::int64_t minimumLogicalSize,
                                       const std::set<std::string>& additionalExcludedExtensions) {
    std::vector<std::vector<std::string>> groups;
    groups.push_back({"-name", ".*"});
    for (const auto& fragment : PersonalFileReviewPolicy::excludedNameFragments()) {
        groups.push_back({"-iname", "*" + LargeFileScanPolicy::escapeFindPath(fragment) + "*"});
    }
    std::set<std::string> extensions = PersonalFileReviewPolicy::excludedExtensions();
    extensions.insert(managedDirectoryExtensions().begin(), managedDirectoryExtensions().end());
    extensions.insert(additionalExcludedExtensions.begin(), additionalExcludedExtensions.end());
    for (const auto& extension : extensions) {
        groups.push_back({"-iname", "*." + LargeFileScanPolicy::escapeFindPath(extension)});
    }

    return LargeFileScanPolicy::largeRegularFilesExpression(groups, minimumLogicalSize);
}

std::vector<std::string> excludedSubtrees(const std::string& home) {
    const MacRoot mac = MacRoot::current();
    std::vector<std::string> subtrees = {PersonalPaths::standardized(mac.path("/System")),
                                         PersonalPaths::standardized(mac.path("/Library"))};
    for (const char* relative : {"Library", "Music/Music", "Music/iTunes"}) {
        subtrees.push_back(PersonalPaths::standardized(PathUtilities::appendingPathComponent(home, relative)));
    }
    return subtrees;
}

bool allowsPath(const std::string& path, const std::string& root, const std::string& home) {
    if (path.empty() || path.front() != '/' || root.empty() || root.front() != '/' || home.empty() ||
        home.front() != '/') {
        return false;
    }
    const std::string file = PersonalPaths::standardized(path);
    const std::string standardRoot = PersonalPaths::standardized(root);
    const std::string standardHome = PersonalPaths::standardized(home);
    if (!PersonalPaths::isWithin(file, standardRoot)) return false;
    for (const auto& subtree : excludedSubtrees(standardHome)) {
        if (PersonalPaths::isWithin(file, subtree)) return false;
    }
    const std::string base = PersonalPaths::isWithin(file, standardHome)
                                 ? standardHome
                                 : PathUtilities::deletingLastPathComponent(standardRoot);
    const std::vector<std::string> components = PathUtilities::pathComponents(file);
    const std::size_t start = PathUtilities::pathComponents(base).size();
    const auto& managed = managedDirectoryExtensions();
    for (std::size_t i = start; i < components.size(); ++i) {
        if (components[i].front() == '.') return false;
        if (managed.count(PersonalPaths::lowercasedExtension(components[i])) != 0) return false;
    }
    return !PersonalFileReviewPolicy::exclusion(file, base).has_value();
}

bool allowsChild(const std::string& file, bool folderAllowed, const std::vector<std::string>& excluded) {
    if (!folderAllowed) return false;
    // The folder's components passed; below the same base only the last name is new, and an
    // excluded subtree can hold the file without holding its folder only by being the file.
    if (std::find(excluded.begin(), excluded.end(), file) != excluded.end()) return false;
    const std::string name = PathUtilities::lastPathComponent(file);
    if (name.empty() || name.front() == '.') return false;
    if (managedDirectoryExtensions().count(PersonalPaths::lowercasedExtension(name)) != 0) return false;
    if (PersonalFileReviewPolicy::excludedExtensions().count(PersonalPaths::lowercasedExtension(name)) != 0) return false;
    for (const auto& fragment : PersonalFileReviewPolicy::excludedNameFragments()) {
        if (PersonalPaths::containsIgnoringCase(name, fragment)) return false;
    }
    return true;
}

bool isManagedDirectory(const std::optional<UniformType>& contentType, bool isPackage) {
    if (isPackage) return true;
    if (!contentType) return false;
    using C = UniformType::Conformance;
    return contentType->conformsTo(C::package) || contentType->conformsTo(C::bundle) ||
           contentType->conformsTo(C::applicationBundle);
}

}  // namespace corvane::PersonalContentScanPolicy
