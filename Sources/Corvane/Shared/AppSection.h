#pragma once
// The sections of the main window, in sidebar order, with their titles (Italian localisation
// keys), accents and image resource names.

#include <array>
#include <optional>
#include <string_view>

#include "Corvane/Shared/CorvaneTheme.h"

namespace corvane {

enum class AppSection {
    deviceStatus,
    overview,
    cleanup,
    protection,
    performance,
    applications,
    clutter,
    spaceMap,
    cloudCleanup,
    toolbox,
    activity,
};

inline constexpr std::array<AppSection, 11> kAllAppSections{
    AppSection::deviceStatus, AppSection::overview,     AppSection::cleanup,  AppSection::protection,
    AppSection::performance,  AppSection::applications, AppSection::clutter,  AppSection::spaceMap,
    AppSection::cloudCleanup, AppSection::toolbox,      AppSection::activity,
};

// Raw value (the case name), also the id.
std::string_view toString(AppSection section) noexcept;
std::optional<AppSection> appSectionFromString(std::string_view raw) noexcept;
std::string_view title(AppSection section) noexcept;
RGBColor accent(AppSection section) noexcept;
// PNG resource names (without extension) of the flat sidebar icon and the section image.
std::string_view sidebarIconResource(AppSection section) noexcept;
std::string_view sectionImageResource(AppSection section) noexcept;

}  // namespace corvane
