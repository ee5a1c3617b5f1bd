// Temperatures and fans: the HID sensors first (hwmon here), the controller's keys as the
// fallback, each target ending as its hottest valid sensor; the fans with their control
// candidacy. Each call opens and closes its own controller connection.

#include "TemperatureSensors/TemperatureSensors.h"

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/SmallFiles.h"
#include "Corvane/Shared/Presence.h"
#include "TemperatureSensors/CorvaneFans.h"
#include "TemperatureSensors/HwmonSmcBackend.h"
#include "TemperatureSensors/SmcKeyStore.h"

namespace corvane::sensors {

namespace {

// Not-a-number marks a reading as absent, both in the callers' outputs and in the fan fields.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Readings outside 10 to 125 °C inclusive, or not finite, are treated as invalid and skipped,
// whether they come from HID sensors or controller keys.
constexpr double kMinimumTemperature = 10;
constexpr double kMaximumTemperature = 125;
// Caps the controller's FNum report: above 10 the count counts as unreadable; it also keeps each
// fan index a single digit in its key name.
constexpr int kMaximumFanCount = 10;
constexpr double kMaximumFanSpeed = 20000;
// A fan whose maximum is below 1000 rpm keeps all fans from being reported as controllable, though
// its reading is still returned.
constexpr double kMinimumMaximumFanSpeed = 1000;

// The mutex and the sources are function-local statics, so both exist on first use whatever the
// order of static initialization.
std::mutex& sourcesMutex() {
    static std::mutex mutex;
    return mutex;
}

Sources& currentSources() {
    static Sources sources;
    return sources;
}

bool isValidTemperature(double value) {
    return std::isfinite(value) && value >= kMinimumTemperature && value <= kMaximumTemperature;
}

// A regular file there (links not followed); anything else there, or nothing, is not one; an
// error of the look is not known.
Presence regularFilePresence(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Presence::ofFailure(errno);
    return S_ISREG(info.st_mode) ? Presence::there() : Presence::notThere();
}

std::string productFor(const std::string& chip, int index) {
    if (chip == "coretemp" || chip == "k10temp" || chip == "zenpower") return "pACC MTR Temp Sensor" + std::to_string(index);
    if (chip == "amdgpu" || chip == "nouveau" || chip == "radeon") return "GPU MTR Temp Sensor" + std::to_string(index);
    return chip + " " + std::to_string(index);
}

// The service is copied under the lock and called after it is released, so a slow connection never
// holds the mutex and a concurrent setSources cannot change it mid-call.
std::unique_ptr<SmcBackend> openReadingConnection() {
    SmcService service;
    {
        std::lock_guard lock(sourcesMutex());
        service = currentSources().smc;
    }
    return service ? service() : openReadingSmc();
}

// An injected source wins; inside a Mac root other than the host, the host's hwmon sensors are not
// that root's, so there are no HID readings and the controller's keys are used instead.
std::optional<std::vector<HidTemperatureSensor>> readHidSensors() {
    HidSensorSource source;
    {
        std::lock_guard lock(sourcesMutex());
        source = currentSources().hid;
    }
    if (source) return source();
    if (!MacRoot::current().isHost()) return std::nullopt;
    return hwmonTemperatureSensors();
}

}  // namespace

void setSources(Sources sources) {
    std::lock_guard lock(sourcesMutex());
    currentSources() = std::move(sources);
}

Sources sources() {
    std::lock_guard lock(sourcesMutex());
    return currentSources();
}

// The previous sources are taken before the new ones are set and restored on destruction, so
// nested scopes unwind in reverse order.
ScopedSources::ScopedSources(Sources sources) : previous_(corvane::sensors::sources()) { setSources(std::move(sources)); }

ScopedSources::~ScopedSources() { setSources(std::move(previous_)); }

std::optional<std::vector<HidTemperatureSensor>> hwmonTemperatureSensors(const std::string& hwmonFolder) {
    // The folder is opened once only to tell a missing folder (no HID readings at all) from one
    // holding no devices (an empty list).
    DIR* probe = ::opendir(hwmonFolder.c_str());
    if (probe == nullptr) return std::nullopt;
    ::closedir(probe);
    std::vector<HidTemperatureSensor> sensors;
    for (const std::string& device : smallfiles::folderNames(hwmonFolder)) {
        const std::string folder = hwmonFolder + "/" + device;
        const std::string chip = smallfiles::firstLine(folder + "/name").value_or(device);
        // The index counts only the inputs that parse within one device, so a coretemp device with
        // temp1_input and temp3_input gives "pACC MTR Temp Sensor0" and "…Sensor1"; the text is
        // millidegrees, so 45000 becomes 45.0.
        int index = 0;
        for (const std::string& name : smallfiles::folderNames(folder)) {
            if (!name.starts_with("temp") || !name.ends_with("_input")) continue;
            const auto text = smallfiles::firstLine(folder + "/" + name);
            if (!text) continue;
            char* end = nullptr;
            const long millidegrees = std::strtol(text->c_str(), &end, 10);
            if (end == text->c_str()) continue;
            sensors.push_back({productFor(chip, index++), static_cast<double>(millidegrees) / 1000.0});
        }
    }
    return sensors;
}

std::unique_ptr<SmcBackend> openReadingSmc() {
    const MacRoot root = MacRoot::current();
    if (!root.isHost()) {
        const SmcKeyStore store = SmcKeyStore::insideRoot(root.folder());
        // Inside a Mac root only that root's store answers; without one there is no connection.
        return regularFilePresence(store.path()).isThere() ? store.connect() : nullptr;
    }
    const SmcKeyStore store(SmcKeyStore::macPath);
    const Presence keyStore = regularFilePresence(store.path());
    // On the host the store takes precedence over hwmon, which is used only when the store is
    // definitely absent and hwmon has controllable fans.
    if (keyStore.isThere()) return store.connect();
    // A key store nobody could look at is not read, and not replaced by other sensors' readings.
    if (keyStore.isNotThere() && HwmonSmcBackend::hasControllableFans()) return HwmonSmcBackend::connect();
    return nullptr;
}

// Any valid reading among the first `preferred` keys is returned at once; otherwise the valid
// later keys are averaged. With preferred 2 and readings NaN, 5, 50, 60, the first two are invalid
// and the result is 55; with none valid it is NaN.
double smcTemperature(SmcBackend& connection, const char* const* keys, int count, int preferred) {
    double sum = 0;
    int valid = 0;
    for (int i = 0; i < count; ++i) {
        const double value = corvane::smc::number(connection, keys[i]);
        if (!isValidTemperature(value)) continue;
        if (i < preferred) return value;
        sum += value;
        ++valid;
    }
    return valid > 0 ? sum / valid : kNaN;
}

}  // namespace corvane::sensors

