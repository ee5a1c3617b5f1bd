/*
 * Maps the three filter enums to and from their raw names, sorts a large file into a content kind
 * and buckets its last access by age. fileType asks the uniform type of the file's extension first
 * and falls back to fixed extension sets. AccessAgeClassifier derives four calendar boundaries
 * from `now` once and compares each access date against them from oldest to youngest.
 */
#include "Corvane/Files/FileReviewFilters.h"

#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/UniformType.h"
#include "Corvane/Shared/RawValueTable.h"

namespace corvane::FileReviewFilters {

namespace {

// Each name stands at its case's position in the enum's declaration, so a case added to an enum
// needs its name inserted here at the same place and the array's count raised.
constexpr std::array<std::string_view, 6> kReviewFileTypeNames{"all",    "archives", "documents",
                                                               "images", "videos",   "other"};
constexpr std::array<std::string_view, 4> kReviewSizeNames{"all", "huge", "medium", "small"};
constexpr std::array<std::string_view, 7> kReviewAccessAgeNames{
    "all", "olderThanYear", "sixMonthsToYear", "monthToSixMonths", "weekToMonth", "lastWeek", "unknown"};

}  // namespace

std::string_view toString(FileType value) noexcept { return rawValues::rawValue(kReviewFileTypeNames, value); }
std::string_view toString(Size value) noexcept { return rawValues::rawValue(kReviewSizeNames, value); }
std::string_view toString(AccessAge value) noexcept { return rawValues::rawValue(kReviewAccessAgeNames, value); }
std::optional<FileType> fileTypeFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<FileType>(kReviewFileTypeNames, raw);
}
std::optional<Size> sizeFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<Size>(kReviewSizeNames, raw);
}
std::optional<AccessAge> accessAgeFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<AccessAge>(kReviewAccessAgeNames, raw);
}

// Built once on first call; fileType compares these against a lowercased extension, so every entry
// here has to be lowercase.
const std::set<std::string>& archiveExtensions() {
    static const std::set<std::string> extensions = {"7z",  "bz2",  "dmg", "gz",  "iso", "lz", "lzma", "rar", "tar",
                                                     "tbz", "tbz2", "tgz", "txz", "xip", "xz", "zip",  "zst"};
    return extensions;
}

const std::set<std::string>& documentExtensions() {
    static const std::set<std::string> extensions = {"csv",  "doc", "docx", "key",   "md",  "numbers",
                                                     "odp",  "ods", "odt",  "pages", "pdf", "ppt",
                                                     "pptx", "rtf", "rtfd", "txt",   "xls", "xlsx"};
    return extensions;
}

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> extensions = {"avif", "bmp", "dng", "gif", "heic", "heif", "jpeg",
                                                     "jpg",  "png", "raw", "svg", "tif",  "tiff", "webp"};
    return extensions;
}

const std::set<std::string>& videoExtensions() {
    static const std::set<std::string> extensions = {"3gp", "avi",  "flv", "m2ts", "m4v",  "mkv", "mov",
                                                     "mp4", "mpeg", "mpg", "mts",  "webm", "wmv"};
    return extensions;
}

FileType fileType(const LargeFileItem& item) {
    using C = UniformType::Conformance;
    const std::string extension = PersonalPaths::lowercasedExtension(item.path);
    const std::optional<UniformType> type = UniformType::forFileExtension(extension);
    // Without a known uniform type every conformance test is false, so the extension sets alone
    // decide.
    const auto conforms = [&type](C conformance) { return type && type->conformsTo(conformance); };
    // The tests run in this order and the first hit wins: a file that conforms to an image type
    // but carries an archive extension is reported as archives.
    if (conforms(C::archive) || conforms(C::diskImage) || archiveExtensions().count(extension) != 0) {
        return FileType::archives;
    }
    if (conforms(C::image) || imageExtensions().count(extension) != 0) return FileType::images;
    if (conforms(C::movie) || conforms(C::video) || videoExtensions().count(extension) != 0) return FileType::videos;
    if (conforms(C::text) || conforms(C::pdf) || conforms(C::spreadsheet) || conforms(C::presentation) ||
        conforms(C::compositeContent) || documentExtensions().count(extension) != 0) {
        return FileType::documents;
    }
    return FileType::other;
}

// Builds a classifier for a single item; a pass over many files should keep one
// AccessAgeClassifier so the calendar work is done once.
AccessAge accessAge(const LargeFileItem& item, Date now, const LocalCalendar& calendar) {
    return AccessAgeClassifier(now, calendar)(item);
}

// When any of the four calendar steps fails, boundaries_ stays empty and every item is then
// classified unknown.
AccessAgeClassifier::AccessAgeClassifier(Date now, const LocalCalendar& calendar) : now_(now) {
    const auto yearAgo = calendar.adding(now, {.years = -1});
    const auto sixMonthsAgo = calendar.adding(now, {.months = -6});
    const auto monthAgo = calendar.adding(now, {.months = -1});
    const auto weekAgo = calendar.adding(now, {.days = -7});
    if (yearAgo && sixMonthsAgo && monthAgo && weekAgo) {
        boundaries_ = std::array<Date, 4>{*yearAgo, *sixMonthsAgo, *monthAgo, *weekAgo};
    }
}

AccessAge AccessAgeClassifier::operator()(const LargeFileItem& item) const noexcept {
    // An access after now_ counts as unknown rather than lastWeek.
    if (!item.lastAccessedAt || *item.lastAccessedAt > now_ || !boundaries_) return AccessAge::unknown;
    const Date accessed = *item.lastAccessedAt;
    const auto& [yearAgo, sixMonthsAgo, monthAgo, weekAgo] = *boundaries_;
    // Strict comparisons put a date equal to a boundary in the younger bucket: with now on 10
    // June, an access exactly on 3 June falls through to lastWeek, while one a second earlier is
    // weekToMonth.
    if (accessed < yearAgo) return AccessAge::olderThanYear;
    if (accessed < sixMonthsAgo) return AccessAge::sixMonthsToYear;
    if (accessed < monthAgo) return AccessAge::monthToSixMonths;
    if (accessed < weekAgo) return AccessAge::weekToMonth;
    return AccessAge::lastWeek;
}

}  // namespace corvane::FileReviewFilters
