// The device readings of the scanner: the startup volume (statvfs of the volume that holds the
// Mac root's "/", named by its label), and the device status snapshot.
//
// The snapshot runs its probes one after the other inside one operation, in a fixed order (the
// tools first, then the processor pause, sensors, network, Bluetooth, volumes, protection,
// fans), and never fails: a tool that cannot run, times out or prints something unexpected
// leaves only the fields that depend on it empty. The tools are the Mac's, resolved through
// ToolPaths: the Mac root's stand-ins, else CorvaneMacTools reading /proc and /sys; processor
// ticks, interface counters, boot time and processes are always the host kernel's.
//
// The process rows come from ps, which tells neither owner nor start time; the rows of the two
// top lists are then identified from the processes themselves (DeviceProcessIdentification), so
// that the quit rule judges them by owner and folder and a row that cannot be read offers none.
//
// State: the hardware identity of the first snapshot (kept for the scanner's life, also when
// it is the fallback) and the previous network sample (DiskScannerDeviceNetwork.cpp).

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Device/DeviceStandIns.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/SmallFiles.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/TrashMountedVolumes.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/TextPattern.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane {

namespace {

// "Mac" (in a Mac root) and "Computer" (on a Linux host, which is no Mac) are names in every
// language, and what the computer's name falls back to; a model or chip that could not be read
// stays empty, and the screens say so in their own language.
const char* defaultModelName() { return MacRoot::current().isHost() ? "Computer" : "Mac"; }
// The fallback identity, and any system_profiler key that is missing or not a string, take these
// empty values.
constexpr const char* kDefaultModelIdentifier = "";
constexpr const char* kDefaultChipName = "";

// Returns the byte count blocks × block size and caps it at the int64 maximum. A factor that does
// not fit in int64 gives that maximum at once; otherwise saturatingMultiply keeps the product from
// wrapping.
std::int64_t bytesOf(unsigned long long blocks, unsigned long long blockSize) {
    constexpr auto kMaximum = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (blocks > kMaximum || blockSize > kMaximum) return std::numeric_limits<std::int64_t>::max();
    return saturatingMultiply(static_cast<std::int64_t>(blocks), static_cast<std::int64_t>(blockSize));
}

// A folder of "/" holds every absolute path. Any other folder holds itself and the paths that go
// on past it with a '/', so "/Volumes/Data" holds "/Volumes/Data/x" but not "/Volumes/Database".
bool isWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The label of the innermost mount holding `path` (a later mount on the same point wins).
std::optional<std::string> volumeLabel(const std::string& path) {
    // depth is the length of the best mount path so far; a longer mount path lies deeper in the
    // tree.
    std::optional<std::string> label;
    std::size_t depth = 0;
    bool found = false;
    for (const TrashMountedVolume& volume : mountedVolumes()) {
        if (!isWithin(path, volume.path)) continue;
        // A shorter mount is skipped. One of equal length still replaces the earlier one, which is
        // how a later mount on the same point wins.
        if (found && volume.path.size() < depth) continue;
        found = true;
        depth = volume.path.size();
        label = volume.name;
    }
    // An empty label counts as none, so volumeSnapshot falls back to its default startup name.
    if (label && label->empty()) return std::nullopt;
    return label;
}

// A whole decimal integer, "+" or "-" allowed in front.
template <typename Integer>
std::optional<Integer> wholeNumber(std::string_view text) {
    // Only a leading '+' is stripped here; a leading '-' is left for from_chars, which takes it
    // for signed types and fails for unsigned ones.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used. "42" gives 42, while "42x", "" and a lone "+" give nothing. A
    // value out of the type's range also fails.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A number as Swift's Double(String) reads it: the whole text, decimal or exponent form, with a
// decimal point whatever the user's locale (the window's process runs in it).
std::optional<double> decimalNumber(std::string_view text) {
    // strtod_l would skip leading blanks, so a leading space is refused here to keep the
    // whole-text rule.
    if (text.empty() || text.front() == ' ') return std::nullopt;
    // Made once and kept for the process's life, so the decimal point is always '.', whatever the
    // user's locale.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    char* end = nullptr;
    const double value = ::strtod_l(copy.c_str(), &end, cLocale);
    // Anything left after the number rejects it. "1.5" reads as 1.5, but "1.5%" gives nothing.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// Same capping as bytesOf, for a count that is already unsigned and a unit given as int64.
std::int64_t saturatingBytes(std::uint64_t count, std::int64_t unit) {
    constexpr auto kMaximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (count > kMaximum) return std::numeric_limits<std::int64_t>::max();
    return saturatingMultiply(static_cast<std::int64_t>(count), unit);
}

// The bytes of one vm_stat label: its page count times the page size; 0 when missing.
std::int64_t vmStatBytes(std::string_view vmStat, std::string_view label, std::int64_t pageSize) {
    // Matches the label followed by ':', blanks, digits and a '.', as in "Pages free:   1000.".
    const TextPattern pattern(TextPattern::quoted(label) + ":\\s*(\\d+)\\.", true);
    const auto match = pattern.firstMatch(vmStat);
    if (!match) return 0;
    const auto pages = wholeNumber<std::uint64_t>((*match)[1]);
    // The pattern admits only digits, so a failed parse means the count is too large for uint64;
    // that reads as the int64 maximum rather than 0.
    return pages ? saturatingBytes(*pages, pageSize) : std::numeric_limits<std::int64_t>::max();
}

// Sorts by memory or by processor share, highest first; stable_sort keeps ps order for ties. The
// list is cut to kTopProcessCount before identification, so only the rows that are kept get
// inspected.
std::vector<DeviceProcessUsage> topProcesses(std::vector<DeviceProcessUsage> rows, bool byMemory,
                                             const DeviceProcessInspection& inspection) {
    std::stable_sort(rows.begin(), rows.end(), [byMemory](const DeviceProcessUsage& a, const DeviceProcessUsage& b) {
        return byMemory ? a.residentMemoryBytes > b.residentMemoryBytes : a.cpuPercentage > b.cpuPercentage;
    });
    if (rows.size() > DiskScanner::kTopProcessCount) rows.resize(DiskScanner::kTopProcessCount);
    for (DeviceProcessUsage& row : rows) row = DeviceProcessIdentification::identifiedListedRow(std::move(row), inspection);
    return rows;
}

std::optional<std::string> hostName() {
    // The buffer starts zeroed and gethostname may write at most size − 1 bytes, so the name
    // always ends in a NUL even when it is truncated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

// Returns the rest of the first /proc/stat-style line whose first word is exactly key, trimmed.
// Key "cpu" matches "cpu  10 20 …" but not "cpu0 …".
std::optional<std::string> procStatLine(const std::string& procStat, std::string_view key) {
    const auto text = smallfiles::read(procStat);
    if (!text) return std::nullopt;
    for (const std::string_view line : nonEmptyLines(*text)) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ' ') {
            return std::string(trimmedWhitespaceAndNewlines(line.substr(key.size())));
        }
    }
    return std::nullopt;
}

}  // namespace

// Holds the operation slot while it reads the current Mac root's startup volume.
DiskSnapshot DiskScanner::diskSnapshot() {
    const auto slot = beginOperation({});
    return diskSnapshot(MacRoot::current());
}

DiskSnapshot DiskScanner::diskSnapshot(const MacRoot& root) {
    // statvfs runs on the root folder's real path when it can be resolved, else on the folder as
    // named.
    const std::string folder = PathUtilities::realPath(root.folder()).value_or(root.folder());
    // If statvfs fails, the snapshot is the startup name with total 1 and available 0.
    DiskSnapshot snapshot = volumeSnapshot(folder, MacRoot()).value_or(DiskSnapshot{kStartupVolumeName, 1, 0});
    if (snapshot.total < 1) snapshot.total = 1;  // a capacity the platform did not report
    // Inside a Mac root the volume is named kStartupVolumeName whatever its mount label is; the
    // label lookup counts only on the host.
    if (!root.isHost()) snapshot.volumeName = kStartupVolumeName;
    return snapshot;
}

// Returns nothing when statvfs fails. Otherwise total and available are f_blocks and f_bavail (the
// blocks open to unprivileged users) times the fragment size.
std::optional<DiskSnapshot> DiskScanner::volumeSnapshot(const std::string& path, const MacRoot& root) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    DiskSnapshot snapshot;
    // f_frsize is the unit of the block counts; f_bsize is used only when f_frsize reads 0.
    const unsigned long long blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    snapshot.total = bytesOf(volume.f_blocks, blockSize);
    snapshot.available = bytesOf(volume.f_bavail, blockSize);
    if (root.isHost()) {
        snapshot.volumeName = volumeLabel(path).value_or(kHostStartupVolumeName);
        return snapshot;
    }
    // Inside a Mac root: a folder below /Volumes/<name> is on the volume <name>.
    snapshot.volumeName = kStartupVolumeName;
    // The path as the Mac sees it. It is absent when the path lies outside the root, and then the
    // name stays the startup one.
    const std::optional<std::string> macPath = root.macPath(path);
    if (macPath && macPath->starts_with("/Volumes/")) {
        // 9 is the length of "/Volumes/". Mac path "/Volumes/Data/Projects" gives rest
        // "Data/Projects" and name "Data"; "/Volumes/" alone gives an empty name and keeps the
        // default.
        const std::string rest = macPath->substr(9);
        const std::string name = rest.substr(0, rest.find('/'));
        if (!name.empty()) snapshot.volumeName = name;
    }
    return snapshot;
}

// ---- The snapshot ----

DeviceStatusSnapshot DiskScanner::deviceStatusSnapshot(std::stop_token stop) {
    // Every optional field starts empty and is set only by a probe that reads it.
    DeviceStatusSnapshot snapshot;
    const auto slot = beginOperation(stop);
    // Without the slot the snapshot carries only the fallback identity and the time, and all
    // readings stay empty.
    if (!slot) {
        snapshot.hardware = fallbackHardwareIdentity();
        snapshot.capturedAt = std::chrono::system_clock::now();
        return snapshot;
    }
    // Every tool is resolved through ToolPaths and shares the snapshot's stop token, so one stop
    // ends the tool that is running.
    const auto tool = [&](const char* macPath, const std::vector<std::string>& arguments, double limit) {
        return runTool(ToolPaths::resolve(macPath), arguments, limit, stop);
    };

    // 1–10: the startup volume, then the tools, one after the other.
    snapshot.disk = diskSnapshot(MacRoot::current());
    const std::string computerName(trimmedWhitespaceAndNewlines(tool("/usr/sbin/scutil", {"--get", "ComputerName"}, kComputerNameTimeLimit).output));
    // system_profiler runs only when no identity is cached yet. Its result is kept, and so is the
    // fallback when its output does not parse, so later snapshots skip the profiler.
    auto identity = withState([](State& state) { return state.device.cachedHardwareIdentity; });
    if (!identity) {
        const CommandResult profile =
            tool("/usr/sbin/system_profiler", {"SPHardwareDataType", "-json"}, kHardwareProfileTimeLimit);
        identity = hardwareIdentity(profile.output).value_or(fallbackHardwareIdentity());
        withState([&identity](State& state) { state.device.cachedHardwareIdentity = identity; });
    }
    snapshot.hardware = *identity;
    const std::string pressure = tool("/usr/bin/memory_pressure", {"-Q"}, kDeviceToolTimeLimit).output;
    const std::string vmStat = tool("/usr/bin/vm_stat", {}, kDeviceToolTimeLimit).output;
    const std::string memorySize = tool("/usr/sbin/sysctl", {"-n", "hw.memsize"}, kDeviceToolTimeLimit).output;
    const std::string swapUsage = tool("/usr/sbin/sysctl", {"vm.swapusage"}, kDeviceToolTimeLimit).output;
    const std::string pmset = tool("/usr/bin/pmset", {"-g", "batt"}, kDeviceToolTimeLimit).output;
    const std::string ioreg = tool("/usr/sbin/ioreg", {"-rn", "AppleSmartBattery", "-a"}, kDeviceToolTimeLimit).output;
    const std::vector<DeviceProcessUsage> processes = readProcessUsage(stop, snapshot.processTable);
    // A default inspection is built only when no injected one exists; the reference below picks
    // the injected one whenever it is present.
    const DeviceProcessInspection standardInspection =
        device_.processInspection ? DeviceProcessInspection{} : DeviceProcessInspection::standard();
    const DeviceProcessInspection& inspection = device_.processInspection ? *device_.processInspection : standardInspection;

    // 11: memory.
    snapshot.memoryFreePercentage = memoryFreePercentage(pressure);
    // Memory figures are built only when memory_pressure gave a percentage. A memsize that does
    // not parse becomes 0, and memoryStatus then gives nothing.
    if (snapshot.memoryFreePercentage) {
        const std::int64_t total = wholeNumber<std::int64_t>(trimmedWhitespaceAndNewlines(memorySize)).value_or(0);
        snapshot.memory = memoryStatus(vmStat, total, swapUsage, *snapshot.memoryFreePercentage,
                                       topProcesses(processes, true, inspection));
    }

    // 12–15: processor, temperatures, graphics, uptime.
    const auto breakdown = sampleCPUBreakdown(device_.cpuTicks);
    // NaN marks a temperature the reader did not fill in; only finite values reach the snapshot.
    double cpuTemperature = std::numeric_limits<double>::quiet_NaN();
    double gpuTemperature = std::numeric_limits<double>::quiet_NaN();
    if (device_.temperatures) {
        device_.temperatures(&cpuTemperature, &gpuTemperature);
    } else {
        CorvaneReadTemperatures(&cpuTemperature, &gpuTemperature);
    }
    if (std::isfinite(cpuTemperature)) snapshot.cpuTemperatureCelsius = cpuTemperature;
    // Each injected function on device_ replaces the real probe; without one, the host reading is
    // used.
    const auto gpuLoad = device_.gpuUsage ? device_.gpuUsage() : gpuUsage();
    snapshot.uptimeSeconds = device_.timeSinceBoot ? device_.timeSinceBoot() : timeSinceBoot();

    // 16: processor status.
    if (breakdown) {
        snapshot.cpuUsagePercentage = breakdown->usage;
        snapshot.cpu = DeviceCPUStatus{breakdown->usage,          breakdown->user,          breakdown->system,
                                       breakdown->idle,           snapshot.cpuTemperatureCelsius,
                                       snapshot.uptimeSeconds,    topProcesses(processes, false, inspection)};
    }

    // 17: the computer's name.
    snapshot.computerName = computerName;
    // The name falls back from scutil to the host name and then to the model name, which is "Mac"
    // or "Computer" at worst.
    if (snapshot.computerName.empty()) {
        snapshot.computerName = (device_.hostName ? device_.hostName() : hostName()).value_or("");
        if (snapshot.computerName.empty()) snapshot.computerName = snapshot.hardware.modelName;
    }

    // 18–20: battery, network, Bluetooth, external volumes, protection.
    snapshot.battery = batteryStatus(pmset, ioreg);
    DeviceNetworkReading network = readNetworkStatus(stop);
    snapshot.network = std::move(network.status);
    snapshot.networkUnread = std::move(network.unread);
    DevicePeripheralsReading peripherals = readBluetoothPeripherals();
    snapshot.connectedPeripherals = std::move(peripherals.peripherals);
    snapshot.connectedPeripheralsUnread = std::move(peripherals.unread);
    try {
        // The external volume list is the only probe here whose failure is caught, so its failure
        // empties that list alone.
        snapshot.externalVolumes = device_.externalVolumes ? device_.externalVolumes() : DeviceExternalVolume::mounted();
    } catch (const Error& error) {
        // The rest of the snapshot stands; the screens say the list was not read and why.
        snapshot.externalVolumesError = error.domain() == kPOSIXErrorDomain ? static_cast<int>(error.code()) : EIO;
    }
    // Protection status is read only through an injected function; without one it stays empty.
    if (device_.protectionStatus) snapshot.protection = device_.protectionStatus();

    // 21: the time of the reading, the fans, the graphics record.
    snapshot.capturedAt = device_.now ? device_.now() : std::chrono::system_clock::now();
    snapshot.fans = device_.fanStatus ? device_.fanStatus() : fanStatus();
    // The graphics temperature is kept only when the reader gave a finite value.
    snapshot.gpu = DeviceGPUStatus{gpuLoad, std::isfinite(gpuTemperature) ? std::optional<double>(gpuTemperature) : std::nullopt};
    return snapshot;
}

// ---- Hardware identity, processes, memory ----

DeviceHardwareIdentity DiskScanner::fallbackHardwareIdentity() {
    return {defaultModelName(), kDefaultModelIdentifier, kDefaultChipName};
}

// Returns nothing unless SPHardwareDataType is a non-empty array whose elements are all objects;
// only the first element is read.
std::optional<DeviceHardwareIdentity> DiskScanner::hardwareIdentity(std::string_view json) {
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto hardware = document.find("SPHardwareDataType");
    if (hardware == document.end() || !hardware->is_array() || hardware->empty()) return std::nullopt;
    if (!std::all_of(hardware->begin(), hardware->end(), [](const nlohmann::json& item) { return item.is_object(); })) {
        return std::nullopt;
    }
    const nlohmann::json& first = hardware->front();
    const auto text = [&first](const char* key) -> std::optional<std::string> {
        const auto found = first.find(key);
        if (found == first.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    DeviceHardwareIdentity identity;
    identity.modelName = text("machine_name").value_or(defaultModelName());
    identity.modelIdentifier = text("machine_model").value_or(kDefaultModelIdentifier);
    // chip_type is taken first and processor_name only when it is missing, since either may name
    // the processor depending on the machine.
    auto chip = text("chip_type");
    if (!chip) chip = text("processor_name");
    identity.chipName = chip.value_or(kDefaultChipName);
    return identity;
}

std::vector<DeviceProcessUsage> DiskScanner::readProcessUsage(std::stop_token stop,
                                                               DeviceProcessTableReading& reading) const {
    // Each "name=" column spec gives that column an empty header, so ps prints no header line and
    // every line is a process: pid, resident KiB, processor share, command.
    const CommandResult ps =
        runTool(ToolPaths::resolve("/bin/ps"), {"-axo", "pid=,rss=,%cpu=,comm="}, kDeviceToolTimeLimit, stop);
    std::vector<DeviceProcessUsage> rows = processUsage(ps);
    reading = processTableReading(ps, rows.size());
    return rows;
}

// Reports a successful read as the default reading. Other cases map to a failed or stopped outcome
// with a text, and ps's error output is quoted when launching failed.
DeviceProcessTableReading DiskScanner::processTableReading(const CommandResult& ps, std::size_t rows) {
    const auto failed = [](LocalizedText why) {
        return DeviceProcessTableReading{StatusOutcome::failed, std::move(why)};
    };
    const std::string error(trimmedWhitespaceAndNewlines(ps.error));
    switch (ps.status) {
        case 0:
            // Exit 0 with blank output simply means no rows. Non-blank output that gave no row at
            // all means the format could not be read.
            if (rows == 0 && !trimmedWhitespaceAndNewlines(ps.output).empty()) {
                return failed(LocalizedText::of("L’elenco dei processi stampato da ps non è leggibile."));
            }
            return {};
        case kCommandLaunchFailed:
            return failed(error.empty() ? LocalizedText::of("ps non si è avviato.")
                                        : LocalizedText::of("ps non si è avviato: {0}", {LocalizedValue::verbatim(error)}));
        case kCommandTimedOut: return failed(LocalizedText::of("ps non ha risposto in tempo."));
        case kCommandCancelled:
            return {StatusOutcome::stopped, LocalizedText::of("La lettura dei processi è stata interrotta.")};
        default:
            return failed(LocalizedText::of("ps è terminato con lo stato {0}.",
                                            {LocalizedValue::verbatim(std::to_string(ps.status))}));
    }
}

std::vector<DeviceProcessUsage> DiskScanner::processUsage(const CommandResult& ps) {
    std::vector<DeviceProcessUsage> rows;
    // A failed or interrupted ps gives no rows, even if it printed partial output.
    if (ps.status != 0) return rows;
    // The line break is not a blank because lines are split on it first; '\r' is a blank, so a
    // CRLF line still splits.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t start = 0;
    const std::string_view output = ps.output;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        // The last line may lack a '\n'; then end is the output size and start moves past it,
        // which ends the loop.
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        // Three fields separated by runs of blanks, the rest of the line the fourth.
        std::string_view fields[4];
        std::size_t count = 0;
        std::size_t cursor = 0;
        while (count < 3) {
            while (cursor < line.size() && isBlank(line[cursor])) ++cursor;
            if (cursor >= line.size()) break;
            std::size_t fieldEnd = cursor;
            while (fieldEnd < line.size() && !isBlank(line[fieldEnd])) ++fieldEnd;
            fields[count++] = line.substr(cursor, fieldEnd - cursor);
            // The +1 steps over the blank after the field. When the third field ends the line,
            // cursor goes one past the size, and the check below drops that line, which has no
            // command.
            cursor = fieldEnd + 1;
        }
        if (count < 3 || cursor > line.size()) continue;
        // For "  123  4560  1.5 /usr/bin/foo" this gives pid "123", resident "4560", share "1.5"
        // and command "/usr/bin/foo".
        fields[3] = trimmedWhitespaceAndNewlines(line.substr(cursor));
        if (fields[3].empty()) continue;
        const auto pid = wholeNumber<std::int32_t>(fields[0]);
        const auto residentKiB = wholeNumber<std::int64_t>(fields[1]);
        const auto cpu = decimalNumber(fields[2]);
        // A line with any number that does not parse is skipped, not kept with zeros.
        if (!pid || !residentKiB || !cpu) continue;
        const std::string command(fields[3]);
        const std::string name = PathUtilities::lastPathComponent(command);
        if (name.empty()) continue;
        DeviceProcessUsage row;
        row.processIdentifier = *pid;
        row.name = name;
        // Only an absolute command names an executable file; a bare name gives the row a name but
        // no path.
        if (command.front() == '/') row.executablePath = command;
        // No process has a negative size: a figure below 0 reads as 0, as the processor share does.
        row.residentMemoryBytes = *residentKiB < 0 ? 0 : saturatingMultiply(*residentKiB, std::int64_t{1024});
        row.cpuPercentage = std::isnan(*cpu) || *cpu < 0 ? 0 : *cpu;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns the percentage clamped to 0–100, for example 63 from "memory free percentage: 63%", and
// nothing when the line is missing.
std::optional<int> DiskScanner::memoryFreePercentage(std::string_view text) {
    static const TextPattern pattern("memory free percentage:\\s*(\\d+)%", true);
    const auto match = pattern.firstMatch(text);
    if (!match) return std::nullopt;
    const auto value = wholeNumber<std::int64_t>(trimmedWhitespaceAndNewlines((*match)[1]));
    if (!value) return std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(*value, 0, 100));
}

std::optional<DeviceMemoryStatus> DiskScanner::memoryStatus(std::string_view vmStat, std::int64_t totalBytes,
                                                            std::string_view swapUsage, int freePercentage,
                                                            std::vector<DeviceProcessUsage> topConsumers) {
    // Without a total or a page size no figure can be scaled, so the whole status is dropped
    // rather than built with zeros.
    if (totalBytes < 1) return std::nullopt;
    static const TextPattern pageSizePattern("page size of\\s+(\\d+)\\s+bytes", true);
    const auto pageMatch = pageSizePattern.firstMatch(vmStat);
    if (!pageMatch) return std::nullopt;
    const auto pageSize = wholeNumber<std::int64_t>((*pageMatch)[1]);
    if (!pageSize) return std::nullopt;
    const auto bytes = [&](std::string_view label) { return vmStatBytes(vmStat, label, *pageSize); };

    DeviceMemoryStatus status;
    status.totalBytes = totalBytes;
    // Available memory is free + inactive + speculative pages times the page size. With 16384-byte
    // pages and counts 1000, 2000 and 500, it is 3500 × 16384 = 57,344,000 bytes, then clamped to
    // 0–total. A missing label adds 0.
    const std::int64_t available =
        saturatingAdd(saturatingAdd(bytes("Pages free"), bytes("Pages inactive")), bytes("Pages speculative"));
    status.availableBytes = std::clamp<std::int64_t>(available, 0, totalBytes);
    status.activeBytes = bytes("Pages active");
    status.wiredBytes = bytes("Pages wired down");
    status.compressedBytes = bytes("Pages occupied by compressor");
    status.swapUsedBytes = byteCount(swapUsage);
    // Pressure is the complement of the free percentage: 63% free gives 37.
    status.pressurePercentage = std::clamp(100 - freePercentage, 0, 100);
    status.topConsumers = std::move(topConsumers);
    return status;
}

// Reads the "used = …" amount of sysctl vm.swapusage and scales it by its unit; a missing or
// unreadable amount gives 0.
std::int64_t DiskScanner::byteCount(std::string_view swapUsage) {
    static const TextPattern amountPattern("used\\s*=\\s*([0-9.]+)\\s*([KMGT])", true);
    static const TextPattern unitPattern("used\\s*=\\s*[0-9.]+\\s*([KMGT])", true);
    const auto amountMatch = amountPattern.firstMatch(swapUsage);
    if (!amountMatch) return 0;
    const auto amount = decimalNumber((*amountMatch)[1]);
    if (!amount) return 0;
    const auto unitMatch = unitPattern.firstMatch(swapUsage);
    // The letter is upper-cased, so 'k', 'm', 'g' and 't' scale like their capitals.
    const char unit = unitMatch && !(*unitMatch)[1].empty() ? static_cast<char>(std::toupper((*unitMatch)[1][0])) : 'M';
    double multiplier = 1048576.0;
    if (unit == 'K') multiplier = 1024.0;
    if (unit == 'G') multiplier = 1073741824.0;
    if (unit == 'T') multiplier = 1099511627776.0;
    // For "used = 1024.50M": 1024.5 × 1,048,576 = 1,074,266,112 bytes, with any fraction of a byte
    // cut off.
    const double product = std::trunc(*amount * multiplier);
    // The negated test also catches NaN. A product of 2^63 or more, or NaN, reads as the int64
    // maximum, since the cast would otherwise be undefined.
    if (!(product < 9.2233720368547758e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(product);
}

// ---- Processor, graphics, uptime ----

std::optional<DiskScanner::CPUTicks> DiskScanner::cpuTicks(const std::string& procStat) {
    const auto line = procStatLine(procStat, "cpu");
    if (!line) return std::nullopt;
    // user nice system idle iowait irq softirq …
    std::uint64_t values[7] = {};
    std::size_t count = 0;
    const char* cursor = line->c_str();
    const char* end = cursor + line->size();
    // Reading stops at the first field that does not parse, and at most seven counters are taken.
    while (count < 7 && cursor < end) {
        while (cursor < end && *cursor == ' ') ++cursor;
        const auto [next, error] = std::from_chars(cursor, end, values[count]);
        if (error != std::errc()) break;
        cursor = next;
        ++count;
    }
    // Fewer than four counters lack idle, so no ticks are returned.
    if (count < 4) return std::nullopt;
    CPUTicks ticks;
    ticks.user = values[0];
    ticks.nice = values[1];
    // Interrupt and soft-interrupt time count as system time, and iowait counts as idle.
    ticks.system = values[2] + values[5] + values[6];
    ticks.idle = values[3] + values[4];
    return ticks;
}

// Shares are the counter deltas over their sum. User 100→130, nice 0→10, system 50→70 and idle
// 850→890 give deltas 40, 20 and 40 over 100: user 40%, system 20%, idle 40%, usage 60%.
std::optional<DiskScanner::CPUBreakdown> DiskScanner::cpuBreakdown(const CPUTicks& first, const CPUTicks& second) {
    // A counter that went back (a wrap, or counters of another source) gives no breakdown.
    if (second.user < first.user || second.system < first.system || second.idle < first.idle || second.nice < first.nice) {
        return std::nullopt;
    }
    const double busyUser = static_cast<double>(second.user - first.user) + static_cast<double>(second.nice - first.nice);
    const double system = static_cast<double>(second.system - first.system);
    const double idle = static_cast<double>(second.idle - first.idle);
    const double total = busyUser + system + idle;
    // Two equal samples give a zero total, and no breakdown rather than a division by zero.
    if (total <= 0) return std::nullopt;
    CPUBreakdown breakdown;
    breakdown.user = std::min(100.0 * busyUser / total, 100.0);
    breakdown.system = std::min(100.0 * system / total, 100.0);
    breakdown.idle = std::min(100.0 * idle / total, 100.0);
    breakdown.usage = std::min(breakdown.user + breakdown.system, 100.0);
    return breakdown;
}

// Takes two tick readings the pause apart, from the injected source if one is given, else from the
// kernel's counters. If either reading fails there is no breakdown.
std::optional<DiskScanner::CPUBreakdown> DiskScanner::sampleCPUBreakdown(
    const std::function<std::optional<CPUTicks>()>& ticks, std::chrono::milliseconds pause) {
    const auto read = [&ticks] { return ticks ? ticks() : cpuTicks(); };
    const auto first = read();
    if (!first) return std::nullopt;
    std::this_thread::sleep_for(pause);
    const auto second = read();
    if (!second) return std::nullopt;
    return cpuBreakdown(*first, *second);
}

std::optional<double> DiskScanner::gpuUsage(const std::string& drmFolder) {
    std::optional<double> busiest;
    for (const std::string& name : smallfiles::folderNames(drmFolder)) {
        // Only "card" followed by digits alone is a device: "card0" is kept, while "card" and
        // "card0-HDMI-A-1" are skipped.
        if (name.size() <= 4 || !name.starts_with("card") ||
            name.find_first_not_of("0123456789", 4) != std::string::npos) {
            continue;  // connectors ("card0-HDMI-A-1") and other entries
        }
        const auto text = smallfiles::firstLine(drmFolder + "/" + name + "/device/gpu_busy_percent");
        const auto value = text ? wholeNumber<int>(trimmedWhitespaceAndNewlines(*text)) : std::nullopt;
        // A busy percentage that is unreadable or outside 0–100 leaves that card out; the busiest
        // card that is left is reported.
        if (!value || *value < 0 || *value > 100) continue;
        if (!busiest || *value > *busiest) busiest = *value;
    }
    return busiest;
}

// Uptime is now minus the btime boot second, floored at 0. Without a positive btime the monotonic
// clock is used, and 0 is returned if that fails too.
double DiskScanner::timeSinceBoot(const std::string& procStat) {
    const auto line = procStatLine(procStat, "btime");
    const auto bootSeconds = line ? wholeNumber<std::int64_t>(*line) : std::nullopt;
    if (bootSeconds && *bootSeconds > 0) {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return std::max(0.0, now - static_cast<double>(*bootSeconds));
    }
    timespec uptime{};
    if (::clock_gettime(CLOCK_MONOTONIC, &uptime) != 0) return 0;
    return static_cast<double>(uptime.tv_sec) + static_cast<double>(uptime.tv_nsec) / 1e9;
}

// ---- Fans ----

std::optional<DeviceFanStatus> DiskScanner::fanStatus() {
    // At most 10 fans are read; the reader gets the array's size.
    CorvaneFanReading readings[10];
    bool supportsControl = false;
    const int count = CorvaneReadFans(readings, 10, &supportsControl);
    // A negative count means the fans could not be read at all; zero fans still gives a status
    // with no readings.
    if (count < 0) return std::nullopt;
    DeviceFanStatus status;
    status.supportsControl = supportsControl;
    for (int i = 0; i < count; ++i) {
        const CorvaneFanReading& reading = readings[i];
        DeviceFanStatus::Reading fan;
        fan.id = reading.index;
        fan.rpm = reading.rpm;
        // Non-finite limits and a negative mode mean not reported; those fields stay empty.
        if (std::isfinite(reading.minimumRPM)) fan.minimumRPM = reading.minimumRPM;
        if (std::isfinite(reading.maximumRPM)) fan.maximumRPM = reading.maximumRPM;
        if (reading.mode >= 0) fan.mode = reading.mode;
        status.readings.push_back(fan);
    }
    return status;
}

}  // namespace corvane
