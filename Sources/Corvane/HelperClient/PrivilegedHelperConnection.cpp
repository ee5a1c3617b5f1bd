/*
 * Client side of the helper's socket. open() checks the socket folder and the peer's uid, then
 * starts a reader thread that routes each reply frame by call id to the pending Call holder.
 * call() registers a holder under mutex_, writes its frame while holding the single write turn,
 * and waits on that holder until a reply, the deadline or a stop. A broken stream fails every
 * pending holder at once through breakConnection(). reserve(), endCall() and retire() count the
 * calls in flight so that close() runs only after the last one ends, and close() joins the reader
 * before it closes the descriptor.
 */
#include "Corvane/HelperClient/PrivilegedHelperConnection.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

// One call's holder: the first outcome wins, later ones are dropped.
struct PrivilegedHelperConnection::Call {
    // Kept so that readLoop can refuse a reply frame that names a different operation.
    PrivilegedServiceOperation operation;
    std::mutex mutex;
    std::condition_variable_any changed;
    // Empty until the first finish(); it then holds either the reply data or a shared error that
    // the waiting thread raises.
    std::optional<std::variant<std::string, std::shared_ptr<const Error>>> result;

    explicit Call(PrivilegedServiceOperation operation) : operation(operation) {}

    void finish(std::variant<std::string, std::shared_ptr<const Error>> outcome) {
        {
            std::lock_guard lock(mutex);
            // A later outcome, such as a reply after a time-out or a break after a reply, is
            // ignored, so the waiter sees exactly one.
            if (result) return;
            result = std::move(outcome);
        }
        // Notified after the lock is released; the waiter checks result again under the same
        // mutex.
        changed.notify_all();
    }
    void fail(const Error& error) { finish(error.clone()); }
};

namespace {

Error invalidConnection(const std::string& why, std::shared_ptr<const Error> cause = {}) {
    return Error::cocoa(kHelperConnectionInvalid, "Il collegamento con l’helper non è valido: " + why,
                        std::move(cause));
}

Error interruptedConnection(std::shared_ptr<const Error> cause) {
    return Error::cocoa(kHelperConnectionInterrupted, "Il collegamento con l’helper si è interrotto.",
                        std::move(cause));
}

}  // namespace

std::shared_ptr<PrivilegedHelperConnection> PrivilegedHelperConnection::open(const std::string& socketPath,
                                                                              uid_t expectedUID) {
    const auto slash = socketPath.find_last_of('/');
    // Rejects a path with no slash or one ending in a slash, since there is then no name to
    // connect to; "/sock" keeps "/" as its folder.
    if (slash == std::string::npos || slash + 1 == socketPath.size()) throw invalidConnection("percorso del socket");
    const std::string folderPath = slash == 0 ? std::string("/") : socketPath.substr(0, slash);
    const std::string name = socketPath.substr(slash + 1);
    fsx::FD folder;
    try {
        folder = PrivilegedHostPaths::openTrustedFolder(folderPath, {expectedUID, false, true});
    } catch (const fsx::SystemError& error) {
        // ENOENT is reported as a missing folder, and any other failure of the folder check as an
        // unprotected one.
        if (error.errnoValue() == ENOENT) throw invalidConnection("cartella del socket assente", error.clone());
        throw invalidConnection("cartella del socket non protetta", error.clone());
    }

    sockaddr_un address{};
    try {
        address = PrivilegedHostPaths::socketAddressIn(folder.get(), name);
    } catch (const fsx::SystemError&) {
        throw invalidConnection("percorso del socket troppo lungo");
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // No descriptor exists on the earlier failures; from here on, each failure closes fd before
    // throwing.
    if (fd < 0) throw invalidConnection("socket", Error::posix(errno).clone());
    // Through the folder just checked, whatever its path leads to by now.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        throw invalidConnection("connessione rifiutata", Error::posix(error).clone());
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        const int error = errno;
        ::close(fd);
        throw invalidConnection("credenziali del peer", Error::posix(error).clone());
    }
    // Compared with the uid the kernel reports for the listening process, not with anything the
    // peer sends.
    if (peer.uid != expectedUID) {
        ::close(fd);
        throw invalidConnection("il peer non è l’helper (utente " + std::to_string(peer.uid) + ")");
    }
    auto connection = std::shared_ptr<PrivilegedHelperConnection>(new PrivilegedHelperConnection(fd));
    // The thread holds a raw pointer; it cannot outlive the object because close(), which the
    // destructor also runs, joins it before the descriptor is closed.
    connection->reader_ = std::thread([raw = connection.get()] { raw->readLoop(); });
    return connection;
}

