#pragma once
// Who may talk to the daemon. On a Mac the platform holds every peer to the application's
// code-signing requirement; here the daemon checks the content of the peer process instead:
//
//  1. the user id the socket recorded at connect time (SO_PEERCRED) is an ordinary user's:
//     from minimumUID to maximumUID, the host's UID_MIN and UID_MAX (admitsUser);
//  2. the process is pinned before it is read: with a pidfd of the peer (SO_PEERPIDFD, Linux
//     6.5 and later), /proc/<pid> is opened and the pidfd then shows the process still runs,
//     so the folder is that very process and not a later one with a reused pid; without a
//     pidfd, the /proc folder of the recorded pid is taken as it is;
//  3. it is not being traced (TracerPid 0);
//  4. its executable (/proc/<pid>/exe, opened, not its path) is the client pinned at
//     registration, checked cheapest first (PrivilegedClientSeal.h): a file of another size is
//     refused before one byte of it is read; one whose first and last MiB differ from the
//     client's after reading those 2 MiB; only then is the whole file hashed, within the
//     policy's time limit. At most one executable of a user is read at a time: a user's other
//     connections wait for it (within their own time limit) and then find its verdict. Verdicts
//     are kept by device, inode, size and change time (any write changes the change time), per
//     user, so one user's many files push out only that user's own verdicts, and the verdict
//     that a root-owned file is the client (the installed Corvane) is never pushed out. What
//     one user's files cost is bounded however they are renewed: a read starts only while the
//     user is not held (a refused peer holds its user, see holdUser) and the user's byte
//     account is not in debt; each read is paid from that account, which refills at
//     executableBytesPerSecond and holds at most one edge read, so a fresh client is read at
//     once and a flood of files made new costs root that rate at most;
//  5. it maps no executable memory without a file behind it (code copied into an anonymous
//     page, then its file unmapped), apart from the kernel's own vDSO; every file it maps
//     executable is that executable or a file owned by root that only root may write (a
//     library loaded with LD_PRELOAD or from a plugin folder of the user refuses the peer); and
//     no executable file mapping holds a page of its own (smaps "Anonymous"), which is what code
//     written over a page of a root-owned library leaves. Each mapping is opened through
//     /proc/<pid>/map_files (the mapped file itself); where that is not allowed, the mapped path
//     is opened without following a link and must have the mapping's device and inode.
// What this cannot see is listed in the README (root helper section).
//
// Thread-safe; each check reads /proc anew.

#include <chrono>
#include <compare>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

struct HelperPeerPolicy {
    // Users below this id (root, system accounts) are refused.
    std::uint32_t minimumUID = corvane_first_ordinary_uid();
    // Users above this id ("nobody", dynamic service accounts) are refused unless the
    // administrator group names them (an administrator's own choice, as a Mac root's may).
    std::uint32_t maximumUID = corvane_last_ordinary_uid();
    // Default: corvane_user_is_administrator; asked only for users above maximumUID.
    std::function<bool(std::uint32_t uid)> isAdministrator;

    // Empty when `uid` may connect; otherwise why not.
    std::string userRefusal(std::uint32_t uid) const;
    // Lower-case hexadecimal SHA-256 of the Corvane executable, pinned at registration.
    // Empty: every peer is refused.
    std::string clientDigest;
    // Bytes of that executable, pinned with it; negative when the registration did not record
    // it (then only the time limit bounds the hashing).
    std::int64_t clientSize = -1;
    // The SHA-256 of its first and last MiB (PrivilegedClientSeal::edgeDigest); empty when the
    // registration did not record it.
    std::string clientEdgeDigest;
    // The longest the content check of one peer may take, waiting for the user's other reads
    // included; past it the peer is refused.
    std::chrono::milliseconds checkTimeLimit{5000};
    // The rate at which a user's byte account refills (see step 4): reading and hashing that
    // much costs a few percent of a core, and the installed client, known once, is never read
    // again.
    std::int64_t executableBytesPerSecond = std::int64_t{16} << 20;
};

struct HelperPeer {
    pid_t pid = 0;
    uid_t uid = 0;
};

// What the socket recorded of its peer when it connected; nullopt when that cannot be read.
std::optional<HelperPeer> helperPeerCredentials(int fd);

// The verdicts of the peer check on executables it has read: the digest of each file, by its
// device, inode, size and change time. Kept per user, at most perUser of each user's (the
// least recently used goes first); a verdict that a file owned by root, which only root may
// write, is the pinned client is kept apart (at most `pinned` of them) and pushed out by no
// user. Thread-safe.
class HelperExecutableVerdicts {
public:
    struct Key {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changeSeconds = 0;
        std::int64_t changeNanoseconds = 0;
        auto operator<=>(const Key&) const = default;
    };

    static constexpr std::size_t defaultPerUser = 16;
    static constexpr std::size_t defaultPinned = 16;

    explicit HelperExecutableVerdicts(std::size_t perUser = defaultPerUser, std::size_t pinned = defaultPinned)
        : perUser_(perUser), pinned_(pinned) {}

