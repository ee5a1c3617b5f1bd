// The maintenance tools that have a Linux counterpart:
//   purge                     sync, then "1" into /proc/sys/vm/drop_caches (the page cache, what
//                             the Mac's purge frees); root only, as on the Mac
//   dscacheutil -flushcache   `resolvectl flush-caches` (systemd-resolved's cache; polkit may ask)
//   periodic daily|weekly|monthly
//                             starts logrotate.service and systemd-tmpfiles-clean.service through
//                             systemd's manager on the system bus (log rotation and the clean-up
//                             of stale temporary files, what the Mac's periodic scripts do)
// Quick Look (qlmanage), Spotlight (mdutil) and LaunchServices (lsregister) have none here, so
// they are not stand-ins at all: their tasks fail to launch.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

extern char** environ;

namespace corvane::mactools {

namespace {

// Runs a program with its output going to ours; its exit status, or -1 when it cannot start.
int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string firstExecutable(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

}  // namespace

int purge(ToolRun& run) {
    if (!run.arguments.empty()) {
        run.err = "usage: purge\n";
        return 64;
    }
    ::sync();
    const std::string path = run.sources.path("/proc/sys/vm/drop_caches");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "1\n", 2) != 2) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        run.err = std::string("Unable to purge disk buffers: ") + std::strerror(error) + "\n";
        return 1;
    }
    ::close(fd);
    return 0;
}

int dscacheutil(ToolRun& run) {
    if (run.arguments != std::vector<std::string>{"-flushcache"}) {
        run.err = "usage: dscacheutil -flushcache\n";
        return 64;
    }
    const std::string resolvectl = firstExecutable({"/usr/bin/resolvectl", "/bin/resolvectl"});
    if (resolvectl.empty()) {
        run.err = "dscacheutil: this computer keeps no DNS cache that can be flushed (no resolvectl)\n";
        return 1;
    }
    return runProgram({resolvectl, "flush-caches"}) == 0 ? 0 : 1;
}

int periodic(ToolRun& run) {
    if (run.arguments.empty()) {
        run.err = "usage: periodic daily|weekly|monthly ...\n";
        return 64;
    }
    for (const std::string& argument : run.arguments) {
        if (argument != "daily" && argument != "weekly" && argument != "monthly") {
            run.err = "periodic: " + argument + ": no such maintenance\n";
            return 64;
        }
    }
    std::string error;
    const std::unique_ptr<dbus::Bus> bus = run.bus ? run.bus() : dbus::Bus::system(&error);
    if (!bus) {
        run.err = "periodic: the system's service manager cannot be reached: " + error + "\n";
        return 1;
    }
    int status = 0;
    for (const char* unit : {"logrotate.service", "systemd-tmpfiles-clean.service"}) {
        const dbus::Reply reply =
            bus->call({"org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager"},
                      "StartUnit", {dbus::Value::string(unit), dbus::Value::string("replace")},
                      std::chrono::milliseconds(30000));
        if (!reply.ok()) {
            run.err += std::string("periodic: ") + unit + ": " +
                       (reply.errorMessage.empty() ? reply.errorName : reply.errorMessage) + "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace corvane::mactools
