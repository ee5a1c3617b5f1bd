#pragma once
// Wi-Fi as NetworkManager knows it, read over D-Bus: the access point a wireless interface is
// associated with (its network name and security flags) and the saved Wi-Fi connections. Used
// by the Wi-Fi client of the device readings and by the networksetup stand-in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/DBus/SdBus.h"

namespace corvane::networkmanager {

inline constexpr const char* kService = "org.freedesktop.NetworkManager";

// NM_802_11_AP_FLAGS_* and NM_802_11_AP_SEC_* bits, as the access point reports them.
inline constexpr std::uint32_t kPrivacy = 0x1;
inline constexpr std::uint32_t kKeyManagementPSK = 0x100;
inline constexpr std::uint32_t kKeyManagement8021X = 0x200;
inline constexpr std::uint32_t kKeyManagementSAE = 0x400;
inline constexpr std::uint32_t kKeyManagementOWE = 0x800;
inline constexpr std::uint32_t kKeyManagementOWETransition = 0x1000;
inline constexpr std::uint32_t kKeyManagementEAPSuiteB192 = 0x2000;

struct AccessPoint {
    std::string ssid;  // raw bytes, as broadcast
    std::uint32_t flags = 0;
    std::uint32_t wpaFlags = 0;
    std::uint32_t rsnFlags = 0;
    int strength = 0;  // 0-100, NetworkManager's own scale

    bool operator==(const AccessPoint&) const = default;
};

struct WirelessDevice {
    enum class State {
        wireless,     // a Wi-Fi interface; `activeAccessPoint` when associated
        notWireless,  // NetworkManager knows the interface, and it is no Wi-Fi interface
        unknown,      // NetworkManager does not manage an interface of that name
        unavailable,  // no bus, no NetworkManager, or it did not answer
    };
    State state = State::unavailable;
    std::optional<AccessPoint> activeAccessPoint;
};

WirelessDevice wirelessDevice(dbus::Bus& bus, const std::string& interfaceName);

// The network names of the saved Wi-Fi connections, most preferred first (autoconnect
// priority, then the last use); those bound to another interface are left out. nullopt when
// NetworkManager cannot be asked.
std::optional<std::vector<std::string>> savedNetworkNames(dbus::Bus& bus, const std::string& interfaceName);

// Deletes the saved Wi-Fi connections of `interfaceName` (those savedNetworkNames lists) whose
// network name is `name`, byte for byte, with their stored secrets; returns how many went.
// nullopt when NetworkManager cannot be asked or refuses a deletion (those before it are gone).
std::optional<int> deleteSavedNetwork(dbus::Bus& bus, const std::string& interfaceName, const std::string& name);

}  // namespace corvane::networkmanager
