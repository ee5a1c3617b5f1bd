#pragma once
// One accepted connection's service object: decides who may run what, enforces the argument
// size limits, decodes requests, hands the work to the engines it owns (root caches, root
// logs, application thinning) or to the fan control, keeps the applications prepared by this
// connection between preparation and thinning, and wraps every answer in a PrivilegedReply.
//
// Threads: status and fanControl answer from the calling (connection) thread, or from the fan
// queue. The other seven operations only queue one work item on the process-wide operations
// queue, where all their steps run, the administrator test included; work items of every
// session run there one at a time, the users with waiting work taking turns (one call each),
// each user's own calls in arrival order. preparedApplications is touched only
// there. The queue is bounded per user and in all (HelperWorkLedger): a call over the bound
// is answered at once with `unavailable`. A queued item keeps the session alive.
//
// What one user can cost the others is bounded: a scan by a caller who is no administrator is
// answered from the last walk's figures, redacted, while that walk is less than a minute old or
// another walk is under way (HelperScanMemory), and that user's next call then waits
// rememberedAnswerSpacing (a client that asks again at once costs root a few answers a second,
// not a core). A call refused because the caller is no administrator costs that same wait: the
// refusal is as cheap to give as the remembered figures, so a flood of refused calls runs one
// group lookup per spacing. Calls answered at once, without the queue, hold the lane the same
// way: a refused fan call (answered on the connection's thread; remembered for the spacing, so
// the connection's fan calls meanwhile are refused without a lookup), and a call over the user's
// share of the queue (answered `unavailable`). The listener reads a held user's next call only
// once the hold is over (heldUntil), so no flood of calls answered at once keeps root busy.
// Every scan's walk gives way, a slice at a time, to the other users' waiting calls
// (SerialQueue::yieldToOtherLanes), so a long walk holds up nobody's call for long and nobody's
// calls hold up the walk for long.
//
// close() is called when the connection ends: the session's work that has not started is
// taken off the queue unrun (nobody is left to read its answer, and it would hold up every
// other user's work), and an item that is already running finishes with its answer dropped.
// Every call of an open connection is answered exactly once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/CorvanePrivilegedService.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "CorvanePrivilegedHelper/HelperEngines.h"
#include "CorvanePrivilegedHelper/HelperScanMemory.h"
#include "CorvanePrivilegedHelper/HelperWorkLedger.h"
#include "CorvanePrivilegedHelper/SerialQueue.h"

namespace corvane {

// How long a user's calls wait after a remembered answer or a refusal (HelperSession).
inline constexpr std::chrono::milliseconds kHelperAnswerSpacing{250};

// What sessions share. Empty members take their defaults.
struct HelperSessionContext {
    // Default: HelperSession::operationsQueue().
    SerialQueue* operations = nullptr;
    // Default: FanControl::shared().
    FanControl* fans = nullptr;
    // The bounds of the operations queue. Default: HelperWorkLedger::shared().
    HelperWorkLedger* work = nullptr;
    // The last walks. Default: HelperScanMemory::shared().
    HelperScanMemory* scans = nullptr;
    // Default: HelperEngineFactory::production().
    HelperEngineFactory engines;
    // Default: corvane_user_is_administrator.
    std::function<bool(std::uint32_t uid)> isAdministrator;
    // Seconds of monotonic uptime, the clock of the time limits. Default: systemUptime.
    std::function<double()> uptime;
    // The daemon's effective user id, for the status. Default: geteuid.
    std::function<std::uint32_t()> effectiveUID;
    // Default: HelperSession::authenticatedHome.
    std::function<std::optional<std::string>(std::uint32_t uid)> authenticatedHome;
    // How long a user's calls wait after a remembered answer or a refusal.
    std::chrono::steady_clock::duration answerSpacing = kHelperAnswerSpacing;
};

class HelperSession final : public CorvanePrivilegedService, public std::enable_shared_from_this<HelperSession> {
public:
    // State folders, as the Mac names them; the production engines keep their state in root's
    // own folders outside the Mac root instead (HelperEngines.cpp).
    static constexpr const char* cacheStagingMacPath = "/private/var/db/io.corvane.PrivilegedHelper";
    static constexpr const char* logStagingMacPath = "/private/var/db/io.corvane.PrivilegedHelper.logs";
    static constexpr const char* thinningStateMacPath = "/private/var/db/io.corvane.PrivilegedHelper.universal";

