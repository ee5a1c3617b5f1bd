#pragma once
// The daemon's start-up, from its entry until it serves connections.
//
// The helper takes no arguments: it exits with 77 when it has any, when it does not run as
// root, or when it was not started by socket activation (the service manager, or systemd,
// hands it its listening socket as descriptor 3 with LISTEN_PID set to its process id and
// LISTEN_FDS to 1 or more). What else it needs comes from its job's environment, which only
// the service manager (root) sets: the Mac root, the SHA-256, size and edge digest of the
// Corvane executable whose processes it accepts (pinned at registration), and the
// administrator group.
//
// SIGTERM, SIGINT and SIGHUP are blocked in every thread and read from a signalfd by one
// thread, which hands them to the fan control's termination step: the fans go back to
// automatic control and the process ends with status 0 (or, when they cannot be given back
// within FanControl::terminationGraceSeconds, with status 1). An escaping exception gives the
// fans back as well before the process aborts.

#include <string>

namespace corvane::HelperDaemon {

inline constexpr int kExitRefused = 77;

// Job environment, set by the service manager.
inline constexpr const char* kMacRootVariable = "CORVANE_MAC_ROOT";
inline constexpr const char* kClientDigestVariable = "CORVANE_CLIENT_SHA256";
inline constexpr const char* kClientSizeVariable = "CORVANE_CLIENT_SIZE";
inline constexpr const char* kClientEdgeDigestVariable = "CORVANE_CLIENT_EDGE_SHA256";
inline constexpr const char* kAdministratorGroupVariable = "CORVANE_ADMINISTRATOR_GROUP";

// Socket activation.
inline constexpr const char* kListenPIDVariable = "LISTEN_PID";
inline constexpr const char* kListenFDsVariable = "LISTEN_FDS";
inline constexpr const char* kListenFDNamesVariable = "LISTEN_FDNAMES";
inline constexpr int kFirstActivatedFD = 3;

// The activated listening socket (a listening Unix-domain stream socket at descriptor 3, meant
// for this process), or -1. Removes the activation variables from the environment either way.
int activatedSocket();

// The program entry; returns only the exit status of a refused start.
int main(int argc, char** argv);

}  // namespace corvane::HelperDaemon
