#pragma once
// The files screen's filters of large files: the kind of content (by uniform type, then by
// extension) and how long ago a file was last opened (by calendar, not by fixed spans).
// Pure and thread-safe.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Corvane/Files/LocalCalendar.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/RawValueTable.h"

namespace corvane::FileReviewFilters {

enum class FileType { all, archives, documents, images, videos, other };
enum class Size { all, huge, medium, small };
enum class AccessAge { all, olderThanYear, sixMonthsToYear, monthToSixMonths, weekToMonth, lastWeek, unknown };

// Raw values (the case names), also the ids; every case in declaration order.
std::string_view toString(FileType value) noexcept;
std::string_view toString(Size value) noexcept;
std::string_view toString(AccessAge value) noexcept;
std::optional<FileType> fileTypeFromString(std::string_view raw) noexcept;
std::optional<Size> sizeFromString(std::string_view raw) noexcept;
std::optional<AccessAge> accessAgeFromString(std::string_view raw) noexcept;
inline constexpr auto kAllFileTypes = rawValues::allCases<FileType, 6>();
inline constexpr auto kAllSizes = rawValues::allCases<Size, 4>();
inline constexpr auto kAllAccessAges = rawValues::allCases<AccessAge, 7>();

// Lowercased extension sets behind fileType().
const std::set<std::string>& archiveExtensions();
const std::set<std::string>& documentExtensions();
const std::set<std::string>& imageExtensions();
const std::set<std::string>& videoExtensions();

// archives, images, videos, documents or other (never all).
FileType fileType(const LargeFileItem& item);

// The age bucket of the last access, counted back from `now` in `calendar`: 1 year, 6 months,
// 1 month and 7 days; a boundary itself belongs to the younger bucket. unknown without an
// access date, or with one after `now`.
AccessAge accessAge(const LargeFileItem& item, Date now, const LocalCalendar& calendar = LocalCalendar{});

// accessAge() for one `now`, with the four boundaries computed once: the form for a pass over
// many files (every file unknown when a boundary cannot be computed).
class AccessAgeClassifier {
public:
    explicit AccessAgeClassifier(Date now, const LocalCalendar& calendar = LocalCalendar{});
    AccessAge operator()(const LargeFileItem& item) const noexcept;

private:
    Date now_;
    std::optional<std::array<Date, 4>> boundaries_;  // a year, six months, a month, a week ago
};

}  // namespace corvane::FileReviewFilters
