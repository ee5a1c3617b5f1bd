// Process rows for the device screens (see the header).

#include "Corvane/Device/DeviceProcessIdentification.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Device/DeviceProcessRoles.h"
#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/UTF8.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane {

namespace {

// Longest executable link read: readlinkat truncates at this size without reporting it, so a
// longer target arrives cut short.
constexpr std::size_t kIdentificationPathBytes = 4096;
constexpr std::size_t kIdentificationNameBytes = 256;

// Opened once, on first use and thread-safely as a function-local static; if the open fails, -1 is
// kept for the process's lifetime and every /proc reader below returns nullopt. Readers name
// entries relative to it, as "<pid>/exe".
int procFolder() {
    static const int descriptor = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor;
}

std::optional<std::string> procExecutablePath(std::int32_t pid) {
    // Identifiers below 1 name no /proc entry, so 0 and negatives are refused before any read.
    if (pid < 1 || procFolder() < 0) return std::nullopt;
    char buffer[kIdentificationPathBytes] = {};
    // readlinkat writes no terminator, so `length` bounds the text; the zeroed buffer and strnlen
    // keep the view inside what was written.
    const ssize_t length = ::readlinkat(procFolder(), (std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer);
    if (length < 1) return std::nullopt;
    return repairedUTF8(std::string_view(buffer, ::strnlen(buffer, static_cast<std::size_t>(length))));
}

std::optional<std::string> procSmallText(std::int32_t pid, const char* file, std::size_t limit) {
    if (pid < 1 || procFolder() < 0) return std::nullopt;
    // Relative to the /proc descriptor, e.g. "42/comm", capped at `limit` bytes.
    return ProcessStatus::readText(procFolder(), std::to_string(pid) + "/" + file, limit);
}

// The bundle whose Contents/MacOS holds the executable: ".../X.app/Contents/MacOS/<name>".
std::optional<std::string> mainExecutableBundle(const std::string& executable) {
    // Three steps up from the executable. "/Applications/Mail.app/Contents/MacOS/Mail" gives
    // "/Applications/Mail.app/Contents/MacOS", then ".../Contents", then "/Applications/Mail.app",
    // which passes; "/usr/bin/ls" fails the "MacOS" check.
    const std::string macOS = PathUtilities::deletingLastPathComponent(executable);
    const std::string contents = PathUtilities::deletingLastPathComponent(macOS);
    const std::string bundle = PathUtilities::deletingLastPathComponent(contents);
    if (PathUtilities::lastPathComponent(macOS) != "MacOS" || PathUtilities::lastPathComponent(contents) != "Contents" ||
        PathUtilities::pathExtension(bundle) != "app") {
        return std::nullopt;
    }
    return bundle;
}

std::optional<DeviceProcessInspection::RunningApplication> procRunningApplication(std::int32_t pid) {
    const std::optional<std::string> executable = procExecutablePath(pid);
    if (!executable) return std::nullopt;
    const std::optional<std::string> bundle = mainExecutableBundle(*executable);
    if (!bundle) return std::nullopt;
    DeviceProcessInspection::RunningApplication application;
    application.bundlePath = *bundle;
    application.executablePath = executable;
    // Capped at 1 MiB (1 << 20). An unreadable or missing Info.plist still yields an application,
    // with no name and the regular policy.
    const std::optional<PlistValue> info = PropertyList::readFile(*bundle + "/Contents/Info.plist", 1 << 20);
    if (info) {
        application.localizedName = info->stringForKey("CFBundleDisplayName");
        // An empty display name falls back to CFBundleName; an empty result is then dropped, so a
        // present localizedName is never empty.
        if (!application.localizedName || application.localizedName->empty()) {
            application.localizedName = info->stringForKey("CFBundleName");
        }
        if (application.localizedName && application.localizedName->empty()) application.localizedName.reset();
        for (const char* key : {"LSUIElement", "LSBackgroundOnly"}) {
            const PlistValue* value = info->find(key);
            if (value == nullptr) continue;
            // Either key counts when it is boolean true, a nonzero integer or the string "1" or
            // "YES"; LSUIElement = "YES" alone makes the application not regular.
            const bool set = (value->boolean() && *value->boolean()) || (value->integer() && *value->integer() != 0) ||
                             (value->string() && (*value->string() == "1" || *value->string() == "YES"));
            if (set) application.isRegular = false;
        }
    }
    return application;
}

// The row's role from its executable: the inspection's, else inside a Mac root `system` where
// the rule by folders refuses the Mac spelling of a path it would accept as the kernel spells it.
void judgeRole(DeviceProcessUsage& row, const DeviceProcessInspection& inspection) {
    // Cleared first so a role judged for an earlier path never survives on the row.
    row.role.reset();
    if (!row.executablePath) return;
    if (inspection.role) row.role = inspection.role(*row.executablePath);
    // A role from the inspection is final; without a macPath there is no second spelling to test.
    if (row.role || !inspection.macPath) return;
    DeviceProcessUsage spelled = row;
    spelled.executablePath = inspection.macPath(*row.executablePath);
    // Only a path whose Mac spelling differs, and which is quittable as the kernel spells it but
    // not as the Mac does, is marked system.
    if (spelled.executablePath != row.executablePath && row.canQuit() && !spelled.canQuit()) {
        row.role = DeviceProcessRole::system;
    }
}

}  // namespace

DeviceProcessInspection DeviceProcessInspection::standard() {
    DeviceProcessInspection inspection;
    // Signal 0 delivers nothing. EPERM means the process exists but belongs to another user; errno
    // is read only when kill failed.
    inspection.isAlive = [](std::int32_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; };
    inspection.executablePath = &procExecutablePath;
    inspection.processName = [](std::int32_t pid) -> std::optional<std::string> {
        std::optional<std::string> name = procSmallText(pid, "comm", kIdentificationNameBytes);
        if (!name) return std::nullopt;
        while (!name->empty() && name->back() == '\n') name->pop_back();
        if (name->empty()) return std::nullopt;
        return repairedUTF8(*name);
    };
    inspection.startTime = [](std::int32_t pid) -> std::optional<std::uint64_t> {
        std::uint64_t start = 0;
        // A false return means no start time could be read, not a start at zero.
        if (!CorvaneReadProcessStartTime(pid, &start)) return std::nullopt;
        return start;
    };
    inspection.ownsProcess = [](std::int32_t pid, std::uint64_t startTime) { return CorvaneOwnsProcess(pid, startTime); };
    inspection.runningApplication = &procRunningApplication;
    // When resolution fails the path is compared as given, so the executable check still runs.
    inspection.resolvedPath = [](const std::string& path) { return PathUtilities::realPath(path).value_or(path); };
    inspection.macPath = [](const std::string& path) { return MacRoot::current().shownPath(path); };
    inspection.isKernelThread = [](std::int32_t pid) { return ProcessStatus::isKernelThread(procFolder(), pid); };
    inspection.role = [](const std::string& executable) { return DeviceProcessRoles::of(executable, MacRoot::current()); };
    return inspection;
}

std::optional<DeviceProcessInspection::RunningApplication> DeviceProcessIdentification::regularSystemApplication(
    std::int32_t pid, const std::string& path, const DeviceProcessInspection& inspection) {
    // The "/System/" test uses the Mac spelling, because a host path inside a Mac root does not
    // begin that way.
    if (!inspection.macPath(path).starts_with("/System/")) return std::nullopt;
    std::optional<DeviceProcessInspection::RunningApplication> application = inspection.runningApplication(pid);
    // Both executables are compared after resolving links, so a main executable reached through a
    // symbolic link still matches its bundle.
    if (!application || application->isTerminated || !application->isRegular ||
        PathUtilities::pathExtension(application->bundlePath) != "app" || !application->executablePath ||
        inspection.resolvedPath(*application->executablePath) != inspection.resolvedPath(path)) {
        return std::nullopt;
    }
    return application;
}

namespace {

// The executable as the kernel names it, less the mark of a file replaced since it started (a
// package upgrade): the program is still the one at that path.
std::optional<std::string> executableOf(std::int32_t pid, const DeviceProcessInspection& inspection) {
    std::optional<std::string> executable = inspection.executablePath(pid);
    constexpr std::string_view deleted = " (deleted)";
    // "/usr/bin/foo (deleted)" becomes "/usr/bin/foo".
    if (executable && executable->ends_with(deleted)) executable->resize(executable->size() - deleted.size());
    return executable;
}

}  // namespace

DeviceProcessUsage DeviceProcessIdentification::identifiedListedRow(DeviceProcessUsage row,
                                                                   const DeviceProcessInspection& inspection) {
    const std::int32_t pid = row.processIdentifier;
    // Reset before any early return, so every return leaves the owner known (false unless proven)
    // and no stale start time or flag.
    row.ownedByCurrentUser = false;
    row.startTime.reset();
    row.isRegularSystemApplication = false;
    if (pid < 1) return row;
    // An empty isKernelThread treats no process as a kernel thread.
    if (inspection.isKernelThread && inspection.isKernelThread(pid)) {
        row.executablePath.reset();
        return row;
    }
    const std::optional<std::uint64_t> startTime = inspection.startTime(pid);
    if (!startTime) return row;
    std::optional<std::string> executable = executableOf(pid, inspection);
    if (!executable) return row;  // another user's process, or one that ended
    // The path ps printed names another program, so the identifier was reused: the row keeps ps's
    // path, unowned, with no start time.
    if (row.executablePath && *row.executablePath != *executable) return row;
    row.executablePath = std::move(executable);
    row.startTime = startTime;
    const bool owned = inspection.ownsProcess(pid, *startTime);
    row.ownedByCurrentUser = owned;
    // ownsProcess compares the start time again: a process that ended while it was read, its
    // identifier taken by another, is nobody's here.
    row.isRegularSystemApplication =
        owned && regularSystemApplication(pid, *row.executablePath, inspection).has_value();
    // Judged last, on the executable read from the process rather than the one ps printed.
    judgeRole(row, inspection);
    return row;
}

std::optional<DeviceProcessUsage> DeviceProcessIdentification::identified(
    std::int32_t pid, std::optional<std::uint64_t> startTime, std::optional<double> energyWatts,
    std::optional<double> gpuMillisecondsPerSecond, const std::optional<std::string>& executableHint,
    const std::optional<std::string>& nameHint, const DeviceProcessInspection& inspection) {
    // Liveness comes first, so a process that has ended gives no row at all.
    if (pid < 1 || !inspection.isAlive(pid)) return std::nullopt;
    DeviceProcessUsage row;
    row.processIdentifier = pid;
    row.executablePath = executableOf(pid, inspection);
    // A start time from the caller is kept; only a missing one is read, and a failed read leaves
    // the row unowned.
    if (!startTime) startTime = inspection.startTime(pid);
    const bool owned = startTime && inspection.ownsProcess(pid, *startTime);
    row.startTime = startTime;
    row.ownedByCurrentUser = owned;
    row.energyWatts = energyWatts;
    row.gpuMillisecondsPerSecond = gpuMillisecondsPerSecond;
    if (row.executablePath) {
        row.name = PathUtilities::lastPathComponent(*row.executablePath);
        // The bundle's localised name replaces the file name only for an owned, regular
        // application under the Mac "/System/".
        if (owned) {
            const auto application = regularSystemApplication(pid, *row.executablePath, inspection);
            if (application) {
                row.isRegularSystemApplication = true;
                if (application->localizedName) row.name = *application->localizedName;
            }
        }
    } else if (const std::optional<std::string> name = inspection.processName(pid)) {
        row.name = *name;
    } else if (executableHint && !executableHint->empty()) {
        row.name = PathUtilities::lastPathComponent(*executableHint);
    } else if (nameHint) {
        row.name = *nameHint;
    } else {
        // Last resort, e.g. "PID 42", when neither the kernel nor the hints give a name.
        row.name = "PID " + std::to_string(pid);
    }
    // A row without an executable path gets no role.
    judgeRole(row, inspection);
    return row;
}

}  // namespace corvane
