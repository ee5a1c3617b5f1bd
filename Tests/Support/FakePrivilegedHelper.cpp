/*
 * Plays a privileged helper on a Unix socket. An accept thread takes connections, and one worker
 * per connection reads frames and logs each call. It answers with the next queued action for that
 * operation, else the operation's default, else a failure. Delayed or gated answers get their own
 * workers, so reading continues meanwhile. Queues, defaults, the call log, the counters and the
 * worker list are guarded by mutex_. The destructor wakes the accept thread through a pipe, shuts
 * down every socket and joins workers until none remain.
 */
#include "Support/FakePrivilegedHelper.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"

namespace corvane::testing {

// Shared by the serving worker and by any responder threads, so the descriptor closes only when
// the last of them releases the connection.
struct FakePrivilegedHelper::Connection {
    int fd;
    int number;
    // Held for a whole frame, so two responders on one connection never interleave their bytes.
    std::mutex writing;

    Connection(int fd, int number) : fd(fd), number(number) {}
    ~Connection() { ::close(fd); }
};

void FakeHelperGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

// True once open() has run, false when stop is requested first. The flag is never reset, so later
// waits pass at once.
bool FakeHelperGate::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return opened_.wait(lock, stop, [this] { return open_; });
}

FakeHelperAction FakeHelperAction::heldBy(std::shared_ptr<FakeHelperGate> gate) const {
    FakeHelperAction held = *this;
    held.gate = std::move(gate);
    return held;
}

FakeHelperAction FakeHelperAction::reply(std::string data, double delaySeconds) {
    return {Kind::reply, std::move(data), delaySeconds};
}

FakeHelperAction FakeHelperAction::value(const PrivilegedJSON& value, double delaySeconds) {
    PrivilegedJSON envelope = PrivilegedJSON::object();
    envelope["version"] = 4;
    envelope["value"] = value;
    return reply(envelope.dump(), delaySeconds);
}

FakeHelperAction FakeHelperAction::failure(const std::string& text, double delaySeconds) {
    PrivilegedJSON envelope = PrivilegedJSON::object();
    envelope["version"] = 4;
    envelope["error"] = text;
    return reply(envelope.dump(), delaySeconds);
}

FakeHelperAction FakeHelperAction::silent() { return {Kind::silent, {}, 0}; }

FakeHelperAction FakeHelperAction::dropConnection(double delaySeconds) {
    return {Kind::dropConnection, {}, delaySeconds};
}

PrivilegedHelperStatus FakePrivilegedHelper::soundStatus() { return PrivilegedHelperStatus("7", 0, {}); }

// Pads with spaces to exactly totalBytes; for example, a 10-byte envelope padded to 16 gains 6
// spaces. A longer envelope throws instead of being cut.
std::string FakePrivilegedHelper::padded(std::string envelope, std::size_t totalBytes) {
    if (envelope.size() > totalBytes) throw std::invalid_argument("envelope longer than the padded size");
    envelope.append(totalBytes - envelope.size(), ' ');
    return envelope;
}

FakePrivilegedHelper::FakePrivilegedHelper(const std::string& folder) : socketPath_(folder + "/helper.sock") {
    // Status calls get a sound status unless a test overrides it; nextAction answers every other
    // operation without a default with failure("unavailable").
    defaults_[PrivilegedServiceOperation::status] = FakeHelperAction::value(soundStatus().toJSON());
    // The destructor writes to this pipe to wake acceptLoop out of its poll, which has no timeout.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    listenFD_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFD_ < 0) throw std::runtime_error(std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The check leaves room for the terminating zero, which the zeroed address already holds.
    if (socketPath_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    ::unlink(socketPath_.c_str());
    if (::bind(listenFD_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFD_, 16) != 0) {
        throw std::runtime_error(std::strerror(errno));
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakePrivilegedHelper::~FakePrivilegedHelper() {
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Setting stopping_ under the lock means acceptLoop adds nothing after this snapshot, so
        // it holds every connection.
        connections = connections_;
    }
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wakePipe_[1], &wake, 1);
    // After the join no thread accepts, so the snapshot stays complete.
    acceptor_.join();
    // Shutting down each socket ends its serve() loop; the descriptors stay open until the last
    // holder releases its Connection.
    for (auto& connection : connections) ::shutdown(connection->fd, SHUT_RDWR);
    // Workers may still be starting responders; take them until none is left.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty()) break;
            workers = std::move(workers_);
            workers_.clear();
        }
        // Stopping first wakes delays, gate waits and writes that watch the token. Clearing the
        // vector then joins the threads outside the lock, because a finishing serve() needs mutex_
        // to count its close.
        for (auto& worker : workers) worker.request_stop();
        workers.clear();  // joins
    }
    ::close(listenFD_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    ::unlink(socketPath_.c_str());
}

