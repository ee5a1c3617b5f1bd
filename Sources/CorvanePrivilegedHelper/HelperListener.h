#pragma once
// The daemon's side of the helper socket: accepts connections on the listening socket that
// socket activation handed over, admits a peer only when it runs as a user id of 500 or more
// (SO_PEERCRED) and its executable is the installed Corvane (the same file as the configured
// client executable: /proc/<pid>/exe has its device and inode), and gives each admitted
// connection its own HelperSession and reader thread.
//
// A connection carries request frames (PrivilegedFrame.h); each is dispatched to the session
// and answered with one reply frame echoing its call id and operation name. The 65,536-byte
// limit is enforced while reading: a longer argument is read through and dropped, and the
// session sees a stand-in longer than the limit, so its own tests (administrator first, size
// second) decide the answer. A connection has at most 16 calls waiting for replies; the
// reader pauses until one is answered. When the connection ends (end of stream, a framing
// error, a reply that cannot be written), its fan token is closed and the fans it holds are
// released; replies still on their way are dropped.
//
// The exe check is a stand-in for the platform's code-signing check of the peer: it keeps out
// other programs of the same user that talk to the socket directly, not a process that hands a
// connected socket to a Corvane it starts.
//
// run() blocks the calling thread (the daemon's main thread); stop() may be called from any
// thread and returns when every connection thread has ended.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "CorvanePrivilegedHelper/HelperSession.h"

namespace corvane {

struct HelperPeerPolicy {
    // Users below this id (root, system accounts) are refused.
    static constexpr std::uint32_t kMinimumUID = 500;

    std::uint32_t minimumUID = kMinimumUID;
    // The installed Corvane executable. Empty: every peer is refused.
    std::string clientExecutable;
};

struct HelperPeer {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The peer of a connected socket when the policy admits it; nullopt otherwise, with the
// reason in `refusal` when given.
std::optional<HelperPeer> admitHelperPeer(int fd, const HelperPeerPolicy& policy, std::string* refusal = nullptr);

class HelperListener {
public:
    using SessionMaker = std::function<std::shared_ptr<HelperSession>(std::uint32_t uid)>;

    static constexpr std::size_t maximumConnections = 64;
    static constexpr int maximumCallsInFlight = 16;

    // `listeningFD` stays the caller's; it is made non-blocking.
    HelperListener(int listeningFD, HelperPeerPolicy policy, SessionMaker makeSession, FanControl& fans);
    ~HelperListener();
    HelperListener(const HelperListener&) = delete;
    HelperListener& operator=(const HelperListener&) = delete;

    // Serves until stop(). Transient accept failures (descriptors or memory running out) are
    // waited out, never fatal.
    void run();
    void stop();

    // Connections being served now, and peers refused so far.
    std::size_t connectionCount() const;
    std::size_t refusedCount() const noexcept { return refused_.load(); }

private:
    struct Connection;

    void accept();
    void serve(const std::shared_ptr<Connection>& connection);
    void dispatch(const std::shared_ptr<Connection>& connection, PrivilegedFrame& frame);
    void reapFinished();

    int listeningFD_;
    HelperPeerPolicy policy_;
    SessionMaker makeSession_;
    FanControl& fans_;
    int wakeFD_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> refused_{0};
    mutable std::mutex mutex_;  // guards connections_
    std::list<std::shared_ptr<Connection>> connections_;
};

}  // namespace corvane