    // The digest remembered for the file as `uid` saw it; nullopt when none is.
    std::optional<std::string> find(std::uint32_t uid, const Key& key);
    // Remembers a digest read for `uid`. `pinnedClient`: the file is root's and its digest is
    // the pinned client's.
    void remember(std::uint32_t uid, const Key& key, std::string digest, bool pinnedClient);

private:
    struct UserVerdicts {
        std::list<std::pair<Key, std::string>> recent;  // most recently used first
    };
    std::mutex mutex_;  // guards the fields below
    const std::size_t perUser_;
    const std::size_t pinned_;
    std::map<std::uint32_t, UserVerdicts> users_;
    std::list<std::pair<Key, std::string>> pinnedClients_;  // oldest last
};

// The check of one daemon: its policy, its verdicts and the users whose executable it is reading.
class HelperPeerChecker {
public:
    // `refusalHold`: how long a user is held after a peer of hers is refused (none: zero).
    explicit HelperPeerChecker(HelperPeerPolicy policy, std::chrono::steady_clock::duration refusalHold = {})
        : policy_(std::move(policy)), refusalHold_(refusalHold) {}
    HelperPeerChecker(const HelperPeerChecker&) = delete;
    HelperPeerChecker& operator=(const HelperPeerChecker&) = delete;

    const HelperPeerPolicy& policy() const noexcept { return policy_; }

    // The peer of a connected socket when the policy admits it (all five steps above); nullopt
    // otherwise, with the reason in `refusal` when given, and the user held for the refusal
    // hold. The user id is the one recorded at connect time, whatever the process runs as later.
    std::optional<HelperPeer> admit(int fd, std::string* refusal = nullptr);

    // Steps 3 to 5 on the /proc folder of a peer of user `uid` (open as `procFD`): empty when
    // the process passes, the refusal otherwise.
    std::string checkProcess(int procFD, std::uint32_t uid);

    // Bytes of peer executables read so far, in all, and for the peers of one user.
    std::uint64_t executableBytesRead() const;
    std::uint64_t executableBytesRead(std::uint32_t uid) const;

    // No executable of `uid` is read before `until` (a later hold wins). A refused peer holds
    // its user for the refusal hold: from the moment its executable is found not to be the
    // client, before the user's next read may start; the listener checks a held user's next
    // connection only after the hold.
    void holdUser(std::uint32_t uid, std::chrono::steady_clock::time_point until);
    // The end of the hold of `uid`, nullopt when it is not held now.
    std::optional<std::chrono::steady_clock::time_point> heldUntil(std::uint32_t uid) const;

private:
    // What a user may read now: a balance in bytes, refilled at the policy's rate up to one edge
    // read, in debt after a read larger than it held.
    struct ByteAccount {
        double balance = 0;
        std::chrono::steady_clock::time_point updated;
    };

    // Waits until no other executable of `uid` is being read and the user is not held, then
    // marks one as being read; false when `deadline` passes first.
    bool beginReading(std::uint32_t uid, std::chrono::steady_clock::time_point deadline);
    void endReading(std::uint32_t uid);
    // Waits until the user's account is out of debt; false (at once) when it would not be
    // before `deadline`. Called while reading for `uid`.
    bool awaitBytes(std::uint32_t uid, std::chrono::steady_clock::time_point deadline);
    // Pays `bytes` from the user's account and counts them. With readingMutex_ held.
    void spendLocked(std::uint32_t uid, std::uint64_t bytes);
    // The account of `uid`, refilled up to now. With readingMutex_ held.
    ByteAccount& accountLocked(std::uint32_t uid, std::chrono::steady_clock::time_point now);
    // The executable's digest, from a verdict or read now (edge first, then whole); a text
    // starting with "refused:" when the file cannot be the client.
    std::string executableVerdict(int exeFD, std::uint32_t uid, std::chrono::steady_clock::time_point deadline);

    // Holds `uid` for the refusal hold from now.
    void holdAfterRefusal(std::uint32_t uid);

    const HelperPeerPolicy policy_;
    const std::chrono::steady_clock::duration refusalHold_;
    HelperExecutableVerdicts verdicts_;
    mutable std::mutex readingMutex_;  // guards reading_, the holds, the accounts and the counts
    std::condition_variable readingChanged_;
    std::set<std::uint32_t> reading_;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> holds_;
    std::map<std::uint32_t, ByteAccount> accounts_;
    std::uint64_t bytesRead_ = 0;
    std::map<std::uint32_t, std::uint64_t> bytesReadByUser_;
};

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

// One mapping of /proc/<pid>/smaps: its maps line and the kibibytes of its pages that belong to
// the process alone (the "Anonymous:" field; for a file mapping, pages written since it was
// mapped).
struct SmapsMapping {
    Mapping mapping;
    std::uint64_t anonymousKilobytes = 0;
};
// Every mapping of an smaps text, in order; nullopt when a line is neither a mapping nor a
// "Field: value" line, or a field comes before the first mapping.
std::optional<std::vector<SmapsMapping>> parseSmaps(std::string_view text);

// Whether an executable mapping without a file is one the kernel itself provides.
bool isKernelMapping(const Mapping& mapping);

}  // namespace helperproc

}  // namespace corvane
