#pragma once
// What a folder tree holds, to show that a run read, made and changed nothing in it: every entry
// (links not followed) with its type, mode, owner, size, link target and the SHA-256 of its bytes,
// and, separately, its access time. Reads are seen through the access times: markUnread() sets
// every entry's access time far before its modification time, so that a file system mounted
// "relatime" (Linux's default) moves it on the next read of the file or listing of the folder. On
// a file system that keeps no access times that part shows nothing.

#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

struct TreeSnapshot {
    std::map<std::string, std::string> entries;      // relative path -> what it is and holds
    std::map<std::string, long long> accessSeconds;  // relative path -> access time

    // The tree below `folder` ("." for the folder itself), access times as found: the walk puts
    // back the access times its own listing and reading moved.
    static TreeSnapshot of(const std::string& folder, bool withContents = true);
    // Every entry's access time set to one second after 1970, modification times kept.
    static void markUnread(const std::string& folder);

    // "path: before -> after" lines for entries made, removed or changed (contents and metadata).
    std::vector<std::string> changesTo(const TreeSnapshot& later) const;
    // The entries whose access time moved (read or listed) in `later`.
    std::vector<std::string> readIn(const TreeSnapshot& later) const;
};

}  // namespace corvane::testing
