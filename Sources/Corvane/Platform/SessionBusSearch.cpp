#include "Corvane/Platform/SessionBusSearch.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/Presence.h"

namespace corvane {

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool isExecutableLauncher(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// As execvp looks: each entry of the path (an empty one is the current folder), or the C
// library's default path when none is set.
bool launcherOnSearchPath(const std::optional<std::string>& path) {
    const std::string_view entries = path ? std::string_view(*path) : std::string_view("/bin:/usr/bin");
    std::size_t start = 0;
    while (true) {
        const std::size_t end = entries.find(':', start);
        std::string folder(entries.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (folder.empty()) folder = ".";
        if (isExecutableLauncher(folder + "/dbus-launch")) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace

SessionBusSearch SessionBusSearch::fromEnvironment() {
    SessionBusSearch search;
    search.address = environmentValue("DBUS_SESSION_BUS_ADDRESS");
    search.display = environmentValue("DISPLAY");
    search.runtimeDirectory = environmentValue("XDG_RUNTIME_DIR");
    search.path = environmentValue("PATH");
    return search;
}

bool sessionBusSearchCanOnlyFail(const SessionBusSearch& search) {
    if (search.address) return false;                               // named: used as it is
    if (!search.display || search.display->empty()) return false;  // no launch, so no fork
    if (search.runtimeDirectory && !search.runtimeDirectory->empty()) {
        // libdbus takes only a socket of the user's there; anything at all is left to it.
        struct stat st {};
        // A socket nobody could look for may be there too.
        if (::lstat((*search.runtimeDirectory + "/bus").c_str(), &st) == 0 || !Presence::ofFailure(errno).isNotThere()) {
            return false;
        }
    }
    return !isExecutableLauncher(search.launcher) && !launcherOnSearchPath(search.path);
}

bool skipAFailingSessionBusSearch() {
    if (!sessionBusSearchCanOnlyFail(SessionBusSearch::fromEnvironment())) return false;
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress, 0) == 0;
}

}  // namespace corvane
