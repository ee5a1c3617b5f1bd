#pragma once
// A registered job as a socket-activated systemd system unit pair, for Linux hosts that run
// systemd (its socket activation is launchd's on-demand start): "<label>.socket" listens at
// the job's socket (0666; its folders 0755, made by systemd as root) and starts "<label>.service", whose ExecStart is the
// installed program with no arguments and whose Environment= lines carry the job's
// environment. Values are quoted for systemd (backslash, double quote and "%" escaped);
// texts with control characters are refused.

#include <string>

#include "CorvaneServiceManager/ServiceJob.h"

namespace corvane::SystemdUnits {

inline constexpr const char* unitFolder = "/etc/systemd/system";
inline constexpr const char* systemctl = "/usr/bin/systemctl";

// True when the host was booted with systemd (/run/systemd/system exists).
bool hostRunsSystemd();

// Throws Error("Corvane.ServiceManagement") for a text systemd cannot carry safely.
std::string quoted(const std::string& text);
// `socket` and `program` are the store's paths for the job (ServiceStore).
std::string socketUnit(const ServiceJob& job, const std::string& socket);
std::string serviceUnit(const ServiceJob& job, const std::string& program);

// Writes both units, reloads systemd and enables and starts the socket.
void install(const ServiceJob& job, const std::string& program, const std::string& socket);
// Stops and disables both units, removes them and reloads systemd.
void remove(const std::string& label);

}  // namespace corvane::SystemdUnits
