/*
 * Turns the kernel's thermal zones into the four-step thermal state, and converts states to and
 * from their names. `linuxThermalState` lists the thermal folder, hands each `thermal_zone*` entry
 * to `zoneState` and keeps the worst result, using the enum's order. `zoneState` reads the zone's
 * temperature, then walks its numbered trip points through `readAttribute` and
 * `readThermalNumber`. A file that cannot be read gives a milder answer rather than an error:
 * nominal for a missing folder or temperature, and a skipped trip for a missing limit. No state is
 * kept between calls.
 */
#include "TemperatureSensors/ThermalState.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

// The order matches the enum's values, so index i names state i; both `toString` and
// `thermalStateFromString` depend on this.
constexpr std::array<std::string_view, 4> kNames{"nominal", "fair", "serious", "critical"};

// A small sysfs attribute, without its trailing newline; nullopt when unreadable.
std::optional<std::string> readAttribute(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so such an
    // attribute reads as nullopt.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char buffer[128];
    ssize_t n;
    // A single read of at most 127 bytes, repeated only when a signal interrupts it; longer
    // contents are cut off.
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    // An empty file (n == 0) gives an empty string, not nullopt; callers decide what empty means.
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Accepts only a whole decimal number: "45000" gives 45000, while "", "45000x" or an out-of-range
// value (ERANGE) give nullopt. errno is cleared first because strtol sets it only on failure.
std::optional<long> readThermalNumber(const std::string& path) {
    const auto text = readAttribute(path);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str() || *end != '\0') return std::nullopt;
    return value;
}

ThermalState zoneState(const std::string& zone) {
    const auto temperature = readThermalNumber(zone + "/temp");
    if (!temperature) return ThermalState::nominal;
    ThermalState state = ThermalState::nominal;
    // Trip points are numbered from 0 with no gaps, so the first missing `_type` ends the walk; at
    // most 32 are read.
    for (int trip = 0; trip < 32; ++trip) {
        const std::string prefix = zone + "/trip_point_" + std::to_string(trip);
        const auto type = readAttribute(prefix + "_type");
        if (!type) break;
        const auto limit = readThermalNumber(prefix + "_temp");
        // A limit of 0 or below counts as disabled, and a trip applies only once the temperature
        // reaches it. Example: a temperature of 95000 with a passive trip at 90000 and a hot trip
        // at 100000 gives serious.
        if (!limit || *limit <= 0 || *temperature < *limit) continue;
        // Critical is the top step, so the walk can stop here.
        if (*type == "critical" || *type == "hot") return ThermalState::critical;
        if (*type == "passive") state = ThermalState::serious;
    }
    return state;
}

}  // namespace

std::string_view toString(ThermalState state) noexcept { return kNames[static_cast<std::size_t>(state)]; }

std::optional<ThermalState> thermalStateFromString(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == text) return static_cast<ThermalState>(i);
    }
    return std::nullopt;
}

ThermalState linuxThermalState(const std::string& thermalFolder) {
    DIR* folder = ::opendir(thermalFolder.c_str());
    if (folder == nullptr) return ThermalState::nominal;
    ThermalState worst = ThermalState::nominal;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // Only entries whose names begin with "thermal_zone" are zones; the other entries in the
        // folder are skipped.
        if (name.rfind("thermal_zone", 0) != 0) continue;
        const ThermalState state = zoneState(thermalFolder + "/" + name);
        if (state > worst) worst = state;
    }
    ::closedir(folder);
    return worst;
}

}  // namespace corvane
