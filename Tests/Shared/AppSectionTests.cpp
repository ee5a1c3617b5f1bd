/*
 * Checks the section catalogue against one table in which each row gives a section's raw name,
 * Italian title, accent colour and two resource names. The rows must match kAllAppSections entry
 * for entry, so the table's order is the sidebar order. A second test checks that only an exact
 * raw name parses back to a section.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "Corvane/Shared/AppSection.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appSectionTests {

TEST(AppSectionTests, CatalogueInSidebarOrder) {
    // One expected entry per section; the accent is compared with RGBColor's operator==, so theme
    // constants and literal components must match as given.
    struct Row {
        AppSection section;
        std::string_view raw;
        std::string_view title;
        RGBColor accent;
        std::string_view icon;
        std::string_view image;
    };
    const Row rows[] = {
        {AppSection::deviceStatus, "deviceStatus", "Stato del Mac", CorvaneTheme::mint, "corvane-nav-status-flat",
         "corvane-section-status"},
        {AppSection::overview, "overview", "Panoramica", CorvaneTheme::ice, "corvane-nav-overview-flat",
         "corvane-core-idle"},
        {AppSection::cleanup, "cleanup", "Recupero spazio", CorvaneTheme::mint, "corvane-nav-cleanup-flat",
         "corvane-section-cleanup"},
        {AppSection::protection, "protection", "Integrità", {0.43, 0.83, 0.79, 1}, "corvane-nav-integrity-flat",
         "corvane-section-integrity"},
        {AppSection::performance, "performance", "Avvio e sistema", CorvaneTheme::amber, "corvane-nav-startup-flat",
         "corvane-section-startup"},
        {AppSection::applications, "applications", "Applicazioni", {0.48, 0.68, 1.0, 1}, "corvane-nav-apps-flat",
         "corvane-section-apps"},
        {AppSection::clutter, "clutter", "File e duplicati", CorvaneTheme::coral, "corvane-nav-duplicates-flat",
         "corvane-section-clutter"},
        {AppSection::spaceMap, "spaceMap", "Mappa disco", CorvaneTheme::violet, "corvane-nav-map-flat",
         "corvane-section-map"},
        {AppSection::cloudCleanup, "cloudCleanup", "Copie cloud", {0.38, 0.76, 0.96, 1}, "corvane-nav-cloud-flat",
         "corvane-section-cloud"},
        {AppSection::toolbox, "toolbox", "Strumenti", {0.94, 0.58, 0.79, 1}, "corvane-nav-tools-flat",
         "corvane-section-toolbox"},
        {AppSection::activity, "activity", "Attività", {0.64, 0.86, 0.53, 1}, "corvane-nav-activity-flat",
         "corvane-section-activity"},
    };
    // Checked first with ASSERT so the indexed loop below never reads past either array; a section
    // added without a row stops the test here.
    ASSERT_EQ(std::size(rows), kAllAppSections.size());
    for (std::size_t i = 0; i < kAllAppSections.size(); ++i) {
        const Row& row = rows[i];
        // Labels any failure with the row's raw name, since the loop itself does not say which
        // section failed.
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(kAllAppSections[i], row.section);
        EXPECT_EQ(toString(row.section), row.raw);
        // Parsing the string that toString produces must give back the same section, so raw names
        // round-trip.
        EXPECT_EQ(appSectionFromString(row.raw), row.section);
        EXPECT_EQ(title(row.section), row.title);
        EXPECT_EQ(accent(row.section), row.accent);
        EXPECT_EQ(sidebarIconResource(row.section), row.icon);
        EXPECT_EQ(sectionImageResource(row.section), row.image);
    }
}

TEST(AppSectionTests, OnlyRawValuesNameASection) {
    EXPECT_EQ(appSectionFromString("spaceMap"), AppSection::spaceMap);
    // A title is not a raw name, even though title() produces it for this section.
    EXPECT_EQ(appSectionFromString("Mappa disco"), std::nullopt);
    // Matching is case-sensitive, so a capital first letter is rejected.
    EXPECT_EQ(appSectionFromString("SpaceMap"), std::nullopt);
    // An empty string names no section and gives nullopt rather than a default section.
    EXPECT_EQ(appSectionFromString(""), std::nullopt);
}

}  // namespace appSectionTests
}  // namespace
}  // namespace corvane
