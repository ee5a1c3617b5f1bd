/*
 * Package checks are a binary search over the sorted extension table; isPackageName first cuts off
 * and lower-cases the name's extension.
 */
#include "CorvaneCloudCore/CloudPackageExtensions.h"

#include <algorithm>
#include <string>

namespace corvane::CloudPackageExtensions {

// The order is checked at compile time, since binary_search can miss entries in an unsorted table.
static_assert(std::is_sorted(kPackageExtensions.begin(), kPackageExtensions.end()));

bool isPackageExtension(std::string_view lowercaseExtension) noexcept {
    return std::binary_search(kPackageExtensions.begin(), kPackageExtensions.end(), lowercaseExtension);
}

bool isPackageName(std::string_view name) noexcept {
    const auto dot = name.rfind('.');
    // Rejects no dot, a leading dot (".pages") and a trailing dot ("a.").
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const std::string_view extension = name.substr(dot + 1);
    // No table entry comes near 32 characters, so longer extensions are refused before being
    // copied.
    if (extension.size() > 32) return false;
    std::string lowered(extension);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return isPackageExtension(lowered);
}

}  // namespace corvane::CloudPackageExtensions
