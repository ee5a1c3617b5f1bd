/*
 * Converts the installer filter scope to and from its stored name, and decides which installer
 * rows each scope keeps, based on the file's extension.
 */
#include "Corvane/Shared/InstallerReviewScope.h"

#include <algorithm>
#include <cctype>
#include <string>


namespace corvane {

namespace {

// The names follow the order in which the enum declares its cases.
constexpr std::array<std::string_view, 3> kInstallerReviewScopeNames{"diskImages", "packagesAndArchives", "all"};

}  // namespace

std::string_view toString(InstallerReviewScope scope) noexcept {
    return rawValues::rawValue(kInstallerReviewScopeNames, scope);
}

std::optional<InstallerReviewScope> installerReviewScopeFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<InstallerReviewScope>(kInstallerReviewScopeNames, raw);
}

// Trailing slashes are removed, but a lone "/" is kept. For example, "/x/Setup.DMG/" gives the
// name "Setup.DMG" and the extension "dmg", so it is true.
bool isDiskImagePath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // When there is no slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    // A name with no dot, or whose only dot is its first character (".iso"), has no extension.
    std::string extension(dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "dmg" || extension == "img" || extension == "iso";
}

// Rows of any other category are dropped under every scope, including all.
bool installerReviewScopeKeeps(InstallerReviewScope scope, const CleanupItem& item) {
    if (item.category != CleanupCategory::installers) return false;
    switch (scope) {
        case InstallerReviewScope::diskImages:
            return isDiskImagePath(item.path);
        case InstallerReviewScope::packagesAndArchives:
            return !isDiskImagePath(item.path);
        case InstallerReviewScope::all:
            return true;
    }
    return false;
}

}  // namespace corvane
