#pragma once
// Records of the trash inventory: the trash folders read (sources), their top-level items
// (entries) and the report of one scan, plus the description of one trash root to read.
// Plain values compared by value. Paths are host paths (MacRoot-mapped where a Mac root is set).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

struct TrashSource {
    enum class Kind { home, volume, mail };

    std::string id;
    std::string name;      // display name of the volume
    std::string path;      // the trash folder
    std::string volumeID;
    Kind kind = Kind::home;
    std::int64_t size = 0;  // allocated bytes, every object counted once per folder
    int entryCount = 0;
    DiskMeasurementState measurementState = DiskMeasurementState::complete;
    bool canEmpty = false;                  // some entry may be deleted
    std::optional<std::string> diagnostic;  // a diagnostic code, nullopt when none

    bool operator==(const TrashSource&) const = default;
};

std::string_view toString(TrashSource::Kind kind) noexcept;
std::optional<TrashSource::Kind> trashSourceKindFromString(std::string_view raw) noexcept;

struct TrashEntry {
    std::string id;        // "trash:" + 64 hex digits; the same for an unchanged item
    std::string sourceID;
    std::string token;     // a fresh UUID text on every scan
    std::string name;      // file name in the trash folder
    std::string path;
    std::int64_t size = 0;  // allocated bytes of the item, every object counted once
    DiskMeasurementState measurementState = DiskMeasurementState::complete;
    bool canEmpty = false;  // a removal plan exists for it
    std::optional<std::string> diagnostic;
    bool isDirectory = false;  // the item itself, links not followed

    bool operator==(const TrashEntry&) const = default;
};

struct TrashScanReport {
    std::vector<TrashSource> sources;  // one per root, in root order
    std::vector<TrashEntry> entries;   // root after root, each root's entries in name order
    double elapsed = 0;                // seconds of system uptime
    int inaccessibleCount = 0;
    bool isPartial = false;

    bool operator==(const TrashScanReport&) const = default;
};

// One trash folder to read. `trashURL` and `volumeURL` are file URLs held as absolute paths.
struct TrashRootSpecification {
    std::string id;
    std::string name;
    std::string trashURL;
    std::string volumeURL;
    std::string volumeID;
    TrashSource::Kind kind = TrashSource::Kind::home;

    bool operator==(const TrashRootSpecification&) const = default;
};

// Diagnostic codes of sources and entries (the trash screen turns them into messages).
namespace TrashDiagnostic {
inline constexpr const char* permissionRequired = "trashPermissionRequired";
inline constexpr const char* scanLimit = "trashScanLimit";
inline constexpr const char* cloudOnlyEntry = "trashCloudOnlyEntry";
inline constexpr const char* unsupportedEntry = "trashUnsupportedEntry";
inline constexpr const char* protectedEntry = "trashProtectedEntry";
inline constexpr const char* hardLinkedEntry = "trashHardLinkedEntry";
inline constexpr const char* recoveryPending = "trashRecoveryPending";
// A name that is not valid UTF-8 (the item itself, or an object below it): it cannot be shown or
// recorded as it is, so the item is measured but never emptied.
inline constexpr const char* unsupportedName = "trashUnsupportedName";
}  // namespace TrashDiagnostic

}  // namespace corvane
