// Wi-Fi through NetworkManager and Bluetooth through BlueZ, against fake services on a private
// dbus-daemon: real messages, the services' own object layouts and error names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Corvane/Device/BluetoothProvider.h"
#include "Corvane/Device/WifiClient.h"
#include "Corvane/Platform/DBus/NetworkManagerWifi.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "Support/PrivateDBus.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using dbus::Value;
using testing::FakeDBusService;
using testing::PrivateDBusDaemon;

// The wireless device exposes DeviceType 2 and the wired one DeviceType 1; the tests expect only
// the device at kWirelessDevice to count as a Wi-Fi interface.
constexpr const char* kManager = "/org/freedesktop/NetworkManager";
constexpr const char* kWirelessDevice = "/org/freedesktop/NetworkManager/Devices/3";
constexpr const char* kWiredDevice = "/org/freedesktop/NetworkManager/Devices/2";
constexpr const char* kAccessPoint = "/org/freedesktop/NetworkManager/AccessPoint/7";

// Builds one saved connection in the nested a{sa{sv}} shape that GetSettings returns: a
// "connection" section with type, autoconnect priority and timestamp, and an "802-11-wireless"
// section holding the SSID as bytes.
Value savedConnection(const std::string& ssid, std::int32_t priority, std::uint64_t timestamp, const std::string& interface = "") {
    std::map<std::string, Value> connection{{"type", Value::string("802-11-wireless")},
                                            {"autoconnect-priority", Value::int32(priority)},
                                            {"timestamp", Value::uint64(timestamp)}};
    // An empty interface leaves the key out, so the connection is not bound to any interface; the
    // "wlan1" case binds one elsewhere.
    if (!interface.empty()) connection["interface-name"] = Value::string(interface);
    return Value::dictionary("s", "a{sv}",
                             {{Value::string("connection"), Value::propertyMap(connection)},
                              {Value::string("802-11-wireless"), Value::propertyMap({{"ssid", Value::bytes(ssid)}})}});
}

// NetworkManager with a Wi-Fi interface wlan0 on a WPA2/WPA3 network, a wired eth0, and three
// saved Wi-Fi connections (one of them bound to another interface) and a wired one.
void serveNetworkManager(FakeDBusService& service, std::uint32_t rsnFlags = 0x500) {
    // GetDeviceByIpIface maps "wlan0" and "eth0" to their device paths. Any other name gets an
    // UnknownDevice error, the error the client must turn into "no such interface".
    service.setMethod(kManager, "org.freedesktop.NetworkManager", "GetDeviceByIpIface",
                      [](const std::vector<Value>& arguments) {
                          // A call with no argument, or with a non-string first argument, becomes
                          // "" and so takes the error branch rather than failing inside the
                          // handler.
                          const std::string name = arguments.empty() ? "" : arguments[0].asString().value_or("");
                          if (name == "wlan0") return FakeDBusService::reply({Value::objectPath(kWirelessDevice)});
                          if (name == "eth0") return FakeDBusService::reply({Value::objectPath(kWiredDevice)});
                          return FakeDBusService::error("org.freedesktop.NetworkManager.UnknownDevice", "No device found");
                      });
    service.setProperties(kWirelessDevice, "org.freedesktop.NetworkManager.Device", {{"DeviceType", Value::uint32(2)}});
    service.setProperties(kWirelessDevice, "org.freedesktop.NetworkManager.Device.Wireless",
                          {{"ActiveAccessPoint", Value::objectPath(kAccessPoint)}});
    service.setProperties(kWiredDevice, "org.freedesktop.NetworkManager.Device", {{"DeviceType", Value::uint32(1)}});
    // The default rsnFlags of 0x500 is the value that the flags table below maps to
    // wpa3Transition, which is what the association test expects.
    service.setProperties(kAccessPoint, "org.freedesktop.NetworkManager.AccessPoint",
                          {{"Ssid", Value::bytes("Casa Rossi")},
                           {"Flags", Value::uint32(1)},
                           {"WpaFlags", Value::uint32(0)},
                           {"RsnFlags", Value::uint32(rsnFlags)},
                           {"Strength", Value::byte(70)}});
    // With the interface wlan0, the networksetup test expects only Casa Rossi and then Biblioteca.
    // Casa Rossi has priority 10 and the older timestamp, yet it comes before Biblioteca, which
    // has priority 0 and the newer one. Ufficio is bound to wlan1 and the fourth entry is wired,
    // and both are left out.
    const std::vector<std::pair<std::string, Value>> saved{
        {"/org/freedesktop/NetworkManager/Settings/1", savedConnection("Biblioteca", 0, 1700000000)},
        {"/org/freedesktop/NetworkManager/Settings/2", savedConnection("Casa Rossi", 10, 1600000000)},
        {"/org/freedesktop/NetworkManager/Settings/3", savedConnection("Ufficio", 0, 1710000000, "wlan1")},
        {"/org/freedesktop/NetworkManager/Settings/4",
         Value::dictionary("s", "a{sv}", {{Value::string("connection"), Value::propertyMap({{"type", Value::string("802-3-ethernet")}})}})},
    };
    std::vector<Value> paths;
    for (const auto& [path, settings] : saved) {
        paths.push_back(Value::objectPath(path));
        // Each settings object gets its own GetSettings handler. The init-capture copies the value
        // into the handler because `saved` is local and is gone by the time the service answers.
        service.setMethod(path, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings",
                          [settings = settings](const std::vector<Value>&) { return FakeDBusService::reply({settings}); });
    }
    // `paths` is captured by value for the same reason. ListConnections returns every settings
    // path, the wired one included, so the filtering happens in the client.
    service.setMethod("/org/freedesktop/NetworkManager/Settings", "org.freedesktop.NetworkManager.Settings",
                      "ListConnections", [paths](const std::vector<Value>&) { return FakeDBusService::reply({Value::array("o", paths)}); });
}

