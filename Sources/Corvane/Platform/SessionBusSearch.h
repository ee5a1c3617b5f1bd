#pragma once
// When the environment names no session bus, libdbus (which Qt's accessibility bridge and menu
// bar use) looks for the user's bus socket and then, under X11, forks the whole calling process
// to run `dbus-launch`, which finds or starts a bus for the display. Without `dbus-launch` that
// fork can only fail, and in a window process it costs tens of milliseconds on the main thread
// while the first window is being built. In exactly that case the address is named as one that
// fails at once: nothing that could have found a bus loses it.

#include <optional>
#include <string>

namespace corvane {

// What the search depends on: the environment's values (none when unset) and where libdbus
// starts its launcher from before it tries the search path.
struct SessionBusSearch {
    std::optional<std::string> address;           // DBUS_SESSION_BUS_ADDRESS
    std::optional<std::string> display;           // DISPLAY
    std::optional<std::string> runtimeDirectory;  // XDG_RUNTIME_DIR
    std::optional<std::string> path;              // PATH
    std::string launcher = "/usr/bin/dbus-launch";

    static SessionBusSearch fromEnvironment();
};

// The address named when the search can only fail: no transport accepts it.
inline constexpr const char* kNoSessionBusAddress = "disabled:";

// True when the search would fork to run a launcher that is not there: no address named, a
// display to launch for, nothing at all at the runtime folder's "bus", and no executable
// `dbus-launch` at the launcher's place or on the search path.
bool sessionBusSearchCanOnlyFail(const SessionBusSearch& search);

// At the top of main, before any other thread runs: names kNoSessionBusAddress as the session
// bus when sessionBusSearchCanOnlyFail. True when it did.
bool skipAFailingSessionBusSearch();

}  // namespace corvane
