#include "CorvanePrivilegedHelper/HelperListener.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <sys/ioctl.h>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

using ListenerClock = std::chrono::steady_clock;

constexpr int kMaximumAcceptsPerWake = 256;

void waitABit() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

std::int64_t listenerNow() { return ListenerClock::now().time_since_epoch().count(); }

}  // namespace

struct HelperListener::Connection {
    const int fd;
    const std::uint32_t uid;
    std::shared_ptr<HelperSession> session;  // set once the peer passed its check
    std::thread reader;                      // the check, then reading; joined by the listener
    std::atomic<bool> finished{false};
    // Steady-clock ticks of the last complete request or written reply.
    std::atomic<std::int64_t> lastActivity{listenerNow()};

    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    bool broken = false;
    std::deque<std::string> outgoing;
    // Calls received whose reply has not been written or dropped yet.
    int inFlight = 0;

    Connection(int fd, std::uint32_t uid) : fd(fd), uid(uid) {}
    ~Connection() { ::close(fd); }

    // Hands a reply frame to the writer; dropped when the connection has ended.
    void send(std::string frame) {
        {
            std::lock_guard lock(mutex);
            if (broken) {
                --inFlight;
                return;
            }
            outgoing.push_back(std::move(frame));
        }
        changed.notify_all();
    }

    // Waits until `until`; false when the connection ended meanwhile.
    bool waitUntil(ListenerClock::time_point until) {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, until, [&] { return broken; });
        return !broken;
    }

    // Waits for a free place for one more call; false when the connection ended meanwhile.
    bool beginCall(int maximum) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inFlight < maximum || broken; });
        if (broken) return false;
        ++inFlight;
        lastActivity = listenerNow();
        return true;
    }

    // Idle: nothing in flight, nothing sent or received since `limit`, and no bytes waiting to be
    // read (a slow reader thread must not turn a caller's pending call into an idle close).
    bool idleSince(std::int64_t limit) {
        std::lock_guard lock(mutex);
        if (broken || inFlight != 0 || lastActivity.load() > limit) return false;
        int pending = 0;
        return ::ioctl(fd, FIONREAD, &pending) != 0 || pending == 0;
    }

    void end() {
        {
            std::lock_guard lock(mutex);
            breakLocked();
        }
        changed.notify_all();
    }

    void writeReplies(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return broken || !outgoing.empty(); });
            if (broken) {
                inFlight -= static_cast<int>(outgoing.size());
                outgoing.clear();
                return;
            }
            std::string frame = std::move(outgoing.front());
            outgoing.pop_front();
            lock.unlock();
            bool written = false;
            try {
                written = writePrivilegedBytes(fd, frame, ListenerClock::now() + limit) == frame.size();
            } catch (const Error&) {
            }
            lastActivity = listenerNow();
            lock.lock();
            --inFlight;
            // A reply cut short leaves the stream unusable.
            if (!written) breakLocked();
            changed.notify_all();
        }
    }

private:
    void breakLocked() {
        broken = true;
        ::shutdown(fd, SHUT_RDWR);
    }
};

HelperListener::HelperListener(int listeningFD, HelperPeerPolicy policy, SessionMaker makeSession, FanControl& fans,
                               HelperListenerLimits limits)
    : listeningFD_(listeningFD),
      checker_(std::move(policy), limits.refusedPeerSpacing),
      makeSession_(std::move(makeSession)),
      fans_(fans),
      limits_(std::move(limits)) {
    if (!limits_.isAdministrator) {
        limits_.isAdministrator = [](std::uint32_t uid) { return corvane_user_is_administrator(uid); };
    }
    const int flags = ::fcntl(listeningFD_, F_GETFL);
    if (flags >= 0) ::fcntl(listeningFD_, F_SETFL, flags | O_NONBLOCK);
    wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFD_ < 0) throw Error::posix(errno);
}

HelperListener::~HelperListener() {
    stop();
    ::close(wakeFD_);
}

std::size_t HelperListener::connectionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                   [](const auto& connection) { return !connection->finished; }));
}

void HelperListener::run() {
    // Wakes often enough to close idle connections near their time-out, and at least every
    // second to join the threads of ended connections.
    const auto tick = std::clamp<std::chrono::milliseconds>(limits_.idleTimeout / 4, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(1000));
    while (!stopping_) {
        pollfd descriptors[2] = {{listeningFD_, POLLIN, 0}, {wakeFD_, POLLIN, 0}};
        const int ready = ::poll(descriptors, 2, static_cast<int>(tick.count()));
        reapFinished();
        closeIdle();
        if (ready < 0 && errno != EINTR) waitABit();
        if (ready > 0 && (descriptors[0].revents & POLLIN) != 0 && !stopping_) acceptWaiting();
    }
}

void HelperListener::stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFD_, &one, sizeof one);
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection->end();
    for (auto& connection : connections) {
        if (connection->reader.joinable() && connection->reader.get_id() != std::this_thread::get_id()) {
            connection->reader.join();
        }
    }
}

void HelperListener::reapFinished() {
    std::list<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                finished.push_back(*it);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished) {
        if (connection->reader.joinable()) connection->reader.join();
    }
}

void HelperListener::closeIdle() {
    const auto limit = listenerNow() - std::chrono::duration_cast<ListenerClock::duration>(limits_.idleTimeout).count();
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
        if (!connection->finished && connection->idleSince(limit)) connection->end();
    }
}

