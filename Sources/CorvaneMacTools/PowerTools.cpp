// pmset and ioreg from /sys/class/power_supply.
//
// The battery is the first supply of type "Battery" whose scope is not "Device" (a mouse's or
// a headset's battery is not the machine's); external power is any supply of type "Mains" or
// "USB*" with online = 1 (else, without such a supply, a battery status other than
// "Discharging").
//
// pmset -g batt:
//   "Now drawing from 'AC Power'" or "'Battery Power'"; then for the battery:
//   " -InternalBattery-0 (id=N)\t<capacity>%; <state>; <h:mm remaining | (no estimate)> present: true"
//   with state "charging" (Charging), "discharging" (Discharging), "charged" (Full) and
//   "AC attached; not charging" (Not charging, Unknown). Without a battery and without a power
//   supply entry nothing is printed (the machine's source is not known).
// ioreg -rn AppleSmartBattery -a: an XML property list array of one dictionary:
//   CycleCount cycle_count; AppleRawMaxCapacity charge_full (uAh -> mAh; or energy_full / the
//   design voltage); DesignCapacity charge_full_design (or energy_full_design likewise);
//   Temperature temp (tenths of a degree -> hundredths); Voltage voltage_now (uV -> mV);
//   InstantAmperage current_now (uA -> mA, negative while discharging; or power_now / voltage);
//   IsCharging status = Charging; ExternalConnected as above. Keys without a source are left
//   out; without a battery the output is empty, as the Mac's ioreg prints for no match.

#include <cmath>
#include <cstdlib>

#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

struct PowerSupplies {
    std::string batteryFolder;  // empty: none
    bool hasMainsSupply = false;
    bool mainsOnline = false;
};

PowerSupplies powerSupplies(const ToolRun& run) {
    PowerSupplies supplies;
    const std::string base = run.sources.path("/sys/class/power_supply");
    for (const std::string& name : folderNames(base)) {
        const std::string folder = base + "/" + name;
        const auto type = readLine(folder + "/type");
        if (!type) continue;
        if (*type == "Battery") {
            if (readLine(folder + "/scope").value_or("") == "Device") continue;
            if (readInteger(folder + "/present").value_or(1) == 0) continue;
            if (supplies.batteryFolder.empty()) supplies.batteryFolder = folder;
        } else if (*type == "Mains" || type->rfind("USB", 0) == 0) {
            supplies.hasMainsSupply = true;
            if (readInteger(folder + "/online").value_or(0) == 1) supplies.mainsOnline = true;
        }
    }
    return supplies;
}

struct Battery {
    std::optional<std::int64_t> percentage;
    std::string status;
    std::optional<std::int64_t> secondsToEmpty;
    std::optional<std::int64_t> secondsToFull;
};

Battery readBattery(const std::string& folder) {
    Battery battery;
    battery.status = readLine(folder + "/status").value_or("Unknown");
    battery.percentage = readInteger(folder + "/capacity");
    if (!battery.percentage) {
        for (const char* kind : {"charge", "energy"}) {
            const auto now = readInteger(folder + "/" + kind + "_now");
            const auto full = readInteger(folder + "/" + kind + "_full");
            if (now && full && *full > 0) {
                battery.percentage = *now * 100 / *full;
                break;
            }
        }
    }
    battery.secondsToEmpty = readInteger(folder + "/time_to_empty_now");
    battery.secondsToFull = readInteger(folder + "/time_to_full_now");
    return battery;
}

bool onExternalPower(const PowerSupplies& supplies, const std::string& status) {
    if (supplies.hasMainsSupply) return supplies.mainsOnline;
    return !supplies.batteryFolder.empty() && status != "Discharging";
}