PrivilegedHelperConnection::PrivilegedHelperConnection(int fd) : fd_(fd) {}

PrivilegedHelperConnection::~PrivilegedHelperConnection() { close(); }

void PrivilegedHelperConnection::readLoop() {
    PrivilegedFrameReader reader(fd_);
    try {
        // Each frame is read against the message limit; an empty result means the stream ended,
        // which breaks the connection with ECONNRESET.
        while (auto frame = reader.next(PrivilegedHelperIdentity::maximumMessageBytes)) {
            std::shared_ptr<Call> call;
            {
                std::lock_guard lock(mutex_);
                const auto found = pending_.find(frame->callID);
                // The call is looked up under mutex_ but finished outside it, so the connection's
                // lock is never held while a Call's mutex is taken.
                if (found != pending_.end()) call = found->second;
            }
            if (!call) continue;  // its call already ended (time-out): dropped
            // A frame over the limit, or one for another operation, fails only its own call with
            // invalidRequest, and the reader keeps going.
            if (frame->oversized || frame->operation != toString(call->operation)) {
                call->fail(PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest));
            } else {
                call->finish(std::move(frame->data));
            }
        }
        breakConnection(Error::posix(ECONNRESET, "The helper closed the connection."));
    } catch (const Error& error) {
        breakConnection(error);
    } catch (const std::exception& error) {
        breakConnection(Error("Corvane.Internal", 1, error.what()));
    }
}

void PrivilegedHelperConnection::breakConnection(const Error& cause) {
    std::vector<std::shared_ptr<Call>> failed;
    std::shared_ptr<const Error> error;
    {
        std::lock_guard lock(mutex_);
        // Only the first cause is kept; every later break, and every later call(), reports that
        // same error.
        if (!broken_) {
            broken_ = true;
            brokenError_ = interruptedConnection(cause.clone()).clone();
        }
        error = brokenError_;
        for (auto& [id, call] : pending_) failed.push_back(call);
    }
    ::shutdown(fd_, SHUT_RDWR);
    for (auto& call : failed) call->finish(error);
}

bool PrivilegedHelperConnection::reserve() {
    std::lock_guard lock(mutex_);
    if (broken_ || closed_ || retired_) return false;
    // Counted before the call exists, so a retire() in between cannot close the socket under the
    // caller.
    ++inFlight_;
    lastUse_ = std::chrono::steady_clock::now();
    return true;
}

bool PrivilegedHelperConnection::idleLongerThan(double seconds) const {
    std::lock_guard lock(mutex_);
    return inFlight_ == 0 && std::chrono::steady_clock::now() - lastUse_ >= std::chrono::duration<double>(seconds);
}

// Call id 0 is never handed out, so endCall(0) gives the place back without touching pending_.
void PrivilegedHelperConnection::abandon() { endCall(0); }

void PrivilegedHelperConnection::endCall(std::uint32_t callID) {
    bool closeNow = false;
    {
        std::lock_guard lock(mutex_);
        if (callID != 0) pending_.erase(callID);
        --inFlight_;
        lastUse_ = std::chrono::steady_clock::now();
        // The last call to end on a retired connection closes it, on the thread that ended that
        // call.
        closeNow = retired_ && inFlight_ == 0;
    }
    if (closeNow) close();
}

void PrivilegedHelperConnection::retire() {
    bool closeNow = false;
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
        closeNow = inFlight_ == 0;
    }
    if (closeNow) close();
}