std::string HelperListener::shareRefusal(std::uint32_t uid) {
    std::size_t total = 0;
    std::size_t mine = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& connection : connections_) {
            if (connection->finished) continue;
            ++total;
            if (connection->uid == uid) ++mine;
        }
    }
    if (mine >= limits_.maximumConnectionsPerUser) {
        return "user " + std::to_string(uid) + " holds " + std::to_string(mine) + " connections";
    }
    if (total >= limits_.maximumConnections) return std::to_string(total) + " connections in use";
    const std::size_t kept = std::min(limits_.maximumConnections, limits_.connectionsKeptForAdministrators);
    const std::size_t open = limits_.maximumConnections - kept;
    // Asked only here: a group lookup per connection would cost every caller.
    if (total >= open && !limits_.isAdministrator(uid)) {
        return std::to_string(total) + " connections in use, the rest kept for administrators";
    }
    return {};
}

void HelperListener::refuse(const HelperPeer& peer, const std::string& reason) {
    ++refused_;
    if (!limits_.onRefusedPeer) return;
    try {
        limits_.onRefusedPeer(peer, reason);
    } catch (...) {
    }
}

void HelperListener::acceptWaiting() {
    for (int i = 0; i < kMaximumAcceptsPerWake && !stopping_; ++i) {
        const int fd = ::accept4(listeningFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) waitABit();
            return;  // EAGAIN, EINTR, ECONNABORTED: the next poll tells
        }
        const auto peer = helperPeerCredentials(fd);
        std::string refusal;
        if (!peer) {
            refusal = "no peer credentials";
        } else if (std::string why = checker_.policy().userRefusal(peer->uid); !why.empty()) {
            refusal = std::move(why);
        } else {
            // Only this thread adds connections: the share cannot shrink before the one below.
            refusal = shareRefusal(peer->uid);
        }
        if (!refusal.empty()) {
            ::close(fd);
            refuse(peer.value_or(HelperPeer{}), refusal);
            continue;
        }
        auto connection = std::make_shared<Connection>(fd, peer->uid);
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
        connection->reader = std::thread([this, connection] { serve(connection); });
    }
}

void HelperListener::serve(const std::shared_ptr<Connection>& connection) {
    // A user held after a refused peer has the next connection checked only once the hold is
    // over, as a held user's next call is read: refused peers cost root no more than refused
    // calls, however fast they come.
    while (const auto until = checker_.heldUntil(connection->uid)) {
        if (stopping_ || !connection->waitUntil(*until)) {
            connection->end();
            connection->finished = true;
            return;
        }
    }
    std::string refusal;
    const auto peer = checker_.admit(connection->fd, &refusal);
    if (peer && peer->uid == connection->uid) {
        try {
            connection->session = makeSession_(peer->uid);
        } catch (...) {
            refusal = "no session";
        }
    }
    if (!connection->session) {
        // Refused by the check, the user is held already; refused after it, held now.
        checker_.holdUser(connection->uid, std::chrono::steady_clock::now() + limits_.refusedPeerSpacing);
        refuse(helperPeerCredentials(connection->fd).value_or(HelperPeer{0, connection->uid}),
               refusal.empty() ? "peer changed its user" : refusal);
        connection->end();
        connection->finished = true;
        return;
    }
    connection->lastActivity = listenerNow();
    std::thread writer([raw = connection.get(), limit = limits_.replyWriteLimit] { raw->writeReplies(limit); });

    PrivilegedFrameReader reader(connection->fd);
    // A user whose lane is held (a refusal or a remembered answer given just now) has the next
    // call read only once the hold is over: calls answered at once cost root no more than queued
    // ones, however fast they come.
    const auto waitWhileHeld = [&] {
        while (const auto until = connection->session->heldUntil()) {
            if (stopping_ || !connection->waitUntil(*until)) return false;
        }
        return !stopping_;
    };
    try {
        while (waitWhileHeld()) {
            auto frame = reader.next(PrivilegedHelperIdentity::maximumMessageBytes);
            if (!frame) break;
            connection->lastActivity = listenerNow();
            if (stopping_ || !connection->beginCall(limits_.maximumCallsInFlight)) break;
            dispatch(connection, *frame);
        }
    } catch (...) {
        // A framing or socket error ends the connection like an end of stream.
    }
    connection->end();
    connection->session->close();
    const auto& token = connection->session->fanSession();
    token->close();
    fans_.release(token);
    writer.join();
    connection->finished = true;
}

void HelperListener::dispatch(const std::shared_ptr<Connection>& connection, PrivilegedFrame& frame) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    CorvanePrivilegedService::Reply reply = [connection, answered, callID = frame.callID,
                                             name = frame.operation](std::string data) {
        if (answered->exchange(true)) return;
        std::string bytes;
        try {
            bytes = encodePrivilegedFrame(callID, name, data);
        } catch (const Error&) {
            bytes = encodePrivilegedFrame(callID, name, std::string_view());
        }
        connection->send(std::move(bytes));
    };
    const auto operation = privilegedServiceOperationFromString(frame.operation);
    if (!operation || (!takesArgument(*operation) && frame.hasData)) {
        // Refused at once: the user's next call waits, as after any other refusal.
        connection->session->holdCaller();
        reply(PrivilegedReply<bool>::failure(PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest))
                  .encoded());
        return;
    }
    // An argument over the limit was dropped unread; a stand-in one byte over the limit lets the
    // session refuse it in its own order.
    std::string data = frame.oversized ? std::string(PrivilegedHelperIdentity::maximumMessageBytes + 1, '\0')
                                       : std::move(frame.data);
    try {
        connection->session->dispatch(*operation, std::move(data), reply);
    } catch (...) {
        connection->session->holdCaller();
        reply(PrivilegedReply<bool>::failure(PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable))
                  .encoded());
    }
}

}  // namespace corvane
