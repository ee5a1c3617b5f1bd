#pragma once
// The macOS maintenance tasks by identity, and the outcome of one run. Their titles and commands
// belong to the maintenance engine and its screen.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/StatusOutcome.h"

namespace corvane {

enum class MaintenanceTaskID { dnsCache, quickLook, dailyScripts, spotlight, launchServices, verifyDisk };

inline constexpr auto kAllMaintenanceTaskIDs = rawValues::allCases<MaintenanceTaskID, 6>();

// Raw value (the case name), also the id.
std::string_view toString(MaintenanceTaskID task) noexcept;
std::optional<MaintenanceTaskID> maintenanceTaskIDFromString(std::string_view raw) noexcept;

struct MaintenanceResult {
    MaintenanceTaskID task = MaintenanceTaskID::dnsCache;
    bool succeeded = false;  // outcome == done
    std::string message;     // the text shown to the user for this run
    // What happened: done, refused (a check kept the step from running), cancelled (the user
    // declined the prompt), stopped, or failed. Always set through `make`.
    StatusOutcome outcome = StatusOutcome::failed;
    // The tool's own reason for a failure (the last line of its standard error that says
    // something, made safe to show and bounded); empty when it gave none. Also in `message`.
    std::string toolReason;

    static MaintenanceResult make(MaintenanceTaskID task, StatusOutcome outcome, std::string message) {
        return {task, outcome == StatusOutcome::done, std::move(message), outcome, {}};
    }

    bool operator==(const MaintenanceResult&) const = default;
};

}  // namespace corvane
