/*
 * Keeps one row of display data per main-window section. Every per-section query reads that row by
 * using the enum's integer value as an index into the table. Parsing goes the other way: a linear
 * search over the raw names, where the position of the match gives the enum value.
 */
#include "Corvane/Shared/AppSection.h"

namespace corvane {

namespace {

// raw is the case name that also serves as the id; title is an Italian localisation key; icon and
// image are PNG resource names.
struct SectionInfo {
    std::string_view raw;
    std::string_view title;
    RGBColor accent;
    std::string_view icon;
    std::string_view image;
};

// Rows must follow the enum's order, because info() and appSectionFromString both treat the row
// position as the enumerator's value.
constexpr std::array<SectionInfo, 11> kSections{{
    {"deviceStatus", "Stato del Mac", CorvaneTheme::mint, "corvane-nav-status-flat", "corvane-section-status"},
    {"overview", "Panoramica", CorvaneTheme::ice, "corvane-nav-overview-flat", "corvane-core-idle"},
    {"cleanup", "Recupero spazio", CorvaneTheme::mint, "corvane-nav-cleanup-flat", "corvane-section-cleanup"},
    {"protection", "Integrità", RGBColor{0.43, 0.83, 0.79}, "corvane-nav-integrity-flat", "corvane-section-integrity"},
    {"performance", "Avvio e sistema", CorvaneTheme::amber, "corvane-nav-startup-flat", "corvane-section-startup"},
    {"applications", "Applicazioni", RGBColor{0.48, 0.68, 1.0}, "corvane-nav-apps-flat", "corvane-section-apps"},
    {"clutter", "File e duplicati", CorvaneTheme::coral, "corvane-nav-duplicates-flat", "corvane-section-clutter"},
    {"spaceMap", "Mappa disco", CorvaneTheme::violet, "corvane-nav-map-flat", "corvane-section-map"},
    {"cloudCleanup", "Copie cloud", RGBColor{0.38, 0.76, 0.96}, "corvane-nav-cloud-flat", "corvane-section-cloud"},
    {"toolbox", "Strumenti", RGBColor{0.94, 0.58, 0.79}, "corvane-nav-tools-flat", "corvane-section-toolbox"},
    {"activity", "Attività", RGBColor{0.64, 0.86, 0.53}, "corvane-nav-activity-flat", "corvane-section-activity"},
}};

// Valid only for the 11 declared cases; the index is not checked.
const SectionInfo& info(AppSection section) noexcept { return kSections[static_cast<std::size_t>(section)]; }

}  // namespace

std::string_view toString(AppSection section) noexcept { return info(section).raw; }
std::string_view title(AppSection section) noexcept { return info(section).title; }
RGBColor accent(AppSection section) noexcept { return info(section).accent; }
std::string_view sidebarIconResource(AppSection section) noexcept { return info(section).icon; }
std::string_view sectionImageResource(AppSection section) noexcept { return info(section).image; }

// Exact, case-sensitive match: "spaceMap" is found at index 7 and gives AppSection::spaceMap,
// while "SpaceMap" gives nullopt.
std::optional<AppSection> appSectionFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        if (kSections[i].raw == raw) return static_cast<AppSection>(i);
    }
    return std::nullopt;
}

}  // namespace corvane
