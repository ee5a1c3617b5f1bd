#pragma once
// A private D-Bus for tests: a dbus-daemon of its own on a socket in a temporary folder, and
// fake system services (NetworkManager, BlueZ, udisks2 …) serving fixed objects on it from a
// thread of their own, so the D-Bus clients run against real messages without touching the
// machine's bus.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <systemd/sd-bus.h>

#include "Corvane/Platform/DBus/SdBus.h"
#include "Support/TempDir.h"


namespace corvane::testing {

class PrivateDBusDaemon {
public:
    // Starts dbus-daemon and waits (10 s at most) for it to print its address.
    PrivateDBusDaemon();
    ~PrivateDBusDaemon();
    PrivateDBusDaemon(const PrivateDBusDaemon&) = delete;
    PrivateDBusDaemon& operator=(const PrivateDBusDaemon&) = delete;

    bool available() const noexcept { return !address_.empty(); }
    const std::string& skipReason() const noexcept { return skipReason_; }
    const std::string& address() const noexcept { return address_; }
    // Opens a client connection to this bus.
    dbus::BusOpener opener() const;

private:
    TempDir folder_;
    int pid_ = -1;
    std::string address_;
    std::string skipReason_;
};

class FakeDBusService {
public:
    using Method = std::function<dbus::Reply(const std::vector<dbus::Value>& arguments)>;

    // Connects to the bus at `address`; `start` takes the well-known `name` and serves.
    FakeDBusService(const std::string& address, std::string name);
    ~FakeDBusService();
    FakeDBusService(const FakeDBusService&) = delete;
    FakeDBusService& operator=(const FakeDBusService&) = delete;

    // Properties answer org.freedesktop.DBus.Properties Get/GetAll, and GetManagedObjects at "/"
    // lists every object that has any.
    void setProperties(const std::string& path, const std::string& interface, dbus::Properties properties);
    void setMethod(const std::string& path, const std::string& interface, const std::string& member, Method method);
    // Takes the name and starts serving; false when the name could not be taken.
    bool start();
    // How many calls the service has answered.
    int callCount() const noexcept { return calls_.load(); }

    static dbus::Reply reply(std::vector<dbus::Value> values) { return {std::move(values), {}, {}}; }
    static dbus::Reply error(std::string name, std::string message) { return {{}, std::move(name), std::move(message)}; }

private:
    static int dispatch(sd_bus_message* message, void* self, sd_bus_error* error);
    int handle(sd_bus_message* message);
    dbus::Reply answer(const std::string& path, const std::string& interface, const std::string& member,
                       const std::vector<dbus::Value>& arguments);
    void serve();

    std::string name_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, dbus::InterfaceProperties> objects_;
    std::map<std::tuple<std::string, std::string, std::string>, Method> methods_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> calls_{0};
    std::thread thread_;
};

}  // namespace corvane::testing