// Always returns 0; a target still NaN afterwards was not found. Each target takes its hottest
// valid HID sensor, and a connection is opened only when a requested target is still missing.
extern "C" int CorvaneReadTemperatures(double* cpuCelsius, double* gpuCelsius) {
    if (cpuCelsius != nullptr) *cpuCelsius = corvane::sensors::kNaN;
    if (gpuCelsius != nullptr) *gpuCelsius = corvane::sensors::kNaN;
    if (const auto hid = corvane::sensors::readHidSensors()) {
        for (const corvane::sensors::HidTemperatureSensor& sensor : *hid) {
            double* target = nullptr;
            if (sensor.product.starts_with("eACC MTR Temp Sensor") || sensor.product.starts_with("pACC MTR Temp Sensor")) {
                target = cpuCelsius;
            } else if (sensor.product.starts_with("GPU MTR Temp Sensor")) {
                target = gpuCelsius;
            }
            if (target == nullptr || !corvane::sensors::isValidTemperature(sensor.celsius)) continue;
            if (!std::isfinite(*target) || sensor.celsius > *target) *target = sensor.celsius;
        }
    }
    const bool cpuMissing = cpuCelsius != nullptr && !std::isfinite(*cpuCelsius);
    const bool gpuMissing = gpuCelsius != nullptr && !std::isfinite(*gpuCelsius);
    if (!cpuMissing && !gpuMissing) return 0;
    const auto connection = corvane::sensors::openReadingConnection();
    if (!connection) return 0;
    if (cpuMissing) {
        *cpuCelsius = corvane::sensors::smcTemperature(*connection, corvane::sensors::kProcessorKeys,
                                              static_cast<int>(std::size(corvane::sensors::kProcessorKeys)),
                                              corvane::sensors::kPreferredProcessorKeys);
    }
    if (gpuMissing) {
        *gpuCelsius = corvane::sensors::smcTemperature(*connection, corvane::sensors::kGraphicsKeys,
                                              static_cast<int>(std::size(corvane::sensors::kGraphicsKeys)),
                                              corvane::sensors::kPreferredGraphicsKeys);
    }
    return 0;
}