// Each test gets a fresh private daemon, so services and bus names never carry over between tests.
// Tests are skipped, not failed, where no daemon can be run.
class DBusServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.available()) GTEST_SKIP() << bus_.skipReason();
    }
    PrivateDBusDaemon bus_;
};

TEST_F(DBusServiceTest, WifiClientReadsTheAssociatedAccessPoint) {
    FakeDBusService networkManager(bus_.address(), networkmanager::kService);
    serveNetworkManager(networkManager);
    ASSERT_TRUE(networkManager.start());
    // The temporary file stands in the kernel's wireless table; the client takes the signal level
    // from it (-58 for wlan0), while NetworkManager supplies SSID and security.
    testing::TempDir proc;
    const std::string wireless = proc.writeFile(
        "wireless",
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        " wlan0: 0000   54.  -58.  -256        0      0      0      0    125        0\n");
    const auto client = makeNetworkManagerWifiClient(bus_.opener(), wireless);
    const auto reading = client->interfaceWithName("wlan0");
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->ssid, "Casa Rossi");
    EXPECT_EQ(reading->security, WifiSecurity::wpa3Transition);
    EXPECT_EQ(reading->rssi, -58);
    // The kernel level of -58 is expected to become a strength of 84 through DiskScanner's own
    // scale.
    EXPECT_EQ(DiskScanner::signalStrength(reading->rssi), 84);
    // eth0 resolves to a device, but its DeviceType is the wired one. wlan9 takes the
    // UnknownDevice error instead. Both must read as "not Wi-Fi" rather than as a failure.
    EXPECT_FALSE(client->interfaceWithName("eth0")) << "a wired interface is no Wi-Fi interface";
    EXPECT_FALSE(client->interfaceWithName("wlan9")) << "NetworkManager knows no such interface";
}

// No fake service is started here, so NetworkManager's name has no owner on the bus. The kernel
// file alone decides which interfaces exist, without SSID or security.
TEST_F(DBusServiceTest, WithoutNetworkManagerOnlyTheKernelsWirelessInterfacesAnswer) {
    testing::TempDir proc;
    const std::string wireless = proc.writeFile("wireless", " wlan0: 0000   40.  -70.  -256 0 0 0 0 0 0\n");
    const auto client = makeNetworkManagerWifiClient(bus_.opener(), wireless);
    const auto reading = client->interfaceWithName("wlan0");
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->ssid);
    EXPECT_EQ(reading->security, WifiSecurity::unknown);
    EXPECT_EQ(reading->rssi, -70);
    EXPECT_FALSE(client->interfaceWithName("eth0"));
    // No bus at all.
    const auto unreachable = makeNetworkManagerWifiClient([] { return dbus::Bus::at("unix:path=/nonexistent/bus"); }, wireless);
    // With an address that cannot be opened, the client still falls back to the kernel file,
    // giving the same answers as with a bus that lacks NetworkManager.
    EXPECT_TRUE(unreachable->interfaceWithName("wlan0"));
    EXPECT_FALSE(unreachable->interfaceWithName("eth0"));
}

