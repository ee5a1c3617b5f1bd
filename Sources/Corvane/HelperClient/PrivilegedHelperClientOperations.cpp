// The helper operations, one per service method: whether a status check comes first, what is
// validated and encoded before sending, the time-out and cancellation rule, and the check of
// the reply value (whose refusal drops the connection for the reading operations only).
// Nothing is sent after a failed status check, validation or encoding.

#include <algorithm>

#include "Corvane/HelperClient/PrivilegedHelperClient.h"
#include "Corvane/HelperClient/PrivilegedReplyChecks.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"

namespace corvane {

namespace {

using Op = PrivilegedServiceOperation;

// Each of these is passed to request() as a time-out in seconds, and request() multiplies it by
// options_.timeoutScale before the connection sees it.
constexpr double kStatusTimeout = 120;
constexpr double kCleanTimeout = 420;
constexpr double kLogScanTimeout = 120;
constexpr double kPrepareTimeout = 900;
constexpr double kThinTimeout = 1800;
constexpr double kRecoverTimeout = 1800;
constexpr double kFanTimeout = 5;

// Grows with the number of cache ids, 30 seconds each plus 15, but never goes under 120: 3 ids
// give 30*3+15 = 105, raised to 120, and 6 ids give 195.
double cacheScanTimeout() {
    return std::max(30.0 * static_cast<double>(kAllPrivilegedCacheIDs.size()) + 15.0, 120.0);
}

// Encoded application requests must fit the helper's message limit.
std::string boundedEncoding(const PrivilegedJSON& json) {
    std::string data = privilegedCoding::encode(json);
    // Checked after encoding, on the bytes that would be sent; a request that is too large throws
    // invalidRequest before any connection is taken.
    if (data.size() > PrivilegedHelperIdentity::maximumMessageBytes) {
        throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest);
    }
    return data;
}

}  // namespace

// The shared path for every operation: report the request to the optional onRequest hook, take a
// connection, send, decode the reply as T, then run the optional accept check. Any throw from the
// call or from decoding drops that connection and is rethrown. A refused value drops it only when
// dropWhenRefused is set, and then throws `refusal`.
template <class T>
T PrivilegedHelperClient::request(PrivilegedServiceOperation operation, const std::optional<std::string>& data,
                                  double timeoutSeconds, bool cancellable, std::stop_token stop,
                                  const std::function<bool(const T&)>& accept, bool dropWhenRefused,
                                  PrivilegedOperationErrorCode refusal) {
    if (options_.onRequest) options_.onRequest({operation, timeoutSeconds, cancellable});
    const Connection connection = connected();
    // Optional because a T exists only once the reply has been read; every path that reaches the
    // accept check has set it.
    std::optional<T> value;
    try {
        const std::string reply =
            connection->call(operation, data, timeoutSeconds * options_.timeoutScale, cancellable, std::move(stop));
        value = PrivilegedReply<T>::read(reply);
    } catch (...) {
        drop(connection);
        throw;
    }
    // An empty accept, as fanControl passes, takes any decoded value.
    if (accept && !accept(*value)) {
        if (dropWhenRefused) drop(connection);
        throw PrivilegedOperationError(refusal);
    }
    return std::move(*value);
}

// A status that the checks refuse drops the connection and throws unsupportedPeer; operations that
// call this first therefore send nothing to such a peer.
PrivilegedHelperStatus PrivilegedHelperClient::status(bool cancellable, std::stop_token stop) {
    return request<PrivilegedHelperStatus>(Op::status, std::nullopt, kStatusTimeout, cancellable, std::move(stop),
                                           PrivilegedReplyChecks::status, true,
                                           PrivilegedOperationErrorCode::unsupportedPeer);
}

std::vector<PrivilegedCacheRecord> PrivilegedHelperClient::scan(std::stop_token stop) {
    // Uses the same stop token as the scan itself, so a cancel during the status check ends both;
    // if the status check throws, the scan is never sent.
    status(true, stop);
    return request<std::vector<PrivilegedCacheRecord>>(Op::scanCaches, std::nullopt, cacheScanTimeout(), true,
                                                        std::move(stop), PrivilegedReplyChecks::cacheScan, true);
}

