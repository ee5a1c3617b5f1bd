#pragma once
// Freeing inactive memory, the network quality test and the six macOS maintenance tasks, each run
// through the system's own tools with the caller's command runner (the scanner runs them as its
// operations). Some commands need administrator rights and go through AdministratorPrompt (one
// AppleScript "do shell script … with administrator privileges"; every path single-quoted).
//
// Tools are named by their macOS paths and resolved through ToolPaths (never a Mac root's own
// program: our stand-in, which reads the Mac root's data, or this computer's tool; a task with
// neither ends with ToolPaths' refusal text, and the other tasks go on); those an administrator
// command runs as root through PrivilegedTools instead (root's own programs only: the Mac's, or
// our stand-ins from the bundle, never a Mac root's; a program that fails that check refuses the
// task). On a Linux host some have a counterpart in Corvane's stand-in tools (purge, dscacheutil,
// periodic, networkQuality, diskutil); the others (qlmanage, mdutil, lsregister) are absent, so
// their tasks end as launch failures (code -1) before any password is asked for. For a Mac root
// our stand-ins of all of them print what the Mac root records (the demo Mac's answers).
//
// Stateless apart from the runner; any thread; every call blocks for its tools (up to 900 s).

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/MaintenanceTask.h"

namespace corvane {

class DeviceMaintenance {
public:
    static constexpr const char* kMemoryErrorDomain = "Corvane.Memory";
    static constexpr const char* kNetworkQualityErrorDomain = "Corvane.NetworkQuality";
    static constexpr const char* kPurgePath = "/usr/sbin/purge";
    static constexpr const char* kNetworkQualityPath = "/usr/bin/networkQuality";
    static constexpr const char* kPeriodicPath = "/usr/sbin/periodic";
    static constexpr const char* kLaunchctlPath = "/bin/launchctl";
    static constexpr const char* kMdutilPath = "/usr/bin/mdutil";
    static constexpr const char* kLsregisterPath =
        "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";
    static constexpr double kPurgeTimeLimit = 300;
    static constexpr double kNetworkQualityTimeLimit = 180;
    static constexpr double kPeriodicTimeLimit = 900;
    static constexpr double kSpotlightTimeLimit = 600;
    static constexpr double kRegistrationTimeLimit = 300;
    static constexpr double kGarbageCollectionTimeLimit = 120;
    static constexpr double kSimpleTaskTimeLimit = 120;

    // `environment`: how the administrator prompt's stand-in decides (tests); empty: the current one.
    explicit DeviceMaintenance(CommandRunnerFunction runner = {},
                               std::optional<AdministratorPrompt::Environment> environment = std::nullopt);

    // Throws Cocoa userCancelled when the prompt was dismissed, AdministratorPrompt::Refused when
    // the authorisation was refused, AdministratorPrompt::TimedOut past the time limit,
    // CancellationError when `stop` ended it, a Corvane.Memory error (code: the status) on any
    // other failure, AdministratorPrompt::Unavailable when nobody can be asked.
    void freeMemory(std::stop_token stop = {}) const;
    // Throws a Corvane.NetworkQuality error (code: the status, 0 for unreadable output).
    DeviceNetworkTestResult testNetworkQuality(std::stop_token stop = {}) const;
    // Never throws.
    MaintenanceResult runMaintenance(MaintenanceTaskID task, std::stop_token stop = {}) const;

    // The Italian title of a task (its localisation key).
    static const char* title(MaintenanceTaskID task) noexcept;
    // The test's figures from the tool's JSON; nullopt when it is no JSON object.
    static std::optional<DeviceNetworkTestResult> networkTestResult(std::string_view json);
    // A failed tool's own reason from its standard error: the last line that is not blank, every
    // control or bidirectional mark made a space, spaces run together, invalid UTF-8 replaced, at
    // most 160 characters (then "…"); empty when it said nothing.
    static std::string toolReason(std::string_view errorText);
    // True when lsregister's text reports a failure although it exited with 0.
    static bool launchServicesOutputIndicatesFailure(std::string_view text);

private:
    MaintenanceResult runSimpleTask(MaintenanceTaskID task, const char* tool, std::vector<std::string> arguments,
                                    std::stop_token stop) const;
    MaintenanceResult runDailyMaintenance(std::stop_token stop) const;
    MaintenanceResult rebuildSpotlightIndex(std::stop_token stop) const;
    MaintenanceResult rebuildLaunchServicesDatabase(std::stop_token stop) const;
    // One administrator command and what became of it.
    AdministratorPrompt::Outcome runAsAdministrator(const std::string& command, double timeout, std::stop_token stop) const;

    CommandRunnerFunction runner_;
    std::optional<AdministratorPrompt::Environment> environment_;
};

}  // namespace corvane
