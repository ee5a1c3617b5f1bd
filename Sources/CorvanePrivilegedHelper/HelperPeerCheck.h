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
//  4. its executable (/proc/<pid>/exe, opened, not its path) has the size and then the
//     SHA-256 pinned at registration. A file of another size is refused before one byte of it
//     is read, and hashing stops at the policy's time limit, so no user can make root read a
//     huge or slow file. Verdicts are kept by device, inode, size and change time (any write
//     changes the change time), so an unchanged executable is hashed once;
//  5. it maps no executable memory without a file behind it (code copied into an anonymous
//     page, then its file unmapped), apart from the kernel's own vDSO; and every file it maps
//     executable is that executable or a file owned by root that only root may write: a
//     library loaded with LD_PRELOAD or from a plugin folder of the user refuses the peer. Each
//     mapping is opened through /proc/<pid>/map_files (the mapped file itself); where that is
//     not allowed, the mapped path is opened without following a link and must have the
//     mapping's device and inode.
// What this cannot see is listed in the README (root helper section).
//
// Thread-safe; each check reads /proc anew.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane {

struct HelperPeerPolicy {
    // Users below this id (root, system accounts) are refused.
    static constexpr std::uint32_t kMinimumUID = 500;

    std::uint32_t minimumUID = kMinimumUID;
    // Lower-case hexadecimal SHA-256 of the Corvane executable, pinned at registration.
    // Empty: every peer is refused.
    std::string clientDigest;
    // Bytes of that executable, pinned with it; negative when the registration did not record
    // it (then only the time limit bounds the hashing).
    std::int64_t clientSize = -1;
    // The longest the content check of one peer may take; past it the peer is refused.
    std::chrono::milliseconds checkTimeLimit{5000};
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

// Steps 3 to 5 on the /proc folder of the peer (open as `procFD`): empty when the process
// passes, the refusal otherwise.
std::string checkHelperPeerProcess(int procFD, const HelperPeerPolicy& policy);

// Lower-case hexadecimal SHA-256 of an open regular file, from the cache when the file's
// device, inode, size and change time are those of an earlier answer; empty when the file is
// no regular file, cannot be read, or `deadline` passes first.
std::string helperExecutableDigest(int fd, std::chrono::steady_clock::time_point deadline =
                                               std::chrono::steady_clock::time_point::max());

// The readers of /proc text, public for the fuzzers.
namespace helperproc {

// The value in `column` of a "Name:\tvalue…" line of /proc/<pid>/status.
std::optional<std::string_view> statusField(std::string_view status, std::string_view name, int column = 0);

// One line of /proc/<pid>/maps: "start-end perms offset major:minor inode   path".
struct Mapping {
    std::string_view range;
    bool executable = false;
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t inode = 0;
    std::string_view path;
};
std::optional<Mapping> parseMapping(std::string_view line);

// Whether an executable mapping without a file is one the kernel itself provides.
bool isKernelMapping(const Mapping& mapping);

}  // namespace helperproc

}  // namespace corvane
