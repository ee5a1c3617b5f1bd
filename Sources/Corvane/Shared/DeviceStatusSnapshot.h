#pragma once
// One reading of the machine's state (identity, startup volume, memory, processor, battery,
// network, graphics, fans, peripherals, external volumes, protections) with its overall health
// level, and one process row with the rule that decides whether the user may quit it.
// Plain values filled by the device monitoring engines; percentages are 0–100, temperatures
// degrees Celsius, byte counts bytes, times seconds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/DeviceExternalVolume.h"
#include "Corvane/Shared/LocalizedText.h"
#include "Corvane/Shared/StatusOutcome.h"

namespace corvane {

// The startup volume's capacity. No equality.
struct DiskSnapshot {
    std::string volumeName;
    std::int64_t total = 0;      // capacity in bytes
    std::int64_t available = 0;  // free bytes
};

struct DeviceHardwareIdentity {
    std::string modelName;
    std::string modelIdentifier;
    std::string chipName;

    bool operator==(const DeviceHardwareIdentity&) const = default;
};

// What a process is to the machine's session, as its identification judged it from the running
// process (DeviceProcessIdentification); a row nobody judged has none and the rule by folders
// alone decides.
enum class DeviceProcessRole {
    // The session's own machinery (display server, compositor, service manager, audio server,
    // message bus, display manager and their session helpers), or inside a Mac root a program of
    // the Mac's system folders by its Mac spelling: never quit, whoever owns it.
    system,
    // On a Linux host: a program an installed desktop entry starts, or one below the user's home.
    application,
    // On a Linux host: any other program.
    otherProgram,
};

// How a row may be quit: not at all, only after a question (which opens on its cancel button),
// or with one click.
enum class DeviceProcessQuitOffer { none, afterQuestion, oneClick };

struct DeviceProcessUsage {
    std::int32_t processIdentifier = 0;  // identity
    std::string name;
    std::optional<std::string> executablePath;
    std::int64_t residentMemoryBytes = 0;
    double cpuPercentage = 0;
    std::optional<double> energyWatts;
    std::optional<double> gpuMillisecondsPerSecond;
    std::optional<std::uint64_t> startTime;  // none when it could not be read
    std::optional<bool> ownedByCurrentUser;  // none: unknown
    bool isRegularSystemApplication = false;  // a running regular app bundle under "/System/"
    std::optional<DeviceProcessRole> role;     // none: not judged

    std::int32_t id() const noexcept { return processIdentifier; }

    // Never for an identifier of 1 or less, this very process, or a `system` role. A row with a
    // host role is the user's own or nothing: an application in one click, any other program
    // after a question. A row without a role follows the rule by folders (what a Mac has).
    DeviceProcessQuitOffer quitOffer(std::int32_t ownProcessIdentifier) const;
    DeviceProcessQuitOffer quitOffer() const;
    // Whether the user may quit the process at all (with or without a question), judged against
    // this process's own identifier.
    bool canQuit() const;
    // The same rule against a given own process identifier.
    bool canQuit(std::int32_t ownProcessIdentifier) const;

    bool operator==(const DeviceProcessUsage&) const = default;
};

// What the model says when a process outlived its quit request ("{0}" its name; the catalogue's
// key).
inline constexpr const char* kProcessStillOpenMessage = "{0} è ancora aperta. Salva il lavoro e riprova.";

// How a quit asked from a process list ended, as the model saw it happen: the process lists offer
// the forced quit on the pressed row for `stillOpen`, whatever the words of the note.
enum class ProcessQuitOutcome {
    quitting,   // the request is on its way
    closed,     // the process ended after the request
    stillOpen,  // the request went, the process is still running
    refused,    // not asked: a check or the system turned it away
    gone,       // the process had already ended or is no longer the one listed
};

// What a quit's outcome amounts to for a status line: closed is done, still open failed (the
// request went, the process stayed), refused refused; gone tells of nothing attempted (notice)
// and a quit on its way is working.
constexpr StatusOutcome statusOutcome(ProcessQuitOutcome outcome) noexcept {
    switch (outcome) {
        case ProcessQuitOutcome::quitting: return StatusOutcome::working;
        case ProcessQuitOutcome::closed: return StatusOutcome::done;
        case ProcessQuitOutcome::stillOpen: return StatusOutcome::failed;
        case ProcessQuitOutcome::refused: return StatusOutcome::refused;
        case ProcessQuitOutcome::gone: return StatusOutcome::notice;
    }
    return StatusOutcome::notice;
}

// The model's note about the last quit: its text (Italian, or already in the language) and outcome.
struct ProcessQuitNote {
    std::string text;
    ProcessQuitOutcome outcome = ProcessQuitOutcome::quitting;
    bool operator==(const ProcessQuitNote&) const = default;
};

struct DeviceMemoryStatus {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
    std::int64_t activeBytes = 0;
    std::int64_t wiredBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapUsedBytes = 0;
    int pressurePercentage = 0;
    std::vector<DeviceProcessUsage> topConsumers;

    bool operator==(const DeviceMemoryStatus&) const = default;
};

struct DeviceCPUStatus {
    double usagePercentage = 0;
    double userPercentage = 0;
    double systemPercentage = 0;
    double idlePercentage = 0;
    std::optional<double> temperatureCelsius;
    double uptimeSeconds = 0;
    std::vector<DeviceProcessUsage> topConsumers;

    bool operator==(const DeviceCPUStatus&) const = default;
};

struct DeviceBatteryStatus {
    int percentage = 0;
    bool isCharging = false;
    bool isOnExternalPower = false;
    std::string detail;
    std::optional<int> cycleCount;
    std::optional<int> designCycleCount;
    std::optional<int> healthPercentage;
    std::optional<double> temperatureCelsius;
    std::optional<int> maximumCapacityMilliampHours;
    std::optional<int> designCapacityMilliampHours;
    std::optional<double> batteryWatts;
    std::optional<double> systemWatts;
    std::optional<int> adapterRatedWatts;

