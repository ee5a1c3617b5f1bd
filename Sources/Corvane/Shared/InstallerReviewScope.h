#pragma once
// The kind filter of the installer list: disk images, everything else, or every installer.
// Pure; any thread.

#include <array>
#include <optional>
#include <string_view>

#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/RawValueTable.h"

namespace corvane {

enum class InstallerReviewScope { diskImages, packagesAndArchives, all };
inline constexpr auto kAllInstallerReviewScopes = rawValues::allCases<InstallerReviewScope, 3>();

std::string_view toString(InstallerReviewScope scope) noexcept;
std::optional<InstallerReviewScope> installerReviewScopeFromString(std::string_view raw) noexcept;

// The lower-cased extension of the file's name is "dmg", "img" or "iso".
bool isDiskImagePath(std::string_view path);
// An installer row (category installers) that the scope shows.
bool installerReviewScopeKeeps(InstallerReviewScope scope, const CleanupItem& item);

}  // namespace corvane
