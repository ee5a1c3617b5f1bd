#pragma once
// The helper's service interface: nine operations, in this order. Every argument is one
// message of JSON bytes (the operations without an argument take none) and every operation is
// answered exactly once with the bytes of a PrivilegedReply envelope:
//
//   status              -> PrivilegedHelperStatus
//   scanCaches          -> [PrivilegedCacheRecord]
//   cleanCaches         PrivilegedCleanupRequest -> [PrivilegedCacheOutcome]
//   scanLogs            -> [PrivilegedLogRecord]
//   cleanLogs           PrivilegedLogRequest -> [PrivilegedLogOutcome]
//   prepareApplications PrivilegedApplicationPreparation -> [PrivilegedApplicationRecord]
//   thinApplications    PrivilegedApplicationRequest -> [PrivilegedApplicationOutcome]
//   recoverApplications -> [PrivilegedApplicationOutcome]
//   fanControl          PrivilegedFanCommand (a bare JSON string) -> Bool

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class PrivilegedServiceOperation {
    status,
    scanCaches,
    cleanCaches,
    scanLogs,
    cleanLogs,
    prepareApplications,
    thinApplications,
    recoverApplications,
    fanControl,
};

inline constexpr std::array<PrivilegedServiceOperation, 9> kAllPrivilegedServiceOperations{
    PrivilegedServiceOperation::status,           PrivilegedServiceOperation::scanCaches,
    PrivilegedServiceOperation::cleanCaches,      PrivilegedServiceOperation::scanLogs,
    PrivilegedServiceOperation::cleanLogs,        PrivilegedServiceOperation::prepareApplications,
    PrivilegedServiceOperation::thinApplications, PrivilegedServiceOperation::recoverApplications,
    PrivilegedServiceOperation::fanControl};

// The operation's name on the wire ("cleanCaches").
std::string_view toString(PrivilegedServiceOperation operation) noexcept;
std::optional<PrivilegedServiceOperation> privilegedServiceOperationFromString(std::string_view name) noexcept;
// Whether the operation carries an argument.
bool takesArgument(PrivilegedServiceOperation operation) noexcept;

// The serving side. Implementations may answer on any thread, but exactly once per call.
class CorvanePrivilegedService {
public:
    using Reply = std::function<void(std::string replyData)>;

    virtual ~CorvanePrivilegedService() = default;

    virtual void status(Reply reply) = 0;
    virtual void scanCaches(Reply reply) = 0;
    virtual void cleanCaches(std::string data, Reply reply) = 0;
    virtual void scanLogs(Reply reply) = 0;
    virtual void cleanLogs(std::string data, Reply reply) = 0;
    virtual void prepareApplications(std::string data, Reply reply) = 0;
    virtual void thinApplications(std::string data, Reply reply) = 0;
    virtual void recoverApplications(Reply reply) = 0;
    virtual void fanControl(std::string data, Reply reply) = 0;

    // Calls the method of `operation`; `data` is ignored by the operations without argument.
    void dispatch(PrivilegedServiceOperation operation, std::string data, Reply reply);
};

}  // namespace corvane