// Returns -1 for bad arguments, no connection, an unreadable count or no fan with a valid speed,
// and 0 when the controller reports no fans.
extern "C" int CorvaneReadFans(CorvaneFanReading* out, int capacity, bool* supportsControl) {
    if (supportsControl != nullptr) *supportsControl = false;
    if (out == nullptr || capacity < 1) return -1;
    const auto connection = corvane::sensors::openReadingConnection();
    if (!connection) return -1;
    const double reported = corvane::smc::number(*connection, "FNum");
    const int count = std::isfinite(reported) && reported >= 0 && reported <= corvane::sensors::kMaximumFanCount
                          ? static_cast<int>(reported)
                          : -1;
    // No fans, an unreadable count or more fans than room: no control.
    bool candidate = count >= 1 && count <= capacity;
    int written = 0;
    const auto speed = [](double value) { return std::isfinite(value) && value >= 0 && value <= corvane::sensors::kMaximumFanSpeed; };
    for (int fan = 0; fan < count && written < capacity; ++fan) {
        // Keys are built per fan: fan 1 reads F1Ac, F1Mn and F1Mx.
        char key[5] = {'F', static_cast<char>('0' + fan), 'A', 'c', '\0'};
        const double actual = corvane::smc::number(*connection, key);
        key[2] = 'M';
        key[3] = 'n';
        const double minimum = corvane::smc::number(*connection, key);
        key[3] = 'x';
        const double maximum = corvane::smc::number(*connection, key);
        char modeKey[5];
        const double mode = corvane::smc::fanMode(*connection, fan, modeKey);
        if (candidate) {
            corvane::SMCKeyData target;
            candidate = speed(actual) && speed(minimum) && speed(maximum) && maximum >= corvane::sensors::kMinimumMaximumFanSpeed &&
                        maximum > minimum && corvane::smc::directFanKeys(*connection, fan, modeKey, target);
        }
        // A fan without a valid current speed is left out of the output, yet it has already
        // cleared candidacy above.
        if (!speed(actual)) continue;
        CorvaneFanReading& reading = out[written++];
        reading.index = fan;
        reading.rpm = actual;
        reading.minimumRPM = speed(minimum) ? minimum : corvane::sensors::kNaN;
        reading.maximumRPM = speed(maximum) ? maximum : corvane::sensors::kNaN;
        // A mode outside 0 to 255, or unreadable, is reported as -1.
        reading.mode = std::isfinite(mode) && mode >= 0 && mode <= 255 ? static_cast<std::int32_t>(mode) : -1;
    }
    if (supportsControl != nullptr) *supportsControl = candidate;
    if (count == 0) return 0;
    return written > 0 ? written : -1;
}
