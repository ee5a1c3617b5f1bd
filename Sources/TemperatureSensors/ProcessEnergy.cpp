// Process start times, energy and ownership from /proc: the start time is field 22 of
// /proc/PID/stat (clock ticks after boot; the same value for the life of the process, so it
// tells a process from a later one with a reused identifier), the users are the "Uid:" line
// of /proc/PID/status (real, effective, saved, file system).

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Corvane/Platform/ProcStat.h"
#include "Corvane/Platform/SmallFiles.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane::sensors {

namespace {

std::optional<std::string> readProcFile(pid_t pid, const char* name) {
    return smallfiles::read("/proc/" + std::to_string(pid) + "/" + name, 65536);
}

// The real and effective user of the "Uid:" line.
std::optional<std::pair<uid_t, uid_t>> processUsers(pid_t pid) {
    const auto status = readProcFile(pid, "status");
    if (!status) return std::nullopt;
    const auto line = status->find("\nUid:");
    if (line == std::string::npos) return std::nullopt;
    const char* cursor = status->c_str() + line + 5;
    const char* end = status->c_str() + status->size();
    unsigned long ids[2] = {};
    for (unsigned long& id : ids) {
        while (cursor < end && (*cursor == ' ' || *cursor == '\t')) ++cursor;
        const auto [next, error] = std::from_chars(cursor, end, id);
        if (error != std::errc()) return std::nullopt;
        cursor = next;
    }
    return std::pair{static_cast<uid_t>(ids[0]), static_cast<uid_t>(ids[1])};
}

}  // namespace

std::optional<std::uint64_t> startTimeFromProcStat(std::string_view statText) {
    const auto fields = procstat::fields(statText);
    if (!fields) return std::nullopt;
    const std::string_view text = (*fields)[procstat::kStartTime];
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

}  // namespace corvane::sensors

extern "C" bool CorvaneReadProcessEnergy(pid_t pid, uint64_t* startTime, uint64_t* energyNanojoules) {
    if (pid < 1 || startTime == nullptr || energyNanojoules == nullptr) return false;
    const corvane::sensors::ProcessEnergySource source = corvane::sensors::sources().energy;
    if (!source) return false;  // Linux keeps no per-process energy counter
    std::uint64_t start = 0;
    std::uint64_t energy = 0;
    if (!source(pid, &start, &energy) || start == 0) return false;
    *startTime = start;
    *energyNanojoules = energy;
    return true;
}

extern "C" bool CorvaneReadProcessStartTime(pid_t pid, uint64_t* startTime) {
    if (pid < 1 || startTime == nullptr) return false;
    const auto stat = corvane::sensors::readProcFile(pid, "stat");
    if (!stat) return false;
    const auto start = corvane::sensors::startTimeFromProcStat(*stat);
    if (!start) return false;
    *startTime = *start;
    return true;
}

extern "C" bool CorvaneOwnsProcess(pid_t pid, uint64_t expectedStartTime) {
    if (pid <= 1 || pid == ::getpid()) return false;
    const auto users = corvane::sensors::processUsers(pid);
    if (!users) return false;
    const uid_t own = ::getuid();
    if (users->first != own || users->second != own) return false;
    std::uint64_t start = 0;
    if (!CorvaneReadProcessStartTime(pid, &start)) return false;
    return start == expectedStartTime;
}
