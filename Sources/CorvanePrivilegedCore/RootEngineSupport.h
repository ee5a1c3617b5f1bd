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

#include "Corvane/Platform/GuardedFS.h"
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

// Where an engine stages what it moves out of a cache or a log before deleting it, and keeps
// what could not go back: a folder that the engine checks (owner, mode, no ACL) every time it
// opens it. Production places it where no Mac root's owner can rename or replace it
// (atFileSystemTop); the engines can also be given a Mac location, as the Mac lays them out.
struct PrivilegedStagingArea {
    // The folder as status reports name it; what lies in it is reported as path + "/" + name.
    std::string path;
    // Opens the folder for reading; with `create`, makes what is missing first. Throws
    // fsx::SystemError (ENOENT: it does not exist and is not to be made) or the engine's errors.
    std::function<fsx::FD(bool create)> open;

    // <name>/<key> of the Mac root at the top of the file system that holds it
    // (PrivilegedHostPaths::openStagingFolder).
    static PrivilegedStagingArea atFileSystemTop(const MacRoot& root, std::string_view name);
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
