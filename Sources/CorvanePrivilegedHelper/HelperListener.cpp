#include "CorvanePrivilegedHelper/HelperListener.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"

namespace corvane {

namespace {

constexpr auto kReplyWriteLimit = std::chrono::seconds(10);

void waitABit() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

std::optional<HelperPeer> admitHelperPeer(int fd, const HelperPeerPolicy& policy, std::string* refusal) {
    const auto refuse = [&](std::string why) -> std::optional<HelperPeer> {
        if (refusal != nullptr) *refusal = std::move(why);
        return std::nullopt;
    };
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return refuse("no peer credentials");
    }
    if (credentials.uid < policy.minimumUID) return refuse("user " + std::to_string(credentials.uid));
    if (policy.clientExecutable.empty()) return refuse("no client executable configured");
    struct stat peer {};
    struct stat client {};
    const std::string exe = "/proc/" + std::to_string(credentials.pid) + "/exe";
    if (::stat(exe.c_str(), &peer) != 0) return refuse("peer executable unreadable");
    if (::stat(policy.clientExecutable.c_str(), &client) != 0) return refuse("client executable missing");
    if (peer.st_dev != client.st_dev || peer.st_ino != client.st_ino) return refuse("peer is not the client");
    return HelperPeer{credentials.pid, credentials.uid};
}

struct HelperListener::Connection {
    int fd;
    std::shared_ptr<HelperSession> session;
    std::thread thread;
    std::atomic<bool> finished{false};

    std::mutex writeMutex;  // one frame at a time; guards `broken`
    bool broken = false;

    std::mutex callMutex;  // guards inFlight
    std::condition_variable callsChanged;
    int inFlight = 0;

    Connection(int fd, std::shared_ptr<HelperSession> session) : fd(fd), session(std::move(session)) {}
    ~Connection() { ::close(fd); }

    void send(std::uint32_t callID, const std::string& operation, const std::string& data) {
        std::lock_guard lock(writeMutex);
        if (broken) return;
        try {
            const std::string frame = encodePrivilegedFrame(callID, operation, data);
            const auto deadline = std::chrono::steady_clock::now() + kReplyWriteLimit;
            if (writePrivilegedBytes(fd, frame, deadline) == frame.size()) return;
        } catch (const Error&) {
        }
        // A reply cut short leaves the stream unusable.
        breakLocked();
    }

    void end() {
        std::lock_guard lock(writeMutex);
        breakLocked();
    }

    void callEnded() {
        {
            std::lock_guard lock(callMutex);
            --inFlight;
        }
        callsChanged.notify_all();
    }

private:
    void breakLocked() {
        broken = true;
        ::shutdown(fd, SHUT_RDWR);
    }
};

HelperListener::HelperListener(int listeningFD, HelperPeerPolicy policy, SessionMaker makeSession, FanControl& fans)
    : listeningFD_(listeningFD), policy_(std::move(policy)), makeSession_(std::move(makeSession)), fans_(fans) {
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
    std::size_t count = 0;
    for (const auto& connection : connections_) count += connection->finished ? 0 : 1;
    return count;
}

void HelperListener::run() {
    while (!stopping_) {
        pollfd descriptors[2] = {{listeningFD_, POLLIN, 0}, {wakeFD_, POLLIN, 0}};
        // Wakes at least every second to join the threads of ended connections.
        const int ready = ::poll(descriptors, 2, 1000);
        reapFinished();
        if (ready < 0 && errno != EINTR) waitABit();
        if (ready > 0 && (descriptors[0].revents & POLLIN) != 0 && !stopping_) accept();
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
    for (auto& connection : connections) {
        connection->end();
        connection->callsChanged.notify_all();
    }
    for (auto& connection : connections) {
        if (connection->thread.joinable() && connection->thread.get_id() != std::this_thread::get_id()) {
            connection->thread.join();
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
        if (connection->thread.joinable()) connection->thread.join();
    }
}

void HelperListener::accept() {
    const int fd = ::accept4(listeningFD_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) waitABit();
        return;  // EAGAIN, EINTR, ECONNABORTED: the next poll tells
    }
    const auto peer = admitHelperPeer(fd, policy_);
    if (!peer || connectionCount() >= maximumConnections) {
        ++refused_;
        ::close(fd);
        return;
    }
    std::shared_ptr<HelperSession> session;
    try {
        session = makeSession_(peer->uid);
    } catch (...) {
    }
    if (!session) {
        ++refused_;
        ::close(fd);
        return;
    }
    auto connection = std::make_shared<Connection>(fd, std::move(session));
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the connection closes as it goes out of scope
    connections_.push_back(connection);
    connection->thread = std::thread([this, connection] { serve(connection); });
}

void HelperListener::serve(const std::shared_ptr<Connection>& connection) {
    PrivilegedFrameReader reader(connection->fd);
    try {
        while (auto frame = reader.next(PrivilegedHelperIdentity::maximumMessageBytes)) {
            {
                std::unique_lock lock(connection->callMutex);
                connection->callsChanged.wait(lock, [&] {
                    return connection->inFlight < maximumCallsInFlight || stopping_.load();
                });
                if (stopping_) break;
                ++connection->inFlight;
            }
            dispatch(connection, *frame);
        }
    } catch (...) {
        // A framing or socket error ends the connection like an end of stream.
    }
    const auto& token = connection->session->fanSession();
    token->close();
    fans_.release(token);
    connection->end();
    connection->finished = true;
}

void HelperListener::dispatch(const std::shared_ptr<Connection>& connection, PrivilegedFrame& frame) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    CorvanePrivilegedService::Reply reply = [connection, answered, callID = frame.callID,
                                             name = frame.operation](std::string data) {
        if (answered->exchange(true)) return;
        connection->send(callID, name, data);
        connection->callEnded();
    };
    const auto operation = privilegedServiceOperationFromString(frame.operation);
    if (!operation || (!takesArgument(*operation) && frame.hasData)) {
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
        reply(PrivilegedReply<bool>::failure(PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable))
                  .encoded());
    }
}

}  // namespace corvane
