/*
 * Holds the text tables and rules behind the cleanup value records: raw names, title keys and
 * symbol names per category, raw names for areas and installer states, the local-removal rule,
 * path-extension parsing, and the hashes for InstallerMetadata and CleanupItem. Every enum-to-text
 * lookup indexes an array by the enum's value, so each table must keep its enum's case order. The
 * hashes mix fields in a fixed order through combine and read only fields that the defaulted ==
 * also compares, so equal values hash alike.
 */
#include "Corvane/Shared/CleanupItem.h"

#include <algorithm>

namespace corvane {

namespace {

// One row per category: its raw name, display key and icon symbol.
struct CategoryInfo {
    CleanupCategory category;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// cleanupItemInfo indexes this array by the enum value, so the rows must follow the
// CleanupCategory case order. The stored category lets cleanupCategoryFromString return a match
// without relying on its position.
constexpr std::array<CategoryInfo, 11> kCategoryInfo{{
    {CleanupCategory::caches, "caches", "Cache utente", "shippingbox.fill"},
    {CleanupCategory::systemCaches, "systemCaches", "Cache di sistema", "gearshape.2.fill"},
    {CleanupCategory::logs, "logs", "Log dell’utente", "doc.text.fill"},
    {CleanupCategory::systemLogs, "systemLogs", "Log di sistema", "doc.text.magnifyingglass"},
    {CleanupCategory::languageFiles, "languageFiles", "File di lingue", "character.bubble"},
    {CleanupCategory::trash, "trash", "Cestino", "trash.fill"},
    {CleanupCategory::installers, "installers", "Installer scaricati", "arrow.down.app.fill"},
    {CleanupCategory::developer, "developer", "Spazzatura Xcode", "hammer.fill"},
    {CleanupCategory::aiClutter, "aiClutter", "Disordine IA", "sparkles"},
    {CleanupCategory::universalBinaries, "universalBinaries", "Binari universali", "cpu.fill"},
    {CleanupCategory::diagnostics, "diagnostics", "Diagnostica e crash", "waveform.path.ecg.rectangle.fill"},
}};

// Expects one of the 11 declared cases; the value is used directly as an array index.
const CategoryInfo& cleanupItemInfo(CleanupCategory category) noexcept {
    return kCategoryInfo[static_cast<std::size_t>(category)];
}

// Linear, exact and case-sensitive. The index of the first matching name is cast to Enum, so
// "installers" in kAreaNames, at index 2, gives CleanupArea::installers.
template <typename Enum, std::size_t N>
std::optional<Enum> fromTable(const std::array<std::string_view, N>& names, std::string_view raw) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// Each array follows its enum's case order, because fromTable and toString both use positions.
constexpr std::array<std::string_view, 4> kAreaNames{"routine", "developer", "installers", "applications"};
constexpr std::array<std::string_view, 5> kAvailabilityNames{"local", "sparseLocal", "cloudOnly",
                                                             "partiallyDownloaded", "unavailable"};
constexpr std::array<std::string_view, 3> kInstallerStateNames{"complete", "partial", "unavailable"};

// Mixes value into seed using shifted copies of the seed itself, so the result depends on the
// order in which fields are combined.
void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The presence flag goes in first, so an absent value and a present value that hashes to 0 leave
// different seeds.
template <typename T>
void combineOptional(std::size_t& seed, const std::optional<T>& value) noexcept {
    combine(seed, value.has_value() ? 1 : 0);
    if (value) combine(seed, std::hash<T>{}(*value));
}

}  // namespace

std::string_view toString(CleanupCategory category) noexcept { return cleanupItemInfo(category).raw; }
std::string_view title(CleanupCategory category) noexcept { return cleanupItemInfo(category).title; }
std::string_view symbol(CleanupCategory category) noexcept { return cleanupItemInfo(category).symbol; }

std::optional<CleanupCategory> cleanupCategoryFromString(std::string_view raw) noexcept {
    for (const auto& entry : kCategoryInfo) {
        if (entry.raw == raw) return entry.category;
    }
    return std::nullopt;
}

std::string_view toString(CleanupArea area) noexcept { return kAreaNames[static_cast<std::size_t>(area)]; }
std::optional<CleanupArea> cleanupAreaFromString(std::string_view raw) noexcept {
    return fromTable<CleanupArea>(kAreaNames, raw);
}

std::string_view toString(InstallerAvailability availability) noexcept {
    return kAvailabilityNames[static_cast<std::size_t>(availability)];
}
std::optional<InstallerAvailability> installerAvailabilityFromString(std::string_view raw) noexcept {
    return fromTable<InstallerAvailability>(kAvailabilityNames, raw);
}

std::string_view toString(InstallerMeasurementState state) noexcept {
    return kInstallerStateNames[static_cast<std::size_t>(state)];
}
std::optional<InstallerMeasurementState> installerMeasurementStateFromString(std::string_view raw) noexcept {
    return fromTable<InstallerMeasurementState>(kInstallerStateNames, raw);
}

// Both conditions are needed: local with a partial measurement gives false, and cloudOnly with a
// complete one also gives false.
bool InstallerMetadata::permitsLocalRemoval() const noexcept {
    return (availability == InstallerAvailability::local || availability == InstallerAvailability::sparseLocal) &&
           measurementState == InstallerMeasurementState::complete;
}

// Trailing slashes are trimmed, but a lone "/" is kept. Only the last path component is read, and
// only its last dot counts: "/A/B.PKG/" gives "pkg", "x.tar.gz" gives "gz", and "/x/.hidden" or
// "a." give "". The cast to unsigned char keeps bytes above 127 valid input for std::tolower.
std::string lowercasePathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A leading dot alone (".hidden") or a trailing dot gives no extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// All three conditions must hold: "/…/CoreSimulator/Runtimes/iOS.simruntime" is true in the
// developer category but false in caches.
bool CleanupItem::isSimulatorRuntime() const {
    return category == CleanupCategory::developer && lowercasePathExtension(path) == "simruntime" &&
           path.find("/CoreSimulator/") != std::string::npos;
}

}  // namespace corvane

// Combines the four fields that == compares, optionals with their presence flag.
std::size_t std::hash<corvane::InstallerMetadata>::operator()(const corvane::InstallerMetadata& value) const noexcept {
    std::size_t seed = 0;
    corvane::combineOptional(seed, value.logicalSize);
    corvane::combineOptional(seed, value.localAllocatedSize);
    corvane::combine(seed, static_cast<std::size_t>(value.availability));
    corvane::combine(seed, static_cast<std::size_t>(value.measurementState));
    return seed;
}

// The category is hashed through its raw name and modifiedAt through its tick count. The anchor is
// left out, which still keeps equal items hashing alike.
std::size_t std::hash<corvane::CleanupItem>::operator()(const corvane::CleanupItem& item) const noexcept {
    using corvane::combine;
    using corvane::combineOptional;
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>{}(item.path));
    combine(seed, std::hash<std::int64_t>{}(item.size));
    combine(seed, std::hash<std::string_view>{}(corvane::toString(item.category)));
    combine(seed, item.modifiedAt.has_value() ? 1 : 0);
    if (item.modifiedAt) combine(seed, std::hash<std::int64_t>{}(item.modifiedAt->time_since_epoch().count()));
    combine(seed, item.isRemovable ? 1 : 0);
    combineOptional(seed, item.installerMetadata);
    combine(seed, static_cast<std::size_t>(item.measurementState));
    combineOptional(seed, item.displayNameKey);
    combineOptional(seed, item.applicationName);
    combineOptional(seed, item.applicationPath);
    combineOptional(seed, item.languageIdentifier);
    combineOptional(seed, item.removalNoteKey);
    combine(seed, item.requiresAdministratorRemoval ? 1 : 0);
    combineOptional(seed, item.cacheRootPath);
    combineOptional(seed, item.universalArchitecture);
    return seed;
}
