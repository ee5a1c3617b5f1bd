/*
 * Carries out each connection's calls: status and fan control answer at once, while the seven
 * other entry points wrap a do-method in enqueue, whose work item runs on the shared operations
 * queue once the work ledger admits it. Every do-method runs its steps inside replying, so any
 * throw, including a refusal from requireAdministrator, becomes a failure reply instead of leaving
 * the queue. Scans go through scanReply, which reads and feeds the shared HelperScanMemory.
 * Preparation fills preparedApplications_ with tokens that doThin consumes. Refusals and
 * remembered answers call holdCaller, so the user's next call waits answerSpacing.
 */
#include "CorvanePrivilegedHelper/HelperSession.h"

#include <chrono>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedFanCommand.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

// Room for getpwuid_r's strings; a record that does not fit makes the lookup fail, and the home is
// then unknown.
constexpr std::size_t kPasswordBufferBytes = 16384;

using Code = PrivilegedOperationErrorCode;

// Every refusal is a thrown PrivilegedOperationError, which the enclosing replying() turns into a
// failure reply.
[[noreturn]] void refuse(Code code) { throw PrivilegedOperationError(code); }

// The reply data of one operation: the value `body` computes, or the failure of whatever it
// threw.
template <class T, class Body>
std::string replying(Body&& body) {
    // The catch order keeps as much as it can: an Error keeps its typed failure, another standard
    // exception keeps only its message, and anything else becomes the text of `unavailable`.
    try {
        return PrivilegedReply<T>::success(body()).encoded();
    } catch (const Error& error) {
        return PrivilegedReply<T>::failure(error).encoded();
    } catch (const std::exception& error) {
        return PrivilegedReply<T>::failure(std::string(error.what())).encoded();
    } catch (...) {
        return PrivilegedReply<T>::failure(std::string(toString(Code::unavailable))).encoded();
    }
}

void checkSize(const std::string& data) {
    if (data.size() > PrivilegedHelperIdentity::maximumMessageBytes) refuse(Code::invalidRequest);
}

// Tokens are compared in their canonical (upper-case) text; the request's validate() has
// already made sure each one is a UUID.
std::string canonicalToken(const std::string& token) {
    // A token that does not parse is looked up as given.
    const auto uuid = UUID::parse(token);
    return uuid ? uuid->string() : token;
}

template <class Record>
std::vector<Record> redacted(std::vector<Record> records) {
    for (auto& record : records) {
        record.canClean = false;
        record.token.reset();
        record.diagnostic = HelperSession::administratorRequired;
    }
    return records;
}

}  // namespace

SerialQueue& HelperSession::operationsQueue() {
    // Allocated and never deleted, so the queue is not destroyed at exit while sessions may still
    // use it.
    static SerialQueue* queue = new SerialQueue("io.corvane.PrivilegedHelper.operations");
    return *queue;
}

