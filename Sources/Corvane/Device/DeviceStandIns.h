#pragma once
// Inside a Mac root the device readings that a Mac takes from its frameworks (the Wi-Fi
// association, the paired Bluetooth devices, the mounted volumes of /Volumes) come from one
// stand-in file of the root, "/private/var/db/io.corvane.DeviceState.json" (the demo Mac
// writes it):
//
//   {"wifi": {"en0": {"ssid": "Casa", "security": "wpa3Transition", "rssi": -58}},
//    "bluetooth": [{"address": "a4-c6-…", "name": "Cuffie", "paired": true, "connected": true,
//                   "battery": {"batteryPercentLeft": 80, "batteryPercentRight": 75}}],
//    "volumes": [{"path": "/Volumes/Archivio", "source": "/dev/disk4s2", "name": "Archivio",
//                 "removable": true, "internal": false, "uuid": "…", "fileSystemID": [16777232, 26]}],
//    "interfaces": {"en0": {"bytesInPerSecond": 520000, "bytesOutPerSecond": 41000}}}
//
// "interfaces" gives the Mac's network interfaces and the rates their traffic runs at: their
// byte counters are those rates over the time since the computer started, so the device status
// reads the Mac's traffic, never the host's (whose interfaces are not the Mac's).
//
// Paths are the Mac's; "security" is a WifiSecurity name; every member is optional. The file is
// read inside the root (links resolve in it), at most 1 MiB. A missing, unreadable or malformed
// file is no reading at all: the state carries the reason, and the Bluetooth and volume lists
// built on it say they were not read rather than that the Mac has none.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Device/BluetoothProvider.h"
#include "Corvane/Device/WifiClient.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/LocalizedText.h"

namespace corvane {

struct DeviceStandInVolume {
    std::string path;  // Mac path of the mount point
    std::string source;
    std::optional<std::string> name;
    std::optional<bool> isRemovable;
    std::optional<bool> isInternal;
    std::optional<std::string> uuid;
    std::array<std::int32_t, 2> fileSystemID{};
};

struct DeviceStandInInterface {
    std::int64_t bytesInPerSecond = 0;
    std::int64_t bytesOutPerSecond = 0;
};

struct DeviceStandInState {
    std::map<std::string, WifiInterfaceReading> wifi;  // interface name -> reading
    std::map<std::string, DeviceStandInInterface> interfaces;  // interface name -> its rates
    // The entries of "interfaces" left out as malformed: their rates were not read.
    std::set<std::string> malformedInterfaces;
    std::optional<std::vector<BluetoothDeviceReading>> bluetooth;  // none: no list
    std::vector<DeviceStandInVolume> volumes;
    // The system's error number when the file was not read (ENOENT: none; EFBIG: over the
    // limit) or not understood (EBADMSG: not a JSON object); then every member above is empty
    // for want of a reading.
    std::optional<int> unreadError;
};

inline constexpr const char* kDeviceStandInMacPath = "/private/var/db/io.corvane.DeviceState.json";

// Why the file was not read, from its `unreadError` (a text that names the Mac's file: a host
// reads its own devices).
LocalizedText deviceStandInProblem(int error);

// Parses the file's text; malformed members are left out, a text that is no JSON object is
// unread (EBADMSG).
DeviceStandInState parseDeviceStandInState(const std::string& text);
// The stand-in file of `root` (a Mac root, not the host).
DeviceStandInState readDeviceStandInState(const MacRoot& root);

// Clients answering from the root's stand-in file, read at each question.
std::shared_ptr<const WifiClient> makeStandInWifiClient(const MacRoot& root);
std::shared_ptr<const BluetoothProvider> makeStandInBluetoothProvider(const MacRoot& root);

// The standard clients of the current Mac root: its stand-in file inside a Mac root,
// NetworkManager and BlueZ on the system bus on a host.
std::shared_ptr<const WifiClient> standardWifiClient();
std::shared_ptr<const BluetoothProvider> standardBluetoothProvider();

}  // namespace corvane
