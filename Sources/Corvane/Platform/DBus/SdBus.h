#pragma once
// A small D-Bus client over sd-bus (libsystemd), for the system services Linux offers in place of
// the Mac's frameworks (NetworkManager for Wi-Fi, BlueZ for Bluetooth, udisks2 for volumes). It
// needs a running bus, not a running systemd. No Qt, so engines and stand-in tools can use it.
//
// Values are an owned tree carrying their D-Bus signature, so any reply can be read without a
// per-call type table and any argument written from one. Variants stay visible as values of type
// 'v'; the accessors look through them.
//
// A Bus is one connection, used by one thread at a time (sd-bus connections are not thread-safe);
// open one per reading. Every call has a time limit, so a hung service costs at most that long.
// Calls never throw: a failed call is a Reply with its error name and message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace corvane::dbus {

class Value {
public:
    Value() = default;  // invalid: signature ""

    static Value boolean(bool value);
    static Value byte(std::uint8_t value);
    static Value int16(std::int16_t value);
    static Value uint16(std::uint16_t value);
    static Value int32(std::int32_t value);
    static Value uint32(std::uint32_t value);
    static Value int64(std::int64_t value);
    static Value uint64(std::uint64_t value);
    static Value real(double value);
    static Value string(std::string value);
    static Value objectPath(std::string value);
    static Value signatureValue(std::string value);
    // "ay" from raw bytes.
    static Value bytes(std::string_view value);
    // An array of `elementSignature`; every item must carry that signature.
    static Value array(std::string elementSignature, std::vector<Value> items);
    // "a{kv}": keys of a basic type.
    static Value dictionary(std::string keySignature, std::string valueSignature,
                            std::vector<std::pair<Value, Value>> entries);
    // "a{sv}" from a map: the common property and option dictionary.
    static Value propertyMap(const std::map<std::string, Value>& entries);
    static Value structure(std::vector<Value> fields);
    static Value variant(Value inner);

    // The full signature of this value ("s", "a{sv}", "(ou)" …); "" when invalid.
    const std::string& signature() const noexcept { return signature_; }
    // The first signature character ('s', 'a', 'v', '(' …); '\0' when invalid.
    char type() const noexcept { return signature_.empty() ? '\0' : signature_.front(); }
    bool isValid() const noexcept { return !signature_.empty(); }
    bool isDictionary() const noexcept { return signature_.size() > 1 && signature_[0] == 'a' && signature_[1] == '{'; }

    // The value inside any number of variants (this value when it is none).
    const Value& unwrapped() const noexcept;

    // Typed reads, looking through variants; nullopt for another type.
    std::optional<bool> asBool() const;
    // Any integer type (a uint64 above the int64 range gives nullopt).
    std::optional<std::int64_t> asInteger() const;
    std::optional<std::uint64_t> asUnsigned() const;  // any non-negative integer
    std::optional<double> asDouble() const;           // 'd' or any integer
    std::optional<std::string> asString() const;      // 's', 'o' or 'g'
    std::optional<std::string> asBytes() const;       // "ay"
    std::optional<std::vector<std::string>> asStrings() const;  // "as" or "ao"

    // Array items or structure fields (through variants); empty for anything else.
    const std::vector<Value>& items() const noexcept;
    // Dictionary entries (through variants); empty for anything else.
    const std::vector<std::pair<Value, Value>>& entries() const noexcept;
    // The entry of a dictionary whose key is the string `key`, or nullptr.
    const Value* member(std::string_view key) const noexcept;

    bool operator==(const Value&) const = default;

    // sd-bus glue, for code that speaks raw sd-bus (test services): append this value to a
    // message (negative errno on failure), and read the next complete value of a message
    // (nullopt at the end of the current container or on a malformed message).
    int appendTo(sd_bus_message* message) const;
    static std::optional<Value> readFrom(sd_bus_message* message);
    // Every remaining value of a message, in order; nullopt when one cannot be read.
    static std::optional<std::vector<Value>> readAll(sd_bus_message* message);

private:
    std::string signature_;
    bool boolean_ = false;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double real_ = 0;
    std::string text_;  // strings, object paths, signatures
    std::vector<Value> children_;  // array items, structure fields, the one variant inner value
    std::vector<std::pair<Value, Value>> entries_;
};

// A property dictionary of one interface, and every interface of one object.
using Properties = std::map<std::string, Value>;
using InterfaceProperties = std::map<std::string, Properties>;
// org.freedesktop.DBus.ObjectManager.GetManagedObjects: object path -> its interfaces.
using ManagedObjects = std::map<std::string, InterfaceProperties>;

struct Reply {
    std::vector<Value> values;
    std::string errorName;  // empty when the call succeeded
    std::string errorMessage;

    bool ok() const noexcept { return errorName.empty(); }
};

// Where a call goes.
struct Address {
    std::string service;    // "org.freedesktop.NetworkManager"
    std::string path;       // "/org/freedesktop/NetworkManager"
    std::string interface;  // "org.freedesktop.NetworkManager"
};

inline constexpr std::chrono::milliseconds kDefaultCallTimeout{2000};

class Bus {
public:
    // The system bus (the address in DBUS_SYSTEM_BUS_ADDRESS, else the standard socket); null
    // with `error` set when it cannot be reached.
    static std::unique_ptr<Bus> system(std::string* error = nullptr);
    // A bus at an address ("unix:path=/tmp/…/bus"), as a client; null with `error` on failure.
    static std::unique_ptr<Bus> at(const std::string& address, std::string* error = nullptr);

    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // One method call; the reply's values, or its error ("org.freedesktop.DBus.Error.Timeout"
    // after `timeout`, "org.freedesktop.DBus.Error.ServiceUnknown" without the service …).
    Reply call(const Address& address, std::string_view method, const std::vector<Value>& arguments = {},
               std::chrono::milliseconds timeout = kDefaultCallTimeout);
    // org.freedesktop.DBus.Properties.Get, variant unwrapped; nullopt on any failure.
    std::optional<Value> property(const Address& address, std::string_view name,
                                  std::chrono::milliseconds timeout = kDefaultCallTimeout);
    // org.freedesktop.DBus.Properties.GetAll (values unwrapped); nullopt on any failure.
    std::optional<Properties> properties(const Address& address,
                                         std::chrono::milliseconds timeout = kDefaultCallTimeout);
    // org.freedesktop.DBus.ObjectManager.GetManagedObjects of `service` at `path` (values
    // unwrapped); nullopt on any failure.
    std::optional<ManagedObjects> managedObjects(const std::string& service, const std::string& path = "/",
                                                 std::chrono::milliseconds timeout = kDefaultCallTimeout);

    // The sd-bus connection, for code that needs more (serving objects in tests).
    sd_bus* handle() const noexcept { return bus_; }

private:
    explicit Bus(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_;
};

// Opens a bus for one reading; engines take one so tests can hand them a private bus.
using BusOpener = std::function<std::unique_ptr<Bus>()>;
// The standard opener: Bus::system().
std::unique_ptr<Bus> openSystemBus();

}  // namespace corvane::dbus
