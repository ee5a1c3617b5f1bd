// The NetworkManager Wi-Fi client: one bus connection per question, the access point's flags
// mapped to the platform's security modes, the signal level read from the kernel's wireless
// statistics. A wireless interface that NetworkManager does not answer for (no bus, no
// service) still reads as a Wi-Fi interface when the kernel lists it in /proc/net/wireless.

#include "Corvane/Device/WifiClient.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// Each pair joins a security mode to its spelling. toString and wifiSecurityFromString both scan
// this table in order, so an enumerator missing from it prints as "unknown" and its text parses to
// nullopt.
constexpr std::array<std::pair<WifiSecurity, std::string_view>, 17> kSecurityNames{{
    {WifiSecurity::none, "none"},
    {WifiSecurity::wep, "wep"},
    {WifiSecurity::dynamicWEP, "dynamicWEP"},
    {WifiSecurity::wpaPersonal, "wpaPersonal"},
    {WifiSecurity::wpaPersonalMixed, "wpaPersonalMixed"},
    {WifiSecurity::wpa2Personal, "wpa2Personal"},
    {WifiSecurity::personal, "personal"},
    {WifiSecurity::wpaEnterprise, "wpaEnterprise"},
    {WifiSecurity::wpaEnterpriseMixed, "wpaEnterpriseMixed"},
    {WifiSecurity::wpa2Enterprise, "wpa2Enterprise"},
    {WifiSecurity::enterprise, "enterprise"},
    {WifiSecurity::wpa3Personal, "wpa3Personal"},
    {WifiSecurity::wpa3Enterprise, "wpa3Enterprise"},
    {WifiSecurity::wpa3Transition, "wpa3Transition"},
    {WifiSecurity::owe, "owe"},
    {WifiSecurity::oweTransition, "oweTransition"},
    {WifiSecurity::unknown, "unknown"},
}};

// An unopenable file gives an empty string. wirelessSignalLevel then finds no line, and the
// reading has no level.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class NetworkManagerWifiClient final : public WifiClient {
public:
    NetworkManagerWifiClient(dbus::BusOpener openBus, std::string procNetWireless)
        : openBus_(std::move(openBus)), procNetWireless_(std::move(procNetWireless)) {}

    std::optional<WifiInterfaceReading> interfaceWithName(const std::string& name) const override {
        // The kernel's level is read first because it also decides whether an unavailable device
        // still counts as Wi-Fi.
        const std::optional<int> level = wirelessSignalLevel(readAll(procNetWireless_), name);
        // An empty opener falls back to the system bus.
        auto bus = openBus_ ? openBus_() : dbus::openSystemBus();
        networkmanager::WirelessDevice device;
        // With no bus, `device` keeps its default value, and the state checks below judge that
        // value.
        if (bus) device = networkmanager::wirelessDevice(*bus, name);
        using State = networkmanager::WirelessDevice::State;
        if (device.state == State::notWireless || device.state == State::unknown) return std::nullopt;
        // An unavailable device is reported only when the kernel lists a level for it. For
        // example, an unavailable device with "-56." yields a reading with rssi -56 and no SSID.
        if (device.state == State::unavailable && !level) return std::nullopt;
        WifiInterfaceReading reading;
        reading.rssi = level;
        // Without an active access point the SSID stays empty and security stays unknown.
        if (device.activeAccessPoint) {
            // An SSID is up to 32 raw bytes, not necessarily text.
            if (!device.activeAccessPoint->ssid.empty()) reading.ssid = repairedUTF8(device.activeAccessPoint->ssid);
            reading.security = wifiSecurity(*device.activeAccessPoint);
        }
        return reading;
    }

private:
    dbus::BusOpener openBus_;
    std::string procNetWireless_;
};

}  // namespace

std::string_view toString(WifiSecurity security) noexcept {
    for (const auto& [value, name] : kSecurityNames) {
        if (value == security) return name;
    }
    return "unknown";
}