void PrivilegedHelperConnection::close() {
    // closeMutex_ makes a second closer wait until the first has joined the reader and closed the
    // descriptor, so neither returns while that is still under way.
    std::lock_guard closing(closeMutex_);
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
    }
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown above lets the reader's read return, so this join does not wait forever on a
    // quiet socket.
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
}

std::string PrivilegedHelperConnection::call(PrivilegedServiceOperation operation,
                                             const std::optional<std::string>& data, double timeoutSeconds,
                                             bool cancellable, std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers waiting for the write turn, writing the frame and waiting for the reply.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    // An empty token makes stop_possible() false, so the wait below uses only the deadline.
    if (!cancellable) stop = {};

    // The caller's reservation ends with this call, whatever happens.
    struct EndGuard {
        PrivilegedHelperConnection* connection;
        std::uint32_t id = 0;
        // Also runs during unwinding, including when the broken-or-closed error below is raised;
        // until an id is set, it only gives the place back.
        ~EndGuard() { connection->endCall(id); }
    } endGuard{this};

    auto call = std::make_shared<Call>(operation);
    std::uint32_t callID = 0;
    {
        std::lock_guard lock(mutex_);
        if (broken_ || closed_) {
            // A broken connection raises the error recorded when it broke; a closed one raises a
            // fresh invalid-connection error.
            auto error = brokenError_ ? brokenError_ : invalidConnection("chiuso").clone();
            error->raise();
        }
        callID = nextCallID_++;
        // Skips 0 after wrap-around: after 4294967295 the counter becomes 0 and is set to 1, which
        // keeps 0 as the "no call" id.
        if (nextCallID_ == 0) nextCallID_ = 1;
        pending_[callID] = call;
        endGuard.id = callID;
    }

    // When the call is already cancelled, nothing is written, and the outcome is taken from the
    // holder below like any other.
    if (stop.stop_requested()) {
        call->fail(CancellationError());
    } else {
        std::optional<std::string_view> argument;
        if (data) argument = *data;
        const std::string frame = encodePrivilegedFrame(callID, toString(operation), argument);
        bool myTurn = false;
        {
            std::unique_lock turn(writeMutex_);
            myTurn = writeTurn_.wait_until(turn, deadline, [&] { return !writing_; });
            if (myTurn) writing_ = true;
        }
        // The turn was not free before the deadline, so no part of this frame was written and the
        // stream stays usable.
        if (!myTurn) {
            call->fail(PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit));
        } else {
            try {
                const std::size_t written = writePrivilegedBytes(fd_, frame, deadline, stop);
                if (written < frame.size()) {
                    if (stop.stop_requested()) {
                        call->fail(CancellationError());
                    } else {
                        call->fail(PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit));
                    }
                    // A frame cut short leaves the stream unusable for every call on it.
                    if (written > 0) breakConnection(Error::posix(ETIMEDOUT));
                }
            } catch (const Error& error) {
                // A write error breaks the connection, which also finishes this call because it is
                // still in pending_.
                breakConnection(error);
            }
            {
                std::lock_guard turn(writeMutex_);
                writing_ = false;
            }
            // Only one waiter is woken, because only one can take the turn.
            writeTurn_.notify_one();
        }
    }

    std::unique_lock lock(call->mutex);
    const auto ready = [&] { return call->result.has_value(); };
    if (stop.stop_possible()) {
        call->changed.wait_until(lock, stop, deadline, ready);
    } else {
        call->changed.wait_until(lock, deadline, ready);
    }
    // Filled under the holder's mutex, so finish() ignores a reply that arrives after this point.
    if (!call->result) {
        if (stop.stop_requested()) {
            call->result = CancellationError().clone();
        } else {
            call->result = PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit).clone();
        }
    }
    // Moved out under the lock, then raised or returned after unlocking; the guard then removes
    // the call from pending_, so the reader drops any later frames for its id.
    auto result = std::move(*call->result);
    lock.unlock();
    if (auto* error = std::get_if<std::shared_ptr<const Error>>(&result)) (*error)->raise();
    return std::move(std::get<std::string>(result));
}

}  // namespace corvane
