#pragma once
// What the application and the root helper must agree on: names, protocol version, build,
// signing requirements, the message size limit, and (on Linux) where the helper's socket lives.
// Constants only; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::PrivilegedHelperIdentity {

// The name the daemon is reached by, and the name of its launchd property list.
inline constexpr std::string_view service = "io.corvane.PrivilegedHelper";
inline constexpr std::string_view plist = "io.corvane.PrivilegedHelper.plist";
inline constexpr std::int64_t protocolVersion = 4;
// The build the application expects the daemon to report in its status.
inline constexpr std::string_view helperBuild = "7";
inline constexpr std::string_view team = "T5QX3MVL9P";
// The largest request argument or reply, in bytes (64 KiB).
inline constexpr std::size_t maximumMessageBytes = 65536;

// The code-signing requirement text for one signing identifier.
std::string requirement(std::string_view identifier);
// Built once on first use (thread-safe).
const std::string& appRequirement();
const std::string& helperRequirement();

// The listening socket that stands in for the Mach service: a host folder only root may
// change, one per Mac root (PrivilegedHostPaths), never a place inside the Mac root.
std::string socketPath();

// Seconds without a call after which the daemon closes a connection; the client drops its own
// connection well before, so a call never races the daemon's close.
inline constexpr double idleConnectionSeconds = 60;

}  // namespace corvane::PrivilegedHelperIdentity