std::optional<WifiSecurity> wifiSecurityFromString(std::string_view text) noexcept {
    for (const auto& [value, name] : kSecurityNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// The order matters because an access point can advertise several key managements. OWE comes
// before SAE, SAE before PSK, and PSK before 802.1X. For example, rsn SAE|PSK gives
// wpa3Transition, while rsn PSK with wpa PSK gives wpaPersonalMixed.
WifiSecurity wifiSecurity(const networkmanager::AccessPoint& point) noexcept {
    using namespace networkmanager;
    const std::uint32_t rsn = point.rsnFlags;
    const std::uint32_t wpa = point.wpaFlags;
    const std::uint32_t both = rsn | wpa;
    if ((both & kKeyManagementOWETransition) != 0) return WifiSecurity::oweTransition;
    if ((both & kKeyManagementOWE) != 0) return WifiSecurity::owe;
    if ((rsn & kKeyManagementSAE) != 0) {
        return (rsn & kKeyManagementPSK) != 0 ? WifiSecurity::wpa3Transition : WifiSecurity::wpa3Personal;
    }
    if ((rsn & kKeyManagementEAPSuiteB192) != 0) return WifiSecurity::wpa3Enterprise;
    if ((rsn & kKeyManagementPSK) != 0) {
        return (wpa & kKeyManagementPSK) != 0 ? WifiSecurity::wpaPersonalMixed : WifiSecurity::wpa2Personal;
    }
    if ((wpa & kKeyManagementPSK) != 0) return WifiSecurity::wpaPersonal;
    if ((rsn & kKeyManagement8021X) != 0) {
        return (wpa & kKeyManagement8021X) != 0 ? WifiSecurity::wpaEnterpriseMixed : WifiSecurity::wpa2Enterprise;
    }
    if ((wpa & kKeyManagement8021X) != 0) return WifiSecurity::wpaEnterprise;
    // Flags are set but none of them is recognised.
    if (both != 0) return WifiSecurity::unknown;
    // With no key-management flags at all, only the privacy bit separates WEP from an open
    // network.
    return (point.flags & kPrivacy) != 0 ? WifiSecurity::wep : WifiSecurity::none;
}

std::optional<int> wirelessSignalLevel(std::string_view text, std::string_view interface) {
    // " wlan0: 0000   54.  -56.  -256        0      0      0      0    125        0"
    // (after the name: status, link quality, signal level, noise …; two header lines first).
    std::size_t start = 0;
    // The text is scanned line by line. Header lines have no colon and are skipped.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // On the last line without a newline, start becomes size + 1, which ends the loop.
        start = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        if (name != interface) continue;
        const std::string rest(line.substr(colon + 1));
        const char* cursor = rest.c_str();
        char* next = nullptr;
        // The kernel writes a decimal point; the window's process runs in the user's locale.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // The status field is hexadecimal. It is parsed only to move the cursor past it; a missing
        // field rejects the line.
        std::strtoul(cursor, &next, 16);  // status
        if (next == cursor) return std::nullopt;
        cursor = next;
        ::strtod_l(cursor, &next, cLocale);  // link quality
        if (next == cursor) return std::nullopt;
        cursor = next;
        // A point left after the link quality is stepped over, so the level parse starts at its
        // sign.
        if (*cursor == '.') ++cursor;
        errno = 0;
        const double level = ::strtod_l(cursor, &next, cLocale);
        // errno catches an out-of-range level.
        if (next == cursor || errno != 0) return std::nullopt;
        // The conversion truncates toward zero: -56.7 becomes -56.
        return static_cast<int>(level);
    }
    return std::nullopt;
}

// The client is returned as const, so interfaceWithName is its only use. The opener and path are
// moved into it and kept for every later call.
std::shared_ptr<const WifiClient> makeNetworkManagerWifiClient(dbus::BusOpener openBus, std::string procNetWireless) {
    return std::make_shared<NetworkManagerWifiClient>(std::move(openBus), std::move(procNetWireless));
}

}  // namespace corvane
