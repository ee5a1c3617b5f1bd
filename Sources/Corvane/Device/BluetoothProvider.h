#pragma once
// The paired Bluetooth devices the device status takes from the Mac's Bluetooth framework, with
// the battery values a device answers for. Linux has no such framework; the devices come from:
//   - BlueZ over D-Bus (org.bluez Device1: Address, Name or Alias, Paired, Connected; Battery1:
//     Percentage, the device's one battery figure, answered as "batteryPercentSingle"), a host;
//   - the Mac root's stand-in file (DeviceStandIns.h; the demo Mac's two-part headset);
//   - a fake (tests).
// Implementations are immutable and callable from any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/DBus/SdBus.h"
#include "Corvane/Shared/LocalizedText.h"

namespace corvane {

struct BluetoothDeviceReading {
    std::optional<std::string> address;  // "AA:BB:CC:DD:EE:FF"
    std::optional<std::string> name;
    bool isConnected = false;
    // The battery selectors the device responds to ("batteryPercentCombined",
    // "batteryPercentSingle", "batteryPercentLeft", "batteryPercentRight", "headsetBattery"),
    // each with the unsigned 8-bit value it returns.
    std::map<std::string, int> batteryValues;

    bool operator==(const BluetoothDeviceReading&) const = default;
};

// The paired devices, in the platform's order, or why no list was read: an empty list is a
// reading of none, never a stand-in for a list that was not read.
struct BluetoothPairedReading {
    std::vector<BluetoothDeviceReading> devices;
    std::optional<LocalizedText> unread;  // why the list was not read; none when it was

    bool operator==(const BluetoothPairedReading&) const = default;
};

class BluetoothProvider {
public:
    virtual ~BluetoothProvider() = default;
    virtual BluetoothPairedReading pairedDevices() const = 0;
};

// BlueZ on the bus `openBus` gives (empty: the system bus).
std::shared_ptr<const BluetoothProvider> makeBlueZBluetoothProvider(dbus::BusOpener openBus = {});

}  // namespace corvane
