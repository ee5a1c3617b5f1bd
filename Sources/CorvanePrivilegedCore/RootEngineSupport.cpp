/*
 * Supplies the account lookup used on the host (the reentrant password and group database calls),
 * the staging area opened at the top of a Mac root's file system, and the rootengine helpers that
 * map a Mac location to a host path, test entry names and sync without throwing. Nothing here
 * keeps state between calls.
 */
#include "CorvanePrivilegedCore/RootEngineSupport.h"

#include <grp.h>
#include <pwd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"

namespace corvane {

namespace {

constexpr std::size_t kLookupBufferBytes = 16384;

std::optional<std::uint32_t> lookUpUser(const std::string& name) {
    std::vector<char> buffer(kLookupBufferBytes);
    passwd entry{};
    passwd* result = nullptr;
    // A failing call (for example ERANGE when the entry outgrows the buffer) and an unknown name
    // both give nullopt, so the caller sees no difference.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(result->pw_uid);
}

std::optional<std::uint32_t> lookUpGroup(const std::string& name) {
    std::vector<char> buffer(kLookupBufferBytes);
    group entry{};
    group* result = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(result->gr_gid);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

RootAccountLookup RootAccountLookup::system() { return RootAccountLookup{&lookUpUser, &lookUpGroup}; }

PrivilegedStagingArea PrivilegedStagingArea::atFileSystemTop(const MacRoot& root, std::string_view name) {
    return PrivilegedStagingArea{PrivilegedHostPaths::stagingFolderPath(root, name),
                                 [root, folder = std::string(name)](bool create) {
                                     return PrivilegedHostPaths::openStagingFolder(root, folder, create);
                                 }};
}

namespace rootengine {

std::string hostPath(const MacRoot& root, std::string_view macPath) {
    if (root.isHost()) {
        for (const std::string_view linked : {"/private/var", "/private/tmp", "/private/etc"}) {
            // The "/" keeps prefixes whole: "/private/var/log" becomes "/var/log", while
            // "/private/variant" falls through to root.path.
            if (macPath == linked || startsWith(macPath, std::string(linked) + "/")) {
                return std::string(macPath.substr(std::string_view("/private").size()));
            }
        }
    }
    return root.path(macPath);
}

bool isSafeName(std::string_view name) noexcept {
    return isValidUTF8(name) && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void syncQuietly(int fd) noexcept {
    // Catches everything, not only fsx::SystemError, so the noexcept promise holds.
    try {
        fsx::syncDescriptor(fd);
    } catch (...) {
    }
}

}  // namespace rootengine
}  // namespace corvane
