#pragma once
// Small pieces shared by the root cache engine and the root log engine: who the Mac's system
// accounts are on this host, where a Mac location lies on this host, and the test of a
// directory entry's name. Each engine keeps its own limits and its own error mapping; nothing
// here refuses or throws on an engine's behalf.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

// Looks up accounts by name. A Linux host lacks the Mac's service accounts (_iconservices,
// _modelmanagerd, _analyticsusers, the group "admin"): nullopt then, and the caller simply adds
// no id, so a folder owned by such an account is refused as owned by a stranger.
// Both functions must be callable from any thread.
struct RootAccountLookup {
    std::function<std::optional<std::uint32_t>(const std::string& name)> userID;
    std::function<std::optional<std::uint32_t>(const std::string& name)> groupID;

    // The password and group databases (getpwnam_r, getgrnam_r with a 16384-byte buffer).
    static RootAccountLookup system();
};

namespace rootengine {

// The host path of an absolute Mac location. Inside a Mac root the location lies below the
// root's folder; on the host itself the Mac's "/private/var", "/private/tmp" and "/private/etc"
// are Linux's "/var", "/tmp" and "/etc" (Linux has no "/private").
std::string hostPath(const MacRoot& root, std::string_view macPath);

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
using corvane::isValidUTF8;

// A name a folder may legally hand back to the engines: valid UTF-8 without "/" or NUL.
bool isSafeName(std::string_view name) noexcept;

// fsync that swallows its error: for steps whose outcome no longer depends on it.
void syncQuietly(int fd) noexcept;

}  // namespace rootengine
}  // namespace corvane
