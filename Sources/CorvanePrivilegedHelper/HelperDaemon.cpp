#include "CorvanePrivilegedHelper/HelperDaemon.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/Presence.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "CorvanePrivilegedHelper/HelperListener.h"
#include "CorvanePrivilegedHelper/HelperRefusalLog.h"
#include "CorvanePrivilegedHelper/HelperSession.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "TemperatureSensors/HwmonSmcBackend.h"
#include "TemperatureSensors/SmcKeyStore.h"

namespace corvane::HelperDaemon {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A regular file there (links not followed); anything else there, or nothing, is not one; an
// error of the look is not known.
Presence regularFilePresence(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Presence::ofFailure(errno);
    return S_ISREG(info.st_mode) ? Presence::there() : Presence::notThere();
}

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// The fans: the key store of the Mac root when it has one, else the host's hwmon fans (only
// when the Mac is the host itself), else none (every preset is refused).
FanControl::Environment fanEnvironment() {
    FanControl::Environment fans;
    const MacRoot root = MacRoot::current();
    const SmcKeyStore store = root.isHost() ? SmcKeyStore(root.path(SmcKeyStore::macPath)) : SmcKeyStore::insideRoot(root.folder());
    const Presence keyStore = regularFilePresence(store.path());
    if (keyStore.isThere()) {
        setSmcService(store.service());
        fans.thermalState = store.thermalStateProvider();
    } else {
        // A key store nobody could look at is never passed over for the host's real fans.
        if (keyStore.isNotThere() && root.isHost() && HwmonSmcBackend::hasControllableFans()) {
            setSmcService(HwmonSmcBackend::service());
        }
        fans.thermalState = [] { return linuxThermalState(); };
    }
    return fans;
}

[[noreturn]] void terminateRestoringFans() {
    FanControl::shared().emergencyRestore();
    std::abort();
}

// Refused peers on standard error (the launcher's log, or the journal).
void logRefusedPeer(const HelperPeer& peer, const std::string& reason) {
    static HelperRefusalLog* log = new HelperRefusalLog([](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    log->refused(peer, reason);
}

void watchSignals(int signalFD) {
    bool handed = false;
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(signalFD, &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof info)) return;
        if (!handed) {
            handed = true;
            FanControl::shared().prepareForTermination();
        }
    }
}

}  // namespace

int activatedSocket() {
    const std::string pid = environment(kListenPIDVariable);
    const std::string count = environment(kListenFDsVariable);
    ::unsetenv(kListenPIDVariable);
    ::unsetenv(kListenFDsVariable);
    ::unsetenv(kListenFDNamesVariable);
    if (pid.empty() || count.empty()) return -1;
    char* end = nullptr;
    const long long listenPID = std::strtoll(pid.c_str(), &end, 10);
    if (*end != '\0' || listenPID != static_cast<long long>(::getpid())) return -1;
    const long long fds = std::strtoll(count.c_str(), &end, 10);
    if (*end != '\0' || fds < 1) return -1;

    const int fd = kFirstActivatedFD;
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value == 0) return -1;
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX) return -1;
    length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int main(int argc, char** /*argv*/) {
    if (argc != 1 || ::geteuid() != 0) std::exit(kExitRefused);

    // Before any thread exists, so that every thread inherits the mask.
    const sigset_t signals = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const int listeningFD = activatedSocket();
    if (listeningFD < 0) std::exit(kExitRefused);

    if (const std::string root = environment(kMacRootVariable); !root.empty() && root.front() == '/') {
        MacRoot::setCurrent(MacRoot(root));
    }
    if (const std::string group = environment(kAdministratorGroupVariable); !group.empty()) {
        corvane_set_administrator_group(group.c_str());
    }
    HelperPeerPolicy policy;
    policy.clientDigest = environment(kClientDigestVariable);
    if (const std::string size = environment(kClientSizeVariable); !size.empty()) {
        char* end = nullptr;
        const long long value = std::strtoll(size.c_str(), &end, 10);
        // A size that does not read as one pins nothing anyone could run.
        policy.clientSize = *end == '\0' && value >= 0 ? value : std::numeric_limits<std::int64_t>::max();
    }
    policy.clientEdgeDigest = environment(kClientEdgeDigestVariable);
    ::umask(022);
    if (::chdir("/") != 0) std::exit(kExitRefused);

    FanControl::configureShared(fanEnvironment());
    FanControl& fans = FanControl::shared();
    std::set_terminate(terminateRestoringFans);
    // No connection exists yet, so no lease: a fan in manual mode was left by an earlier daemon.
    fans.giveBackLeftoverFans();

    const int signalFD = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFD < 0) std::exit(kExitRefused);
    std::thread(watchSignals, signalFD).detach();

    HelperListenerLimits limits;
    limits.onRefusedPeer = logRefusedPeer;
    HelperListener listener(listeningFD, policy, [](std::uint32_t uid) { return HelperSession::make(uid); }, fans,
                            limits);
    listener.run();
    // run() returns only after stop(), which nothing calls: the process ends through the fan
    // control's termination step.
    fans.prepareForTermination();
    for (;;) ::pause();
}

}  // namespace corvane::HelperDaemon