TEST_F(DBusServiceTest, NetworksetupAnswersFromNetworkManager) {
    FakeDBusService networkManager(bus_.address(), networkmanager::kService);
    serveNetworkManager(networkManager);
    ASSERT_TRUE(networkManager.start());
    // Runs the networksetup tool against the private bus and returns its standard output. The exit
    // status is written only when a pointer is passed.
    const auto tool = [&](std::vector<std::string> arguments, int* status = nullptr) {
        mactools::ToolRun run;
        run.arguments = std::move(arguments);
        run.bus = bus_.opener();
        const int result = mactools::networksetup(run);
        if (status != nullptr) *status = result;
        return run.out;
    };
    EXPECT_EQ(tool({"-getairportnetwork", "wlan0"}), "Current Wi-Fi Network: Casa Rossi\n");
    EXPECT_EQ(tool({"-listpreferredwirelessnetworks", "wlan0"}), "Preferred networks on wlan0:\n\tCasa Rossi\n\tBiblioteca\n");
    int status = 0;
    // An interface that NetworkManager knows but that is not wireless gives both lines of the
    // message and exit status 1.
    EXPECT_EQ(tool({"-getairportnetwork", "eth0"}, &status),
              "eth0 is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n");
    EXPECT_EQ(status, 1);
}

TEST_F(DBusServiceTest, SecurityModesOfAccessPointFlags) {
    using networkmanager::AccessPoint;
    // Each AccessPoint's second, third and fourth fields are the flags, wpaFlags and rsnFlags
    // printed on a mismatch. The last row shows that an rsnFlags value matching none of the listed
    // patterns yields unknown rather than a guess.
    const std::pair<AccessPoint, WifiSecurity> cases[] = {
        {{"", 0, 0, 0, 0}, WifiSecurity::none},
        {{"", 1, 0, 0, 0}, WifiSecurity::wep},
        {{"", 1, 0x100, 0, 0}, WifiSecurity::wpaPersonal},
        {{"", 1, 0x100, 0x100, 0}, WifiSecurity::wpaPersonalMixed},
        {{"", 1, 0, 0x100, 0}, WifiSecurity::wpa2Personal},
        {{"", 1, 0x200, 0, 0}, WifiSecurity::wpaEnterprise},
        {{"", 1, 0x200, 0x200, 0}, WifiSecurity::wpaEnterpriseMixed},
        {{"", 1, 0, 0x200, 0}, WifiSecurity::wpa2Enterprise},
        {{"", 1, 0, 0x400, 0}, WifiSecurity::wpa3Personal},
        {{"", 1, 0, 0x500, 0}, WifiSecurity::wpa3Transition},
        {{"", 1, 0, 0x2200, 0}, WifiSecurity::wpa3Enterprise},
        {{"", 0, 0, 0x800, 0}, WifiSecurity::owe},
        {{"", 0, 0, 0x1000, 0}, WifiSecurity::oweTransition},
        {{"", 1, 0, 0x4, 0}, WifiSecurity::unknown},
    };
    for (const auto& [point, security] : cases) {
        EXPECT_EQ(wifiSecurity(point), security) << point.flags << " " << point.wpaFlags << " " << point.rsnFlags;
    }
}

