#include "Corvane/Device/DeviceStandIns.h"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <variant>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

namespace {

// The size is checked after each chunk is appended, so a file of exactly 1 MiB is read, and
// reading stops with EFBIG as soon as the text passes the limit.
constexpr std::size_t kMaximumStandInBytes = 1u << 20;

// These three helpers give nullopt both for a missing key and for a value of another JSON type.
// For example, "rssi": -58.0 is a float, not an integer, so it reads as absent.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> boolMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

// The file's text, or the error number that kept it from being read.
std::variant<std::string, int> readInRoot(const MacRoot& root, const std::string& macPath) {
    try {
        // root.path maps the Mac path to its host path, and openRegular resolves links inside the
        // root. A refusal arrives as a thrown Error, which the catch below turns into an error
        // number.
        const fsx::FD fd = inroot::openRegular(root, root.path(macPath), O_RDONLY);
        std::string text;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            // An interrupted read is retried rather than reported as a failure.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return text;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaximumStandInBytes) return EFBIG;
        }
    } catch (const Error& error) {
        // An error from any other domain becomes EIO, so deviceStandInProblem gives it the generic
        // "cannot be read" text.
        return error.domain() == kPOSIXErrorDomain ? static_cast<int>(error.code()) : EIO;
    }
}

class StandInWifiClient final : public WifiClient {
public:
    explicit StandInWifiClient(MacRoot root) : root_(std::move(root)) {}
    // When the file was not read, wifi is empty, so every name gives nullopt, the same as an
    // interface the file does not list.
    std::optional<WifiInterfaceReading> interfaceWithName(const std::string& name) const override {
        const DeviceStandInState state = readDeviceStandInState(root_);
        const auto found = state.wifi.find(name);
        if (found == state.wifi.end()) return std::nullopt;
        return found->second;
    }

private:
    MacRoot root_;
};

class StandInBluetoothProvider final : public BluetoothProvider {
public:
    explicit StandInBluetoothProvider(MacRoot root) : root_(std::move(root)) {}
    BluetoothPairedReading pairedDevices() const override {
        DeviceStandInState state = readDeviceStandInState(root_);
        // An unread file gives an empty list together with the reason, so callers can tell "not
        // read" apart from "no devices".
        if (state.unreadError) return {{}, deviceStandInProblem(*state.unreadError)};
        // A file without a "bluetooth" list says the Mac has no paired device.
        return {state.bluetooth.value_or(std::vector<BluetoothDeviceReading>{}), std::nullopt};
    }

private:
    MacRoot root_;
};

}  // namespace

LocalizedText deviceStandInProblem(int error) {
    // ENOENT and EBADMSG get their own texts. Every other number, EFBIG and EIO included, gets the
    // "cannot be read" text.
    switch (error) {
        case ENOENT: return LocalizedText::of("Il file dello stato dei dispositivi di questo Mac non c’è.");
        case EBADMSG: return LocalizedText::of("Il file dello stato dei dispositivi di questo Mac non è valido.");
        default: return LocalizedText::of("Il file dello stato dei dispositivi di questo Mac non si può leggere.");
    }
}

