/*
 * Starts a private dbus-daemon and serves scripted objects on it for tests. PrivateDBusDaemon
 * writes a session-bus config into a temporary folder, spawns the daemon and reads its address
 * from a pipe; when any step fails it records a skip reason instead of throwing. FakeDBusService
 * connects to that address, and start() registers one handler for every path and claims its name,
 * then processes the bus on its own thread. That thread answers Properties and ObjectManager calls
 * from the stored property tables and other calls from registered methods. The setters and the
 * handler share one mutex, so tests may fill tables before or after start().
 */
#include "Support/PrivateDBus.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

// posix_spawn is handed this so the daemon inherits the test's environment.
extern char** environ;

namespace corvane::testing {

namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// Reads one line from `fd` within `seconds`; empty when nothing came.
std::string readLine(int fd, int seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A poll timeout or an interrupted poll retries until the deadline; the timeout is at
        // least 1 ms so the last turns still wait.
        if (::poll(&entry, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // End of file (the daemon closed fd 3 or exited) ends the wait at once, and any partial
        // line is dropped.
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

}  // namespace

PrivateDBusDaemon::PrivateDBusDaemon() : folder_("corvane-dbus") {
    if (::access(kDaemon, X_OK) != 0) {
        skipReason_ = "dbus-daemon is not installed";
        return;
    }
    // The policy lets any connection send anywhere and own any name, so a FakeDBusService can
    // claim whatever name a test picks.
    const std::string config = folder_.writeFile(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=" + folder_.path() + "/bus</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n");
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child; dup2 to fd 3 clears that flag on the copy, so
    // only the write end survives as the daemon's fd 3.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        skipReason_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string configArgument = "--config-file=" + config;
    std::vector<char*> argv{const_cast<char*>(kDaemon), const_cast<char*>(configArgument.c_str()),
                            const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                            const_cast<char*>("--print-address=3"), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, kDaemon, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        skipReason_ = "dbus-daemon could not be started";
        return;
    }
    // pid_ is set only after a successful spawn; the destructor stops nothing otherwise.
    pid_ = pid;
    address_ = readLine(ends[0], 10);
    ::close(ends[0]);
    // The daemon keeps running here, so the destructor still terminates and reaps it.
    if (address_.empty()) skipReason_ = "dbus-daemon printed no address";
}

PrivateDBusDaemon::~PrivateDBusDaemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

dbus::BusOpener PrivateDBusDaemon::opener() const {
    // The lambda holds its own copy of the address string.
    return [address = address_] { return dbus::Bus::at(address); };
}

FakeDBusService::FakeDBusService(const std::string& address, std::string name) : name_(std::move(name)) {
    if (sd_bus_new(&bus_) < 0) return;
    // Bus-client mode performs the bus handshake that request_name needs; on failure
    // sd_bus_flush_close_unref returns null, so start() later returns false.
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        bus_ = sd_bus_flush_close_unref(bus_);
    }
}

FakeDBusService::~FakeDBusService() {
    // The serving loop checks stopping_ at least every 50 ms; the thread is joined before the slot
    // and bus are released so it never touches them afterwards.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
}

void FakeDBusService::setProperties(const std::string& path, const std::string& interface, dbus::Properties properties) {
    std::lock_guard lock(mutex_);
    objects_[path][interface] = std::move(properties);
}

void FakeDBusService::setMethod(const std::string& path, const std::string& interface, const std::string& member,
                                Method method) {
    std::lock_guard lock(mutex_);
    methods_[{path, interface, member}] = std::move(method);
}

bool FakeDBusService::start() {
    if (bus_ == nullptr) return false;
    // A fallback at "/" routes calls for every object path to handle(), with this object as
    // userdata.
    if (sd_bus_add_fallback(bus_, &slot_, "/", &FakeDBusService::dispatch, this) < 0) return false;
    if (sd_bus_request_name(bus_, name_.c_str(), 0) < 0) return false;
    // The thread starts only after the handler and the name are in place.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void FakeDBusService::serve() {
    while (!stopping_) {
        // A positive result means work was done and more may be queued, so it loops without
        // waiting; an error ends the thread.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return;
        if (r > 0) continue;
        // The timeout is in microseconds: 50 000 µs, that is 50 ms.
        sd_bus_wait(bus_, 50 * 1000);
    }
}

int FakeDBusService::dispatch(sd_bus_message* message, void* self, sd_bus_error*) {
    return static_cast<FakeDBusService*>(self)->handle(message);
}

int FakeDBusService::handle(sd_bus_message* message) {
    std::uint8_t type = 0;
    // Returning 0 leaves non-call messages and unusable calls to sd-bus's own handling.
    if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    const char* path = sd_bus_message_get_path(message);
    const char* interface = sd_bus_message_get_interface(message);
    const char* member = sd_bus_message_get_member(message);
    const auto arguments = dbus::Value::readAll(message);
    if (path == nullptr || member == nullptr || !arguments) return 0;
    ++calls_;
    // A call without an interface matches only methods registered with an empty interface.
    const dbus::Reply result = answer(path, interface != nullptr ? interface : "", member, *arguments);
    if (!result.ok()) {
        // The text goes through "%s" so a percent sign in it is not read as a format.
        return sd_bus_reply_method_errorf(message, result.errorName.c_str(), "%s", result.errorMessage.c_str());
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(message, &reply);
    for (const dbus::Value& value : result.values) {
        if (r < 0) break;
        r = value.appendTo(reply);
    }
    if (r >= 0) r = sd_bus_send(bus_, reply, nullptr);
    sd_bus_message_unref(reply);
    // 1 tells sd-bus the call was answered; a negative value reports the send or append failure.
    return r < 0 ? r : 1;
}

dbus::Reply FakeDBusService::answer(const std::string& path, const std::string& interface, const std::string& member,
                                    const std::vector<dbus::Value>& arguments) {
    // The lock is held while a registered method runs.
    std::lock_guard lock(mutex_);
    if (interface == "org.freedesktop.DBus.Properties") {
        const auto object = objects_.find(path);
        // For Get and GetAll the first argument names the interface: Get("a.B", "Name") on "/x"
        // looks up objects_["/x"]["a.B"]["Name"].
        const std::string wanted = arguments.empty() ? "" : arguments[0].asString().value_or("");
        const dbus::Properties* properties = nullptr;
        if (object != objects_.end()) {
            if (const auto found = object->second.find(wanted); found != object->second.end()) properties = &found->second;
        }
        if (member == "GetAll") {
            // An unknown object or interface answers an empty map, not an error.
            return reply({dbus::Value::propertyMap(properties != nullptr ? *properties : dbus::Properties{})});
        }
        if (member == "Get" && arguments.size() == 2) {
            const std::string name = arguments[1].asString().value_or("");
            if (properties != nullptr) {
                if (const auto value = properties->find(name); value != properties->end()) {
                    return reply({dbus::Value::variant(value->second)});
                }
            }
            return error("org.freedesktop.DBus.Error.UnknownProperty", "no property " + name);
        }
    }
    // Answered at any path; objects that only have methods are not listed.
    if (interface == "org.freedesktop.DBus.ObjectManager" && member == "GetManagedObjects") {
        std::vector<std::pair<dbus::Value, dbus::Value>> objects;
        for (const auto& [objectPath, interfaces] : objects_) {
            std::vector<std::pair<dbus::Value, dbus::Value>> entries;
            for (const auto& [name, properties] : interfaces) {
                entries.emplace_back(dbus::Value::string(name), dbus::Value::propertyMap(properties));
            }
            objects.emplace_back(dbus::Value::objectPath(objectPath), dbus::Value::dictionary("s", "a{sv}", std::move(entries)));
        }
        return reply({dbus::Value::dictionary("o", "a{sa{sv}}", std::move(objects))});
    }
    // Properties calls other than GetAll and two-argument Get also fall through here, so a test
    // can register them as methods.
    const auto method = methods_.find({path, interface, member});
    if (method != methods_.end()) return method->second(arguments);
    return error("org.freedesktop.DBus.Error.UnknownMethod", "no method " + interface + "." + member + " at " + path);
}

}  // namespace corvane::testing
