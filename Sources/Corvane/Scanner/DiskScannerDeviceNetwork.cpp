// The network and Bluetooth readings of the device status.
//
// Network: the interface of the default route (route -n get default), else the busiest
// candidate interface; its byte counters from the kernel; rates against the previous reading
// of the same interface, timed on the monotonic clock (a change of the wall clock must never
// give a wrong or negative rate); the Wi-Fi port from networksetup (the last list read when a
// reading fails), its network name, security and signal from the Wi-Fi client and networksetup.
// The reading holds names as read, no words: a network without a name has an empty one.
// Every reading, with or without rates, becomes the previous sample. A reading whose counters
// were not read (the interfaces not listed, or the interface that carries the traffic left out)
// is no "not connected": it carries why, and it breaks the run of samples, so no rate is ever
// taken across it; a counter that went down gives no rate (the two readings count from
// different starts), never 0.
// Bluetooth: the connected paired devices with a name, one battery figure each, sorted by name.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <limits>
#include <variant>

#include "Corvane/Device/DeviceStandIns.h"
#include "Corvane/Platform/SmallFiles.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"
#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/TextPattern.h"

namespace corvane {

namespace {

constexpr auto kMinimumRateInterval = std::chrono::milliseconds(100);
constexpr std::uint32_t kInterfaceUp = 0x1;     // IFF_UP
constexpr std::uint64_t kLoopbackType = 772;     // ARPHRD_LOOPBACK

// One number of the kernel's files: read, unreadable, or not a number.
struct SysfsField {
    enum class State { read, unreadable, notANumber };
    State state = State::unreadable;
    std::uint64_t value = 0;
};

SysfsField sysfsField(const std::string& path, int base = 10) {
    const auto line = smallfiles::firstLine(path);
    if (!line) return {};
    std::string_view text = trimmedWhitespaceAndNewlines(*line);
    if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {SysfsField::State::notANumber};
    return {SysfsField::State::read, value};
}

LocalizedText interfaceProblem(const std::string& name, SysfsField::State state) {
    return state == SysfsField::State::notANumber
               ? LocalizedText::of("I dati dell’interfaccia {0} non sono validi.", {LocalizedValue::verbatim(name)})
               : LocalizedText::of("I dati dell’interfaccia {0} non si possono leggere.", {LocalizedValue::verbatim(name)});
}

// The names in the kernel's folder of interfaces, or the system's error number.
std::variant<std::vector<std::string>, int> interfaceNames(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return errno;
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            const int error = errno;
            ::closedir(listing);
            if (error != 0) return error;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::int64_t> counterBytes(std::uint64_t counter) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(counter, std::numeric_limits<std::int64_t>::max()));
}

std::optional<std::int64_t> rate(std::uint64_t now, std::uint64_t before, double seconds) {
    // A counter that went down was reset (an interface made anew): the traffic between the two
    // readings is not known.
    if (now < before) return std::nullopt;
    const double delta = static_cast<double>(now - before);
    const double perSecond = std::trunc(delta / seconds);
    if (!(perSecond < 9.2233720368547758e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(perSecond);
}

}  // namespace

DeviceNetworkReading DiskScanner::currentNetworkStatus(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) return {std::nullopt, LocalizedText::of("La lettura della rete è stata interrotta.")};
    return readNetworkStatus(stop);
}

DeviceNetworkReading DiskScanner::readNetworkStatus(std::stop_token stop) {
    static const TextPattern routePattern("interface:\\s*([^\\s]+)", true);
    static const TextPattern networkPattern("Current Wi-Fi Network:\\s*(.+)$", true);

    // 1–2: the interface.
    const CommandResult route = runTool(ToolPaths::resolve("/sbin/route"), {"-n", "get", "default"}, kNetworkToolTimeLimit, stop);
    std::string routeInterface;
    if (const auto match = routePattern.firstMatch(route.output)) routeInterface = std::string(trimmedWhitespaceAndNewlines((*match)[1]));
    const NetworkCountersReading reading = device_.networkCounters ? device_.networkCounters() : currentNetworkCounters();
    const NetworkCounters& counters = reading.counters;
    const auto notRead = [this](LocalizedText why) {
        withState([](State& state) { state.device.previousNetworkSample.reset(); });
        return DeviceNetworkReading{std::nullopt, std::move(why)};
    };
    if (reading.unread) return notRead(*reading.unread);
    std::string chosen;
    if (!routeInterface.empty() && counters.contains(routeInterface)) {
        chosen = routeInterface;
    } else if (const auto left = reading.unreadInterfaces.find(routeInterface); left != reading.unreadInterfaces.end()) {
        // The interface that carries the traffic was not read: another one's figures would be
        // a wrong connection's.
        return notRead(left->second);
    } else {
        std::uint64_t busiest = 0;
        for (const auto& [name, counter] : counters) {
            if (!isNetworkCandidate(name)) continue;
            const std::uint64_t total = counter.received + counter.sent;
            if (chosen.empty() || total > busiest) {
                chosen = name;
                busiest = total;
            }
        }
    }
    if (chosen.empty()) {
        // No interface read is active; one left out might be, which is no "not connected".
        LocalizedText why;
        for (const auto& [name, problem] : reading.unreadInterfaces) {
            if (isNetworkCandidate(name)) why = why.then(problem);
        }
        if (!why.empty()) return notRead(std::move(why));
        return {};
    }
    const InterfaceCounters counter = counters.at(chosen);

    // 3: rates since the previous reading of the same interface.
    DeviceNetworkStatus status;
    status.interfaceName = chosen;
    status.receivedBytes = counterBytes(counter.received);
    status.sentBytes = counterBytes(counter.sent);
    const auto now = device_.monotonicClock ? device_.monotonicClock() : std::chrono::steady_clock::now();
    withState([&](State& state) {
        const auto& previous = state.device.previousNetworkSample;
        if (previous && previous->interface == chosen && now - previous->time > kMinimumRateInterval) {
            const double seconds = std::chrono::duration<double>(now - previous->time).count();
            status.downloadBytesPerSecond = rate(counter.received, previous->received, seconds);
            status.uploadBytesPerSecond = rate(counter.sent, previous->sent, seconds);
        }
        state.device.previousNetworkSample = NetworkSample{chosen, counter.received, counter.sent, now};
    });

    // 4–7: the Wi-Fi port and its network name.
    const CommandResult ports =
        runTool(ToolPaths::resolve("/usr/sbin/networksetup"), {"-listallhardwareports"}, kNetworkToolTimeLimit, stop);
    // A list that could not be read (the tool failed or ran out of time on a busy Mac) says
    // nothing about the ports: the last list read stands, not a wired connection.
    std::optional<std::string> wifiPort;
    if (ports.status == 0) {
        wifiPort = wifiInterface(ports.output);
        withState([&wifiPort](State& state) { state.device.lastWifiPort = wifiPort; });
    } else {
        wifiPort = withState([](State& state) { return state.device.lastWifiPort; });
    }
    const std::string wifiDevice = wifiPort.value_or(chosen);
    const auto client = device_.wifi ? device_.wifi : standardWifiClient();
    const std::optional<WifiInterfaceReading> wifi = client->interfaceWithName(wifiDevice);
    const CommandResult airport = runTool(ToolPaths::resolve("/usr/sbin/networksetup"), {"-getairportnetwork", wifiDevice},
                                          kNetworkToolTimeLimit, stop);
    std::optional<std::string> airportName;
    if (const auto match = networkPattern.firstMatch(airport.output)) airportName = std::string(trimmedWhitespaceAndNewlines((*match)[1]));

    std::optional<std::string> networkName;
    for (const auto& candidate : {wifi ? wifi->ssid : std::nullopt, airportName}) {
        if (candidate && !trimmedWhitespaceAndNewlines(*candidate).empty()) {
            networkName = std::string(trimmedWhitespaceAndNewlines(*candidate));
            break;
        }
    }
    // The name and the Wi-Fi device as read; what stands for a missing name ("Wi-Fi", "Rete
    // cablata") is the screens' wording, in their language.
    if (networkName) status.displayName = *networkName;
    if (networkName || wifiPort) status.detail = wifiDevice;

    // 8–9: security and signal of the Wi-Fi interface, wired or not.
    if (wifi) {
        status.securityDescription = wifiSecurityDescription(wifi->security);
        status.signalStrength = signalStrength(wifi->rssi);
    }
    return {std::move(status), std::nullopt};
}

DiskScanner::NetworkCountersReading DiskScanner::currentNetworkCounters() {
    const MacRoot root = MacRoot::current();
    if (root.isHost()) return networkCounters();
    // A Mac root's interfaces are the Mac's: its stand-in rates, counted on the clock the rates
    // are measured by, so that two readings give those rates back (the host's interfaces carry
    // none of the Mac's traffic).
    const DeviceStandInState state = readDeviceStandInState(root);
    NetworkCountersReading reading;
    if (state.unreadError) {
        reading.unread = deviceStandInProblem(*state.unreadError);
        return reading;
    }
    const double uptime =
        std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    for (const auto& [name, rates] : state.interfaces) {
        reading.counters[name] = {static_cast<std::uint64_t>(static_cast<double>(rates.bytesInPerSecond) * uptime),
                                  static_cast<std::uint64_t>(static_cast<double>(rates.bytesOutPerSecond) * uptime)};
    }
    for (const std::string& name : state.malformedInterfaces) {
        reading.unreadInterfaces[name] = LocalizedText::of(
            "La voce dell’interfaccia {0} nel file dello stato dei dispositivi di questo Mac non è valida.",
            {LocalizedValue::verbatim(name)});
    }
    return reading;
}

DiskScanner::NetworkCountersReading DiskScanner::networkCounters(const std::string& netFolder) {
    NetworkCountersReading reading;
    const auto names = interfaceNames(netFolder);
    if (const int* error = std::get_if<int>(&names)) {
        reading.unread = LocalizedText::of("L’elenco delle interfacce di rete ({0}) non si può leggere (errore {1}).",
                                           {LocalizedValue::verbatim(netFolder), LocalizedValue::verbatim(std::to_string(*error))});
        return reading;
    }
    for (const std::string& name : std::get<std::vector<std::string>>(names)) {
        const std::string base = netFolder + "/" + name;
        // The loopback interface (the Mac's lo0) carries no traffic of the machine's.
        const SysfsField type = sysfsField(base + "/type");
        if (type.state == SysfsField::State::read && type.value == kLoopbackType) continue;
        const SysfsField flags = sysfsField(base + "/flags", 16);
        if (flags.state != SysfsField::State::read) {
            reading.unreadInterfaces[name] = interfaceProblem(name, flags.state);
            continue;
        }
        if ((flags.value & kInterfaceUp) == 0) continue;
        const SysfsField received = sysfsField(base + "/statistics/rx_bytes");
        const SysfsField sent = sysfsField(base + "/statistics/tx_bytes");
        if (received.state != SysfsField::State::read || sent.state != SysfsField::State::read) {
            reading.unreadInterfaces[name] =
                interfaceProblem(name, received.state != SysfsField::State::read ? received.state : sent.state);
            continue;
        }
        reading.counters[name] = {received.value, sent.value};
    }
    return reading;
}

bool DiskScanner::isNetworkCandidate(std::string_view interface) {
    return interface.starts_with("en") || interface.starts_with("eth") || interface.starts_with("wl");
}

std::optional<std::string> DiskScanner::wifiInterface(std::string_view output) {
    const std::vector<std::string_view> lines = lineFeedLines(output);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (trimmedWhitespaceAndNewlines(lines[i]) != "Hardware Port: Wi-Fi") continue;
        const std::string_view next = trimmedWhitespaceAndNewlines(lines[i + 1]);
        if (next.starts_with("Device: ")) return std::string(next.substr(8));
    }
    return std::nullopt;
}

