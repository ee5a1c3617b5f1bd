#pragma once
// The launcher of the service-management stand-in, for hosts without systemd (containers, CI,
// tests): it does for each registered, approved job what launchd does for a Mach service and
// systemd for a socket unit. It creates the job's listening socket (mode 0666: anyone may
// connect, the daemon checks its peers) in the job's socket folder, a host folder only root may
// change that it holds by descriptor and binds in through that descriptor; and when a client
// connects while the daemon is not running, it starts the daemon with the socket by the
// socket-activation protocol: descriptor 3, LISTEN_PID, LISTEN_FDS=1, LISTEN_FDNAMES, plus the
// job's environment, no arguments. The daemon then accepts on the socket itself until it
// exits; the launcher starts it again on the next connection (at most once a second).
//
// Before every start the installed program is opened (relative to its checked folder, without
// following a link), checked through the descriptor (root-only, one link), hashed against the
// registration, and that very descriptor is executed (fexecve). The daemon gets
// SIGTERM when the launcher goes away (parent-death signal), when its job is unregistered and
// when the launcher is told to stop.
//
// The launcher re-reads the registrations on SIGHUP and four times a second, publishes its state in
// launcher.json, and ends when no approved job is left (or on SIGTERM/SIGINT), after stopping
// its daemons (SIGTERM, then SIGKILL after 10 s) and removing their sockets. One launcher per
// Mac root: it holds launcher.lock for its life and exits at once when another holds it.

#include "CorvaneServiceManager/ServiceJob.h"

namespace corvane {

class ServiceLauncher {
public:
    explicit ServiceLauncher(ServiceStore store) : store_(std::move(store)) {}

    // Serves until no job is left or a stop signal arrives; returns the exit status (0, or 1
    // when another launcher runs or the state folder is unusable). Blocks SIGCHLD, SIGHUP,
    // SIGTERM and SIGINT in the calling thread; call it from a process of its own.
    int run();

    // True while a launcher holds this store's lock.
    static bool isRunning(const ServiceStore& store);

private:
    ServiceStore store_;
};

}  // namespace corvane
