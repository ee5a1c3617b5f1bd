#pragma once
// The daemon's side of the helper socket: accepts connections on the listening socket that
// socket activation handed over and gives each admitted connection its own HelperSession, a
// reader thread and a writer thread.
//
// Admission, in this order: the user id the socket recorded (SO_PEERCRED) must be at least the
// policy's minimum; then the user must be within its share of the connections (at most
// maximumConnectionsPerUser at a time, and maximumConnections of all users, of which the last
// connectionsKeptForAdministrators are only for administrators), so no number of other users
// can lock out an administrator; then, on the connection's own thread so that a slow check
// holds up nobody else, the content check of the peer process (HelperPeerCheck.h). A refused
// connection is closed at once, and onRefusedPeer is told why. A peer refused by the content
// check holds its user for refusedPeerSpacing, as a call refused at once does: that user's next
// connection is checked only after the hold (its thread waits, reading nothing), and no
// executable of the user is read meanwhile; other users' connections are checked as ever.
//
// A connection carries request frames (PrivilegedFrame.h); each is dispatched to the session
// and answered with one reply frame echoing its call id and operation name. The 65,536-byte
// limit is enforced while reading: a longer argument is read through and dropped, and the
// session sees a stand-in longer than the limit, so its own tests (administrator first, size
// second) decide the answer. A call of an unknown operation, or with an argument its operation
// does not take, is refused at once and holds the user's lane (HelperSession::holdCaller); a
// held user's connections read their next call only once the hold is over. A connection has at
// most maximumCallsInFlight calls between arrival and the writing of their replies; the reader
// pauses until one is written. Replies
// go out through the connection's writer thread, so a peer that does not read holds up
// neither the operations queue nor the fan queue; a reply that cannot be written within
// replyWriteLimit ends the connection.
//
// A connection with no call in flight that has sent no complete request for idleTimeout is
// closed. When a connection ends (end of stream, a framing error, a reply that cannot be
// written, the idle time-out), its session is closed (its queued work that has not started is
// dropped), its fan token is closed and the fans it holds are released; replies still on their
// way are dropped.
//
// run() blocks the calling thread (the daemon's main thread); stop() may be called from any
// thread and returns when every connection thread has ended.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "CorvanePrivilegedHelper/HelperPeerCheck.h"
#include "CorvanePrivilegedHelper/HelperSession.h"

namespace corvane {

struct HelperListenerLimits {
    std::size_t maximumConnections = 64;
    std::size_t maximumConnectionsPerUser = 8;
    // Of maximumConnections, what users other than administrators can never take.
    std::size_t connectionsKeptForAdministrators = 16;
    // Default: corvane_user_is_administrator. Asked only when the connections left are the
    // administrators' (from the listening thread).
    std::function<bool(std::uint32_t uid)> isAdministrator;
    int maximumCallsInFlight = 16;
    std::chrono::milliseconds idleTimeout{
        static_cast<std::int64_t>(PrivilegedHelperIdentity::idleConnectionSeconds * 1000)};
    std::chrono::milliseconds replyWriteLimit{10000};
    // How long a user is held after a peer of hers failed the content check.
    std::chrono::steady_clock::duration refusedPeerSpacing = kHelperAnswerSpacing;
    // Told why a peer was refused (from the listening thread or the connection's own).
    // Default: nothing.
    std::function<void(const HelperPeer& peer, const std::string& reason)> onRefusedPeer;
};

class HelperListener {
public:
    using SessionMaker = std::function<std::shared_ptr<HelperSession>(std::uint32_t uid)>;

    // `listeningFD` stays the caller's; it is made non-blocking.
    HelperListener(int listeningFD, HelperPeerPolicy policy, SessionMaker makeSession, FanControl& fans,
                   HelperListenerLimits limits = {});
    ~HelperListener();
    HelperListener(const HelperListener&) = delete;
    HelperListener& operator=(const HelperListener&) = delete;

    // Serves until stop(). Transient accept failures (descriptors or memory running out) are
    // waited out, never fatal.
    void run();
    void stop();

    // Connections being checked or served now, and peers refused so far.
    std::size_t connectionCount() const;
    std::size_t refusedCount() const noexcept { return refused_.load(); }
    // The peer check of this listener (its bytes read, for tests and benchmarks).
    const HelperPeerChecker& peerChecker() const noexcept { return checker_; }

private:
    struct Connection;

    void acceptWaiting();
    // Empty when `uid` may have one more connection; the refusal otherwise.
    std::string shareRefusal(std::uint32_t uid);
    void refuse(const HelperPeer& peer, const std::string& reason);
    void serve(const std::shared_ptr<Connection>& connection);
    void dispatch(const std::shared_ptr<Connection>& connection, PrivilegedFrame& frame);
    void reapFinished();
    void closeIdle();

    int listeningFD_;
    HelperPeerChecker checker_;
    SessionMaker makeSession_;
    FanControl& fans_;
    HelperListenerLimits limits_;
    int wakeFD_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> refused_{0};
    mutable std::mutex mutex_;  // guards connections_
    std::list<std::shared_ptr<Connection>> connections_;
};

}  // namespace corvane