std::optional<std::string> DiskScanner::wifiSecurityDescription(std::optional<WifiSecurity> security) {
    if (!security) return std::nullopt;
    switch (*security) {
        case WifiSecurity::none: return "Rete aperta";
        case WifiSecurity::wep:
        case WifiSecurity::dynamicWEP: return "WEP · protezione debole";
        case WifiSecurity::wpaPersonal:
        case WifiSecurity::wpaPersonalMixed: return "WPA Personal";
        case WifiSecurity::wpa2Personal:
        case WifiSecurity::personal: return "WPA2 Personal";
        case WifiSecurity::wpaEnterprise:
        case WifiSecurity::wpaEnterpriseMixed: return "WPA Enterprise";
        case WifiSecurity::wpa2Enterprise:
        case WifiSecurity::enterprise: return "WPA2 Enterprise";
        case WifiSecurity::wpa3Personal: return "WPA3 Personal";
        case WifiSecurity::wpa3Enterprise: return "WPA3 Enterprise";
        case WifiSecurity::wpa3Transition: return "WPA2/WPA3 Personal";
        case WifiSecurity::owe:
        case WifiSecurity::oweTransition: return "Wi-Fi Enhanced Open";
        case WifiSecurity::unknown: break;
    }
    return "Protezione non comunicata da macOS";
}

