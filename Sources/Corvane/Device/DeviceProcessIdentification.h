#pragma once
// Turns a process identifier into a DeviceProcessUsage row with a display name, executable path,
// start time, ownership and the regular-application flag, so that the device screens can show
// icons and offer quitting. Shared by the energy and graphics monitors, the volume inspection
// (the processes that keep a volume busy) and the memory and processor lists (rows read from ps,
// which says nothing of owner or start).
//
// What it reads about a process comes through `DeviceProcessInspection`, a table of functions:
// the standard one reads /proc (executable link, stat start ticks, status owner, comm), a
// running application's bundle from the executable's place inside an ".app", its name and
// activation policy from the bundle's Info.plist, and the executable's role in the session
// (DeviceProcessRoles); tests pass fakes. Every row with an executable gets the role the
// inspection gives it; inside a Mac root a program whose Mac spelling the rule by folders refuses
// (a Mac system folder) is `system`, since the rule reads the path as the kernel spells it.
// Thread-safe; never throws.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane {

struct DeviceProcessInspection {
    // One running application as the workspace reports it.
    struct RunningApplication {
        std::string bundlePath;
        std::optional<std::string> executablePath;
        std::optional<std::string> localizedName;
        bool isTerminated = false;
        bool isRegular = true;  // the regular activation policy (a Dock application)
    };

    // Signal 0 succeeds or fails only for permission.
    std::function<bool(std::int32_t pid)> isAlive;
    // The executable path (up to 4096 bytes, invalid UTF-8 repaired); nullopt when unreadable.
    std::function<std::optional<std::string>(std::int32_t pid)> executablePath;
    // The kernel's name of the process (up to 256 bytes).
    std::function<std::optional<std::string>(std::int32_t pid)> processName;
    // The kernel's start time of the process; nullopt when it cannot be read.
    std::function<std::optional<std::uint64_t>(std::int32_t pid)> startTime;
    // Whether the process with this start time belongs to the current user.
    std::function<bool(std::int32_t pid, std::uint64_t startTime)> ownsProcess;
    // The running application with this identifier, if any.
    std::function<std::optional<RunningApplication>(std::int32_t pid)> runningApplication;
    // Both paths with their symbolic links resolved (for the executable comparison).
    std::function<std::string(const std::string& path)> resolvedPath;
    // The Mac spelling of a host path (the "/System/" test is about the Mac's folders).
    std::function<std::string(const std::string& path)> macPath;
    // Whether the process is a kernel thread (ProcessStatus::isKernelThread). Empty: none is.
    std::function<bool(std::int32_t pid)> isKernelThread;
    // What a running executable (host path) is to the session (DeviceProcessRoles::of under the
    // current root). Empty: nothing is judged.
    std::function<std::optional<DeviceProcessRole>(const std::string& executable)> role;

    // /proc, the current user, the current Mac root.
    static DeviceProcessInspection standard();
};

struct DeviceProcessIdentification {
    // The general identification: nullopt for an identifier below 1 or a process that is not
    // alive. Without a readable path the name is the kernel's, else the last component of
    // `executableHint`, else `nameHint`, else "PID <n>"; hints never become the path.
    static std::optional<DeviceProcessUsage> identified(std::int32_t pid, std::optional<std::uint64_t> startTime,
                                                        std::optional<double> energyWatts,
                                                        std::optional<double> gpuMillisecondsPerSecond,
                                                        const std::optional<std::string>& executableHint,
                                                        const std::optional<std::string>& nameHint,
                                                        const DeviceProcessInspection& inspection);

    // A row as ps gave it (identifier, name, command path when ps printed one, figures), with
    // what the quit rule needs read from the process itself: its start time, owner and
    // executable (" (deleted)" dropped) and the regular-application flag. The owner is always
    // known afterwards, so the rule's unknown-owner answer never applies to such a row: it is
    // false for a process whose start time cannot be read, a kernel thread (which also loses
    // any path), a process whose executable cannot be read (the path ps printed stays, for the
    // icon), and one whose executable is not the program ps printed (the identifier now names
    // another process; no start time then). Name and figures stay as ps gave them.
    static DeviceProcessUsage identifiedListedRow(DeviceProcessUsage row, const DeviceProcessInspection& inspection);

    // The running application of a process whose executable (Mac path under "/System/") is the
    // application's own main executable, a regular application in an ".app" bundle.
    static std::optional<DeviceProcessInspection::RunningApplication> regularSystemApplication(
        std::int32_t pid, const std::string& path, const DeviceProcessInspection& inspection);
};

}  // namespace corvane
