#pragma once
// Who may talk to the daemon. On a Mac the platform holds every peer to the application's
// code-signing requirement; here the daemon checks the content of the peer process instead:
//
//  1. the user id the socket recorded at connect time (SO_PEERCRED) is at least minimumUID;
//  2. the process is pinned before it is read: with a pidfd of the peer (SO_PEERPIDFD, Linux
//     6.5 and later), /proc/<pid> is opened and the pidfd then shows the process still runs,
//     so the folder is that very process and not a later one with a reused pid; without a
//     pidfd, the /proc folder of the recorded pid is taken as it is;
//  3. it is not being traced (TracerPid 0);
//  4. its executable (/proc/<pid>/exe, opened, not its path) has the SHA-256 pinned at
//     registration (the digest of an unchanged file is kept, keyed by device, inode, size and
//     times);
//  5. every file it maps executable is that executable or a file owned by root that only root
//     may write: a library loaded with LD_PRELOAD or from a plugin folder of the user refuses
//     the peer. Each mapping is opened through /proc/<pid>/map_files (the mapped file itself);
//     where that is not allowed, the mapped path is opened without following a link and must
//     have the mapping's device and inode.
// What this cannot see is listed in the README (root helper section).
//
// Thread-safe; each check reads /proc anew.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane {

struct HelperPeerPolicy {
    // Users below this id (root, system accounts) are refused.
    static constexpr std::uint32_t kMinimumUID = 500;

    std::uint32_t minimumUID = kMinimumUID;
    // Lower-case hexadecimal SHA-256 of the Corvane executable, pinned at registration.
    // Empty: every peer is refused.
    std::string clientDigest;
};

struct HelperPeer {
    pid_t pid = 0;
    uid_t uid = 0;
};

// What the socket recorded of its peer when it connected; nullopt when that cannot be read.
std::optional<HelperPeer> helperPeerCredentials(int fd);

// The peer of a connected socket when the policy admits it (all five steps above); nullopt
// otherwise, with the reason in `refusal` when given. The user id is the one recorded at
// connect time, whatever the process runs as later.
std::optional<HelperPeer> admitHelperPeer(int fd, const HelperPeerPolicy& policy, std::string* refusal = nullptr);

// Lower-case hexadecimal SHA-256 of an open regular file, from the cache when the file's
// device, inode, size, modification and change times are those of an earlier answer.
std::string helperExecutableDigest(int fd);

}  // namespace corvane
