/*
 * Checks how review filters classify files: by extension, ignoring case, into a file type, and by
 * last access into an age bucket counted in local calendar steps rather than fixed spans of
 * seconds. The string names of the enums are checked both ways. The calendar tests set the Rome
 * time zone for their scope and skip when its data is absent, because the cases cross
 * daylight-saving changes. LocalCalendar::adding is checked on its own for month-end clamping,
 * leap years and kept fractions of a second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Files/FileReviewFilters.h"
#include "Corvane/Files/LocalCalendar.h"
#include "Files/ScopedTimeZone.h"

namespace corvane {
namespace {

using FileReviewFilters::AccessAge;
using FileReviewFilters::FileType;

// Builds a Date from whole seconds since 1970, so the case tables can hold plain integers.
Date dateAt(std::int64_t seconds1970) { return Date(std::chrono::seconds(seconds1970)); }

TEST(FileReviewFilters, FileTypeComesFromTheUniformTypeThenTheExtensionSets) {
    // Mixed-case extensions such as HEIC, DMG, PDF and MKV show that the match ignores case. A
    // name without an extension, or with an unknown one, falls to other.
    const std::vector<std::pair<std::string, FileType>> cases = {
        {"/d/IMG_1.HEIC", FileType::images},
        {"/d/scan.dng", FileType::images},
        {"/d/layers.psd", FileType::images},
        {"/d/Ubuntu.iso", FileType::archives},
        {"/d/Installer.DMG", FileType::archives},
        {"/d/backup.tar.zst", FileType::archives},
        {"/d/sparse.sparseimage", FileType::archives},
        {"/d/README.md", FileType::documents},
        {"/d/deck.key", FileType::documents},
        {"/d/sheet.numbers", FileType::documents},
        {"/d/paper.PDF", FileType::documents},
        {"/d/data.csv", FileType::documents},
        {"/d/clip.MKV", FileType::videos},
        {"/d/film.mov", FileType::videos},
        {"/d/song.mp3", FileType::other},
        {"/d/blob.xyz", FileType::other},
        {"/d/noextension", FileType::other},
    };
    for (const auto& [path, type] : cases) {
        // The file record carries only a path and a nominal size of 1, so the path alone decides
        // the expected type. Streaming the path names the failing case.
        EXPECT_EQ(FileReviewFilters::fileType({path, 1}), type) << path;
    }
    EXPECT_EQ(FileReviewFilters::fileTypeFromString("videos"), FileType::videos);
    EXPECT_EQ(FileReviewFilters::toString(AccessAge::monthToSixMonths), "monthToSixMonths");
    EXPECT_EQ(FileReviewFilters::accessAgeFromString("all"), AccessAge::all);
    // A name that matches no size bucket gives nullopt rather than a default bucket.
    EXPECT_EQ(FileReviewFilters::sizeFromString("Huge"), std::nullopt);
}

// Europe/Rome changed to summer time on 31 March 2024 and 30 March 2025: calendar boundaries
// move by an hour against spans of 86,400 s.
TEST(FileReviewFilters, AccessAgeCountsCalendarBoundariesAcrossDaylightSaving) {
    testing::ScopedTimeZone rome("Europe/Rome");
    if (!rome.available()) GTEST_SKIP() << "no time-zone data";
    const Date now = dateAt(1743408000);  // 2025-03-31 10:00 CEST
    // Each boundary is given twice, at the exact instant and one second earlier. The exact instant
    // lands in the younger bucket and the earlier one in the older bucket.
    const std::vector<std::pair<std::int64_t, AccessAge>> cases = {
        {1711872000, AccessAge::sixMonthsToYear},  // exactly one calendar year: 2024-03-31 10:00
        {1711872000 - 1, AccessAge::olderThanYear},
        {1727683200, AccessAge::monthToSixMonths},  // exactly six months: 30 September (no 31st)
        {1727683200 - 1, AccessAge::sixMonthsToYear},
        {1740733200, AccessAge::weekToMonth},  // exactly one month: 28 February
        {1740733200 - 1, AccessAge::monthToSixMonths},
        {1742806800, AccessAge::lastWeek},  // exactly seven days: 24 March 10:00 CET
        {1742806800 - 1, AccessAge::weekToMonth},
        {1742806800 - 1800, AccessAge::weekToMonth},  // 7 × 86,400 s would still call it last week
        {1743408000, AccessAge::lastWeek},
    };
    for (const auto& [accessed, age] : cases) {
        // Only the fifth field, the access date, varies. The two empty fields in between are left
        // at their defaults.
        EXPECT_EQ(FileReviewFilters::accessAge({"/f", 1, {}, {}, dateAt(accessed)}, now), age) << accessed;
    }
    // An access one second after now is not counted as last week: a future date is unknown.
    EXPECT_EQ(FileReviewFilters::accessAge({"/f", 1, {}, {}, dateAt(1743408001)}, now), AccessAge::unknown);
    // A record with no access date at all is unknown, not the oldest bucket.
    EXPECT_EQ(FileReviewFilters::accessAge({"/f", 1}, now), AccessAge::unknown);

    // 31 August − 6 months is 28 February, not 3 March.
    const Date endOfAugust = dateAt(1756634400);  // 2025-08-31 12:00 CEST
    // With now at 31 August 12:00, six months back clamps to 28 February 12:00, so 1 March 00:00
    // is newer than the boundary and lands in monthToSixMonths. A boundary on 3 March would have
    // put it in sixMonthsToYear.
    EXPECT_EQ(FileReviewFilters::accessAge({"/f", 1, {}, {}, dateAt(1740783600)}, endOfAugust),  // 1 March 00:00
              AccessAge::monthToSixMonths);
}

TEST(LocalCalendar, MovesCalendarDatesAndClampsMonthEnds) {
    testing::ScopedTimeZone rome("Europe/Rome");
    if (!rome.available()) GTEST_SKIP() << "no time-zone data";
    const LocalCalendar calendar;
    struct Case {
        std::int64_t from;
        LocalCalendar::Offset offset;
        std::int64_t to;
    };
    // The first two cases show the clamp following the year: 28 February in 2025, 29 February in
    // 2024.
    const std::vector<Case> cases = {
        {1756634400, {.months = -6}, 1740740400},  // 2025-08-31 -> 2025-02-28 12:00
        {1725098400, {.months = -6}, 1709204400},  // 2024-08-31 -> 2024-02-29 12:00 (leap year)
        {1743408000, {.days = -7}, 1742806800},    // across the change: 6 days 23 hours
        {1736938800, {.days = -180}, 1721383200},  // 2025-01-15 12:00 CET -> 2024-07-19 12:00 CEST
        {1743408000, {.years = -1}, 1711872000},
    };
    for (const auto& c : cases) EXPECT_EQ(calendar.adding(dateAt(c.from), c.offset), dateAt(c.to)) << c.from;
    // The part below a second is kept.
    EXPECT_EQ(calendar.adding(dateAt(1743408000) + std::chrono::milliseconds(250), {.days = -1}),
              dateAt(1743408000 - 86400) + std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace corvane
