// route and networksetup from /proc/net/route, /sys/class/net and NetworkManager.
//
// route -n get default: the default IPv4 route of /proc/net/route (destination and mask 0,
// flag RTF_UP; the lowest metric wins) printed as the Mac's route does: gateway, interface,
// flags, the interface's MTU. Without a default route: "not in table", status 1.
// networksetup:
//   -listallhardwareports   the interfaces with a hardware device below /sys/class/net: a
//                           wireless one (a "wireless" folder or "phy80211" link) is the port
//                           "Wi-Fi", any other Ethernet-type one "Ethernet"; loopback and
//                           virtual interfaces are no hardware ports
//   -getairportnetwork DEV  the network name of the access point NetworkManager has DEV
//                           associated with
//   -listpreferredwirelessnetworks DEV
//                           NetworkManager's saved Wi-Fi connections for DEV, most preferred first
//   -removepreferredwirelessnetwork DEV NAME
//                           deletes DEV's saved Wi-Fi connections for the network NAME (and their
//                           stored passwords); a network that is not saved is said, status 0, as
//                           the Mac's tool does
// Without NetworkManager the two Wi-Fi readings print nothing (status 1).
// With --mac-root the Wi-Fi networks are that Mac folder's own (MacRootTools.cpp).

#include <cstdlib>

#include "Corvane/Platform/DBus/NetworkManagerWifi.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteGateway = 0x2;
constexpr unsigned kRouteHost = 0x4;
constexpr long kEthernetType = 1;  // ARPHRD_ETHER

struct DefaultRoute {
    std::string interface;
    unsigned gateway = 0;  // network byte order, as the kernel writes it
    unsigned flags = 0;
    long metric = 0;
};

std::optional<DefaultRoute> defaultRoute(const ToolRun& run) {
    const auto rows = tableRows(run.sources.path("/proc/net/route"));
    if (!rows) return std::nullopt;
    std::optional<DefaultRoute> best;
    for (const auto& fields : *rows) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
        if (fields.size() < 8) continue;
        const unsigned long destination = std::strtoul(fields[1].c_str(), nullptr, 16);
        const unsigned long mask = std::strtoul(fields[7].c_str(), nullptr, 16);
        const unsigned flags = static_cast<unsigned>(std::strtoul(fields[3].c_str(), nullptr, 16));
        if (destination != 0 || mask != 0 || (flags & kRouteUp) == 0) continue;
        DefaultRoute route{fields[0], static_cast<unsigned>(std::strtoul(fields[2].c_str(), nullptr, 16)), flags,
                           std::strtol(fields[6].c_str(), nullptr, 10)};
        if (!best || route.metric < best->metric) best = route;
    }
    return best;
}

std::string dotted(unsigned address) {
    // /proc/net/route prints the address in the machine's order: the first octet in the low byte.
    return format("%u.%u.%u.%u", address & 0xff, (address >> 8) & 0xff, (address >> 16) & 0xff, (address >> 24) & 0xff);
}

bool isWireless(const ToolRun& run, const std::string& name) {
    const std::string folder = run.sources.path("/sys/class/net/") + name;
    return isFolder(folder + "/wireless") || readLink(folder + "/phy80211").has_value();
}

bool isHardware(const ToolRun& run, const std::string& name) {
    return readLink(run.sources.path("/sys/class/net/") + name + "/device").has_value();
}

std::unique_ptr<dbus::Bus> openBus(const ToolRun& run) { return run.bus ? run.bus() : dbus::openSystemBus(); }

int notWifi(ToolRun& run, const std::string& device) {
    run.out += device + " is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n";
    return 1;
}

}  // namespace