std::optional<int> DiskScanner::signalStrength(std::optional<int> rssi) {
    if (!rssi || *rssi >= 0) return std::nullopt;
    return std::clamp(2 * (*rssi + 100), 0, 100);
}

// ---- Bluetooth ----

DevicePeripheralsReading DiskScanner::connectedBluetoothPeripherals() {
    const auto slot = beginOperation({});
    return readBluetoothPeripherals();
}

DevicePeripheralsReading DiskScanner::readBluetoothPeripherals() const {
    const auto provider = device_.bluetooth ? device_.bluetooth : standardBluetoothProvider();
    const BluetoothPairedReading devices = provider->pairedDevices();
    if (devices.unread) return {{}, devices.unread};
    std::vector<DeviceConnectedPeripheral> peripherals;
    for (const BluetoothDeviceReading& device : devices.devices) {
        const std::string name(trimmedWhitespaceAndNewlines(device.name.value_or("")));
        if (!device.isConnected || name.empty()) continue;
        DeviceConnectedPeripheral peripheral;
        peripheral.id = device.address && !device.address->empty() ? *device.address : name;
        peripheral.name = name;
        peripheral.batteryPercentage = bluetoothBatteryPercentage(device);
        if (const auto left = bluetoothUInt8(device, "batteryPercentLeft"); left && *left >= 1) peripheral.leftBatteryPercentage = left;
        if (const auto right = bluetoothUInt8(device, "batteryPercentRight"); right && *right >= 1) {
            peripheral.rightBatteryPercentage = right;
        }
        peripherals.push_back(std::move(peripheral));
    }
    const LocalizedCaseInsensitiveOrder order;
    std::stable_sort(peripherals.begin(), peripherals.end(),
                     [&order](const DeviceConnectedPeripheral& a, const DeviceConnectedPeripheral& b) { return order(a.name, b.name); });
    return {std::move(peripherals), std::nullopt};
}

std::optional<int> DiskScanner::bluetoothUInt8(const BluetoothDeviceReading& device, std::string_view selectorName) {
    const auto found = device.batteryValues.find(std::string(selectorName));
    if (found == device.batteryValues.end() || found->second < 0 || found->second > 255) return std::nullopt;
    return found->second;
}

std::optional<int> DiskScanner::bluetoothBatteryPercentage(const BluetoothDeviceReading& device) {
    const auto inRange = [](std::optional<int> value) { return value && *value >= 1 && *value <= 100; };
    if (const auto combined = bluetoothUInt8(device, "batteryPercentCombined"); inRange(combined)) return combined;
    if (const auto single = bluetoothUInt8(device, "batteryPercentSingle"); inRange(single)) return single;
    int sum = 0;
    int count = 0;
    for (const char* side : {"batteryPercentLeft", "batteryPercentRight"}) {
        if (const auto value = bluetoothUInt8(device, side); inRange(value)) {
            sum += *value;
            ++count;
        }
    }
    if (count > 0) return static_cast<int>(std::round(static_cast<double>(sum) / count));
    if (const auto headset = bluetoothUInt8(device, "headsetBattery"); inRange(headset)) return headset;
    return std::nullopt;
}

}  // namespace corvane
