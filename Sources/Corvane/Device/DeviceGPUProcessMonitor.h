#pragma once
// Which processes use the graphics processor: compares the GPU time the graphics driver accounts
// to each client between two samples. A detail sheet samples it every 4 s; the first sample only
// sets the baseline.
//
// On Linux the clients are the DRM files the kernel describes in /proc/<pid>/fdinfo (fds that
// point to /dev/dri/*): one client per "drm-client-id" (with its "drm-pdev"), its GPU time the
// sum of its "drm-engine-<name>: <n> ns" lines. Each client is described as the platform's
// registry entry would be ("IOUserClientCreator" = "pid <n>, <name>", "AppUsage" = one
// "accumulatedGPUTime" per engine), so the same creator and GPU-time rules read both.
// A machine without a GPU, or a driver without fdinfo statistics, reads `unavailable`.
// Thread-safe: `sample()` runs under the monitor's own lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Device/DeviceEnergyMonitor.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

struct DeviceGPUCounterSample {
    struct Client {
        std::int32_t pid = 0;
        std::optional<std::string> name;  // from the creator text
        std::uint64_t nanoseconds = 0;    // accumulated GPU time

        bool operator==(const Client&) const = default;
    };
    struct Activity {
        std::int32_t pid = 0;
        std::optional<std::string> name;
        std::optional<double> millisecondsPerSecond;  // none when no client could be compared

        bool operator==(const Activity&) const = default;
    };

    double timestamp = 0;                   // monotonic seconds
    std::map<std::string, Client> clients;  // by client identity

    // Called on the newer sample with the older one; one activity per active process, by pid.
    std::vector<Activity> activity(const DeviceGPUCounterSample& since) const;
};

class DeviceGPUProcessMonitor {
public:
    using Reading = DeviceProcessReading;
    using Clients = std::map<std::string, DeviceGPUCounterSample::Client>;

    struct Dependencies {
        std::function<Clients(std::stop_token)> readClients;  // empty: readDRMClients("/proc")
        std::function<double()> uptime;                       // empty: systemUptime
        std::optional<DeviceProcessInspection> inspection;   // empty: standard
    };

    DeviceGPUProcessMonitor();
    explicit DeviceGPUProcessMonitor(Dependencies dependencies);

    Reading sample(std::stop_token stop = {});

    // "pid <n>, <name>": the pid (above 0) and the name when not empty; nullopt otherwise.
    static std::optional<std::pair<std::int32_t, std::optional<std::string>>> processInfo(std::string_view creator);
    // The sum of the entry's "AppUsage" accumulatedGPUTime values, else its own accumulatedGPUTime.
    static std::optional<std::uint64_t> gpuTime(const PlistValue& entry);
    // A number that is not negative, as an unsigned 64-bit value.
    static std::optional<std::uint64_t> nanoseconds(const PlistValue* value);
    // The clients of a proc tree's DRM files, each read through processInfo and gpuTime.
    static Clients readDRMClients(const std::string& procFolder, std::stop_token stop = {});

private:
    Dependencies dependencies_;
    DeviceProcessInspection inspection_;
    std::mutex mutex_;
    std::optional<DeviceGPUCounterSample> previous_;
};

}  // namespace corvane
