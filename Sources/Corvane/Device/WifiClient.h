#pragma once
// The Wi-Fi interface readings the device status takes from the Mac's wireless framework: for
// an interface name, its network name, security mode and signal level. Linux has no such
// framework; the readings come from:
//   - NetworkManager over D-Bus (network name and security of the associated access point),
//     with the signal level in dBm from /proc/net/wireless (a host);
//   - the Mac root's stand-in file (DeviceStandIns.h; the demo Mac);
//   - a fake (tests).
// Implementations are immutable and callable from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Platform/DBus/NetworkManagerWifi.h"
#include "Corvane/Platform/DBus/SdBus.h"

namespace corvane {

// The platform's security modes of a Wi-Fi association, in its own terms.
enum class WifiSecurity {
    none,
    wep,
    dynamicWEP,
    wpaPersonal,
    wpaPersonalMixed,
    wpa2Personal,
    personal,
    wpaEnterprise,
    wpaEnterpriseMixed,
    wpa2Enterprise,
    enterprise,
    wpa3Personal,
    wpa3Enterprise,
    wpa3Transition,
    owe,
    oweTransition,
    unknown,  // the platform could not tell (also: not associated)
};

std::string_view toString(WifiSecurity security) noexcept;
std::optional<WifiSecurity> wifiSecurityFromString(std::string_view text) noexcept;

// One Wi-Fi interface as the framework reports it.
struct WifiInterfaceReading {
    std::optional<std::string> ssid;  // none when not associated (or not readable)
    WifiSecurity security = WifiSecurity::unknown;
    std::optional<int> rssi;  // dBm; none when not known

    bool operator==(const WifiInterfaceReading&) const = default;
};

class WifiClient {
public:
    virtual ~WifiClient() = default;
    // The Wi-Fi interface of that name; nullopt when there is none (no such interface, not a
    // Wi-Fi interface, or no way to ask).
    virtual std::optional<WifiInterfaceReading> interfaceWithName(const std::string& name) const = 0;
};

// NetworkManager's view of an access point as the platform's security mode.
WifiSecurity wifiSecurity(const networkmanager::AccessPoint& accessPoint) noexcept;

// The signal level (dBm) of `interface` in /proc/net/wireless text; nullopt when it is not
// listed or the level is not a number.
std::optional<int> wirelessSignalLevel(std::string_view procNetWireless, std::string_view interface);

// The host's Wi-Fi: NetworkManager on the bus `openBus` gives (empty: the system bus), signal
// levels from `procNetWireless`.
std::shared_ptr<const WifiClient> makeNetworkManagerWifiClient(dbus::BusOpener openBus = {},
                                                              std::string procNetWireless = "/proc/net/wireless");

}  // namespace corvane
