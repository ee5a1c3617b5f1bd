#pragma once
// The value records of the cleanup road: one row of the cleanup scan, its category and area,
// the state of a size measurement and the extra sizes of an installer file. Plain values; the
// scanner creates them, the model refines the mutable fields, the screen shows them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

enum class CleanupCategory {
    caches,
    systemCaches,
    logs,
    systemLogs,
    languageFiles,
    trash,
    installers,
    developer,
    aiClutter,
    universalBinaries,
    diagnostics,
};

inline constexpr std::array<CleanupCategory, 11> kAllCleanupCategories{
    CleanupCategory::caches,        CleanupCategory::systemCaches, CleanupCategory::logs,
    CleanupCategory::systemLogs,    CleanupCategory::languageFiles, CleanupCategory::trash,
    CleanupCategory::installers,    CleanupCategory::developer,    CleanupCategory::aiClutter,
    CleanupCategory::universalBinaries, CleanupCategory::diagnostics,
};

// Raw value (the case name), also the category's id.
std::string_view toString(CleanupCategory category) noexcept;
// Case-sensitive; nullopt for an unknown text.
std::optional<CleanupCategory> cleanupCategoryFromString(std::string_view raw) noexcept;
// Italian display key (a localisation key).
std::string_view title(CleanupCategory category) noexcept;
// Symbol name of the category's icon.
std::string_view symbol(CleanupCategory category) noexcept;

enum class CleanupArea { routine, developer, installers, applications };
inline constexpr std::array<CleanupArea, 4> kAllCleanupAreas{
    CleanupArea::routine, CleanupArea::developer, CleanupArea::installers, CleanupArea::applications};
std::string_view toString(CleanupArea area) noexcept;
std::optional<CleanupArea> cleanupAreaFromString(std::string_view raw) noexcept;

// How complete a measured size is. No raw values.
enum class DiskMeasurementState { complete, partial, unavailable };

enum class InstallerAvailability { local, sparseLocal, cloudOnly, partiallyDownloaded, unavailable };
std::string_view toString(InstallerAvailability availability) noexcept;
std::optional<InstallerAvailability> installerAvailabilityFromString(std::string_view raw) noexcept;

enum class InstallerMeasurementState { complete, partial, unavailable };
std::string_view toString(InstallerMeasurementState state) noexcept;
std::optional<InstallerMeasurementState> installerMeasurementStateFromString(std::string_view raw) noexcept;

struct InstallerMetadata {
    std::optional<std::int64_t> logicalSize;
    std::optional<std::int64_t> localAllocatedSize;
    InstallerAvailability availability = InstallerAvailability::local;
    InstallerMeasurementState measurementState = InstallerMeasurementState::complete;

    // True exactly for a local (or sparse local) file whose sizes were measured completely.
    bool permitsLocalRemoval() const noexcept;

    bool operator==(const InstallerMetadata&) const = default;
};

struct CleanupItem {
    std::string path;  // identity
    std::int64_t size = 0;
    CleanupCategory category = CleanupCategory::caches;
    std::optional<Date> modifiedAt;
    bool isRemovable = true;
    std::optional<InstallerMetadata> installerMetadata;
    DiskMeasurementState measurementState = DiskMeasurementState::complete;
    std::optional<std::string> displayNameKey;
    std::optional<std::string> applicationName;
    std::optional<std::string> applicationPath;
    std::optional<std::string> languageIdentifier;
    std::optional<std::string> removalNoteKey;
    bool requiresAdministratorRemoval = false;
    std::optional<std::string> cacheRootPath;
    std::optional<std::string> universalArchitecture;
    // Where an installer scan found the row; the installers' own move needs it (none: never moved).
    std::optional<RemovalAnchor> anchor;

    const std::string& id() const noexcept { return path; }
    // A developer item whose extension is "simruntime" (any case) under "/CoreSimulator/".
    bool isSimulatorRuntime() const;

    bool operator==(const CleanupItem&) const = default;
};

// The path's extension in lower case, as a file URL reads it ("" when none).
std::string lowercasePathExtension(std::string_view path);

}  // namespace corvane

template <>
struct std::hash<corvane::InstallerMetadata> {
    std::size_t operator()(const corvane::InstallerMetadata& value) const noexcept;
};

template <>
struct std::hash<corvane::CleanupItem> {
    std::size_t operator()(const corvane::CleanupItem& item) const noexcept;
};
