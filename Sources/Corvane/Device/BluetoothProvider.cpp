// BlueZ's paired devices: one GetManagedObjects of org.bluez (the adapters and every device
// they know, in object-path order), devices with Paired = true.

#include "Corvane/Device/BluetoothProvider.h"

#include <utility>

namespace corvane {

namespace {

// The D-Bus service whose whole object tree is read, starting from the root path "/".
constexpr const char* kBlueZ = "org.bluez";

// An absent property gives nullopt; a present one is handed to asString, so the result follows
// that conversion.
std::optional<std::string> stringProperty(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    if (found == properties.end()) return std::nullopt;
    return found->second.asString();
}

// A missing property, or one that asBool does not read as a boolean, counts as false. A device
// without Paired is skipped, and one without Connected reads as disconnected.
bool boolProperty(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    return found != properties.end() && found->second.asBool().value_or(false);
}

class BlueZBluetoothProvider final : public BluetoothProvider {
public:
    explicit BlueZBluetoothProvider(dbus::BusOpener openBus) : openBus_(std::move(openBus)) {}

    BluetoothPairedReading pairedDevices() const override {
        // The injected opener wins; an empty one falls back to the system bus. The bus is opened
        // anew on every call and never kept.
        auto bus = openBus_ ? openBus_() : dbus::openSystemBus();
        // Each of the two failures gets its own unread reason with an empty list, so callers never
        // mistake a failed read for "no devices".
        if (!bus) return {{}, LocalizedText::of("Il bus di sistema non è raggiungibile.")};
        const auto objects = bus->managedObjects(kBlueZ, "/");
        if (!objects) return {{}, LocalizedText::of("Il servizio Bluetooth del sistema (BlueZ) non risponde.")};
        std::vector<BluetoothDeviceReading> devices;
        for (const auto& [path, interfaces] : *objects) {
            const auto device = interfaces.find("org.bluez.Device1");
            // Objects without Device1, such as adapters, are skipped, as are known but unpaired
            // devices.
            if (device == interfaces.end() || !boolProperty(device->second, "Paired")) continue;
            BluetoothDeviceReading reading;
            reading.address = stringProperty(device->second, "Address");
            reading.name = stringProperty(device->second, "Name");
            // Alias is read only when Name is absent.
            if (!reading.name) reading.name = stringProperty(device->second, "Alias");
            reading.isConnected = boolProperty(device->second, "Connected");
            if (const auto battery = interfaces.find("org.bluez.Battery1"); battery != interfaces.end()) {
                if (const auto percentage = battery->second.find("Percentage"); percentage != battery->second.end()) {
                    // Only an unsigned Percentage within 0–255 is kept, the 8-bit range of the
                    // battery selectors. For example, 80 gives batteryPercentSingle = 80, while a
                    // 300 leaves the map empty.
                    if (const auto value = percentage->second.asUnsigned(); value && *value <= 255) {
                        reading.batteryValues["batteryPercentSingle"] = static_cast<int>(*value);
                    }
                }
            }
            devices.push_back(std::move(reading));
        }
        // A successful read, even of zero paired devices, carries no unread reason.
        return {std::move(devices), std::nullopt};
    }

private:
    dbus::BusOpener openBus_;
};

}  // namespace

// With an empty openBus, every call of pairedDevices uses the system bus.
std::shared_ptr<const BluetoothProvider> makeBlueZBluetoothProvider(dbus::BusOpener openBus) {
    return std::make_shared<BlueZBluetoothProvider>(std::move(openBus));
}

}  // namespace corvane
