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

// The listening socket that stands in for the Mach service. The folder is created by the
// service-management stand-in, owned by root and writable by root only; the client refuses
// it otherwise. On a Linux host /var/run is /run; inside a Mac root it maps under the root.
inline constexpr std::string_view socketMacPath = "/var/run/io.corvane.PrivilegedHelper/helper.sock";
// socketMacPath through the current MacRoot.
std::string socketPath();

}  // namespace corvane::PrivilegedHelperIdentity