    static constexpr double preparationSeconds = 600;
    static constexpr double thinningSeconds = 1200;
    static constexpr double preparedLifetimeSeconds = 1800;
    static constexpr std::size_t maximumFanArgumentBytes = 64;
    static constexpr const char* fanRefusal = "fanControlNotAuthorized";
    static constexpr const char* administratorRequired = "administratorRequired";
    static constexpr std::chrono::milliseconds rememberedAnswerSpacing = kHelperAnswerSpacing;

    // Builds the engines for `uid` (Construction of the session).
    static std::shared_ptr<HelperSession> make(std::uint32_t uid, HelperSessionContext context = {});

    std::uint32_t uid() const noexcept { return uid_; }
    // Ends the session's share of the operations queue (see above). Idempotent.
    void close();
    // This connection's fan ownership token.
    const std::shared_ptr<FanControlSession>& fanSession() const noexcept { return fanSession_; }
    // The caller's next call waits answerSpacing: after a refusal answered at once (the
    // listener's own refusals too), a remembered answer or a refusal from the queue.
    void holdCaller() const;
    // Until when the caller's lane is held (nullopt: it is not); the listener waits so long
    // before it reads the user's next call.
    std::optional<SerialQueue::Clock::time_point> heldUntil() const;

    // The process-wide "io.corvane.PrivilegedHelper.operations" queue, made on first use.
    static SerialQueue& operationsQueue();
    // The user's home folder as the Mac names it: from the password database, when it is
    // absolute and not "/"; inside a Mac root, "/Users/<name>" of that user.
    static std::optional<std::string> authenticatedHome(std::uint32_t uid);

    void status(Reply reply) override;
    void scanCaches(Reply reply) override;
    void cleanCaches(std::string data, Reply reply) override;
    void scanLogs(Reply reply) override;
    void cleanLogs(std::string data, Reply reply) override;
    void prepareApplications(std::string data, Reply reply) override;
    void thinApplications(std::string data, Reply reply) override;
    void recoverApplications(Reply reply) override;
    void fanControl(std::string data, Reply reply) override;

private:
    struct PreparedApplication {
        UniversalThinningPlan plan;
        double created = 0;
    };

    HelperSession(std::uint32_t uid, HelperSessionContext context);

    // Queues `work` on the operations queue; it produces the reply data.
    void enqueue(Reply reply, std::function<std::string(HelperSession&)> work);
    bool isAdministrator() const;
    // Refuses with `code` a caller who is no administrator, the caller's lane held first.
    void requireAdministrator(PrivilegedOperationErrorCode code) const;
    // While it lives, the engines' walks on this thread give way to other users' waiting calls.
    privilegedwork::YieldScope givingWay() const;

    template <class Record, class Walk, class Remembered, class Mark, class Remember>
    std::string scanReply(Walk walk, Remembered remembered, Mark mark, Remember remember);
    std::string doScanCaches();
    std::string doCleanCaches(const std::string& data);
    std::string doScanLogs();
    std::string doCleanLogs(const std::string& data);
    std::string doPrepare(const std::string& data);
    std::string doThin(const std::string& data);
    std::string doRecover();

    std::uint32_t uid_;
    HelperSessionContext context_;
    std::unique_ptr<HelperCacheEngine> engine_;
    std::unique_ptr<HelperLogEngine> logs_;
    std::unique_ptr<HelperThinningEngine> applications_;
    std::shared_ptr<FanControlSession> fanSession_;
    std::atomic<bool> closed_{false};
    // Until when (SerialQueue::Clock ticks) this connection's fan calls are refused unasked.
    std::atomic<std::int64_t> fanRefusedUntil_{0};
    // Operations queue only.
    std::map<std::string, PreparedApplication> preparedApplications_;
};

}  // namespace corvane
