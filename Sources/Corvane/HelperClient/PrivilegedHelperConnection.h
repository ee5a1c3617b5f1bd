#pragma once
// One connection of the application to the helper's socket, shared by overlapping calls.
//
// Opening checks the peer in place of a code-signing pin: the socket's folder, reached from "/"
// by descriptor without following a link, must belong to the expected user (root) and be
// writable by nobody else, as must every folder on the way (a root-owned sticky folder such as
// /tmp may be passed through); the socket is then connected to through that folder's
// descriptor, and the process that listens must run as the expected user (SO_PEERCRED). A reader thread takes reply frames off the
// socket and hands each to the call waiting for its call id; replies for calls that have
// already ended (after their time-out) are dropped. Each call waits on its own holder, so its
// time-out and cancellation never depend on the other calls.
//
// The connection closes only when it has been retired and no call is in flight on it: a
// failed call retires it, but calls still running on it (a long clean) run to their end.
// A connection whose socket broke (peer gone, framing error) fails every call in flight and
// refuses new ones. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <thread>

#include "Corvane/Shared/Error.h"
#include "CorvanePrivilegedCore/CorvanePrivilegedService.h"

namespace corvane {

// Connection errors, in the platform's vocabulary: the connection broke while a call was in
// flight, or it could not be made (no helper, or a peer that fails the checks).
inline constexpr int kHelperConnectionInterrupted = 4097;
inline constexpr int kHelperConnectionInvalid = 4099;

class PrivilegedHelperConnection {
public:
    // Connects to `socketPath` after the folder check, then checks the peer's user id. Throws a
    // Cocoa error kHelperConnectionInvalid (with the POSIX cause as underlying error).
    static std::shared_ptr<PrivilegedHelperConnection> open(const std::string& socketPath, uid_t expectedUID);

    ~PrivilegedHelperConnection();
    PrivilegedHelperConnection(const PrivilegedHelperConnection&) = delete;
    PrivilegedHelperConnection& operator=(const PrivilegedHelperConnection&) = delete;

    // Takes a place for one call; false when the connection is broken, retired or closed. A
    // reserved connection stays open until call() or abandon() gives the place back.
    bool reserve();
    void abandon();
    // True when no call is in flight and none has been made or ended for `seconds`.
    bool idleLongerThan(double seconds) const;

    // Sends one call on a reserved place (and gives the place back) and blocks until its
    // outcome: returns the reply data, or throws timeLimit when nothing came within
    // `timeoutSeconds`, CancellationError when `cancellable` and `stop` was requested (before
    // sending or while waiting), invalidRequest for a reply over the message limit, or a
    // connection error. A non-cancellable call ignores `stop`.
    std::string call(PrivilegedServiceOperation operation, const std::optional<std::string>& data,
                     double timeoutSeconds, bool cancellable, std::stop_token stop);

    // Marks the connection for closing: at once when no call is in flight, else when the last
    // one ends. Idempotent.
    void retire();

private:
    struct Call;

    PrivilegedHelperConnection(int fd);
    void readLoop();
    void breakConnection(const Error& cause);
    // Gives a place back (and forgets the call, when it has an id); closes a retired
    // connection when it was the last.
    void endCall(std::uint32_t callID);
    void close();

    int fd_;
    std::thread reader_;
    mutable std::mutex mutex_;  // guards the fields below
    std::map<std::uint32_t, std::shared_ptr<Call>> pending_;
    std::uint32_t nextCallID_ = 1;
    int inFlight_ = 0;
    std::chrono::steady_clock::time_point lastUse_ = std::chrono::steady_clock::now();
    bool retired_ = false;
    bool broken_ = false;
    bool closed_ = false;
    std::shared_ptr<const Error> brokenError_;
    // One frame at a time on the socket: `writing_` is the turn, waited for until a deadline.
    std::mutex writeMutex_;
    std::condition_variable writeTurn_;
    bool writing_ = false;
    std::mutex closeMutex_;
};

}  // namespace corvane
