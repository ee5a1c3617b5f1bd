#include "CorvaneCloudCore/CloudPackageExtensions.h"

#include <algorithm>
#include <array>
#include <string>

namespace corvane::CloudPackageExtensions {

namespace {

// Lowercased, sorted for binary search.
constexpr std::array<std::string_view, 31> kCloudPackageExtensions{
    "app",          "appex",         "band",        "bundle",       "component",   "docset",
    "fcpbundle",    "framework",     "imovielibrary", "kext",       "key",         "logicx",
    "mdimporter",   "mpkg",          "musiclibrary", "numbers",     "pages",       "photoslibrary",
    "pkg",          "playground",    "plugin",      "prefpane",     "qlgenerator", "rtfd",
    "saver",        "scptd",         "sparsebundle", "theater",     "xcarchive",   "xcodeproj",
    "xcworkspace",
};

}  // namespace

bool isPackageName(std::string_view name) noexcept {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 16) return false;
    std::string lowered(extension);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::binary_search(kCloudPackageExtensions.begin(), kCloudPackageExtensions.end(), lowered);
}

}  // namespace corvane::CloudPackageExtensions