std::optional<std::string> HelperSession::authenticatedHome(std::uint32_t uid) {
    std::vector<char> buffer(kPasswordBufferBytes, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // An unknown user or a failed lookup, including a record too large for the buffer, gives no
    // home.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) return std::nullopt;
    if (result->pw_dir == nullptr) return std::nullopt;
    const std::string home = result->pw_dir;
    // Relative, empty and root homes are refused, so the allowed root built from the home is never
    // relative and never a second spelling of "/Applications".
    if (home.empty() || home.front() != '/' || home == "/") return std::nullopt;
    // On the host the database's folder is used; inside a Mac root the home is rebuilt from the
    // name, e.g. a user named x gives "/Users/x", whatever pw_dir says.
    if (MacRoot::current().isHost()) return home;
    if (result->pw_name == nullptr || *result->pw_name == '\0') return std::nullopt;
    return std::string("/Users/") + result->pw_name;
}

std::shared_ptr<HelperSession> HelperSession::make(std::uint32_t uid, HelperSessionContext context) {
    // make_shared cannot reach the private constructor; the session must be owned by a shared_ptr
    // because enqueue calls shared_from_this.
    return std::shared_ptr<HelperSession>(new HelperSession(uid, std::move(context)));
}

HelperSession::HelperSession(std::uint32_t uid, HelperSessionContext context) : uid_(uid), context_(std::move(context)) {
    // Each empty context member takes its process-wide default, so a caller may supply only the
    // members it replaces.
    if (context_.operations == nullptr) context_.operations = &operationsQueue();
    if (context_.fans == nullptr) context_.fans = &FanControl::shared();
    if (context_.work == nullptr) context_.work = &HelperWorkLedger::shared();
    if (context_.scans == nullptr) context_.scans = &HelperScanMemory::shared();
    // The production factory is built only when some engine maker is missing; when all three are
    // supplied, an empty factory stands in and is never read.
    const HelperEngineFactory production =
        context_.engines.caches && context_.engines.logs && context_.engines.applications
            ? HelperEngineFactory{}
            : HelperEngineFactory::production();
    if (!context_.engines.caches) context_.engines.caches = production.caches;
    if (!context_.engines.logs) context_.engines.logs = production.logs;
    if (!context_.engines.applications) context_.engines.applications = production.applications;
    if (!context_.isAdministrator) context_.isAdministrator = [](std::uint32_t u) { return corvane_user_is_administrator(u); };
    if (!context_.uptime) context_.uptime = systemUptime;
    if (!context_.effectiveUID) context_.effectiveUID = [] { return static_cast<std::uint32_t>(::geteuid()); };
    if (!context_.authenticatedHome) context_.authenticatedHome = authenticatedHome;

    // The engines are built once per session here, so an engine maker that throws makes make()
    // itself throw.
    logs_ = context_.engines.logs(logStagingMacPath, 0);
    fanSession_ = std::make_shared<FanControlSession>();
    engine_ = context_.engines.caches(uid_, cacheStagingMacPath, 0);
    // Thinning may touch only the system Applications folder and, when the home is known, the
    // user's own; an unknown home leaves only the first.
    std::vector<std::string> allowedRoots{"/Applications"};
    if (const auto home = context_.authenticatedHome(uid_)) allowedRoots.push_back(*home + "/Applications");
    applications_ = context_.engines.applications(std::move(allowedRoots), uid_, thinningStateMacPath);
}

bool HelperSession::isAdministrator() const { return context_.isAdministrator(uid_); }

// The lane is keyed by user id, so the hold delays every session of that user, not just this
// connection.
void HelperSession::holdCaller() const {
    context_.operations->holdLane(uid_, SerialQueue::Clock::now() + context_.answerSpacing);
}

std::optional<SerialQueue::Clock::time_point> HelperSession::heldUntil() const {
    return context_.operations->heldUntil(uid_);
}

// The lane is held before the throw, so a refusal costs the caller the same spacing as a
// remembered answer.
void HelperSession::requireAdministrator(Code code) const {
    if (isAdministrator()) return;
    holdCaller();
    refuse(code);
}

void HelperSession::enqueue(Reply reply, std::function<std::string(HelperSession&)> work) {
    // A closed session queues nothing; admit asks isAdministrator only when the places left are
    // the administrators'.
    if (closed_ || !context_.work->admit(uid_, [this] { return isAdministrator(); })) {
        // Answered at once, like a refusal: the user's next call waits the spacing.
        holdCaller();
        // The refusal is delivered synchronously, before enqueue returns, on the calling thread.
        reply(PrivilegedReply<bool>::failure(PrivilegedOperationError(Code::unavailable)).encoded());
        return;
    }
    // The reply travels in a box so the work item owns exactly one copy of it.
    auto callback = std::make_shared<Reply>(std::move(reply));
    context_.operations->async(
        [self = shared_from_this(), callback, work = std::move(work)] {
            // The ledger count ends as the item starts; close() releases only the items discard()
            // removed, so each admitted item is released once.
            self->context_.work->release(self->uid_);
            // Its connection ended while the item was still waiting to be discarded.
            if (self->closed_) return;
            std::string data;
            try {
                data = work(*self);
            } catch (...) {
                data = PrivilegedReply<bool>::failure(std::string(toString(Code::unavailable))).encoded();
            }
            (*callback)(std::move(data));
        },
        this, uid_);
}

void HelperSession::close() {
    // Only the first call discards; the number of items discard() took off the queue is released
    // from the ledger at once.
    if (closed_.exchange(true)) return;
    context_.work->release(uid_, context_.operations->discard(this));
}

void HelperSession::status(Reply reply) {
    reply(replying<PrivilegedHelperStatus>([&] {
        // Gathers the pending recoveries of all three engines; the log and application engines
        // give only paths, so their second member is nullopt.
        std::vector<PrivilegedRecovery> recoveries = engine_->pendingRecoveries();
        for (auto& path : logs_->pendingRecoveries()) recoveries.push_back({std::move(path), std::nullopt});
        for (auto& path : applications_->pendingRecoveries()) recoveries.push_back({std::move(path), std::nullopt});
        return PrivilegedHelperStatus(std::string(PrivilegedHelperIdentity::helperBuild), context_.effectiveUID(),
                                      std::move(recoveries));
    }));
}

void HelperSession::scanCaches(Reply reply) {
    enqueue(std::move(reply), [](HelperSession& session) { return session.doScanCaches(); });
}

void HelperSession::cleanCaches(std::string data, Reply reply) {
    enqueue(std::move(reply), [data = std::move(data)](HelperSession& session) { return session.doCleanCaches(data); });
}

void HelperSession::scanLogs(Reply reply) {
    enqueue(std::move(reply), [](HelperSession& session) { return session.doScanLogs(); });
}

void HelperSession::cleanLogs(std::string data, Reply reply) {
    enqueue(std::move(reply), [data = std::move(data)](HelperSession& session) { return session.doCleanLogs(data); });
}

void HelperSession::prepareApplications(std::string data, Reply reply) {
    enqueue(std::move(reply), [data = std::move(data)](HelperSession& session) { return session.doPrepare(data); });
}

void HelperSession::thinApplications(std::string data, Reply reply) {
    enqueue(std::move(reply), [data = std::move(data)](HelperSession& session) { return session.doThin(data); });
}

void HelperSession::recoverApplications(Reply reply) {
    enqueue(std::move(reply), [](HelperSession& session) { return session.doRecover(); });
}

void HelperSession::fanControl(std::string data, Reply reply) {
    // Answered on the connection's thread, so a refusal holds the user's lane as a queued one does:
    // the user's connections read their next call only after the spacing.
    const auto refused = [&] {
        holdCaller();
        reply(PrivilegedReply<bool>::failure(std::string(fanRefusal)).encoded());
    };
    // The size is checked before decoding, so an oversized argument is never parsed.
    if (data.size() > maximumFanArgumentBytes) return refused();
    PrivilegedFanCommand command{};
    try {
        command = PrivilegedCoding<PrivilegedFanCommand>::decode(privilegedCoding::parse(data));
    } catch (...) {
        return refused();
    }
    // A refusal is remembered for the spacing: a flood of fan calls costs one group lookup per
    // spacing, as a flood of queued calls does.
    const auto now = SerialQueue::Clock::now().time_since_epoch().count();
    // While a refusal is remembered no group lookup is made; e.g. a refusal at tick t with a 250
    // ms spacing refuses every fan call until t plus 250 ms in ticks.
    if (now < fanRefusedUntil_.load()) return refused();
    if (!isAdministrator()) {
        fanRefusedUntil_ = now + std::chrono::duration_cast<SerialQueue::Clock::duration>(context_.answerSpacing).count();
        return refused();
    }
    // The reply is boxed so the fan control's callback can be copied while the reply is called
    // once, with whatever bool the fan control reports.
    auto callback = std::make_shared<Reply>(std::move(reply));
    context_.fans->run(command, fanSession_,
                       [callback](bool value) { (*callback)(PrivilegedReply<bool>::success(value).encoded()); });
}

privilegedwork::YieldScope HelperSession::givingWay() const {
    // The queue pointer is copied into the scope's callback, which yields to other lanes and
    // returns the time given away in seconds.
    return privilegedwork::YieldScope([queue = context_.operations] {
        return std::chrono::duration<double>(queue->yieldToOtherLanes()).count();
    });
}

// A scan's reply: for an administrator always a walk; for anyone else the last walk's records
// while they are fresh or another walk is under way, else a walk; every walk is remembered.
template <class Record, class Walk, class Remembered, class Mark, class Remember>
std::string HelperSession::scanReply(Walk walk, Remembered remembered, Mark mark, Remember remember) {
    return replying<std::vector<Record>>([&] {
        // Asked once, so the choice between remembered figures, a walk, and redaction follows a
        // single answer.
        const bool administrator = isAdministrator();
        if (!administrator) {
            // A value here means the last walk is fresh or another walk is under way; nullopt
            // sends this caller to walk.
            if (auto known = remembered(context_.uptime())) {
                holdCaller();
                return redacted(std::move(*known));
            }
        }
        std::vector<Record> records;
        {
            // Both live only for the walk: the mark sends other non-administrators to the
            // remembered figures meanwhile, and the yield scope lets other lanes run between
            // slices.
            const auto walking = mark();
            const auto yielding = givingWay();
            records = walk();
        }
        // Stamped when the walk ends, so the minute of freshness starts then; a walk that throws
        // remembers nothing and leaves the last figures in place.
        remember(records, context_.uptime());
        // A non-administrator whose call forced the walk still gets it redacted.
        return administrator ? records : redacted(std::move(records));
    });
}

std::string HelperSession::doScanCaches() {
    HelperScanMemory& memory = *context_.scans;
    return scanReply<PrivilegedCacheRecord>([&] { return engine_->scan(); },
                                            [&](double now) { return memory.caches(now); },
                                            [&] { return memory.walkingCaches(); },
                                            [&](const auto& records, double now) { memory.rememberCaches(records, now); });
}

std::string HelperSession::doScanLogs() {
    HelperScanMemory& memory = *context_.scans;
    return scanReply<PrivilegedLogRecord>([&] { return logs_->scan(); }, [&](double now) { return memory.logs(now); },
                                          [&] { return memory.walkingLogs(); },
                                          [&](const auto& records, double now) { memory.rememberLogs(records, now); });
}

std::string HelperSession::doCleanCaches(const std::string& data) {
    return replying<std::vector<PrivilegedCacheOutcome>>([&] {
        // The administrator test precedes the size check and decoding, so a non-administrator is
        // refused, and held, whatever the data.
        requireAdministrator(Code::unsupportedPeer);
        checkSize(data);
        const auto request = PrivilegedCleanupRequest::fromJSON(privilegedCoding::parse(data));
        return engine_->clean(request);
    });
}

std::string HelperSession::doCleanLogs(const std::string& data) {
    return replying<std::vector<PrivilegedLogOutcome>>([&] {
        requireAdministrator(Code::invalidRequest);
        checkSize(data);
        const auto request = PrivilegedLogRequest::fromJSON(privilegedCoding::parse(data));
        return logs_->clean(request);
    });
}

std::string HelperSession::doPrepare(const std::string& data) {
    return replying<std::vector<PrivilegedApplicationRecord>>([&] {
        requireAdministrator(Code::invalidRequest);
        checkSize(data);
        const auto preparation = PrivilegedApplicationPreparation::fromJSON(privilegedCoding::parse(data));
        // A validation failure ends the call before earlier preparations are dropped.
        preparation.validate();

        // Each preparation replaces the last: every token handed out before stops working, even if
        // this call fails later.
        preparedApplications_.clear();
        const double start = context_.uptime();
        std::vector<PrivilegedApplicationRecord> records;
        for (const auto& path : preparation.paths) {
            // The limit is checked before each path, so one slow prepare may run past it; reaching
            // it fails the whole call with no records, while tokens already made stay in the map.
            if (context_.uptime() >= start + preparationSeconds) refuse(Code::timeLimit);
            PrivilegedApplicationRecord record;
            record.applicationPath = path;
            std::optional<UniversalThinningPlan> plan;
            // A path that fails to prepare becomes a record with a diagnostic instead of failing
            // the call.
            try {
                plan = applications_->prepare(path);
            } catch (const Error& error) {
                record.diagnostic = privilegedErrorText(error);
            } catch (const std::exception& error) {
                record.diagnostic = error.what();
            }
            // A plan for another path than the one asked is dropped, so a token always stands for
            // the exact path the caller named.
            if (plan && plan->applicationPath != path) {
                plan.reset();
                record.diagnostic = std::string(toString(Code::invalidRequest));
            }
            if (plan) {
                const std::string token = newUUIDString();
                record.bytes = plan->estimatedBytes;
                record.architecture = plan->architectureName;
                record.fileCount = plan->fileCount();
                record.canThin = true;
                record.token = token;
                // The stored time is when the plan was made, which doThin compares with
                // preparedLifetimeSeconds.
                preparedApplications_[token] = PreparedApplication{std::move(*plan), context_.uptime()};
            }
            records.push_back(std::move(record));
        }
        return records;
    });
}

std::string HelperSession::doThin(const std::string& data) {
    return replying<std::vector<PrivilegedApplicationOutcome>>([&] {
        requireAdministrator(Code::invalidRequest);
        checkSize(data);
        const auto request = PrivilegedApplicationRequest::fromJSON(privilegedCoding::parse(data));
        request.validate();

        // Each token is used once, whatever happens next.
        const auto prepared = preparedApplications_;
        for (const auto& selection : request.selections) preparedApplications_.erase(canonicalToken(selection.token));

        const double start = context_.uptime();
        std::vector<const UniversalThinningPlan*> plans;
        for (const auto& selection : request.selections) {
            const auto found = prepared.find(canonicalToken(selection.token));
            // One unknown, mismatched or stale selection fails the whole request before anything
            // is thinned; e.g. a plan made at uptime 100 is stale for a request starting after
            // 1900.
            if (found == prepared.end() || found->second.plan.applicationPath != selection.applicationPath ||
                start - found->second.created > preparedLifetimeSeconds) {
                refuse(Code::staleScan);
            }
            plans.push_back(&found->second.plan);
        }

        // Every plan is validated before the first is performed, so a validation that throws ends
        // the request before any application changes.
        const double deadline = start + thinningSeconds;
        for (const auto* plan : plans) {
            if (context_.uptime() >= deadline) refuse(Code::timeLimit);
            applications_->validate(*plan);
        }

        std::vector<PrivilegedApplicationOutcome> outcomes;
        for (const auto* plan : plans) {
            PrivilegedApplicationOutcome outcome;
            outcome.applicationPath = plan->applicationPath;
            // The deadline is checked between applications; reaching it records a time-limit
            // outcome for the next one and stops.
            if (context_.uptime() >= deadline) {
                outcome.error = std::string(toString(Code::timeLimit));
                outcomes.push_back(std::move(outcome));
                break;
            }
            try {
                const auto result = applications_->perform(*plan);
                outcome.completed = true;
                outcome.changed = result.changed;
                outcome.removedBytes = result.removedBytes;
                outcomes.push_back(std::move(outcome));
                // Only a completed application continues the loop; a failure records its outcome
                // and stops, and the remaining applications get no outcome.
                continue;
            } catch (const UniversalThinningFailure& failure) {
                outcome.error = privilegedErrorText(failure);
                outcome.changed = failure.changed();
                outcome.removedBytes = failure.removedBytes();
                outcome.recoveryPath = failure.recoveryPath();
            } catch (const Error& error) {
                outcome.error = privilegedErrorText(error);
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            outcomes.push_back(std::move(outcome));
            break;
        }
        return outcomes;
    });
}

std::string HelperSession::doRecover() {
    return replying<std::vector<PrivilegedApplicationOutcome>>([&] {
        requireAdministrator(Code::unsupportedPeer);
        // Dropping the prepared tokens means no plan made before the recovery can be thinned after
        // it.
        preparedApplications_.clear();
        std::vector<PrivilegedApplicationOutcome> outcomes;
        // Each recovered application is reported completed, with what its recovery changed.
        for (const auto& result : applications_->recoverPending()) {
            PrivilegedApplicationOutcome outcome;
            outcome.applicationPath = result.applicationPath;
            outcome.completed = true;
            outcome.changed = result.changed;
            outcome.removedBytes = result.removedBytes;
            outcomes.push_back(std::move(outcome));
        }
        return outcomes;
    });
}

}  // namespace corvane
