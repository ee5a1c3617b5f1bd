// The battery of the device status: the charge from `pmset -g batt`, everything the controller
// reports from `ioreg -rn AppleSmartBattery -a` (an XML property list array whose first
// dictionary is the battery). Values outside their plausible ranges are dropped one by one;
// without a percentage there is no battery.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/TextPattern.h"

namespace corvane {

namespace {

// Builds the device's battery status from two tool outputs: batteryHardware turns the controller's
// property-list array into range-checked readings, and batteryStatus takes the charge percentage
// from the pmset text and merges in those readings. The hardware flags for external power and
// charging win over the pmset wording, which is used only when a flag is missing. Each hardware
// value is kept or dropped on its own, so one bad key never discards the rest.
constexpr const char* kCharging = "In carica";
constexpr const char* kAdapterNotCharging = "Alimentatore collegato · non in carica";
constexpr const char* kOnBattery = "In uso a batteria";

// The controller writes signed readings (the current) as 64-bit two's-complement numbers, which
// the list reader keeps unsigned above 2^63; read them back as the signed values they are.
std::optional<std::int64_t> integerOf(const PlistValue& dictionary, const char* key) {
    const PlistValue* value = dictionary.find(key);
    if (value == nullptr) return std::nullopt;
    if (value->integer() != nullptr) return *value->integer();
    // An unsigned value above 2^63 wraps to its signed value, so 18446744073709551116 reads back
    // as -500.
    if (value->unsignedInteger() != nullptr) return static_cast<std::int64_t>(value->unsignedInteger()->value);
    return std::nullopt;
}

// A number of any kind (integer or real).
std::optional<double> numberOf(const PlistValue& dictionary, const char* key) {
    const PlistValue* value = dictionary.find(key);
    if (value == nullptr) return std::nullopt;
    // Unsigned integers are not accepted here, so a value above 2^63 gives no number.
    if (value->integer() != nullptr) return static_cast<double>(*value->integer());
    if (value->real() != nullptr) return *value->real();
    return std::nullopt;
}

std::optional<bool> booleanOf(const PlistValue& dictionary, const char* key) {
    const PlistValue* value = dictionary.find(key);
    // A key holding a value of another type counts the same as a missing key.
    if (value == nullptr || value->boolean() == nullptr) return std::nullopt;
    return *value->boolean();
}

std::optional<int> smallInteger(std::optional<std::int64_t> value) {
    // A value outside the int range is dropped rather than truncated: 3000000000 gives nullopt.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

bool textContains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::optional<DiskScanner::BatteryHardware> DiskScanner::batteryHardware(const std::optional<std::string>& data) {
    if (!data) return std::nullopt;
    const auto list = PropertyList::parse(*data);
    // Output that does not parse, is not an array, or is an empty array gives no hardware
    // readings.
    if (!list || list->array() == nullptr || list->array()->empty()) return std::nullopt;
    // Any entry that is not a dictionary rejects the whole list, even though only the first entry
    // is read.
    for (const PlistValue& item : *list->array()) {
        if (item.dictionary() == nullptr) return std::nullopt;
    }
    const PlistValue& battery = list->array()->front();
    BatteryHardware hardware;

    hardware.maximumCapacityMilliampHours = smallInteger(integerOf(battery, "AppleRawMaxCapacity"));
    if (!hardware.maximumCapacityMilliampHours) {
        // The nominal capacity is used only when the raw maximum is missing or does not fit in an
        // int.
        hardware.maximumCapacityMilliampHours = smallInteger(integerOf(battery, "NominalChargeCapacity"));
    }
    hardware.designCapacityMilliampHours = smallInteger(integerOf(battery, "DesignCapacity"));
    if (hardware.maximumCapacityMilliampHours && hardware.designCapacityMilliampHours &&
        *hardware.designCapacityMilliampHours >= 1) {
        // A maximum of 4500 mAh against a design capacity of 5000 mAh gives 90; the result is
        // floored at 0 but not capped at 100.
        const double health = 100.0 * *hardware.maximumCapacityMilliampHours / *hardware.designCapacityMilliampHours;
        hardware.healthPercentage = static_cast<int>(std::max(0.0, std::round(health)));
    }
    if (const auto temperature = integerOf(battery, "Temperature")) {
        // The reading is in hundredths of a degree: 3050 gives 30.5 °C, and a result outside 0–100
        // is dropped.
        const double celsius = static_cast<double>(*temperature) / 100.0;
        if (celsius >= 0 && celsius <= 100) hardware.temperatureCelsius = celsius;
    }
    if (const PlistValue* telemetry = battery.find("PowerTelemetryData"); telemetry != nullptr && telemetry->dictionary()) {
        if (const auto milliwatts = numberOf(*telemetry, "SystemPowerIn")) {
            // The value is in milliwatts: 12500 gives 12.5 W, kept only within 0–500 W.
            const double watts = *milliwatts / 1000.0;
            if (watts >= 0 && watts <= 500) hardware.systemWatts = watts;
        }
    }
    const auto voltage = numberOf(battery, "Voltage");
    auto current = integerOf(battery, "InstantAmperage");
    // The code falls back to Amperage only when InstantAmperage is absent; a present but
    // unreadable InstantAmperage leaves the current empty.
    if (battery.find("InstantAmperage") == nullptr) current = integerOf(battery, "Amperage");
    if (voltage && current && *voltage >= 1000 && *voltage <= 30000 && *current >= -30000 && *current <= 30000) {
        // Millivolts times milliamps over 10^6 gives watts, keeping the sign of the current: 12000
        // mV and -1500 mA give -18 W.
        hardware.batteryWatts = *voltage * static_cast<double>(*current) / 1000000.0;
    }
    if (const PlistValue* adapter = battery.find("AdapterDetails"); adapter != nullptr && adapter->dictionary()) {
        if (const auto watts = integerOf(*adapter, "Watts"); watts && *watts >= 1 && *watts <= 500) {
            hardware.adapterRatedWatts = static_cast<int>(*watts);
        }
    }
    hardware.cycleCount = smallInteger(integerOf(battery, "CycleCount"));
    hardware.designCycleCount = smallInteger(integerOf(battery, "DesignCycleCount9C"));
    // Both flags stay optional so that batteryStatus can tell a missing flag from false.
    hardware.isCharging = booleanOf(battery, "IsCharging");
    hardware.isExternalPowerConnected = booleanOf(battery, "ExternalConnected");
    return hardware;
}

std::optional<DeviceBatteryStatus> DiskScanner::batteryStatus(std::string_view pmset,
                                                              const std::optional<std::string>& hardwareData) {
    static const TextPattern percentagePattern("(\\d+)%", true);
    const auto match = percentagePattern.firstMatch(pmset);
    if (!match) return std::nullopt;
    std::int64_t percentage = 0;
    const std::string& digits = (*match)[1];
    // A digit run too long for int64 makes from_chars fail, and the status is dropped.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), percentage);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;

    std::string text(pmset);
    // The text is lowercased so the phrase checks below ignore case.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto hardware = batteryHardware(hardwareData);

    DeviceBatteryStatus status;
    // An out-of-range reading is clamped: 150 becomes 100.
    status.percentage = static_cast<int>(std::clamp<std::int64_t>(percentage, 0, 100));
    // The controller's ExternalConnected flag wins; only without it are the pmset phrases
    // consulted.
    status.isOnExternalPower = hardware && hardware->isExternalPowerConnected
                                   ? *hardware->isExternalPowerConnected
                                   : textContains(text, "ac power") || textContains(text, "ac attached");
    if (hardware && hardware->isCharging) {
        status.detail = *hardware->isCharging ? kCharging : (status.isOnExternalPower ? kAdapterNotCharging : kOnBattery);
    } else if (!status.isOnExternalPower) {
        status.detail = kOnBattery;
    } else if (textContains(text, "not charging") || textContains(text, "discharging")) {
        status.detail = kAdapterNotCharging;
    } else if (textContains(text, "charging")) {
        status.detail = kCharging;
    } else {
        // On external power with no charging phrase at all, the adapter is reported as not
        // charging.
        status.detail = kAdapterNotCharging;
    }
    status.isCharging = status.detail == kCharging;
    if (hardware) {
        status.cycleCount = hardware->cycleCount;
        status.designCycleCount = hardware->designCycleCount;
        status.healthPercentage = hardware->healthPercentage;
        status.temperatureCelsius = hardware->temperatureCelsius;
        status.maximumCapacityMilliampHours = hardware->maximumCapacityMilliampHours;
        status.designCapacityMilliampHours = hardware->designCapacityMilliampHours;
        status.batteryWatts = hardware->batteryWatts;
        status.systemWatts = hardware->systemWatts;
        // The adapter's rating is copied only while on external power.
        if (status.isOnExternalPower) status.adapterRatedWatts = hardware->adapterRatedWatts;
    }
    return status;
}

}  // namespace corvane
