#pragma once
// The application's one channel to the root helper. Every operation is one call on a shared
// socket connection (PrivilegedHelperConnection), opened lazily, with its own time-out and
// cancellation rule and a strict check of the reply envelope and value.
//
// Calls block the calling thread (run them off the main thread) and may overlap; the client
// is thread-safe and holds no lock while a call waits. A failed call retires the connection
// it used: the next call opens a new one, while calls still in flight on the old one run to
// their end (the old connection closes after the last of them). So a failed 5-second fan
// renewal never cuts off a long clean that shares the connection.
//
// Calls that take a std::stop_token are cancellable: a stop before sending sends nothing, a
// stop while waiting ends the call at once; both throw CancellationError. The destructive
// operations (clean, cleanLogs, prepare, thin, recover) and fan commands cannot be cancelled
// once started: each ends with the reply, a connection error or its time-out.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Corvane/HelperClient/PrivilegedHelperConnection.h"
#include "CorvanePrivilegedCore/CorvanePrivilegedService.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedFanCommand.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

// What one request is about to send (for observers).
struct PrivilegedHelperRequestInfo {
    PrivilegedServiceOperation operation;
    double timeoutSeconds;  // as the operation defines it, before any scaling
    bool cancellable;
};

struct PrivilegedHelperClientOptions {
    // Empty: PrivilegedHelperIdentity::socketPath() at the time of each connection.
    std::string socketPath;
    // The user the helper and its socket folder must belong to.
    uid_t expectedUID = 0;
    // Every time-out is multiplied by this (tests shorten them).
    double timeoutScale = 1.0;
    // Called on the calling thread just before each request is started.
    std::function<void(const PrivilegedHelperRequestInfo&)> onRequest;
};

class PrivilegedHelperClient {
public:
    PrivilegedHelperClient();
    explicit PrivilegedHelperClient(PrivilegedHelperClientOptions options);
    ~PrivilegedHelperClient();
    PrivilegedHelperClient(const PrivilegedHelperClient&) = delete;
    PrivilegedHelperClient& operator=(const PrivilegedHelperClient&) = delete;

    // Forgets the current connection; it closes once no call is in flight on it.
    void disconnect();

    // The helper's status; refused (connection dropped, unsupportedPeer) unless it has
    // version 4, effective user id 0 and build "7". Time-out 120 s.
    PrivilegedHelperStatus status(bool cancellable, std::stop_token stop = {});
    // Status check, then the four cache records. Cancellable; 135 s.
    std::vector<PrivilegedCacheRecord> scan(std::stop_token stop = {});
    // No status check. Not cancellable; 420 s. Outcomes may stop after a failed one (see
    // PrivilegedReplyChecks): selections without an outcome were not attempted.
    std::vector<PrivilegedCacheOutcome> clean(const std::vector<PrivilegedCacheSelection>& selections);
    // Status check, then at most 128 log records. Cancellable; 120 s.
    std::vector<PrivilegedLogRecord> scanLogs(std::stop_token stop = {});
    // As clean(); 420 s.
    std::vector<PrivilegedLogOutcome> cleanLogs(const std::vector<PrivilegedLogSelection>& selections);
    // Validation, status check, at most 65,536 encoded bytes. Not cancellable; 900 s.
    std::vector<PrivilegedApplicationRecord> prepareApplications(const std::vector<std::string>& paths);
    // Validation, at most 65,536 encoded bytes, no status check. Not cancellable; 1,800 s.
    std::vector<PrivilegedApplicationOutcome> thinApplications(
        const std::vector<PrivilegedApplicationSelection>& selections);
    // Status check. Not cancellable; 1,800 s.
    std::vector<PrivilegedApplicationOutcome> recoverApplications();
    // Status check unless `renew`. Not cancellable; 5 s. The helper's Boolean as received.
    bool fanControl(PrivilegedFanCommand command);

private:
    using Connection = std::shared_ptr<PrivilegedHelperConnection>;

    // The current connection (opened if there is none) with a place reserved for one call.
    Connection connected();
    // Retires `connection`, forgetting it when it is still the current one.
    void drop(const Connection& connection);
    // One call through the envelope checks; on any failure the connection is dropped.
    // `accept` runs the operation's value check: a refusal throws `refusal` and drops the
    // connection only when `dropWhenRefused`. Defined beside the operations, its only callers.
    template <class T>
    T request(PrivilegedServiceOperation operation, const std::optional<std::string>& data, double timeoutSeconds,
              bool cancellable, std::stop_token stop, const std::function<bool(const T&)>& accept,
              bool dropWhenRefused,
              PrivilegedOperationErrorCode refusal = PrivilegedOperationErrorCode::invalidRequest);

    PrivilegedHelperClientOptions options_;
    std::mutex mutex_;  // guards connection_
    Connection connection_;
};

}  // namespace corvane