DeviceStandInState parseDeviceStandInState(const std::string& text) {
    DeviceStandInState state;
    // With exceptions off, bad JSON parses to a discarded value, which is not an object. Valid
    // JSON that is an array or a number is refused in the same way.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) {
        state.unreadError = EBADMSG;
        return state;
    }
    if (const auto wifi = document.find("wifi"); wifi != document.end() && wifi->is_object()) {
        for (const auto& [name, entry] : wifi->items()) {
            if (!entry.is_object()) continue;
            WifiInterfaceReading reading;
            reading.ssid = stringMember(entry, "ssid");
            // A security name that wifiSecurityFromString does not know becomes unknown. A missing
            // "security" leaves the reading's default in place.
            if (const auto security = stringMember(entry, "security")) {
                reading.security = wifiSecurityFromString(*security).value_or(WifiSecurity::unknown);
            }
            // Only values from -1000 to 1000 are kept, so the narrowing to int cannot overflow.
            // For example, -58 is kept, and 5000 leaves rssi unset.
            if (const auto rssi = integerMember(entry, "rssi"); rssi && *rssi >= -1000 && *rssi <= 1000) {
                reading.rssi = static_cast<int>(*rssi);
            }
            state.wifi[name] = std::move(reading);
        }
    }
    if (const auto bluetooth = document.find("bluetooth"); bluetooth != document.end() && bluetooth->is_array()) {
        // The list exists as soon as "bluetooth" is an array, even when no entry in it is usable.
        state.bluetooth.emplace();
        for (const auto& entry : *bluetooth) {
            // An entry without "paired" counts as paired; only an explicit false leaves it out.
            if (!entry.is_object() || !boolMember(entry, "paired").value_or(true)) continue;
            BluetoothDeviceReading reading;
            reading.address = stringMember(entry, "address");
            reading.name = stringMember(entry, "name");
            reading.isConnected = boolMember(entry, "connected").value_or(false);
            if (const auto battery = entry.find("battery"); battery != entry.end() && battery->is_object()) {
                for (const auto& [selector, value] : battery->items()) {
                    // Battery values that are non-integer or outside 0 to 255 are dropped one by
                    // one; their selectors are kept as the file spells them.
                    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255) {
                        reading.batteryValues[selector] = static_cast<int>(value.get<std::int64_t>());
                    }
                }
            }
            state.bluetooth->push_back(std::move(reading));
        }
    }
    if (const auto volumes = document.find("volumes"); volumes != document.end() && volumes->is_array()) {
        for (const auto& entry : *volumes) {
            if (!entry.is_object()) continue;
            DeviceStandInVolume volume;
            const auto path = stringMember(entry, "path");
            // A volume needs an absolute Mac path, so an entry without one is dropped whole.
            if (!path || path->empty() || path->front() != '/') continue;
            volume.path = *path;
            volume.source = stringMember(entry, "source").value_or("");
            volume.name = stringMember(entry, "name");
            volume.isRemovable = boolMember(entry, "removable");
            volume.isInternal = boolMember(entry, "internal");
            volume.uuid = stringMember(entry, "uuid");
            // The member is read only as an array of exactly two. Each integer element is narrowed
            // to 32 bits, and a non-integer element stays 0.
            if (const auto fsid = entry.find("fileSystemID"); fsid != entry.end() && fsid->is_array() && fsid->size() == 2) {
                for (std::size_t i = 0; i < 2; ++i) {
                    if ((*fsid)[i].is_number_integer()) volume.fileSystemID[i] = static_cast<std::int32_t>((*fsid)[i].get<std::int64_t>());
                }
            }
            state.volumes.push_back(std::move(volume));
        }
    }
    if (const auto interfaces = document.find("interfaces"); interfaces != document.end() && interfaces->is_object()) {
        for (const auto& [name, entry] : interfaces->items()) {
            // An empty name is skipped without being marked malformed.
            if (name.empty()) continue;
            // A non-object entry is recorded as malformed, so its rates read as unread rather than
            // absent.
            if (!entry.is_object()) {
                state.malformedInterfaces.insert(name);
                continue;
            }
            const auto in = integerMember(entry, "bytesInPerSecond");
            const auto out = integerMember(entry, "bytesOutPerSecond");
            // A rate beyond 100 GB/s is no interface's.
            constexpr std::int64_t kMaximumRate = 100'000'000'000;
            // Both rates are required. For example, {"bytesInPerSecond": 5} alone marks the
            // interface malformed.
            if (!in || !out || *in < 0 || *out < 0 || *in > kMaximumRate || *out > kMaximumRate) {
                state.malformedInterfaces.insert(name);
                continue;
            }
            state.interfaces[name] = DeviceStandInInterface{*in, *out};
        }
    }
    return state;
}

DeviceStandInState readDeviceStandInState(const MacRoot& root) {
    if (root.isHost()) return {};
    const auto text = readInRoot(root, kDeviceStandInMacPath);
    if (const int* error = std::get_if<int>(&text)) {
        DeviceStandInState state;
        state.unreadError = *error;
        return state;
    }
    return parseDeviceStandInState(std::get<std::string>(text));
}

std::shared_ptr<const WifiClient> makeStandInWifiClient(const MacRoot& root) {
    return std::make_shared<StandInWifiClient>(root);
}

std::shared_ptr<const BluetoothProvider> makeStandInBluetoothProvider(const MacRoot& root) {
    return std::make_shared<StandInBluetoothProvider>(root);
}

// MacRoot::current is consulted at each call, so the client follows the root that is current at
// that moment.
std::shared_ptr<const WifiClient> standardWifiClient() {
    const MacRoot root = MacRoot::current();
    return root.isHost() ? makeNetworkManagerWifiClient() : makeStandInWifiClient(root);
}

std::shared_ptr<const BluetoothProvider> standardBluetoothProvider() {
    const MacRoot root = MacRoot::current();
    return root.isHost() ? makeBlueZBluetoothProvider() : makeStandInBluetoothProvider(root);
}

}  // namespace corvane
