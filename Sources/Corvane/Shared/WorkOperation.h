#pragma once
// The kind of work the model is doing while it is busy (stored beside its working flag; the scan
// overlay takes its headline from it and its message from message()), and the one-line summary
// of a network interface shown by the device status screens. Pure text functions.

#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/MaintenanceTask.h"

namespace corvane {

class WorkOperation {
public:
    enum class Kind { maintenance, readingDisk, readingApplications, checkingSystem, measuringStorage, modifying };

    // One macOS maintenance task is running.
    static WorkOperation maintenance(MaintenanceTaskID task) noexcept { return {Kind::maintenance, task}; }
    // A scan that reads the disk; the scan runner's default, and the default value.
    static WorkOperation readingDisk() noexcept { return {Kind::readingDisk, std::nullopt}; }
    static WorkOperation readingApplications() noexcept { return {Kind::readingApplications, std::nullopt}; }
    static WorkOperation checkingSystem() noexcept { return {Kind::checkingSystem, std::nullopt}; }
    static WorkOperation measuringStorage() noexcept { return {Kind::measuringStorage, std::nullopt}; }
    static WorkOperation modifying() noexcept { return {Kind::modifying, std::nullopt}; }
    // What a scan started from `section` does: the operation the scan runner names, and the one
    // the overlay falls back to while the model names none.
    static WorkOperation scanFor(AppSection section) noexcept;

    WorkOperation() noexcept = default;

    Kind kind() const noexcept { return kind_; }
    // The task of a maintenance operation; nullopt for every other kind.
    std::optional<MaintenanceTaskID> maintenanceTask() const noexcept { return task_; }

    // The text that accompanies the operation: for maintenance, the task's title looked up in
    // `language` followed by "…" (the status text is ignored); otherwise the status text looked up.
    std::string message(std::string_view statusText, const std::string& language) const;

    // Equal kinds, and for maintenance equal tasks.
    bool operator==(const WorkOperation&) const = default;

private:
    WorkOperation(Kind kind, std::optional<MaintenanceTaskID> task) noexcept : kind_(kind), task_(task) {}

    Kind kind_ = Kind::readingDisk;
    std::optional<MaintenanceTaskID> task_;  // set exactly for maintenance
};

struct NetworkDetailText {
    // The security description looked up, "Segnale {0}%" with the signal strength and
    // "Interfaccia {0}" with the interface name (both looked up in `language`), the absent
    // parts left out, joined by " · ".
    static std::string summary(const DeviceNetworkStatus& status, const std::string& language);
};

}  // namespace corvane
