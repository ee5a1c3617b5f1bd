#pragma once
// Which processes use the most power: compares the kernel's per-process energy counters between
// two samples and names the top processes. A detail sheet keeps one monitor while it is open and
// samples it every 4 s; the first sample only sets the baseline.
//
// Linux keeps no per-process energy counter, so the standard reader finds none and every sample
// reads `unavailable`; the counters are injectable (tests). Thread-safe: `sample()` runs under
// the monitor's own lock (it only reads /proc, no child process).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane {

// The outcomes of a monitor's sample: read, a first sample that only set the baseline, no
// counters on this system, or a sample that failed (the sheet's sampler caught its error).
enum class DeviceProcessReadingKind { measured, measuring, unavailable, failed };

struct DeviceProcessReading {
    DeviceProcessReadingKind kind = DeviceProcessReadingKind::unavailable;
    std::vector<DeviceProcessUsage> rows;  // only when measured
    std::string failure;                   // only when failed: why, in the window's language

    bool operator==(const DeviceProcessReading&) const = default;
};

class DeviceEnergyMonitor {
public:
    static constexpr std::size_t kConsideredProcesses = 24;
    static constexpr std::size_t kMaximumRows = 12;
    static constexpr double kMinimumInterval = 1;

    struct Counter {
        std::uint64_t startTime = 0;   // the process's start time
        std::uint64_t nanojoules = 0;  // its cumulative energy

        bool operator==(const Counter&) const = default;
    };
    using Reading = DeviceProcessReading;

    struct Dependencies {
        std::function<std::vector<std::int32_t>()> processIdentifiers;           // empty: /proc
        std::function<std::optional<Counter>(std::int32_t pid)> readEnergy;     // empty: CorvaneReadProcessEnergy
        std::function<double()> uptime;                                         // empty: systemUptime
        std::optional<DeviceProcessInspection> inspection;                     // empty: standard
    };

    DeviceEnergyMonitor();
    explicit DeviceEnergyMonitor(Dependencies dependencies);

    Reading sample(std::stop_token stop = {});

private:
    std::map<std::int32_t, Counter> readCounters(std::stop_token stop) const;

    Dependencies dependencies_;
    DeviceProcessInspection inspection_;
    std::mutex mutex_;
    std::optional<std::pair<double, std::map<std::int32_t, Counter>>> previous_;
};

}  // namespace corvane
