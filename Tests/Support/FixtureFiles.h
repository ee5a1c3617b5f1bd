#pragma once
// Writers for fixtures on a scratch disk: files written in one go (a failed write fails the
// test), folders and files made as root and then given the owner, group and mode a test needs,
// and POSIX ACL entries.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace corvane::testing {

// Creates or truncates `path` (its folder must exist) and writes `contents`; returns the path.
// Without `followLinks`, a link at `path` makes the write fail instead of writing through it.
std::string writeFileChecked(const std::string& path, const std::string& contents, mode_t createMode = 0644,
                             bool followLinks = true);

// Makes every missing folder of `below` ("/a/b/c") inside `base` with mode 0755, then gives the
// last one this owner, group and mode; returns its path.
std::string makeOwnedFolders(const std::string& base, const std::string& below, std::uint32_t uid, mode_t mode,
                             std::uint32_t gid);
// Writes a file without following a link at `path`, then gives it this owner (group 0) and mode.
std::string putOwnedFile(const std::string& path, const std::string& contents, std::uint32_t uid, mode_t mode);

// Removes a folder with everything in it at the end of a scope, then its parent when that is
// left empty (a base that other tests' folders may share, such as a staging base).
struct FolderRemovedAtScopeEnd {
    std::string path;
    ~FolderRemovedAtScopeEnd();
};

// Sets ACL entries with `setfacl <arguments> <path>`; fails the test when it cannot.
void setACL(const std::string& arguments, const std::string& path);

}  // namespace corvane::testing
