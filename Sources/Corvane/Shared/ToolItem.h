#pragma once
// The toolbox: its tools (with Italian title and detail keys and a symbol name), one item found
// by a tool (also the rows of the old-downloads list), and a local Time Machine snapshot.
// Plain values handed from the scanner to the model.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/AppResidualKind.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/RemovalAnchor.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

enum class ToolKind {
    screenCleaning,
    trash,
    aiClutter,
    privacy,
    mailAttachments,
    orphanResiduals,
    downloads,
    similarImages,
    timeMachine,
    appPermissions,
};

inline constexpr auto kAllToolKinds = rawValues::allCases<ToolKind, 10>();

// Raw value (the case name), also the id.
std::string_view toString(ToolKind kind) noexcept;
std::optional<ToolKind> toolKindFromString(std::string_view raw) noexcept;
// Italian display keys and the symbol name.
std::string_view title(ToolKind kind) noexcept;
std::string_view detail(ToolKind kind) noexcept;
std::string_view symbol(ToolKind kind) noexcept;

struct ToolItem {
    std::string path;
    std::int64_t size = 0;
    ToolKind kind = ToolKind::trash;
    std::string detail;  // the line under the item's name, worded by the scan that found it
    std::optional<Date> modifiedAt;
    std::optional<AppResidualKind> residualKind;  // set only on leftovers of uninstalled apps
    std::optional<RemovalAnchor> anchor;  // where the scan found it (old downloads); none: never moved

    // The kind's raw value, ":" and the path: one path found by two tools gives two items.
    std::string id() const;

    bool operator==(const ToolItem&) const = default;
};

// A list tool's reading: its rows, and the places it looked for that could not be read (a link
// loop, a refused search, an I/O error, a size that could not be measured), by path with the
// system's error number (0: it could be opened, but its size could not be measured). With places
// unread, an empty list is a finding about the rest only.
struct ToolItemsReading {
    std::vector<ToolItem> items;
    std::vector<UnreadStartupFolder> unreadPlaces;

    bool operator==(const ToolItemsReading&) const = default;
};

struct TimeMachineSnapshot {
    std::string identifier;  // the snapshot's name as the system tool lists it; also the id

    const std::string& id() const noexcept { return identifier; }
    bool operator==(const TimeMachineSnapshot&) const = default;
};

}  // namespace corvane
