/*
 * Checks `sessionBusSearchCanOnlyFail` against a table of environments built in one temporary
 * folder. The fixtures are a runtime folder holding a bound Unix socket named bus, one holding a
 * plain file named bus, and launcher folders with an executable script, a non-executable file and
 * a directory by the launcher's name. Each case fills a fresh `SessionBusSearch` with an address,
 * display, runtime folder, search path and launcher place. The table expects true only where no
 * address is named, a non-empty display is set, the runtime folder has nothing called bus, and no
 * runnable launcher sits at its place or on the path.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Corvane/Platform/SessionBusSearch.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace sessionBusSearchTests {

// A listening Unix socket at `file`, as a user's bus is; closed (the file stays) at the end.
class BusSocket {
public:
    explicit BusSocket(const std::string& file) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        // The zero-initialised address keeps the copied name NUL-terminated, since at most sizeof
        // sun_path - 1 bytes are copied.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        file.copy(address.sun_path, sizeof address.sun_path - 1);
        // A failed `socket()` leaves -1, and the short-circuit then skips `bind`, so `bound_` is
        // true only for a created and bound socket.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BusSocket() {
        // Only the descriptor is closed; the socket file stays in the runtime folder.
        if (fd_ >= 0) ::close(fd_);
    }
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

TEST(SessionBusSearch, OnlyAForkForALauncherThatIsNotThereIsSkipped) {
    testing::TempDir folder("corvane-bus");
    const std::string emptyRuntime = folder.makeDirectory("runtime-empty");
    const std::string socketRuntime = folder.makeDirectory("runtime-socket");
    BusSocket bus(socketRuntime + "/bus");
    // Without a bound socket, the "user's bus socket" case would not test a real socket at all.
    ASSERT_TRUE(bus.bound());
    const std::string fileRuntime = folder.makeDirectory("runtime-file");
    folder.writeFile("runtime-file/bus", "");
    const std::string noLauncher = folder.makeDirectory("bin-none");
    const std::string withLauncher = folder.makeDirectory("bin-launcher");
    folder.writeFile("bin-launcher/dbus-launch", "#!/bin/sh\n", 0755);
    const std::string plainLauncher = folder.makeDirectory("bin-plain");
    // The same script without its run bits must not count as a launcher.
    folder.writeFile("bin-plain/dbus-launch", "#!/bin/sh\n", 0644);
    const std::string folderLauncher = folder.makeDirectory("bin-folder");
    // A directory named dbus-launch on the path must not count as a launcher either.
    folder.makeDirectory("bin-folder/dbus-launch");
    // This path is never created, so cases using it have no launcher at its place.
    const std::string missing = folder / "missing/dbus-launch";

    struct Case {
        const char* what;
        std::optional<std::string> address;
        std::optional<std::string> display;
        std::optional<std::string> runtime;
        std::optional<std::string> path;
        std::string launcher;
        bool canOnlyFail;
    };
    // An empty string differs from nullopt here: an empty address or display still counts as set,
    // so those cases expect false.
    const Case cases[] = {
        {"nothing to find and nothing to launch", std::nullopt, ":0", emptyRuntime, noLauncher, missing, true},
        {"no runtime folder either", std::nullopt, ":0", std::nullopt, noLauncher, missing, true},
        {"a launcher that cannot be run", std::nullopt, ":0", emptyRuntime, plainLauncher,
         folder / "bin-plain/dbus-launch", true},
        {"a folder by the launcher's name", std::nullopt, ":0", emptyRuntime, noLauncher + ":" + folderLauncher,
         missing, true},
        {"an address named", std::string("unix:path=/run/user/1000/bus"), ":0", emptyRuntime, noLauncher, missing,
         false},
        {"an empty address named", std::string(), ":0", emptyRuntime, noLauncher, missing, false},
        {"no display: no launch", std::nullopt, std::nullopt, emptyRuntime, noLauncher, missing, false},
        {"an empty display", std::nullopt, std::string(), emptyRuntime, noLauncher, missing, false},
        {"the user's bus socket", std::nullopt, ":0", socketRuntime, noLauncher, missing, false},
        {"something else named bus", std::nullopt, ":0", fileRuntime, noLauncher, missing, false},
        {"the launcher at its place", std::nullopt, ":0", emptyRuntime, noLauncher,
         folder / "bin-launcher/dbus-launch", false},
        {"the launcher on the path", std::nullopt, ":0", emptyRuntime, noLauncher + ":" + withLauncher, missing, false},
    };
    for (const Case& c : cases) {
        SessionBusSearch search;
        search.address = c.address;
        search.display = c.display;
        search.runtimeDirectory = c.runtime;
        search.path = c.path;
        search.launcher = c.launcher;
        EXPECT_EQ(sessionBusSearchCanOnlyFail(search), c.canOnlyFail) << c.what;
    }
}

}  // namespace sessionBusSearchTests
}  // namespace
}  // namespace corvane