    bool operator==(const DeviceBatteryStatus&) const = default;
};

struct DeviceNetworkStatus {
    std::string interfaceName;
    std::string displayName;
    std::string detail;
    std::optional<std::int64_t> downloadBytesPerSecond;
    std::optional<std::int64_t> uploadBytesPerSecond;
    std::optional<std::int64_t> receivedBytes;
    std::optional<std::int64_t> sentBytes;
    std::optional<std::string> securityDescription;
    std::optional<int> signalStrength;

    bool operator==(const DeviceNetworkStatus&) const = default;
};

struct DeviceNetworkTestResult {
    double downloadMegabitsPerSecond = 0;
    double uploadMegabitsPerSecond = 0;
    std::optional<int> responsiveness;

    bool operator==(const DeviceNetworkTestResult&) const = default;
};

struct DeviceConnectedPeripheral {
    std::string id;  // identity
    std::string name;
    std::optional<int> batteryPercentage;       // a single battery
    std::optional<int> leftBatteryPercentage;   // the two parts of a two-part device
    std::optional<int> rightBatteryPercentage;

    bool operator==(const DeviceConnectedPeripheral&) const = default;
};

struct DeviceProtectionStatus {
    bool gatekeeperEnabled = false;
    std::optional<std::string> xProtectVersion;  // none when the version could not be read
    // Whether the system has Gatekeeper and XProtect at all: a Mac's, not a Linux host's. Where
    // it has not, neither reading says anything about the computer's safety.
    bool hasMacProtections = true;

    bool operator==(const DeviceProtectionStatus&) const = default;
};

struct DeviceGPUStatus {
    std::optional<double> usagePercentage;
    std::optional<double> temperatureCelsius;

    bool operator==(const DeviceGPUStatus&) const = default;
};

struct DeviceFanStatus {
    struct Reading {
        std::int32_t id = 0;  // fan index; identity
        double rpm = 0;
        std::optional<double> minimumRPM;
        std::optional<double> maximumRPM;
        std::optional<std::int32_t> mode;  // the fan's mode value as the hardware reports it

        bool operator==(const Reading&) const = default;
    };

    std::vector<Reading> readings;
    bool supportsControl = false;

    bool operator==(const DeviceFanStatus&) const = default;
};

enum class DeviceFanMode { automatic, cool, maximum };
inline constexpr std::array<DeviceFanMode, 3> kAllDeviceFanModes{DeviceFanMode::automatic, DeviceFanMode::cool,
                                                                 DeviceFanMode::maximum};

enum class DeviceHealthLevel { good, watch, attention };

// No equality.
// How the process table behind the memory and processor lists was read: `done` when the table
// was read (finding no process is a reading too), else `failed` or `stopped` with why it was not.
struct DeviceProcessTableReading {
    StatusOutcome outcome = StatusOutcome::done;
    std::optional<LocalizedText> problem;  // why it was not read; none when read
    bool operator==(const DeviceProcessTableReading&) const = default;
};

// The connected Bluetooth accessories, or why the list was not read.
struct DevicePeripheralsReading {
    std::vector<DeviceConnectedPeripheral> peripherals;
    std::optional<LocalizedText> unread;  // none when the list was read
    bool operator==(const DevicePeripheralsReading&) const = default;
};

// The network's reading: the active interface's status, or why the interfaces were not read.
// Neither: they were read and none is active (not connected).
struct DeviceNetworkReading {
    std::optional<DeviceNetworkStatus> status;
    std::optional<LocalizedText> unread;  // none when read; then `status` is none only for want of a connection
    bool operator==(const DeviceNetworkReading&) const = default;
};

struct DeviceStatusSnapshot {
    std::string computerName;
    DeviceHardwareIdentity hardware;
    DiskSnapshot disk;
    std::optional<int> memoryFreePercentage;
    std::optional<double> cpuUsagePercentage;
    std::optional<double> cpuTemperatureCelsius;
    std::optional<DeviceMemoryStatus> memory;
    std::optional<DeviceCPUStatus> cpu;
    std::optional<DeviceBatteryStatus> battery;  // none on a Mac without battery
    std::optional<DeviceNetworkStatus> network;
    // Why the network was not read (then `network` is none for want of a reading, not for want
    // of a connection); none when it was.
    std::optional<LocalizedText> networkUnread;
    std::vector<DeviceConnectedPeripheral> connectedPeripherals;
    // Why the paired Bluetooth devices were not read (then connectedPeripherals is empty for
    // want of a list, not for want of accessories); none when they were.
    std::optional<LocalizedText> connectedPeripheralsUnread;
    std::vector<DeviceExternalVolume> externalVolumes;
    // The system's error number when the list of mounted volumes could not be read (then
    // externalVolumes is empty for want of a list, not for want of volumes).
    std::optional<int> externalVolumesError;
    DeviceProtectionStatus protection;
    Date capturedAt{};
    std::optional<DeviceGPUStatus> gpu;
    std::optional<DeviceFanStatus> fans;
    double uptimeSeconds = 0;
    DeviceProcessTableReading processTable;  // behind memory->topConsumers and cpu->topConsumers

    // attention: Gatekeeper off, under 6 % free disk, or under 8 % free memory; watch: no
    // XProtect version, under 14 % free disk, under 18 % free memory, or a battery under 15 %
    // off external power; good otherwise. Every comparison is strict; a disk without capacity
    // and an unknown memory reading never lower the level.
    DeviceHealthLevel healthLevel() const noexcept;
};

}  // namespace corvane