std::vector<PrivilegedCacheOutcome> PrivilegedHelperClient::clean(
    const std::vector<PrivilegedCacheSelection>& selections) {
    const PrivilegedCleanupRequest cleanup(selections, PrivilegedHelperIdentity::protocolVersion);
    cleanup.validate();
    const std::string data = privilegedCoding::encode(cleanup.toJSON());
    // Not cancellable and given an empty stop token, so it runs until its reply or its time-out.
    // The reply check pairs the outcomes with the selections, and a refusal throws without
    // dropping the connection.
    return request<std::vector<PrivilegedCacheOutcome>>(
        Op::cleanCaches, data, kCleanTimeout, false, {},
        [&](const std::vector<PrivilegedCacheOutcome>& outcomes) {
            return PrivilegedReplyChecks::cacheCleanup(selections, outcomes);
        },
        false);
}

std::vector<PrivilegedLogRecord> PrivilegedHelperClient::scanLogs(std::stop_token stop) {
    status(true, stop);
    return request<std::vector<PrivilegedLogRecord>>(Op::scanLogs, std::nullopt, kLogScanTimeout, true,
                                                      std::move(stop), PrivilegedReplyChecks::logScan, true);
}

std::vector<PrivilegedLogOutcome> PrivilegedHelperClient::cleanLogs(
    const std::vector<PrivilegedLogSelection>& selections) {
    const PrivilegedLogRequest cleanup(selections, PrivilegedHelperIdentity::protocolVersion);
    cleanup.validate();
    const std::string data = privilegedCoding::encode(cleanup.toJSON());
    return request<std::vector<PrivilegedLogOutcome>>(
        Op::cleanLogs, data, kCleanTimeout, false, {},
        [&](const std::vector<PrivilegedLogOutcome>& outcomes) {
            return PrivilegedReplyChecks::logCleanup(selections, outcomes);
        },
        false);
}

std::vector<PrivilegedApplicationRecord> PrivilegedHelperClient::prepareApplications(
    const std::vector<std::string>& paths) {
    // Validation comes before the status check, so an invalid list fails without contacting the
    // helper; the status check cannot be cancelled, and the encoding is bounded to the message
    // limit.
    const PrivilegedApplicationPreparation preparation(paths, PrivilegedHelperIdentity::protocolVersion);
    preparation.validate();
    status(false);
    const std::string data = boundedEncoding(preparation.toJSON());
    // Unlike the cleaning operations, a refused reply here drops the connection.
    return request<std::vector<PrivilegedApplicationRecord>>(
        Op::prepareApplications, data, kPrepareTimeout, false, {},
        [&](const std::vector<PrivilegedApplicationRecord>& records) {
            return PrivilegedReplyChecks::preparation(paths, records);
        },
        true);
}

std::vector<PrivilegedApplicationOutcome> PrivilegedHelperClient::thinApplications(
    const std::vector<PrivilegedApplicationSelection>& selections) {
    const PrivilegedApplicationRequest thinning(selections, PrivilegedHelperIdentity::protocolVersion);
    thinning.validate();
    const std::string data = boundedEncoding(thinning.toJSON());
    return request<std::vector<PrivilegedApplicationOutcome>>(
        Op::thinApplications, data, kThinTimeout, false, {},
        [&](const std::vector<PrivilegedApplicationOutcome>& outcomes) {
            return PrivilegedReplyChecks::thinning(selections, outcomes);
        },
        false);
}

std::vector<PrivilegedApplicationOutcome> PrivilegedHelperClient::recoverApplications() {
    // Sends no request body; only the status check comes first.
    status(false);
    return request<std::vector<PrivilegedApplicationOutcome>>(Op::recoverApplications, std::nullopt,
                                                               kRecoverTimeout, false, {},
                                                               PrivilegedReplyChecks::recovery, false);
}

bool PrivilegedHelperClient::fanControl(PrivilegedFanCommand command) {
    // A renew command skips the status check and goes straight to the fan request; every other
    // command checks the status first.
    if (command != PrivilegedFanCommand::renew) status(false);
    const std::string data = encodePrivileged(command);
    // No accept check and no drop on refusal: any decoded bool is returned, within the 5-second
    // limit.
    return request<bool>(Op::fanControl, data, kFanTimeout, false, {}, {}, false);
}

}  // namespace corvane