void FakePrivilegedHelper::acceptLoop() {
    for (;;) {
        pollfd descriptors[2] = {{listenFD_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // poll blocks without a timeout; an interrupted poll is retried, and any other error ends
        // the loop.
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A wake byte wins even when a connection is also pending.
        if (descriptors[1].revents != 0) return;
        const int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // The flag is tested under the same lock as the push below, so no connection slips past
        // the destructor's snapshot.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Connections are numbered from 1 in accept order, and calls are tagged with that number.
        auto connection = std::make_shared<Connection>(fd, ++accepted_);
        connections_.push_back(connection);
        workers_.emplace_back([this, connection](std::stop_token) { serve(connection); });
    }
}

void FakePrivilegedHelper::serve(std::shared_ptr<Connection> connection) {
    PrivilegedFrameReader reader(connection->fd);
    try {
        // The loop ends when the reader yields no frame, when an operation name is unknown, or
        // when the reader throws an Error.
        while (auto frame = reader.next(1u << 20)) {
            const auto operation = privilegedServiceOperationFromString(frame->operation);
            if (!operation) break;
            FakeHelperAction action;
            {
                std::lock_guard lock(mutex_);
                std::optional<std::string> data;
                if (frame->hasData) data = frame->data;
                calls_.push_back({*operation, std::move(data), connection->number});
                // Called under the lock because it pops the shared queue. The call is logged
                // before the action is chosen, so calls() shows it even if no reply ever comes.
                action = nextAction(*operation);
                // A delayed or held answer gets its own thread, so later calls are served meanwhile.
                if ((action.delaySeconds > 0 || action.gate) && !stopping_) {
                    workers_.emplace_back([this, connection, id = frame->callID, name = frame->operation,
                                           action](std::stop_token stop) {
                        respond(connection, id, name, action, stop);
                    });
                }
            }
            // Immediate answers are written on this thread, in the order their calls arrived.
            if (action.delaySeconds <= 0 && !action.gate) respond(connection, frame->callID, frame->operation, action, {});
        }
    } catch (const Error&) {
    }
    ::shutdown(connection->fd, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        ++closed_;
    }
}

void FakePrivilegedHelper::respond(std::shared_ptr<Connection> connection, std::uint32_t callID,
                                   std::string operation, FakeHelperAction action, std::stop_token stop) {
    // A silent action writes nothing and leaves the connection open.
    if (action.kind == FakeHelperAction::Kind::silent) return;
    if (action.delaySeconds > 0) {
        std::mutex sleeping;
        std::condition_variable_any wake;
        std::unique_lock lock(sleeping);
        // The predicate never holds, so the wait lasts the full delay and ends early only on a
        // stop request, which the second test catches.
        if (wake.wait_for(lock, stop, std::chrono::duration<double>(action.delaySeconds), [] { return false; }) ||
            stop.stop_requested()) {
            return;
        }
    }
    // A gated action first sleeps out any delay and then waits for the gate.
    if (action.gate && !action.gate->wait(stop)) return;
    // Shutting down both directions also ends this connection's serve() loop.
    if (action.kind == FakeHelperAction::Kind::dropConnection) {
        ::shutdown(connection->fd, SHUT_RDWR);
        return;
    }
    const std::string frame = encodePrivilegedFrame(callID, operation, std::string_view(action.data));
    std::lock_guard writing(connection->writing);
    try {
        // Only a complete write counts toward repliesWritten; a short or failed write is ignored.
        if (writePrivilegedBytes(connection->fd, frame, std::nullopt, stop) == frame.size()) {
            std::lock_guard lock(mutex_);
            ++replied_;
        }
    } catch (const Error&) {
    }
}

// The caller must hold mutex_. A queued action is used once, in FIFO order, while a default is
// reused on every call.
FakeHelperAction FakePrivilegedHelper::nextAction(PrivilegedServiceOperation operation) {
    auto& queue = queued_[operation];
    if (!queue.empty()) {
        FakeHelperAction action = std::move(queue.front());
        queue.erase(queue.begin());
        return action;
    }
    const auto found = defaults_.find(operation);
    if (found != defaults_.end()) return found->second;
    return FakeHelperAction::failure("unavailable");
}

void FakePrivilegedHelper::enqueue(PrivilegedServiceOperation operation, FakeHelperAction action) {
    std::lock_guard lock(mutex_);
    queued_[operation].push_back(std::move(action));
}

void FakePrivilegedHelper::setDefault(PrivilegedServiceOperation operation, FakeHelperAction action) {
    std::lock_guard lock(mutex_);
    defaults_[operation] = std::move(action);
}

std::vector<FakeHelperCall> FakePrivilegedHelper::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<PrivilegedServiceOperation> FakePrivilegedHelper::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<PrivilegedServiceOperation> result;
    for (const auto& call : calls_) result.push_back(call.operation);
    return result;
}

int FakePrivilegedHelper::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

int FakePrivilegedHelper::connectionsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int FakePrivilegedHelper::repliesWritten() const {
    std::lock_guard lock(mutex_);
    return replied_;
}

// Takes no lock itself, so the condition may call the locking getters. It polls every 2 ms and
// gives up once the deadline is reached.
bool FakePrivilegedHelper::waitUntil(const std::function<bool()>& condition, double timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                  std::chrono::duration<double>(timeoutSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace corvane::testing
