#pragma once
// Plain records of the toolbox, trash tool and iCloud areas of the model that cross to the
// screens or come in through the model's injected operations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/StatusOutcome.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

// The trash tool's selection frozen for its confirmation dialog: the dialog shows it and hands
// it back unchanged to AppModel::emptySelectedTrash, which refuses it when anything it describes
// has changed since.
struct TrashConfirmationSelection {
    UUID revision;                         // the model's trashReportRevision when it was made
    std::vector<std::string> ids;          // the selected entries, in report order
    std::int64_t allocatedBytes = 0;       // their bytes (selectedTrashBytes)
    std::vector<std::string> sourceNames;  // the Trashes holding them, in report order

    bool operator==(const TrashConfirmationSelection&) const = default;
};

// One reading of the user's privacy permission database: its grants, and whether it could be
// read at all (an unreadable database and one without grants are different things), whether
// there is none to read, and what left it out or was read without.
struct AppPermissionReading {
    std::vector<AppPermissionItem> items;
    bool readable = false;
    // No database there: nothing recorded (neither refused nor failed).
    bool absent = false;
    // Not read (which file and why), or read without its log when `readable`.
    std::optional<BrowserUnreadFile> unread = std::nullopt;

    bool operator==(const AppPermissionReading&) const = default;
};

// How the active tool's last search ended, so an empty result says which emptiness it is: not
// searched yet (no outcome, or `notice` when the tool still waits for a choice), running
// (`working`), nothing found (`done`), found nothing among what it could read (`partial`),
// stopped, or not read (`failed`/`refused`, with the reason as the user reads it).
struct ToolSearchState {
    std::optional<StatusOutcome> outcome;
    std::string reason;

    bool operator==(const ToolSearchState&) const = default;
};

// A running application as the platform lists it: its bundle identifier (empty when it has
// none) and its localised name (empty when it has none).
struct RunningApplication {
    std::string bundleIdentifier;
    std::string localizedName;

    bool operator==(const RunningApplication&) const = default;
};

}  // namespace corvane