std::string remaining(std::optional<std::int64_t> seconds) {
    if (!seconds || *seconds <= 0) return "(no estimate)";
    const std::int64_t minutes = *seconds / 60;
    return format("%lld:%02lld remaining", static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
}

// Milliampere-hours of a "charge_*" attribute (uAh), else of the "energy_*" one (uWh) over the
// design voltage (uV).
std::optional<std::int64_t> milliampHours(const std::string& folder, const std::string& suffix) {
    if (const auto charge = readInteger(folder + "/charge_" + suffix)) return *charge / 1000;
    const auto energy = readInteger(folder + "/energy_" + suffix);
    const auto voltage = readInteger(folder + "/voltage_min_design");
    if (energy && voltage && *voltage > 0) return *energy * 1000 / *voltage;
    return std::nullopt;
}

void integerKey(std::string& out, const char* key, std::optional<std::int64_t> number) {
    if (number) out += format("\t\t<key>%s</key>\n\t\t<integer>%lld</integer>\n", key, static_cast<long long>(*number));
}

void booleanKey(std::string& out, const char* key, bool flag) {
    out += format("\t\t<key>%s</key>\n\t\t<%s/>\n", key, flag ? "true" : "false");
}

}  // namespace

int pmset(ToolRun& run) {
    if (run.arguments.size() != 2 || run.arguments[0] != "-g" ||
        (run.arguments[1] != "batt" && run.arguments[1] != "ps")) {
        run.err += "usage: pmset -g batt\n";
        return 64;
    }
    const PowerSupplies supplies = powerSupplies(run);
    if (supplies.batteryFolder.empty() && !supplies.hasMainsSupply) return 0;
    const Battery battery = supplies.batteryFolder.empty() ? Battery{} : readBattery(supplies.batteryFolder);
    const bool external = onExternalPower(supplies, battery.status);
    run.out += format("Now drawing from '%s'\n", external ? "AC Power" : "Battery Power");
    if (supplies.batteryFolder.empty() || !battery.percentage) return 0;
    std::string state = "AC attached; not charging";
    std::optional<std::int64_t> seconds;
    if (battery.status == "Charging") {
        state = "charging";
        seconds = battery.secondsToFull;
    } else if (battery.status == "Discharging") {
        state = "discharging";
        seconds = battery.secondsToEmpty;
    } else if (battery.status == "Full") {
        state = "charged";
        seconds = 0;
    }
    const std::string estimate = battery.status == "Full" ? "0:00 remaining" : remaining(seconds);
    run.out += format(" -InternalBattery-0 (id=%d)\t%lld%%; %s; %s present: true\n", 1,
                      static_cast<long long>(std::clamp<std::int64_t>(*battery.percentage, 0, 100)), state.c_str(),
                      estimate.c_str());
    return 0;
}

int ioreg(ToolRun& run) {
    const std::vector<std::string> expected{"-rn", "AppleSmartBattery", "-a"};
    if (run.arguments != expected) {
        run.err += "usage: ioreg -rn AppleSmartBattery -a\n";
        return 64;
    }
    const PowerSupplies supplies = powerSupplies(run);
    if (supplies.batteryFolder.empty()) return 0;
    const std::string& folder = supplies.batteryFolder;
    const std::string status = readLine(folder + "/status").value_or("Unknown");
    const bool discharging = status == "Discharging";

    const auto voltage = readInteger(folder + "/voltage_now");
    std::optional<std::int64_t> amperage;
    if (const auto current = readInteger(folder + "/current_now")) {
        amperage = std::llabs(*current) / 1000;
    } else if (const auto power = readInteger(folder + "/power_now"); power && voltage && *voltage > 0) {
        amperage = std::llabs(*power) * 1000 / *voltage;
    }
    if (amperage && discharging) amperage = -*amperage;

    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<array>\n\t<dict>\n";
    integerKey(out, "AppleRawMaxCapacity", milliampHours(folder, "full"));
    integerKey(out, "CycleCount", readInteger(folder + "/cycle_count"));
    integerKey(out, "DesignCapacity", milliampHours(folder, "full_design"));
    booleanKey(out, "ExternalConnected", onExternalPower(supplies, status));
    integerKey(out, "InstantAmperage", amperage);
    booleanKey(out, "IsCharging", status == "Charging");
    if (const auto temperature = readInteger(folder + "/temp")) integerKey(out, "Temperature", *temperature * 10);
    if (voltage) integerKey(out, "Voltage", *voltage / 1000);
    out += "\t</dict>\n</array>\n</plist>\n";
    run.out += out;
    return 0;
}

}  // namespace corvane::mactools
