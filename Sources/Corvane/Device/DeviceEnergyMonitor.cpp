// The energy monitor (see the header). Watts = (energy now - energy before) / elapsed seconds /
// 1e9, for processes present in both samples with the same start time and a larger counter.

#include "Corvane/Device/DeviceEnergyMonitor.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Shared/Date.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane {

namespace {

// An unopenable /proc yields no pids, and sample then reads unavailable.
std::vector<std::int32_t> energyProcessList() {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return {};
    std::vector<std::int32_t> pids = ProcessStatus::processIdentifiers(proc);
    ::close(proc);
    return pids;
}

}  // namespace

DeviceEnergyMonitor::DeviceEnergyMonitor() : DeviceEnergyMonitor(Dependencies{}) {}

// dependencies_ is declared before inspection_, so it is already moved in when inspection_ reads
// it here.
DeviceEnergyMonitor::DeviceEnergyMonitor(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      inspection_(dependencies_.inspection ? *dependencies_.inspection : DeviceProcessInspection::standard()) {
    if (!dependencies_.processIdentifiers) dependencies_.processIdentifiers = &energyProcessList;
    if (!dependencies_.readEnergy) {
        // On Linux the sensors layer finds no per-process energy counter: nothing to measure.
        dependencies_.readEnergy = [](std::int32_t pid) -> std::optional<Counter> {
            Counter counter;
            // A false return from the sensors call becomes nullopt, and readCounters then leaves
            // that pid out.
            if (!CorvaneReadProcessEnergy(pid, &counter.startTime, &counter.nanojoules)) return std::nullopt;
            return counter;
        };
    }
    if (!dependencies_.uptime) dependencies_.uptime = &systemUptime;
}

// Stop is checked before each pid, so a stopped read returns the counters gathered so far. Pids of
// zero or below are skipped.
std::map<std::int32_t, DeviceEnergyMonitor::Counter> DeviceEnergyMonitor::readCounters(std::stop_token stop) const {
    std::map<std::int32_t, Counter> counters;
    for (const std::int32_t pid : dependencies_.processIdentifiers()) {
        if (stop.stop_requested()) break;
        if (pid <= 0) continue;
        if (const std::optional<Counter> counter = dependencies_.readEnergy(pid)) counters.emplace(pid, *counter);
    }
    return counters;
}

DeviceEnergyMonitor::Reading DeviceEnergyMonitor::sample(std::stop_token stop) {
    // The lock spans the whole sample, so the read of previous_ and its replacement cannot
    // interleave between callers.
    std::lock_guard guard(mutex_);
    const double now = dependencies_.uptime();
    std::map<std::int32_t, Counter> counters = readCounters(stop);
    // An empty map, or one with every counter at zero, reads as unavailable. It also drops the
    // baseline, so the next usable sample starts over as measuring.
    if (std::none_of(counters.begin(), counters.end(), [](const auto& entry) { return entry.second.nanojoules != 0; })) {
        previous_.reset();
        return {DeviceProcessReadingKind::unavailable, {}};
    }
    // The baseline is replaced on every usable sample, even a too-early one. Calls less than 1 s
    // apart therefore keep moving the baseline forward and keep reading measuring.
    const auto old = std::exchange(previous_, std::make_pair(now, counters));
    if (!old || now - old->first < kMinimumInterval) return {DeviceProcessReadingKind::measuring, {}};

    const double elapsed = now - old->first;
    std::vector<std::pair<std::int32_t, double>> usage;
    for (const auto& [pid, counter] : counters) {
        const auto before = old->second.find(pid);
        // Skipped: new pids, a pid reused by another process (different start time), and counters
        // that did not grow, which also keeps the unsigned subtraction from wrapping.
        if (before == old->second.end() || before->second.startTime != counter.startTime ||
            counter.nanojoules <= before->second.nanojoules) {
            continue;
        }
        // Example: 3e9 nJ used over 2 s gives 3e9 / 2 / 1e9 = 1.5 W.
        usage.emplace_back(pid, static_cast<double>(counter.nanojoules - before->second.nanojoules) / elapsed / 1e9);
    }
    // The map iterates by ascending pid, so equal wattages stay in pid order.
    std::stable_sort(usage.begin(), usage.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only the 24 highest are identified, which bounds the per-process inspection work.
    if (usage.size() > kConsideredProcesses) usage.resize(kConsideredProcesses);

    Reading reading{DeviceProcessReadingKind::measured, {}};
    for (const auto& [pid, watts] : usage) {
        // A process that identification rejects adds no row. The loop stops at 12 rows, so later
        // candidates can fill gaps left by rejected ones.
        auto row = DeviceProcessIdentification::identified(pid, counters.at(pid).startTime, watts, std::nullopt,
                                                           std::nullopt, std::nullopt, inspection_);
        if (row) reading.rows.push_back(std::move(*row));
        if (reading.rows.size() == kMaximumRows) break;
    }
    return reading;
}

}  // namespace corvane