int route(ToolRun& run) {
    const std::vector<std::string> expected{"-n", "get", "default"};
    if (run.arguments != expected) {
        run.err += "usage: route -n get default\n";
        return 64;
    }
    const auto found = defaultRoute(run);
    if (!found) {
        run.err += "route: writing to routing socket: not in table\n";
        return 1;
    }
    std::string flags = "<UP";
    if ((found->flags & kRouteGateway) != 0) flags += ",GATEWAY";
    if ((found->flags & kRouteHost) != 0) flags += ",HOST";
    flags += ",DONE,STATIC,PRCLONING>";
    const long mtu = readInteger(run.sources.path("/sys/class/net/") + found->interface + "/mtu").value_or(0);
    run.out += "   route to: default\n";
    run.out += "destination: default\n";
    run.out += "       mask: default\n";
    if ((found->flags & kRouteGateway) != 0) run.out += "    gateway: " + dotted(found->gateway) + "\n";
    run.out += "  interface: " + found->interface + "\n";
    run.out += "      flags: " + flags + "\n";
    run.out += " recvpipe  sendpipe  ssthresh  rtt,msec    rttvar  hopcount      mtu     expire\n";
    run.out += format("       0         0         0         0         0         0  %7ld         0 \n", mtu);
    return 0;
}

int networksetup(ToolRun& run) {
    if (!run.macRoot.empty()) return macRootNetworksetup(run);
    const auto& arguments = run.arguments;
    if (arguments.size() == 1 && arguments[0] == "-listallhardwareports") {
        const std::string base = run.sources.path("/sys/class/net");
        run.out += "\n";
        for (const std::string& name : folderNames(base)) {
            if (!isHardware(run, name)) continue;  // loopback and virtual interfaces have no device
            const bool wireless = isWireless(run, name);
            if (!wireless && readInteger(base + "/" + name + "/type").value_or(0) != kEthernetType) continue;
            run.out += std::string("Hardware Port: ") + (wireless ? "Wi-Fi" : "Ethernet") + "\n";
            run.out += "Device: " + name + "\n";
            run.out += "Ethernet Address: " + readLine(base + "/" + name + "/address").value_or("N/A") + "\n\n";
        }
        run.out += "VLAN Configurations\n===================\n";
        return 0;
    }
    if (arguments.size() == 2 && (arguments[0] == "-getairportnetwork" || arguments[0] == "-listpreferredwirelessnetworks")) {
        const std::string& device = arguments[1];
        auto bus = openBus(run);
        if (!bus) {
            run.err += "networksetup: NetworkManager cannot be reached\n";
            return 1;
        }
        const auto wireless = networkmanager::wirelessDevice(*bus, device);
        if (wireless.state == networkmanager::WirelessDevice::State::unavailable) {
            run.err += "networksetup: NetworkManager cannot be reached\n";
            return 1;
        }
        if (wireless.state != networkmanager::WirelessDevice::State::wireless) return notWifi(run, device);
        if (arguments[0] == "-getairportnetwork") {
            if (!wireless.activeAccessPoint || wireless.activeAccessPoint->ssid.empty()) {
                run.out += "You are not associated with an AirPort network.\n";
                return 0;
            }
            run.out += "Current Wi-Fi Network: " + wireless.activeAccessPoint->ssid + "\n";
            return 0;
        }
        const auto names = networkmanager::savedNetworkNames(*bus, device);
        if (!names) {
            run.err += "networksetup: NetworkManager cannot be reached\n";
            return 1;
        }
        run.out += "Preferred networks on " + device + ":\n";
        for (const std::string& name : *names) run.out += "\t" + name + "\n";
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == "-removepreferredwirelessnetwork") {
        const std::string& device = arguments[1];
        auto bus = openBus(run);
        const auto wireless = bus ? networkmanager::wirelessDevice(*bus, device) : networkmanager::WirelessDevice{};
        if (wireless.state == networkmanager::WirelessDevice::State::unavailable) {
            run.err += "networksetup: NetworkManager cannot be reached\n";
            return 1;
        }
        if (wireless.state != networkmanager::WirelessDevice::State::wireless) return notWifi(run, device);
        const auto deleted = networkmanager::deleteSavedNetwork(*bus, device, arguments[2]);
        if (!deleted) {
            run.err += "networksetup: NetworkManager did not forget " + arguments[2] + "\n";
            return 1;
        }
        run.out += *deleted > 0 ? "Removed " + arguments[2] + " from the preferred networks list\n"
                                : "Network " + arguments[2] + " not found in the preferred networks list.\n";
        return 0;
    }
    run.err += "usage: networksetup -listallhardwareports | -getairportnetwork DEVICE | "
               "-listpreferredwirelessnetworks DEVICE | -removepreferredwirelessnetwork DEVICE NAME\n";
    return 64;
}

}  // namespace corvane::mactools
