#pragma once
// A scripted stand-in for the root helper that speaks the real socket protocol: it listens on
// "<folder>/helper.sock", reads request frames, records every call and answers each from a
// script per operation (a reply after a delay, no reply, or a dropped connection). Replies to
// overlapping calls go out independently, in the order their delays end. Thread-safe.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "CorvanePrivilegedCore/CorvanePrivilegedService.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"

namespace corvane::testing {

// Holds back the replies of the actions it is given to until the test opens it.
class FakeHelperGate {
public:
    void open();
    // True once the gate is open; false when `stop` came first.
    bool wait(std::stop_token stop);

private:
    std::mutex mutex_;
    std::condition_variable_any opened_;
    bool open_ = false;
};

struct FakeHelperAction {
    enum class Kind { reply, silent, dropConnection };
    Kind kind = Kind::reply;
    std::string data;  // the reply's data: normally a PrivilegedReply envelope
    double delaySeconds = 0;
    std::shared_ptr<FakeHelperGate> gate;  // when set, the action waits for it after its delay

    // This action, carried out only once `gate` is open.
    FakeHelperAction heldBy(std::shared_ptr<FakeHelperGate> gate) const;

    // Exactly these bytes as the reply's data.
    static FakeHelperAction reply(std::string data, double delaySeconds = 0);
    // {"version":4,"value":<value>}
    static FakeHelperAction value(const PrivilegedJSON& value, double delaySeconds = 0);
    // {"version":4,"error":"<text>"}
    static FakeHelperAction failure(const std::string& text, double delaySeconds = 0);
    // Never answers.
    static FakeHelperAction silent();
    // Closes the connection instead of answering.
    static FakeHelperAction dropConnection(double delaySeconds = 0);
};

struct FakeHelperCall {
    PrivilegedServiceOperation operation;
    std::optional<std::string> data;
    int connection = 0;  // 1 for the first accepted connection
};

class FakePrivilegedHelper {
public:
    // Listens at folder + "/helper.sock"; the folder must exist.
    explicit FakePrivilegedHelper(const std::string& folder);
    ~FakePrivilegedHelper();
    FakePrivilegedHelper(const FakePrivilegedHelper&) = delete;
    FakePrivilegedHelper& operator=(const FakePrivilegedHelper&) = delete;

    const std::string& socketPath() const noexcept { return socketPath_; }

    // Queued actions are used first, in order; then the operation's default. Defaults: a sound
    // status (version 4, build "7", user 0) for status, a failure "unavailable" otherwise.
    void enqueue(PrivilegedServiceOperation operation, FakeHelperAction action);
    void setDefault(PrivilegedServiceOperation operation, FakeHelperAction action);

    std::vector<FakeHelperCall> calls() const;
    std::vector<PrivilegedServiceOperation> operations() const;
    int connectionsAccepted() const;
    // Connections whose peer closed them (or that the fake dropped).
    int connectionsClosed() const;
    // Replies written out in full.
    int repliesWritten() const;
    // Waits until `condition` holds, checking every few milliseconds, up to the time-out (long
    // enough for a loaded machine).
    bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds = 30) const;

    static PrivilegedHelperStatus soundStatus();
    // `envelope` followed by spaces up to exactly `totalBytes` (still valid JSON).
    static std::string padded(std::string envelope, std::size_t totalBytes);

private:
    struct Connection;
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    void respond(std::shared_ptr<Connection> connection, std::uint32_t callID, std::string operation,
                 FakeHelperAction action, std::stop_token stop);
    FakeHelperAction nextAction(PrivilegedServiceOperation operation);

    std::string socketPath_;
    int listenFD_ = -1;
    int wakePipe_[2] = {-1, -1};

    mutable std::mutex mutex_;
    std::map<PrivilegedServiceOperation, std::vector<FakeHelperAction>> queued_;
    std::map<PrivilegedServiceOperation, FakeHelperAction> defaults_;
    std::vector<FakeHelperCall> calls_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::jthread> workers_;
    int accepted_ = 0;
    int closed_ = 0;
    int replied_ = 0;
    bool stopping_ = false;
    std::thread acceptor_;
};

}  // namespace corvane::testing
