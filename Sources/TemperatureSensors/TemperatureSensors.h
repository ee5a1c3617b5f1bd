#ifndef CORVANE_TEMPERATURE_SENSORS_H
#define CORVANE_TEMPERATURE_SENSORS_H
/*
 * Readers of what the device status cannot read directly: the hottest processor and graphics
 * temperatures and the fans with whether every fan can be driven (TemperatureSensors.cpp), and
 * per-process start times, energy and an ownership check (ProcessEnergy.cpp). Plain C
 * functions keeping no state between calls; any thread.
 *
 * A missing value is reported in-band: NaN for a temperature or speed, -1 for a count or a
 * mode, false for a failed read. A valid temperature is finite and within 10...125 degrees C.
 *
 * Where the readings come from (the sensor sources below): temperatures first from the HID
 * temperature sensors (Linux: hwmon temp*_input, grouped by chip), then from the System
 * Management Controller's keys; fans from the controller. The controller is the reading service
 * of the Mac root: inside a Mac root its key store, on the host the host's key store file when
 * one exists, else the hwmon fans when the machine has any, else none.
 */

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CorvaneFanReading {
    int32_t index;      /* the fan's number, from 0 */
    double rpm;         /* current speed */
    double minimumRPM;  /* NaN when not valid */
    double maximumRPM;  /* NaN when not valid */
    int32_t mode;       /* the controller's fan mode 0...255, or -1 */
} CorvaneFanReading;

/* Writes the hottest valid processor and graphics temperatures (NaN where there is none); a
 * null pointer skips that target. The result carries no meaning. */
int CorvaneReadTemperatures(double* cpuCelsius, double* gpuCelsius);
/* Fills up to `capacity` readings; returns the number written, 0 when the machine reports no
 * fans, -1 when nothing could be read. `*supportsControl` (when not null) is set to false first
 * and true only when every fan can be driven directly. */
int CorvaneReadFans(CorvaneFanReading* out, int capacity, bool* supportsControl);

/* The process's start time (the kernel's, 0 meaning none) and its cumulative energy in
 * nanojoules; false when either cannot be read. Linux keeps no per-process energy counter, so
 * the standard source always answers false. */
bool CorvaneReadProcessEnergy(pid_t pid, uint64_t* startTime, uint64_t* energyNanojoules);
/* The process's start time; false when it cannot be read or is 0. Linux: field 22 of
 * /proc/PID/stat (clock ticks after boot). */
bool CorvaneReadProcessStartTime(pid_t pid, uint64_t* startTime);
/* True when `pid` is another process of this application's real user (real and effective
 * user both), above 1, whose start time is `expectedStartTime`: a reused process identifier
 * fails the check. */
bool CorvaneOwnsProcess(pid_t pid, uint64_t expectedStartTime);

#ifdef __cplusplus
}

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TemperatureSensors/SmcBackend.h"

namespace corvane::sensors {

// One HID temperature sensor: its "Product" name and its reading.
struct HidTemperatureSensor {
    std::string product;
    double celsius = 0;

    bool operator==(const HidTemperatureSensor&) const = default;
};
// The HID sensors; nullopt when the sensor system is missing (then only the controller is read).
using HidSensorSource = std::function<std::optional<std::vector<HidTemperatureSensor>>()>;
// Per-process energy (start time, nanojoules); false when it cannot be read.
using ProcessEnergySource = std::function<bool(pid_t, std::uint64_t*, std::uint64_t*)>;

struct Sources {
    SmcService smc;               // empty: the reading service of the current Mac root
    HidSensorSource hid;          // empty: hwmon on the host, none inside a Mac root
    ProcessEnergySource energy;   // empty: none (false)
};

// Replaces the sources process-wide (empty members: the standard ones). Thread-safe.
void setSources(Sources sources);
Sources sources();

class ScopedSources {
public:
    explicit ScopedSources(Sources sources);
    ~ScopedSources();
    ScopedSources(const ScopedSources&) = delete;
    ScopedSources& operator=(const ScopedSources&) = delete;

private:
    Sources previous_;
};

// The hwmon temperature inputs under `hwmonFolder` as HID sensors: a processor chip (coretemp,
// k10temp, zenpower) reads as "pACC MTR Temp Sensor<n>", a graphics chip (amdgpu, nouveau,
// radeon) as "GPU MTR Temp Sensor<n>", any other chip under its own name (which no target
// takes). nullopt when the folder cannot be listed.
std::optional<std::vector<HidTemperatureSensor>> hwmonTemperatureSensors(const std::string& hwmonFolder = "/sys/class/hwmon");
// The controller the readers use by default (see the file comment); null when there is none.
std::unique_ptr<SmcBackend> openReadingSmc();

// The SMC keys tried for each target, the first `preferred` of them preferred.
inline constexpr const char* kProcessorKeys[] = {
    "TC0D", "TC0P", "TC0H", "TC0F", "Tp00", "Tp01", "Tp02", "Tp04", "Tp05", "Tp06", "Tp08", "Tp09", "Tp0A",
    "Tp0a", "Tp0b", "Tp0c", "Tp0C", "Tp0D", "Tp0E", "Tp0f", "Tp0g", "Tp0G", "Tp0H", "Tp0I", "Tp0j", "Tp0k",
    "Tp0K", "Tp0L", "Tp0M", "Tp0O", "Tp0P", "Tp0Q", "Tp0S", "Tp0T", "Tp0U", "Tp0W", "Tp0X", "Tp0Y"};
inline constexpr int kPreferredProcessorKeys = 4;
inline constexpr const char* kGraphicsKeys[] = {"TG0D", "TG0P", "TGDD", "Tg0f", "Tg0j", "Tg0n", "Tg0r", "Tg0v",
                                                "Tg05", "Tg0D", "Tg0H", "Tg0L", "Tg0P", "Tg0T", "Tg0X", "Tg0b"};
inline constexpr int kPreferredGraphicsKeys = 3;

// The first valid preferred key, else the average of the valid others; NaN with none.
double smcTemperature(SmcBackend& connection, const char* const* keys, int count, int preferred);

// The start time in a /proc/PID/stat text (field 22); nullopt when unreadable or 0.
std::optional<std::uint64_t> startTimeFromProcStat(std::string_view statText);

}  // namespace corvane::sensors
#endif

#endif
