/*
 * Builds the device status snapshots that the dashboard tests feed to the presenter. The full
 * snapshot fills every optional reading with values whose shown texts the tests spell out. The
 * bare snapshot sets only the mandatory fields. Both stamp capturedAt with the current clock, so a
 * test that compares an update time must overwrite it. consumerRow starts from processRow's zeroed
 * base and adds the energy and graphics readings.
 */
#pragma once
// Device status snapshots for the screens' tests: a complete, healthy MacBook and a bare one
// whose every optional reading is missing.

#include <chrono>
#include <optional>

#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane::testing {

// Sets only the identifier, name, resident bytes and CPU share; every other field keeps its
// default in DeviceProcessUsage.
inline DeviceProcessUsage processRow(std::int32_t pid, std::string name, std::int64_t resident, double cpu) {
    DeviceProcessUsage row;
    row.processIdentifier = pid;
    row.name = std::move(name);
    row.residentMemoryBytes = resident;
    row.cpuPercentage = cpu;
    return row;
}

// A process as the energy and graphics samplings list it.
inline DeviceProcessUsage consumerRow(std::int32_t pid, std::string name, double watts,
                                      std::optional<double> gpuMillisecondsPerSecond = std::nullopt) {
    // Memory and CPU are zero because these rows carry only energy and graphics readings.
    DeviceProcessUsage row = processRow(pid, std::move(name), 0, 0);
    row.energyWatts = watts;
    row.gpuMillisecondsPerSecond = gpuMillisecondsPerSecond;
    // A fixed start time rather than a clock reading, so two calls with the same arguments give
    // equal rows.
    row.startTime = 100;
    return row;
}

inline DeviceStatusSnapshot healthySnapshot() {
    DeviceStatusSnapshot s;
    s.computerName = "Mac di Anna";
    s.hardware = {"MacBook Pro", "Mac15,6", "Apple M3 Pro"};
    // One terabyte total and 400 GB available: the storage tile shows "400 GB" with "liberi su 1
    // TB" and progress 400/1000 = 0.4.
    s.disk = {"Macintosh HD", 1'000'000'000'000, 400'000'000'000};
    // Free share 40, well clear of the 14 % line below which the advice turns to cleanup.
    s.memoryFreePercentage = 40;
    // Shown as "23%" with progress 0.234; the temperature 48.6 rounds half away from zero to "49
    // °C".
    s.cpuUsagePercentage = 23.4;
    s.cpuTemperatureCelsius = 48.6;
    DeviceMemoryStatus memory;
    memory.totalBytes = 36'000'000'000;
    memory.availableBytes = 14'000'000'000;
    memory.activeBytes = 12'000'000'000;
    memory.wiredBytes = 4'000'000'000;
    memory.compressedBytes = 2'500'000'000;
    memory.swapUsedBytes = 0;
    // Pressure 31 is below 55, so the memory tile reads "31%" and "Uso normale".
    memory.pressurePercentage = 31;
    memory.topConsumers = {processRow(501, "Safari", 2'400'000'000, 12.5), processRow(502, "Mail", 800'000'000, 1.2)};
    s.memory = memory;
    DeviceCPUStatus cpu;
    cpu.usagePercentage = 23.4;
    cpu.userPercentage = 15.2;
    cpu.systemPercentage = 8.2;
    // User 15.2 plus system 8.2 gives the 23.4 in use, and with idle 76.6 the split sums to 100.
    cpu.idlePercentage = 76.6;
    cpu.temperatureCelsius = 48.6;
    // 93,784 s is 1 day, 2 h, 3 min and 4 s; the uptime text keeps two units: "1 giorno e 2 h".
    cpu.uptimeSeconds = 93'784;
    cpu.topConsumers = {processRow(501, "Safari", 2'400'000'000, 12.5)};
    s.cpu = cpu;
    DeviceBatteryStatus battery;
    battery.percentage = 87;
    battery.isCharging = true;
    battery.isOnExternalPower = true;
    battery.detail = "In carica";
    battery.cycleCount = 312;
    battery.designCycleCount = 1000;
    battery.healthPercentage = 93;
    battery.temperatureCelsius = 30.5;
    battery.maximumCapacityMilliampHours = 6100;
    battery.designCapacityMilliampHours = 6500;
    // Charging with positive battery watts, so the tile shows 18.75 rounded to one decimal: "18,8
    // W · Carica".
    battery.batteryWatts = 18.75;
    battery.systemWatts = 12.3;
    battery.adapterRatedWatts = 96;
    s.battery = battery;
    DeviceNetworkStatus network;
    network.interfaceName = "en0";
    network.displayName = "Casa";
    network.detail = "en0";
    // 1,250,000 B/s is shown as "1,3 MB/s" and the 40,000 upload as "40 KB/s".
    network.downloadBytesPerSecond = 1'250'000;
    network.uploadBytesPerSecond = 40'000;
    network.receivedBytes = 8'000'000'000;
    network.sentBytes = 1'000'000'000;
    network.securityDescription = "WPA2 Personale";
    network.signalStrength = 78;
    s.network = network;
    // The first accessory has no value in the battery field, so the devices tile's detail is its
    // name alone; the second has 64 there.
    s.connectedPeripherals = {{"aa:bb", "AirPods Pro di Anna", std::nullopt, 80, 75},
                              {"cc:dd", "Magic Keyboard", 64, std::nullopt, std::nullopt}};
    s.externalVolumes = {{"Archivio", {{"/Volumes/Archivio", "/dev/sdb1", {1, 2}}, "UUID-1"}}};
    // Gatekeeper on with an XProtect version; the two-field form leaves hasMacProtections at its
    // default.
    s.protection = {true, "5290"};
    s.capturedAt = std::chrono::system_clock::now();
    DeviceGPUStatus gpu;
    gpu.usagePercentage = 12.0;
    gpu.temperatureCelsius = 44.0;
    s.gpu = gpu;
    DeviceFanStatus fans;
    fans.supportsControl = true;
    // Both fans report mode 0, which fanMode words as "Auto" under the automatic selection; the
    // tile shows the faster reading, 1850, as "1.850 RPM".
    fans.readings = {{0, 1850, 1200, 6000, 0}, {1, 1200, 1200, 6241, 0}};
    s.fans = fans;
    s.uptimeSeconds = 93'784;
    return s;
}

// Only the name, the model, the disk and the protection.
inline DeviceStatusSnapshot bareSnapshot() {
    DeviceStatusSnapshot s;
    s.computerName = "Mac";
    s.hardware = {"Mac", "Mac14,3", "Apple M2"};
    // The disk is not empty here; the missing-readings test zeroes it itself to reach the "0 KB"
    // texts.
    s.disk = {"Macintosh HD", 500'000'000'000, 200'000'000'000};
    s.protection = {true, "5290"};
    s.capturedAt = std::chrono::system_clock::now();
    return s;
}

}  // namespace corvane::testing
