// NetworkManager's Wi-Fi objects: the manager finds the device by interface name, the device
// names its active access point ("/" when none), the access point carries SSID and flags; the
// settings service lists connections whose settings hold the "802-11-wireless" SSID.

#include "Corvane/Platform/DBus/NetworkManagerWifi.h"

#include <algorithm>

namespace corvane::networkmanager {

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr std::uint64_t kDeviceTypeWifi = 2;

// A property that is absent or not unsigned reads as 0 (no flags set), and the value is narrowed
// to 32 bits.
std::uint32_t flagsOf(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    if (found == properties.end()) return 0;
    return static_cast<std::uint32_t>(found->second.asUnsigned().value_or(0));
}

}  // namespace

// Any failure after the DeviceType check returns the state wireless with no access point, so
// callers can tell a wireless device with no readable network from one that is not wireless.
WirelessDevice wirelessDevice(dbus::Bus& bus, const std::string& interfaceName) {
    WirelessDevice device;
    const dbus::Reply found = bus.call({kService, kManagerPath, kService}, "GetDeviceByIpIface",
                                       {dbus::Value::string(interfaceName)});
    // The rfind at position 0 is a prefix test; any other error leaves the device's default state
    // untouched.
    if (!found.ok()) {
        // NetworkManager answers an interface it does not manage with its own error; anything
        // else (no service, no answer) leaves the reading unavailable.
        if (found.errorName.rfind("org.freedesktop.NetworkManager.", 0) == 0) device.state = WirelessDevice::State::unknown;
        return device;
    }
    // The device object path is the reply's first value; an empty reply or a non-string value
    // returns the default state, as an unreadable DeviceType does below.
    const auto path = found.values.empty() ? std::nullopt : found.values.front().asString();
    if (!path) return device;
    const auto type = bus.property({kService, *path, kDeviceInterface}, "DeviceType");
    if (!type) return device;
    if (type->asUnsigned().value_or(0) != kDeviceTypeWifi) {
        device.state = WirelessDevice::State::notWireless;
        return device;
    }
    device.state = WirelessDevice::State::wireless;
    const auto active = bus.property({kService, *path, kWirelessInterface}, "ActiveAccessPoint");
    const auto accessPointPath = active ? active->asString() : std::nullopt;
    // NetworkManager reports "/" when there is no active access point; that is read as a wireless
    // device with no network.
    if (!accessPointPath || *accessPointPath == "/") return device;
    const auto properties = bus.properties({kService, *accessPointPath, kAccessPointInterface});
    if (!properties) return device;
    AccessPoint point;
    // A missing or non-byte Ssid leaves the SSID empty rather than dropping the access point.
    if (const auto ssid = properties->find("Ssid"); ssid != properties->end()) point.ssid = ssid->second.asBytes().value_or("");
    point.flags = flagsOf(*properties, "Flags");
    point.wpaFlags = flagsOf(*properties, "WpaFlags");
    point.rsnFlags = flagsOf(*properties, "RsnFlags");
    // Strength is capped at 100, so a reported 130 becomes 100; an absent value gives 0.
    point.strength = static_cast<int>(std::min<std::uint32_t>(flagsOf(*properties, "Strength"), 100));
    device.activeAccessPoint = std::move(point);
    return device;
}

namespace {

constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings.Connection";

// One saved connection: its settings object path, its SSID bytes as `name`, and the two sort keys
// used by savedNetworkNames.
struct SavedWifi {
    std::string path;
    std::string name;
    std::int64_t priority = 0;
    std::uint64_t lastUsed = 0;
};

// The saved Wi-Fi connections usable on `interfaceName` (those bound to another are left out),
// in the settings' order; nullopt when NetworkManager cannot be asked.
std::optional<std::vector<SavedWifi>> savedWifiConnections(dbus::Bus& bus, const std::string& interfaceName) {
    const dbus::Reply listing = bus.call({kService, "/org/freedesktop/NetworkManager/Settings",
                                          "org.freedesktop.NetworkManager.Settings"},
                                         "ListConnections");
    // ListConnections must answer with exactly one value (the array of paths); anything else is
    // nullopt, which is distinct from an empty listing.
    if (!listing.ok() || listing.values.size() != 1) return std::nullopt;
    std::vector<SavedWifi> saved;
    for (const dbus::Value& path : listing.values.front().items()) {
        const auto objectPath = path.asString();
        if (!objectPath) continue;
        const dbus::Reply settings = bus.call({kService, *objectPath, kSettingsInterface}, "GetSettings");
        // A connection whose settings cannot be read is skipped, so one bad entry never fails the
        // whole listing.
        if (!settings.ok() || settings.values.size() != 1) continue;
        const dbus::Value& groups = settings.values.front();
        const dbus::Value* connection = groups.member("connection");
        const dbus::Value* wireless = groups.member("802-11-wireless");
        if (connection == nullptr || wireless == nullptr) continue;
        const dbus::Value* type = connection->member("type");
        if (type == nullptr || type->asString().value_or("") != "802-11-wireless") continue;
        if (const dbus::Value* bound = connection->member("interface-name")) {
            const auto name = bound->asString().value_or("");
            // An absent or empty interface-name means the connection is unbound and usable on any
            // interface.
            if (!name.empty() && name != interfaceName) continue;
        }
        const dbus::Value* ssid = wireless->member("ssid");
        const auto bytes = ssid != nullptr ? ssid->asBytes() : std::nullopt;
        // Connections without an SSID are skipped, so every entry has a non-empty name.
        if (!bytes || bytes->empty()) continue;
        SavedWifi entry{*objectPath, *bytes};
        // A missing priority or timestamp counts as 0, which sorts it after any positive value.
        if (const dbus::Value* priority = connection->member("autoconnect-priority")) entry.priority = priority->asInteger().value_or(0);
        if (const dbus::Value* timestamp = connection->member("timestamp")) entry.lastUsed = timestamp->asUnsigned().value_or(0);
        saved.push_back(std::move(entry));
    }
    return saved;
}

}  // namespace

std::optional<std::vector<std::string>> savedNetworkNames(dbus::Bus& bus, const std::string& interfaceName) {
    auto saved = savedWifiConnections(bus, interfaceName);
    if (!saved) return std::nullopt;
    // The order is higher priority first, then the later timestamp; the stable sort keeps the
    // settings' order for full ties. For example, priorities 0 and 5 put the 5 first, and equal
    // priorities with timestamps 100 and 200 put the 200 first.
    std::stable_sort(saved->begin(), saved->end(), [](const SavedWifi& a, const SavedWifi& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.lastUsed > b.lastUsed;
    });
    std::vector<std::string> names;
    for (SavedWifi& entry : *saved) {
        // Several connections can share one SSID; only the first, best-ranked occurrence is kept.
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(std::move(entry.name));
    }
    return names;
}

// Deletes every listed connection whose SSID equals `name` and returns the count, 0 when none
// matched.
std::optional<int> deleteSavedNetwork(dbus::Bus& bus, const std::string& interfaceName, const std::string& name) {
    const auto saved = savedWifiConnections(bus, interfaceName);
    if (!saved) return std::nullopt;
    int deleted = 0;
    for (const SavedWifi& entry : *saved) {
        if (entry.name != name) continue;
        // The first failed Delete returns nullopt even though earlier deletions in this loop have
        // already taken effect.
        if (!bus.call({kService, entry.path, kSettingsInterface}, "Delete").ok()) return std::nullopt;
        ++deleted;
    }
    return deleted;
}

}  // namespace corvane::networkmanager