// Four devices sit under one powered adapter. 03 is paired but not connected, and 04 is connected
// but not paired. Only 01 and 02, which are both paired and connected, are expected among the
// peripherals.
TEST_F(DBusServiceTest, BlueZPairedDevicesWithTheirBattery) {
    FakeDBusService bluez(bus_.address(), "org.bluez");
    bluez.setProperties("/org/bluez/hci0", "org.bluez.Adapter1", {{"Powered", Value::boolean(true)}});
    bluez.setProperties("/org/bluez/hci0/dev_A4_C6_00_00_00_01", "org.bluez.Device1",
                        {{"Address", Value::string("A4:C6:00:00:00:01")},
                         {"Name", Value::string("Tastiera")},
                         {"Paired", Value::boolean(true)},
                         {"Connected", Value::boolean(true)}});
    // The battery level lives on a separate Battery1 interface of the same object path and must be
    // joined to the device by path.
    bluez.setProperties("/org/bluez/hci0/dev_A4_C6_00_00_00_01", "org.bluez.Battery1", {{"Percentage", Value::byte(64)}});
    // This device has an Alias and no Name. The expected peripheral shows that the Alias is used
    // as its name.
    bluez.setProperties("/org/bluez/hci0/dev_A4_C6_00_00_00_02", "org.bluez.Device1",
                        {{"Address", Value::string("A4:C6:00:00:00:02")},
                         {"Alias", Value::string("altoparlante")},
                         {"Paired", Value::boolean(true)},
                         {"Connected", Value::boolean(true)}});
    bluez.setProperties("/org/bluez/hci0/dev_A4_C6_00_00_00_03", "org.bluez.Device1",
                        {{"Address", Value::string("A4:C6:00:00:00:03")},
                         {"Name", Value::string("Telefono")},
                         {"Paired", Value::boolean(true)},
                         {"Connected", Value::boolean(false)}});
    bluez.setProperties("/org/bluez/hci0/dev_A4_C6_00_00_00_04", "org.bluez.Device1",
                        {{"Address", Value::string("A4:C6:00:00:00:04")},
                         {"Name", Value::string("Sconosciuto")},
                         {"Paired", Value::boolean(false)},
                         {"Connected", Value::boolean(true)}});
    ASSERT_TRUE(bluez.start());

    DiskScanner::Dependencies dependencies;
    dependencies.device.bluetooth = makeBlueZBluetoothProvider(bus_.opener());
    DiskScanner scanner(dependencies);
    const auto reading = scanner.connectedBluetoothPeripherals();
    EXPECT_FALSE(reading.unread);
    const auto& peripherals = reading.peripherals;
    ASSERT_EQ(peripherals.size(), 2u);
    // The expected order lists 02 ("altoparlante") before 01 ("Tastiera"). This is the reverse of
    // their object paths, and it is not the order in which they were registered.
    EXPECT_EQ(peripherals[0], (DeviceConnectedPeripheral{"A4:C6:00:00:00:02", "altoparlante", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(peripherals[1], (DeviceConnectedPeripheral{"A4:C6:00:00:00:01", "Tastiera", 64, std::nullopt, std::nullopt}));
}

TEST_F(DBusServiceTest, NoBlueZIsAListNotReadNotNoAccessories) {
    // With nothing owning org.bluez on a reachable bus, the reading is empty but marked unread.
    // The localized message tells "service silent" apart from "no accessories".
    const BluetoothPairedReading reading = makeBlueZBluetoothProvider(bus_.opener())->pairedDevices();
    EXPECT_TRUE(reading.devices.empty());
    ASSERT_TRUE(reading.unread);
    EXPECT_EQ(reading.unread->render("it"), "Il servizio Bluetooth del sistema (BlueZ) non risponde.");
    DiskScanner::Dependencies dependencies;
    dependencies.device.bluetooth = makeBlueZBluetoothProvider(bus_.opener());
    DiskScanner scanner(dependencies);
    const DevicePeripheralsReading peripherals = scanner.connectedBluetoothPeripherals();
    EXPECT_TRUE(peripherals.peripherals.empty());
    // The scanner passes the provider's unread reason through unchanged instead of reporting an
    // empty list as complete.
    EXPECT_EQ(peripherals.unread, reading.unread);
    // No bus at all is not read either.
    EXPECT_EQ(makeBlueZBluetoothProvider([] { return std::unique_ptr<dbus::Bus>(); })->pairedDevices().unread,
              LocalizedText::of("Il bus di sistema non è raggiungibile."));
}

// The handler blocks until the promise is set, which happens only after the client call has
// returned, or for at most 60 seconds.
TEST_F(DBusServiceTest, AServiceThatDoesNotAnswerEndsAtTheCallTimeLimit) {
    // The service answers only once the call has returned (or after a minute), so a call that
    // waited for the answer instead of its own limit would take that minute.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    FakeDBusService slow(bus_.address(), "org.example.Slow");
    slow.setMethod("/", "org.example.Slow", "Wait", [answered](const std::vector<Value>&) {
        // The 60-second bound keeps the service thread from hanging forever if the test fails
        // before reaching set_value.
        answered.wait_for(std::chrono::seconds(60));
        return FakeDBusService::reply({});
    });
    ASSERT_TRUE(slow.start());
    auto bus = bus_.opener()();
    ASSERT_TRUE(bus);
    const auto start = std::chrono::steady_clock::now();
    const dbus::Reply reply = bus->call({"org.example.Slow", "/", "org.example.Slow"}, "Wait", {}, std::chrono::milliseconds(100));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Releasing the handler here lets the fake service finish its pending call and shut down when
    // the test ends.
    answer.set_value();
    EXPECT_FALSE(reply.ok());
    // 99 rather than 100 milliseconds leaves room for clock granularity while still proving that
    // the call waited for its own limit.
    EXPECT_GE(elapsed, std::chrono::milliseconds(99));
    EXPECT_LT(elapsed, std::chrono::seconds(30));  // room for a loaded machine, far below the minute
}

TEST_F(DBusServiceTest, ValuesRoundTripThroughTheBus) {
    const Value nested = Value::structure(
        {Value::objectPath("/a/b"), Value::dictionary("s", "v", {{Value::string("k"), Value::variant(Value::int64(-7))}}),
         Value::array("as", {Value::array("s", {Value::string("x"), Value::string("y")})}), Value::bytes(std::string("\0\xff", 2)),
         Value::real(1.5), Value::boolean(true), Value::uint16(65535)});
    // In the D-Bus signature, o is the object path, a{sv} the dictionary of variants, aas the
    // nested string array, ay the bytes, d the real, b the boolean and q the uint16.
    EXPECT_EQ(nested.signature(), "(oa{sv}aasaydbq)");
    EXPECT_EQ(nested.items()[1].member("k")->asInteger(), -7);
    // The two-byte string with an embedded NUL and 0xff checks that byte arrays keep their length
    // instead of stopping at the first zero.
    EXPECT_EQ(nested.items()[3].asBytes(), std::string("\0\xff", 2));
    EXPECT_EQ(nested.items()[2].items()[0].asStrings(), (std::vector<std::string>{"x", "y"}));
    // The largest uint64 does not fit a signed integer, so asInteger yields nothing, just as
    // asUnsigned refuses -1.
    EXPECT_FALSE(Value::uint64(~0ULL).asInteger());
    EXPECT_EQ(Value::uint64(~0ULL).asUnsigned(), ~0ULL);
    EXPECT_FALSE(Value::int32(-1).asUnsigned());

    // Written and read back through sd-bus's own marshalling on both sides.
    FakeDBusService echo(bus_.address(), "org.example.Echo");
    // Echo replies with exactly the arguments it received, so any difference after the round trip
    // comes from marshalling on one of the two sides.
    echo.setMethod("/", "org.example.Echo", "Echo", [](const std::vector<Value>& arguments) { return FakeDBusService::reply(arguments); });
    ASSERT_TRUE(echo.start());
    auto bus = bus_.opener()();
    ASSERT_TRUE(bus);
    const dbus::Reply reply = bus->call({"org.example.Echo", "/", "org.example.Echo"}, "Echo", {nested, Value::string("two")});
    ASSERT_TRUE(reply.ok()) << reply.errorName << " " << reply.errorMessage;
    EXPECT_EQ(reply.values, (std::vector<Value>{nested, Value::string("two")}));
    // A method the service never registered is expected to come back with the standard
    // UnknownMethod error name.
    const dbus::Reply missing = bus->call({"org.example.Echo", "/", "org.example.Echo"}, "Nothing");
    EXPECT_EQ(missing.errorName, "org.freedesktop.DBus.Error.UnknownMethod");
}

}  // namespace
}  // namespace corvane
