/*
 * Converts maintenance task ids to their case-name raw values and back, both through one name
 * table and the shared raw-value helpers.
 */
#include "Corvane/Shared/MaintenanceTask.h"

#include <array>

namespace corvane {

namespace {
// Six names, in the order of MaintenanceTaskID's cases.
constexpr std::array<std::string_view, 6> kMaintenanceTaskNames{"dnsCache",  "quickLook",      "dailyScripts",
                                                 "spotlight", "launchServices", "verifyDisk"};
}  // namespace

std::string_view toString(MaintenanceTaskID task) noexcept { return rawValues::rawValue(kMaintenanceTaskNames, task); }

std::optional<MaintenanceTaskID> maintenanceTaskIDFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<MaintenanceTaskID>(kMaintenanceTaskNames, raw);
}

}  // namespace corvane
